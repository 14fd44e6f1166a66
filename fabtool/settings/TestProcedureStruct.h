#pragma once
// The configuration-INI half of the settings: one record per process, read from the current
// product configuration in Config\, edited by the Parameter page and the dialogs, and copied
// by value into each port's run data at Start. Fields keep the widths and order the rest of
// the program relies on; char[n] texts are zero-terminated and hold at most n - 1 characters.
// The two reserved blocks of the old layout carry nothing and are left out.
#include <cstdint>
#include <string>

namespace fabtool::settings {

struct TestProcedureStruct {
    // [TESTPROCEDURE]
    char FlashPartNum[128] = {};
    char FailTimeOut[8] = {};
    // [PSID]
    std::int32_t PSIDCheck = 0;
    std::string PSIDInfo;
    std::string MSIDInfo;
    std::int32_t PSIDFromFile = 0;
    // [TESTPROCEDURE] flags
    std::int32_t CheckRDTResult = 0, CheckFlashId = 0, DoPretest = 0, ProgramISP = 0, ProgramRDT = 0,
                 DownloadSPI = 0;
    std::int32_t RdtReadRun = 0;  // no key: selects the RDT read-back run
    std::int32_t DoQC = 0, DoCopyCompare = 0, CheckPCIeLane = 0, DownloadWDMPISP = 0;
    std::int32_t DisableTranAdj = 0, EnableChCeMap = 0, ManualDriving = 0, AllCH = 0,
                 TestWritePerformance = 0, EnableEndToEnd = 0, KeepRDTResult = 0, AutoSaveRDTResult = 0,
                 Enable4KChunk = 0, EnableWholeCardSLC = 0, DisableODT = 0, EnableCER = 0,
                 EnableCheckSMART = 0;
    // [TESTPROCEDURE] ints
    std::int32_t PretestOption = 0, FormFactor = 0, FlashClock = 0;
    std::int32_t CHSelect[4] = {}, CESelect[4] = {};
    std::int32_t ScanBadCount = 0, FlashDriving = 0, FlashODT = 0, StaticSlcCnt = 0;
    std::int32_t ControlIODrivingCH[4] = {}, DataDrivingCH[4] = {}, ControllerODTCH[4] = {},
                 SchmittWindowCH[4] = {};
    // [TESTPROCEDURE] texts
    char MinProgSpeed[4] = {}, ModelName[41] = {}, SERIALBEGIN[32] = {}, SERIALEND[32] = {},
         SERIALMASK[32] = {}, FWRevision[9] = {}, ManualSize[19] = {}, IEEE[7] = {}, EUI64[17] = {},
         GUID[33] = {}, ExtID[11] = {}, VsExtID[17] = {}, VemoComponentID[9] = {}, MaskStartPos[3] = {},
         MaskEndPos[3] = {}, HexChar[4] = {}, Oui[7] = {}, OuiEUI64[17] = {}, OuiNGUID[33] = {};
    std::int32_t EnableUpdateOui = 0;
    char PORT_INFO[1024] = {};    // path of the port-info INI
    char HOST_IP_ADDR[16] = {};   // from the port-info INI
    std::int32_t HOST_PORT = 0;
    // Capacity and identity rules. CapacitySectors has no key; it is unsigned because sizes up
    // to 2 TB do not fit a signed 32-bit number.
    std::uint32_t CapacitySectors = 0;
    std::int32_t SNRULE = 0, SNINDEX = 0;
    std::int32_t SNLength = 0;      // no key: SNINDEX + 4
    std::int32_t CapacityMethod = 0;
    std::int32_t DiskSizeIndex = 0;  // no key: set by the Parameter page
    std::int32_t InternalIntlvIndex = 0, ExternalIntlvIndex = 0, SpareRatioIndex = 0, SpareRatio = 0,
                 PCIeSpeedIndex = 0, PCIeLaneIndex = 0;
    std::string DiskSize;
    std::int32_t EnableInternalIntlv = 0, EnableExternalIntlv = 0, EnableAutoDateMask = 0, FormatSet = 0;
    std::uint8_t FormatFS = 0;
    // [RDT] ints
    std::int32_t RefMode = 0, SLCLoop = 0, TLCLoop = 0, SLCECCBitTH = 0, TLCECCBitTH = 0, ReadWriteSeq = 0,
                 ReadWriteSeqCnt = 0, TemperatureTH = 0, TotalFailTH = 0, EraseFailTH = 0, ProgramFailTH = 0,
                 ReadFailTH = 0, SLCBlockNum = 0, TLCBlockNum = 0, RdtSlcDelayMin = 0, RdtProgTimeOutRatio = 0,
                 RdtBserTimeOutRatio = 0, RdtTlcDelayMin = 0, SLCTProgTH = 0, TLCTProgTH = 0,
                 SLCTProgBersTH = 0, TLCTProgBersTH = 0, DisableThermalThrottleTemperature = 0,
                 RdtTestModeLoop = 0, ReadLoopTH = 0, RDTLedMode = 0;
    // Fail-count thresholds, index kind x 16 + CE x 4 + channel (kind 0 erase, 1 program, 2 read).
    std::int32_t RdtCeChFailCntTh[48] = {};
    // [RDT] flags
    std::int32_t Erase = 0, Program = 0, Read = 0, EraseDisturbance = 0, EnableWDBIST = 0,
                 DisableThermalThrottle = 0, RdtTestModeB4 = 0, RdtTestMode = 0, SLCTProgEnable = 0,
                 TLCTProgEnable = 0, RdtRetryEnable = 0, SLCTBersEnable = 0, TLCTBersEnable = 0;
    char TestBlockCnt[8] = {};
    // [CID], [FWAuth] and [TESTPROCEDURE] flags
    std::int32_t EnThermalThrottle = 0, EnOutputUART = 0, ASPM_L1_1 = 0, ASPM_L1_2 = 0, EnableFWAuth = 0,
                 FFUKeepCID = 0, EnPreCR = 0, ModifyISPCID = 0, DisableHMB = 0, MultiNameSpace = 0,
                 ModifyVDT = 0, ClockPowerManagement = 0, WatchDog = 0, BackgroundGC = 0, CacheRead = 0,
                 CacheProgram = 0, ReadScrub = 0, SupportRPMB = 0, EnableAPSTA = 0,
                 SupportATAPassthrough = 0, EnabledIrstPassthrough = 0, EnabledIdleGC = 0,
                 EnableWriteProtect = 0, EnableBdgScan = 0, EnableFNAFormat = 0, EnableFNAErase = 0,
                 BypassExtPwrDn = 0, DownloadEfuseKey = 0, ProgramEfuseKey = 0, ProgramProductionKey = 0,
                 CheckTProg = 0, SlcTProgSorting = 0, TlcTProgSorting = 0, SlcNsPercentageCheck = 0;
    std::int32_t ThermalThrottleOn = 0;  // no key: set by the Parameter page
    // [CID] and other ints
    std::int32_t ASPMSupport = 0, PS0SysClock = 0, PS0LDPCClock = 0, PS0FlashClock = 0, PS1SysClock = 0,
                 PS1LDPCClock = 0, PS1FlashClock = 0, PS2SysClock = 0, PS2LDPCClock = 0, PS2FlashClock = 0,
                 PS5SysClock = 0, PS5LDPCClock = 0, PS5FlashClock = 0, MT1 = 0, MT2 = 0, MT3 = 0,
                 MT1Delta = 0, MT2Delta = 0, MT3Delta = 0, MT1Value = 0, MT2Value = 0, MT3Value = 0, NPSS = 0,
                 SmartTemperatureOption = 0, Security = 0, AsicShutdown = 0, FixModeEraseCntTH = 0,
                 SeqReadTH = 0, SLCTProgTime = 0, TLCTProgTime = 0, SlcNsPercentage = 0, PS4MaxPower = 0,
                 PeCycle = 0, WarningTemp = 0, CriticalTemp = 0, CapLevel1 = 0, CapLevel2 = 0;
    std::int32_t SmartTemperatureOffsetA[6] = {};  // keys SmartTemperatureOffsetA1..A6
    char PCIVendorID[5] = {}, PCIDeviceID[5] = {}, PCISubsystemVendorID[5] = {}, PCISubSystemID[5] = {},
         NVMeVendorID[5] = {}, NVMeSSVID[5] = {};
    char SmartTemperatureValue[4] = {};
    char RDTLogPath[1024] = {};
    // Voltage detection: written by its dialog; read by the configuration reader with its defaults.
    std::int32_t VDT27_23Enable = 0, VDT12Enable = 0, VDT12Level = 0, VDT23Level = 0, VDT27Level = 0;
    std::uint8_t FWAuthenticationOffset[32] = {};  // keys FWAuthenticationOffset1..32
    std::int32_t FlowCounter = 0;                  // no key: advanced by the MP flow
    // [CopyCompare]
    std::int32_t ClearCopyCompare = 0, Pattern = 0, RangeType = 0, Percentage = 0, MB = 0;

    friend bool operator==(const TestProcedureStruct&, const TestProcedureStruct&) = default;
};

}  // namespace fabtool::settings

#pragma once
// The tool-wide settings: System.ini (options of one production station) and FlashSet.ini
// (flash driving values that override the drive-setting table) read once at start-up into the
// process-wide record SYSTEM_INI. The keys, their defaults, the order they are read in and the
// keys that depend on others are the table SystemIniKeys(); the reader is one loop over it plus
// the few rules that tie options together.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "FieldRef.h"
#include "platform/Expected.h"

namespace fabtool::settings {

// Worker threads read this record without locks while a run is under way; the run start copies
// it by value into each port's run data. Flags hold 0/1.
struct SYSTEM_INI {
    std::int32_t ENSNINDICATOR = 0;
    std::int32_t ENEUI64Change = 0;
    std::int32_t ENPSIDChange = 0;
    std::int32_t ENCLEARSMART = 0;
    std::int32_t ENENGUIDChange = 0;
    std::int32_t Vornick = 0;
    std::int32_t Vornick2 = 0;
    std::int32_t Ravenx = 0;
    std::int32_t ChannelFW2 = 0;
    std::int32_t TypeFolderFound = 0;
    std::int32_t SecondFirmwareLayout = 0;
    std::int32_t EnableFWPretest = 0;
    std::int32_t SecondLayoutLargeCore1 = 0;
    std::int32_t LargeCore1Image = 0;
    std::int32_t UseEui64Ver1 = 0;
    std::int32_t Eui64ByNvme = 0;
    std::int32_t ManualExtID = 0;
    std::uint8_t MpNoResetCPU = 0;
    std::uint8_t ShowDumpSysBlock = 0;
    std::uint8_t ShowEraseWholeCard = 0;
    std::uint8_t NotPaddingSpace = 0;
    std::uint8_t ShowVemoComponentId = 0;
    std::uint8_t ReadRDTByMP = 0;
    std::uint8_t ShowAutoSaveRDTResult = 0;
    std::uint8_t EnabledPemuLog = 0;
    std::uint8_t EnableBrisvelTcpIp = 0;
    std::int32_t ENLINUXDEBUG = 0;
    std::string IniName;
    std::string LoadConfigName;
    std::int32_t IsLoadConfigFrom = 0;
    char ConfigFromPath[520] = {};
    std::string SubNqnDomainName;
    std::int32_t ComportIndex = 0;
    std::int32_t RS232Parity = 0;
    std::int32_t EnableUART = 0;
    // [RS232] ComportDevice: a device path (a USB serial adapter, a pseudo-terminal) that the
    // station's serial link opens instead of the COM port of ComportIndex.
    std::string ComportDevice;
    std::int32_t IPHigh = 0;
    std::int32_t IPMid1 = 0;
    std::int32_t IPMid2 = 0;
    std::int32_t IPLow = 0;
    std::int32_t Port = 0;
    // [TCP/IP] ServerListenAddress: the one local address the station server listens on;
    // empty: every interface.
    std::string ServerListenAddress;
    std::int32_t RomCodeTagBound = 0;
    std::int32_t ENABLENEWPSD = 0;
    std::string NEWPASSWORDSTR;
    std::int32_t ShowTesterDebug = 0;
    std::int32_t ShowOneSlotTesterDebug = 0;
    std::int32_t SetPMIC = 0;
    std::int32_t ENABLEBARCODE = 0;
    std::int32_t SaveSHA256 = 0;
    std::int32_t ENABLECLEARSMARTFEATURE = 0;
    std::int32_t UseInboxDriver = 0;
    std::int32_t EnableDebugLog = 0;
    std::int32_t ENABLENETCONNECT = 0;
    std::int32_t AUTOCONNECTNET = 0;
    std::int32_t DoEraseSysBlock = 0;
    std::int32_t DoDumpSysBlock = 0;
    std::int32_t OnlyCheckB1xSameGrade = 0;
    std::int32_t BetaFlashDatabase = 0;
    std::int32_t BetaPackage = 0;
    std::int32_t EnableRestoreInfo = 0;
    std::int32_t CheckMPInfoAndInfoBlockData = 0;
    std::int32_t DownloadMPISP = 0;
    std::int32_t TesterSetting = 0;
    std::int32_t TesterFixed = 0;
    std::int32_t SwapMode = 0;
    std::int32_t EnRDTCHCETH = 0;
    std::int32_t RdtChCeThInMPInfo = 0;
    std::int32_t EnableReadFlashUidInRDT = 0;
    std::int32_t EnableReadTProgInRDT = 0;
    std::int32_t AutoFlash = 0;
    std::int32_t ManualSpareRatio = 0;
    std::int32_t ShowStaticSlcCnt = 0;
    std::int32_t SN16 = 0;
    std::int32_t NSPercentageForCFX = 0;
    std::int32_t SaveLogFile = 0;
    std::int32_t ShowPeCycle = 0;
    std::int32_t ShowWarningTemp = 0;
    std::int32_t ShowCriticalTemp = 0;
    std::int32_t ShowDoNotPowerOff = 0;
    std::int32_t ShowRDTDebugSetting = 0;
    std::int32_t UseLightSwitchPage = 0;
    std::int32_t ShowRepeatMP = 0;
    std::int32_t ShowDisableTranAdj = 0;
    std::int32_t DoNotEraseBad = 0;
    std::int32_t ShowCHCEMap = 0;
    std::int32_t ShowMostUsedCID = 0;
    std::int32_t DoNotCheckFlashConfiguration = 0;
    std::int32_t FWAuthentication = 0;
    std::int32_t EditLightSwitch = 0;
    std::int32_t PowerOnTimeOut = 0;
    std::int32_t ReadRDTThenPowerOff = 0;
    std::int32_t ShowTestTester = 0;
    std::int32_t RDTTurnOnStop = 0;
    std::int32_t DoClearSmart = 0;
    std::int32_t SaveProductionModeBin = 0;
    std::int32_t ForceCutOffTimeOut = 0;
    std::int32_t EnCheckProgTime = 0;
    std::int32_t AlwaysSimplePowerOn = 0;
    std::int32_t EnShallowEraseChk = 0;
    std::int32_t ShowScanBadCount = 0;
    std::int32_t EnModifyNPSS = 0;
    std::int32_t ShowUseInboxDriver = 0;
    std::int32_t ShowCheckPCIeLane = 0;
    std::int32_t FixedMPTitle = 0;
    std::int32_t ShowDownloadSPI = 0;
    std::int32_t Show4KChunk = 0;
    std::int32_t ShowSpareRatio = 0;
    std::int32_t RDTResultSize = 0;
    std::int32_t ShowDisableHMB = 0;
    std::int32_t ShowMultiNameSpace = 0;
    std::int32_t ShowModifyISPCID = 0;
    std::int32_t ShowEraseSystemBlock = 0;
    std::int32_t CheckB1xMix = 0;
    std::int32_t ShowOnlyCheckB1xMix = 0;
    std::int32_t AutoBarCode = 0;
    std::int32_t ShowWholeCardSLC = 0;
    std::int32_t ENABLECLEARSMARTTOOL = 0;
    std::int32_t ShowModifyVDT = 0;
    std::int32_t ShowPreCR = 0;
    std::int32_t LoadA2 = 0;
    std::int32_t ShowSLCModeSize = 0;
    std::int32_t UseLightSwitch4810Bin = 0;
    std::int32_t ShowDisableODT = 0;
    std::int32_t BridgePowerOnDelay = 0;
    std::int32_t FormatPowerOnDelay = 0;
    std::int32_t RepeatMPFailStop = 0;
    std::int32_t ShowRWODTAlwaysOn = 0;
    std::int32_t USBRDTResultDoNotPowerOff = 0;
    std::int32_t BypassB16SpecialID = 0;
    std::int32_t ShowSupportRPMB = 0;
    std::int32_t ShowEnableAPSTA = 0;
    std::int32_t ShowATAPassThrough = 0;
    std::int32_t ShowIrstPassthrough = 0;
    std::int32_t ShowEnableWriteProtect = 0;
    std::int32_t ShowEnableBdgScan = 0;
    std::int32_t ShowBadBlockByPlane = 0;
    std::int32_t ShowFNAFormat = 0;
    std::int32_t ShowFNAErase = 0;
    std::int32_t ShowIdleGC = 0;
    std::int32_t ShowFixModeEraseCntTH = 0;
    std::int32_t ShowSeqReadTH = 0;
    std::int32_t ShowPs4MaxPower = 0;
    std::int32_t ShowBypassExtPwrDn = 0;
    std::int32_t ShowEfuseSecurity = 0;
    std::int32_t FixPortEnable = 0;
    std::int32_t FormatEnable = 0;
    std::int32_t ManualMagTable = 0;
    std::int32_t ShowCheckTProg = 0;
    std::int32_t ShowSlcTProgSorting = 0;
    std::int32_t ShowTlcTProgSorting = 0;
    std::int32_t ShowSlcNsPercentage = 0;
    std::int32_t EnablePPID = 0;
    std::int32_t ShowGUID = 0;
    std::int32_t ShowCacheProgram = 0;
    std::int32_t SizeOfPPID = 0;
    std::int32_t StatusBinSize = 0;
    std::int32_t SlcPercentage = 0;
    std::int32_t FlashIdCheckLen = 0;
    std::int32_t PS0FlashClockChk = 0;
    std::int32_t ForcePS0Clock = 0;
    std::int32_t EnScanGenLinuxFile = 0;
    std::int32_t ShowEnableCER = 0;
    std::int32_t GetNewRetryTable = 0;
    std::int32_t ShowRDTReadLoopTH = 0;
    std::int32_t EatDefaultBin = 0;
    std::int32_t RDTUseISPLightSwitch = 0;
    std::int32_t StartPortIndex = 0;
    std::int32_t SaveBrisvelLog = 0;
    std::int32_t SaveOqunLog = 0;
    std::int32_t ForceEndToEnd = 0;
    std::int32_t EnableBootISPA4 = 0;
    std::int32_t SaveQENLog = 0;
    std::int32_t EnableQIVQRCode = 0;
    std::int32_t EnProductionMode = 0;
    std::int32_t ForceShowPowerOnOff = 0;
    std::int32_t ShowPowerClock = 0;
    std::int32_t ShowThermalThrottle = 0;
    std::int32_t ShowSmartTemperature = 0;
    std::int32_t ShowSmartTemperatureOffset = 0;
    std::int32_t NoRandomAuthentication = 0;
    std::int32_t ShowChangeDeviceDialog = 0;
    std::int32_t ShowOneButtonShowRDTResult = 0;
    std::int32_t GribbeltMPMode = 0;
    std::int32_t ShowWDBIST = 0;
    std::int32_t ShowFFU = 0;
    std::int32_t ShowSecurity = 0;
    std::int32_t ShowSupportPSID = 0;
    std::int32_t EnableLoadPSID = 0;
    std::int32_t ZovMPMode = 0;
    std::int32_t ShowTProg = 0;
    std::int32_t ShowTBers = 0;
    std::int32_t BarcodeSNRightJustify = 0;
    std::int32_t ShowUpdateOUI = 0;
    std::int32_t SaveSNIni = 0;
    std::int32_t ShowRDTDisableThermalThrottle = 0;
    std::int32_t ShowRDTEraseDisturbance = 0;
    std::int32_t FlashChipODTOff = 0;
    std::int32_t ShowRdtTestMode = 0;
    std::int32_t ShowRdtTestModeB4 = 0;
    std::int32_t ShowRdtRetryEnable = 0;
    std::int32_t ShowRdtNandDelayMin = 0;
    std::int32_t ShowProgTimeOutRatio = 0;
    std::int32_t ShowBserTimeOutRatio = 0;
    std::int32_t ShowRdtReadWriteSeqCnt = 0;
    std::int32_t FlashSetIniLoaded = 0;
    std::int32_t ShowRDTLedMode = 0;
    std::int32_t FlashDriving = 0;
    std::int32_t FlashODT = 0;
    std::int32_t ControlIODrivingCH[4] = {};
    std::int32_t DataDrivingCH[4] = {};
    std::int32_t ControllerODTCH[4] = {};
    std::int32_t SchmittWindowCH[4] = {};
    std::string VendorID;
    std::int32_t EnableProductLevel = 0;
    std::int32_t DebugFlag = 0;
    // [SECURITY]: the Edit-Config codes used while ENABLENEWPSD is off, and the PSID and MSID a
    // new configuration starts with. They are settings of the station, never logged.
    std::string EditConfigCodeA;
    std::string EditConfigCodeB;      // accepted in its lower-case and its upper-case form
    std::string EditConfigCodePlain;  // unlocks without a level; empty: none
    std::string DefaultPSIDInfo;
    std::string DefaultMSIDInfo;

    friend bool operator==(const SYSTEM_INI&, const SYSTEM_INI&) = default;
};

// What the reader decides besides the record: values kept outside it and what the main form
// shows because of it.
struct SystemIniExtras {
    std::uint8_t DoNotPowerOff = 0;              // [FUNCTION] DoNotPowerOff: slots stay powered
    std::filesystem::path CurrentFirmwareFolder;  // empty when no folder was chosen
    bool show8PortRdtTab = false;                 // [FUNCTION] ENABL8PortRDT
    bool showPemuStation = false;                 // GB_PemuStation, by EnabledPemuLog
    std::string pemuStation;                      // [INITIAL] PemuStation
    std::string pemuLogPath;                      // [INITIAL] PemuLogPath, default tool folder + "MES_Log"
    bool showVendorId = false;                    // GB_VendorID
    std::string vendorRadio;                      // "RB_Morvek" or "RB_Talup" when shown
    std::string cidGroupCaption;                  // set when GroupBox_CID gets another caption
    bool showBetaLabel = false;                   // Label_Beta: flash database version is not 1
    bool systemIniFound = false;
};

enum class KeyKind : std::uint8_t {
    Bool,     // integer read, stored 0/1, written "0"/"1"
    Int,      // decimal (or "0x" hex) integer
    Text,     // text as it stands
    HexText,  // hexadecimal text ("0x" optional, stops at the first non-hex character)
    HexByte,  // hexadecimal text into one byte; text that is not hex is an error of the file
};

// Whether a key is read under the options read so far; a key that is not keeps its zero.
using SystemIniGate = bool (*)(const SYSTEM_INI&);
// A default that depends on options decided before the key is read.
using SystemIniDefault = std::int32_t (*)(const SYSTEM_INI&);

enum SystemIniKeyFlags : std::uint8_t {
    kSysNone = 0,
    // A missing System.ini leaves the record zero, but a zero here makes a later step plainly
    // wrong (a flash-ID check of 0 bytes checks nothing): the default applies all the same.
    kSysDefaultWithoutFile = 1,
    // A full write leaves the key alone: decided by the reader from other options and folders,
    // or a secret that only the station's administrator puts into the file.
    kSysNotWritten = 2,
    // Read by the firmware folder choice rather than in table order.
    kSysFolderChoice = 4,
};

struct SystemIniKey {
    const char* section;
    const char* key;
    KeyKind kind;
    std::int32_t defaultValue;
    const char* defaultText;
    FieldRef<SYSTEM_INI> field;
    SystemIniGate gate = nullptr;
    SystemIniDefault dynamicDefault = nullptr;
    std::uint8_t flags = kSysNone;
};

// System.ini keys in reading order (the firmware-line keys Ravenx, Vornick2, Vornick and
// ChannelFW2 are among them, marked as decided by the reader).
std::span<const SystemIniKey> SystemIniKeys();
// FlashSet.ini [FlashDrivingSet] keys.
std::span<const SystemIniKey> FlashSetIniKeys();
// The key of a name in either table, or null: the dialogs take their defaults from here.
const SystemIniKey* FindSystemIniKey(std::string_view key);

// Reads toolFolder/System.ini and toolFolder/FlashSet.ini into a zero-filled record, chooses
// the firmware folder and derives the flags that depend on folders and the flash database.
// A file that exists but cannot be read is an error and leaves record and extras unchanged.
platform::Expected<void> ReadSystemIni(const std::filesystem::path& toolFolder, SYSTEM_INI& record,
                                       SystemIniExtras& extras);

// Writes every key of the table from record (and DoNotPowerOff) into System.ini at path in one
// replacement of the file; gated-off keys and keys the reader decides are left as they are.
// Lines the table does not know survive.
platform::Expected<void> WriteSystemIni(const std::filesystem::path& path, const SYSTEM_INI& record,
                                        std::uint8_t doNotPowerOff);
// Writes FlashSet.ini's keys from record.
platform::Expected<void> WriteFlashSetIni(const std::filesystem::path& path, const SYSTEM_INI& record);

// The one-key writers of the check boxes: nothing is written, and no file created, when
// System.ini does not exist (the result is then ok).
platform::Expected<void> WriteSystemIniBool(const std::filesystem::path& toolFolder,
                                            std::string_view section, std::string_view key, bool value);
// CB_EnableLogClick and CB_DoNotPowerOffClick: the record value and the file's key.
platform::Expected<void> SetSaveLogFile(const std::filesystem::path& toolFolder, SYSTEM_INI& record,
                                        bool on);
platform::Expected<void> SetDoNotPowerOff(const std::filesystem::path& toolFolder,
                                          SystemIniExtras& extras, bool on);

std::filesystem::path SystemIniPath(const std::filesystem::path& toolFolder);

}  // namespace fabtool::settings

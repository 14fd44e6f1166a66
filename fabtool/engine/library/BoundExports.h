#pragma once
// The bound entry points of the two libraries: one pointer per export, named dll_ + the
// export's name, typed with the export's C signature. They are written once, by the binding
// at start-up before any worker exists, and only read afterwards (by the workers, without a
// lock). A pointer of an optional export may stay null; every caller of one tests it first.
#include <cstdint>

#include "fabprobe/FabprobeApi.h"

namespace fabtool::engine {

// Exports the binding looks up but the library of this system does not provide, in the call
// forms their callers use.
using CalBadBlockCnt2Fn = std::uint8_t (*)(std::uint8_t* driveSettingTable, std::uint8_t* paramTable,
                                           std::uint8_t* statusTable, std::uint32_t statusSectors,
                                           std::uint8_t* countInfo, std::uint32_t countSectors, std::uint8_t* report);
using ReadFlashUniqueIdFn = std::uint8_t (*)(DriveRef drive, std::uint8_t* buffer, std::uint32_t sectors,
                                             std::uint8_t* report);
using SwapParamTabInfoBlockFn = std::uint8_t (*)(DriveRef drive, std::uint8_t* systemDump, std::uint16_t* outSectors,
                                                 std::uint8_t* paramTableFile, std::uint32_t sectors,
                                                 std::uint8_t* report);
// The second call form of the information-block size export: the edition's call carries one
// more value (32) between the value 80 and the RDT area's sectors.
using CalculateInfoBlockBufSize2Fn = std::uint8_t (*)(
    std::uint32_t* totalSectors, std::uint16_t* totalPages, std::uint8_t* paramTable, std::uint8_t* planeStart,
    std::uint32_t bootIspBytes, std::uint8_t paramTabSectors, std::uint32_t seedTableBytes, std::uint32_t orgSectors,
    std::uint32_t eraseSectors, std::uint32_t notRead, std::uint32_t totalStatusSectors, std::uint32_t bitmapSectors,
    std::uint32_t diffSectors, std::uint32_t opRomSectors, std::uint32_t editionValue, std::uint32_t rdtSectors,
    std::uint32_t ispCore0Sectors, std::uint32_t ispCore1Sectors, std::uint8_t* report);

struct TestLibraryExports {
    // lifetime
    decltype(&::VTLInitFabprobeDll) dll_VTLInitFabprobeDll = nullptr;
    decltype(&::VTLGetFabprobeDllVersion) dll_VTLGetFabprobeDllVersion = nullptr;
    decltype(&::VTLCloseFabprobeDll) dll_VTLCloseFabprobeDll = nullptr;
    // production-test steps
    decltype(&::VtlPtestGetFlashId) dll_VtlPtestGetFlashId = nullptr;
    decltype(&::VtlPtestResetDrive) dll_VtlPtestResetDrive = nullptr;
    decltype(&::VtlPtestReadDriveInfo) dll_VtlPtestReadDriveInfo = nullptr;
    decltype(&::VtlPtestCheckRunMode) dll_VtlPtestCheckRunMode = nullptr;
    decltype(&::VtlPtestDownloadMpisp) dll_VtlPtestDownloadMpisp = nullptr;
    decltype(&::VtlPtestDumpSysBlock) dll_VtlPtestDumpSysBlock = nullptr;
    decltype(&::VtlPtestSramTest) dll_VtlPtestSramTest = nullptr;
    decltype(&::VtlPtestFlashConnectivityTest) dll_VtlPtestFlashConnectivityTest = nullptr;
    decltype(&::VtlPtestSetChCeMap) dll_VtlPtestSetChCeMap = nullptr;
    decltype(&::VtlPtestTranDriveSettingTableToParamTable) dll_VtlPtestTranDriveSettingTableToParamTable = nullptr;
    decltype(&::VtlPtestSetCardMode) dll_VtlPtestSetCardMode = nullptr;
    decltype(&::VtlPtestTranAdj) dll_VtlPtestTranAdj = nullptr;
    decltype(&::VTLPtestProgramDummyAll) dll_VTLPtestProgramDummyAll = nullptr;
    decltype(&::VtlPtestChangeId) dll_VtlPtestChangeId = nullptr;
    ReadFlashUniqueIdFn dll_VtlDataInVendorCmdReadFlashUniqueId = nullptr;
    decltype(&::VtlPtestScanOrgBadBlock) dll_VtlPtestScanOrgBadBlock = nullptr;
    decltype(&::VtlPtestScanEraseBadBlock) dll_VtlPtestScanEraseBadBlock = nullptr;
    decltype(&::VtlPtestGenBadBlockBitMap) dll_VtlPtestGenBadBlockBitMap = nullptr;
    decltype(&::VtlPtestCalBadBlockCnt) dll_VtlPtestCalBadBlockCnt = nullptr;
    CalBadBlockCnt2Fn dll_VtlPtestCalBadBlockCnt2 = nullptr;
    decltype(&::VtlPtestCheckRDTReport) dll_VtlPtestCheckRDTReport = nullptr;
    decltype(&::VtlPtestSetSystemBlockAndBoundaryBlock) dll_VtlPtestSetSystemBlockAndBoundaryBlock = nullptr;
    decltype(&::VtlPtestGenDiffAddrTable) dll_VtlPtestGenDiffAddrTable = nullptr;
    decltype(&::VtlPtestSetDiskCapacity) dll_VtlPtestSetDiskCapacity = nullptr;
    decltype(&::VtlPtestCalculateInfoBlockBufSize) dll_VtlPtestCalculateInfoBlockBufSize = nullptr;
    CalculateInfoBlockBufSize2Fn dll_VtlPtestCalculateInfoBlockBufSize2 = nullptr;
    decltype(&::VtlPtestGenInfoBlockBuf) dll_VtlPtestGenInfoBlockBuf = nullptr;
    decltype(&::VtlPtestGenInfoBlockBuf) dll_VtlPtestGenInfoBlockBuf2 = nullptr;
    decltype(&::VtlPtestSaveInfoBlock) dll_VtlPtestSaveInfoBlock = nullptr;
    decltype(&::VtlPtestSaveInfoBlockOnly) dll_VtlPtestSaveInfoBlockOnly = nullptr;
    decltype(&::VtlPtestDownloadIsp) dll_VtlPtestDownloadIsp = nullptr;
    decltype(&::VtlPtestCompareInfoCheckSum) dll_VtlPtestCompareInfoCheckSum = nullptr;
    decltype(&::VtlPtestWriteMpInfo) dll_VtlPtestWriteMpInfo = nullptr;
    decltype(&::VtlPtestChkGPIOSetting) dll_VtlPtestChkGPIOSetting = nullptr;
    decltype(&::VtlPtestTranRTC) dll_VtlPtestTranRTC = nullptr;
    decltype(&::VtlPtestSetPMIC) dll_VtlPtestSetPMIC = nullptr;
    decltype(&::VtlPtestReadRomVersion) dll_VtlPtestReadRomVersion = nullptr;
    decltype(&::VtlDataInVendorCmdReadPhysicalPageForRDT) dll_VtlDataInVendorCmdReadPhysicalPageForRDT = nullptr;
    decltype(&::VtlPtestRefRTLastBad) dll_VtlPtestRefRTLastBad = nullptr;
    decltype(&::VTLPtestShallowEraseFix) dll_VTLPtestShallowEraseFix = nullptr;
    decltype(&::VTLPtestRdRetryTab) dll_VTLPtestRdRetryTab = nullptr;
    decltype(&::VTLReadMPInfo) dll_VTLReadMPInfo = nullptr;
    decltype(&::VtlPtestSwapInfoBlock) dll_VtlPtestSwapInfoBlock = nullptr;
    SwapParamTabInfoBlockFn dll_VtlPtestSwapParamTabInfoBlock = nullptr;
    decltype(&::VtlPtestSaveOriRdtResult) dll_VtlPtestSaveOriRdtResult = nullptr;
    decltype(&::VtlPtestChkProgTime) dll_VtlPtestChkProgTime = nullptr;
    decltype(&::VtlPtestDistinguishGrade) dll_VtlPtestDistinguishGrade = nullptr;
    decltype(&::VtlPtestRomCodeTag) dll_VtlPtestRomCodeTag = nullptr;
    // NVMe bridge
    decltype(&::VtlNVMeOpenPCIeDrive) dll_VtlNVMeOpenPCIeDrive = nullptr;
    decltype(&::VtlNVMeClosePCIeDrive) dll_VtlNVMeClosePCIeDrive = nullptr;
    decltype(&::VtlNVMePassThrough) dll_VtlNVMePassThrough = nullptr;
    decltype(&::VtlNVMeReadSector) dll_VtlNVMeReadSector = nullptr;
    decltype(&::VtlNVMeWriteSector) dll_VtlNVMeWriteSector = nullptr;
    decltype(&::VtlNVMeIdentifyDevice) dll_VtlNVMeIdentifyDevice = nullptr;
    decltype(&::VtlNVMeStopDevDriver) dll_VtlNVMeStopDevDriver = nullptr;
    decltype(&::VtlNVMeRecoveryDevDriver) dll_VtlNVMeRecoveryDevDriver = nullptr;
    decltype(&::VtlNVMeFormat) dll_VtlNVMeFormat = nullptr;
    decltype(&::VtlNVMeWriteLba) dll_VtlNVMeWriteLba = nullptr;
    decltype(&::VtlNVMeReadLba) dll_VtlNVMeReadLba = nullptr;
    // vendor commands
    decltype(&::VtlDataInVendorCmdReadFlashId) dll_VtlDataInVendorCmdReadFlashId = nullptr;
    decltype(&::VtlDataInVendorCmdReadRam) dll_VtlDataInVendorCmdReadRam = nullptr;
    decltype(&::VtlDataInVendorCmdFlashConnectivityTest) dll_VtlDataInVendorCmdFlashConnectivityTest = nullptr;
    decltype(&::VtlDataInVendorCmdReadPhysicalPage) dll_VtlDataInVendorCmdReadPhysicalPage = nullptr;
    decltype(&::VtlDataInVendorCmdReadDriveInfo) dll_VtlDataInVendorCmdReadDriveInfo = nullptr;
    decltype(&::VtlDataInVendorCmdReadGlobEraseCnt) dll_VtlDataInVendorCmdReadGlobEraseCnt = nullptr;
    decltype(&::VtlDataOutVendorCmdDownloadFirmware) dll_VtlDataOutVendorCmdDownloadFirmware = nullptr;
    decltype(&::VtlDataOutVendorCmdWriteRam) dll_VtlDataOutVendorCmdWriteRam = nullptr;
    decltype(&::VtlDataOutVendorCmdWritePhysicalPage) dll_VtlDataOutVendorCmdWritePhysicalPage = nullptr;
    decltype(&::VtlDataOutVendorCmdProgSpiRom) dll_VtlDataOutVendorCmdProgSpiRom = nullptr;
    decltype(&::VtlNonDataVendorCmdErasePhysicalBlock) dll_VtlNonDataVendorCmdErasePhysicalBlock = nullptr;
    decltype(&::VtlNonDataVendorCmdResetCpu) dll_VtlNonDataVendorCmdResetCpu = nullptr;
};

// The seven functions of the outside maker library the program binds itself, in the call
// forms the program uses.
struct PassThroughExports {
    // (drive index, buffer, length, 64-byte command): bound, never called.
    std::int32_t (*dll_NVMEPASSTHRUVENDOR)(std::int32_t index, std::uint8_t* buffer, std::uint32_t length,
                                           std::uint8_t* command) = nullptr;
    // (drive index, 32-bit word, 4, 0xE0001C00): the drive's location word; -1 = failed.
    std::int32_t (*dll_NVMEPASSTHRUVENDORIOCTL)(std::int32_t index, void* buffer, std::uint32_t size,
                                                std::uint32_t code) = nullptr;
    std::uint32_t (*dll_SETDEVICETIMEOUTNVME)(std::int32_t index, std::uint16_t seconds) = nullptr;
    // Bound, never called.
    std::uint32_t (*dll_SCSICDBPASSTHRU)(std::int32_t index, std::uint8_t value1, std::uint32_t value2,
                                         std::uint8_t value3, std::uint32_t value4, std::uint32_t value5) = nullptr;
    std::int32_t (*dll_GetPhysicalId)(std::int32_t index) = nullptr;
    // 0 with the bridge's port word.
    std::int32_t (*dll_readPortInfo2)(std::int32_t index, std::uint32_t* word) = nullptr;
    // (library drive number - 1, port index, debug level, 12 x 260-character path table).
    std::int32_t (*dll_VTLSetCmdLogPath)(std::int32_t index, std::int32_t port, std::int32_t level,
                                         char* paths) = nullptr;
};

}  // namespace fabtool::engine

#pragma once
// The exported interface of Fabprobe.dll: the one list of its exports, shared by the library
// (which defines them) and the program (which binds them by name). Plain C, byte results.
//
// Argument conventions every export keeps:
// - a drive is a DriveRef: the address of the caller's DriveHandleInfo entry, whose low byte is
//   the library's 1-based drive number (written by VtlNVMeOpenPCIeDrive);
// - the report block (PtestStatus, layout in FabprobeLayout.h) comes last where an export takes
//   one; the library keeps no pointer to any caller buffer after the call returns;
// - a result of 1 is success, 0 failure; a few bridge exports hand the maker library's byte on.
// Arguments a caller adds after the ones declared here are never read (cdecl: the caller
// removes them), so an older caller that passes one more value keeps working.
#include <stdint.h>

#include "fabprobe/FabprobeLayout.h"

#if defined(FABPROBE_BUILDING_LIBRARY)
#define FABPROBE_API __attribute__((visibility("default")))
#else
#define FABPROBE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// ---- Lifetime -------------------------------------------------------------------------------

// Binds the maker library VX4807QTDLL.dll from the directory current at this call, which also
// becomes the directory every relative file of the library is taken from. 1 when all of its
// functions are bound.
FABPROBE_API uint8_t VTLInitFabprobeDll(void);
// Releases the maker library. 1 when every loaded module was released (also without init).
FABPROBE_API uint8_t VTLCloseFabprobeDll(void);
// Writes the 10 characters of the version text, without a terminator.
FABPROBE_API uint8_t VTLGetFabprobeDllVersion(char* buffer);

// ---- NVMe bridge ----------------------------------------------------------------------------

// Opens the maker library's drives: writes their count and entries 0..count-1 with 1..count.
// At most FABPROBE_MAX_DRIVES entries are written (the room of DriveHandleInfo).
FABPROBE_API uint8_t VtlNVMeOpenPCIeDrive(int32_t* driveNumbers, uint8_t* driveCount,
                                          uint8_t* report);
FABPROBE_API uint8_t VtlNVMeClosePCIeDrive(void);
// One admin command: CDW10 = sectors x 128, CDW12..CDW15 as given, data of sectors x 512 bytes
// in the direction the opcode's low two bits give.
FABPROBE_API uint8_t VtlNVMePassThrough(DriveRef drive, uint8_t* buffer, uint32_t sectors,
                                        uint8_t opcode, uint32_t cdw12, uint32_t cdw13,
                                        uint32_t cdw14, uint32_t cdw15);
FABPROBE_API uint8_t VtlNVMeReadSector(DriveRef drive, uint32_t lba, uint32_t sectors,
                                       uint8_t* buffer);
FABPROBE_API uint8_t VtlNVMeWriteSector(DriveRef drive, uint32_t lba, uint32_t sectors,
                                        uint8_t* buffer);
// The maker library's identify answer byte, unchanged (non-zero = success). notRead is kept
// for the callers that pass a length there.
FABPROBE_API uint8_t VtlNVMeIdentifyDevice(DriveRef drive, uint8_t* buffer, uint32_t notRead,
                                           uint32_t namespaceId, uint8_t controller,
                                           uint8_t* report);
FABPROBE_API uint8_t VtlNVMeStopDevDriver(DriveRef drive);
FABPROBE_API uint8_t VtlNVMeRecoveryDevDriver(DriveRef drive);
// Only the low 16 bits of the time-out travel.
FABPROBE_API uint8_t VtlNVMeSetDevTimeOut(DriveRef drive, uint32_t timeOut);
FABPROBE_API uint8_t VtlNVMeBusChange(DriveRef drive);
// The maker library's answer byte, unchanged.
FABPROBE_API uint8_t VtlNVMeSCSICdbPassthru(DriveRef drive, uint8_t value1, uint32_t value2,
                                            uint8_t value3, uint32_t value4, uint32_t value5);
FABPROBE_API uint8_t VtlNVMeSetFeature(DriveRef drive, uint32_t cdw10, uint32_t cdw11,
                                       uint32_t cdw12, uint32_t cdw13, uint32_t cdw14,
                                       uint32_t cdw15);
FABPROBE_API uint8_t VtlNVMePowerManageDisable(DriveRef drive);
FABPROBE_API uint8_t VtlNVMePowerManageEnable(DriveRef drive);
FABPROBE_API uint8_t VtlNVMeIssueShutDownNotification(DriveRef drive);
// (start LBA, sector count, time-out) pass to the maker library unchanged.
FABPROBE_API uint8_t VtlNVMeWriteLba(DriveRef drive, uint8_t* buffer, uint32_t value1,
                                     uint32_t value2, uint32_t value3);
FABPROBE_API uint8_t VtlNVMeReadLba(DriveRef drive, uint8_t* buffer, uint32_t value1,
                                    uint32_t value2, uint32_t value3);
// Format NVM of namespace 1, LBA format 0.
FABPROBE_API uint8_t VtlNVMeFormat(DriveRef drive);
FABPROBE_API uint8_t VtlNVMeReadPfaInfo(DriveRef drive, uint8_t* buffer);

// ---- Vendor commands --------------------------------------------------------------------------
// One vendor command each, outside any production step. The result is the command's byte:
// 1 done, 0 failed, 2 the command's transfer buffer could not be allocated and nothing was sent
// (so 2 is not success). The report block, where one is taken, receives the command's log lines
// and nothing else; a NULL report drops them. Data buffers hold sectors x 512 bytes.

FABPROBE_API uint8_t VtlDataInVendorCmdReadDriveInfo(DriveRef drive, uint8_t* buffer, uint32_t sectors,
                                                     uint8_t* report);
FABPROBE_API uint8_t VtlDataInVendorCmdReadWproPage(DriveRef drive, uint8_t* buffer, uint32_t sectors,
                                                    uint8_t p1, uint8_t p2, uint8_t* report);
// Always id index 0.
FABPROBE_API uint8_t VtlDataInVendorCmdReadFlashId(DriveRef drive, uint8_t* buffer, uint32_t sectors,
                                                   uint8_t* report);
FABPROBE_API uint8_t VtlDataInVendorCmdReadRam(DriveRef drive, uint8_t* buffer, uint32_t sectors,
                                               uint32_t address, uint8_t* report);
FABPROBE_API uint8_t VtlDataInVendorCmdFlashConnectivityTest(DriveRef drive, uint8_t* buffer, uint32_t sectors,
                                                             uint8_t p1, uint8_t p2, uint8_t* report);
FABPROBE_API uint8_t VtlDataInVendorCmdReadPhysicalPage(DriveRef drive, uint8_t* buffer, uint32_t sectors,
                                                        uint16_t block, uint16_t page, uint8_t channel,
                                                        uint8_t ce, uint8_t die, uint8_t plane, uint8_t extra,
                                                        uint8_t mode, uint8_t* report);
FABPROBE_API uint8_t VtlDataInVendorCmdReadDistribution(DriveRef drive, uint8_t* buffer, uint32_t sectors,
                                                        uint16_t block, uint16_t page, uint8_t channel,
                                                        uint8_t ce, uint8_t die, uint8_t plane, uint8_t mode,
                                                        uint8_t* report);
// The LBA comes before the buffer.
FABPROBE_API uint8_t VtlDataInVendorCmdLba2Pba(DriveRef drive, uint32_t lba, uint8_t* buffer, uint32_t sectors,
                                               uint8_t* report);
// Writes the sector address of the page (0xFFFFFFFF: none) to out; index 0..254.
FABPROBE_API uint8_t VtlDataInVendorCmdPba2Lba(DriveRef drive, uint32_t* out, uint16_t block, uint16_t page,
                                               uint8_t channel, uint8_t ce, uint8_t die, uint8_t plane,
                                               uint8_t index, uint8_t* report);
FABPROBE_API uint8_t VtlDataInVendorCmdReadGlobEraseCnt(DriveRef drive, uint8_t* buffer, uint32_t sectors,
                                                        uint8_t* report);
FABPROBE_API uint8_t VtlDataInVendorCmdReadPhysicalPageForRDT(DriveRef drive, uint8_t* buffer, uint32_t sectors,
                                                              uint16_t block, uint16_t page, uint8_t channel,
                                                              uint8_t ce, uint8_t die, uint8_t plane,
                                                              uint8_t extra, uint8_t mode, uint8_t* report);
FABPROBE_API uint8_t VtlDataInVendorCmdReadGlobReadCnt(DriveRef drive, uint8_t* buffer, uint32_t sectors,
                                                       uint8_t* report);
// The report is the 4th of 5 arguments.
FABPROBE_API uint8_t VtlDataInVendorCmdBlkGetDiffAddr(DriveRef drive, uint8_t* buffer, uint32_t sectors,
                                                      uint8_t* report, uint16_t block);
// Always 7168 bytes into buffer.
FABPROBE_API uint8_t VtlDataInVendorCmdReadHmbInfo(DriveRef drive, uint8_t* buffer);
FABPROBE_API uint8_t VtlDataOutVendorCmdDownloadFirmware(DriveRef drive, uint8_t* buffer, uint32_t sectors,
                                                         uint8_t chunkFlag, uint32_t offset, uint8_t lastFlag,
                                                         uint8_t* report);
FABPROBE_API uint8_t VtlDataOutVendorCmdWriteRam(DriveRef drive, uint8_t* buffer, uint32_t sectors,
                                                 uint32_t address, uint8_t* report);
// The extra byte is taken but not sent.
FABPROBE_API uint8_t VtlDataOutVendorCmdWritePhysicalPage(DriveRef drive, uint8_t* buffer, uint32_t sectors,
                                                          uint16_t block, uint16_t page, uint8_t channel,
                                                          uint8_t ce, uint8_t die, uint8_t plane, uint8_t extra,
                                                          uint8_t mode, uint8_t* report);
// The firmware's completion flag for the programming (byte 17 of its debug information): 1
// programmed, 0 not (also when the command or its debug read failed).
FABPROBE_API uint8_t VtlDataOutVendorCmdProgSpiRom(DriveRef drive, uint8_t* buffer, uint32_t sectors,
                                                   uint8_t* report);
// GreyBox: buffer holds 4096 bytes, its bytes 1, 2 and 4..7 the parameters.
FABPROBE_API uint8_t VtlDataInVendorCmdGreyBoxPre(DriveRef drive, uint8_t* buffer);
FABPROBE_API uint8_t VtlDataInVendorCmdGreyBoxTrig(DriveRef drive, uint8_t* buffer);
FABPROBE_API uint8_t VtlDataInVendorCmdGreyBoxDone(DriveRef drive, uint8_t* buffer);
FABPROBE_API uint8_t VtlDataOutVendorCmdGreyBoxTrig(DriveRef drive, uint8_t* buffer);
FABPROBE_API uint8_t VtlDataInVendorCmdGreyBoxInit(DriveRef drive, uint8_t param);
FABPROBE_API uint8_t VtlDataInVendorCmdGreyBoxDeepErase(DriveRef drive);
FABPROBE_API uint8_t VtlNonDataVendorCmdErasePhysicalBlock(DriveRef drive, uint16_t block, uint8_t channel,
                                                           uint8_t ce, uint8_t die, uint8_t plane, uint8_t mode,
                                                           uint8_t* report);
// Resets the controller's CPU and brings the drive back (driver restart, optional power cycle
// of the drive's own slot by flag 0x04); may wait up to 34 seconds.
FABPROBE_API uint8_t VtlNonDataVendorCmdResetCpu(DriveRef drive, uint8_t flags, uint8_t* report);
FABPROBE_API uint8_t VtlNonDataVendorCmdJumpCode(DriveRef drive, uint32_t address, uint8_t* report);

// ---- Production-test steps ------------------------------------------------------------------

// Bring-up: run mode, MPISP download, flash population and CH/CE map, controller checks,
// read-retry table and interface training. Each records the first failure's code and sub code
// in the report and writes its log there.

// *runMode: 0 boot ROM, 1 MPISP test firmware, 2 ISP firmware; unchanged when the read fails.
FABPROBE_API uint8_t VtlPtestCheckRunMode(DriveRef drive, uint8_t* runMode, uint8_t* report);
FABPROBE_API uint8_t VtlPtestReadDriveInfo(DriveRef drive, uint8_t* buffer, uint32_t sectors, uint8_t* report);
// Resets a drive found in ISP or MPISP, then sends the image (whole sectors) in 64-sector chunks.
FABPROBE_API uint8_t VtlPtestDownloadMpisp(DriveRef drive, uint8_t* image, uint32_t sectors, uint8_t* report);
FABPROBE_API uint8_t VtlPtestResetDrive(DriveRef drive, uint8_t flags, uint8_t* report);
// Eight bytes of flash id of channel 0, CE 0.
FABPROBE_API uint8_t VtlPtestGetFlashId(DriveRef drive, uint8_t* id, uint8_t* report);
// connectMap: 1024 bytes; bytes ch x 4 + CE receive the answering dies (a bit each), cleared
// where the flash id differs from the drive-setting table's.
FABPROBE_API uint8_t VtlPtestFlashConnectivityTest(DriveRef drive, uint8_t* driveSettingTable, uint8_t* connectMap,
                                                   uint32_t sectors, uint8_t* report);
// Checks the map for one layout and writes the channel and CE maps and counts into the ParamTable.
FABPROBE_API uint8_t VtlPtestSetChCeMap(DriveRef drive, uint8_t* driveSettingTable, uint8_t* connectMap,
                                        uint8_t* paramTable, uint8_t* report);
// paramTable: the 1024-byte ParamTable with the seed table behind it, sent as sectors.
FABPROBE_API uint8_t VtlPtestSetCardMode(DriveRef drive, uint8_t* buffer, uint32_t sectors, uint8_t* report);
// ORs the boot ROM's version bit (0x01 A1, 0x02 A2, 0x04 A3, 0x08 A4) into *version.
FABPROBE_API uint8_t VtlPtestReadRomVersion(DriveRef drive, uint8_t* buffer, uint32_t sectors, uint8_t* version,
                                            uint8_t* report);
FABPROBE_API uint8_t VtlPtestRomCodeTag(DriveRef drive, uint8_t* version, uint8_t* paramTable, uint8_t* report);
// pmic: 512 bytes, written to the controller and read back into the same buffer.
FABPROBE_API uint8_t VtlPtestSetPMIC(DriveRef drive, uint8_t* notRead, uint8_t* pmic, uint8_t* report);
FABPROBE_API uint8_t VtlPtestChkGPIOSetting(DriveRef drive, uint8_t* driveSettingTable, uint8_t* buffer,
                                            uint32_t sectors, uint8_t* report);
FABPROBE_API uint8_t VtlPtestChangeId(DriveRef drive, uint32_t notRead1, uint32_t notRead2, uint8_t* buffer,
                                      uint32_t sectors, uint8_t* report);
FABPROBE_API uint8_t VtlPtestSramTest(DriveRef drive, uint8_t* report);
FABPROBE_API uint8_t VtlPtestTranRTC(DriveRef drive, uint8_t* paramTable, uint8_t* report);
FABPROBE_API uint8_t VtlPtestDistinguishGrade(DriveRef drive, uint8_t* buffer, uint32_t sectors, uint32_t notRead,
                                              uint8_t* report);
// buffer: 1024 bytes, zeroed by the caller.
FABPROBE_API uint8_t VTLPtestShallowEraseFix(DriveRef drive, uint8_t* buffer, uint8_t* paramTable, uint8_t* report);
FABPROBE_API uint8_t VtlPtestChkProgTime(DriveRef drive, uint8_t* buffer, uint32_t sectors, uint8_t* paramTable,
                                         uint8_t* report);
// Puts up to 20 characters of serial (blank-padded) into identify bytes 20..39, pairs swapped.
FABPROBE_API uint8_t VTLPtestSetDriveSerialNumber(uint8_t* identify, const char* serial, uint8_t* report);
// retryTable: the 512-byte NewRetryTable.
FABPROBE_API uint8_t VTLPtestRdRetryTab(DriveRef drive, uint8_t* retryTable, uint8_t* driveSettingTable,
                                        uint8_t* paramTable, uint8_t* report);
// window: 2,560 bytes (5 sectors); the report must not be NULL.
FABPROBE_API uint8_t VtlPtestTranAdj(DriveRef drive, uint8_t* window, uint8_t* paramTable, uint8_t* driveSettingTable,
                                     uint8_t* report);

// Builds the 1024-byte ParamTable from the 2048-byte DriveSettingTable (whose word 7, the spare
// divisor, is set to the flash's default when it is 0). Sends nothing to the drive.
FABPROBE_API uint8_t VtlPtestTranDriveSettingTableToParamTable(DriveRef drive, uint8_t* driveSettingTable,
                                                              uint8_t* paramTable, uint8_t* report);
// ORs the Org, erase and program status tables into the total table, marks bad FBlocks in the
// 528-byte bitmap and stores their count in the ParamTable. The sizes are not read.
FABPROBE_API uint8_t VtlPtestGenBadBlockBitMap(uint8_t* paramTable, uint8_t* org, uint32_t orgSize,
                                               uint8_t* erase, uint32_t eraseSize, uint8_t* program,
                                               uint32_t programSize, uint8_t* total, uint32_t totalSize,
                                               uint8_t* bitmap, uint32_t bitmapSize, uint8_t* report);
// Adds the bad blocks of a status table to the 528-byte count record (passed zeroed).
FABPROBE_API uint8_t VtlPtestCalBadBlockCnt(uint8_t* statusTable, uint32_t sectors, uint8_t* badCnt,
                                            uint32_t badCntSize, uint8_t* report);
// The original bad-block scan: the factory-marked bad blocks into the 4096-FBlock status table,
// part by part as the DriveSettingTable says. The table's sector count is not read.
FABPROBE_API uint8_t VtlPtestScanOrgBadBlock(DriveRef drive, uint8_t* orgTable, uint32_t orgSectors,
                                             uint8_t* driveSettingTable, uint8_t* report);
// The erase scan: erases the flash part by part (sending each part's entries of the reference
// table, normally the total table) and marks the blocks that did not erase in the erase table.
FABPROBE_API uint8_t VtlPtestScanEraseBadBlock(DriveRef drive, uint8_t* eraseTable, uint32_t eraseSectors,
                                               uint8_t* referenceTable, uint32_t referenceSectors,
                                               uint8_t* driveSettingTable, uint8_t* report);
// Chooses and proves the eight system blocks (ParamTable bytes 32..39) and sets the boundary
// FBlock (bytes 48..49); candidates that fail their proof are marked bad in the total table.
FABPROBE_API uint8_t VtlPtestSetSystemBlockAndBoundaryBlock(DriveRef drive, uint8_t* driveSettingTable,
                                                            uint8_t* paramTable, uint8_t* totalStatus,
                                                            uint32_t totalSectors, uint8_t* report);
// Builds the differential address tables: the packed image (0x10000 bytes), the full table
// (0x20000 bytes), four ParamTable fields; clears the bitmap bits of the FBlocks made whole.
FABPROBE_API uint8_t VtlPtestGenDiffAddrTable(DriveRef drive, uint8_t* driveSettingTable, uint8_t* paramTable,
                                              uint8_t* totalStatus, uint8_t* bitmap, uint8_t* fullTable,
                                              uint8_t* image, uint8_t* report);
// RDT results. The record (0x28000 bytes) names its own two save blocks; the block-status
// table is a full one (4096 FBlocks x 64 bytes). SaveOri writes a caller's record back into
// them; SaveRdt writes the record of an information-block image back unless the drive already
// holds it; CheckRDTReport takes the mode in rdtResult byte 0 (0 report and mark, 1 erase the
// save blocks, 2 read and unmark, other values read only) and leaves the drive's record there.
FABPROBE_API uint8_t VtlPtestSaveRdtResult(DriveRef drive, uint8_t* infoBlock, uint8_t* blockStatus, uint8_t* report);
FABPROBE_API uint8_t VtlPtestSaveOriRdtResult(DriveRef drive, uint8_t* paramTable, uint8_t* image, uint32_t sectors,
                                              uint8_t* blockStatus, uint8_t* report);
FABPROBE_API uint8_t VtlPtestCheckRDTReport(DriveRef drive, uint8_t* rdtResult, uint8_t* blockStatus,
                                            uint8_t* paramTable, void* notRead, uint8_t* report);
// Lays the information block out: its size, the 15 section start pages and the ParamTable's
// start-page bytes.
FABPROBE_API uint8_t VtlPtestCalculateInfoBlockBufSize(
    uint32_t* totalSectors, uint16_t* totalPages, uint8_t* paramTable, uint8_t* planeStart, uint32_t bootIspBytes,
    uint8_t paramTabSectors, uint32_t seedTableBytes, uint32_t orgSectors, uint32_t eraseSectors, uint32_t notRead,
    uint32_t totalStatusSectors, uint32_t bitmapSectors, uint32_t diffSectors, uint32_t opRomSectors,
    uint32_t rdtSectors, uint32_t ispCore0Sectors, uint32_t ispCore1Sectors, uint8_t* report);
// Settles the capacity and the FBlock budget in the ParamTable; the summary goes to the report.
FABPROBE_API uint8_t VtlPtestSetDiskCapacity(DriveRef drive, uint8_t* driveSettingTable, uint8_t* paramTable,
                                             uint8_t* notRead1, uint32_t notRead2, uint8_t* report);

// Builds the information-block image at the layout's start pages: patches the boot ISP's
// settings area (and the PS4 bank of an ISP image that has one), copies every section, fills
// the page-type map (one byte per page). Sends nothing to the drive. Sizes are sectors but the
// boot ISP's and the seed table's, which are bytes; the two notRead arguments are not read.
FABPROBE_API uint8_t VtlPtestGenInfoBlockBuf(
    uint8_t* infoDataType, uint8_t* planeStart, uint8_t* image, uint32_t imageSectors, uint8_t* bootIsp,
    uint32_t bootIspBytes, uint8_t* paramTable, uint32_t paramTabSectors, uint8_t* seedTable, uint32_t seedTableBytes,
    uint8_t* org, uint32_t orgSectors, uint8_t* erase, uint32_t eraseSectors, uint8_t* notRead1, uint32_t notRead2,
    uint8_t* total, uint32_t totalSectors, uint8_t* bitmap, uint32_t bitmapSectors, uint8_t* diff,
    uint32_t diffSectors, uint8_t* opRom, uint32_t opRomSectors, uint8_t* rdt, uint32_t rdtSectors, uint8_t* isp,
    uint32_t ispSectors, uint8_t* report);
// Proves the ISP image can be read whole (its byte sum); sends nothing to the drive.
FABPROBE_API uint8_t VtlPtestDownloadIsp(DriveRef drive, uint8_t* image, uint32_t sectors, uint8_t* paramTable,
                                         uint32_t notRead, uint8_t* report);
// Programs the image into both info-block system blocks (and the die copies and rewritten
// super blocks the ParamTable asks for), then marks the index block.
FABPROBE_API uint8_t VtlPtestSaveInfoBlock(DriveRef drive, uint8_t* infoDataType, uint8_t* image,
                                           uint32_t imageSectors, uint8_t* paramTable, uint8_t* report);
// The same for a saved image, with the page-type map rebuilt from the ParamTable.
FABPROBE_API uint8_t VtlPtestSaveInfoBlockOnly(DriveRef drive, uint8_t* image, uint32_t imageSectors,
                                               uint8_t* paramTable, uint8_t* report);
// Reads the drive's info block into image, replaces both ISP cores and writes it back; the
// sector count written goes to outSectors. The index block is not written.
FABPROBE_API uint8_t VtlPtestSwapInfoBlock(DriveRef drive, uint8_t* image, uint16_t* outSectors, uint8_t* ispCore0,
                                           uint32_t ispCore0Sectors, uint8_t* ispCore1, uint32_t ispCore1Sectors,
                                           uint8_t* report);
// The image's byte sum against the drive's sum over both copies; a copy that differs marks
// report byte 512 + channel x 4 + CE.
FABPROBE_API uint8_t VtlPtestCompareInfoCheckSum(DriveRef drive, uint8_t* paramTable, uint8_t* image,
                                                 uint32_t imageSectors, uint8_t* report);
// Writes the 8192-byte MPInfo record into every page of the MP-info block; on failure the
// record is also copied to report bytes 512..8703.
FABPROBE_API uint8_t VtlPtestWriteMpInfo(DriveRef drive, uint8_t* mpInfo, uint32_t notRead, uint8_t* paramTable,
                                         uint8_t* report);
// Reads back a built drive's system area: the ParamTable (1024 bytes), the first whole info
// block into dump (16 MiB), the bad-information location into badInfo (16 KiB) and the flag
// byte (bit 0 info block, bit 1 index block, bit 2 location). untouched1/2 are not touched.
FABPROBE_API uint8_t VtlPtestDumpSysBlock(DriveRef drive, uint8_t* paramTable, uint8_t* dump, uint8_t* untouched1,
                                          uint8_t* untouched2, uint8_t* badInfo, uint8_t* flag, uint8_t* report);
// Carries the dumped drive's known bad blocks into blockStatus: the last run's total table
// (DriveSettingTable word 25) and the firmware's bad-information table (word 26).
FABPROBE_API uint8_t VtlPtestRefRTLastBad(DriveRef drive, uint8_t* flag, uint8_t* badInfo, uint8_t* paramTable,
                                          uint8_t* dumpedImage, uint8_t* driveSettingTable, uint8_t* blockStatus,
                                          uint8_t* report);

// ---- Legacy handle ----------------------------------------------------------------------------
// A drive of the older LBA-mailbox protocol, opened by the caller as "\\.\PhysicalDriveN": the
// exports take the address of the caller's handle, which stays the caller's. The three page
// exports record nothing in a report; the others log into the report block when one is passed.
typedef void* LegacyDriveHandle;

// One physical page: the page routine (1 data sector into data) and then, per plane slot
// (b5: 1, 2 or 4; b4 is sent as 0 when b5 is above 1), 16 KB of controller memory from the
// address in header bytes 16..19 into data + 512 + 16384 x slot. notUsed is not read.
FABPROBE_API uint8_t VTL_Read_Phy_Page(const LegacyDriveHandle* drive, uint8_t* data, uint16_t notUsed, uint16_t w1,
                                       uint16_t w2, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5,
                                       uint8_t b6, uint8_t b7, uint8_t* header, uint16_t headerSectors);
FABPROBE_API uint8_t VTL_Program_Phy_Page(const LegacyDriveHandle* drive, uint8_t* data, uint16_t dataSectors,
                                          uint16_t w1, uint16_t w2, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4,
                                          uint8_t b5, uint8_t b6, uint8_t b7, uint8_t* header,
                                          uint16_t headerSectors);
FABPROBE_API uint8_t VTL_Erase_Phy_block(const LegacyDriveHandle* drive, uint8_t* data, uint16_t dataSectors,
                                         uint16_t w1, uint16_t w2, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4,
                                         uint8_t b5, uint8_t b6, uint8_t b7, uint8_t* header,
                                         uint16_t headerSectors);
// The firmware's run-time bad-block list: 8,192 bytes into out.
FABPROBE_API uint8_t VTLReadRunBadBlock(const LegacyDriveHandle* drive, uint8_t* out, uint8_t* report);
// Loads the 7-sector DgISP image (6 code sectors, then its code tag) while the drive runs its
// ISP; 1 without loading anything when another firmware runs.
FABPROBE_API uint8_t VTLPtestLoadDgISP(const LegacyDriveHandle* drive, const uint8_t* image, uint8_t imageSectors,
                                       uint8_t* report);
FABPROBE_API uint8_t VTLPtestRebuildSysIndex(const LegacyDriveHandle* drive, uint8_t* paramTable, uint8_t* report);
FABPROBE_API uint8_t VTLPtestAnalysisBadBlock(const uint8_t* paramTable, const uint8_t* ceMaskStatus, uint8_t* report);
// FBlocks per part and the mode come from DriveSettingTable words 14 and 18; out receives the
// result data of every part (at most 64 bytes per FBlock, 262,144 bytes in all).
FABPROBE_API uint8_t VTLPtestProgramDummyAll(const LegacyDriveHandle* drive, const uint8_t* mode3Buffer,
                                             const uint8_t* paramTable, const uint8_t* totalStatus, uint8_t* out,
                                             const uint8_t* driveSettingTable, uint8_t* report);
// out holds 8,704 bytes (the record's 16 sectors and the spare sector).
FABPROBE_API uint8_t VTLReadMPInfo(const LegacyDriveHandle* drive, uint8_t* out, const uint8_t* paramTable,
                                   uint8_t* report);
// Writes the 8,192-byte record into the MP-info block and checks it by reading it back.
FABPROBE_API uint8_t VTLWriteMPInfoEx(const LegacyDriveHandle* drive, const uint8_t* readImage,
                                      const uint8_t* writeImage, const uint8_t* record, const uint8_t* paramTable,
                                      uint8_t* report);

#ifdef __cplusplus
}  // extern "C"
#endif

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
// Builds the differential address tables: the packed image (0x10000 bytes), the full table
// (0x20000 bytes), four ParamTable fields; clears the bitmap bits of the FBlocks made whole.
FABPROBE_API uint8_t VtlPtestGenDiffAddrTable(DriveRef drive, uint8_t* driveSettingTable, uint8_t* paramTable,
                                              uint8_t* totalStatus, uint8_t* bitmap, uint8_t* fullTable,
                                              uint8_t* image, uint8_t* report);
// Settles the capacity and the FBlock budget in the ParamTable; the summary goes to the report.
FABPROBE_API uint8_t VtlPtestSetDiskCapacity(DriveRef drive, uint8_t* driveSettingTable, uint8_t* paramTable,
                                             uint8_t* notRead1, uint32_t notRead2, uint8_t* report);

#ifdef __cplusplus
}  // extern "C"
#endif

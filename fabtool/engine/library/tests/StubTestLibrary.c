/* A stand-in of the production-test library with a chosen export set, for the binding tables.
   STUB_DECORATED exports "_Name" instead of "Name"; with STUB_ALSO_PLAIN both (as different
   functions); STUB_LEAN leaves out the optional exports, the close export and the drive open;
   STUB_INIT_FAILS makes init answer 0; STUB_VERSION sets the version text. */
#include <stdint.h>
#include <string.h>

#define VISIBLE __attribute__((visibility("default")))
#ifdef STUB_DECORATED
/* Adjacent string literals join, so EXPORTED(VtlPtestResetDrive) becomes "_VtlPtestResetDrive"
   here and "VtlPtestResetDrive" in the other branch. The result is used as an assembler label,
   which takes a string and not an identifier. */
#define EXPORTED(name) "_" #name
#else
#define EXPORTED(name) #name
#endif
#ifndef STUB_VERSION
#define STUB_VERSION "FW1_V0124A"
#endif
#ifdef STUB_INIT_FAILS
#define STUB_INIT_RESULT 0
#else
#define STUB_INIT_RESULT 1
#endif

/* Exports the program binds but never calls in these tests. */
#ifdef STUB_ALSO_PLAIN
#define GENERIC(name)                                                            \
    VISIBLE uint8_t stub_##name(void) __asm__(EXPORTED(name));                   \
    uint8_t stub_##name(void) { return 0xD; }                                    \
    VISIBLE uint8_t plain_##name(void) __asm__(#name);                           \
    uint8_t plain_##name(void) { return 0x9; }
#else
/* The label on the declaration sets the symbol's name, so a lookup finds EXPORTED(name) and not
   stub_name; it has to stand on a declaration because a function definition cannot carry it. The
   functions take no parameters and answer 0xD, while the extra plain form above answers 0x9, which
   lets a test tell which of the two was bound. */
#define GENERIC(name)                                                            \
    VISIBLE uint8_t stub_##name(void) __asm__(EXPORTED(name));                   \
    uint8_t stub_##name(void) { return 0xD; }
#endif

/* This state belongs to the loaded module and lasts as long as it stays loaded. No setter puts the
   two call counters back to 0, so a test that shares a loaded module with another should compare
   counts before and after. */
static int32_t gDriveCount = 2;
static uint8_t gOpenResult = 1;
static uint8_t gCloseResult = 1;
static int gOpenCalls = 0;
static int gCloseCalls = 0;
static uint32_t gStatedReportSize = 0;

/* The count is stored unchecked, and stub_open narrows it to a byte for the report but not for its
   loop: 300 is reported as 44 while 300 entries are written. The caller's array must have room for
   the full number. */
VISIBLE void StubSetDriveCount(int32_t count) { gDriveCount = count; }
VISIBLE void StubSetOpenResult(uint8_t result) { gOpenResult = result; }
VISIBLE void StubSetCloseResult(uint8_t result) { gCloseResult = result; }
VISIBLE int StubOpenCalls(void) { return gOpenCalls; }
VISIBLE int StubCloseCalls(void) { return gCloseCalls; }
/* The size the last open's report block stated in its bytes 8..11. */
VISIBLE uint32_t StubStatedReportSize(void) { return gStatedReportSize; }

VISIBLE uint8_t stub_init(void) __asm__(EXPORTED(VTLInitFabprobeDll));
uint8_t stub_init(void) { return STUB_INIT_RESULT; }

VISIBLE uint8_t stub_version(char* buffer) __asm__(EXPORTED(VTLGetFabprobeDllVersion));
uint8_t stub_version(char* buffer) {
    /* Ten bytes are copied with no terminator, since the default text is exactly ten characters
       long. The caller must end the string itself, and a STUB_VERSION given at build time needs
       ten characters to fill the copy. */
    memcpy(buffer, STUB_VERSION, 10);
    return 1;
}

VISIBLE uint8_t stub_close_drives(void) __asm__(EXPORTED(VtlNVMeClosePCIeDrive));
uint8_t stub_close_drives(void) {
    /* Counted before the result is chosen, so a close that is set to fail is counted as well. */
    ++gCloseCalls;
    return gCloseResult;
}

#ifndef STUB_LEAN
/* Writes as many entries as it reports, as a library without a bound on the count would. */
VISIBLE uint8_t stub_open(int32_t* numbers, uint8_t* count, uint8_t* report) __asm__(EXPORTED(VtlNVMeOpenPCIeDrive));
uint8_t stub_open(int32_t* numbers, uint8_t* count, uint8_t* report) {
    ++gOpenCalls;
    /* The bytes are joined lowest first: 0x00, 0x02, 0x00, 0x00 give 512. A null report is
       accepted and recorded as size 0, and the size is recorded even when the open is set to fail. */
    gStatedReportSize = report ? (uint32_t)report[8] | (uint32_t)report[9] << 8 | (uint32_t)report[10] << 16 |
                                     (uint32_t)report[11] << 24
                               : 0;
    /* A refused open leaves count and numbers as the caller had them. */
    if (!gOpenResult) return 0;
    *count = (uint8_t)gDriveCount;
    /* Drive numbers start at 1, so the default count of 2 writes 1 and 2, and 0 is not handed out
       as a number. */
    for (int32_t i = 0; i < gDriveCount; ++i) numbers[i] = i + 1;
    return 1;
}
/* From here to the #endif are the exports a lean build lacks. VtlPtestSaveInfoBlockOnly among them
   is the one the load test expects to see named in its bind failure, so moving it out of this
   block changes that test's message. */
GENERIC(VTLCloseFabprobeDll)
GENERIC(VtlPtestChangeId)
GENERIC(VtlDataInVendorCmdReadFlashUniqueId)
GENERIC(VtlPtestSaveInfoBlockOnly)
GENERIC(VtlPtestSaveOriRdtResult)
GENERIC(VtlPtestCalBadBlockCnt2)
GENERIC(VtlPtestSwapParamTabInfoBlock)
#endif

GENERIC(VtlPtestGetFlashId)
GENERIC(VtlPtestResetDrive)
GENERIC(VtlPtestReadDriveInfo)
GENERIC(VtlPtestCheckRunMode)
GENERIC(VtlPtestDownloadMpisp)
GENERIC(VtlPtestDumpSysBlock)
GENERIC(VtlPtestSramTest)
GENERIC(VtlPtestFlashConnectivityTest)
GENERIC(VtlPtestSetChCeMap)
GENERIC(VtlPtestTranDriveSettingTableToParamTable)
GENERIC(VtlPtestSetCardMode)
GENERIC(VtlPtestTranAdj)
GENERIC(VTLPtestProgramDummyAll)
GENERIC(VtlPtestScanOrgBadBlock)
GENERIC(VtlPtestScanEraseBadBlock)
GENERIC(VtlPtestGenBadBlockBitMap)
GENERIC(VtlPtestCalBadBlockCnt)
GENERIC(VtlPtestCheckRDTReport)
GENERIC(VtlPtestSetSystemBlockAndBoundaryBlock)
GENERIC(VtlPtestGenDiffAddrTable)
GENERIC(VtlPtestSetDiskCapacity)
GENERIC(VtlPtestCalculateInfoBlockBufSize)
GENERIC(VtlPtestGenInfoBlockBuf)
GENERIC(VtlPtestSaveInfoBlock)
GENERIC(VtlPtestDownloadIsp)
GENERIC(VtlPtestCompareInfoCheckSum)
GENERIC(VtlPtestWriteMpInfo)
GENERIC(VtlPtestChkGPIOSetting)
GENERIC(VtlPtestTranRTC)
GENERIC(VtlPtestSetPMIC)
GENERIC(VtlPtestReadRomVersion)
GENERIC(VtlDataInVendorCmdReadPhysicalPageForRDT)
GENERIC(VtlPtestRefRTLastBad)
GENERIC(VTLPtestShallowEraseFix)
GENERIC(VTLPtestRdRetryTab)
GENERIC(VTLReadMPInfo)
GENERIC(VtlPtestSwapInfoBlock)
GENERIC(VtlPtestChkProgTime)
GENERIC(VtlPtestDistinguishGrade)
GENERIC(VtlPtestRomCodeTag)
GENERIC(VtlNVMePassThrough)
GENERIC(VtlNVMeReadSector)
GENERIC(VtlNVMeWriteSector)
GENERIC(VtlNVMeIdentifyDevice)
GENERIC(VtlNVMeStopDevDriver)
GENERIC(VtlNVMeRecoveryDevDriver)
GENERIC(VtlNVMeFormat)
GENERIC(VtlNVMeWriteLba)
GENERIC(VtlNVMeReadLba)
GENERIC(VtlDataInVendorCmdReadFlashId)
GENERIC(VtlDataInVendorCmdReadRam)
GENERIC(VtlDataInVendorCmdFlashConnectivityTest)
GENERIC(VtlDataInVendorCmdReadPhysicalPage)
GENERIC(VtlDataInVendorCmdReadDriveInfo)
GENERIC(VtlDataInVendorCmdReadGlobEraseCnt)
GENERIC(VtlDataOutVendorCmdDownloadFirmware)
GENERIC(VtlDataOutVendorCmdWriteRam)
GENERIC(VtlDataOutVendorCmdWritePhysicalPage)
GENERIC(VtlDataOutVendorCmdProgSpiRom)
GENERIC(VtlNonDataVendorCmdErasePhysicalBlock)
GENERIC(VtlNonDataVendorCmdResetCpu)

#pragma once
// Memory layouts shared by Fabprobe.dll and the program: the drive table, the drive reference
// and the report block. Each byte here is read by one side and written by the other, so an
// offset never moves.
#include <stddef.h>
#include <stdint.h>

// A drive as the exports take it: the address of a DriveHandleInfo entry. The library reads
// only its low byte, the 1-based drive number.
typedef const void* DriveRef;

#define FABPROBE_MAX_DRIVES 20

// The program's one table of library drive numbers, filled by VtlNVMeOpenPCIeDrive through a
// pointer to driveNumbers and a pointer to driveCount (byte 80).
typedef struct DriveHandleInfo {
    int32_t driveNumbers[FABPROBE_MAX_DRIVES];
    uint8_t driveCount;
} DriveHandleInfo;

#ifdef __cplusplus
static_assert(offsetof(DriveHandleInfo, driveCount) == 80, "the count byte sits at byte 80");

namespace fabprobe::status {

// The report block (PtestStatus) is owned and zeroed by the caller. The library writes only
// these fields, and never past the block's size.
inline constexpr size_t kErrorCode = 0;        // code of the first recorded failure
inline constexpr size_t kSubCode = 1;          // its sub code; 0 = a later failure may replace it
inline constexpr size_t kLogLength = 4;        // u32 LE: text bytes written from kLogText on
// u32 LE, written by the caller: the block's size when it differs from kDefaultBlockSize
// (for example a StatusBinSize of several megabytes). 0 = kDefaultBlockSize.
inline constexpr size_t kBlockSize = 8;
inline constexpr size_t kResultWords = 16;     // u32 LE words 0..kResultWordCount-1
inline constexpr size_t kResultWordCount = 124;
inline constexpr size_t kStepResultArea = 512; // data a step leaves for the caller
inline constexpr size_t kStepResultAreaSize = 16384;
inline constexpr size_t kLogText = 0x4200;     // lines ending in "\n", no terminator of its own
inline constexpr size_t kDefaultBlockSize = 1024000;

// The last line of a log that ran out of room; nothing is written after it.
inline constexpr const char kLogFullLine[] = "Log full: later lines were dropped";

}  // namespace fabprobe::status
#endif

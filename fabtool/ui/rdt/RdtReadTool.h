#pragma once
// The RDT read tool behind the RDT page's hidden "RDT Read" button: it takes the selected drive
// through ROM mode into the MPISP firmware with the program's own vendor commands, finds the
// RDT save block on the flash and writes the raw record to "RDT File\tempRDT.bin". It shows no
// message; the outcome is returned for the caller and the tests.
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace fabtool {

class VX4807;

// One piece of the MPISP download: 0x4000 bytes at a sector index; the last one carries bit 31
// in its index and is zero-filled past the image.
struct RdtToolChunk {
    std::uint32_t sectorIndex = 0;
    bool last = false;
    std::vector<std::uint8_t> bytes;
};
std::vector<RdtToolChunk> RdtToolChunks(std::span<const std::uint8_t> image);

enum class RdtReadToolOutcome {
    NoBuffer,        // the size option gives no buffer
    NoDevice,
    NotInRom,        // after the forced ROM reset the drive did not report ROM mode
    NoMpispImage,    // "firmware\MPISP4810.bin" missing, empty or larger than 0x20000 bytes
    DownloadFailed,
    NotInMpisp,
    NoDriveInfo,
    NoPageSize,      // the drive information gives no page the buffer can hold
    NotFound,
    Incomplete,      // found, but the pages read did not fill the buffer exactly
    WriteFailed,
    Written,
};

struct RdtReadToolSettings {
    std::filesystem::path toolFolder;
    int rdtResultSizeKb = 320;  // [OPTION] RDTResultSize
    // Page reads that may fail one after another before the read of the record gives up.
    int maxConsecutiveFailedReads = 16;
};

RdtReadToolOutcome RunRdtReadTool(VX4807* device, const RdtReadToolSettings& settings);

}  // namespace fabtool

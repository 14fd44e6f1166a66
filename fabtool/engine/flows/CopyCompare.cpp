// The data check of a finished drive: a pattern written over a range of namespace 1 through the
// library's LBA exports, read back and compared, and the drive optionally cleared again.
#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CopyCompareRange.h"
#include "FlowSteps.h"
#include "GenericHelpers.h"
#include "ReportBlock.h"
#include "platform/FileIo.h"
#include "platform/Paths.h"
#include "LibraryStep.h"

namespace fabtool::engine {
namespace {

constexpr std::uint8_t kSubIdentify = 0x24;
constexpr std::uint8_t kApiIdentify = 0x1C;
constexpr std::uint8_t kSubWrite = 0xA0;
constexpr std::uint8_t kApiWrite = 0x24;
constexpr std::uint8_t kSubRead = 0xA1;
constexpr std::uint8_t kApiRead = 0x25;
constexpr std::uint8_t kSubMismatch = 0xA2;
constexpr std::uint8_t kSubFormat = 0xA3;
constexpr std::uint32_t kTimeout = 10000;
constexpr int kRetries = 5;
constexpr int kRetryWaitMs = 5;
// The worker synchronises with the panel only this often (16,000 sectors).
constexpr std::uint64_t kProgressEvery = 250;

// The report block of the port's run, or one of the step's own when the run has none.
class StepReport {
public:
    // The port's own block is borrowed and stays the record's property. Only when the record has
    // none does own_ allocate one, and that block lives as long as this object, so data() must not
    // be kept beyond it.
    explicit StepReport(PortRunRecord& record) : block_(record.buffers.statusBlock()) {
        if (!block_) {
            own_ = std::make_unique<ReportBlock>();
            block_ = own_->data();
        }
    }
    std::uint8_t* data() const { return block_; }

private:
    std::uint8_t* block_;
    std::unique_ptr<ReportBlock> own_;
};

// The serial names the failure files: the identify field without its padding.
std::string SerialOf(const std::vector<std::uint8_t>& identify) {
    // Bytes 4 to 23 of the controller identify answer are the serial. It may fill all 20
    // characters without a zero; find then returns npos and substr keeps the whole field.
    std::string serial(reinterpret_cast<const char*>(identify.data() + 4), 20);
    serial = serial.substr(0, serial.find('\0'));
    while (!serial.empty() && serial.back() == ' ') serial.pop_back();
    return serial;
}

std::string ProgressText(const char* head, std::uint64_t chunk, std::uint64_t chunks) {
    char text[96];
    std::snprintf(text, sizeof text, "%s%" PRIu64 "/%" PRIu64 ")", head, chunk, chunks);
    return text;
}

// One run of the check over one port: identify, write the whole range, then read it all back. Both
// passes share write_, which is filled once and not changed afterwards, so it serves as the
// reference for each chunk that is read.
class CopyCompareRun {
public:
    explicit CopyCompareRun(FlowContext& context)
        : c_(context), r_(context.record), dll_(context.dll), report_(context.record) {}

    // The order matters: the range is worked out from the sector count Identify stores, and the
    // pattern must be in write_ before the first write. A stop request ends the run as false
    // without setting a sub code here, unlike a failed step.
    bool Run() {
        c_.worker.copyCompareRunning = true;
        c_.ShowStepStatus("Copy Compare", 98, 1);
        if (!Identify()) return false;
        const CopyCompareRange range = CopyCompareRangeOf(r_, namespaceSectors_);
        FillCopyComparePattern(r_.copyComparePattern, write_);
        if (c_.StopRequested()) return false;
        if (!WritePass(range)) return false;
        return ReadPass(range);
    }

private:
    bool Identify() {
        std::vector<std::uint8_t> buffer(4096, 0);
        const auto identify = dll_.dll_VtlNVMeIdentifyDevice;
        if (!identify || !identify(r_.libraryDrive, buffer.data(), 8, 0, 1, report_.data()))
            return FailLibraryStep(r_, kSubIdentify, kApiIdentify);
        serial_ = SerialOf(buffer);
        // The same buffer takes the second answer, so the controller's data is cleared out before
        // the namespace is asked for.
        std::fill(buffer.begin(), buffer.end(), 0);
        if (!identify(r_.libraryDrive, buffer.data(), 8, 1, 0, report_.data()))
            return FailLibraryStep(r_, kSubIdentify, kApiIdentify);
        namespaceSectors_ = 0;
        // The namespace size is the first eight bytes, lowest byte first, so the loop starts at
        // byte 7 and shifts down to byte 0. Bytes 00 00 10 followed by zeroes give 0x100000, or
        // 1,048,576 sectors.
        for (int i = 7; i >= 0; --i) namespaceSectors_ = namespaceSectors_ << 8 | buffer[static_cast<std::size_t>(i)];
        return true;
    }

    // Requires lba to be below the namespace size, or the unsigned subtraction would wrap. The
    // passes visit whole chunks inside the range, so for them the result is 128.
    std::uint32_t LengthAt(std::uint64_t lba) const {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(kCopyCompareChunkSectors, namespaceSectors_ - lba));
    }

    // One call with up to five more after short waits; the read clears its buffer each time so a
    // failed transfer never leaves the last chunk's data to be compared.
    template <class Call>
    bool WithRetries(Call&& call) {
        // The first success ends the attempts, so a call that keeps failing is made six times with
        // five waits of 5 ms between them.
        if (call()) return true;
        for (int retry = 0; retry < kRetries; ++retry) {
            c_.Wait(kRetryWaitMs);
            if (call()) return true;
        }
        return false;
    }

    // The whole range is written before anything is read back, so ReadPass starts only once the
    // last chunk has been accepted.
    bool WritePass(const CopyCompareRange& range) {
        const auto write = dll_.dll_VtlNVMeWriteLba;
        std::uint64_t lba = 0;
        for (std::uint64_t j = 0; j < range.chunks; ++j, lba += kCopyCompareChunkSectors) {
            // Chunks 0, 250, 500 and so on update the panel, which is one update per 32,000
            // sectors.
            if (j % kProgressEvery == 0)
                c_.ShowProgress(98, ProgressText("Copy Compare Write (", j, range.chunks), 0, kColourGreen);
            const std::uint32_t length = LengthAt(lba);
            // A missing export fails at once through the short circuit, without going through the
            // retries. The cast of lba loses nothing because the range ends at 2^32 sectors at
            // most: the highest chunk start is 0xFFFFFF80.
            const bool written = write && WithRetries([&] {
                return write(r_.libraryDrive, write_.data(), static_cast<std::uint32_t>(lba), length, kTimeout) == 1;
            });
            if (!written) return FailLibraryStep(r_, kSubWrite, kApiWrite);
            if (c_.StopRequested()) return false;
        }
        return true;
    }

    bool ReadChunk(std::uint64_t lba, std::uint32_t length) {
        const auto read = dll_.dll_VtlNVMeReadLba;
        // The clearing sits inside the retried call, so each attempt starts from zeroes and not
        // from what a failed attempt left behind.
        return read && WithRetries([&] {
                   std::fill(read_.begin(), read_.end(), 0);
                   return read(r_.libraryDrive, read_.data(), static_cast<std::uint32_t>(lba), length, kTimeout) == 1;
               });
    }

    // Only the sectors asked for are compared; a full chunk of 128 x 512 = 65,536 bytes is exactly
    // the size of both buffers.
    bool Same(std::uint32_t length) const {
        return std::memcmp(read_.data(), write_.data(), static_cast<std::size_t>(length) * 512) == 0;
    }

    // A chunk that differs is read again a few times: a one-off bad transfer is not the drive's
    // data being wrong.
    bool SameAfterRereads(std::uint64_t lba, std::uint32_t length) {
        // Called after ReadChunk has succeeded for this chunk, which already proves the export is
        // present, so it is used here without a null check.
        const auto read = dll_.dll_VtlNVMeReadLba;
        for (int retry = 0; retry < kRetries; ++retry) {
            c_.Wait(kRetryWaitMs);
            std::fill(read_.begin(), read_.end(), 0);
            // A reread that fails uses up one of the five tries just as a differing one does. When
            // none matches, read_ keeps what the last try left, and that is what the failure file
            // shows.
            if (read(r_.libraryDrive, read_.data(), static_cast<std::uint32_t>(lba), length, kTimeout) == 1 &&
                Same(length))
                return true;
        }
        return false;
    }

    bool ReadPass(const CopyCompareRange& range) {
        std::uint64_t lba = 0;
        for (std::uint64_t j = 0; j < range.chunks; ++j, lba += kCopyCompareChunkSectors) {
            if (j % kProgressEvery == 0)
                c_.ShowProgress(99, ProgressText("Copy Compare Read && Compare (", j, range.chunks), 0, kColourGreen);
            const std::uint32_t length = LengthAt(lba);
            if (!ReadChunk(lba, length)) return FailLibraryStep(r_, kSubRead, kApiRead);
            if (!Same(length) && !SameAfterRereads(lba, length)) {
                // The library call itself succeeded here, so the sub code is set directly instead
                // of going through FailLibraryStep.
                r_.subCode = kSubMismatch;
                WriteFailureFiles(lba);
                return false;
            }
            if (c_.StopRequested()) return false;
        }
        return true;
    }

    // Saves the expected and the received chunk for comparison. Errors in creating the folder or
    // writing the files are ignored, since the mismatch is already recorded and must stay the
    // result.
    void WriteFailureFiles(std::uint64_t lba) const {
        const std::string serial = SafeFileNamePart(serial_);
        char name[64];
        // The chunk's start LBA goes into the name in hexadecimal: chunk 250 starts at sector
        // 32,000 and gives "_LBA0x7D00_ReadBuffer.bin".
        std::snprintf(name, sizeof name, "_LBA0x%" PRIX64 "_ReadBuffer.bin", lba);
        const std::string folder = "Log File\\CopyCompareFail\\";
        const auto writePath = platform::HostPath(c_.settings.toolFolder, folder + serial + "_WriteBuffer.bin");
        const auto readPath = platform::HostPath(c_.settings.toolFolder, folder + serial + name);
        std::error_code ignored;
        std::filesystem::create_directories(writePath.parent_path(), ignored);
        (void)platform::WriteFileAtomic(writePath, write_);
        (void)platform::WriteFileAtomic(readPath, read_);
    }

    FlowContext& c_;
    PortRunRecord& r_;
    const TestLibraryExports& dll_;
    StepReport report_;
    std::string serial_;
    // Zero until Identify has read namespace 1; LengthAt and the range depend on it.
    std::uint64_t namespaceSectors_ = 0;
    std::vector<std::uint8_t> write_ = std::vector<std::uint8_t>(kCopyCompareChunkBytes, 0);
    std::vector<std::uint8_t> read_ = std::vector<std::uint8_t>(kCopyCompareChunkBytes, 0);
};

}  // namespace

// With a size, 100 MB gives 204,800 sectors and 1,600 chunks. With a percentage, 33 of 1,000,050
// sectors gives 10,000 x 33 + 50 x 33 / 100 = 330,016 sectors and 2,578 chunks. Dividing before
// multiplying keeps a large namespace from overflowing, and the remainder term recovers what that
// division drops.
CopyCompareRange CopyCompareRangeOf(const PortRunRecord& record, std::uint64_t namespaceSectors) {
    std::uint64_t sectors = 0;
    if (record.copyCompareRangeType == 1)
        sectors = static_cast<std::uint64_t>(std::max(record.copyCompareMb, 0)) * kSectorsPerMb;
    else
        sectors = namespaceSectors / 100 * static_cast<std::uint64_t>(std::clamp(record.copyComparePercentage, 0, 100)) +
                  namespaceSectors % 100 * static_cast<std::uint64_t>(std::clamp(record.copyComparePercentage, 0, 100)) / 100;
    // Never past the namespace, and never past what the exports' 32-bit start LBA can address.
    sectors = std::min({sectors, namespaceSectors, kLargestCopyCompareSectors});
    // The division rounds down, so sectors after the last whole chunk are neither written nor
    // read.
    return {sectors, sectors / kCopyCompareChunkSectors};
}

void FillCopyComparePattern(std::int32_t pattern, std::span<std::uint8_t> buffer) {
    static constexpr std::array<std::uint8_t, 8> kFill{0x00, 0x00, 0xFF, 0x55, 0xAA, 0x5A, 0xA5, 0x00};
    if (pattern == 0) {
        // The cast keeps the low byte of the index, so 0x00 to 0xFF repeats every 256 bytes, 256
        // times in a full chunk.
        for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<std::uint8_t>(i);
    } else if (pattern == 7) {
        std::mt19937 random(std::random_device{}());
        for (auto& byte : buffer) byte = static_cast<std::uint8_t>(random());
    } else {
        // The bounds check comes before the table lookup, so a negative or too large setting falls
        // back to 0x00 and does not index outside kFill.
        const std::uint8_t fill = pattern > 0 && pattern < 7 ? kFill[static_cast<std::size_t>(pattern)] : 0x00;
        std::fill(buffer.begin(), buffer.end(), fill);
    }
}

bool CopyCompare(FlowContext& context) { return CopyCompareRun(context).Run(); }

// Separate from the check itself: it formats the drive through the library, which removes the
// written pattern. A missing export and a zero answer both count as failure.
bool CleanCopyCompare(FlowContext& context) {
    context.ShowStepStatus("Clean Copy Compare", 99, 1);
    PortRunRecord& record = context.record;
    const auto format = context.dll.dll_VtlNVMeFormat;
    if (!format || !format(record.libraryDrive)) {
        record.subCode = kSubFormat;
        return false;
    }
    return true;
}

}  // namespace fabtool::engine

#include "IdentityFromMpInfo.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "DriveCore.h"
#include "UsageLogs.h"

namespace simdrive {
namespace {

constexpr std::size_t kRecordBytes = 8192;
// Where the record keeps what the firmware reports.
constexpr std::size_t kFwRevisionAt = 8;
constexpr std::size_t kModelAt = 296;
constexpr std::size_t kSerialAt = 4608;
constexpr std::size_t kModelMpAt = 4640;
constexpr std::size_t kEui64At = 4704;

bool AllZero(const std::uint8_t* bytes, std::size_t n) {
    return std::all_of(bytes, bytes + n, [](std::uint8_t b) { return b == 0; });
}

// An ATA-style text field: the record's characters, a zero read as a space.
void PutField(std::span<std::uint8_t> out, std::size_t at, const std::uint8_t* text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) out[at + i] = text[i] == 0 ? ' ' : text[i];
}

}  // namespace

void AnswerIdentityFromMpInfo(const DriveCore& drive, std::uint8_t cns, std::span<std::uint8_t> out) {
    if (drive.runMode != RunMode::FinalFirmware || out.size() < 4096) return;
    std::array<std::uint8_t, kRecordBytes> record{};
    // The block on flash is what the firmware booted with; the record last handed to the firmware
    // stands in until one is written there.
    if (!ReadMpInfoBlockPage(drive, record)) {
        if (drive.program.mpInfo.empty()) return;
        std::copy_n(drive.program.mpInfo.begin(), std::min(drive.program.mpInfo.size(), record.size()), record.begin());
    }
    const std::uint8_t* r = record.data();
    if (cns == 1) {
        if (!AllZero(r + kSerialAt, 20)) PutField(out, 4, r + kSerialAt, 20);
        // The model the run or a serial change wrote at 4640 wins; neither the per-port record nor
        // the change's rewrite marks it in the field flags, so the flags cannot choose. The
        // configuration half's model stands in for a record without one.
        const std::size_t model = !AllZero(r + kModelMpAt, 40) ? kModelMpAt : kModelAt;
        if (!AllZero(r + model, 40)) PutField(out, 24, r + model, 40);
        if (!AllZero(r + kFwRevisionAt, 8)) PutField(out, 64, r + kFwRevisionAt, 8);
    } else if (cns == 0 && !AllZero(r + kEui64At, 8)) {
        // The firmware keeps the EUI-64 as the record's two parts, each in reverse: the OUI's
        // three bytes, then the five of the extension.
        for (std::size_t i = 0; i < 3; ++i) out[122 - i] = r[kEui64At + i];
        for (std::size_t i = 0; i < 5; ++i) out[127 - i] = r[kEui64At + 3 + i];
    }
}

}  // namespace simdrive

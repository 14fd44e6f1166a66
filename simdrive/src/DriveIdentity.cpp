/*
 * Settles the serial and the model separately, each from the last source that has something to
 * say. The simulation settings come first, then, in the final firmware only, the MP-information
 * record, and last the change record's strings, which apply in every run mode. The serial may
 * therefore come from one source and the model from another.
 */
#include "DriveIdentity.h"

#include <array>
#include <span>
#include <string_view>

#include "DriveCore.h"
#include "UsageLogs.h"

namespace simdrive {
namespace {

constexpr std::size_t kMpInfoBytes = 8192;
constexpr std::size_t kSerialAt = 4608;
constexpr std::size_t kModelAt = 4640;

// A field of the record up to its first zero; an erased (0xFF) or empty field says nothing.
std::string FieldText(std::span<const std::uint8_t> record, std::size_t at, std::size_t width) {
    if (record.size() < at + width || record[at] == 0 || record[at] == 0xFF) return {};
    std::string text;
    for (std::size_t i = 0; i < width && record[at + i] != 0; ++i) text.push_back(static_cast<char>(record[at + i]));
    return text;
}

}  // namespace

ReportedIdentity IdentityOf(const DriveCore& drive) {
    ReportedIdentity identity{drive.settings.serial, drive.settings.model};
    if (drive.runMode == RunMode::FinalFirmware) {
        std::array<std::uint8_t, kMpInfoBytes> record{};
        // Stays empty when neither branch below sets it; FieldText then fails its size check and
        // both settings values stand.
        std::span<const std::uint8_t> source;
        if (ReadMpInfoBlockPage(drive, record))
            source = record;
        else if (drive.program.firmwareInstalled)
            source = drive.program.mpInfo;
        if (auto serial = FieldText(source, kSerialAt, 20); !serial.empty()) identity.serial = serial;
        if (auto model = FieldText(source, kModelAt, 40); !model.empty()) identity.model = model;
    }
    if (!drive.program.changedSerial.empty()) identity.serial = drive.program.changedSerial;
    if (!drive.program.changedModel.empty()) identity.model = drive.program.changedModel;
    return identity;
}

}  // namespace simdrive

#include "DriveChecks.h"

#include <array>
#include <cstring>
#include <filesystem>

#include "FlowSteps.h"
#include "GenericHelpers.h"
#include "NvmeController.h"
#include "results/ResultFiles.h"
#include "results/TextFormat.h"

namespace fabtool::engine {

namespace {
constexpr std::size_t kGpioFlagsWord = 27;
constexpr std::uint8_t kLaneMajor = 0x65;
}  // namespace

void DriveInfoGpioFlags(const TestLibraryExports& dll, PortRunRecord& r) {
    std::array<std::uint8_t, 1024> info{};
    if (dll.dll_VtlPtestReadDriveInfo) dll.dll_VtlPtestReadDriveInfo(r.libraryDrive, info.data(), 2, r.buffers.statusBlock());
    std::uint8_t& flags = r.driveSettingTable[4 * kGpioFlagsWord];
    if (info[208] & 0x08) flags |= 0x08;
    if (info[208] & 0x01) flags |= 0x01;
}

bool ReadLastDriveInfo(const TestLibraryExports& dll, PortRunRecord& r) {
    return dll.dll_VtlPtestReadDriveInfo &&
           dll.dll_VtlPtestReadDriveInfo(r.libraryDrive, r.lastDriveInfo.data(), 2, r.buffers.statusBlock()) == 1;
}

std::string TooMuchBadReportPath(const std::string& toolFolder, const PortRunRecord& r) {
    // The serial names a file: it may not carry a path.
    return toolFolder + "Log File/" +
           FormatText("Port%d_%s_TooMuchBad.txt", r.portIndex, SafeFileNamePart(TextOf(r.portSerial)).c_str());
}

bool WriteTooMuchBadReport(const std::string& toolFolder, const PortRunRecord& r) {
    // Without a tool folder the report would land wherever the process happens to run.
    if (toolFolder.empty()) return false;
    std::string text = "Each CH/CE Total Physical Bad Block :\r\n     CH0     CH1     CH2     CH3\r\n";
    for (int ce = 0; ce < 4; ++ce) {
        text += FormatText("CE%d  ", ce);
        for (int channel = 0; channel < 4; ++channel)
            text += FormatText("%03d     ", r.badBlocksPerChCe[static_cast<std::size_t>(channel * 4 + ce)]);
        text += "\r\n";
    }
    const std::filesystem::path path = TooMuchBadReportPath(toolFolder, r);
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    return AppendResultFile(path, text).ok();
}

// The lane check of the normal run: the width the drive's link came up with against 2 to the
// power of the configured lane index.
bool CheckPcieLaneWidth(FlowContext& context) {
    PortRunRecord& r = context.record;
    r.majorCode = kLaneMajor;
    std::array<std::uint8_t, 512> config{};
    if (!r.device || r.device->ReadPcieConfig(config) != 0) {
        r.subCode = 0x36;
        return false;
    }
    // A firmware without the command answers with this text instead of the page.
    if (std::memcmp(config.data(), "UNKNOWN", 7) == 0) {
        r.subCode = 0x2F;
        return false;
    }
    r.pcieLaneWidth = static_cast<std::uint8_t>(config[130] >> 4 & 0x07);
    const int index = context.settings.procedure.PCIeLaneIndex;
    // An index the width field cannot hold never matches, and never shifts out of range.
    if (index < 0 || index > 2 || r.pcieLaneWidth != (1 << index)) {
        r.subCode = 0xB0;
        return false;
    }
    return true;
}

}  // namespace fabtool::engine

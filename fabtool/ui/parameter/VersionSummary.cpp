/*
 * Puts together a short text of labelled version lines and stores it as "name.txt" in the tool
 * folder. BuildVersionSummaryText takes the values from the caption, the library callback, the
 * flash database and bytes at fixed offsets of firmware images; ReadVersionField does those byte
 * reads and answers an empty string on failure, so a missing image leaves its label with no value.
 * WriteVersionSummary builds the whole text before it touches the file. VersionSummaryCleanup is a
 * separate step that deletes files and returns no result.
 */
#include "VersionSummary.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <vector>

#include "FlashDatabase.h"
#include "GenericHelpers.h"
#include "LightSwitchFolders.h"
#include "platform/FileIo.h"
#include "platform/Paths.h"

namespace fabtool::ui::parameter {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMaxVersionFile = 0x200000;

// The summary is written in text mode on the stations: every line feed reaches the file as CR LF.
std::string TextMode(std::string_view line) {
    std::string out;
    for (char c : line) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// A path written with a trailing separator has an empty file name, so "/srv/Tool/" first steps up
// to "/srv/Tool" and then gives "Tool". A root is its own parent, and the loop stops there instead
// of running forever.
std::string ToolFolderName(const fs::path& toolFolder) {
    fs::path p = toolFolder;
    while (!p.empty() && p.filename().empty() && p.has_parent_path() && p.parent_path() != p) p = p.parent_path();
    return p.filename().string();
}

// The family folder's first CSV (names compared without regard to case), or empty.
fs::path FirstCsv(const fs::path& folder) {
    std::vector<fs::path> csv;
    std::error_code ec;
    if (folder.empty()) return {};
    // With the error code overloads, a folder that is missing or unreadable ends the loop without
    // an exception.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string ext = it->path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
        if (ext == ".csv") csv.push_back(it->path());
    }
    if (csv.empty()) return {};
    return *std::min_element(csv.begin(), csv.end(), [](const fs::path& a, const fs::path& b) {
        std::string x = a.filename().string(), y = b.filename().string();
        return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](char l, char r) {
            return std::tolower(static_cast<unsigned char>(l)) < std::tolower(static_cast<unsigned char>(r));
        });
    });
}

std::string BootIspVersion(const fs::path& file) {
    std::string v = ReadVersionField(file, 0x19, 7);
    // Fewer than five characters at 0x19 counts as no version there, and the same field is tried
    // 0x4000 bytes further on. The second result is returned whatever its length.
    if (v.size() < 5) v = ReadVersionField(file, 0x4019, 7);
    return v;
}

}  // namespace

std::string ReadVersionField(const fs::path& file, std::uint64_t offset, std::size_t n) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return {};
    auto bytes = platform::ReadFileBytes(file, kMaxVersionFile);
    if (!bytes || bytes->size() <= offset) return {};
    // The field may be cut short by the end of the file: 8 bytes at 0xFFF0 (65520) of a 65524 byte
    // file give 4 characters.
    std::size_t end = std::min<std::size_t>(bytes->size(), static_cast<std::size_t>(offset) + n);
    std::string text(bytes->begin() + static_cast<std::ptrdiff_t>(offset), bytes->begin() + static_cast<std::ptrdiff_t>(end));
    if (auto zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
    return text;
}

std::string BuildVersionSummaryText(const VersionSummaryInput& in) {
    const fs::path& tool = in.toolFolder;
    std::string out;
    auto line = [&out](const std::string& text) { out += TextMode(text); };
    // These breaks already carry a CR and TextMode adds one more, so each reaches the file as CR
    // CR LF.
    line("Name: " + ToolFolderName(tool) + "\r\n\r\n");
    // substr throws when the start lies beyond the end, hence the length test. A caption of 23
    // characters yields its last three, and a shorter one than 21 leaves just the underscore.
    line("FabTool   : " + (in.caption.size() > 20 ? in.caption.substr(20, 6) : std::string()) + "_\n");

    fs::path csv = FirstCsv(LightSwitchFolderOfType(tool, in.flashType));
    if (!csv.empty()) {
        fs::path image = platform::ResolvePathCase(fs::path(csv).replace_extension(".bin"));
        std::error_code ec;
        if (fs::is_regular_file(image, ec)) line("LS       : " + ReadVersionField(image, 171, 5) + "\n");
        else line("LS       : Not Found!\n");
    }

    fs::path firmware = settings::FirmwareFolderOfType(tool, in.flashType);
    auto core = [&firmware](const char* name) {
        // Without the empty test, the bare file name would be looked up in the process's current
        // directory.
        return firmware.empty() ? std::string() : ReadVersionField(platform::ResolvePathCase(firmware / name), 0xFFF0, 8);
    };
    line("ISP      : " + core("ISP4810QT_core0.bin") + "\n");
    line("ISPA1    : " + core("ISP4810QT_core0_A1.bin") + "\n");
    line("ISPA2    : " + core("ISP4810QT_core0_A2.bin") + "\n");
    line("ISPA3    : " + core("ISP4810QT_core0_A3.bin") + "\n");
    line("RDT      : " + core("ISP4810QT_RDT_core0.bin") + "\n");

    std::optional<std::string> dll = in.dllVersion ? in.dllVersion() : std::nullopt;
    // No answer prints the failure text, while an answer of four characters or fewer prints an
    // empty value. Otherwise up to seven characters from index 4 are used: "abcd1234567" gives
    // "1234567".
    line("DLL      : " + (dll ? (dll->size() > 4 ? dll->substr(4, 7) : std::string()) : std::string("Get DLL Version Fail!")) +
         "\n");
    line("MPISP    : " + ReadVersionField(platform::HostPath(tool, "Firmware\\MPISP4810.bin"), 0x163F0, 7) + "\n");
    line("BootISPA1: " + BootIspVersion(platform::HostPath(tool, "Firmware\\BootISP4810A1.bin")) + "\n");
    line("BootISPA2: " + BootIspVersion(platform::HostPath(tool, "Firmware\\BootISP4810A2.bin")) + "\n");
    line("BootISPA3: " + BootIspVersion(platform::HostPath(tool, "Firmware\\BootISP4810A3.bin")) + "\n");
    std::string db = settings::ReadFlashDbSectionName(tool);
    line("DB       : " + (db.size() > 5 ? db.substr(db.size() - 5) : db) + "\n");
    return out;
}

bool WriteVersionSummary(const VersionSummaryInput& in) {
    const std::string text = BuildVersionSummaryText(in);
    return bool(platform::WriteFileAtomic(in.toolFolder / "name.txt", std::string_view(text)));
}

void VersionSummaryCleanup(const VersionSummaryInput& in) {
    std::error_code ec;
    fs::path unpacked = platform::HostPath(in.toolFolder, "LightSwitch\\LightSwitch");
    DeleteFolderFiles(unpacked.string());
    // remove takes away a directory only when it is empty, so its files must go first. A failure
    // lands in ec and the clean-up carries on.
    fs::remove(unpacked, ec);
    DeleteFolderFilesByPattern(platform::HostPath(in.toolFolder, "Config").string(), "*.bin");
    if (in.rdtUseIspLightSwitch && in.removeStagedLightSwitch) in.removeStagedLightSwitch(in.flashType);
}

}  // namespace fabtool::ui::parameter

#pragma once
// The flash database "FlashDB\Flash.Set": one INI-style file whose first line "[name]" names the
// section that holds everything else. Index keys A0, A1, ... and B0, B1, ... list part names in
// order; each part name is itself a key whose value is the part's entry: six flash-ID bytes,
// then up to 63 numeric parameters, separated by blanks, tabs or commas. The file is only read.
//
// The flash type code turns a part name into the folder under "Firmware\" (and under
// "LightSwitch\") that holds the images for that kind of flash.
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Expected.h"
#include "platform/IniFile.h"

namespace fabtool::settings {

inline constexpr int kFlashDbValueCount = 69;

struct FlashDbRecord {
    std::string partName;     // at most 127 characters
    std::string sectionName;  // at most 31 characters
    // Token i of the entry; 0..5 are the flash-ID bytes. Missing tokens keep what was here.
    std::array<std::int32_t, kFlashDbValueCount> values{};
};

enum class FlashList : std::uint8_t { A, B };

class FlashDatabase {
public:
    static constexpr std::string_view kNamePrefix = "VX4810QT-DataBase-";
    static constexpr std::string_view kRelativePath = "FlashDB\\Flash.Set";

    // Opens the tool folder's database. The error says why the file cannot serve as one
    // ("Flash database Flash.set not found!" when it is missing).
    static platform::Expected<FlashDatabase> Open(const std::filesystem::path& toolFolder);
    // A database held in memory (tests, tools).
    static platform::Expected<FlashDatabase> FromText(std::string_view text,
                                                      std::filesystem::path shownPath = {});

    const std::string& sectionName() const { return section_; }
    const std::filesystem::path& path() const { return path_; }

    // 1 when "A0" has a value, 2 when only "B0" has one, -1 when neither.
    int Version() const;

    // Part names of one list in index order whose ID matches id (or all with listAll). Parts
    // tagged for another controller of the family ("VX48" without "VX4810QT") are never listed.
    std::vector<std::string> ListParts(FlashList list, std::span<const std::uint8_t, 6> id,
                                       bool listAll) const;

    // The entry of partName. A missing or empty entry gives the text
    // "Can't find flash information for <part> at <file> file"; an entry with a token that is
    // not a number in its base is refused the same way rather than handing out a wrong value.
    platform::Expected<FlashDbRecord> ReadEntry(std::string_view partName) const;
    // The entry text as stored (cut to 2,047 characters), empty when there is none.
    std::string RawEntry(std::string_view partName) const;

private:
    FlashDatabase(platform::IniFile ini, std::string section, std::filesystem::path path)
        : ini_(std::move(ini)), section_(std::move(section)), path_(std::move(path)) {}
    static platform::Expected<FlashDatabase> FromIni(platform::IniFile ini, std::string_view text,
                                                      std::filesystem::path path);

    platform::IniFile ini_;
    std::string section_;
    std::filesystem::path path_;
};

// The tool-folder forms the flash list and the flash choice use. Each opens the database anew,
// so a database replaced while the program runs is seen at the next choice.
std::vector<std::string> FillFlashListById(const std::filesystem::path& toolFolder,
                                           std::span<const std::uint8_t, 6> id, FlashList list, bool listAll);
// The bracketed name of the first line; empty when the file is missing or no database.
std::string ReadFlashDbSectionName(const std::filesystem::path& toolFolder);
// Fills record from the entry of record.partName; on failure record is unchanged and the error
// is the text for the error box.
platform::Expected<void> ReadFlashDbEntry(const std::filesystem::path& toolFolder, FlashDbRecord& record);

// 0 when the file is missing or its first line is not a database header, else Version().
int GetFlashDatabaseVersion(const std::filesystem::path& toolFolder);

// Parses an entry text into record.values. Returns an error naming the first token that is
// not a number in the base of its position; record is then unchanged.
platform::Expected<void> ParseFlashDbValue(FlashDbRecord& record, std::string_view entry);

// The six flash-ID bytes as the list filter reads them: two hex digits at 0, 3, 6, 9, 12, 15.
std::array<std::uint8_t, 6> FlashIdOfEntry(std::string_view entry);

// The flash ID of a drive from its 2,048-byte flash-ID block and, for a "VX4810P" block, its
// 1,024-byte drive-info block (may be empty when that read failed: the ID is then zero).
std::array<std::uint8_t, 8> FlashIdFromBlocks(std::span<const std::uint8_t> flashIdBlock,
                                              std::span<const std::uint8_t> driveInfoBlock);

// Flash type code 0..31 of a part (or folder) text.
std::uint32_t GetFlashType(std::string_view partText);
// "B16\", "WD\BiCS3\", ... for codes 0..31; empty above 31.
std::string_view FlashTypeSubFolder(std::uint32_t code);
// The tool folder's "Firmware\<type folder>" as a host path; empty above 31.
std::filesystem::path FirmwareFolderOfType(const std::filesystem::path& toolFolder, std::uint32_t code);

}  // namespace fabtool::settings

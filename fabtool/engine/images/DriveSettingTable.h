#pragma once
// The 512-word drive-setting table the test library's steps read (word n at byte 4n,
// little-endian): the product's drive-setting file, the flash database entry of the selected
// part in words 128-255, and the words computed from the settings. The build also reloads the
// seed table of the image set, which the card-mode step sends after the parameter table.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "FirmwareImageSet.h"
#include "SystemIni.h"
#include "TestProcedureStruct.h"

namespace fabtool::engine::images {

inline constexpr std::size_t kDriveSettingWords = 512;
inline constexpr std::size_t kDriveSettingBytes = 2048;

std::uint32_t GetWord(std::span<const std::uint8_t> table, std::size_t word);
void SetWord(std::span<std::uint8_t> table, std::size_t word, std::uint32_t value);

// What the build reads besides the settings records and the image set, taken at Start.
struct DriveSettingControls {
    bool powerClockVisible = false;  // PL_PowerClock
    std::string ps0FlashClockText;   // ComboBox_PS0FlashClock
    std::string flashListText;       // CMB_FlashList
};

struct DriveSettingResult {
    // Texts for the error box, in order; the build goes on after each.
    std::vector<std::string> messages;
};

// Words 128-255 from the flash database record: value i at word 128 + i, the rest zero.
void CopyFlashLayer(const settings::FlashDbRecord& entry, std::span<std::uint8_t> table);

// "Tables\SeedTable2304.bin" or "Tables\SeedTable1536.bin" for the firmware folder's type code
// and the entry's pages per block (word 138; 0 when the table is not known yet).
std::string SeedTableFileName(std::uint32_t firmwareFlashType, std::uint32_t pagesPerBlock);
// Reads the chosen seed file into the set (count 0 and "Cannot Open <path>" when it cannot).
std::optional<std::string> ReloadSeedTable(const std::filesystem::path& toolFolder, const std::string& name,
                                           FirmwareImageSet& images);

// table: 2,048 bytes already holding the file layer. Also reloads images' seed table and
// writes DriveSetting\DriveSettingTable_modify.bin (a write failure is ignored).
DriveSettingResult BuildDriveSettingTable(std::span<std::uint8_t> table, FirmwareImageSet& images,
                                          const settings::TestProcedureStruct& settings,
                                          const settings::SYSTEM_INI& system, const DriveSettingControls& controls,
                                          const std::filesystem::path& toolFolder);

// Which firmware a port's drive runs: 0 (none known), 2 (ISP firmware) or 4 (RDT firmware).
// The reads answer nothing when they fail.
struct FirmwareStateReads {
    std::function<std::optional<std::vector<std::uint8_t>>()> readFlashId;    // 2,048 bytes
    std::function<std::optional<std::vector<std::uint8_t>>()> readDriveInfo;  // 1,024 bytes
};
int ReadPortFirmwareState(const FirmwareStateReads& reads);

// The production-mode pass over a built table for the firmware found on the drive.
// pretestOption: the port's run-record copy, set to 3 for a drive on RDT firmware.
void WriteAutoDriveSettingTable(int firmwareState, std::span<std::uint8_t> table, std::int32_t& pretestOption,
                                const settings::SYSTEM_INI& system, const std::filesystem::path& toolFolder,
                                int portIndex);

}  // namespace fabtool::engine::images

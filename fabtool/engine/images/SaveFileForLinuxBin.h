#pragma once
// The export set for the companion tool: the firmware images of the current configuration with
// their tables and the MP-information template, written into "File For Linux Tool". The run
// reads the set back: the packages are downloaded from it and each port's record starts from
// its template.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ApplyOptionsToMpInfo.h"
#include "DriveSettingTable.h"
#include "FirmwareImageSet.h"
#include "IdentityBuilders.h"
#include "LoadFirmwareImages.h"

namespace fabtool::engine::images {

// What the drive stage (the first ready drive brought up through the test library) hands back.
// It owns its report block and worker context for the length of the call: nothing of them
// outlives it.
struct DriveStageResult {
    bool foundDrive = false;
    std::optional<std::vector<std::uint8_t>> flashIdBlock;  // 2,048 bytes of the last attached port
    std::optional<std::vector<std::uint8_t>> paramTable;    // 1,024 bytes; absent when no port was ready
    std::optional<int> romPackage;                          // 0..3 for MicroCode.bin
};

struct ExportInputs {
    ImageLoadInputs load;                // tool folder, flash list, configuration name, boxes
    std::string fwRevisionEdit;          // Edit_FWRevision
    std::string msidText;                // EDT_MsidSet
    bool magTableChosen = false;         // CB_MagTableFile shown and checked, EDT_MagTableFile not empty
    int pretestOptionIndex = 0;          // ComboBox_PretestOption
    bool vendorIdVisible = false;        // GB_VendorID
    std::array<std::string, 12> barcodeSerials;  // scanned serial per port
    MpInfoControls mpInfoControls;
    DriveSettingControls driveSettingControls;
    std::string libraryVersion;          // the test library's version text
    std::string toolVersion;             // 6 characters of the main form's caption
    IdentityBuilders identity;
    // EnScanGenLinuxFile: runs the drive stage; empty leaves it out.
    std::function<DriveStageResult(std::span<const std::uint8_t> driveSettingTable)> driveStage;
    // "No Device, still continue?": true to go on without the drive's files.
    std::function<bool(const std::string&)> confirm;
};

struct ExportResult {
    bool ok = false;
    std::vector<std::string> messages;  // for the error box, in order
};

inline constexpr const char* kLoadBinFileFail = "Load Bin File Fail";

// settings: the configuration record; its FWRevision gets spaces for zero bytes when
// Edit_FWRevision is not empty.
ExportResult SaveFileForLinuxBin(FirmwareImageSet& images, settings::TestProcedureStruct& settings,
                                 const settings::SYSTEM_INI& system, const ExportInputs& inputs);

// Serial-number length: SNINDEX + 4, kept within the 4 to 20 characters the record has room for.
std::size_t SerialNumberLength(const settings::TestProcedureStruct& settings);

// The serial-number slot at 268: a placeholder for builds whose firmware takes the serial from
// elsewhere, else the serial.
std::string SerialSlotText(const settings::SYSTEM_INI& system, bool programRdt, std::int32_t core0Length,
                           std::string_view serial);

}  // namespace fabtool::engine::images

#pragma once
// Loading the run's images from the tool folder into the FirmwareImageSet. Before reading, the
// selected flash type's firmware is staged from its type folder into Firmware\ and the export
// folder, so the rest of the program always reads fixed names in Firmware\.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "FirmwareImageSet.h"
#include "SystemIni.h"
#include "TestProcedureStruct.h"

namespace fabtool::engine::images {

inline constexpr const char* kExportFolder = "File For Linux Tool";

// What the loader reads besides the settings records, taken at Start or at the button press.
struct ImageLoadInputs {
    std::filesystem::path toolFolder;
    std::string flashListText;            // CMB_FlashList
    std::string configName;               // CMB_ConfigList: the light-switch page's CSV
    bool downloadEfuseKeyChecked = false; // CB_DownloadEfuseKey
    bool rdtChecked = false;              // CB_RDT
};

// Texts for the error box, in the order they arose; ok false when the load stopped.
struct ImageLoadResult {
    bool ok = false;
    std::vector<std::string> messages;
};

ImageLoadResult LoadFirmwareImages(FirmwareImageSet& images, const settings::SYSTEM_INI& system,
                                   const settings::TestProcedureStruct& settings, const ImageLoadInputs& inputs);

// Patches the 16-byte flash-information block in front of the boot tail tag of a boot or core
// image for the flash maker of flashName. Images without the tag are left unchanged.
void UpdatePS4FlashInfo(std::string_view flashName, std::span<std::uint8_t> image, const FirmwareImageSet& images,
                        const settings::SYSTEM_INI& system);

// The first of Firmware\ISP4810QT_core0_A1/_A2/_A3.bin that reads (at most limit bytes) into
// buffer: its length, or -1 with "Cannot Open <A3 path>" in messages.
std::int32_t LoadIspCore0Variant(const std::filesystem::path& toolFolder, std::span<std::uint8_t> buffer,
                                 std::size_t limit, std::vector<std::string>& messages);

// Copies the type folder's core files (the RDT pair, or the ISP cores and variants) into
// Firmware\ and the export folder. A missing source is skipped; false after a failed copy.
bool StageFirmwareFiles(const std::filesystem::path& toolFolder, std::uint32_t typeCode, bool rdtPair,
                        std::vector<std::string>& messages);
bool StageLightSwitchFile(const std::filesystem::path& toolFolder, std::uint32_t typeCode, bool remove,
                          std::vector<std::string>& messages);
bool StageWdBistFile(const std::filesystem::path& toolFolder, std::uint32_t typeCode, bool wdMpisp,
                     std::vector<std::string>& messages);

// Reads a file of at most limit bytes (and at most the buffer's size) into the start of
// buffer; its length, or -1 when missing or too large. The rest of buffer is left as it was.
std::int32_t ReadImageFile(const std::filesystem::path& path, std::span<std::uint8_t> buffer, std::size_t limit);

}  // namespace fabtool::engine::images

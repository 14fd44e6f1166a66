#pragma once
// The controller's application firmware as the drive stores it: one package, core1 followed by
// core0. One ISP package per boot-ROM revision (A1..A4 need different core0 builds), one RDT
// package for drives that get the reliability-test firmware, each with split copies of its two
// parts in LsCoreBin. The run downloads these files from the export folder, and the companion
// program on Linux reads the same ones.
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "FirmwareImageSet.h"
#include "SystemIni.h"
#include "TestProcedureStruct.h"

namespace fabtool::engine::images {

// The authenticated-region header of a boot ISP, MPISP or large core1 image.
inline constexpr std::size_t kDigestRegionOffset = 660;
inline constexpr std::size_t kDigestRegionLength = 664;
inline constexpr std::size_t kDigestAt = 672;

// Computes SHA-256 over the region the header at image byte 660 names and stores it at byte 672.
// A region that does not lie inside the first `length` bytes is not hashed: the image keeps its
// bytes and the message names it.
void PlaceDigest(std::span<std::uint8_t> image, std::size_t length, const std::string& name,
                 std::vector<std::string>& messages);

struct PackageInputs {
    std::filesystem::path toolFolder;
    std::string flashListText;   // CMB_FlashList
    std::string fwRevisionEdit;  // Edit_FWRevision
};

// Writes the ISP packages and their split files into the export folder. images' template
// light-switch bytes 8-15 are changed as the export leaves them.
void SaveIspBinForLinux(FirmwareImageSet& images, settings::TestProcedureStruct& settings,
                        const settings::SYSTEM_INI& system, const PackageInputs& inputs,
                        std::vector<std::string>& messages);
void SaveRDTBinForLinux(FirmwareImageSet& images, const settings::TestProcedureStruct& settings,
                        const settings::SYSTEM_INI& system, const PackageInputs& inputs,
                        std::vector<std::string>& messages);

// Places the 256-byte authentication trailer of a package (s1 + s0 bytes of core1 and core0 at
// the start of package) and writes it to the export and Firmware folders when write is set.
// Returns the digest. A package whose trailer or file would not fit the buffer is refused.
struct FinaliseResult {
    bool ok = false;
    std::array<std::uint8_t, 32> digest{};
    std::size_t fileLength = 0;
};
FinaliseResult FinaliseFirmwareImage(std::span<std::uint8_t> package, std::size_t s1, std::size_t s0,
                                     std::span<const std::uint8_t, 32> offsets, const std::string& fileName,
                                     bool write, const settings::SYSTEM_INI& system,
                                     const std::filesystem::path& toolFolder, std::vector<std::string>& messages);

}  // namespace fabtool::engine::images

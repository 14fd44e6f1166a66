#pragma once
// The process-wide store of the run's firmware and table images, filled from the tool folder
// on the UI thread before any worker exists; each port gets copies in its run data. Buffers
// have the fixed capacities the drives' download steps expect; every length is a signed
// 32-bit byte count (-1 when the file was missing), as the packages and trailers record them.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "FlashDatabase.h"
#include "MpInfo.h"

namespace fabtool::engine::images {

inline constexpr std::size_t kMpispBytes = 262144;
inline constexpr std::size_t kIspBufferBytes = 2113536;  // 0x204000: core1 + core0 package buffer
inline constexpr std::size_t kCore1Bytes = 262144;
inline constexpr std::size_t kBootIspBytes = 65536;
inline constexpr std::size_t kSpiBytes = 65536;
inline constexpr std::size_t kSeedTableBytes = 8192;
inline constexpr std::size_t kDriveSettingAreaBytes = 6144;
inline constexpr std::size_t kDriveSettingFileBytes = 2048;
inline constexpr std::size_t kI2cTableBytes = 512;
inline constexpr std::size_t kManufacturingKeyBytes = 1024;
inline constexpr std::size_t kWdBistBytes = 196608;
inline constexpr std::size_t kWdBistCore0Offset = 0x60000;
inline constexpr std::size_t kLightSwitchAreaFromEnd = 65536;  // in every core0 image
inline constexpr std::size_t kVersionTagOffset = 0xFFF0;       // of the core0 image
inline constexpr std::size_t kVersionTagBytes = 16;
inline constexpr std::int32_t kLargeCore0Bytes = 983040;       // 0xF0000

using Tag = std::array<char, kVersionTagBytes>;

struct FirmwareImageSet {
    std::vector<std::uint8_t> MpispImage = std::vector<std::uint8_t>(kMpispBytes, 0);
    std::int32_t MpispSize = 0;
    std::vector<std::uint8_t> Mpisp2Image = std::vector<std::uint8_t>(kMpispBytes, 0);
    std::int32_t Mpisp2Size = 0;
    std::vector<std::uint8_t> WdMpispImage = std::vector<std::uint8_t>(kMpispBytes, 0);
    std::int32_t WdMpispSize = 0;
    std::vector<std::uint8_t> IspPackage = std::vector<std::uint8_t>(kIspBufferBytes, 0);
    std::int32_t IspPackageSize = 0;
    std::array<std::vector<std::uint8_t>, 4> Core0Variants{
        std::vector<std::uint8_t>(kIspBufferBytes, 0), std::vector<std::uint8_t>(kIspBufferBytes, 0),
        std::vector<std::uint8_t>(kIspBufferBytes, 0), std::vector<std::uint8_t>(kIspBufferBytes, 0)};
    std::array<std::int32_t, 4> Core0VariantSizes{};
    std::int32_t Core0Size = 0, Core1Size = 0;
    std::vector<std::uint8_t> SeedTable = std::vector<std::uint8_t>(kSeedTableBytes, 0);
    std::int32_t SeedTableSize = 0;
    std::int32_t SeedBlockSize = 0;
    std::vector<std::uint8_t> DriveSettingFile = std::vector<std::uint8_t>(kDriveSettingAreaBytes, 0);
    std::int32_t DriveSettingFileSize = 0;
    // Bytes 0-4095: the run's light-switch image; 4096-8191: Firmware\MPINFO.bin.
    MpInfo MpInfoTemplate{};
    std::vector<std::uint8_t> SpiImage = std::vector<std::uint8_t>(kSpiBytes, 0);
    std::int32_t SpiImageSize = 0;
    std::array<std::vector<std::uint8_t>, 4> BootIspImages{
        std::vector<std::uint8_t>(kBootIspBytes, 0), std::vector<std::uint8_t>(kBootIspBytes, 0),
        std::vector<std::uint8_t>(kBootIspBytes, 0), std::vector<std::uint8_t>(kBootIspBytes, 0)};
    std::array<std::int32_t, 4> BootIspSizes{};
    std::vector<std::uint8_t> I2cTable = std::vector<std::uint8_t>(kI2cTableBytes, 0);
    std::vector<std::uint8_t> ManufacturingKey = std::vector<std::uint8_t>(kManufacturingKeyBytes, 0);
    settings::FlashDbRecord FlashDbEntry;
    // ImageVersionTags: the MPISP tag and the boot ISP A1 and A2 tags.
    Tag MpispTag{}, BootIspA1Tag{}, BootIspA2Tag{};
    // GetFlashType code of the selected flash part (the firmware type folder's code).
    std::uint32_t SelectedFlashType = 0;
    // Core lengths as the configuration reader measured them; the loader overwrites Core0Length.
    std::int32_t Core0Length = 0, Core1Length = 0;
    std::string PtestLogFolder;

    std::span<const std::uint8_t> LightSwitch() const {
        return std::span<const std::uint8_t>(MpInfoTemplate).first(kLightSwitchBytes);
    }
};

}  // namespace fabtool::engine::images

#pragma once
// Authentication of the ISP packages exported for the companion Linux tool and the Firmware
// folder: the SHA-256 of the package spread over 32 configured positions of a 256-byte
// trailer of random bytes, which goes behind the package or, for a large package, into its
// first 16 KB that the digest does not cover. The drive's boot code finds the digest bytes at
// the same positions, so offsets, layout and sizes are fixed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Expected.h"
#include "results/Sha256.h"

namespace fabtool::engine {

inline constexpr std::size_t kAuthenticationTrailerBytes = 256;
inline constexpr std::size_t kUnhashedHeadBytes = 0x4000;
inline constexpr std::size_t kLargePackageTrailerOffset = 0x2A0;
inline constexpr std::int64_t kLargeCore0Threshold = 0xA0000;

struct FirmwareFinalisationOptions {
    std::filesystem::path toolFolder;
    bool largeCore1Image = false;         // SYSTEM_INI LargeCore1Image
    bool noRandomAuthentication = false;  // [OPTION] NoRandomAuthentication: zero trailer base
    bool saveSha256 = false;              // SaveSHA256: "Sha256.bin" beside the export
};

enum class PackageFiles : std::uint8_t { Skip, Write };

struct FinalisedPackage {
    Sha256Bytes digest{};
    std::size_t hashedOffset = 0;
    std::size_t hashedLength = 0;
    std::size_t trailerOffset = 0;
    std::size_t fileLength = 0;
    std::vector<std::string> writeErrors;  // files that could not be written (the old ones stay)
};

// Finalises the package in place: core 1 (core1Length bytes) followed by core 0 (core0Length
// bytes). An error, and the package untouched, when the sizes are negative or the buffer does
// not hold the file the layout asks for.
platform::Expected<FinalisedPackage> FinaliseFirmwareImage(std::span<std::uint8_t> package,
                                                           std::int32_t core0Length, std::int32_t core1Length,
                                                           std::span<const std::uint8_t, 32> offsets,
                                                           std::string_view fileName, PackageFiles files,
                                                           const FirmwareFinalisationOptions& options);

}  // namespace fabtool::engine

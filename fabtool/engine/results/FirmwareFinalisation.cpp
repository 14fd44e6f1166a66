/*
 * Places the digest trailer in a firmware package and exports the result. The layout is chosen
 * from the core sizes, checked against the buffer, and only then is the package changed: hash the
 * covered range, scatter the digest over the trailer, copy the trailer in. Files are written last,
 * so they hold the finished bytes.
 */
#include "results/FirmwareFinalisation.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "GenericHelpers.h"
#include "platform/FileIo.h"

namespace fabtool::engine {
namespace {

// A failed write is noted and not returned, so the remaining files are still tried and the caller
// finds the messages in writeErrors.
void WriteOrNote(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, FinalisedPackage& out) {
    auto written = platform::WriteFileAtomic(path, bytes);
    if (!written) out.writeErrors.push_back(path.string() + ": " + written.error());
}

}  // namespace

platform::Expected<FinalisedPackage> FinaliseFirmwareImage(std::span<std::uint8_t> package,
                                                           std::int32_t core0Length, std::int32_t core1Length,
                                                           std::span<const std::uint8_t, 32> offsets,
                                                           std::string_view fileName, PackageFiles files,
                                                           const FirmwareFinalisationOptions& options) {
    if (core0Length < 0 || core1Length < 0) return platform::MakeError("negative core image size");
    const std::size_t packageBytes = static_cast<std::size_t>(core0Length) + static_cast<std::size_t>(core1Length);

    FinalisedPackage out;
    // Both conditions are needed, and a core 0 of exactly 0xA0000 bytes still takes the ordinary
    // layout.
    if (core0Length > kLargeCore0Threshold && options.largeCore1Image) {
        out.hashedOffset = kUnhashedHeadBytes;
        out.trailerOffset = kLargePackageTrailerOffset;
        out.fileLength = packageBytes;
    } else {
        out.hashedOffset = 0;
        out.trailerOffset = packageBytes;
        // The file runs 16 KB past the package: cores of 0x90000 and 0x20000 bytes put the trailer
        // at 0xB0000 and end the file at 0xB4000.
        out.fileLength = packageBytes + kUnhashedHeadBytes;
    }
    out.hashedLength = packageBytes - out.hashedOffset;
    if (out.fileLength > package.size() || out.trailerOffset + kAuthenticationTrailerBytes > package.size()) {
        return platform::MakeError(std::string(fileName) + ": core1 " + std::to_string(core1Length) + " + core0 " + std::to_string(core0Length) +
                                   " bytes leave no room for the authentication trailer in the " +
                                   std::to_string(package.size()) + "-byte package buffer");
    }

    // An offset is one byte, 0 to 255, so it cannot point outside these 256 bytes.
    std::array<std::uint8_t, kAuthenticationTrailerBytes> trailer{};
    if (!options.noRandomAuthentication) ShuffledBytes(256, 256, trailer.data());

    std::uint8_t* trailerPlace = package.data() + out.trailerOffset;
    std::memset(trailerPlace, 0, kAuthenticationTrailerBytes);
    // In both layouts the trailer lies outside the hashed range, so filling it in afterwards
    // leaves the digest valid.
    auto digest = Sha256(package.subspan(out.hashedOffset, out.hashedLength));
    if (!digest) return platform::MakeError("SHA-256 could not be computed");
    out.digest = *digest;
    // Equal offsets let the later digest byte win, as the boot code reads them.
    for (std::size_t i = 0; i < 32; ++i) trailer[offsets[i]] = out.digest[i];
    std::memcpy(trailerPlace, trailer.data(), trailer.size());

    if (files == PackageFiles::Write) {
        const auto bytes = std::span<const std::uint8_t>(package.data(), out.fileLength);
        WriteOrNote(options.toolFolder / "File For Linux Tool" / std::string(fileName), bytes, out);
        WriteOrNote(options.toolFolder / "Firmware" / std::string(fileName), bytes, out);
    }
    // Independent of the files argument: the digest file is written even with PackageFiles::Skip.
    if (options.saveSha256) {
        WriteOrNote(options.toolFolder / "File For Linux Tool" / "Sha256.bin", out.digest, out);
    }
    return out;
}

}  // namespace fabtool::engine

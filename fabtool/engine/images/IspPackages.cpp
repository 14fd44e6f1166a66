/*
 * Assembles firmware packages by placing a core0 image directly behind core1 in one large zeroed
 * buffer, then writes the package and its two halves to the export folder. The ISP path first
 * patches each core0 image and then either writes plain packages or adds an authentication
 * trailer; the RDT path packs its files without that patching. images.Core0Length must be set
 * beforehand, since it sizes the core0 buffers. MpInfoTemplate is shared state that preparing a
 * variant changes. Problems are reported as texts in messages, and processing stops or goes on
 * depending on the step.
 */
#include "IspPackages.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>

#include "LoadFirmwareImages.h"
#include "MpInfo.h"
#include "Sha256.h"
#include "platform/FileIo.h"
#include "platform/Paths.h"

namespace fabtool::engine::images {
namespace {

namespace fs = std::filesystem;
using settings::SYSTEM_INI;
using settings::TestProcedureStruct;

fs::path ExportPath(const fs::path& tool, const std::string& name) {
    return platform::HostPath(tool, std::string(kExportFolder) + "\\" + name);
}
fs::path SplitPath(const fs::path& tool, const std::string& name) {
    return platform::HostPath(tool, std::string(kExportFolder) + "\\LsCoreBin\\" + name);
}

// Best effort: a failed folder creation or write is not reported, so a caller cannot conclude from
// a normal return that the file exists.
void WriteBytes(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    (void)platform::WriteFileAtomic(path, bytes);
}

std::string Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// One core0 image of a package, padded with zeros to the core0 length.
struct Core0Image {
    std::vector<std::uint8_t> bytes;
    // Bytes read from the file, or -1 when there is no usable image. The package takes the whole
    // padded buffer; size only locates the end of the real image.
    std::int32_t size = -1;
    bool Present() const { return size > 0; }
};

// Builds one package at a time in a reused buffer. The span from Build is valid only until the
// next Build, and the options, inputs, messages and core1 bytes are held by reference, so they
// must outlive the writer. The caller must have checked that core1 plus core0 fit the buffer,
// because Build copies without a bounds test.
class IspPackageWriter {
public:
    IspPackageWriter(const SYSTEM_INI& system, const PackageInputs& inputs, std::vector<std::string>& messages,
                     std::span<const std::uint8_t> core1, std::size_t core0Length)
        : system_(system), inputs_(inputs), messages_(messages), core1_(core1),
          core0Length_(core0Length), package_(kIspBufferBytes, 0) {}

    // Core1 followed by the core0 image, the digest placed when core1 carries its header.
    std::span<const std::uint8_t> Build(const Core0Image& core0) {
        // The whole buffer is cleared, not just the package length, because FinaliseFirmwareImage
        // may have left a trailer behind the previous package.
        std::fill(package_.begin(), package_.end(), 0);
        std::copy(core1_.begin(), core1_.end(), package_.begin());
        std::copy_n(core0.bytes.begin(), core0Length_, package_.begin() + static_cast<std::ptrdiff_t>(core1_.size()));
        const std::size_t length = core1_.size() + core0Length_;
        if (system_.LargeCore1Image) PlaceDigest(package_, length, "ISP package", messages_);
        return std::span<const std::uint8_t>(package_).first(length);
    }

    void Write(const Core0Image& core0, const std::string& packageName, const std::string& core1Split,
               const std::string& core0Split) {
        const auto package = Build(core0);
        WriteBytes(ExportPath(inputs_.toolFolder, packageName), package);
        // Both halves are cut from the finished package rather than from the inputs, so a digest
        // placed by Build is in them too.
        WriteBytes(SplitPath(inputs_.toolFolder, core1Split), package.first(core1_.size()));
        WriteBytes(SplitPath(inputs_.toolFolder, core0Split), package.subspan(core1_.size()));
    }

    void WriteCore0Split(const Core0Image& core0, const std::string& name) {
        WriteBytes(SplitPath(inputs_.toolFolder, name), std::span<const std::uint8_t>(core0.bytes).first(core0Length_));
    }

    // Gives write access to the full buffer, since the authentication trailer can lie beyond the
    // package length.
    std::vector<std::uint8_t>& Buffer() { return package_; }

private:
    const SYSTEM_INI& system_;
    const PackageInputs& inputs_;
    std::vector<std::string>& messages_;
    std::span<const std::uint8_t> core1_;
    std::size_t core0Length_;
    std::vector<std::uint8_t> package_;
};

// Steps of the per-image preparation: the flash-information patch, the variant's own version
// in the template's revision bytes, and the template's light switch over the image's own.
bool Prepare(Core0Image& image, bool variant, FirmwareImageSet& images, const SYSTEM_INI& system,
             const PackageInputs& inputs, const std::string& name, std::vector<std::string>& messages) {
    // The size must not be negative here, or the cast would turn it into a huge value that passes
    // the test below. Callers drop missing images first.
    const auto size = static_cast<std::size_t>(image.size);
    if (size < kLightSwitchAreaFromEnd) {
        messages.push_back(name + " is " + std::to_string(size) +
                           " bytes, smaller than its 65536-byte light-switch area: not packaged");
        // Marks the image as absent, so a rejected variant is skipped when the packages are
        // chosen.
        image.size = -1;
        return false;
    }
    UpdatePS4FlashInfo(inputs.flashListText, std::span<std::uint8_t>(image.bytes), images, system);
    // Must come before the light-switch copy below, which carries template bytes 8-15 into the
    // image; otherwise a variant would receive the version left by the image before it. The size
    // test above also guarantees that the tag at 0xFFF0 lies within the file.
    if (variant) std::copy_n(image.bytes.begin() + kVersionTagOffset, 8, images.MpInfoTemplate.begin() + 8);
    // The position counts back from the file's own size, not from the padded length: a 983040-byte
    // image gets it at 917504.
    std::copy_n(images.MpInfoTemplate.begin(), kLightSwitchBytes,
                image.bytes.begin() + static_cast<std::ptrdiff_t>(size - kLightSwitchAreaFromEnd));
    return true;
}

}  // namespace

// Hashes the region that the image's own header names and stores the 32 bytes at kDigestAt. When a
// check fails the image stays unchanged and a message is added; the callers then still write the
// package.
void PlaceDigest(std::span<std::uint8_t> image, std::size_t length, const std::string& name,
                 std::vector<std::string>& messages) {
    if (length > image.size() || length < kDigestAt + 32) {
        messages.push_back(name + ": too short for its digest header, digest not placed");
        return;
    }
    // Held in 64 bits so that the sum below cannot wrap: 0xFFFFFFFF + 1 stays above any length
    // instead of becoming 0.
    const std::uint64_t offset = GetU32(image, kDigestRegionOffset);
    const std::uint64_t count = GetU32(image, kDigestRegionLength);
    if (offset + count > length) {
        messages.push_back(name + ": digest region " + std::to_string(offset) + "+" + std::to_string(count) +
                           " lies outside the " + std::to_string(length) + "-byte image, digest not placed");
        return;
    }
    const auto digest = Sha256(image.subspan(offset, count));
    std::copy(digest.begin(), digest.end(), image.begin() + kDigestAt);
}

// Has two layouts. A large image keeps its length, is hashed from 0x4000 and takes the trailer at
// kDigestAt. Otherwise the hash starts at 0 and the trailer follows the image: with s1 0x40000 and
// s0 0x80000 it sits at 0xC0000 and the file is 0xC4000 bytes long.
FinaliseResult FinaliseFirmwareImage(std::span<std::uint8_t> package, std::size_t s1, std::size_t s0,
                                     std::span<const std::uint8_t, 32> offsets, const std::string& fileName,
                                     bool write, const SYSTEM_INI& system, const fs::path& toolFolder,
                                     std::vector<std::string>& messages) {
    FinaliseResult result;
    const bool large = s0 > 0xA0000 && system.LargeCore1Image;
    const std::size_t end = s1 + s0;
    const std::size_t hashFrom = large ? 0x4000 : 0;
    const std::size_t trailerAt = large ? kDigestAt : end;
    result.fileLength = large ? end : end + 0x4000;
    // Runs before the package is touched. The middle test keeps end - hashFrom from wrapping below
    // zero.
    if (result.fileLength > package.size() || hashFrom > end || trailerAt + 256 > package.size()) {
        messages.push_back(fileName + ": core1 " + std::to_string(s1) + " + core0 " + std::to_string(s0) +
                           " bytes leave no room for the authentication trailer in the package buffer");
        return result;
    }
    std::array<std::uint8_t, 256> trailer{};
    if (!system.NoRandomAuthentication) {
        // The trailer starts as a shuffled arrangement of the values 0-255, each once, before 32
        // positions are overwritten by digest bytes. With NoRandomAuthentication those other
        // positions stay zero.
        std::iota(trailer.begin(), trailer.end(), std::uint8_t{0});
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device()};
        std::mt19937 generator(seed);
        std::shuffle(trailer.begin(), trailer.end(), generator);
    }
    // The slot is cleared before hashing, so where it lies inside the hashed range its earlier
    // content cannot influence the digest.
    std::fill_n(package.begin() + static_cast<std::ptrdiff_t>(trailerAt), 256, 0);
    result.digest = Sha256(package.subspan(hashFrom, end - hashFrom));
    // Each offset is a byte, so it cannot leave the 256-byte trailer. If an offset occurs twice,
    // the later digest byte replaces the earlier one.
    for (std::size_t i = 0; i < 32; ++i) trailer[offsets[i]] = result.digest[i];
    std::copy(trailer.begin(), trailer.end(), package.begin() + static_cast<std::ptrdiff_t>(trailerAt));
    if (write) {
        const auto bytes = package.first(result.fileLength);
        WriteBytes(ExportPath(toolFolder, fileName), bytes);
        WriteBytes(platform::HostPath(toolFolder, "Firmware\\" + fileName), bytes);
        if (system.SaveSHA256) WriteBytes(ExportPath(toolFolder, "Sha256.bin"), result.digest);
    }
    result.ok = true;
    return result;
}

void SaveIspBinForLinux(FirmwareImageSet& images, TestProcedureStruct& settings, const SYSTEM_INI& system,
                        const PackageInputs& inputs, std::vector<std::string>& messages) {
    const fs::path& tool = inputs.toolFolder;
    if (images.Core0Length <= 0) {
        messages.push_back("Save ISP Bin For Linux memory init fail");
        return;
    }
    const auto core0Length = static_cast<std::size_t>(images.Core0Length);
    std::vector<std::uint8_t> core1(kCore1Bytes, 0);
    const fs::path core1Path = platform::HostPath(tool, "Firmware\\ISP4810QT_core1.bin");
    const std::int32_t core1Size = ReadImageFile(core1Path, core1, kCore1Bytes);
    if (core1Size < 0) {
        messages.push_back("Cannot Open " + core1Path.string());
        return;
    }
    // This is the bounds check that the writer's copies rely on. Full-size parts of 262144 and
    // 983040 bytes give 1245184, within the 2113536-byte buffer.
    if (static_cast<std::size_t>(core1Size) + core0Length > kIspBufferBytes) {
        messages.push_back("ISP core1 (" + std::to_string(core1Size) + " bytes) and core0 (" +
                           std::to_string(core0Length) + " bytes) do not fit the package buffer");
        return;
    }
    // Trimmed to the bytes read, so core0 follows core1 without a gap and core1.size() marks the
    // boundary between the halves.
    core1.resize(static_cast<std::size_t>(core1Size));

    auto readCore0 = [&](const std::string& name) {
        Core0Image image{std::vector<std::uint8_t>(core0Length, 0), -1};
        image.size = ReadImageFile(platform::HostPath(tool, "Firmware\\" + name), image.bytes, core0Length);
        return image;
    };
    Core0Image base = readCore0("ISP4810QT_core0.bin");
    // Without a readable plain core0 the loader's variant search supplies the base. If that also
    // returns a negative size, nothing is written.
    if (base.size < 0) base.size = LoadIspCore0Variant(tool, base.bytes, core0Length, messages);
    if (base.size < 0) return;
    if (!Prepare(base, false, images, system, inputs, "ISP4810QT_core0.bin", messages)) return;

    std::array<Core0Image, 4> variants;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string name = "ISP4810QT_core0_A" + std::to_string(i + 1) + ".bin";
        variants[i] = readCore0(name);
        // Without a usable A1 file, the plain core0 is read again rather than copied from base,
        // which Prepare has already patched.
        if (i == 0 && !variants[0].Present()) variants[0] = readCore0("ISP4810QT_core0.bin");
        if (variants[i].Present()) Prepare(variants[i], true, images, system, inputs, name, messages);
    }
    // Read only after the loop, because Prepare can withdraw a variant that was found.
    const bool a1 = variants[0].Present(), a2 = variants[1].Present(), a3 = variants[2].Present(),
               a4 = variants[3].Present();

    if (!Trimmed(inputs.fwRevisionEdit).empty()) {
        // Zero bytes become spaces in the settings themselves: "V12" followed by five zeros turns
        // into "V12" and five spaces. The images were prepared above, so this changes the template
        // but not the light switch already copied into them.
        for (std::size_t i = 0; i < 8; ++i)
            if (settings.FWRevision[i] == 0) settings.FWRevision[i] = ' ';
        std::copy_n(settings.FWRevision, 8, images.MpInfoTemplate.begin() + 8);
    }

    IspPackageWriter writer(system, inputs, messages, core1, core0Length);
    if (system.FWAuthentication && settings.EnableFWAuth) {
        static const char* kNames[] = {"4810QT_ISP_Package_Auth.bin", "4810QT_ISP_Package_Auth_A2.bin",
                                       "4810QT_ISP_Package_Auth_A3.bin", "4810QT_ISP_Package_Auth_A4.bin"};
        // Build leaves the package in the shared buffer and FinaliseFirmwareImage completes it in
        // place, so they must run in this order for each variant. Base is not packaged here.
        // Counting down means that a saved Sha256.bin ends up holding the digest of the
        // lowest-numbered variant finalised.
        for (int i = 3; i >= 0; --i) {
            const auto& v = variants[static_cast<std::size_t>(i)];
            if (!v.Present()) continue;
            writer.Build(v);
            FinaliseFirmwareImage(writer.Buffer(), core1.size(), core0Length,
                                  std::span<const std::uint8_t, 32>(settings.FWAuthenticationOffset), kNames[i], true,
                                  system, tool, messages);
        }
        return;
    }
    // Tracks the image last written: with A3 present, the A4 step puts A3 under the unsuffixed
    // name, otherwise base.
    const Core0Image* current = &base;
    if (a3) {
        writer.Write(*current, "4810QT_ISP_Package.bin", "4810QT_ISP_Core1.bin", "4810QT_ISP_Core0.bin");
        current = &variants[2];
        writer.Write(*current, "4810QT_ISP_Package_A3.bin", "4810QT_ISP_Core1_A3.bin", "4810QT_ISP_Core0_A3.bin");
    }
    if (a4) {
        writer.Write(*current, "4810QT_ISP_Package.bin", "4810QT_ISP_Core1.bin", "4810QT_ISP_Core0.bin");
        current = &variants[3];
        writer.Write(*current, "4810QT_ISP_Package_A4.bin", "4810QT_ISP_Core1_A4.bin", "4810QT_ISP_Core0_A4.bin");
    }
    // With no variant above A1, base is written under the A3 names.
    if (!a2 && !a3 && !a4) {
        writer.WriteCore0Split(base, "4810QT_ISP_Core0.bin");
        writer.Write(base, "4810QT_ISP_Package_A3.bin", "4810QT_ISP_Core1_A3.bin", "4810QT_ISP_Core0_A3.bin");
    }
    // Each branch rewrites 4810QT_ISP_Package.bin, so this choice decides its final content,
    // whatever the A3 and A4 steps wrote. It is base when A2 exists, A1 when only A1 of the two
    // exists, and base when neither does.
    if (a2) {
        writer.Write(base, "4810QT_ISP_Package.bin", "4810QT_ISP_Core1.bin", "4810QT_ISP_Core0.bin");
        writer.Write(variants[1], "4810QT_ISP_Package_A2.bin", "4810QT_ISP_Core1_A2.bin", "4810QT_ISP_Core0_A2.bin");
    } else if (a1) {
        writer.Write(base, "4810QT_ISP_Package_A2.bin", "4810QT_ISP_Core1_A2.bin", "4810QT_ISP_Core0_A2.bin");
        writer.Write(variants[0], "4810QT_ISP_Package.bin", "4810QT_ISP_Core1.bin", "4810QT_ISP_Core0.bin");
    } else {
        writer.WriteCore0Split(base, "4810QT_ISP_Core0.bin");
        writer.Write(base, "4810QT_ISP_Package.bin", "4810QT_ISP_Core1_A1.bin", "4810QT_ISP_Core0_A1.bin");
        writer.Write(base, "4810QT_ISP_Package_A2.bin", "4810QT_ISP_Core1_A2.bin", "4810QT_ISP_Core0_A2.bin");
    }
}

void SaveRDTBinForLinux(FirmwareImageSet& images, const TestProcedureStruct& settings, const SYSTEM_INI& system,
                        const PackageInputs& inputs, std::vector<std::string>& messages) {
    const fs::path& tool = inputs.toolFolder;
    if (images.Core0Length <= 0) {
        messages.push_back("SaveRDTBinForLinux memory init fail");
        return;
    }
    std::vector<std::uint8_t> core0(static_cast<std::size_t>(images.Core0Length), 0), core1(kCore1Bytes, 0);
    const fs::path core0Path = platform::HostPath(tool, "Firmware\\ISP4810QT_RDT_core0.bin");
    const fs::path core1Path = platform::HostPath(tool, "Firmware\\ISP4810QT_RDT_core1.bin");
    const std::int32_t s0 = ReadImageFile(core0Path, core0, core0.size());
    if (s0 < 0) {
        messages.push_back("Cannot Open " + core0Path.string());
        return;
    }
    const std::int32_t s1 = ReadImageFile(core1Path, core1, core1.size());
    if (s1 < 0) {
        messages.push_back("Cannot Open " + core1Path.string());
        return;
    }
    // The sizes read are used as they are, so unlike the ISP path a short core0 is not padded to
    // Core0Length.
    const auto n1 = static_cast<std::size_t>(s1), n0 = static_cast<std::size_t>(s0);
    std::vector<std::uint8_t> package(kIspBufferBytes, 0);
    if (n1 + n0 > package.size()) {
        messages.push_back("RDT core1 and core0 do not fit the package buffer");
        return;
    }
    std::copy_n(core1.begin(), n1, package.begin());
    std::copy_n(core0.begin(), n0, package.begin() + static_cast<std::ptrdiff_t>(n1));
    if (system.ShowWDBIST && settings.EnableWDBIST) {
        std::vector<std::uint8_t> bist(kWdBistBytes, 0);
        if (ReadImageFile(platform::HostPath(tool, "Firmware\\WD_BIST.bin"), bist, kWdBistBytes) < 0) {
            messages.push_back("Cannot Open " + tool.string() + "/Firmware/WD_BIST.bin");
            // Leaves before anything is exported, so a requested but unreadable BIST image means
            // no RDT package at all.
            return;
        }
        if (n1 + kWdBistCore0Offset + kWdBistBytes > package.size()) {
            messages.push_back("WD_BIST.bin at core0 offset 0x60000 does not fit the package buffer");
            return;
        }
        // Replaces core0 bytes 0x60000-0x8FFFF; a shorter file leaves zeros in the rest of that
        // range.
        std::copy(bist.begin(), bist.end(), package.begin() + static_cast<std::ptrdiff_t>(n1 + kWdBistCore0Offset));
        WriteBytes(ExportPath(tool, "WD_BIST.bin"), bist);
    }
    // Must follow the BIST overlay so that the digest covers the final bytes, and precede the
    // writes so that the package and its halves carry it.
    if (system.LargeCore1Image) PlaceDigest(package, n1 + n0, "RDT package", messages);
    const auto written = std::span<const std::uint8_t>(package).first(n1 + n0);
    WriteBytes(ExportPath(tool, "4810QT_RDT_Package.bin"), written);
    WriteBytes(SplitPath(tool, "4810QT_RDT__Core1.bin"), written.first(n1));
    WriteBytes(SplitPath(tool, "4810QT_RDT__Core0.bin"), written.subspan(n1));
}

}  // namespace fabtool::engine::images

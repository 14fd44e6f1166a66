/*
 * Packs a configuration INI and the files it depends on into one byte image, and unpacks such an
 * image into the places those files have on this station. When saving, ResolveBundlePaths names
 * the files, BuildConfigBundle appends them behind a directory and SaveLSToConfigINI stores the
 * result. When loading, LoadConfigBundle has ParseConfigBundle check the directory, decides
 * whether to unpack at all, and gathers and checks every target before the first write. Both
 * directions share the label table and the slot numbers, so a layout change has to be made in the
 * writer and the parser together.
 */
#include "ConfigBundle.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "ConfigList.h"
#include "FlashDatabase.h"
#include "SettingsPaths.h"
#include "platform/FileIo.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

namespace fabtool::settings {
namespace fs = std::filesystem;
using platform::Expected;
using platform::MakeError;

namespace {

constexpr std::size_t kSlotBytes = 32;
constexpr std::size_t kRdtImageBytes = 4096;
// Bundles come from other stations; one larger than this is no bundle of ours.
constexpr std::size_t kBundleReadLimit = 64u << 20;

// The order is that of BundleSlot, with the total in slot 0, because both writer and parser index
// this table by slot. A label may take at most 16 bytes, since the offset field starts right
// behind it.
constexpr std::array<std::string_view, 6> kLabels = {"Config Size:", "RDT LS:",    "ISP LS:",
                                                      "LS.csv:",      "Config ini:", "DrvSetTab:"};

void PutU32(std::uint8_t* p, std::uint32_t v) {
    // Writing byte by byte fixes the order whatever the host uses: 5120 (0x1400) becomes 00 14 00
    // 00.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t GetU32(const std::uint8_t* p) {
    // Each byte is widened before its shift; a plain int would be shifted into its sign bit by the
    // top byte.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void PutConfigBundleEntry(std::vector<std::uint8_t>& buffer, std::size_t slot, std::string_view label,
                          std::uint32_t offset, std::uint32_t length) {
    // The address is taken afresh on each call, because appending file data may have moved the
    // buffer. The label gets no terminator; the zero-filled directory supplies the bytes behind
    // it.
    std::uint8_t* p = buffer.data() + slot * kSlotBytes;
    std::copy(label.begin(), label.end(), p);
    PutU32(p + 16, offset);
    PutU32(p + 20, length);
}

fs::path FamilyFolder(const fs::path& toolFolder, std::string_view flash) {
    fs::path family = LightSwitchFolderOfType(toolFolder, GetFlashType(flash));
    std::error_code ec;
    if (!family.empty() && fs::is_directory(family, ec)) return family;
    // This fallback is returned unchecked; ResolveBundlePaths tests whether the folder exists.
    return platform::HostPath(toolFolder, "LightSwitch");
}

}  // namespace

fs::path FindLightSwitchBinForFlash(const fs::path& toolFolder, std::string_view flash) {
    return FindLightSwitchBinForType(toolFolder, GetFlashType(flash));
}

Expected<ConfigBundlePaths> ResolveBundlePaths(const fs::path& toolFolder, std::string_view flash,
                                               const fs::path& currentFirmwareFolder, bool rdtUseIspLightSwitch,
                                               const fs::path& configIni) {
    ConfigBundlePaths paths;
    paths.familyFolder = FamilyFolder(toolFolder, flash);
    std::error_code ec;
    if (!fs::is_directory(paths.familyFolder, ec)) return MakeError("LightSwitch file not found!!");
    fs::path image = FindLightSwitchBinForFlash(toolFolder, flash);
    paths.ispLs = image;
    // Without the check an empty image path would become the relative path ".csv" and no longer
    // count as a missing file.
    paths.lsCsv = image.empty() ? fs::path() : fs::path(image).replace_extension(".csv");
    // With the option set, the RDT and ISP slots name the same file. Without it and without a
    // firmware folder, rdtLs stays empty.
    if (rdtUseIspLightSwitch) paths.rdtLs = image;
    else if (!currentFirmwareFolder.empty())
        paths.rdtLs = platform::ResolvePathCase(currentFirmwareFolder / "LightSwitch4810.bin");
    paths.configIni = configIni;
    paths.drvSetTab = platform::HostPath(toolFolder, "DriveSetting\\DriveSettingTable.bin");
    return paths;
}

Expected<std::vector<std::uint8_t>> BuildConfigBundle(const ConfigBundlePaths& paths,
                                                      const fs::path& currentFirmwareFolder, bool eatDefaultBin) {
    if (currentFirmwareFolder.empty()) return MakeError("File Path Error");
    // The directory is reserved first, so the files start at offset 1024 and the entries can be
    // filled in as the sizes become known.
    std::vector<std::uint8_t> buffer(kBundleDirectoryBytes, 0);
    // Indexed by slot: entry 0 is the total and has no file, which is why the loop starts at
    // kSlotRdtLs.
    const fs::path* sources[] = {nullptr, &paths.rdtLs, &paths.ispLs, &paths.lsCsv, &paths.configIni, &paths.drvSetTab};
    for (std::size_t slot = kSlotRdtLs; slot <= kSlotDrvSetTab; ++slot) {
        std::vector<std::uint8_t> data;
        std::error_code ec;
        const fs::path& source = *sources[slot];
        if (!source.empty() && fs::is_regular_file(source, ec)) {
            // This cannot go below zero, since each pass ends with the buffer no longer than
            // kBundleMaxBytes.
            std::size_t room = kBundleMaxBytes - buffer.size();
            auto bytes = platform::ReadFileBytes(source, room);
            if (!bytes)
                return MakeError("The files of " + paths.configIni.filename().string() +
                                 " do not fit into its bundle of at most " + std::to_string(kBundleMaxBytes) +
                                 " bytes: " + bytes.error());
            data = std::move(*bytes);
        }
        // Only the RDT slot gets a substitute; any other missing file is recorded with length 0,
        // which the unpacking skips.
        if (slot == kSlotRdtLs && data.empty()) data.assign(kRdtImageBytes, 0);
        // Still needed after the limited read, because the substitute RDT image did not pass
        // through it.
        if (buffer.size() + data.size() > kBundleMaxBytes)
            return MakeError("The files of " + paths.configIni.filename().string() +
                             " do not fit into its bundle of at most " + std::to_string(kBundleMaxBytes) + " bytes");
        // The entry must be written before the data is appended, while the buffer's size is still
        // the file's offset. An RDT image of 4,096 bytes gets offset 1024, and the ISP image
        // behind it 5120.
        PutConfigBundleEntry(buffer, slot, kLabels[slot], static_cast<std::uint32_t>(buffer.size()),
                             static_cast<std::uint32_t>(data.size()));
        buffer.insert(buffer.end(), data.begin(), data.end());
    }
    // The total is known only after the loop, and it includes the directory itself.
    PutConfigBundleEntry(buffer, 0, kLabels[0], 0, static_cast<std::uint32_t>(buffer.size()));
    // These two bytes are the end of slot 0's 16-byte label field. The parser compares just the 12
    // characters of "Config Size:", so it accepts a bundle with or without them.
    buffer[14] = 'V';
    buffer[15] = '2';
    std::string_view eat = "EatDefaultBin:";
    std::copy(eat.begin(), eat.end(), buffer.begin() + 6 * kSlotBytes);
    // The flag at 208 is the first byte behind the label field of slot 6: 6 x 32 + 16.
    buffer[kBundleEatFlagOffset] = eatDefaultBin ? 1 : 0;
    return buffer;
}

Expected<void> SaveLSToConfigINI(const fs::path& configIni, const ConfigBundlePaths& paths,
                                 const fs::path& currentFirmwareFolder, bool eatDefaultBin,
                                 bool versionSummaryOnSave) {
    // The bundle is built even when it will not be stored, so a save with a version summary still
    // reports files that do not fit.
    auto bundle = BuildConfigBundle(paths, currentFirmwareFolder, eatDefaultBin);
    if (!bundle) return MakeError(bundle.error());
    if (versionSummaryOnSave) return {};  // that save writes a version summary instead
    return platform::WriteFileAtomic(fs::path(configIni).replace_extension(".bin"), *bundle);
}

Expected<ConfigBundle> ParseConfigBundle(std::span<const std::uint8_t> file) {
    // This check covers the slot reads below and the flag byte at 208, all of which lie inside the
    // directory.
    if (file.size() < kBundleDirectoryBytes)
        return MakeError("The configuration bundle is truncated: " + std::to_string(file.size()) +
                         " bytes, less than its 1024-byte directory");
    ConfigBundle bundle;
    for (std::size_t slot = 0; slot < kLabels.size(); ++slot) {
        const std::uint8_t* p = file.data() + slot * kSlotBytes;
        const auto& label = kLabels[slot];
        if (std::memcmp(p, label.data(), label.size()) != 0)
            return MakeError("The configuration bundle's directory has no \"" + std::string(label) + "\" entry");
        bundle.entries[slot] = {GetU32(p + 16), GetU32(p + 20)};
    }
    bundle.total = bundle.entries[0].length;
    // The total may be smaller than the file: bytes behind it are tolerated, but no entry may
    // reach into them.
    if (bundle.total < kBundleDirectoryBytes || bundle.total > file.size())
        return MakeError("The configuration bundle is truncated: it records " + std::to_string(bundle.total) +
                         " bytes but holds " + std::to_string(file.size()));
    // Empty entries are checked too: the writer places them at its write position, so an offset
    // outside the data is a damaged directory, and slicing the file there is out of range.
    for (std::size_t slot = kSlotRdtLs; slot <= kSlotDrvSetTab; ++slot) {
        const auto& e = bundle.entries[slot];
        // The sum is formed in 64 bits. In 32 bits an offset of 0xFFFFFFF0 with length 0x20 would
        // wrap to 0x10 and pass as inside the bundle.
        if (e.offset < kBundleDirectoryBytes ||
            static_cast<std::uint64_t>(e.offset) + e.length > bundle.total)
            return MakeError("The configuration bundle's \"" + std::string(kLabels[slot]) +
                             "\" entry lies outside the file");
    }
    // Unpacking replaces the configuration INI with this entry: an empty one would leave the
    // product with a blank configuration.
    if (bundle.entries[kSlotConfigIni].length == 0)
        return MakeError("The configuration bundle's \"Config ini:\" entry is empty");
    bundle.eatDefaultBin = file[kBundleEatFlagOffset] != 0;
    return bundle;
}

Expected<UnpackResult> LoadConfigBin(const fs::path& toolFolder, const SYSTEM_INI& system,
                                     const fs::path& currentFirmwareFolder) {
    std::string name = platform::IniFile(SystemIniPath(toolFolder)).ReadString("INITIAL", "IniName", "");
    // With no current configuration there is nothing to unpack; the default result says NoBundle
    // and is not an error.
    if (name.empty()) return UnpackResult{};
    auto iniPath = ConfigIniPath(toolFolder, name);
    if (!iniPath) return MakeError(iniPath.error());
    return LoadConfigBundle(toolFolder, *iniPath, system, currentFirmwareFolder);
}

Expected<UnpackResult> LoadConfigBundle(const fs::path& toolFolder, const fs::path& configIni, const SYSTEM_INI& system,
                                        const fs::path& currentFirmwareFolder) {
    UnpackResult result;
    fs::path bundlePath = platform::ResolvePathCase(fs::path(configIni).replace_extension(".bin"));
    std::error_code ec;
    // A missing or empty bundle file is a normal state as well and leaves the default outcome.
    if (!fs::is_regular_file(bundlePath, ec) || fs::file_size(bundlePath, ec) == 0) return result;

    auto bytes = platform::ReadFileBytes(bundlePath, kBundleReadLimit);
    if (!bytes) return MakeError(bytes.error());
    // Parsing comes before the question whether to unpack, since the bundle's own flag is part of
    // the answer. A damaged bundle is therefore reported even when neither side asks for it.
    auto bundle = ParseConfigBundle(*bytes);
    if (!bundle) return MakeError(bundlePath.string() + ": " + bundle.error());
    if (!system.EatDefaultBin && !bundle->eatDefaultBin) {
        result.outcome = UnpackOutcome::NotRequested;
        return result;
    }
    // This is a view into bytes, as are the spans collected in writes, so bytes has to stay alive
    // and unchanged until the last file is written.
    auto iniData = bundle->Data(*bytes, kSlotConfigIni);

    // A configuration saved after its bundle (a save that wrote a version summary instead, or
    // a run's rewrite of a changed page) must not be reverted by the older copy in the bundle.
    if (fs::is_regular_file(configIni, ec)) {
        auto current = platform::ReadFileBytes(configIni, kBundleReadLimit);
        // An INI that cannot be read counts as different, so its time decides. One equal to the
        // bundle's copy does not stop the unpacking, and the other files are still restored.
        bool differs = !current || !std::equal(current->begin(), current->end(), iniData.begin(), iniData.end());
        auto iniTime = fs::last_write_time(configIni, ec);
        auto bundleTime = fs::last_write_time(bundlePath, ec);
        // The comparison is strict: with equal times the bundle wins.
        if (differs && !ec && iniTime > bundleTime) {
            result.outcome = UnpackOutcome::KeptNewerConfiguration;
            result.messages.push_back(configIni.filename().string() + " was saved after " +
                                      bundlePath.filename().string() + "; the bundle was not unpacked");
            return result;
        }
    }

    std::string text(iniData.begin(), iniData.end());
    // The flash comes from the INI inside the bundle, not from the one on disk, because the
    // targets must suit the configuration being installed.
    std::string flash = platform::IniFile::FromText(text).ReadString("TESTPROCEDURE", "FlashPartNum", "");
    // The INI heads the list and is therefore written first; the slot loop below leaves it out.
    std::vector<std::pair<fs::path, std::span<const std::uint8_t>>> writes = {{configIni, iniData}};
    auto paths = ResolveBundlePaths(toolFolder, flash, currentFirmwareFolder, system.RDTUseISPLightSwitch != 0,
                                    configIni);
    if (paths) {
        result.paths = *paths;
        const fs::path targets[] = {{}, paths->rdtLs, paths->ispLs, paths->lsCsv, {}, paths->drvSetTab};
        // The order matters when the RDT and ISP targets are the same path: if both entries hold
        // data, the ISP copy is written later and stays.
        for (std::size_t slot : {kSlotRdtLs, kSlotIspLs, kSlotLsCsv, kSlotDrvSetTab}) {
            // An empty entry stands for a file the packing station did not have; the local file is
            // left as it is rather than emptied.
            if (bundle->entries[slot].length == 0) continue;
            if (targets[slot].empty()) {
                result.messages.push_back(std::string(kLabels[slot]) + " of " + bundlePath.filename().string() +
                                          " has no place for this flash; not unpacked");
                continue;
            }
            writes.emplace_back(targets[slot], bundle->Data(*bytes, slot));
        }
    } else {
        // Only the configuration INI is unpacked then.
        result.messages.push_back(paths.error());
    }
    // weakly_canonical resolves links and ".." and also accepts targets that do not exist yet, so
    // the folder comparison works on real locations.
    fs::path root = fs::weakly_canonical(toolFolder, ec);
    // All targets are checked in a loop of their own, so one that is refused leaves every file
    // untouched.
    for (const auto& [target, data] : writes) {
        fs::path where = fs::weakly_canonical(target, ec);
        if (ec || !IsInsideFolder(where, root))
            return MakeError("The configuration bundle would write " + target.string() + " outside " +
                             toolFolder.string());
    }
    for (const auto& [target, data] : writes) {
        // The first failed write ends the call with an error; files written before it keep their
        // new content.
        if (auto w = platform::WriteFileAtomic(target, data); !w) return MakeError(w.error());
        result.written.push_back(target);
    }
    result.outcome = UnpackOutcome::Unpacked;
    return result;
}

}  // namespace fabtool::settings

/*
 * Fills one FirmwareImageSet from fixed file names under the tool folder, staging the selected
 * flash type's files there first. LoadFirmwareImages drives the work: a required image that fails
 * to read stops it with ok false, leaving the set partly filled, while the light-switch page and
 * the seed table only add messages. Order matters, because the cores must be staged before they
 * are joined into the package, and reading core0 also writes the light-switch file that the
 * template step may pick afterwards. File sizes travel as signed counts, with -1 for a failed
 * read.
 */
#include "LoadFirmwareImages.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <system_error>

#include "FlashDatabase.h"
#include "LightSwitchFolders.h"
#include "LightSwitchPageModel.h"
#include "platform/FileIo.h"
#include "platform/Paths.h"

namespace fabtool::engine::images {
namespace {

namespace fs = std::filesystem;
using settings::SYSTEM_INI;
using settings::TestProcedureStruct;

// Shared by the required reads, the variant fallback and the light-switch read, so their error
// texts stay the same.
std::string CannotOpen(const fs::path& path) { return "Cannot Open " + path.string(); }

// Overwrites the destination and creates its folder when needed. A folder that cannot be made is
// not reported by itself: its error is cleared, and the copy that then fails supplies the message.
bool CopyOver(const fs::path& from, const fs::path& to, std::vector<std::string>& messages) {
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    ec.clear();
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (!ec) return true;
    messages.push_back("Can't copy file from " + from.string() + " to " + to.string() +
                       ", s32ErrorCode = " + std::to_string(ec.value()) + "\r\n");
    return false;
}

// Gives an all-zero tag when the tag would run past the end of the span, so callers need no range
// check of their own. The span is the whole buffer, not just the bytes the file filled.
Tag TagAt(std::span<const std::uint8_t> image, std::size_t offset) {
    Tag tag{};
    if (offset + tag.size() <= image.size()) std::memcpy(tag.data(), image.data() + offset, tag.size());
    return tag;
}

// The tag's place depends on the image length: up to 20480 bytes it is at offset 16, above that at
// 16400, which is 16384 further on. UpdatePS4FlashInfo looks for its BOOTISP text at the same two
// offsets. The size must already be stored when this runs.
Tag BootIspTag(const FirmwareImageSet& images, int index) {
    const auto size = images.BootIspSizes[static_cast<std::size_t>(index)];
    return TagAt(images.BootIspImages[static_cast<std::size_t>(index)], size > 20480 ? 16400 : 16);
}

// Reads one required image; a missing one ends the load with its message.
bool ReadRequired(const fs::path& path, std::span<std::uint8_t> buffer, std::size_t limit, std::int32_t& size,
                  std::vector<std::string>& messages) {
    // The size is stored even on failure, so a caller's field then holds -1. A length of 0 passes
    // as a successful read.
    size = ReadImageFile(path, buffer, limit);
    if (size >= 0) return true;
    messages.push_back(CannotOpen(path));
    return false;
}

// Turns the backslash names used throughout into host paths below the tool folder.
fs::path Tool(const fs::path& toolFolder, std::string_view stored) { return platform::HostPath(toolFolder, stored); }

// The first matching case wins, and a reliability-test run is settled before the editor and page
// settings are looked at. The LightSwitch folder copy is the one LoadLightSwitchAndTemplate makes
// for the editor. The last case reads the file LoadIspCores cuts out of core0; that file is
// written only in runs without ProgramRDT, which are also the only runs that get this far.
fs::path ChooseLightSwitch(const fs::path& tool, const SYSTEM_INI& s, const TestProcedureStruct& t) {
    if (t.ProgramRDT && s.RDTUseISPLightSwitch) return Tool(tool, "LightSwitch\\LightSwitch4810.bin");
    if (t.ProgramRDT) return Tool(tool, "Firmware\\LightSwitch4810.bin");
    if (s.EditLightSwitch) return Tool(tool, "LightSwitch\\LightSwitch4810.bin");
    if (s.UseLightSwitch4810Bin) return Tool(tool, "Firmware\\LightSwitch4810.bin");
    return Tool(tool, "Firmware\\LightSwitch_FromISP.bin");
}

// The folder is named by the UTC day, so it changes at UTC midnight rather than local midnight.
// Creating Fail also creates its parents. Errors are dropped, and the path is recorded whether or
// not the folder exists.
void MakeLogFolders(const fs::path& tool, FirmwareImageSet& images) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char date[32];
    std::snprintf(date, sizeof date, "%d_%02d_%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
    const fs::path folder = tool / "TestResult" / (std::string("PtestLogFile_Drive") + date);
    std::error_code ec;
    fs::create_directories(folder / "Fail", ec);
    images.PtestLogFolder = folder.string();
}

// Steps 9 to 13: the two cores into the package buffer, the variants and the WD self-test block.
bool LoadIspCores(FirmwareImageSet& images, const SYSTEM_INI& s, const TestProcedureStruct& t, const fs::path& tool,
                  std::vector<std::string>& messages) {
    // Both cores are read into scratch buffers because core0's place in the package is known only
    // once core1's length is. Until both have passed their checks, the package buffer keeps its
    // earlier contents.
    std::vector<std::uint8_t> core0(kIspBufferBytes, 0), core1(kIspBufferBytes, 0);
    const fs::path core0Path = Tool(tool, t.ProgramRDT ? "Firmware\\ISP4810QT_RDT_core0.bin"
                                                       : "Firmware\\ISP4810QT_core0.bin");
    std::int32_t core0Size = ReadImageFile(core0Path, core0, kIspBufferBytes);
    if (core0Size < 0) core0Size = LoadIspCore0Variant(tool, core0, kIspBufferBytes, messages);
    if (core0Size < 0) return false;
    // The light-switch image sits 64 KB before the end of every core0: a shorter image has no
    // room for it, and writing it there would land before the image.
    if (static_cast<std::size_t>(core0Size) < kLightSwitchAreaFromEnd) {
        messages.push_back("ISP core0 image is " + std::to_string(core0Size) +
                           " bytes, smaller than its 65536-byte light-switch area");
        return false;
    }
    images.Core0Size = images.Core0Length = core0Size;
    // The start counts back from the end of the file, not from a fixed offset: a core0 of 458752
    // bytes has its light-switch image at 458752 - 65536 = 393216.
    const auto lightSwitch = std::span<const std::uint8_t>(core0).subspan(
        static_cast<std::size_t>(core0Size) - kLightSwitchAreaFromEnd, kLightSwitchBytes);
    // This has to happen before ChooseLightSwitch can name the file. A failed write is not
    // reported here.
    if (!t.ProgramRDT)
        (void)platform::WriteFileAtomic(Tool(tool, "Firmware\\LightSwitch_FromISP.bin"), lightSwitch);

    const fs::path core1Path = Tool(tool, t.ProgramRDT ? "Firmware\\ISP4810QT_RDT_core1.bin"
                                                       : "Firmware\\ISP4810QT_core1.bin");
    std::int32_t core1Size = 0;
    if (!ReadRequired(core1Path, core1, kIspBufferBytes, core1Size, messages)) return false;
    // Both sizes are known to be non-negative here, so the casts cannot turn a -1 into a huge
    // length.
    const std::size_t packageSize = static_cast<std::size_t>(core1Size) + static_cast<std::size_t>(core0Size);
    if (packageSize > kIspBufferBytes) {
        messages.push_back("ISP core1 (" + std::to_string(core1Size) + " bytes) and core0 (" +
                           std::to_string(core0Size) + " bytes) do not fit the " +
                           std::to_string(kIspBufferBytes) + "-byte package buffer");
        return false;
    }
    images.Core1Size = core1Size;
    images.IspPackageSize = static_cast<std::int32_t>(packageSize);
    // Clearing first keeps the tail of a longer, earlier package from surviving behind a shorter
    // one.
    std::fill(images.IspPackage.begin(), images.IspPackage.end(), 0);
    std::copy_n(core1.begin(), core1Size, images.IspPackage.begin());
    // Core0 follows core1 with no gap: with a core1 of 0x40000 bytes, core0 starts at package byte
    // 0x40000.
    std::copy_n(core0.begin(), core0Size, images.IspPackage.begin() + core1Size);

    // Variants are optional here. One that is missing or does not read causes no message, and its
    // size entry is left as it was.
    for (std::size_t i = 0; i < 4; ++i) {
        const fs::path path = Tool(tool, "Firmware\\ISP4810QT_core0_A" + std::to_string(i + 1) + ".bin");
        if (!fs::exists(path)) continue;
        const std::int32_t n = ReadImageFile(path, images.Core0Variants[i], kIspBufferBytes);
        if (n >= 0) images.Core0VariantSizes[i] = n;
    }

    if (s.ShowWDBIST && t.ProgramRDT && t.EnableWDBIST) {
        // The block starts as zeros and is later copied whole, so a file shorter than kWdBistBytes
        // is padded with zeros in the package.
        std::vector<std::uint8_t> bist(kWdBistBytes, 0);
        const fs::path path = Tool(tool, "Firmware\\WD_BIST.bin");
        if (ReadImageFile(path, bist, kWdBistBytes) < 0) {
            messages.push_back("Cannot Open " + tool.string() + "/" + "Firmware/WD_BIST.bin");
            return false;
        }
        // The offset counts from the start of core0, so core1's length is added: with a core1 of
        // 0x40000 bytes, offset 0x60000 lands at package byte 0xA0000. The overlay must come after
        // core0 is copied in, or that copy would overwrite it.
        const std::size_t at = static_cast<std::size_t>(core1Size) + kWdBistCore0Offset;
        if (at + kWdBistBytes > kIspBufferBytes) {
            messages.push_back("WD_BIST.bin at core0 offset 0x60000 does not fit the package buffer");
            return false;
        }
        std::copy(bist.begin(), bist.end(), images.IspPackage.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return true;
}

// Builds the template in a fixed order: stage the type's light-switch file, refresh the editor's
// copy, let the page build its image, then choose and read one file. Choosing earlier could read a
// file that a later step replaces.
bool LoadLightSwitchAndTemplate(FirmwareImageSet& images, const SYSTEM_INI& s, const TestProcedureStruct& t,
                                const ImageLoadInputs& in, std::uint32_t type, std::vector<std::uint8_t>& mpInfoHalf,
                                std::vector<std::string>& messages) {
    const fs::path& tool = in.toolFolder;
    // A failed staging leaves its message but does not stop the load; a LightSwitch4810.bin
    // already in Firmware can still be read.
    if (!s.RDTUseISPLightSwitch) (void)StageLightSwitchFile(tool, type, false, messages);
    if (s.EditLightSwitch) {
        const fs::path found = FindLightSwitchBinForType(tool, type);
        if (found.empty()) {
            messages.push_back("LightSwitch file in $(FabToolPath)$\\LightSwitch\\$(FlashType)$\\ not found");
            return false;
        }
        // The copy's own error text is thrown away. If the editor's file is then unreadable and is
        // the one chosen, the read further down reports it and stops the load.
        std::vector<std::string> ignored;
        (void)CopyOver(found, Tool(tool, "LightSwitch\\LightSwitch4810.bin"), ignored);
    }
    if (s.UseLightSwitchPage) {
        // Loaded as the page loads it: the mirrored items show the configuration's settings
        // unless the light-switch editor owns the image, so the run packs what the page shows.
        LightSwitchPageModel page(LightSwitchPageOptions{s.ShowMostUsedCID != 0 && s.EditLightSwitch == 0});
        LightSwitchMirroredSettings mirrored;
        mirrored.PCIeSpeedIndex = t.PCIeSpeedIndex;
        mirrored.PCIeLaneIndex = t.PCIeLaneIndex;
        mirrored.EnOutputUART = t.EnOutputUART;
        mirrored.EnThermalThrottle = t.EnThermalThrottle;
        mirrored.ASPMSupport = t.ASPMSupport;
        mirrored.ASPM_L1_1 = t.ASPM_L1_1;
        mirrored.ASPM_L1_2 = t.ASPM_L1_2;
        page.SetMirroredSettings(mirrored);
        auto loaded = page.Load(LightSwitchPageCsvPath(tool, in.configName));
        if (!loaded) {
            // A page that does not load or build is not fatal: its message is added, and the load
            // goes on with the file ChooseLightSwitch names.
            messages.push_back(loaded.error());
        } else {
            // Collected apart from the result, so a warning is shown even when the build
            // succeeded.
            std::string warning;
            auto built = page.BuildLightSwitchBin(tool, in.configName, in.rdtChecked, &warning);
            if (!built) messages.push_back(built.error());
            if (!warning.empty()) messages.push_back(warning);
        }
    }
    std::vector<std::uint8_t> lightSwitch(kLightSwitchBytes, 0);
    const fs::path lightSwitchPath = ChooseLightSwitch(tool, s, t);
    if (ReadImageFile(lightSwitchPath, lightSwitch, kLightSwitchBytes) < 0) {
        messages.push_back(CannotOpen(lightSwitchPath));
        return false;
    }
    // The light switch fills the first kLightSwitchBytes of the template and the MPINFO data
    // follows directly. Both sources are zero-filled buffers of fixed length, so short files leave
    // zeros rather than bytes from an earlier load.
    std::copy(lightSwitch.begin(), lightSwitch.end(), images.MpInfoTemplate.begin());
    std::copy(mpInfoHalf.begin(), mpInfoHalf.end(), images.MpInfoTemplate.begin() + kLightSwitchBytes);
    return true;
}

}  // namespace

// The smaller of the two limits is passed to the read, so the copy cannot run past the buffer:
// limit 20 with a 16-byte buffer allows 16 bytes.
std::int32_t ReadImageFile(const fs::path& path, std::span<std::uint8_t> buffer, std::size_t limit) {
    auto bytes = platform::ReadFileBytes(path, std::min(limit, buffer.size()));
    if (!bytes) return -1;
    std::copy(bytes->begin(), bytes->end(), buffer.begin());
    return static_cast<std::int32_t>(bytes->size());
}

// A failed read writes nothing to the buffer, so each further name starts from the same contents.
// A4 is not tried. When all three fail, only the last path is named in the message.
std::int32_t LoadIspCore0Variant(const fs::path& toolFolder, std::span<std::uint8_t> buffer, std::size_t limit,
                                 std::vector<std::string>& messages) {
    fs::path last;
    for (const char* name : {"Firmware\\ISP4810QT_core0_A1.bin", "Firmware\\ISP4810QT_core0_A2.bin",
                             "Firmware\\ISP4810QT_core0_A3.bin"}) {
        last = Tool(toolFolder, name);
        const std::int32_t n = ReadImageFile(last, buffer, limit);
        if (n >= 0) return n;
    }
    messages.push_back(CannotOpen(last));
    return -1;
}

bool StageFirmwareFiles(const fs::path& toolFolder, std::uint32_t typeCode, bool rdtPair,
                        std::vector<std::string>& messages) {
    const fs::path typeFolder = settings::FirmwareFolderOfType(toolFolder, typeCode);
    // A type without a folder counts as success: nothing is copied, and the files already in
    // Firmware are the ones read later.
    if (typeFolder.empty()) return true;
    static constexpr const char* kRdt[] = {"ISP4810QT_RDT_core0.bin", "ISP4810QT_RDT_core1.bin"};
    static constexpr const char* kIsp[] = {"ISP4810QT_core0.bin",    "ISP4810QT_core1.bin",
                                           "ISP4810QT_core0_A1.bin", "ISP4810QT_core0_A2.bin",
                                           "ISP4810QT_core0_A3.bin", "ISP4810QT_core0_A4.bin"};
    const std::span<const char* const> names = rdtPair ? std::span<const char* const>(kRdt) : std::span<const char* const>(kIsp);
    for (const char* name : names) {
        const fs::path source = platform::ResolvePathCase(typeFolder / name);
        if (!fs::is_regular_file(source)) continue;
        // The Firmware copy comes first, and either failure ends the staging at once, so files
        // earlier in the list may already have been replaced.
        if (!CopyOver(source, Tool(toolFolder, std::string("Firmware\\") + name), messages)) return false;
        if (!CopyOver(source, Tool(toolFolder, std::string(kExportFolder) + "\\" + name), messages)) return false;
    }
    return true;
}

// Type 15 is treated as having no folder here, so staging it fails with a message. With remove
// set, the file is deleted from the type folder as well as from Firmware, not just unstaged;
// deletion errors are ignored and the result is true.
bool StageLightSwitchFile(const fs::path& toolFolder, std::uint32_t typeCode, bool remove,
                          std::vector<std::string>& messages) {
    const fs::path destination = Tool(toolFolder, "Firmware\\LightSwitch4810.bin");
    const fs::path typeFolder = typeCode == 15 ? fs::path() : settings::FirmwareFolderOfType(toolFolder, typeCode);
    const fs::path source = typeFolder.empty() ? fs::path() : platform::ResolvePathCase(typeFolder / "LightSwitch4810.bin");
    std::error_code ec;
    if (remove) {
        if (!source.empty()) fs::remove(source, ec);
        fs::remove(destination, ec);
        return true;
    }
    if (source.empty()) {
        messages.push_back("Can't copy file from  to " + destination.string() + ", s32ErrorCode = 2\r\n");
        return false;
    }
    return CopyOver(source, destination, messages);
}

// Only types 2, 3, 5, 6 and 7 have a source. For others it fails without looking on disk, and
// LoadFirmwareImages then stops.
bool StageWdBistFile(const fs::path& toolFolder, std::uint32_t typeCode, bool wdMpisp,
                     std::vector<std::string>& messages) {
    const std::string name = wdMpisp ? "MPISP4810_WD.bin" : "WD_BIST.bin";
    const fs::path destination = Tool(toolFolder, "Firmware\\" + name);
    const bool hasSource = typeCode == 2 || typeCode == 3 || typeCode == 5 || typeCode == 6 || typeCode == 7;
    if (!hasSource) {
        messages.push_back("Can't copy file from  to " + destination.string() + ", s32ErrorCode = 2\r\n");
        return false;
    }
    return CopyOver(platform::ResolvePathCase(settings::FirmwareFolderOfType(toolFolder, typeCode) / name),
                    destination, messages);
}

// FlashDbEntry must be filled before the call for Intel and Micron names, since byte 0 comes from
// it; LoadFirmwareImages does not fill it. Maker names are matched with case, and a name with no
// known maker leaves the image unchanged.
void UpdatePS4FlashInfo(std::string_view name, std::span<std::uint8_t> image, const FirmwareImageSet& images,
                        const SYSTEM_INI& system) {
    auto textAt = [&](std::size_t offset, std::string_view text) {
        return offset + text.size() <= image.size() && std::memcmp(image.data() + offset, text.data(), text.size()) == 0;
    };
    const std::uint8_t mode = (textAt(16, "BOOTISP") || textAt(16400, "BOOTISP")) ? 1 : 3;
    static constexpr std::string_view kTail = "VX4810AABOOTTail";
    // The image size doubles as the "not found" value. Only 16-byte boundaries are searched, and
    // the first match counts.
    std::size_t tail = image.size();
    for (std::size_t at = 0; at + kTail.size() <= image.size(); at += 16)
        if (textAt(at, kTail)) {
            tail = at;
            break;
        }
    // The lower bound also guarantees that the block 16 bytes before the tag lies inside the
    // image. A tag at 20480 puts the block at 20464.
    if (tail == image.size() || tail < 6128) return;
    auto has = [name](std::string_view s) { return name.find(s) != std::string_view::npos; };
    std::uint8_t* info = image.data() + tail - 16;
    if (has("Intel") || has("Micron") || has("Samsung") || has("Hynix") || has("YMTC")) {
        info[0] = (has("Intel") || has("Micron")) ? static_cast<std::uint8_t>(images.FlashDbEntry.values[25]) : 0xDA;
        info[1] = 3;
        info[2] = mode;
        info[3] = 1;
    } else if (has("Sandisk") || has("Toshiba")) {
        info[0] = 0xA2;
        info[1] = 3;
        // Setting bit 2 keeps the boot or core distinction: mode 1 becomes 5 and mode 3 becomes 7.
        info[2] = static_cast<std::uint8_t>(mode | 4);
        info[3] = 1;
    } else {
        return;
    }
    info[4] = system.LargeCore1Image ? 2 : 3;
    info[5] = system.LargeCore1Image ? 3 : 2;
    // Bytes 7 to 10 are cleared; byte 6 and bytes 11 to 15 keep what the image had.
    std::fill_n(info + 7, 4, 0);
}

ImageLoadResult LoadFirmwareImages(FirmwareImageSet& images, const SYSTEM_INI& s, const TestProcedureStruct& t,
                                   const ImageLoadInputs& in) {
    ImageLoadResult result;
    auto& messages = result.messages;
    const fs::path& tool = in.toolFolder;
    const std::uint32_t type = settings::GetFlashType(in.flashListText);
    images.SelectedFlashType = type;
    // This one condition controls both the WD MPISP image and the staging of WD_BIST.bin further
    // down.
    const bool wd = s.Vornick && !s.Ravenx && !s.TypeFolderFound;

    if (!ReadRequired(Tool(tool, "DriveSetting\\DriveSettingTable.bin"), images.DriveSettingFile,
                      kDriveSettingFileBytes, images.DriveSettingFileSize, messages))
        return result;
    if (!ReadRequired(Tool(tool, "Firmware\\MPISP4810.bin"), images.MpispImage, kMpispBytes, images.MpispSize, messages))
        return result;
    if (s.EnableFWPretest && !ReadRequired(Tool(tool, "Firmware\\MPISP4810_2.bin"), images.Mpisp2Image, kMpispBytes,
                                           images.Mpisp2Size, messages))
        return result;
    // The tag is read 16 bytes before the end of the file, so an image of 262144 bytes is read at
    // 262128. The size test keeps the subtraction from wrapping on a shorter file.
    images.MpispTag = images.MpispSize >= 16 ? TagAt(images.MpispImage, static_cast<std::size_t>(images.MpispSize) - 16)
                                             : Tag{};
    if (wd) {
        if (!StageWdBistFile(tool, type, true, messages)) return result;
        if (!ReadRequired(Tool(tool, "Firmware\\MPISP4810_WD.bin"), images.WdMpispImage, kMpispBytes,
                          images.WdMpispSize, messages))
            return result;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        // A1 to A3 are required in every run; A4 is required only when its setting is on, and is
        // otherwise not read.
        if (i == 3 && !s.EnableBootISPA4) break;
        const std::string name = "Firmware\\BootISP4810A" + std::to_string(i + 1) + ".bin";
        if (!ReadRequired(Tool(tool, name), images.BootIspImages[i], kBootIspBytes, images.BootIspSizes[i], messages))
            return result;
        if (i == 0) images.BootIspA1Tag = BootIspTag(images, 0);
        if (i == 1) images.BootIspA2Tag = BootIspTag(images, 1);
    }
    // The RDT pair is staged whether or not this run programs RDT, so the export folder gets it
    // too.
    if (!StageFirmwareFiles(tool, type, true, messages)) return result;
    if (wd && t.EnableWDBIST && !StageWdBistFile(tool, type, false, messages)) return result;
    // Capacity method 4 takes the ISP cores from type 15's folder. The RDT pair, the light switch
    // and the seed table still follow the selected type.
    const std::uint32_t ispType = (s.ShowSLCModeSize && t.CapacityMethod == 4) ? 15 : type;
    if (!StageFirmwareFiles(tool, ispType, false, messages)) return result;
    if (!LoadIspCores(images, s, t, tool, messages)) return result;
    if (s.ShowEfuseSecurity && in.downloadEfuseKeyChecked) {
        std::int32_t n = 0;
        if (!ReadRequired(Tool(tool, "Firmware\\ManufacturingFwKey.bin"), images.ManufacturingKey,
                          kManufacturingKeyBytes, n, messages))
            return result;
    }
    // Sized to what the light switch leaves of kMpInfoBytes, which is also the read limit: a
    // larger MPINFO.bin is refused instead of cut short.
    std::vector<std::uint8_t> mpInfoHalf(kMpInfoBytes - kLightSwitchBytes, 0);
    std::int32_t mpInfoSize = 0;
    if (!ReadRequired(Tool(tool, "Firmware\\MPINFO.bin"), mpInfoHalf, mpInfoHalf.size(), mpInfoSize, messages))
        return result;
    if (!LoadLightSwitchAndTemplate(images, s, t, in, type, mpInfoHalf, messages)) return result;

    // Reset first, so a failed read leaves size 0 instead of an earlier table's size. A missing
    // table adds a message but does not stop the load.
    images.SeedTableSize = 0;
    const fs::path seed = Tool(tool, (type == 0 || type == 1 || type == 12 || type == 13 || type == 14 || type == 16 ||
                                      type == 17 || type == 20 || type == 22 || type == 24 || type == 28)
                                         ? "Tables\\SeedTable2304.bin"
                                         : "Tables\\SeedTable1536.bin");
    const std::int32_t seedSize = ReadImageFile(seed, images.SeedTable, kSeedTableBytes);
    if (seedSize < 0) messages.push_back(CannotOpen(seed));
    else images.SeedTableSize = seedSize;
    // Adds 1024 bytes and rounds up to whole 512-byte units: a table of 1000 bytes gives 2024,
    // rounded to 2048, and an absent table still gives 1024.
    images.SeedBlockSize = (images.SeedTableSize + 1024 + 511) / 512 * 512;
    if (!ReadRequired(Tool(tool, "Firmware\\SPI4810QT.bin"), images.SpiImage, kSpiBytes, images.SpiImageSize, messages))
        return result;
    std::int32_t i2c = 0;
    if (!ReadRequired(Tool(tool, "Tables\\I2CTable.bin"), images.I2cTable, kI2cTableBytes, i2c, messages))
        return result;
    // Done last, so a load that stopped early creates no log folder.
    MakeLogFolders(tool, images);
    result.ok = true;
    return result;
}

}  // namespace fabtool::engine::images

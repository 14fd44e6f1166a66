#include "DemoProductImages.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "FirmwareImageSet.h"
#include "IspPackages.h"
#include "MpInfo.h"
#include "platform/FileIo.h"
#include "platform/Paths.h"

namespace fabtool::engine::images {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kBootIspDemoBytes = 24576;  // three parts of 8 KB after the ROM's offsets
constexpr std::size_t kBootTailAt = 8192;         // flash-information block at 8176
constexpr std::size_t kMpispDemoBytes = 65536;
constexpr std::size_t kCore0DemoBytes = 262144;
constexpr std::size_t kCore1DemoBytes = 131072;

// Deterministic filler, different for every image.
Bytes Filler(std::size_t size, std::uint32_t seed) {
    Bytes out(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return out;
}

void Put(Bytes& image, std::size_t at, std::string_view text) { std::memcpy(image.data() + at, text.data(), text.size()); }

// The authenticated region the export hashes into bytes 672-703: everything from `from` on.
void DigestHeader(Bytes& image, std::size_t from) {
    PutU32(image, kDigestRegionOffset, static_cast<std::uint32_t>(from));
    PutU32(image, kDigestRegionLength, static_cast<std::uint32_t>(image.size() - from));
    std::fill_n(image.begin() + kDigestAt, 32, 0);
}

// The light-switch image the demo core0 carries: PS0 clocks and PCI identifiers.
Bytes DemoLightSwitch() {
    Bytes ls(kLightSwitchBytes, 0);
    PutU16(ls, 512, 0x1E5B);
    PutU16(ls, 514, 0x4810);
    PutU16(ls, 560, 0x1E5B);
    PutU16(ls, 562, 0x0001);
    PutU16(ls, 618, 0x1E5B);
    PutU16(ls, 620, 0x1E5B);
    ls[532] = 0x43;  // 4 lanes, Gen3
    ls[583] = 4;
    ls[912] = 1;     // thermal throttling
    PutU16(ls, 928, 500);
    PutU16(ls, 930, 266);
    PutU16(ls, 932, 400);
    return ls;
}

Bytes Core0(std::uint32_t seed, std::string_view tag) {
    Bytes image = Filler(kCore0DemoBytes, seed);
    Put(image, kVersionTagOffset, tag);
    const Bytes ls = DemoLightSwitch();
    std::copy(ls.begin(), ls.end(), image.begin() + static_cast<std::ptrdiff_t>(kCore0DemoBytes - kLightSwitchAreaFromEnd));
    return image;
}

Bytes BootIsp(std::uint32_t seed, std::string_view tag) {
    Bytes image = Filler(kBootIspDemoBytes, seed);
    // The boot ROM's tag at the head of the first part: it becomes page 0 of the information
    // block, and the library's system-block dump takes a copy of that block only when it is
    // there, so without it a re-run finds no RDT record in the block the first run wrote.
    Put(image, 16, "BOOTISP");
    std::fill_n(image.begin() + 6112, 16, 0);  // settings area the library patches
    Put(image, kBootTailAt, "VX4810AABOOTTail");
    Put(image, 16384, "VX4810AABTAO");
    std::fill_n(image.begin() + 16396, 4, 0);
    Put(image, 16400, tag);
    DigestHeader(image, 0x4000);
    return image;
}

Bytes Mpisp(std::uint32_t seed, std::string_view tag) {
    Bytes image = Filler(kMpispDemoBytes, seed);
    DigestHeader(image, 0x400);
    Put(image, kMpispDemoBytes - 16, tag);
    return image;
}

}  // namespace

platform::Expected<void> WriteDemoProductImages(const fs::path& tool) {
    struct File {
        const char* path;
        Bytes bytes;
    };
    const Bytes lightSwitch = DemoLightSwitch();
    const File files[] = {
        {"Firmware\\MPISP4810.bin", Mpisp(1, "MPISP4810DEMO001")},
        // The firmware pretest's own MPISP.
        {"Firmware\\MPISP4810_2.bin", Mpisp(2, "MPISP4810DEMO002")},
        {"Firmware\\BootISP4810A1.bin", BootIsp(11, "BOOTISP_DEMO_A1 ")},
        {"Firmware\\BootISP4810A2.bin", BootIsp(12, "BOOTISP_DEMO_A2 ")},
        {"Firmware\\BootISP4810A3.bin", BootIsp(13, "BOOTISP_DEMO_A3 ")},
        {"Firmware\\BootISP4810A4.bin", BootIsp(14, "BOOTISP_DEMO_A4 ")},
        {"Firmware\\SPI4810QT.bin", Filler(kSpiBytes, 3)},
        {"Firmware\\MPINFO.bin", Bytes(kMpInfoBytes - kLightSwitchBytes, 0)},
        {"Firmware\\SamsungV5\\ISP4810QT_core0.bin", Core0(21, "DEMO0100ISPCORE0")},
        {"Firmware\\SamsungV5\\ISP4810QT_core1.bin", Filler(kCore1DemoBytes, 22)},
        {"Firmware\\SamsungV5\\ISP4810QT_RDT_core0.bin", Core0(23, "DEMO0100RDTCORE0")},
        {"Firmware\\SamsungV5\\ISP4810QT_RDT_core1.bin", Filler(kCore1DemoBytes, 24)},
        {"Firmware\\SamsungV5\\LightSwitch4810.bin", lightSwitch},
        // The flash family's light-switch image, beside the document that describes it
        // (LightSwitch\SamsungV5\Demo_LightSwitch.csv of the tool folder): the Parameter
        // page's clock rule and the configuration bundle read it.
        {"LightSwitch\\SamsungV5\\Demo_LightSwitch.bin", lightSwitch},
        // The image an RDT run carries when it takes the ISP's light switch (RDTUseISPLightSwitch).
        {"LightSwitch\\LightSwitch4810.bin", lightSwitch},
        {"Tables\\SeedTable1536.bin", Filler(1536, 31)},
        {"Tables\\SeedTable2304.bin", Filler(2304, 32)},
        {"Tables\\I2CTable.bin", Bytes(kI2cTableBytes, 0)},
        {"DriveSetting\\DriveSettingTable.bin", Bytes(kDriveSettingFileBytes, 0)},
    };
    for (const auto& file : files) {
        const fs::path path = platform::HostPath(tool, file.path);
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        auto written = platform::WriteFileAtomic(path, file.bytes);
        if (!written) return written;
    }
    return {};
}

}  // namespace fabtool::engine::images

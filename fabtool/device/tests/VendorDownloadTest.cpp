// How the program's vendor commands split an image into pieces and mark them, read from the
// port's command trace while a simulated drive takes the pieces.
#include <gtest/gtest.h>

#include <fstream>
#include <cstdio>
#include <sstream>

#include "DeviceList.h"
#include "TempDir.h"
#include "platform/Clock.h"
#include "simdrive/SimulatedDeviceEnumerator.h"
#include "simdrive/SimulatedDeviceIo.h"
#include "simdrive/Simulation.h"

namespace fabtool {
namespace {

// One traced command: data length, opcode and CDW10..CDW14.
struct Traced {
    std::uint32_t length;
    std::uint32_t opcode;
    std::array<std::uint32_t, 5> cdw;
    bool operator==(const Traced&) const = default;
};

// Lets gtest print a mismatch as readable values, in hex.
std::ostream& operator<<(std::ostream& out, const Traced& t) {
    out << std::hex << "len " << t.length << " op " << t.opcode;
    for (auto d : t.cdw) out << " " << d;
    return out;
}

// Sets up one simulated drive in a temporary folder, finds it by the normal scan and traces the
// port's commands to a file that Commands() reads back.
class DownloadHost {
public:
    DownloadHost() {
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete before Open reads it.
        std::ofstream(dir.path() / "Simulation.ini")
            << "[Simulation]\nStateFolder=State\n"
               "[FlashPart.Small]\nChannels=2\nCesPerChannel=1\nDiesPerCe=1\nPlanesPerDie=1\nBlocksPerPlane=16\n"
               "PagesPerBlock=8\nPageDataBytes=4096\nSpareBytes=512\nFlashId=F1 A4 64 32 AA 04 00 00\n"
               "[Drive1]\nFlashPart=Small\n";
        auto opened = simdrive::Simulation::Open(dir.path() / "Simulation.ini", dir.path() / "State");
        if (!opened.ok()) throw std::runtime_error(opened.error());
        simulation = std::move(opened.value());
        backend = std::make_unique<platform::ScopedDeviceBackend>(
            std::make_shared<simdrive::SimulatedDeviceBackend>(*simulation));
        enumeratorScope = std::make_unique<platform::ScopedDeviceEnumerator>(
            std::make_shared<simdrive::SimulatedDeviceEnumerator>(*simulation));
        // The scan needs the backend and the enumerator installed above, and it has to find
        // exactly the one configured drive. Tracing starts after it, so the commands of the scan
        // stay out of the log.
        if (EnumerateDevices(enumerator, objects, false) != 1) throw std::runtime_error("scan");
        port().SetCommandTrace(0, 0, 2, {trace().string()});
    }
    VX4810QT& port() { return objects[0]; }
    std::filesystem::path trace() const { return dir.path() / "Port0.log"; }

    // The commands traced since the last call.
    std::vector<Traced> Commands() {
        // Reads the whole log and then deletes it, so the next call sees only newer commands. A
        // missing file gives an empty list, which lets a test call this just to drop what came
        // before.
        std::ifstream in(trace(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::filesystem::remove(trace());
        std::vector<Traced> out;
        const std::string all = text.str();
        for (auto at = all.find("DataCount:"); at != std::string::npos; at = all.find("DataCount:", at + 1)) {
            Traced t{};
            // The length is decimal and the other six values are hex. An entry counts only if all
            // seven are read.
            if (std::sscanf(all.c_str() + at, "DataCount:%u, OPCODE:0x%X  DW10:%X\t DW11:%X\t DW12:%X\t DW13:%X\t DW14:%X",
                            &t.length, &t.opcode, &t.cdw[0], &t.cdw[1], &t.cdw[2], &t.cdw[3], &t.cdw[4]) == 7)
                out.push_back(t);
        }
        return out;
    }

    // Destruction runs bottom up: the ports go first, then the scopes that refer to the
    // simulation, then the simulation, and the folder last.
    TempDir dir;
    platform::FakeClock clock;
    platform::ScopedClock clockScope{clock};
    std::unique_ptr<simdrive::Simulation> simulation;
    std::unique_ptr<platform::ScopedDeviceBackend> backend;
    std::unique_ptr<platform::ScopedDeviceEnumerator> enumeratorScope;
    AspiLib enumerator;
    std::array<VX4810QT, kPortCount> objects;
};

// CDW12 of a piece: 0x88 with the top bit set. An image sent whole carries plain 0x88.
constexpr std::uint32_t kChunk = 0x80000088;
// Top bit of CDW13 on the last piece, joined with the piece's start sector.
constexpr std::uint32_t kLast = 0x80000000;

TEST(VendorDownload, ResetCpuNamesTheRomInCdw13) {
    DownloadHost host;
    host.Commands();
    ASSERT_EQ(host.port().ResetCpu(true), kVendorOk);
    ASSERT_EQ(host.port().ResetCpu(false), kVendorOk);
    EXPECT_EQ(host.Commands(), (std::vector<Traced>{{0, 0xC0, {0, 0, 0x01, 1, 0}}, {0, 0xC0, {0, 0, 0x01, 0, 0}}}));
}

TEST(VendorDownload, ChunkedImageMarksItsLastPieceAndPadsItToWholeSectors) {
    DownloadHost host;
    ASSERT_EQ(host.port().ResetCpu(true), kVendorOk);
    host.Commands();
    std::vector<std::uint8_t> image(1000, 0x5A);
    ASSERT_EQ(host.port().DownloadFirmware(image, 1, 5, true), kVendorOk);
    // With one sector a piece, 1000 bytes make 512 and 488, the second padded by 24. CDW10 counts
    // dwords, 512 / 4 = 128. CDW13 counts sectors from the given start, 5 and then 6, and CDW14 is
    // set on the last piece alone.
    EXPECT_EQ(host.Commands(), (std::vector<Traced>{{512, 0xC1, {128, 0, kChunk, 5, 0}},
                                                    {512, 0xC1, {128, 0, kChunk, 6 | kLast, 1}}}));

    // The flag reaches only the last piece; an image shorter than a piece goes whole, at 0.
    ASSERT_EQ(host.port().ResetCpu(true), kVendorOk);
    host.Commands();
    std::vector<std::uint8_t> three(3 * 512, 0x11);
    ASSERT_EQ(host.port().DownloadFirmware(three, 2, 0, false), kVendorOk);
    ASSERT_EQ(host.port().ResetCpu(true), kVendorOk);
    // The 700 bytes fit one piece of two sectors and are padded to 1024. Start sector 9 and the
    // flag do not appear in the command, and the reset before it is in the list because the trace
    // was not cleared in between.
    ASSERT_EQ(host.port().DownloadFirmware(std::span(three).first(700), 2, 9, true), kVendorOk);
    EXPECT_EQ(host.Commands(), (std::vector<Traced>{{1024, 0xC1, {256, 0, kChunk, 0, 0}},
                                                    {512, 0xC1, {128, 0, kChunk, 2 | kLast, 0}},
                                                    {0, 0xC0, {0, 0, 0x01, 1, 0}},
                                                    {1024, 0xC1, {256, 0, 0x88, 0, 0}}}));
}

TEST(VendorDownload, MpispImageGoesInPiecesOf0x4000Bytes) {
    DownloadHost host;
    ASSERT_EQ(host.port().ResetCpu(true), kVendorOk);
    host.Commands();
    std::vector<std::uint8_t> image(0x4000, 0x3C);
    ASSERT_TRUE(host.port().DownloadMpispInChunks(image));
    // An image of exactly one piece is still marked as a piece and as the last one, unlike
    // DownloadFirmware, which sends an image that fits as a whole. 0x4000 bytes are 0x1000 dwords.
    EXPECT_EQ(host.Commands(), (std::vector<Traced>{{0x4000, 0xC1, {0x1000, 0, kChunk, kLast, 0}}}));

    ASSERT_EQ(host.port().ResetCpu(true), kVendorOk);
    host.Commands();
    // One byte more forces a second piece. It starts at sector 32, since 0x4000 / 512 = 32, and
    // the last mark moves to it from the first.
    image.push_back(0x3C);
    ASSERT_TRUE(host.port().DownloadMpispInChunks(image));
    // The drive takes whole sectors: the one byte left travels as a zero-padded sector.
    EXPECT_EQ(host.Commands(), (std::vector<Traced>{{0x4000, 0xC1, {0x1000, 0, kChunk, 0, 0}},
                                                    {512, 0xC1, {128, 0, kChunk, 32 | kLast, 0}}}));
}

}  // namespace
}  // namespace fabtool

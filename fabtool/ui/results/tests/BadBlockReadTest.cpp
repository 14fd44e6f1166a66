// The bad-block window on a simulated drive whose first information block carries a total
// bad-block status table: the page walk, the markers and the counts the window prints.
#include "BadBlockRead.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "DeviceList.h"
#include "TempDir.h"
#include "platform/Clock.h"
#include "simdrive/SimulatedDeviceEnumerator.h"
#include "simdrive/SimulatedDeviceIo.h"
#include "simdrive/Simulation.h"

namespace fabtool {
namespace {

constexpr std::size_t kPageBytes = 16384;
// The simulated part has 64 blocks per plane and 16 pages per block, so FBlock 20 and its pages 0
// to 6 exist on it. The 400 FBlocks of the tests are only a number in the parameter table.
constexpr std::uint16_t kInfoFBlock = 20;

class BadBlockWindowOnDrive : public ::testing::Test {
protected:
    void SetUp() override {
        // The stream is a temporary, so the file is closed at the end of this statement and
        // Simulation::Open reads it complete.
        std::ofstream(dir.path() / "Simulation.ini")
            << "[Simulation]\nStateFolder=State\n"
               "[FlashPart.Sys]\nChannels=2\nCesPerChannel=1\nDiesPerCe=1\nPlanesPerDie=2\nBlocksPerPlane=64\n"
               "PagesPerBlock=16\nPageDataBytes=16384\nSpareBytes=1024\nFlashId=2C A4 64 32 AA 04\n"
               "[Drive1]\nFlashPart=Sys\nRunMode=MPISP\nModel=VX SSD 512\n";
        auto opened = simdrive::Simulation::Open(dir.path() / "Simulation.ini", dir.path() / "State");
        ASSERT_TRUE(opened.ok()) << opened.error();
        simulation = std::move(opened.value());
        backend = std::make_unique<platform::ScopedDeviceBackend>(
            std::make_shared<simdrive::SimulatedDeviceBackend>(*simulation));
        enumeratorScope = std::make_unique<platform::ScopedDeviceEnumerator>(
            std::make_shared<simdrive::SimulatedDeviceEnumerator>(*simulation));
        // Both scopes have to be in place before this call, so that the enumeration finds the one
        // simulated drive and puts it in objects[0].
        ASSERT_EQ(EnumerateDevices(enumerator, objects, false), 1);
        std::filesystem::create_directories(dir.path() / "tool" / "Firmware");
        // The window reports through mpispFileRead whether it could read this file; the last test
        // removes it to see the refusal.
        std::ofstream(dir.path() / "tool" / "Firmware" / "MPISP4810.bin") << std::string(1000, 'M');
    }

    // Page 0 of the information block names its parameter-table page; the status table follows
    // on the pages the table names, each marked in its spare sector.
    void WriteInfoBlock(std::uint8_t firstTablePage, std::uint8_t endTablePage, int fblocks) {
        auto write = [&](std::uint16_t pageNumber, const std::vector<std::uint8_t>& data, std::uint8_t marker) {
            std::vector<std::uint8_t> page(data);
            // Shorter data is padded with zeros to 16384 + 512 = 16896 bytes, which leaves the
            // marker as the only non-zero byte of the spare sector.
            page.resize(kPageBytes + 512, 0);
            page[kPageBytes] = marker;
            ASSERT_EQ(drive().WritePhysicalPage(page, kInfoFBlock, pageNumber, 0, 0, 0, 0, 0, 0xC5), 1);
        };
        std::vector<std::uint8_t> boot(kPageBytes, 0);
        // This byte names page 1, where the parameter table is written below.
        boot[6115] = 1;
        write(0, boot, 0xE1);
        std::vector<std::uint8_t> table(1024, 0);
        std::memcpy(table.data(), "VX4810PARA", 10);
        table[16] = 0x03, table[17] = 0x01, table[19] = 2, table[20] = 2, table[22] = 2, table[23] = 1;
        table[32] = kInfoFBlock * 4;  // FBlock 20, plane 0, channel 0
        // Low byte first: 400 is 0x190, stored as 0x90 and 0x01.
        table[50] = static_cast<std::uint8_t>(fblocks), table[51] = static_cast<std::uint8_t>(fblocks >> 8);
        table[67] = kPageBytes / 512;
        // The end page is exclusive: 4 and 7 cover pages 4, 5 and 6, and 4 and 4 cover none.
        table[115] = firstTablePage, table[116] = endTablePage;
        write(1, table, 0);
        // FBlock 3: CH0/CE0 plane 1 die 0 bad; FBlock 300 (second table page): CH1/CE0 plane 0 bad.
        std::vector<std::uint8_t> status(kPageBytes, 0);
        // The index is FBlock * 64 + channel * 16 + CE * 4 + plane, here 193, and each die has a
        // bit in the byte. At 64 bytes per FBlock a page holds 16384 / 64 = 256 FBlocks.
        status[3 * 64 + 0 * 16 + 0 * 4 + 1] = 0x01;
        write(4, status, 0xE1);
        std::fill(status.begin(), status.end(), 0);
        // FBlock 300 is entry 44 of the second page, byte 44 * 64 + 16 = 2832. In the joined
        // bitmap that is 16384 + 2832 = 19216, which equals 300 * 64 + 16.
        status[(300 - 256) * 64 + 1 * 16 + 0 * 4 + 0] = 0x01;
        write(5, status, 0xE1);
        // All bits set, so that a reader which took this page in spite of its marker would show up
        // as 0xFF where the test expects 0x00.
        std::fill(status.begin(), status.end(), 0xFF);
        write(6, status, 0x33);  // not a status-table page: skipped
        // Boot into ROM so the drive loads the table, then back into the test firmware.
        ASSERT_EQ(drive().ResetCpu(true), 0);
        ASSERT_EQ(drive().DownloadFirmwareChunk(std::vector<std::uint8_t>(512, 0x5A), 0, true, false), 0);
    }

    VX4810QT& drive() { return objects[0]; }

    // Members are destroyed in reverse order: the two scopes built from *simulation go before it,
    // and the folder holding its state goes last. A new member that uses another one belongs below
    // it.
    TempDir dir;
    platform::FakeClock clock;
    platform::ScopedClock clockScope{clock};
    std::unique_ptr<simdrive::Simulation> simulation;
    std::unique_ptr<platform::ScopedDeviceBackend> backend;
    std::unique_ptr<platform::ScopedDeviceEnumerator> enumeratorScope;
    AspiLib enumerator;
    std::array<VX4810QT, kPortCount> objects;
};

TEST_F(BadBlockWindowOnDrive, PrintsTheCountsOfTheMarkedTablePages) {
    WriteInfoBlock(4, 7, 400);
    const auto table = ReadBadBlockBitmap(&drive(), kBadBlockTableBytes);
    ASSERT_TRUE(table);
    EXPECT_EQ((*table)[3 * 64 + 1], 0x01);
    EXPECT_EQ((*table)[300 * 64 + 16], 0x01);
    EXPECT_EQ((*table)[2 * kPageBytes], 0x00);  // the unmarked page 6 was not appended
    // The limit is 49151 bytes, one short of three pages. The read fails although only two pages
    // carry the marker, so the room is measured by the page range and not by the pages appended.
    EXPECT_FALSE(ReadBadBlockBitmap(&drive(), 3 * kPageBytes - 1));  // three pages do not fit

    const auto window = ReadBadBlockWindow(drive(), 2, dir.path() / "tool");
    ASSERT_TRUE(window.mpispFileRead);
    ASSERT_GE(window.lines.size(), 6u);
    // The total is the sum of the plane sections checked next: channel 0 has 0 + 1 bad blocks and
    // channel 1 has 1 + 0.
    EXPECT_EQ(window.lines[2], "CE0      1     1     0     0  ");
    EXPECT_EQ(window.lines[8], "CE0      0     1     0     0");   // plane 0
    EXPECT_EQ(window.lines[14], "CE0      1     0     0     0");  // plane 1
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the 2 is the disk number passed in.
    EXPECT_EQ(window.diskInfo.rfind("Disk2:", 0), 0u);
}

TEST_F(BadBlockWindowOnDrive, EmptyAndBrokenPageRanges) {
    // An empty range is a valid answer, not a failure. Pages 4 and 5 still hold bad-block bits, so
    // a zero bitmap also shows that neither was read.
    WriteInfoBlock(4, 4, 400);
    const auto empty = ReadBadBlockBitmap(&drive(), kBadBlockTableBytes);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(std::all_of(empty->begin(), empty->end(), [](std::uint8_t b) { return b == 0; }));
}

TEST_F(BadBlockWindowOnDrive, ABackwardPageRangeFailsAndTheWindowCountsNothing) {
    WriteInfoBlock(7, 4, 400);
    EXPECT_FALSE(ReadBadBlockBitmap(&drive(), kBadBlockTableBytes));
    // The failed read does not stop the window: the MPISP file is there, so the lines are still
    // printed, with zero counts.
    const auto window = ReadBadBlockWindow(drive(), 0, dir.path() / "tool");
    ASSERT_GE(window.lines.size(), 3u);
    EXPECT_EQ(window.lines[2], "CE0      0     0     0     0  ");
}

TEST_F(BadBlockWindowOnDrive, NothingWithoutTheMpispFileOrAParameterTable) {
    // WriteInfoBlock was not called here, so the drive is as SetUp left it.
    EXPECT_FALSE(ReadBadBlockBitmap(&drive(), kBadBlockTableBytes));  // no table on the drive yet
    EXPECT_FALSE(ReadBadBlockBitmap(nullptr, kBadBlockTableBytes));
    std::filesystem::remove(dir.path() / "tool" / "Firmware" / "MPISP4810.bin");
    const auto window = ReadBadBlockWindow(drive(), 0, dir.path() / "tool");
    EXPECT_FALSE(window.mpispFileRead);
    EXPECT_TRUE(window.lines.empty());
    EXPECT_TRUE(window.diskInfo.empty());
}

}  // namespace
}  // namespace fabtool

// The RDT read tool on a simulated drive that ran its RDT firmware: the MPISP download in its
// pieces, the search of the save blocks and the raw record written to "RDT File\tempRDT.bin".
#include "RdtReadTool.h"
#include "RdtDeviceWpro.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "DeviceList.h"
#include "RdtRecordView.h"
#include "RdtResult.h"
#include "TempDir.h"
#include "platform/Clock.h"
#include "simdrive/SimulatedDeviceEnumerator.h"
#include "simdrive/SimulatedDeviceIo.h"
#include "simdrive/Simulation.h"

namespace fabtool {
namespace {

constexpr std::size_t kPageBytes = 16384;

class RdtReadToolOnDrive : public ::testing::Test {
protected:
    void SetUp() override {
        // 16 KB pages: the record runs through pages 0 to 9 of its save block. The main save block
        // sits on plane 0, where the tool's search reads.
        std::ofstream(dir.path() / "Simulation.ini")
            << "[Simulation]\nStateFolder=State\n"
               "[FlashPart.Rdt]\nChannels=2\nCesPerChannel=2\nDiesPerCe=1\nPlanesPerDie=2\nBlocksPerPlane=32\n"
               "PagesPerBlock=32\nPageDataBytes=16384\nSpareBytes=1024\nFlashId=2C A4 64 32 AA 04\n"
               "[Drive1]\nFlashPart=Rdt\nRunMode=RDT\nRdtMainBlock=1:1:0:0:3\nRdtBackupBlock=0:0:0:1:5\n";
        auto opened = simdrive::Simulation::Open(dir.path() / "Simulation.ini", dir.path() / "State");
        ASSERT_TRUE(opened.ok()) << opened.error();
        simulation = std::move(opened.value());
        backend = std::make_unique<platform::ScopedDeviceBackend>(
            std::make_shared<simdrive::SimulatedDeviceBackend>(*simulation));
        enumeratorScope = std::make_unique<platform::ScopedDeviceEnumerator>(
            std::make_shared<simdrive::SimulatedDeviceEnumerator>(*simulation));
        ASSERT_EQ(EnumerateDevices(enumerator, objects, false), 1);
        WriteParameterTable();
        std::filesystem::create_directories(tool() / "Firmware");
        std::filesystem::create_directories(tool() / "RDT File");
        WriteMpisp(40000);
        simulation->Drive(0)->SetCommandObserver([this](const simdrive::NvmeCommand& c, std::size_t) {
            if (c.Opcode() == 0xC1 && c.SubOperation() == 0x88) downloads.push_back(c.Cdw13());
            if (c.Opcode() == 0xC0 && c.SubOperation() == 0x01) resets.push_back(c.Cdw13());
        });
    }

    // A system area as an earlier MP run leaves it, reduced to what the firmware loads at boot:
    // the boot page of an information block naming the page of its parameter table.
    void WriteParameterTable() {
        VX4810QT& drive = objects[0];
        std::vector<std::uint8_t> page0(kPageBytes + 512, 0);
        page0[6115] = 1;
        page0[kPageBytes] = 0xE1;
        ASSERT_EQ(drive.WritePhysicalPage(page0, 20, 0, 0, 0, 0, 0, 0, 0xC5), 1);
        std::vector<std::uint8_t> page1(kPageBytes + 512, 0);
        std::memcpy(page1.data(), "VX4810PARA", 10);
        page1[16] = 0x03, page1[17] = 0x03, page1[19] = 2, page1[23] = 1, page1[67] = kPageBytes / 512;
        ASSERT_EQ(drive.WritePhysicalPage(page1, 20, 1, 0, 0, 0, 0, 0, 0xC5), 1);
    }

    void WriteMpisp(std::size_t bytes) {
        std::vector<char> image(bytes);
        for (std::size_t i = 0; i < bytes; ++i) image[i] = static_cast<char>(i * 7 + 1);
        std::ofstream(tool() / "Firmware" / "MPISP4810.bin", std::ios::binary).write(image.data(), static_cast<std::streamsize>(bytes));
    }

    std::filesystem::path tool() const { return dir.path() / "tool"; }
    std::vector<std::uint8_t> TempRdt() const {
        std::ifstream in(tool() / "RDT File" / "tempRDT.bin", std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    RdtReadToolOutcome Run(int sizeKb) { return RunRdtReadTool(&objects[0], {tool(), sizeKb}); }

    TempDir dir;
    platform::FakeClock clock;
    platform::ScopedClock clockScope{clock};
    std::unique_ptr<simdrive::Simulation> simulation;
    std::unique_ptr<platform::ScopedDeviceBackend> backend;
    std::unique_ptr<platform::ScopedDeviceEnumerator> enumeratorScope;
    AspiLib enumerator;
    std::array<VX4810QT, kPortCount> objects;
    std::vector<std::uint32_t> downloads;
    std::vector<std::uint32_t> resets;
};

TEST_F(RdtReadToolOnDrive, ReadsTheRecordTheFirmwareSavedIntoTempRdtBin) {
    ASSERT_EQ(Run(160), RdtReadToolOutcome::Written);
    const auto file = TempRdt();
    ASSERT_EQ(file.size(), kRdtResultSize);
    const RdtRecordView record = DecodeRdtRecord(file);
    EXPECT_TRUE(record.hasSignature);
    EXPECT_TRUE(record.finished);
    // The record's pages follow each other: the failure table past page 1 lines up with the count.
    for (const RdtBadEntry& entry : record.entries) {
        EXPECT_LE(entry.failType, 2);
        EXPECT_LT(entry.channel, 2);
        EXPECT_LT(entry.ce, 2);
    }
    // 40,000 bytes: two pieces, then the last one at sector 64 with bit 31 set.
    EXPECT_EQ(downloads, (std::vector<std::uint32_t>{0, 32, 64 | 0x80000000u}));
    EXPECT_EQ(resets, (std::vector<std::uint32_t>{1, 0}));  // forced ROM first, the plain reset last
    // The plain reset leaves the test firmware: the drive boots from its information block.
    EXPECT_EQ(simulation->Drive(0)->runMode(), simdrive::RunMode::FinalFirmware);
}

TEST_F(RdtReadToolOnDrive, ASizeThatIsNoWholeNumberOfPagesWritesNothing) {
    EXPECT_EQ(Run(170), RdtReadToolOutcome::Incomplete);
    EXPECT_FALSE(std::filesystem::exists(tool() / "RDT File" / "tempRDT.bin"));
    EXPECT_EQ(resets.back(), 0u);
    // The default size reads the erased pages behind the record too and fills the buffer.
    EXPECT_EQ(Run(320), RdtReadToolOutcome::Written);
    EXPECT_EQ(TempRdt().size(), 320u * 1024);
}

TEST_F(RdtReadToolOnDrive, FailedPageReadsEndTheReadInsteadOfLoopingForever) {
    // A whole run takes the same commands every time; its last ten are the reads of pages 1 to 9
    // and the plain reset. From the read of page 1 on, every page read fails.
    const std::uint64_t start = simulation->Drive(0)->CommandsRun();
    ASSERT_EQ(Run(160), RdtReadToolOutcome::Written);
    const std::uint64_t perRun = simulation->Drive(0)->CommandsRun() - start;
    simdrive::FaultSettings faults;
    faults.afterCommands = simulation->Drive(0)->CommandsRun() + perRun - 10;
    faults.errorStatus = 0x0281;
    faults.errorOn = {0xC2, 0x4E};
    simulation->Drive(0)->SetFaults(faults);
    std::filesystem::remove(tool() / "RDT File" / "tempRDT.bin");
    EXPECT_EQ(Run(160), RdtReadToolOutcome::Incomplete);
    EXPECT_FALSE(std::filesystem::exists(tool() / "RDT File" / "tempRDT.bin"));
    // 16 failed reads in a row, then the plain reset.
    EXPECT_EQ(simulation->Drive(0)->CommandsRun() - faults.afterCommands, 16u + 1u);
}

TEST_F(RdtReadToolOnDrive, EarlyStops) {
    EXPECT_EQ(RunRdtReadTool(nullptr, {tool(), 160}), RdtReadToolOutcome::NoDevice);
    EXPECT_EQ(Run(0), RdtReadToolOutcome::NoBuffer);
    std::filesystem::remove(tool() / "Firmware" / "MPISP4810.bin");
    EXPECT_EQ(Run(160), RdtReadToolOutcome::NoMpispImage);
    WriteMpisp(0x20001);  // larger than the tool reads
    EXPECT_EQ(Run(160), RdtReadToolOutcome::NoMpispImage);
    EXPECT_TRUE(downloads.empty());
    EXPECT_EQ(resets, (std::vector<std::uint32_t>{1, 1}));  // no plain reset after an early stop
}

TEST_F(RdtReadToolOnDrive, ProductLevelGradeReadsTheWproCountOfTheDrive) {
    std::vector<std::uint8_t> record(kRdtResultSize, 0);
    std::memcpy(record.data(), "RDT@", 4);
    RdtDeviceWpro wpro(objects[0]);
    // The flash-id block gives the page size from the parameter table the drive loads at boot.
    EXPECT_EQ(wpro.ReadWproCount(), -1);
    ASSERT_EQ(objects[0].ResetCpu(true), 0);
    ASSERT_EQ(objects[0].DownloadFirmwareChunk(std::vector<std::uint8_t>(512, 1), 0, true, false), 0);
    EXPECT_EQ(wpro.ReadWproCount(), 0);  // the test firmware's WPRO page holds no entries
    EXPECT_EQ(ClassifyRdtResult(&wpro, record, 2), 4);
    // In ROM mode the page cannot be read: the grade is the unreadable one.
    ASSERT_EQ(objects[0].ResetCpu(true), 0);
    EXPECT_EQ(wpro.ReadWproCount(), -1);
    EXPECT_EQ(ClassifyRdtResult(&wpro, record, 2), 7);
}

TEST(RdtReadToolChunks, PiecesOfTheMpispImageAndAZeroFilledLastPiece) {
    std::vector<std::uint8_t> image(40000);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i % 251 + 1);
    const auto chunks = RdtToolChunks(image);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].sectorIndex, 0u);
    EXPECT_EQ(chunks[1].sectorIndex, 32u);
    EXPECT_EQ(chunks[2].sectorIndex, 64u | 0x80000000u);
    EXPECT_FALSE(chunks[1].last);
    EXPECT_TRUE(chunks[2].last);
    for (const auto& c : chunks) EXPECT_EQ(c.bytes.size(), 0x4000u);
    const std::size_t tail = 40000 - 0x8000;
    EXPECT_TRUE(std::equal(chunks[2].bytes.begin(), chunks[2].bytes.begin() + static_cast<std::ptrdiff_t>(tail),
                           image.begin() + 0x8000));
    EXPECT_TRUE(std::all_of(chunks[2].bytes.begin() + static_cast<std::ptrdiff_t>(tail), chunks[2].bytes.end(),
                            [](std::uint8_t b) { return b == 0; }));

    const auto exact = RdtToolChunks(std::vector<std::uint8_t>(0x4000, 1));
    ASSERT_EQ(exact.size(), 1u);
    EXPECT_EQ(exact[0].sectorIndex, 0x80000000u);
}

}  // namespace
}  // namespace fabtool

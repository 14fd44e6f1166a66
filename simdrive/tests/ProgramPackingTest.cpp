// The library and the program pack some vendor commands differently; the drive answers both,
// and each pair below reaches the same effect on the drive.
#include <gtest/gtest.h>

#include <fstream>

#include "TempDir.h"
#include "simdrive/DebugInfo.h"
#include "simdrive/Simulation.h"

namespace simdrive {
namespace {

// Each test gets a new folder holding this file and a simulation opened on it, and talks to drive
// 0 in raw admin commands through Send. Command packs the dwords; the download, program and read
// helpers build on it. Page commands come after LibraryDownload(100), which leaves the drive
// running the test firmware. Effects are checked through the run mode, the info blocks and the
// page bytes read back, or through the status where only acceptance matters. The text ends inside
// [Drive1], so a key appended to it belongs to that drive.
constexpr const char* kFile =
    "[FlashPart.Two]\nChannels=2\nCesPerChannel=2\nDiesPerCe=1\nPlanesPerDie=2\nBlocksPerPlane=16\n"
    "PagesPerBlock=4\nPageDataBytes=4096\nSpareBytes=512\nFlashId=F1 A4 64 32 AA 04 00 00\n"
    "[Drive1]\nFlashPart=Two\n";
constexpr std::uint32_t kPageBytes = 4096;

// Dword 10 carries the length in dwords, so 4096 bytes become 1024. Lengths must be multiples of
// 4, as the division drops any rest.
NvmeCommand Command(std::uint8_t op, std::uint32_t bytes, std::uint32_t cdw12, std::uint32_t cdw13 = 0,
                    std::uint32_t cdw14 = 0) {
    NvmeCommand c;
    c.SetOpcode(op);
    c.SetDword(10, bytes / 4);
    c.SetDword(12, cdw12);
    c.SetDword(13, cdw13);
    c.SetDword(14, cdw14);
    return c;
}

class Packing : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(dir_.path() / "Simulation.ini") << kFile;
        auto opened = Simulation::Open(dir_.path() / "Simulation.ini");
        ASSERT_TRUE(opened.ok()) << opened.error();
        sim_ = std::move(opened.value());
    }
    std::uint32_t Send(const NvmeCommand& c, std::vector<std::uint8_t>* data = nullptr) {
        return sim_->SubmitAdmin(0, c, data ? std::span(*data) : std::span<std::uint8_t>()).status;
    }
    RunMode Mode() { return sim_->Drive(0)->runMode(); }
    // The library's way onto the test firmware: reset with flags 1, 64-sector chunks, the last
    // one flagged.
    void LibraryDownload(std::uint32_t sectors) {
        ASSERT_EQ(Send(Command(0xC0, 0, 0x01, 1)), 0u);
        std::vector<std::uint8_t> chunk(64 * 512, 0x77);
        for (std::uint32_t offset = 0; offset < sectors; offset += 64) {
            // With 100 sectors the offsets are 0 and 64, and 64 + 64 >= 100 flags the second:
            // dword 13 is 64 | 0x80000000. With 64 sectors the only chunk goes unflagged, and the
            // drive stays in the ROM until a reset.
            const bool last = sectors > 64 && offset + 64 >= sectors;
            ASSERT_EQ(Send(Command(0xC1, 64 * 512, 0x80000088u, offset | (last ? 0x80u << 24 : 0)), &chunk), 0u);
        }
    }
    std::vector<std::uint8_t> ReadPage(int ch, int ce, int plane, bool libraryPacking) {
        std::vector<std::uint8_t> page(kPageBytes, 0);
        const std::uint32_t cdw12 = 0xC54Eu | (libraryPacking ? 0x10000u : 0);
        const std::uint32_t planeByte = libraryPacking ? (plane & 0x7F) : plane;
        // Channel 1, CE 1, plane 0 gives 0x11 in dword 14. This is EXPECT because ASSERT returns
        // without a value and does not compile in a function that returns one.
        EXPECT_EQ(Send(Command(0xC2, kPageBytes, cdw12, 4, static_cast<std::uint32_t>(ch | ce << 4) | planeByte << 8), &page), 0u);
        return page;
    }
    // Sends data and spare together, 4096 + 512 = 4608 bytes of one value, to plane 0, with the
    // dword 13 that ReadPage uses, so the fill can be read back.
    void ProgramPage(int ch, int ce, std::uint8_t fill) {
        std::vector<std::uint8_t> page(kPageBytes + 512, fill);
        ASSERT_EQ(Send(Command(0xC1, kPageBytes + 512, 0x1C583u, 4, static_cast<std::uint32_t>(ch | ce << 4)), &page), 0u);
    }

    // Declared before sim_ and therefore destroyed after it: the simulation goes before the folder
    // it was opened on.
    TempDir dir_;
    std::unique_ptr<Simulation> sim_;
};

TEST_F(Packing, BothDownloadsStartTheTestFirmware) {
    struct Case {
        const char* name;
        std::function<void()> download;
    };
    const Case cases[] = {
        {"library chunks", [&] { LibraryDownload(100); }},
        {"program chunks",
         [&] {
             ASSERT_EQ(Send(Command(0xC0, 0, 0x01, 1)), 0u);   // force the ROM
             std::vector<std::uint8_t> piece(32 * 512, 0x66);
             ASSERT_EQ(Send(Command(0xC1, 32 * 512, 0x80000088u, 0), &piece), 0u);
             // One sector at offset 32, with the last flag in bit 31 of dword 13. The command
             // names only 512 bytes of the longer buffer.
             ASSERT_EQ(Send(Command(0xC1, 512, 0x80000088u, 32 | 0x80000000u), &piece), 0u);
         }},
        {"program single piece",
         [&] {
             ASSERT_EQ(Send(Command(0xC0, 0, 0x01, 1)), 0u);
             std::vector<std::uint8_t> image(2 * 512, 0x55);
             // Bit 31 of dword 12 is clear here: the image comes whole in one command and must
             // start without a last flag or another reset.
             ASSERT_EQ(Send(Command(0xC1, 2 * 512, 0x88, 0, 0), &image), 0u);
         }},
    };
    for (const auto& c : cases) {
        // From the second case on the drive still runs the previous download. Without this return
        // to the ROM, the mode check after the download could pass on what the case before left.
        ASSERT_EQ(Send(Command(0xC0, 0, 0x01, 0)), 0u);
        ASSERT_EQ(Mode(), RunMode::Rom) << c.name;
        c.download();
        EXPECT_EQ(Mode(), RunMode::Mpisp) << c.name;
        std::vector<std::uint8_t> info(1024);
        ASSERT_EQ(Send(Command(0xC2, 1024, 0x87), &info), 0u);
        EXPECT_EQ(info[driveinfo::kRunModeAt], 1) << c.name;
        std::vector<std::uint8_t> ids(2048);
        ASSERT_EQ(Send(Command(0xC2, 2048, 0x40), &ids), 0u);
        EXPECT_EQ(ids[flashidblock::kRunModeAt], 1) << c.name << ": the same byte in the flash-id block";
        EXPECT_EQ(std::string(reinterpret_cast<char*>(ids.data() + flashidblock::kSignatureAt), 6), "VX4810");
    }
}

TEST_F(Packing, BothErasePackingsEraseTheSameBlock) {
    LibraryDownload(100);
    // Both rows mean channel 1, CE 1: 1 | 1 << 4 is 0x11, 1 | 1 << 8 is 0x101, and bit 16 of dword
    // 12 tells them apart. Read the library way, 0x101 would have CE 0 in bits 4..7, which the
    // page reads below would show.
    const struct {
        const char* name;
        std::uint32_t cdw12;
        std::uint32_t cdw14;
    } erases[] = {
        {"library: plane flag, CE in bits 4..7", 0x00018403u, 1u | 1u << 4},
        {"program: CE in bits 8..15", 0x00008403u, 1u | 1u << 8},
    };
    for (const auto& e : erases) {
        ProgramPage(1, 1, 0x12);
        ProgramPage(1, 0, 0x34);
        ASSERT_EQ(Send(Command(0xC0, 0, e.cdw12, 4, e.cdw14)), 0u) << e.name;
        EXPECT_EQ(ReadPage(1, 1, 0, true)[0], 0xFF) << e.name << ": channel 1, CE 1 erased";
        EXPECT_EQ(ReadPage(1, 0, 0, true)[0], 0x34) << e.name << ": CE 0 untouched";
        ASSERT_EQ(Send(Command(0xC0, 0, 0x00018403u, 4, 1u)), 0u);   // clean CE 0 for the next case
    }
}

TEST_F(Packing, SplitAndWholePlanePageReadsReadTheSamePage) {
    LibraryDownload(100);
    ProgramPage(0, 1, 0xA5);
    // 0x80 & 0x7F is 0, so both reads send 0x10 in dword 14 and differ only in bit 16 of dword 12.
    EXPECT_EQ(ReadPage(0, 1, 0x80, true), ReadPage(0, 1, 0, false));
    EXPECT_EQ(ReadPage(0, 1, 0, false)[100], 0xA5);
}

// The test firmware is started again before the second forced reset, so that finding the ROM
// afterwards is that reset's doing.
TEST_F(Packing, ResetFlagsAndForceRomAreOneBit) {
    LibraryDownload(100);
    ASSERT_EQ(Send(Command(0xC0, 0, 0x01, 0x05)), 0u) << "library flags with bit 0: waits and power, and the ROM";
    EXPECT_EQ(Mode(), RunMode::Rom);
    LibraryDownload(100);
    ASSERT_EQ(Send(Command(0xC0, 0, 0x01, 1)), 0u) << "program: force the ROM";
    EXPECT_EQ(Mode(), RunMode::Rom);
    // A one-chunk library image carries no last flag; a plain reset starts it.
    LibraryDownload(64);
    EXPECT_EQ(Mode(), RunMode::Rom);
    ASSERT_EQ(Send(Command(0xC0, 0, 0x01, 0)), 0u);
    EXPECT_EQ(Mode(), RunMode::Mpisp);
}

TEST_F(Packing, SpiRomTakesTheLibraryWindowOrTheProgramLength) {
    LibraryDownload(100);
    std::vector<std::uint8_t> rom(2 * 512, 0x5A);
    EXPECT_EQ(Send(Command(0xC1, 1024, 0x94, 0xA000), &rom), 0u) << "library";
    EXPECT_EQ(Send(Command(0xC1, 1024, 0x94, 1024), &rom), 0u) << "program";
    // Only the low byte tells failure from success, so the bits above it are masked off before the
    // comparison.
    EXPECT_NE(Send(Command(0xC1, 1024, 0x94, 512), &rom) & 0xFF, 0u) << "a length that is not the transfer";
}

TEST_F(Packing, TheReliabilityTestFirmwareReportsFour) {
    sim_.reset();   // the state folder is one process's at a time
    // The added key lands in [Drive1], the last section of the text. The temporary stream closes
    // at the end of the statement, so the file is complete before Open reads it.
    std::ofstream(dir_.path() / "Simulation.ini") << std::string(kFile) + "RunMode=RDT\n";
    auto opened = Simulation::Open(dir_.path() / "Simulation.ini", dir_.path() / "Rdt");
    ASSERT_TRUE(opened.ok()) << opened.error();
    sim_ = std::move(opened.value());
    std::vector<std::uint8_t> ids(2048), info(1024);
    ASSERT_EQ(Send(Command(0xC2, 2048, 0x40), &ids), 0u);
    EXPECT_EQ(ids[flashidblock::kRunModeAt], 4);
    ASSERT_EQ(Send(Command(0xC2, 1024, 0x87), &info), 0u);
    EXPECT_EQ(info[driveinfo::kRunModeAt], 4) << "anything but 1 and 2 is the ROM to the library";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(info.data() + driveinfo::kRdtMarkAt), 3), "RDT");
}

}  // namespace
}  // namespace simdrive

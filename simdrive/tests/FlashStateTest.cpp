// The flash array, its journal in the state folder, and the drive's modelled time.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "FlashArray.h"
#include "Persistence.h"
#include "TempDir.h"
#include "TimingModel.h"
#include "platform/Clock.h"
#include "simdrive/Simulation.h"

namespace {

using simdrive::FlashArray;
using simdrive::FlashJournal;
using simdrive::FlashResult;
using simdrive::PhysicalAddress;

// Only the page size is a parameter; geometry fields not set here keep FlashPart's defaults, so
// the block and page numbers the tests use (up to block 1023 and page 383) have to fit those
// defaults.
simdrive::FlashPart Part(int pageBytes = 16384) {
    simdrive::FlashPart part;
    part.name = "T";
    part.geometry.pageDataBytes = pageBytes;
    part.flashId = {0xF1, 0xA4};
    return part;
}

// The pattern i * 31 repeats every 256 bytes, so the XOR with i >> 9, the sector number, is what
// tells one sector from the next: for seed 2, byte 0 is 14 and byte 512 is 15. Seeds below 256
// give different bytes, because 7 is odd, so a page replayed in the wrong place shows up in a
// comparison.
std::vector<std::uint8_t> Payload(std::size_t sectors, std::uint32_t seed) {
    std::vector<std::uint8_t> data(sectors * 512);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * 31 + seed * 7) ^ (i >> 9));
    return data;
}

TEST(FlashArray, MemoryGrowsWithWrittenDataOnly) {
    FlashArray flash(Part(), 1, {}, {});
    const std::size_t empty = flash.BytesInUse();
    // 10,000 pages of 16 KB, each with 4 KB of distinct data and the rest left as padding.
    std::vector<std::uint8_t> page(32 * 512, 0xFF);
    int written = 0;
    // The counter ends both loops and seeds the payload. With 384 pages a block, 26 blocks take
    // 9,984 pages and block 26 the last 16. No address comes twice, since the block number differs
    // on each outer pass.
    for (int block = 0; written < 10000; ++block) {
        for (int p = 0; p < 384 && written < 10000; ++p, ++written) {
            const auto data = Payload(8, static_cast<std::uint32_t>(written));
            // Only the first 4,096 bytes are overwritten; the tail keeps the 0xFF it was filled
            // with, and that is the padding whose cost is measured below.
            std::copy(data.begin(), data.end(), page.begin());
            PhysicalAddress a{.channel = block % 4, .ce = block / 4 % 2, .die = 0, .plane = 0, .block = block, .page = p};
            ASSERT_EQ(flash.Program(a, page, {}, 0xC5), FlashResult::Ok);
        }
    }
    EXPECT_EQ(flash.WrittenPages(), 10000u);
    // Subtracting the size of the empty array leaves the cost of the pages alone. The average must
    // lie from 4,096 to 4,607 bytes; keeping whole pages would give at least 16,384.
    const std::size_t perPage = (flash.BytesInUse() - empty) / 10000;
    EXPECT_LT(perPage, 4096u + 512u) << "4 KB of data per page, padding costs nothing";
    EXPECT_GE(perPage, 4096u);
}

// The bad-block map must depend on the seed alone: equal seeds agree on each block, another seed
// differs somewhere. Block 0 has to be good even though the part has a bad-block rate.
TEST(FlashArray, FactoryBadBlocksFollowTheSeed) {
    auto part = Part();
    part.factoryBadPerThousand = 20;
    FlashArray a(part, 7, {}, {});
    FlashArray b(part, 7, {}, {});
    FlashArray c(part, 8, {}, {});
    int bad = 0;
    int differs = 0;
    for (int block = 0; block < 1024; ++block) {
        PhysicalAddress at{.block = block};
        EXPECT_EQ(a.FactoryBad(at), b.FactoryBad(at));
        bad += a.FactoryBad(at);
        differs += a.FactoryBad(at) != c.FactoryBad(at);
        if (block == 0) {
            EXPECT_FALSE(a.FactoryBad(at));
        }
    }
    // A rate of 20 per thousand over 1,024 blocks predicts about 20 bad ones. The limits are wide
    // because the exact count depends on how the seed falls.
    EXPECT_GT(bad, 5);
    EXPECT_LT(bad, 60);
    EXPECT_GT(differs, 0);
    // The first bad block found is enough to check that both erase and program refuse it. The
    // count above 5 checked before means there is one to find.
    for (int block = 1; block < 1024; ++block) {
        PhysicalAddress at{.block = block};
        if (!a.FactoryBad(at)) continue;
        EXPECT_EQ(a.Erase(at), FlashResult::BadBlock);
        EXPECT_EQ(a.Program(at, Payload(1, 1), {}, 0), FlashResult::BadBlock);
        break;
    }
}

// GoogleTest builds a new fixture object for each test, so each one gets its own TempDir and
// starts without a journal.
class JournalTest : public ::testing::Test {
protected:
    std::filesystem::path Path() const { return dir_ / "flash.journal"; }
    // Leaves a journal with one record per page of block 3. The array and journal are local, so a
    // test that opens the path afterwards gets its pages from the file alone. A failed ASSERT in
    // here returns from this helper but does not stop the calling test.
    void Write(int pages) {
        FlashArray flash(Part(4096), 1, {}, {});
        FlashJournal journal;
        ASSERT_TRUE(journal.Open(Path(), flash).ok());
        for (int p = 0; p < pages; ++p) {
            PhysicalAddress a{.block = 3, .page = p};
            std::vector<std::uint8_t> spare(512, 0);
            // Marks each page's spare with its page number, so page 2 carries 0xE2 and a mix-up
            // between pages is visible.
            spare[0] = static_cast<std::uint8_t>(0xE0 + p);
            ASSERT_EQ(flash.Program(a, Payload(8, static_cast<std::uint32_t>(p)), spare, 0xC5), FlashResult::Ok);
            // The array does not write the journal itself in these tests: the caller appends after
            // programming. The order matters, because the record is made from the page that Find
            // returns, which must exist by then.
            ASSERT_TRUE(journal.AppendProgram(flash.PageKey(a), *flash.Find(a)).ok());
        }
    }
    TempDir dir_;
};

TEST_F(JournalTest, ReplaysPagesWithTheirSpareSlot) {
    Write(3);
    FlashArray flash(Part(4096), 1, {}, {});
    FlashJournal journal;
    ASSERT_TRUE(journal.Open(Path(), flash).ok());
    ASSERT_EQ(flash.WrittenPages(), 3u);
    std::vector<std::uint8_t> data(8 * 512), spare(512);
    ASSERT_EQ(flash.Read({.block = 3, .page = 2}, data, spare), FlashResult::Ok);
    EXPECT_EQ(data, Payload(8, 2));
    EXPECT_EQ(spare[0], 0xE2);
}

TEST_F(JournalTest, RecordCutShortAtTheEndIsDropped) {
    Write(3);
    // Taking 100 bytes off the end leaves the third record incomplete and the first two whole, as
    // if the process had stopped during the last append.
    std::filesystem::resize_file(Path(), std::filesystem::file_size(Path()) - 100);
    FlashArray flash(Part(4096), 1, {}, {});
    {
        // The scope ends this journal before the file is opened again. Its Open has to discard the
        // broken tail, not just skip it: a record appended behind leftover bytes could not be read
        // back, and the count below would not reach 2 + 1 = 3.
        FlashJournal journal;
        ASSERT_TRUE(journal.Open(Path(), flash).ok());
        EXPECT_EQ(flash.WrittenPages(), 2u);
        PhysicalAddress a{.block = 9, .page = 0};
        ASSERT_EQ(flash.Program(a, Payload(8, 9), {}, 0), FlashResult::Ok);
        ASSERT_TRUE(journal.AppendProgram(flash.PageKey(a), *flash.Find(a)).ok());
    }
    FlashArray again(Part(4096), 1, {}, {});
    FlashJournal journal;
    ASSERT_TRUE(journal.Open(Path(), again).ok()) << "the new record follows the good ones";
    EXPECT_EQ(again.WrittenPages(), 3u);
}

// Unlike a cut at the end, damage inside a complete record must make Open fail and leave the file
// as it is, since good records may follow the bad one.
TEST_F(JournalTest, DamagedRecordIsAnErrorNamingFileAndOffset) {
    Write(3);
    {
        std::fstream f(Path(), std::ios::in | std::ios::out | std::ios::binary);
        // The first record starts at byte 8, the offset the error message reports, and its page
        // data 20 bytes later. Byte 100 of Payload(8, 0) is 0x1C, so writing 0x5A really changes
        // it.
        f.seekp(8 + 20 + 100);   // inside the first record's page data
        f.put('\x5A');
    }
    const auto before = std::filesystem::file_size(Path());
    FlashArray flash(Part(4096), 1, {}, {});
    FlashJournal journal;
    auto opened = journal.Open(Path(), flash);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), Path().string() + ": record at byte 8 is damaged (checksum)");
    EXPECT_EQ(std::filesystem::file_size(Path()), before) << "nothing is replaced";

    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // Open reads the file.
    std::ofstream(Path(), std::ios::trunc) << "not a journal";
    auto foreign = journal.Open(Path(), flash);
    ASSERT_FALSE(foreign.ok());
    EXPECT_NE(foreign.error().find("not a flash journal"), std::string::npos);
}

// Writes 40 rounds of one erase and four programs, 200 records, plus one bad-block mark. Only the
// last round's four pages and the mark still count, about 16 KB of page data out of 640 KB.
TEST_F(JournalTest, SupersededRecordsAreCompacted) {
    FlashArray flash(Part(4096), 1, {}, {});
    {
        FlashJournal journal;
        ASSERT_TRUE(journal.Open(Path(), flash).ok());
        for (int round = 0; round < 40; ++round) {
            PhysicalAddress block{.block = 4};
            ASSERT_EQ(flash.Erase(block), FlashResult::Ok);
            ASSERT_TRUE(journal.AppendErase(flash.BlockKey(block)).ok());
            for (int p = 0; p < 4; ++p) {
                PhysicalAddress a{.block = 4, .page = p};
                ASSERT_EQ(flash.Program(a, Payload(8, static_cast<std::uint32_t>(round * 4 + p)), {}, 0), FlashResult::Ok);
                ASSERT_TRUE(journal.AppendProgram(flash.PageKey(a), *flash.Find(a)).ok());
            }
        }
        // Block 9 has no pages, so its mark survives only if compaction carries bad blocks over
        // separately from page data.
        flash.MarkGrownBad({.block = 9});
        ASSERT_TRUE(journal.AppendGrownBad(flash.BlockKey({.block = 9})).ok());
    }
    const auto before = std::filesystem::file_size(Path());
    FlashArray replayed(Part(4096), 1, {}, {});
    FlashJournal journal;
    ASSERT_TRUE(journal.Open(Path(), replayed).ok());
    // The size is read while the journal is still open, so Open itself must have done the
    // compaction, not a later close.
    EXPECT_LT(std::filesystem::file_size(Path()), before / 5);
    EXPECT_EQ(replayed.WrittenPages(), 4u);
    EXPECT_TRUE(replayed.GrownBad({.block = 9}));
    std::vector<std::uint8_t> data(8 * 512);
    ASSERT_EQ(replayed.Read({.block = 4, .page = 3}, data, {}), FlashResult::Ok);
    // The last round is 39, so page 3 was written with seed 39 * 4 + 3 = 159; an older round's
    // data would mean the wrong record was kept.
    EXPECT_EQ(data, Payload(8, 39 * 4 + 3));
}

TEST(ControllerState, UnreadableFileIsNamed) {
    TempDir dir;
    const auto file = dir / "controller.ini";
    std::ofstream(file) << "[Controller]\nRunMode=Sideways\n";
    auto state = simdrive::ReadControllerState(file, {});
    ASSERT_FALSE(state.ok());
    // rfind with position 0 can match only at the start, so this checks that the message begins
    // with the path, section and key.
    EXPECT_EQ(state.error().rfind(file.string() + ": [Controller] RunMode", 0), 0u);
}

TEST(TimingModel, SleepsWholeMillisecondsAsBusyTimeBuildsUp) {
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    simdrive::TimingModel timing;
    std::uint32_t lastEnd = 0;
    // Single latencies of 300 µs are too short for a millisecond sleep, so the remainder has to be
    // carried along: whole milliseconds fall due at the 4th, 7th and 10th call (1,200, 2,100 and
    // 3,000 µs).
    for (int i = 0; i < 10; ++i) {
        const auto stamps = timing.Spend(300);
        EXPECT_EQ(stamps.endMicros - stamps.startMicros, 300u);
        EXPECT_GE(stamps.startMicros, lastEnd);
        lastEnd = stamps.endMicros;
    }
    EXPECT_EQ(clock.TotalSleptMs(), 3u);
    EXPECT_EQ(timing.TotalBusyMicros(), 3000u);
    EXPECT_EQ(timing.SleptMicros(), 3000u);
}

// A host whose sleeps wake late: the overrun is drive time already passed, so the next
// latencies sleep that much less and the drive's time keeps to its model.
TEST(TimingModel, ASleepThatWokeLateCountsAgainstTheNextLatencies) {
    // Sleeps for real and 2 ms longer than asked, while counting only what was asked. TickCount
    // has to come from the system clock, or the model could not notice the overrun.
    class LateClock final : public platform::Clock {
    public:
        void Sleep(std::chrono::milliseconds duration) override {
            asked += static_cast<std::uint64_t>(duration.count());
            std::this_thread::sleep_for(duration + std::chrono::milliseconds(2));
        }
        std::uint32_t TickCount() override { return system.TickCount(); }
        platform::LocalTime Now() override { return system.Now(); }
        std::uint64_t asked = 0;
        platform::SystemClock system;
    } clock;
    platform::ScopedClock scoped(clock);
    simdrive::TimingModel timing;
    for (int i = 0; i < 12; ++i) timing.Spend(1000);
    EXPECT_EQ(timing.TotalBusyMicros(), 12'000u);
    // A 1 ms request takes at least 3 ms, which covers its own latency and the next two, so about
    // 12 / 3 = 4 requests are expected. Without the credit there would be 12. The range allows for
    // scheduling and tick rounding.
    EXPECT_LE(clock.asked, 6u) << "each late wake-up stands for the next latencies";
    EXPECT_GE(clock.asked, 3u);
}

// The simulation's own work on a command happens inside the drive's busy time: only what is
// left of the latency is slept, and a command whose work outlasted its latency sleeps nothing.
TEST(TimingModel, TheSimulationsOwnWorkCountsAsBusyTime) {
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    simdrive::TimingModel timing;
    const struct {
        std::uint64_t busyMicros;
        int workMs;
        std::uint64_t sleptMs;
    } cases[] = {{10'000, 4, 6}, {10'000, 0, 10}, {3'000, 7, 0}};
    for (const auto& c : cases) {
        clock.ClearSleeps();
        // The arrival is taken before the clock advances, so the advance stands for work done on
        // the command: 10 ms less 4 ms leaves 6 to sleep, and 3 ms less 7 ms leaves none.
        const std::uint32_t arrival = clock.TickCount();
        clock.Advance(std::chrono::milliseconds(c.workMs));
        // This total runs on across the cases, unlike the fake clock's, which ClearSleeps resets,
        // so only the difference belongs to this case.
        const std::uint64_t sleptBefore = timing.SleptMicros();
        const auto stamps = timing.Spend(c.busyMicros, arrival);
        EXPECT_EQ(clock.TotalSleptMs(), c.sleptMs);
        EXPECT_EQ(timing.SleptMicros() - sleptBefore, c.sleptMs * 1000);
        EXPECT_EQ(stamps.endMicros - stamps.startMicros, c.busyMicros);
    }
    // The full latencies add up, 10 + 10 + 3 ms, including the third, which slept nothing.
    EXPECT_EQ(timing.TotalBusyMicros(), 23'000u);
}

// The C++ interface the device layer uses: the same drive, without the C library between.
TEST(SimulationApi, CommandsTakeTheirModelledTime) {
    TempDir dir;
    const auto file = dir / "Simulation.ini";
    std::ofstream(file) << "[FlashPart.P]\nFlashId=F1\nPageDataBytes=4096\n[Drive1]\nRunMode=MPISP\nReadUs=2000\n"
                           "EraseUs=5000\nCommandUs=100\n";
    auto sim = simdrive::Simulation::Open(file, dir / "state");
    ASSERT_TRUE(sim.ok()) << sim.error();
    // Installed after Open, so the sleep total checked below holds only the commands submitted
    // from here on.
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    simdrive::NvmeCommand erase;
    erase.SetOpcode(simdrive::opcode::kVendorNoData);
    erase.SetDword(12, 0x03);
    EXPECT_TRUE((*sim)->SubmitAdmin(0, erase, {}).ok());
    simdrive::NvmeCommand read;
    read.SetOpcode(simdrive::opcode::kVendorRead);
    // Dword 10 counts 4-byte units: 8 * 128 * 4 = 4,096 bytes, which must match the buffer and
    // here is one whole page.
    read.SetDword(10, 8 * 128);
    read.SetDword(12, 0x4E);
    std::vector<std::uint8_t> page(8 * 512);
    EXPECT_TRUE((*sim)->SubmitAdmin(0, read, page).ok());
    // The sum is 7.2 ms; the 0.2 ms left over is not slept yet.
    EXPECT_EQ(clock.TotalSleptMs(), 7u);   // 5.1 ms + 2.1 ms
    EXPECT_EQ((*sim)->SubmitAdmin(1, read, page).status, simdrive::status::kNoDrive);
    EXPECT_EQ((*sim)->Devices().size(), 1u);
}

}  // namespace

namespace {

TEST(SimulationApi, GrownBadBlocksFailAndStayBadInTheNextProcess) {
    TempDir dir;
    const auto file = dir / "Simulation.ini";
    // A rate of 1,000,000 per million makes each erase wear its block out, so the first one below
    // fails without depending on chance.
    std::ofstream(file) << "[FlashPart.P]\nFlashId=F1\nPageDataBytes=4096\nGrownBadPerMillionErases=1000000\n"
                           "[Drive1]\nRunMode=MPISP\n";
    simdrive::NvmeCommand erase;
    erase.SetOpcode(simdrive::opcode::kVendorNoData);
    erase.SetDword(12, 0x03);
    erase.SetDword(13, 12);
    {
        auto sim = simdrive::Simulation::Open(file, dir / "state");
        ASSERT_TRUE(sim.ok()) << sim.error();
        EXPECT_EQ((*sim)->SubmitAdmin(0, erase, {}).status, simdrive::status::kWriteFault);
    }
    // The next process wears nothing out: the block fails only because it was recorded bad.
    std::ofstream(file) << "[FlashPart.P]\nFlashId=F1\nPageDataBytes=4096\n[Drive1]\nRunMode=MPISP\n";
    auto sim = simdrive::Simulation::Open(file, dir / "state");
    ASSERT_TRUE(sim.ok()) << sim.error();
    EXPECT_EQ((*sim)->SubmitAdmin(0, erase, {}).status, simdrive::status::kWriteFault);
    // Dword 13 selects the block. Block 13 erases well, which shows that the failure of block 12
    // comes from the state folder and not from the new settings.
    erase.SetDword(13, 13);
    EXPECT_TRUE((*sim)->SubmitAdmin(0, erase, {}).ok());
    // Repeated so that the failed erase is again the latest command when the debug information is
    // read; otherwise it would describe the good erase of block 13.
    erase.SetDword(13, 12);
    EXPECT_EQ((*sim)->SubmitAdmin(0, erase, {}).status, simdrive::status::kWriteFault);
    simdrive::NvmeCommand debug;
    debug.SetOpcode(simdrive::opcode::kVendorRead);
    debug.SetDword(10, 128);
    debug.SetDword(12, 0x88);
    std::vector<std::uint8_t> info(512);
    ASSERT_TRUE((*sim)->SubmitAdmin(0, debug, info).ok());
    EXPECT_EQ(info[18], 0xE3) << "erase failure";
    EXPECT_EQ((*sim)->Drive(0)->runMode(), simdrive::RunMode::Mpisp);
}

// A drive that ran its RDT firmware keeps the record: the next process finds the finished
// record in the save blocks and does not test the flash again (which would retire more blocks
// and write the record anew).
TEST(SimulationApi, AFinishedRdtRunIsKeptByTheNextProcess) {
    TempDir dir;
    const auto file = dir / "Simulation.ini";
    const std::string part = "[FlashPart.P]\nFlashId=F1\nPageDataBytes=16384\nBlocksPerPlane=32\nPagesPerBlock=16\n";
    // Maps each file under the state folder to its size, so comparing two maps finds files that
    // were added, removed, or changed in length, though not a rewrite of equal length.
    const auto stateSizes = [&] {
        std::map<std::string, std::uintmax_t> sizes;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / "state"))
            if (entry.is_regular_file()) sizes[entry.path().string()] = entry.file_size();
        return sizes;
    };
    std::ofstream(file) << part << "[Drive1]\nRunMode=RDT\n";
    std::vector<simdrive::PhysicalAddress> badAfterRdt;
    {
        auto sim = simdrive::Simulation::Open(file, dir / "state");
        ASSERT_TRUE(sim.ok()) << sim.error();
        // Copied out because the simulation ends with this scope; the sizes are taken after that,
        // once the first run has finished with its files.
        badAfterRdt = (*sim)->Drive(0)->BadBlocks();
    }
    const auto sizes = stateSizes();
    // Had the test run again, this block would fail its erase and be retired.
    std::ofstream(file) << part << "[Drive1]\nRunMode=RDT\nRdtEraseFail=0:0:0:0:20\n";
    auto sim = simdrive::Simulation::Open(file, dir / "state");
    ASSERT_TRUE(sim.ok()) << sim.error();
    // A second test run would show up here as an additional retired block, and in the next check
    // as state files that grew.
    EXPECT_EQ((*sim)->Drive(0)->BadBlocks().size(), badAfterRdt.size());
    EXPECT_EQ(stateSizes(), sizes);
}

}  // namespace

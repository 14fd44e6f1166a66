// The original and erase scans against simulated drives with seeded bad blocks, through the
// exports: the tables they fill, the commands they send, and what faults do to them.
#include "steps/BadBlockScans.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScanTestSupport.h"
#include "SimulatedDrives.h"
#include "fabprobe/FabprobeApi.h"

namespace fabprobe {
namespace {

using test::ScanSettings;
using test::SetWord;
using test::TableOf;

// Sub codes expected beside error code 0x30 (original scan) or 0x32 (erase scan). Code 1 goes with
// a step that still returns 1: the drive reported a CE that stopped answering. The other four go
// with result 0. A scan command that itself times out gives 4, not 1, since its part is not taken.
constexpr std::uint8_t kSubTimeout = 1, kSubOver = 2, kSubNotValid = 4, kSubTooMany = 5, kSubReference = 6;

// The FBlocks whose entries differ, so a failure names them instead of printing 256 KB.
std::string Differences(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want) {
    // Both tables are indexed over their full size, so each must hold at least kStatusTableFBlocks
    // x kStatusEntryBytes bytes. An empty string means they are equal.
    std::string out;
    for (std::size_t f = 0; f < kStatusTableFBlocks; ++f)
        for (std::size_t b = 0; b < kStatusEntryBytes; ++b) {
            const std::size_t at = f * kStatusEntryBytes + b;
            if (got[at] != want[at]) {
                out += "FBlock " + std::to_string(f) + " byte " + std::to_string(b) + ": " + std::to_string(got[at]) +
                       " != " + std::to_string(want[at]) + "; ";
                // Stops soon after 400 characters, so a table that is wrong throughout still gives
                // a readable message.
                if (out.size() > 400) return out;
            }
        }
    return out;
}

// Copies whole entries, so a test can judge one part apart from the rest: Range(table, 16, 48) is
// the 48 entries from FBlock 16 to 63. The range has to lie inside the table, as nothing checks
// it.
std::vector<std::uint8_t> Range(const std::vector<std::uint8_t>& table, std::size_t firstFBlock, std::size_t fblocks) {
    const auto from = table.begin() + static_cast<std::ptrdiff_t>(firstFBlock * kStatusEntryBytes);
    return {from, from + static_cast<std::ptrdiff_t>(fblocks * kStatusEntryBytes)};
}

// Holds the tables and the report as members, so they keep their contents from one scan to the
// next within a test. A test that loops over cases has to clear or refill what it compares, or
// results of the previous case could pass for new ones.
class BadBlockScans : public test::SimulatedDrives {
protected:
    // The 512 is the table size in sectors: 4096 FBlocks x 64 bytes are 256 KB, or 512 sectors of
    // 512 bytes.
    std::uint8_t ScanOrg(int drive, std::vector<std::uint8_t>& settings) {
        return VtlPtestScanOrgBadBlock(Drive(drive), org_.data(), 512, settings.data(), report_.data());
    }
    // Needs two tables of the same size, the erase table and the running total; the tests here
    // compare the erase table only.
    std::uint8_t ScanErase(int drive, std::vector<std::uint8_t>& settings) {
        return VtlPtestScanEraseBadBlock(Drive(drive), erase_.data(), 512, total_.data(), 512, settings.data(),
                                         report_.data());
    }
    // Clears codes and log together, since both live in the report block.
    void ClearReport() { std::fill(report_.begin(), report_.end(), 0); }

    // The vector is built with parentheses on purpose: braces would make a list of two elements,
    // the size and 0, instead of that many zero bytes.
    std::vector<std::uint8_t> org_ = std::vector<std::uint8_t>(kStatusTableBytes, 0);
    std::vector<std::uint8_t> erase_ = std::vector<std::uint8_t>(kStatusTableBytes, 0);
    std::vector<std::uint8_t> total_ = std::vector<std::uint8_t>(kStatusTableBytes, 0);
    std::vector<std::uint8_t> report_ = std::vector<std::uint8_t>(status::kDefaultBlockSize, 0);
};

// Runs both scans over five drives whose part sizes hit different edges. With 64-byte entries, 16
// FBlocks fill exactly 2 sectors, while 20 FBlocks are 1280 bytes, or 2.5 sectors, and 12 are 1.5.
// Sizes of 1000 and 4000 exceed the 64 FBlocks of the die, so one part covers it all.
TEST_F(BadBlockScans, TablesHoldExactlyTheBlocksTheSimulationMadeBad) {
    struct Case {
        const char* name;
        const char* drive;
        std::uint16_t orgPerPart, erasePerPart;
        std::uint8_t orgMode;
    };
    const std::vector<Case> cases = {
        {"parts of whole sectors", "Seed=3", 16, 16, 0},
        {"one part per die", "Seed=5", 64, 64, 0},
        {"parts larger than the die", "Seed=7", 1000, 4000, 1},
        {"part sizes that are not whole sectors", "Seed=11", 20, 12, 1},
        {"a CE that is not fitted", "Seed=13\nMissingCes=1:1", 24, 8, 0},
    };
    std::string drives = test::kSeededPart;
    // Case i gets section [Drive i+1], so the index of a case is also the index of its drive.
    for (std::size_t i = 0; i < cases.size(); ++i)
        drives += "[Drive" + std::to_string(i + 1) + "]\nFlashPart=Seeded\nRunMode=MPISP\n" + cases[i].drive + "\n";
    Start(drives, static_cast<std::uint8_t>(cases.size()));

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        ClearReport();
        std::fill(org_.begin(), org_.end(), 0);
        std::fill(erase_.begin(), erase_.end(), 0);
        simdrive::SimulatedDrive& drive = *simulation_->Drive(i);
        // Taken before any scan, because the erase scan wears out further blocks and the original
        // scan has to match the state before that.
        const auto factory = drive.BadBlocks();
        ASSERT_FALSE(factory.empty());
        auto settings = ScanSettings(c.orgPerPart, c.erasePerPart);
        SetWord(settings, 17, c.orgMode);

        EXPECT_EQ(ScanOrg(static_cast<int>(i), settings), 1);
        EXPECT_EQ(Differences(org_, TableOf(factory)), "");

        EXPECT_EQ(ScanErase(static_cast<int>(i), settings), 1);
        // Read again after the erases. The check that the list has grown makes sure the erase
        // table is compared with more than the factory blocks, so a scan that only repeated the
        // original result would fail.
        const auto afterErase = drive.BadBlocks();
        EXPECT_GT(afterErase.size(), factory.size()) << "the erases turned no block bad";
        EXPECT_EQ(Differences(erase_, TableOf(afterErase)), "");
        EXPECT_EQ(report_[status::kErrorCode], 0);
        EXPECT_EQ(report_[status::kSubCode], 0);
    }
}

// Fixes the command sequence of the erase scan. Each part sends four commands: the reference
// set-up (0x92), its debug read (0x88), the scan (0x83) and its debug read (0x88). Four parts make
// the 16 commands, and part p starts at command 4 x p.
TEST_F(BadBlockScans, EachPartIsOneSetUpAndOneScanWithTheirDebugReads) {
    Start(std::string(test::kSeededPart) + "[Drive1]\nFlashPart=Seeded\nRunMode=MPISP\n", 1);
    auto settings = ScanSettings(20, 20);   // 64 FBlocks: 0..19, 20..39, 40..59, 60..63
    ASSERT_EQ(ScanErase(0, settings), 1);
    const auto seen = Seen();
    ASSERT_EQ(seen.size(), 16u);
    for (std::size_t part = 0; part < 4; ++part) {
        SCOPED_TRACE(part);
        const auto& reference = seen[4 * part];
        const auto& scan = seen[4 * part + 2];
        EXPECT_EQ(reference.SubOp(), 0x92);
        // Dword 10 counts 32-bit words, 128 to a sector. 20 entries x 64 bytes are 1280 bytes,
        // rounded up to 3 sectors, so 384 words. The last part holds 4 FBlocks but transfers the
        // same amount.
        EXPECT_EQ(reference.Dword(10), 3u * 128);   // 20 entries need 3 sectors
        EXPECT_EQ(seen[4 * part + 1].SubOp(), 0x88);
        EXPECT_EQ(scan.Opcode(), 0xC2);
        EXPECT_EQ(scan.SubOp(), 0x83);
        EXPECT_EQ(scan.Dword(10), 3u * 128);
        const std::uint32_t first = static_cast<std::uint32_t>(20 * part);
        const std::uint32_t last = std::min<std::uint32_t>(first + 19, 63);
        // First FBlock in the low half, last one in the high half. For part 3 the last is min(79,
        // 63) = 63, giving 60 | 63 << 16 = 0x003F003C.
        EXPECT_EQ(scan.Dword(13), first | last << 16);
        // The nominal part size, 20 also for the last part with its 4 FBlocks.
        EXPECT_EQ(scan.Dword(14), 20u);
        EXPECT_EQ(seen[4 * part + 3].SubOp(), 0x88);
    }
}

// The original scan asks for FBlocks per part x 64 / 512 sectors in every part, the last and
// shorter one too, even past the die (the firmware sizes its scan by that); only a part size
// that leaves entries of a part outside whole sectors is rounded up.
TEST_F(BadBlockScans, TheOriginalScanTransfersWholePartsAlsoTheLast) {
    Start(std::string(test::kSeededPart) + "[Drive1]\nFlashPart=Seeded\nRunMode=MPISP\nSeed=3\n", 1);
    // Sectors are perPart x 64 / 512: 16 gives 2, 48 gives 6, 1000 gives 125, and 20 gives 2.5,
    // rounded up to 3. Parts are 64 / perPart rounded up, so 48 needs two, the second with 16
    // FBlocks.
    const struct {
        std::uint16_t perPart;
        std::size_t parts;
        std::uint32_t sectors;
    } cases[] = {{16, 4, 2}, {48, 2, 6}, {20, 4, 3}, {1000, 1, 125}};
    // Read once for all cases: the original scan is expected to leave the set of bad blocks as it
    // was.
    const auto factory = simulation_->Drive(0)->BadBlocks();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.perPart);
        ClearReport();
        std::fill(org_.begin(), org_.end(), 0);
        auto settings = ScanSettings(c.perPart, 0);
        // The list of seen commands keeps growing over the cases, so each case looks only at what
        // was added after this point.
        const std::size_t before = Seen().size();
        ASSERT_EQ(ScanOrg(0, settings), 1);
        std::vector<std::uint32_t> transfers;
        const auto seen = Seen();
        for (std::size_t i = before; i < seen.size(); ++i)
            if (seen[i].Opcode() == 0xC2 && seen[i].SubOp() == 0x85) transfers.push_back(seen[i].Dword(10));
        // Equal vectors mean both the number of scan commands and the size of each are right, the
        // last part included.
        EXPECT_EQ(transfers, std::vector<std::uint32_t>(c.parts, c.sectors * 128));
        EXPECT_EQ(Differences(org_, TableOf(factory)), "") << "every entry at its own FBlock";
    }
}

// Compares the whole log text, so a changed space or line break fails too. Two parts of 32 FBlocks
// cover the die: 0x0000 to 0x001F and 0x0020 to 0x003F. The original scan logs the range of each
// part; the erase scan logs only the part number and time.
TEST_F(BadBlockScans, TheLogsShowEveryPart) {
    Start(std::string(test::kSeededPart) + "[Drive1]\nFlashPart=Seeded\nRunMode=MPISP\n", 1);
    auto settings = ScanSettings(32, 0);
    ASSERT_EQ(ScanOrg(0, settings), 1);
    EXPECT_EQ(test::LogOf(report_),
              "\nScanOrgBadBlock Mode :\n  BlockNumPerScanOrgBad = 0x0020\n  Mode = 0x0000\n"
              "Scan All Start : \n{\n"
              "Mode 0 : Program Mode\n"
              "Part 0 : FirstFBlock:0x0000 EndFBlock:0x001F\n"
              "Scan Pass!! Part: 0x00 ScanOrgBadBlockTime : 0 us\n"
              "Part 1 : FirstFBlock:0x0020 EndFBlock:0x003F\n"
              "Scan Pass!! Part: 0x01 ScanOrgBadBlockTime : 0 us\n"
              "}\n--->Scan All END\n"
              "ScanAll Total Time = 0x00000000 sec \n\n");

    // The log is held in the report, so without this the erase text would be compared together
    // with the original scan's.
    ClearReport();
    settings = ScanSettings(0, 32);
    ASSERT_EQ(ScanErase(0, settings), 1);
    EXPECT_EQ(test::LogOf(report_),
              "\n\nEraseAll Mode :\n  u32BlockNumPerScanEraseBadBlock = 0x0020\n  Mode = 0x0000\n"
              "EraseAll Start : \n{\n"
              "Mode 0 : Force Erase All block\n"
              "Erase Pass!! Part: 0x00 Erase Time : 0 us\n"
              "Erase Pass!! Part: 0x01 Erase Time : 0 us\n"
              "}\n--->Erase All END\n"
              "EraseAll Total Time = 0x00000000 sec \n\n");
}

// A part whose command or debug information fails is never taken, whatever the debug buffer
// held before, and the step fails; parts before it stay, parts after it are not touched.
TEST_F(BadBlockScans, FaultsDuringAScanFailTheStepWithItsCodes) {
    struct Case {
        const char* name;
        bool org;
        std::function<void(simdrive::FaultSettings&)> fault;
        std::uint8_t sub;
        std::uint8_t result;
    };
    // The inner function copies op and sub, because it is called long after this outer call has
    // returned and its parameters are gone.
    const auto errorOn = [](int op, int sub) {
        return [op, sub](simdrive::FaultSettings& f) {
            f.errorStatus = 0x06;
            f.errorOn = {op, sub};
        };
    };
    const auto timeoutOn = [](int op, int sub) {
        return [op, sub](simdrive::FaultSettings& f) {
            f.timeout = true;
            f.timeoutOn = {op, sub};
        };
    };
    const auto corrupt = [](simdrive::FaultSettings& f) { f.corruptDebugInfo = true; };
    const std::vector<Case> cases = {
        {"org set-up fails", true, errorOn(0xC1, 0x91), kSubNotValid, 0},
        {"org scan fails", true, errorOn(0xC2, 0x85), kSubNotValid, 0},
        {"org scan times out", true, timeoutOn(0xC2, 0x85), kSubNotValid, 0},
        {"org debug read fails", true, errorOn(0xC2, 0x88), kSubNotValid, 0},
        {"org debug information corrupt", true, corrupt, kSubNotValid, 0},
        {"erase reference not taken", false, errorOn(0xC1, 0x92), kSubReference, 0},
        {"erase scan fails", false, errorOn(0xC2, 0x83), kSubNotValid, 0},
        {"erase scan times out", false, timeoutOn(0xC2, 0x83), kSubNotValid, 0},
        // The reference's own debug read takes an untagged block; the part's block is judged.
        {"erase debug information corrupt", false, corrupt, kSubNotValid, 0},
    };
    Start(std::string(test::kSeededPart) + "[Drive1]\nFlashPart=Seeded\nRunMode=MPISP\n", 1);
    simdrive::SimulatedDrive& drive = *simulation_->Drive(0);
    drive.SetHostTimeoutSeconds(5);
    // Must differ from anything a scan stores here. Status bytes hold one bit per die and this
    // flash yields at most 0x03, so 0x5A can only mean that nothing was written.
    constexpr std::uint8_t kUntouched = 0x5A;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearReport();
        auto& table = c.org ? org_ : erase_;
        std::fill(table.begin(), table.end(), kUntouched);
        auto settings = ScanSettings(16, 16);
        simdrive::FaultSettings faults;
        // Counts from the commands already run, because all cases share one drive. Four commands
        // carry part 0; the fault can then hit part 1 at the earliest.
        faults.afterCommands = drive.CommandsRun() + 4;   // part 0 runs clean
        c.fault(faults);
        drive.SetFaults(faults);
        const std::uint8_t result = c.org ? ScanOrg(0, settings) : ScanErase(0, settings);
        // Faults are lifted at once, so they cannot reach the next case.
        drive.SetFaults({});
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(report_[status::kErrorCode], c.org ? 0x30 : 0x32);
        EXPECT_EQ(report_[status::kSubCode], c.sub);
        // Read after the scan, since an erase scan may have turned more blocks of part 0 bad, and
        // those are in its table.
        const auto want = TableOf(drive.BadBlocks());
        EXPECT_EQ(Range(table, 0, 16), Range(want, 0, 16)) << "part 0 was taken";
        // The 48 entries of parts 1 to 3 must still hold the fill value: the failed part is not
        // stored even partly, and the step does not go on to later parts.
        EXPECT_EQ(Range(table, 16, 48), std::vector<std::uint8_t>(48 * kStatusEntryBytes, kUntouched));
    }
}

// A CE that stops answering: the drive reports the time-out, the part is still taken (the
// other CEs' blocks are real), and every block of the silent CE is recorded bad, never good.
TEST_F(BadBlockScans, ASilentCeIsRecordedBadWithATimeOut) {
    Start(std::string(test::kSeededPart) + "[Drive1]\nFlashPart=Seeded\nRunMode=MPISP\n", 1);
    simdrive::SimulatedDrive& drive = *simulation_->Drive(0);
    simdrive::FaultSettings faults;
    // Channel 2, CE 1, as the table offset checked below shows.
    faults.silentCes = {{2, 1}};
    drive.SetFaults(faults);
    for (bool org : {true, false}) {
        SCOPED_TRACE(org ? "org" : "erase");
        ClearReport();
        auto settings = ScanSettings(16, 16);
        auto& table = org ? org_ : erase_;
        EXPECT_EQ(org ? ScanOrg(0, settings) : ScanErase(0, settings), 1);
        EXPECT_EQ(report_[status::kErrorCode], org ? 0x30 : 0x32);
        EXPECT_EQ(report_[status::kSubCode], kSubTimeout);
        // A status entry is laid out as channel x 16 + CE x 4 + plane, so plane 3 of channel 2, CE
        // 1 is byte 39. The value 0x03 sets the bits of both dies.
        for (std::size_t f = 0; f < test::kSeededBlocks; ++f)
            for (std::size_t plane = 0; plane < test::kSeededPlanes; ++plane)
                EXPECT_EQ(table[f * kStatusEntryBytes + 2 * 16 + 1 * 4 + plane], 0x03) << "FBlock " << f;
    }
}

TEST_F(BadBlockScans, FBlockCountsTheTablesCannotHoldOrTheFlashDoesNotHave) {
    Start(std::string(test::kSeededPart) + "[Drive1]\nFlashPart=Seeded\nRunMode=MPISP\n", 1);
    // 4097 FBlocks per die: nothing is sent, the org scan writes no total-time line.
    auto tooMany = ScanSettings(16, 16, 4097 * 4);
    EXPECT_EQ(ScanOrg(0, tooMany), 0);
    EXPECT_EQ(report_[status::kSubCode], kSubTooMany);
    EXPECT_EQ(test::LogOf(report_).find("Total Time"), std::string::npos);
    ClearReport();
    EXPECT_EQ(ScanErase(0, tooMany), 0);
    EXPECT_EQ(report_[status::kErrorCode], 0x32);
    EXPECT_EQ(report_[status::kSubCode], kSubTooMany);
    EXPECT_TRUE(Seen().empty());

    // The settings claim 96 FBlocks, the flash has 64: the part across the end is taken with
    // the missing FBlocks bad, the part beyond it is not, and the scan fails.
    ClearReport();
    // Parts of 24 over 96 claimed FBlocks are 0..23, 24..47, 48..71 and 72..95. The third crosses
    // the end at 64, so its entries 64 to 71 are filled in as bad. The fourth starts beyond the
    // flash and ends the scan with sub code 2.
    auto larger = ScanSettings(24, 24, 96 * 4);
    EXPECT_EQ(ScanOrg(0, larger), 0);
    EXPECT_EQ(report_[status::kErrorCode], 0x30);
    EXPECT_EQ(report_[status::kSubCode], kSubOver);
    for (std::size_t f = 64; f < 72; ++f) EXPECT_EQ(org_[f * kStatusEntryBytes], 0x03) << "FBlock " << f;
}

// Nothing to scan is not reported as an error: no command goes out and both codes stay 0, even
// where the result is 0.
TEST_F(BadBlockScans, EmptySettingsSendNothing) {
    Start(std::string(test::kSeededPart) + "[Drive1]\nFlashPart=Seeded\nRunMode=MPISP\n", 1);
    auto noParts = ScanSettings(0, 0);
    // A part size of 0 is answered differently by the two scans: the original scan counts it as
    // done, the erase scan as failed.
    EXPECT_EQ(ScanOrg(0, noParts), 1);
    EXPECT_EQ(ScanErase(0, noParts), 0);
    // 3 blocks over 4 planes round down to 0 FBlocks, and both scans answer 0.
    auto noFBlocks = ScanSettings(16, 16, 3, 4);   // fewer blocks per die than planes
    EXPECT_EQ(ScanOrg(0, noFBlocks), 0);
    EXPECT_EQ(ScanErase(0, noFBlocks), 0);
    EXPECT_TRUE(Seen().empty());
    EXPECT_EQ(report_[status::kErrorCode], 0);
    EXPECT_EQ(report_[status::kSubCode], 0);
}

// Checks the parameter sector byte by byte: first and last FBlock at 0 and 2, mode and options at
// 4 to 7, five page slots from 8, seven column slots from 18, the part size at 32. Slots that are
// not used hold 0xFFFF, which keeps them apart from the valid page or column 0.
TEST(ScanOrgBadBlockParam, ListsPagesAndColumnsByMode) {
    struct Case {
        const char* name;
        std::uint32_t mode, pageBits, columnBits, optionA, optionB;
        std::vector<std::uint16_t> pages, columns;
        std::uint8_t byte5, byte6, byte7;
    };
    // Pages and columns come from bit masks. With 1152 pages, bits 2 and 3 (0x0C) select the last
    // two, 1150 and 1151. With 16 in word 135 the spare columns start at 16 x 1024 = 16384, chosen
    // with a second one 6 further on by the low two bits. Mode 0 lists page 0 alone and leaves
    // bytes 5 and 6 at 0 although option A is 0x8F; byte 7 follows option B in all three cases.
    const std::vector<Case> cases = {
        {"program mode ignores the lists", 0, 0x0F, 0x73, 0x8F, 0x04, {0}, {}, 0, 0, 1},
        {"read-page mode, every page and column", 1, 0x1F, 0x7F, 0x8F, 0x00, {0, 1, 1150, 1151}, {0, 6, 12, 16384, 16390}, 1, 0xFF, 0},
        {"read-page mode, last pages and spare columns", 2, 0x0C, 0x03, 0x0E, 0x04, {1150, 1151}, {16384, 16390}, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = ScanSettings(0x123, 0);
        SetWord(settings, 17, c.mode);
        SetWord(settings, 135, 16);
        SetWord(settings, 138, 1152);
        SetWord(settings, 163, c.pageBits);
        SetWord(settings, 164, c.columnBits);
        SetWord(settings, 165, c.optionA);
        SetWord(settings, 166, c.optionB);
        // Filled with 0xEE so that a byte the function leaves unwritten shows up, above all in the
        // tail, which must be cleared to 0.
        std::vector<std::uint8_t> sector(512, 0xEE);
        FillScanOrgBadBlockParam(sector.data(), settings.data(), 0x40, 0x7F);
        // Words are stored low byte first; the shift binds tighter than the OR, so only the second
        // byte is moved up.
        const auto u16 = [&](std::size_t at) { return static_cast<std::uint16_t>(sector[at] | sector[at + 1] << 8); };
        EXPECT_EQ(u16(0), 0x40);
        EXPECT_EQ(u16(2), 0x7F);
        EXPECT_EQ(sector[4], c.mode);
        EXPECT_EQ(sector[5], c.byte5);
        EXPECT_EQ(sector[6], c.byte6);
        EXPECT_EQ(sector[7], c.byte7);
        for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(u16(8 + 2 * i), i < c.pages.size() ? c.pages[i] : 0xFFFF) << i;
        for (std::size_t i = 0; i < 7; ++i)
            EXPECT_EQ(u16(18 + 2 * i), i < c.columns.size() ? c.columns[i] : 0xFFFF) << i;
        EXPECT_EQ(u16(32), 0x123);
        // Counts zeros from byte 34 to the end, so all 478 remaining bytes must be 0.
        EXPECT_EQ(std::count(sector.begin() + 34, sector.end(), 0), 512 - 34);
    }
}

}  // namespace
}  // namespace fabprobe

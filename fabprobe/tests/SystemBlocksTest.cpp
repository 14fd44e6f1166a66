// The system blocks chosen and proven on simulated drives: bad blocks avoided, failed proofs
// marked, CER mode, the boundary FBlock.
#include "steps/SystemBlocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ScanTestSupport.h"
#include "SimulatedDrives.h"
#include "commands/VendorCommands.h"
#include "fabprobe/FabprobeApi.h"
#include "fabprobe/ParamTable.h"

namespace fabprobe {
namespace {

// The shape of the drive as the parameter table describes it. The fields have to agree with each
// other, because nothing derives one from another: a chMap of 0x0F has four bits set and goes with
// channels = 4, while 0x01 goes with channels = 1.
struct Geometry {
    std::uint8_t chMap, ceMap, channels, ways, planes, dies;
    bool cer = false;
};

// Starts from an all-zero table and sets just the fields below. The interleave count is channels
// times ways, so kFourChannels gives 4 x 1 = 4 and the CER geometry gives 1 x 2 = 2.
std::vector<std::uint8_t> ParamTableFor(const Geometry& g) {
    std::vector<std::uint8_t> table(param::kSize, 0);
    table[param::kChMap] = g.chMap;
    table[param::kCeMap] = g.ceMap;
    table[param::kTotalChNum] = g.channels;
    table[param::kWays] = g.ways;
    table[param::kPlanes] = g.planes;
    table[param::kDiesPerCe] = g.dies;
    table[param::kInterleaves] = static_cast<std::uint8_t>(g.channels * g.ways);
    // Eight sectors of 512 bytes make the 4096-byte page that ExpectProven reads back; the two
    // have to change together.
    table[param::kSectorsPerPage] = 8;
    if (g.cer) table[param::kOptionBitsB] = 0x04;
    return table;
}

// Four candidates per FBlock, one per channel, on CE 0, die 0, plane 0.
constexpr Geometry kFourChannels{0x0F, 0x01, 4, 1, 1, 2};

// Valid for kFourChannels only: the channel runs fastest, then the block, so candidate 6 is
// channel 2 of block 1. The CER geometry has two candidates per FBlock and needs its own
// arithmetic.
simdrive::PhysicalAddress CandidateBlock(int index) { return {index % 4, 0, 0, 0, index / 4, 0}; }

// Compares the five fields that identify a block; the remaining member of the address plays no
// part in the match.
bool Contains(const std::vector<simdrive::PhysicalAddress>& blocks, const simdrive::PhysicalAddress& a) {
    return std::any_of(blocks.begin(), blocks.end(), [&](const auto& b) {
        return b.channel == a.channel && b.ce == a.ce && b.die == a.die && b.plane == a.plane && b.block == a.block;
    });
}

// Holds the buffers a caller would pass to the step. A test starts its drives first and then calls
// Choose, which works on these same members each time, so a test that calls it repeatedly has to
// clear total_ and report_ between calls.
class SystemBlocks : public test::SimulatedDrives {
protected:
    std::uint8_t Choose(int drive) {
        return VtlPtestSetSystemBlockAndBoundaryBlock(Drive(drive), settings_.data(), param_.data(), total_.data(), 512,
                                                      report_.data());
    }
    // The eight candidate numbers that the step wrote to bytes 32 to 39 of the parameter table.
    std::vector<int> Chosen() const { return {param_.begin() + 32, param_.begin() + 40}; }

    // The pages the proof programmed read back as its pattern.
    void ExpectProven(int drive, int index) {
        const auto a = CandidateBlock(index);
        std::vector<std::uint8_t> page(8 * 512), debug(512);
        // The step of 15 visits pages 0 and 15, the first and the last of the 16 pages.
        for (std::uint16_t p = 0; p < 16; p += 15) {
            ASSERT_EQ(dataInVendorCmdReadPhysicalPage(Drive(drive), page.data(), 8, debug.data(), 1,
                                                      static_cast<std::uint16_t>(a.block), p,
                                                      static_cast<std::uint8_t>(a.channel), 0, 0, 0x80, 0, 0xC5,
                                                      nullptr),
                      1);
            EXPECT_EQ(std::count(page.begin(), page.end(), 0x55), static_cast<long>(page.size()))
                << "candidate " << index << " page " << p;
        }
    }

    std::vector<std::uint8_t> settings_ = test::ScanSettings(16, 16);
    std::vector<std::uint8_t> param_ = ParamTableFor(kFourChannels);
    std::vector<std::uint8_t> total_ = std::vector<std::uint8_t>(kStatusTableBytes, 0);
    std::vector<std::uint8_t> report_ = std::vector<std::uint8_t>(status::kDefaultBlockSize, 0);
};

// Seeded drives, once with the total table the scans built and once with an empty one: either
// way the eight blocks are the first candidates that are good on the drive, each proven, and
// the candidates passed over are exactly the bad ones tried.
TEST_F(SystemBlocks, TheFirstGoodCandidatesAreChosenAndProven) {
    // Both drives share one part and one seed. The second is never scanned, so there the step has
    // to discover bad blocks through its own proofs.
    Start(std::string(test::kSeededPart) + "[Drive1]\nFlashPart=Seeded\nSeed=21\nRunMode=MPISP\n" +
              "[Drive2]\nFlashPart=Seeded\nSeed=21\nRunMode=MPISP\n",
          2);
    for (int drive : {0, 1}) {
        const bool scanned = drive == 0;
        SCOPED_TRACE(scanned ? "after the scans" : "with an empty total table");
        std::fill(total_.begin(), total_.end(), 0);
        std::fill(report_.begin(), report_.end(), 0);
        if (scanned) {
            std::vector<std::uint8_t> org(kStatusTableBytes, 0), erase(kStatusTableBytes, 0), program(kStatusTableBytes, 0);
            std::vector<std::uint8_t> bitmap(kBitMapBytes, 0);
            ASSERT_EQ(VtlPtestScanOrgBadBlock(Drive(drive), org.data(), 512, settings_.data(), report_.data()), 1);
            ASSERT_EQ(VtlPtestScanEraseBadBlock(Drive(drive), erase.data(), 512, total_.data(), 512, settings_.data(),
                                                report_.data()),
                      1);
            ASSERT_EQ(VtlPtestGenBadBlockBitMap(param_.data(), org.data(), 512, erase.data(), 512, program.data(), 512,
                                                total_.data(), 512, bitmap.data(), 528, report_.data()),
                      1);
        }
        EXPECT_EQ(Choose(drive), 1);

        const auto bad = simulation_->Drive(static_cast<std::size_t>(drive))->BadBlocks();
        std::vector<int> expected;
        // The expectation comes from the simulation's own list of bad blocks, walked in candidate
        // order until eight good ones are found.
        for (int i = 0; expected.size() < 8; ++i)
            if (!Contains(bad, CandidateBlock(i))) expected.push_back(i);
        // Without a bad block among the first eight, the list would be 0 to 7 and the test would
        // not exercise passing over at all.
        ASSERT_NE(expected.back(), 7) << "no bad block among the candidates: choose another seed";
        EXPECT_EQ(Chosen(), expected);
        for (int index : expected) ExpectProven(drive, index);
        for (int i = 0; i < expected.back(); ++i) {
            const auto a = CandidateBlock(i);
            // An FBlock takes 64 bytes of the total table and a channel 16 of them, with the
            // candidate in bit 0. Candidate 6 is therefore looked up at 1 x 64 + 2 x 16 = 96.
            EXPECT_EQ((total_[static_cast<std::size_t>(a.block) * 64 + static_cast<std::size_t>(a.channel) * 16] & 1) != 0,
                      Contains(bad, a))
                << "candidate " << i;
        }
        // The boundary is the first FBlock after the one holding the last system block: a last
        // candidate of 8 gives 8 / 4 + 1 = 3.
        EXPECT_EQ(ParamTableView(param_.data()).SysBlockCnt(), expected.back() / 4 + 1);
        if (!scanned) {
            // The failed erase of a bad candidate stays in the report although the step as a whole
            // returned 1, so an error code alone does not mean that the choice failed.
            EXPECT_EQ(report_[status::kErrorCode], kSysBlockError);
            EXPECT_EQ(report_[status::kSubCode], sysblocksub::kEraseFailed);
        }
    }
}

TEST_F(SystemBlocks, CandidatesMarkedBadArePassedOver) {
    Start("[Drive1]\nRunMode=MPISP\n", 1);
    struct Case {
        const char* name;
        std::vector<int> marked;
        std::vector<int> chosen;
        std::uint16_t boundary;
    };
    // Marks candidates 0 to 246, which leaves exactly eight, 247 to 254. The last of them lies in
    // FBlock 254 / 4 = 63, hence the expected boundary of 64.
    std::vector<int> upTo246(247);
    for (int i = 0; i < 247; ++i) upTo246[static_cast<std::size_t>(i)] = i;
    const std::vector<Case> cases = {
        {"none marked", {}, {0, 1, 2, 3, 4, 5, 6, 7}, 2},
        {"candidate 3 marked", {3}, {0, 1, 2, 4, 5, 6, 7, 8}, 3},
        {"the last system block on the last candidate", upTo246, {247, 248, 249, 250, 251, 252, 253, 254}, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(total_.begin(), total_.end(), 0);
        std::fill(report_.begin(), report_.end(), 0);
        for (int i : c.marked) {
            const auto a = CandidateBlock(i);
            total_[static_cast<std::size_t>(a.block) * 64 + static_cast<std::size_t>(a.channel) * 16] |= 1;
        }
        EXPECT_EQ(Choose(0), 1);
        EXPECT_EQ(Chosen(), c.chosen);
        EXPECT_EQ(ParamTableView(param_.data()).SysBlockCnt(), c.boundary);
        // Passing over a block that is already marked is no failure, so nothing is recorded.
        EXPECT_EQ(report_[status::kErrorCode], 0);
    }
}

TEST_F(SystemBlocks, TheProofLogsItsStepsAndTheChoice) {
    Start("[Drive1]\nRunMode=MPISP\n", 1);
    ASSERT_EQ(Choose(0), 1);
    const std::string log = test::LogOf(report_);
    // The checksum is the plain sum of the programmed bytes: 16 pages x 4096 bytes x 0x55 =
    // 0x00550000. A change to the page count, the page size or the pattern changes both checksum
    // lines.
    const std::string first =
        "\n\nPtestVerifySysBlk:Enter.\n"
        "Physical Erase Plane OK. [Block:=0, Plane:0, Intlv:0, Ch:0, Ce:0, Die:0] \n"
        "Program FlashPage OK.\n"
        "VerifySysBlk Buf Check Sum: 0x00550000\n"
        "PtestCompareInfoCheckSum Info Block Address:[Block:0Plane:0Intlv:0Ce:0Die:0Ch:0\n"
        "Info Block 0.Check Sum = 0x00550000\n"
        "Verify Sys Blk_PtestCompareInfoCheckSum Done!\n"
        "PtestVerifySysBlk:completed.\n\n"
        "System block Index 0 : FBlock=0, logical Intlv=0, physical Die=0, physical Ch=0, physical Ce=0,Plane=0\n";
    EXPECT_EQ(log.substr(0, first.size()), first);
    EXPECT_NE(log.find("System block Index 7 : FBlock=1, logical Intlv=0, physical Die=0, physical Ch=3, physical Ce=0,"
                       "Plane=0\nDone!\n"),
              std::string::npos);
}

// A drive on which every proof fails at the same stage: each candidate is marked bad, the
// failure's sub code is recorded, the channels are flagged for the caller, and the step fails
// when the candidates run out.
TEST_F(SystemBlocks, FailedProofsMarkTheCandidateAndRecordTheirStage) {
    struct Case {
        const char* name;
        int opcode, subOperation;
        std::uint8_t sub;
    };
    const std::vector<Case> cases = {
        {"erase", 0xC0, 0x03, sysblocksub::kEraseFailed},
        {"page program", 0xC1, 0x83, sysblocksub::kProgramFailed},
        {"checksum read", 0xC2, 0x82, sysblocksub::kCheckSumReadFailed},
    };
    Start("[Drive1]\nRunMode=MPISP\n", 1);
    simdrive::SimulatedDrive& drive = *simulation_->Drive(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Marks left by the previous case would make the step pass over these candidates without a
        // proof, and the new stage's sub code would never be recorded.
        std::fill(total_.begin(), total_.end(), 0);
        std::fill(report_.begin(), report_.end(), 0);
        simdrive::FaultSettings faults;
        faults.errorStatus = 0x06;
        // Limits the fault to one opcode and sub-operation, so the stages before it still succeed
        // and the proof stops exactly there.
        faults.errorOn = {c.opcode, c.subOperation};
        drive.SetFaults(faults);
        EXPECT_EQ(Choose(0), 0);
        drive.SetFaults({});
        EXPECT_EQ(report_[status::kErrorCode], kSysBlockError);
        EXPECT_EQ(report_[status::kSubCode], c.sub);
        for (int i = 0; i < 255; ++i) {
            const auto a = CandidateBlock(i);
            EXPECT_EQ(total_[static_cast<std::size_t>(a.block) * 64 + static_cast<std::size_t>(a.channel) * 16], 1) << i;
        }
        // The flags lie four bytes apart, one group per channel; the check after the loop shows
        // that the neighbouring byte of channel 0 stays clear.
        for (std::size_t ch = 0; ch < 4; ++ch) EXPECT_EQ(report_[status::kStepResultArea + ch * 4], 1) << ch;
        EXPECT_EQ(report_[status::kStepResultArea + 1], 0);
    }
}

TEST_F(SystemBlocks, CerModeTakesDieZeroAndReservesTheOtherDiesForTheCopies) {
    Start("[Drive1]\nRunMode=MPISP\n", 1);
    // One channel, one CE, two dies: even candidates are on die 0, odd ones on die 1.
    param_ = ParamTableFor({0x01, 0x01, 1, 2, 1, 2, true});
    ASSERT_EQ(Choose(0), 1);
    // With two candidates per FBlock, die 0 of FBlock n is candidate 2n, and the last choice, 14,
    // puts the boundary at 14 / 2 + 1 = 8.
    EXPECT_EQ(Chosen(), (std::vector<int>{0, 2, 4, 6, 8, 10, 12, 14}));
    EXPECT_EQ(ParamTableView(param_.data()).SysBlockCnt(), 8);
    std::vector<std::uint8_t> reserved(kStatusTableBytes, 0);
    reserved[0 * 64] = 0x02;   // the information-block copies, FBlocks 0 and 1, die 1
    reserved[1 * 64] = 0x02;
    // Comparing the whole table also shows that the die-1 candidates passed over later are not
    // marked bad: only the two reservations remain.
    EXPECT_EQ(total_, reserved);
    const std::string log = test::LogOf(report_);
    std::size_t passedOver = 0;
    for (std::size_t at = log.find("CER only use Die 0"); at != std::string::npos; at = log.find("CER only use Die 0", at + 1))
        ++passedOver;
    // Die-1 candidates 5 to 13 are proven and passed over; 1 and 3 were already reserved.
    EXPECT_EQ(passedOver, 5u);
    EXPECT_NE(log.find("CER System block Index 1 : FBlock=1, logical Intlv=0, physical Die=0"), std::string::npos);
}

}  // namespace
}  // namespace fabprobe

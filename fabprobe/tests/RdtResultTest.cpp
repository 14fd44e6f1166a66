// RDT results against simulated drives that ran their RDT firmware: the search, the report
// check in its modes and failure classes, write-back round trips and the log's bound.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SimulatedDrives.h"
#include "SystemAreaTestSupport.h"
#include "fabprobe/FabprobeApi.h"
#include "fabprobe/ParamTable.h"
#include "steps/RdtResult.h"

namespace fabprobe {
namespace {

// 16 KB pages: the record takes pages 0 to 9 of a save block.
constexpr const char* kRdtPart = R"(
[FlashPart.Rdt]
Channels=2
CesPerChannel=2
DiesPerCe=2
PlanesPerDie=2
BlocksPerPlane=32
PagesPerBlock=16
PageDataBytes=16384
SpareBytes=1024
FlashId=2C A4 64 32 AA 04
[FlashPart.Worn]
Channels=2
CesPerChannel=2
DiesPerCe=2
PlanesPerDie=2
BlocksPerPlane=32
PagesPerBlock=16
PageDataBytes=16384
SpareBytes=1024
FlashId=2C A4 64 32 AA 04
GrownBadPerMillionErases=600000
)";
// Sectors of 512 bytes in a 16384-byte page. Transfers that include the spare area ask for kS + 1
// = 33 sectors, and the spare bytes then start at kS * 512.
constexpr std::uint8_t kS = 32;
// At 64 bytes per FBlock this covers FBlocks 0 to 4095.
constexpr std::size_t kStatusBytes = 0x40000;

// Has to agree with the geometry in kRdtPart, because the tests hand it to the calls as the
// description of that flash. Multi-byte fields get only their low byte, the rest being zero
// already, so values here must stay below 256.
std::vector<std::uint8_t> ParamTableOfRdtPart() {
    std::vector<std::uint8_t> t(param::kSize, 0);
    t[param::kChMap] = 0x03;
    t[param::kCeMap] = 0x03;
    t[param::kPlanes] = 2;
    t[param::kDiesPerCe] = 2;
    t[param::kSectorsPerPage] = kS;
    t[param::kTotalFBlock] = 32;
    t[param::kPagesPerBlock] = 16;
    t[param::kPagePerSlcBlock] = 1;
    return t;
}

// The table holds 64 bytes per FBlock, 16 per channel, 4 per CE and one per plane, with one bit
// per die in that byte. FBlock 12, channel 0, CE 1, die 1, plane 0 is therefore byte 12 * 64 + 4 =
// 772, bit 1. The shift binds tighter than the mask, so the result is that single bit.
bool Marked(const std::vector<std::uint8_t>& status, int block, int ch, int ce, int die, int plane) {
    return status[static_cast<std::size_t>(block) * 64 + ch * 16 + ce * 4 + plane] >> die & 1;
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Fixture for the report calls. Its buffers outlive a single call, and Check() clears none of
// them, so a test that runs several checks has to reset the report, the marks or the record itself
// wherever old contents could satisfy an expectation. In the report, byte 0 holds the failure code
// and byte 1 its sub-code; zero in byte 0 means no failure.
class RdtResults : public test::SimulatedDrives {
protected:
    // The part definitions go in front, so the drive sections can name Rdt or Worn as their
    // FlashPart.
    void StartDrives(const std::string& drives, std::uint8_t count) { Start(std::string(kRdtPart) + drives, count); }

    // The text starts at 0x4200 and its length is the little-endian number in bytes 4 to 7; no
    // terminator is relied on. The top byte is widened to unsigned first, because shifting a value
    // of 0x80 or more by 24 as an int would reach the sign bit.
    std::string Log() const {
        const std::uint32_t length = report_[4] | report_[5] << 8 | report_[6] << 16 | static_cast<std::uint32_t>(report_[7]) << 24;
        return std::string(reinterpret_cast<const char*>(report_.data()) + 0x4200, length);
    }
    // This zeroes the length as well, so Log() is empty until the next call writes something.
    void ClearReport() { std::fill(report_.begin(), report_.end(), 0); }
    // The mode travels in byte 0 of the same buffer that receives the record, so it has to be
    // stored before each call. A successful read puts "RDT@" over it; an erase leaves the mode
    // byte behind, which is why tests copy rdt_ before they erase.
    std::uint8_t Check(int drive, std::uint8_t mode) {
        rdt_[0] = mode;
        return VtlPtestCheckRDTReport(Drive(drive), rdt_.data(), status_.data(), table_.data(), nullptr, report_.data());
    }
    // Counts over one snapshot of the command record. The pairs used below are 0xC0/0x03 for
    // erasing a block, 0xC1/0x83 for programming a page, 0xC2/0x4E for the reads of the search and
    // 0xC2/0x8A for the RDT page reads of the check.
    std::size_t CommandsSeen(std::uint8_t opcode, std::uint8_t subOp) {
        const auto seen = Seen();
        return static_cast<std::size_t>(std::count_if(seen.begin(), seen.end(), [&](const test::SeenCommand& c) {
            return c.Opcode() == opcode && c.SubOp() == subOp;
        }));
    }
    // From now on, every RDT page read after `after` more commands fails.
    void FailRdtReadsAfter(int drive, std::uint64_t after) {
        simdrive::FaultSettings faults;
        // The threshold is an absolute command count, so the commands the drive has already run
        // are added to the relative number.
        faults.afterCommands = simulation_->Drive(static_cast<std::size_t>(drive))->CommandsRun() + after;
        faults.errorStatus = 0x0281;
        // Only this read is made to fail, although other commands, such as the debug reads in
        // between, still count towards the threshold.
        faults.errorOn = {0xC2, 0x8A};
        simulation_->Drive(static_cast<std::size_t>(drive))->SetFaults(faults);
    }

    std::vector<std::uint8_t> table_ = ParamTableOfRdtPart();
    // Serves as input and output: the mode byte goes in, the ten-page record comes out.
    std::vector<std::uint8_t> rdt_ = std::vector<std::uint8_t>(rdtrecord::kBytes, 0);
    std::vector<std::uint8_t> status_ = std::vector<std::uint8_t>(kStatusBytes, 0);
    std::vector<std::uint8_t> report_ = std::vector<std::uint8_t>(status::kDefaultBlockSize, 0);
};

TEST_F(RdtResults, TheSearchStopsAtTheFirstPageThatCarriesBothRecords) {
    // Main at FBlock 3, plane 1, die 0, CE 1, channel 1; backup behind it in scan order.
    StartDrives("[Drive1]\nFlashPart=Rdt\nRunMode=RDT\nRdtMainBlock=1:1:0:1:3\nRdtBackupBlock=0:0:1:1:3\n", 1);
    std::uint8_t info[16];
    // The filler makes an unwritten byte visible: the zeros expected below, such as the high byte
    // of each FBlock number, must really have been stored.
    std::fill(std::begin(info), std::end(info), 0xAA);
    // The text pointer has to be the 0x4200 offset that Log() reads from.
    LogCtx ctx{report_.data(), reinterpret_cast<char*>(report_.data() + 0x4200), report_.size()};
    ASSERT_EQ(PtestSearchRdtResult(Drive(0), table_.data(), info, &ctx), 1);
    // Each record address takes eight bytes: channel, CE, die, plane, FBlock low and high byte,
    // SaveCnt and IntlvAddr. The main record comes first and the backup follows at byte 8.
    EXPECT_EQ(std::vector<std::uint8_t>(info, info + 8), (std::vector<std::uint8_t>{1, 1, 0, 1, 3, 0, 1, 2 * 2 + 1}));
    EXPECT_EQ(std::vector<std::uint8_t>(info + 8, info + 14), (std::vector<std::uint8_t>{0, 0, 1, 1, 3, 0}));
    // FBlocks 0 to 2 (16 positions each), plane 0 of FBlock 3, then die 0 of plane 1 up to CE 1 channel 1.
    EXPECT_EQ(CommandsSeen(0xC2, 0x4E), 3u * 16 + 8 + 4);
    const std::string log = Log();
    EXPECT_NE(log.find("Find RDTSaveBlockAddrInfo!!\nRDTSaveBlock_Main CH : 0x01 CE : 0x01 Die : 0x00 Plane : 0x01 "
                       "Blockddr : 0x0003 SaveCnt : 0x01 IntlvAddr : 0x05\nRDTSaveBlock_Backup CH : 0x00"),
              std::string::npos)
        << log;
}

TEST_F(RdtResults, ASearchWithoutRecordsOrWithAFailedReadAnswersZero) {
    StartDrives("[Drive1]\nFlashPart=Rdt\nRunMode=MPISP\n[Drive2]\nFlashPart=Rdt\nRunMode=RDT\n", 2);
    LogCtx ctx{report_.data(), reinterpret_cast<char*>(report_.data() + 0x4200), report_.size()};
    std::uint8_t info[16] = {};
    EXPECT_EQ(PtestSearchRdtResult(Drive(0), table_.data(), info, &ctx), 0);
    // One FBlock has 2 channels x 2 CEs x 2 dies x 2 planes = 16 positions. The 128 reads show
    // that the search gives up after FBlock 7, although the part has 32.
    EXPECT_EQ(CommandsSeen(0xC2, 0x4E), 8u * 16);
    EXPECT_EQ(report_[0], 0) << "the search records nothing itself";

    simdrive::FaultSettings faults;
    faults.errorStatus = 0x0281;
    // This fails the search's own read, so the first position scanned is already the one named in
    // the log.
    faults.errorOn = {0xC2, 0x4E};
    simulation_->Drive(1)->SetFaults(faults);
    EXPECT_EQ(PtestSearchRdtResult(Drive(1), table_.data(), info, &ctx), 0);
    EXPECT_NE(Log().find("read Physical Page Fail! block : 0x00 CE : 0x00 Die : 0x00 Plane : 0x00 Blockddr : 0x0000"),
              std::string::npos);
}

TEST_F(RdtResults, TheReportListsCountsFailuresAndEccAndMarksTheFailingBlocks) {
    StartDrives("[Drive1]\nFlashPart=Rdt\nRunMode=RDT\nRdtLoops=2\nRdtTemperature=51\nRdtFailLimit=3\n"
                "RdtEraseFail=0:1:1:0:12\nRdtProgramFail=1:0:0:1:20:5\nRdtReadFail=1:1:1:1:25:7\n",
                1);
    // The read failure recurs in both loops, which gives 1 erase + 1 program + 2 read failures =
    // 4. The fault settings list channel, CE, die, plane and FBlock, then a page for program and
    // read failures, so the program failure on FBlock 20, page 5 appears as BlkAddr 0x0014 and
    // Page 0x0005.
    ASSERT_EQ(Check(0, 0), 1) << Log();
    EXPECT_EQ(report_[0], 0);
    EXPECT_EQ(std::string(rdt_.begin(), rdt_.begin() + 4), "RDT@");
    const std::string log = Log();
    for (const char* line : {"RDT_TotalFail_Cnt : 0x0004\n", "RDT_EraseFail_Cnt : 0x0001\n", "RDT_ProgramFail_Cnt : 0x0001\n",
                             "RDT_ReadFail_Cnt : 0x0002\n", "gRDT_Temperature_MAX : 0x33\n",
                             // four failures over a limit of three
                             "g16RDT_ErrorCode : 0x0010\n",
                             "RDT_TimeOut_Bad->Index : 0x01 Loop : 0x01 FailType(0:E, 1:P, 2:R) : 0x01 OpMode(0:S, 2:T) : "
                             "0x00 CH : 0x01 CE : 0x00 Die : 0x00 Plane : 0x01 BlkAddr : 0x0014 Page : 0x0005 "
                             "Temperature : 0x33\n",
                             "CheckRDT_Report Done!!\n", "VtlPtestCheckRDTReport: Total Time = 0x00000000 sec \n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    // The read failure of the second loop counts and marks, but was listed in the first.
    EXPECT_EQ(Count(log, "RDT_TimeOut_Bad->Index"), 3u);
    EXPECT_EQ(Count(log, " MaxECC_Bit: 0x"), 128u);
    EXPECT_EQ(Count(log, "\n BLOCK: 0x"), 2u);
    EXPECT_EQ(Count(log, "\nEnter Pretest_CheckRDT_Report:"), 2u);
    // Page 0 of the first position (it carries both records) twice, then pages 0 to 9 twice each.
    EXPECT_EQ(CommandsSeen(0xC2, 0x8A), 2u + 10 * 2);

    EXPECT_TRUE(Marked(status_, 12, 0, 1, 1, 0));
    EXPECT_TRUE(Marked(status_, 20, 1, 0, 0, 1));
    EXPECT_TRUE(Marked(status_, 25, 1, 1, 1, 1));
    EXPECT_TRUE(Marked(status_, 0, 0, 0, 0, 0)) << "main save block";
    EXPECT_TRUE(Marked(status_, 0, 1, 0, 0, 0)) << "backup save block";
    // Counting bits over the whole table catches stray marks as well. Three failing blocks and two
    // save blocks make five; the repeated read failure hits a bit that is already set.
    std::size_t bits = 0;
    for (std::uint8_t b : status_) bits += static_cast<std::size_t>(__builtin_popcount(b));
    EXPECT_EQ(bits, 5u);
}

TEST_F(RdtResults, APassingDriveAndTheModesThatReadWithoutMarkingItsSaveBlocks) {
    StartDrives("[Drive1]\nFlashPart=Rdt\nRunMode=RDT\n", 1);
    ASSERT_EQ(Check(0, 0), 1);
    // Matching both lines as one string proves that nothing was logged between the error code and
    // the total.
    EXPECT_NE(Log().find("g16RDT_ErrorCode : 0x0000\nTotalFail_Cnt is 0x00\n"), std::string::npos)
        << "a pass: no failure entry, no over-size line";
    const std::vector<std::uint8_t> image = rdt_;

    // Mode 2 reads and logs the same and leaves both save blocks unmarked.
    ClearReport();
    // The table is deliberately not cleared here. It comes out of a mode 0 check, which marks the
    // save blocks, so mode 2 has to remove those bits and not merely refrain from setting them.
    ASSERT_EQ(Check(0, 2), 1);
    EXPECT_EQ(rdt_, image);
    EXPECT_NE(Log().find(" Read Rdt and Unmard Bad\n"), std::string::npos);
    EXPECT_FALSE(Marked(status_, 0, 0, 0, 0, 0));
    EXPECT_FALSE(Marked(status_, 0, 1, 0, 0, 0));

    // Any other mode byte reads only: the marks stay as they are, and no mode line is written.
    status_[0] = 0x01;
    ClearReport();
    // 0x52 is 'R', the first byte of "RDT@", so a buffer that still holds an earlier record asks
    // for exactly this read-only behaviour.
    ASSERT_EQ(Check(0, 0x52), 1);
    EXPECT_EQ(rdt_, image);
    EXPECT_EQ(status_[0], 0x01);
    EXPECT_FALSE(Marked(status_, 0, 1, 0, 0, 0));
    EXPECT_EQ(Log().find("Unmard"), std::string::npos);
    // Mode 0 writes this heading twice; the single one left here belongs to the call itself and
    // not to a mode.
    EXPECT_EQ(Count(Log(), "Enter Pretest_CheckRDT_Report:"), 1u);
}

// The record carries the program times the firmware measured, 64 of each kind at 2080 (SLC)
// and 2208 (TLC): the slowest is the drive's setting (by default one that passes the demo's
// limits), the rest lie a little below it.
TEST_F(RdtResults, TheRecordCarriesEachDrivesSlcAndTlcProgramTimes) {
    StartDrives("[Drive1]\nFlashPart=Rdt\nRunMode=RDT\n"
                "[Drive2]\nPort=2\nFlashPart=Rdt\nRunMode=RDT\nSeed=7\nRdtSlcTProg=333\nRdtTlcTProg=1500\n",
                2);
    struct Expect {
        int drive;
        unsigned slc, tlc;
    };
    for (const Expect& e : {Expect{0, 210, 850}, Expect{1, 333, 1500}}) {
        SCOPED_TRACE(e.drive);
        // Without this, the second drive's check could pass on values left over from the first
        // drive.
        std::fill(rdt_.begin(), rdt_.end(), 0);
        ASSERT_EQ(Check(e.drive, 0x52), 1) << Log();
        // Each table is 64 little-endian 16-bit values, 128 bytes, so the one at 2080 ends exactly
        // where the one at 2208 begins.
        for (auto [at, slowest] : {std::pair<std::size_t, unsigned>{2080, e.slc}, {2208, e.tlc}}) {
            unsigned max = 0, min = 0xFFFF;
            for (std::size_t i = 0; i < 64; ++i) {
                const unsigned v = rdt_[at + 2 * i] | rdt_[at + 2 * i + 1] << 8;
                max = std::max(max, v);
                min = std::min(min, v);
            }
            EXPECT_EQ(max, slowest) << at;
            // The spread allowed is a sixteenth of the slowest time, plus one for rounding. For
            // 333 that is 333 - 20 - 1, so no value may be below 312.
            EXPECT_GE(min, slowest - slowest / 16 - 1) << at;
        }
    }
}

TEST_F(RdtResults, EraseModeClearsTheSaveBlocksAndLaterChecksFindNothing) {
    StartDrives("[Drive1]\nFlashPart=Rdt\nRunMode=RDT\n", 1);
    status_[0] = 0x01;   // the main save block, marked by an earlier check
    status_[16] = 0x01;  // the backup
    // Erasing needs the same search first, and clears the marks of the blocks it erased along with
    // their contents.
    ASSERT_EQ(Check(0, 1), 1) << Log();
    EXPECT_EQ(CommandsSeen(0xC0, 0x03), 2u);
    EXPECT_EQ(status_[0], 0);
    EXPECT_EQ(status_[16], 0);
    // The pattern stops after "CH: 0x0" so that it matches both channel 0x00 and channel 0x01.
    EXPECT_EQ(Count(Log(), " Erase Rdt result Plane Block success. BLOCK: 0x0000 CH: 0x0"), 2u);
    EXPECT_EQ(Log().find("RDT_TotalFail_Cnt"), std::string::npos) << "erasing reads nothing";

    ClearReport();
    Forget();
    // With both copies gone, the search comes up empty, and that counts as a failure in erase mode
    // too: code 0x35, sub-code 2.
    EXPECT_EQ(Check(0, 1), 0);
    EXPECT_EQ(report_[0], 0x35);
    EXPECT_EQ(report_[1], 2);
    EXPECT_NE(Log().find("No RDTSaveBlock!!\n"), std::string::npos);
    EXPECT_EQ(CommandsSeen(0xC0, 0x03), 0u) << "nothing erased when nothing was found";
}

// Each failing read has to be told apart by its sub-code: 4 for the scan, 3 for a first read of
// any page, and 5, 6 and 7 for the second read of page 0, page 1 and later pages.
TEST_F(RdtResults, ReadFailuresEndTheCheckWithTheirSubCodes) {
    struct Case {
        const char* name;
        std::uint64_t after;   // commands before the first failing RDT read
        std::uint8_t sub;
        const char* line;
    };
    // Every RDT read is a page read and its debug read: the scan reads page 0 of the first
    // position twice (4 commands; it carries both records), then every page of the main block twice.
    const Case cases[] = {
        {"second read of the scan", 2, 4, "Step 2 : Find RDTSaveBlockAddrInfo ReadRAM Error!! Page = 0x00\nTempReadData[0x00] : 0x"},
        {"first read of page 0", 4, 3, "Step 3-0 : Read RDTSaveBlock_Main Error!!\nusVndrReadCmdInfo.uStatus = 0x00"},
        {"second read of page 0", 6, 5, "Step 3-0 : Read RDTSaveBlock_Main ReadRAM Error!!\nTempReadData[0x00]"},
        {"first read of page 1", 8, 3, "Step 3-1 : Read RDTSaveBlock_Main Error!!\n"},
        {"second read of page 1", 10, 6, "Step 3-1 : Read RDTSaveBlock_Main ReadRAM Error!!\n"},
        {"second read of page 2", 14, 7, "Step 3-2 : Read RDTSaveBlock_Main ReadRAM Error!! Page = 0x02\n"},
    };
    // The record carries one erase failure, so there is a block that would be marked if marks were
    // set before the whole record had been read.
    StartDrives("[Drive1]\nFlashPart=Rdt\nRunMode=RDT\nRdtEraseFail=0:0:0:0:9\n", 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearReport();
        std::fill(status_.begin(), status_.end(), 0);
        FailRdtReadsAfter(0, c.after);
        EXPECT_EQ(Check(0, 0), 0);
        EXPECT_EQ(report_[0], 0x35);
        EXPECT_EQ(report_[1], c.sub);
        EXPECT_NE(Log().find(c.line), std::string::npos) << Log();
        EXPECT_EQ(Log().find("CheckRDT_Report Done!!"), std::string::npos);
        // All bytes must be zero, because the table was cleared at the start of this case.
        EXPECT_EQ(std::count(status_.begin(), status_.end(), 0), static_cast<std::ptrdiff_t>(status_.size()))
            << "a failing check leaves the block-status table alone";
        // The fault is lifted so that the next case starts from a healthy drive and sets its own
        // threshold.
        simulation_->Drive(0)->SetFaults({});
    }
}

TEST_F(RdtResults, SavedRecordsReadBackAsTheFirmwareLeftThem) {
    StartDrives("[Drive1]\nFlashPart=Rdt\nRunMode=RDT\nRdtReadFail=1:0:1:0:17:3\n", 1);
    ASSERT_EQ(Check(0, 0x52), 1);
    // Taken before the erase below, which stores its mode in byte 0 of rdt_.
    const std::vector<std::uint8_t> image = rdt_;
    ASSERT_EQ(Check(0, 1), 1);   // the drive's copies are gone

    ClearReport();
    Forget();
    std::fill(status_.begin(), status_.end(), 0);
    // The image itself names the two blocks to write to. 320 is its length in sectors: ten pages
    // of 32.
    ASSERT_EQ(VtlPtestSaveOriRdtResult(Drive(0), table_.data(), const_cast<std::uint8_t*>(image.data()), 320,
                                       status_.data(), report_.data()),
              1)
        << Log();
    // One erase per save block, since a page can only be programmed into an erased block.
    EXPECT_EQ(CommandsSeen(0xC0, 0x03), 2u);
    EXPECT_EQ(CommandsSeen(0xC1, 0x83), 20u) << "ten pages per block";
    EXPECT_TRUE(Marked(status_, 0, 0, 0, 0, 0));
    EXPECT_TRUE(Marked(status_, 0, 1, 0, 0, 0));
    EXPECT_NE(Log().find("Physical Erase Plane OK. [Block:=0, Plane:0, Ch:1, Ce:0, Die:0] \n"), std::string::npos) << Log();
    EXPECT_NE(Log().find("PtestProgRdtResultBack sucess.\nExit PtestSaveOriRdtResult, uStatus = 1\n"), std::string::npos);

    // The written pages carry '.', "RDT@" and their number in their plane's spare slot.
    std::vector<std::uint8_t> page((kS + 1) * 512);
    // This reads page 9, the last one, of the backup on channel 1, spare sector included.
    ASSERT_EQ(VtlDataInVendorCmdReadPhysicalPageForRDT(Drive(0), page.data(), kS + 1, 0, 9, 1, 0, 0, 0x80, 0, 0xCD,
                                                       report_.data()),
              1);
    // Plane 0's slot starts 16 bytes into the spare sector. The six bytes are the five characters
    // and then the page number, 9.
    EXPECT_EQ(std::string(page.begin() + kS * 512 + 16, page.begin() + kS * 512 + 22), std::string(".RDT@\x09"));

    // Cleared so that the comparison below can only succeed on what the drive returns.
    std::fill(rdt_.begin(), rdt_.end(), 0);
    ASSERT_EQ(Check(0, 0x52), 1);
    EXPECT_EQ(rdt_, image);
}

// Both addresses in the image have to be checked before the first erase. A bad backup address must
// also stop the write to the valid main block, or the drive would lose a block and still not hold
// a full pair.
TEST_F(RdtResults, AWriteBackNeverTouchesAnAddressOutsideTheFlash) {
    StartDrives("[Drive1]\nFlashPart=Rdt\nRunMode=RDT\n", 1);
    ASSERT_EQ(Check(0, 0x52), 1);
    struct Case {
        const char* name;
        std::size_t at;
        std::uint8_t value;
    };
    // Channels, CEs, dies and planes each run from 0 to 1 on this part. The last case changes the
    // high byte of the FBlock number, which gives 0x1300 = 4864: beyond the part's 32 and also
    // beyond the 4096 that the block-status table covers.
    const Case cases[] = {
        {"channel not in the map", rdtrecord::kBackupRecord + 0, 2},
        {"CE beyond the table", rdtrecord::kMainRecord + 1, 9},
        {"die beyond the part", rdtrecord::kMainRecord + 2, 2},
        {"plane beyond the part", rdtrecord::kBackupRecord + 3, 0x80},
        {"FBlock beyond the part", rdtrecord::kMainRecord + 5, 0x13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy per case keeps exactly one byte wrong at a time.
        std::vector<std::uint8_t> image = rdt_;
        image[c.at] = c.value;
        ClearReport();
        Forget();
        EXPECT_EQ(VtlPtestSaveOriRdtResult(Drive(0), table_.data(), image.data(), 320, status_.data(), report_.data()), 0);
        EXPECT_EQ(CommandsSeen(0xC0, 0x03) + CommandsSeen(0xC1, 0x83), 0u);
        // The write-back reports under its own code, 0x3F, where sub-code 2 is a refused address.
        EXPECT_EQ(report_[0], 0x3F);
        EXPECT_EQ(report_[1], 2);
        EXPECT_NE(Log().find("PtestProgRdtResultBack Fail.\nFail!(ErrorCode= 0x00)\nExit PtestSaveOriRdtResult, uStatus = 0"),
                  std::string::npos)
            << Log();
    }
}

TEST_F(RdtResults, AFoundSingleRecordIsTheOnlyBlockErased) {
    StartDrives("[Drive1]\nFlashPart=Rdt\nRunMode=RDT\n", 1);
    ASSERT_EQ(Check(0, 0x52), 1);
    // A record whose backup was never saved: SaveCnt 0 leaves the backup's address undefined.
    std::vector<std::uint8_t> image = rdt_;
    // Byte 6 of an address is its SaveCnt. The address bytes before it still name the old backup
    // block, so code that ignored the count would erase two blocks further down.
    image[rdtrecord::kBackupRecord + 6] = 0;
    // Both copies go first, so the drive ends up holding only what the edited image puts there.
    ASSERT_EQ(Check(0, 1), 1);
    ASSERT_EQ(VtlPtestSaveOriRdtResult(Drive(0), table_.data(), image.data(), 320, status_.data(), report_.data()), 1);

    ClearReport();
    Forget();
    ASSERT_EQ(Check(0, 1), 1) << Log();
    EXPECT_EQ(CommandsSeen(0xC0, 0x03), 1u);
    EXPECT_EQ(Count(Log(), "Erase Rdt result Plane Block success."), 1u);
}

TEST_F(RdtResults, RrtPagesAreListedByKindAndFailTheCheck) {
    StartDrives("[Drive1]\nFlashPart=Rdt\nRunMode=MPISP\n", 1);
    // Writes data to page 0 of a block at channel 0, CE 0, die 0, padded with zeros to a full page
    // and its spare sector. The erase must come first because programming needs an erased block. A
    // failed ASSERT leaves only the lambda; the test goes on to its checks.
    auto program = [&](std::uint16_t block, const std::vector<std::uint8_t>& data) {
        std::vector<std::uint8_t> page((kS + 1) * 512, 0);
        std::copy(data.begin(), data.end(), page.begin());
        ASSERT_EQ(VtlNonDataVendorCmdErasePhysicalBlock(Drive(0), block, 0, 0, 0, 0x80, 0x84, report_.data()), 1);
        ASSERT_EQ(VtlDataOutVendorCmdWritePhysicalPage(Drive(0), page.data(), kS + 1, block, 0, 0, 0, 0, 0x80, 0, 0xC5,
                                                       report_.data()),
                  1);
    };
    // The header page on FBlock 2 names kind k's block 10 + k; each holds three records.
    std::vector<std::uint8_t> header(64, 0);
    std::memcpy(header.data(), "RRT@", 4);
    header[4] = 3;
    // The addresses start at byte 8, eight bytes each, with the FBlock's low byte at offset 4:
    // bytes 12, 20 and 28 become 10, 11 and 12. The zeros around them mean channel 0, CE 0, die 0,
    // plane 0, which is where program() writes.
    for (int k = 0; k < 3; ++k) header[8 + 8 * k + 4] = static_cast<std::uint8_t>(10 + k);
    // A 32-byte head comes first, then three records of 32 bytes each.
    std::vector<std::uint8_t> records(32 + 3 * 32, 0);
    std::memcpy(records.data(), "RRT@", 4);
    // The first two values are listed as SLC records and 0x81 as a TLC one.
    const std::uint8_t modes[] = {0x10, 0x00, 0x81};
    for (int i = 0; i < 3; ++i) {
        std::uint8_t* r = records.data() + 32 + 32 * i;
        r[0] = static_cast<std::uint8_t>(100 + i);  // PE
        r[4] = 7;                                   // BlkAddr
        r[8] = 0x10;                                // CH 1, CE 0
        r[9] = 0x11;                                // die 1, plane 1
        r[10] = modes[i];
        // Little-endian 0xFFFE, which the log prints as 65534.
        r[12] = 0xFE, r[13] = 0xFF;                 // normal read failed
        r[18] = 12;                                 // retry table ECC 12
        // The 0xFFFF in bytes 22 and 23 appears in the log as 65535, between the 5 from byte 20
        // and the 3 from byte 24.
        r[20] = 5, r[22] = 0xFF, r[23] = 0xFF, r[24] = 3;
    }
    program(2, header);
    for (int k = 0; k < 3; ++k) program(static_cast<std::uint16_t>(10 + k), records);
    ClearReport();
    table_[param::kTotalFBlockCopy] = 32;

    // Finding RRT pages does not replace the RDT record: the check fails with the same code and
    // sub-code as an empty drive, and only the log tells the two apart.
    EXPECT_EQ(Check(0, 0), 0);
    EXPECT_EQ(report_[0], 0x35);
    EXPECT_EQ(report_[1], 2);
    const std::string log = Log();
    EXPECT_NE(log.find("Find RRTSaveBlockAddrInfo!!\n"), std::string::npos);
    EXPECT_EQ(Count(log, "    {\nLog-> PE,BlkAddr,"), 3u);
    EXPECT_EQ(Count(log, "    }\n"), 3u);
    // Kind 0 lists all three, kind 1 the two SLC records, kind 2 the TLC one.
    EXPECT_EQ(Count(log, "00000100,000007,"), 2u);
    EXPECT_EQ(Count(log, "00000101,000007,"), 2u);
    EXPECT_NE(log.find("00000102,000007,01,00,01,01,000047,000000,0x81,0000,65534,0000,0012,0005,65535,0000,0003,0012,00,01,"
                       "01,00,00,00,00\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("No RDTSaveBlock!! This is RRT Test Mode!!\n"), std::string::npos);
}

TEST_F(RdtResults, TheLogStaysInsideASmallReportBlock) {
    StartDrives("[Drive1]\nFlashPart=Worn\nRunMode=RDT\nRdtLoops=3\n", 1);
    // A block of 0x4200 + 6000 bytes that says so, inside a larger buffer that must stay untouched.
    constexpr std::size_t kBlock = 0x4200 + 6000;
    // The 4096 bytes of 0xEE behind the block act as a guard area: a single byte written past the
    // stated size changes one of them.
    report_.assign(kBlock + 4096, 0xEE);
    std::fill(report_.begin(), report_.begin() + kBlock, 0);
    // Bytes 8 and 9 state the block's size, low byte first. 0x4200 + 6000 is 22896 = 0x5970, so
    // they become 0x70 and 0x59.
    report_[8] = kBlock & 0xFF;
    report_[9] = kBlock >> 8 & 0xFF;
    ASSERT_EQ(Check(0, 0), 1);
    const std::string log = Log();
    EXPECT_LE(log.size(), 6000u);
    EXPECT_NE(log.find("Log full: later lines were dropped\n"), std::string::npos);
    EXPECT_TRUE(std::all_of(report_.begin() + kBlock, report_.end(), [](std::uint8_t b) { return b == 0xEE; }));
    // Every failure still marks its block.
    const std::uint16_t total = static_cast<std::uint16_t>(rdt_[32] | rdt_[33] << 8);
    // The total is the 16-bit number at byte 32 of the record. A failure entry takes about 190
    // bytes, so 6000 bytes hold some 31 of them, and more than 100 failures ensure the limit is
    // really reached.
    EXPECT_GT(total, 100u);
}

TEST_F(RdtResults, MissingBuffersAreRefusedWithoutTouchingTheDrive) {
    StartDrives("[Drive1]\nFlashPart=Rdt\nRunMode=RDT\n", 1);
    struct Case {
        const char* name;
        std::uint8_t* rdt;
        const std::uint8_t* table;
    };
    const Case checks[] = {{"no RdtResult buffer", nullptr, table_.data()}, {"no parameter table", rdt_.data(), nullptr}};
    for (const auto& c : checks) {
        SCOPED_TRACE(c.name);
        ClearReport();
        Forget();
        // Called directly, because Check() writes the mode into rdt_ and always passes the
        // fixture's own buffers.
        EXPECT_EQ(VtlPtestCheckRDTReport(Drive(0), c.rdt, status_.data(), const_cast<std::uint8_t*>(c.table), nullptr,
                                         report_.data()),
                  0);
        EXPECT_EQ(report_[0], 0x35);
        // No command at all may have been sent, not even a harmless read, so the pointers have to
        // be checked before any access to the drive.
        EXPECT_EQ(Seen().size(), 0u);
        EXPECT_EQ(Log().find("CheckRDT_Report Done!!"), std::string::npos);
    }

    std::vector<std::uint8_t> image(rdtrecord::kBytes, 0);
    // The same struct serves the save call, with its rdt member now standing for the image to
    // write. Refusals here carry 0x3D, the save call's code, where the check used 0x35.
    const Case saves[] = {{"no image", nullptr, table_.data()}, {"no parameter table", image.data(), nullptr}};
    for (const auto& c : saves) {
        SCOPED_TRACE(c.name);
        ClearReport();
        Forget();
        EXPECT_EQ(VtlPtestSaveOriRdtResult(Drive(0), const_cast<std::uint8_t*>(c.table), c.rdt, 320, status_.data(),
                                           report_.data()),
                  0);
        EXPECT_EQ(report_[0], 0x3D);
        EXPECT_EQ(Seen().size(), 0u);
        EXPECT_NE(Log().find("Fail!(ErrorCode= 0x00)\nExit PtestSaveOriRdtResult, uStatus = 0\n"), std::string::npos)
            << Log();
    }
    EXPECT_TRUE(std::all_of(status_.begin(), status_.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST_F(RdtResults, SavingFromAnInfoBlockNeedsTheDrivesParameterTable) {
    StartDrives("[Drive1]\nFlashPart=Rdt\nRunMode=RDT\n[Drive2]\nFlashPart=Rdt\nRunMode=RDT\n", 2);
    // All zeros, so it holds no RDT section either. The call still succeeds, which shows that the
    // drive's parameter table is looked for before the section is.
    std::vector<std::uint8_t> infoBlock(64 * kS * 512, 0);
    // A drive that never loaded a parameter table from an information block: nothing to place.
    EXPECT_EQ(VtlPtestSaveRdtResult(Drive(0), infoBlock.data(), status_.data(), report_.data()), 1);
    EXPECT_NE(Log().find("dataInVendorCmdReadDriveInfo to get ParamTable\nNo parameter table in Info block.Exit "
                         "PtestSaveRdtResult\n"),
              std::string::npos)
        << Log();
    EXPECT_EQ(report_[0], 0);
    EXPECT_EQ(CommandsSeen(0xC0, 0x03) + CommandsSeen(0xC1, 0x83) + CommandsSeen(0xC2, 0x4E), 0u);

    simdrive::FaultSettings faults;
    faults.errorStatus = 0x0281;
    // This is the drive-info read. When it fails the call cannot tell whether a table exists, so
    // it is an error with sub-code 2 and not the quiet success above.
    faults.errorOn = {0xC2, 0x87};
    simulation_->Drive(1)->SetFaults(faults);
    ClearReport();
    EXPECT_EQ(VtlPtestSaveRdtResult(Drive(1), infoBlock.data(), status_.data(), report_.data()), 0);
    EXPECT_EQ(report_[0], 0x3D);
    EXPECT_EQ(report_[1], 2);
    EXPECT_NE(Log().find("Fail!(ErrorCode= 0x02)\nExit PtestSaveRdtResult, uStatus = 0\n"), std::string::npos) << Log();
}


// A drive whose information block carries an RDT section: 2 channels x 1 CE x 1 die x
// 2 planes, 16 KB pages, the system blocks in FBlocks 2 and 3, so FBlocks 5 and 6 are free
// for the section's save blocks.
constexpr std::uint32_t kRdtSectors = rdtrecord::kBytes / 512;
// The fields are channel, CE, die, plane, FBlock and SaveCnt, then a last one left at 0. The two
// addresses differ in channel, plane and FBlock, so mixing them up in a write, a mark or a log
// line is noticed.
const RdtSaveBlockAddr kMain{1, 0, 0, 1, 5, 1, 0};
const RdtSaveBlockAddr kBackup{0, 0, 0, 0, 6, 1, 0};

std::vector<std::uint8_t> SysParamTable() {
    const auto t = test::SystemAreaTable();
    return std::vector<std::uint8_t>(t.begin(), t.end());
}

// Reuses the helpers of RdtResults with another part and another table. Save() takes no parameter
// table, so these tests depend on the drive having loaded its own, and SetUp() has to leave it in
// that state.
class SaveFromInfoBlock : public RdtResults {
protected:
    // Builds and writes an information block whose RDT section names kMain and kBackup, then
    // power-cycles the drive so that its firmware loads the block's parameter table.
    void SetUp() override {
        StartFile(test::SystemAreaPart(), 1);
        auto report = std::vector<std::uint8_t>(status::kDefaultBlockSize, 0);
        table_ = SysParamTable();
        // The non-zero payloads each have their own filler byte, so a section that lands in the
        // wrong place does not look like its neighbour.
        std::vector<std::uint8_t> start(15, 0), bootIsp(18432, 0x11), seed(16384, 0x22), status(512 * 512, 0),
            bitmap(1024, 0x33), diff(128 * 512, 0x44), opRom(80 * 512, 0x55), isp(1024 * 512, 0x66);
        std::memcpy(bootIsp.data() + 16, "BOOTISP", 7);
        record_.assign(rdtrecord::kBytes, 0);
        // i * 7 alone repeats every 256 bytes and would make all pages look alike. Adding i /
        // 16384 shifts the pattern by one per page: a page's first byte is 1 on page 1 and 2 on
        // page 2, so swapped pages are caught. The fill comes before the tag and the addresses so
        // that it cannot overwrite them.
        for (std::size_t i = 32; i < record_.size(); ++i) record_[i] = static_cast<std::uint8_t>(i * 7 + i / 16384);
        std::memcpy(record_.data(), "RDT@", 4);
        // Without this byte the section is refused, even if the tag is there.
        record_[rdtrecord::kFinished] = 1;
        kMain.To(record_.data() + rdtrecord::kMainRecord);
        kBackup.To(record_.data() + rdtrecord::kBackupRecord);
        std::uint32_t sectors = 0;
        std::uint16_t pages = 0;
        // This yields the sector and page counts from which the image and the page map are
        // allocated, so it has to run before the block is generated with the same section sizes.
        ASSERT_EQ(VtlPtestCalculateInfoBlockBufSize(&sectors, &pages, table_.data(), start.data(), 18432, 2, 16384, 512,
                                                    512, 0, 512, 2, 128, 80, kRdtSectors, 512, 512, report.data()),
                  1);
        image_.assign(std::size_t{sectors} * 512, 0);
        std::vector<std::uint8_t> map(pages + 1u, 0);
        ASSERT_EQ(VtlPtestGenInfoBlockBuf(map.data(), start.data(), image_.data(), sectors, bootIsp.data(), 18432,
                                          table_.data(), 2, seed.data(), 16384, status.data(), 512, status.data(), 512,
                                          nullptr, 0, status.data(), 512, bitmap.data(), 2, diff.data(), 128,
                                          opRom.data(), 80, record_.data(), kRdtSectors, isp.data(), 1024,
                                          report.data()),
                  1);
        // The start page is taken from the table only after the block has been generated. Page n
        // begins at n * 16384 bytes, and the comparison below confirms that the record really lies
        // there.
        sectionAt_ = std::size_t{table_[param::kRdtStartPage]} * kS * 512;
        ASSERT_GT(table_[param::kIspCore1StartPage], table_[param::kRdtStartPage]);
        ASSERT_EQ(0, std::memcmp(image_.data() + sectionAt_, record_.data(), record_.size()));
        ASSERT_EQ(VtlPtestSaveInfoBlock(Drive(0), map.data(), image_.data(), sectors, table_.data(), report.data()), 1);

        // The block must be on the flash before the power goes off, because the restarted firmware
        // takes its table from there.
        simulation_->SetSlotPower(1, false);
        simulation_->SetSlotPower(1, true);
        std::vector<std::uint8_t> chunk(512, 0xA5);
        ASSERT_EQ(VtlDataOutVendorCmdDownloadFirmware(Drive(0), chunk.data(), 1, 0x80, 0, 1, nullptr), 1);
        ClearReport();
        // Drops the commands of the setup, so the tests count only what Save() sends.
        Forget();
    }
    std::uint8_t Save(std::vector<std::uint8_t>& image) {
        return VtlPtestSaveRdtResult(Drive(0), image.data(), status_.data(), report_.data());
    }
    // Page p of a save block as the drive holds it: data sectors then the spare sector.
    std::vector<std::uint8_t> ReadPage(const RdtSaveBlockAddr& b, std::uint16_t p) {
        std::vector<std::uint8_t> page((kS + 1) * 512, 0);
        // A report of its own keeps the outcome of the last Save() in report_ readable.
        std::vector<std::uint8_t> report(status::kDefaultBlockSize, 0);
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(VtlDataInVendorCmdReadPhysicalPageForRDT(Drive(0), page.data(), kS + 1, b.blkAddr, p, b.ch, b.ce, b.die,
                                                           static_cast<std::uint8_t>(b.plane | 0x80), 0, 0xCD,
                                                           report.data()),
                  1);
        return page;
    }
    void ExpectRecordOnDrive(const RdtSaveBlockAddr& b) {
        for (std::uint16_t p = 0; p < 10; ++p) {
            SCOPED_TRACE("block " + std::to_string(b.blkAddr) + " page " + std::to_string(p));
            const auto page = ReadPage(b, p);
            EXPECT_EQ(0, std::memcmp(page.data(), record_.data() + std::size_t{p} * kS * 512, kS * 512));
            // The spare sector carries '.', "RDT@" and the page number.
            const std::string spare(page.begin() + kS * 512, page.end());
            // The slot in the spare sector depends on the plane, and the two blocks are on
            // different planes, so the whole sector is searched. For page 0 the last character is
            // a zero byte, which a std::string search still compares.
            EXPECT_NE(spare.find(std::string(".RDT@") + static_cast<char>(p)), std::string::npos);
        }
    }

    std::vector<std::uint8_t> record_, image_;
    std::size_t sectionAt_ = 0;
};

TEST_F(SaveFromInfoBlock, ASectionTheDriveLacksIsWrittenBackAndThenFoundAsSaved) {
    ASSERT_EQ(Save(image_), 1) << Log();
    EXPECT_EQ(report_[0], 0);
    EXPECT_EQ(CommandsSeen(0xC0, 0x03), 2u);
    EXPECT_EQ(CommandsSeen(0xC1, 0x83), 20u) << "ten pages per block";
    const std::string log = Log();
    EXPECT_NE(log.find("Enter PtestProgRdtResultBack:\nPhysical Erase Plane OK. [Block:=5, Plane:1, Ch:1, Ce:0, Die:0] \n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Physical Erase Plane OK. [Block:=6, Plane:0, Ch:0, Ce:0, Die:0] \n"), std::string::npos) << log;
    EXPECT_NE(log.find("PtestProgRdtResultBack sucess.\nExit PtestSaveRdtResult, uStatus = 1\n"), std::string::npos) << log;
    EXPECT_TRUE(Marked(status_, 5, 1, 0, 0, 1));
    EXPECT_TRUE(Marked(status_, 6, 0, 0, 0, 0));
    // Only two bytes may be set: 5 * 64 + 16 + 1 = 337 for the main block and 6 * 64 = 384 for the
    // backup.
    EXPECT_EQ(std::count_if(status_.begin(), status_.end(), [](std::uint8_t b) { return b != 0; }), 2);
    ExpectRecordOnDrive(kMain);
    ExpectRecordOnDrive(kBackup);

    // Run again: the drive now holds the section's blocks, so nothing is written.
    std::fill(status_.begin(), status_.end(), 0);
    ClearReport();
    Forget();
    ASSERT_EQ(Save(image_), 1) << Log();
    EXPECT_EQ(report_[0], 0);
    EXPECT_EQ(CommandsSeen(0xC0, 0x03) + CommandsSeen(0xC1, 0x83), 0u);
    EXPECT_NE(Log().find("Found RDT Block. [Block:=5, Plane:1, Ch:1, Ce:0, Die:0] \nFound RDT Block. [Block:=6, Plane:0, "
                         "Ch:0, Ce:0, Die:0] \nExit PtestSaveRdtResult, uStatus = 1\n"),
              std::string::npos)
        << Log();
    EXPECT_TRUE(Marked(status_, 5, 1, 0, 0, 1));
    EXPECT_TRUE(Marked(status_, 6, 0, 0, 0, 0));
}

TEST_F(SaveFromInfoBlock, SaveBlocksElsewhereFailWithoutWritingAndKeepOnlyTheMatchingMark) {
    ASSERT_EQ(Save(image_), 1) << Log();
    // The host's block now names FBlock 7 for the backup, the drive keeps it in FBlock 6.
    std::vector<std::uint8_t> moved = image_;
    // Changes the low byte of the backup's FBlock in the host's copy only; the drive keeps what
    // was written before.
    moved[sectionAt_ + rdtrecord::kBackupRecord + 4] = 7;
    std::fill(status_.begin(), status_.end(), 0);
    ClearReport();
    Forget();
    EXPECT_EQ(Save(moved), 0);
    EXPECT_EQ(report_[0], 0x3D);
    EXPECT_EQ(report_[1], 4);
    EXPECT_EQ(CommandsSeen(0xC0, 0x03) + CommandsSeen(0xC1, 0x83), 0u);
    // The log names FBlock 6, the address read from the drive, and not the 7 from the host's
    // block.
    EXPECT_NE(Log().find("Found RDT Block. [Block:=6, Plane:0, Ch:0, Ce:0, Die:0] \nInfo RDT and Drive RDT address not "
                         "match.\nFail!(ErrorCode= 0x04)\nExit PtestSaveRdtResult, uStatus = 0\n"),
              std::string::npos)
        << Log();
    EXPECT_TRUE(Marked(status_, 5, 1, 0, 0, 1)) << "the main record matched before the backup differed";
    EXPECT_FALSE(Marked(status_, 6, 0, 0, 0, 0));
    EXPECT_FALSE(Marked(status_, 7, 0, 0, 0, 0));
    // A mismatch must not cost the drive its valid copy, so the backup is read back in full.
    ExpectRecordOnDrive(kBackup);
}

TEST_F(SaveFromInfoBlock, RefusedSectionsAndFailedWriteBacksMarkNothing) {
    std::vector<std::uint8_t> untagged = image_;
    // The "RDT@" tag stays in place; the finished byte alone decides here.
    untagged[sectionAt_ + rdtrecord::kFinished] = 0;
    EXPECT_EQ(Save(untagged), 0);
    EXPECT_EQ(report_[0], 0x3D);
    EXPECT_EQ(report_[1], 3);
    EXPECT_NE(Log().find("Rdt result not in Info block.\nFail!(ErrorCode= 0x03)\n"), std::string::npos) << Log();
    // The section is judged before the drive is searched, so not even a search read may appear.
    EXPECT_EQ(CommandsSeen(0xC2, 0x4E) + CommandsSeen(0xC0, 0x03) + CommandsSeen(0xC1, 0x83), 0u);

    // No information block at all carries no section either.
    ClearReport();
    Forget();
    EXPECT_EQ(VtlPtestSaveRdtResult(Drive(0), nullptr, status_.data(), report_.data()), 0);
    EXPECT_EQ(report_[0], 0x3D);
    EXPECT_EQ(report_[1], 3);
    EXPECT_NE(Log().find("Rdt result not in Info block.\n"), std::string::npos) << Log();
    EXPECT_EQ(CommandsSeen(0xC2, 0x4E) + CommandsSeen(0xC0, 0x03) + CommandsSeen(0xC1, 0x83), 0u);

    // A page that cannot be programmed keeps the write-back's own failure in the report.
    simdrive::FaultSettings faults;
    faults.errorStatus = 0x0281;
    // Erasing still works and only programming fails, which stops the write-back at page 0 of the
    // main block.
    faults.errorOn = {0xC1, 0x83};
    simulation_->Drive(0)->SetFaults(faults);
    ClearReport();
    Forget();
    EXPECT_EQ(Save(image_), 0);
    // The inner failure's code, 0x3F, must survive; the save call may not replace it with its own
    // 0x3D.
    EXPECT_EQ(report_[0], 0x3F);
    EXPECT_EQ(report_[1], 1);
    EXPECT_EQ(CommandsSeen(0xC0, 0x03), 1u) << "the backup block is left alone";
    EXPECT_NE(Log().find("Program FlashPage Fail!!! [Block:=5, Plane:1, Ch:1, Ce:0, Die:0, Page:0] \n"), std::string::npos)
        << Log();
    EXPECT_NE(Log().find("PtestProgRdtResultBack Fail.\n"), std::string::npos) << Log();
    // Marks are set only after a successful write-back, so even the main block, which has already
    // been erased, stays unmarked.
    EXPECT_TRUE(std::all_of(status_.begin(), status_.end(), [](std::uint8_t b) { return b == 0; }));
}

}  // namespace
}  // namespace fabprobe

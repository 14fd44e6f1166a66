// Where each vendor command tells the operator that it failed: the pass-through failure and the
// failed debug read of every command go to the message box or to the report's log, each command
// by its own choice, and the caller's data buffer keeps what it held. Also the address that the
// physical-to-logical lookup computes from the firmware's map words.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "commands/ResetCpu.h"
#include "commands/VendorCommand.h"
#include "commands/VendorCommands.h"
#include "BringUpTestSupport.h"
#include "TestSupport.h"

namespace fabprobe {
namespace {

using test::BoundToStub;
using test::DebugBlock;

enum class Shown { Log, Box, Nowhere };

struct FailureCase {
    const char* name;                 // the command function, as its texts carry it
    std::function<std::uint8_t(LogCtx*)> send;
    Shown passThrough;
    Shown debugRead;                  // Nowhere: the command reads no debug information
};

class VendorFailureTexts : public BoundToStub {
protected:
    // What one failed call left: the log lines and the boxes, and whether buf still holds its
    // fill.
    struct Outcome {
        std::uint8_t result;
        std::vector<std::string> log;
        std::vector<std::string> boxes;
        bool bufferKept;
    };

    Outcome Run(const FailureCase& c, bool failTheDebugRead) {
        stub().Reset();
        stub().SetDataAnswer(std::vector<std::uint8_t>(8192, 0x77));
        stub().SetDebugAnswer(DebugBlock(1));
        if (failTheDebugRead) stub().PlanPassThruStatus(0);
        stub().PlanPassThruStatus(0x02);
        std::fill(report_.begin(), report_.end(), 0);
        std::fill(buf_.begin(), buf_.end(), 0x55);
        boxes_.Clear();
        ReportContext context(report_.data());
        Outcome outcome;
        outcome.result = c.send(context.get());
        outcome.log = test::LogLinesOf(report_);
        outcome.boxes = test::Texts(boxes_);
        outcome.bufferKept = buf_ == std::vector<std::uint8_t>(buf_.size(), 0x55);
        return outcome;
    }

    static void Expect(const Outcome& outcome, Shown where, const std::string& text) {
        const std::vector<std::string> one{text};
        const std::vector<std::string> none;
        if (where == Shown::Box) {
            EXPECT_EQ(outcome.boxes, one);
        } else {
            EXPECT_EQ(outcome.boxes, none);
        }
        // The debug read logs its own pass-through failure before the command names itself.
        std::vector<std::string> log = outcome.log;
        const std::string own = "NvmePassThrough Fail in dataInVendorCmdReadVendorCmdDebugInfo";
        if (!log.empty() && log.front() == own) log.erase(log.begin());
        if (where == Shown::Log) {
            EXPECT_EQ(log, one);
        } else {
            EXPECT_EQ(log, none);
        }
    }

    std::vector<std::uint8_t> buf_ = std::vector<std::uint8_t>(16 * 512);
    std::vector<std::uint8_t> dbg_ = std::vector<std::uint8_t>(512);
    std::vector<std::uint8_t> report_ = std::vector<std::uint8_t>(status::kDefaultBlockSize);
};

TEST_F(VendorFailureTexts, EachCommandShowsItsFailuresWhereItsOperatorLooks) {
    const DriveRef d = &drive1_;
    std::uint8_t* b = buf_.data();
    std::uint8_t* g = dbg_.data();
    const std::uint8_t rec[5] = {};
    std::vector<std::uint8_t> setting(2048, 0);
    using enum Shown;
    const FailureCase cases[] = {
        {"dataInVendorCmdReadDriveInfo", [&](LogCtx* x) { return dataInVendorCmdReadDriveInfo(d, b, 1, g, 1, x); }, Log, Log},
        {"dataInVendorCmdReadFlashId", [&](LogCtx* x) { return dataInVendorCmdReadFlashId(d, b, 1, g, 1, x, 0); }, Log, Log},
        {"dataInVendorCmdReadMemory", [&](LogCtx* x) { return dataInVendorCmdReadMemory(d, b, 1, 0, g, 1, x); }, Log, Log},
        {"dataInVendorCmdFlashConnectivityTest",
         [&](LogCtx* x) { return dataInVendorCmdFlashConnectivityTest(d, b, 1, 0, 0, g, 1, x); }, Log, Log},
        {"dataInVendorCmdReadPhysicalPage",
         [&](LogCtx* x) { return dataInVendorCmdReadPhysicalPage(d, b, 1, g, 1, 0, 0, 0, 0, 0, 0x80, 0, 0xC5, x); }, Box,
         Log},
        {"dataInVendorCmdScanOrgBadBlock", [&](LogCtx* x) { return dataInVendorCmdScanOrgBadBlock(d, b, 1, g, 1, x); },
         Log, Log},
        {"dataInVendorCmdScanEraseBadBlock",
         [&](LogCtx* x) { return dataInVendorCmdScanEraseBadBlock(d, b, 1, 0, 0, 0, 0, g, 1, x); }, Log, Log},
        {"dataInVendorCmdReadFlashPage", [&](LogCtx*) { return dataInVendorCmdReadFlashPage(d, b, 1, g, 1, 0, 0, 0, 0); },
         Box, Nowhere},
        {"dataInVendorCmdTranAdj", [&](LogCtx* x) { return dataInVendorCmdTranAdj(d, b, 1, 0, 0, 0, g, 1, 0, rec, x); },
         Box, Log},
        {"dataInVendorCmdInfoCheckSum",
         [&](LogCtx* x) { return dataInVendorCmdInfoCheckSum(d, 1, b, 1, g, 1, 0, 0, 0, 0, 0, 0, 0, 0x8D, x); }, Log, Log},
        {"dataInVendorCmdProgramAll", [&](LogCtx*) { return dataInVendorCmdProgramAll(d, b, 1, 0, 0, 0, 0, 0, g, 1); },
         Box, Nowhere},
        {"dataInVendorCmdSramTest", [&](LogCtx* x) { return dataInVendorCmdSramTest(d, b, 1, g, 1, x); }, Log, Log},
        {"dataInVendorCmdDumpEraseCnt", [&](LogCtx*) { return dataInVendorCmdDumpEraseCnt(d, b, 1, g, 1); }, Box,
         Nowhere},
        {"dataInVendorCmdGetRuntimeBadBlock", [&](LogCtx*) { return dataInVendorCmdGetRuntimeBadBlock(d, b, 1, g, 1); },
         Box, Nowhere},
        {"dataInVendorCmdReadDistribution",
         [&](LogCtx* x) { return dataInVendorCmdReadDistribution(d, b, 1, g, 1, 0, 0, 0, 0, 0, 0, 0, x); }, Box, Log},
        {"dataInVendorCmdLba2Pba", [&](LogCtx* x) { return dataInVendorCmdLba2Pba(d, 0, b, 1, g, 1, x); }, Log, Log},
        {"dataInVendorCmdChkGPIOSetting",
         [&](LogCtx* x) { return dataInVendorCmdChkGPIOSetting(d, setting.data(), b, 1, g, 1, x); }, Log, Log},
        {"dataInVendorCmdReadGlobEraseCnt", [&](LogCtx* x) { return dataInVendorCmdReadGlobEraseCnt(d, b, 1, g, 1, x); },
         Log, Log},
        {"dataInVendorCmdReadWproPage", [&](LogCtx* x) { return dataInVendorCmdReadWproPage(d, b, 1, 0, 0, g, 1, x); },
         Log, Log},
        {"dataInVendorCmdReadPhysicalPageForRDT",
         [&](LogCtx* x) {
             return dataInVendorCmdReadPhysicalPageForRDT(d, b, 1, g, 1, 0, 0, 0, 0, 0, 0x80, 0, 0xCD, x);
         },
         Box, Log},
        {"dataInVendorCmdTranRTC", [&](LogCtx* x) { return dataInVendorCmdTranRTC(d, b, 1, g, 1, x); }, Log, Log},
        {"dataInVendorCmdSetPMIC", [&](LogCtx* x) { return dataInVendorCmdSetPMIC(d, b, 1, g, 1, x); }, Log, Log},
        {"dataInVendorCmdReadGlobReadCnt", [&](LogCtx* x) { return dataInVendorCmdReadGlobReadCnt(d, b, 1, g, 1, x); },
         Log, Log},
        {"dataInVendorCmdShallowEraseFix", [&](LogCtx* x) { return dataInVendorCmdShallowEraseFix(d, b, 1, g, 1, x); },
         Log, Log},
        {"dataInVendorCmdChkProgTime", [&](LogCtx* x) { return dataInVendorCmdChkProgTime(d, b, 1, 0, g, 1, x); }, Log,
         Log},
        {"dataInVendorCmdBlkGetDiffAddr", [&](LogCtx* x) { return dataInVendorCmdBlkGetDiffAddr(d, b, 1, g, 1, x, 0); },
         Log, Log},
        {"dataInVendorCmdReadHmbInfo", [&](LogCtx*) { return dataInVendorCmdReadHmbInfo(d, b); }, Nowhere, Nowhere},
        {"dataInVendorCmdDistinguishGrade", [&](LogCtx* x) { return dataInVendorCmdDistinguishGrade(d, b, 1, g, 1, x); },
         Log, Log},
        {"dataInVendorCmdChangeId", [&](LogCtx* x) { return dataInVendorCmdChangeId(d, b, 1, g, 1, x); }, Log, Log},
        {"DataInVendorCmdIdReadRetryTab",
         [&](LogCtx* x) { return DataInVendorCmdIdReadRetryTab(d, b, 1, g, 1, x, 0, 0, 0, 0); }, Log, Log},
        {"dataOutVendorCmdDownloadFirmware",
         [&](LogCtx* x) { return dataOutVendorCmdDownloadFirmware(d, b, 1, 0x80, 0, 0, x); }, Log, Nowhere},
        {"dataOutVendorCmdWritePhysicalPage",
         [&](LogCtx* x) { return dataOutVendorCmdWritePhysicalPage(d, b, 1, g, 1, 0, 0, 0, 0, 0, 0x80, 0, 0xC5, x); },
         Box, Log},
        {"dataOutVendorCmdSetCardMode", [&](LogCtx* x) { return dataOutVendorCmdSetCardMode(d, b, 1, g, 1, x); }, Box,
         Box},
        {"dataOutVendorCmdWriteRam", [&](LogCtx* x) { return dataOutVendorCmdWriteRam(d, b, 1, 0, g, 1, x); }, Box, Box},
        {"dataOutVendorCmdSetScanOrgBadBlParam",
         [&](LogCtx* x) { return dataOutVendorCmdSetScanOrgBadBlParam(d, b, 1, g, 1, x); }, Log, Log},
        {"dataOutVendorCmdSetRefBadBlock", [&](LogCtx* x) { return dataOutVendorCmdSetRefBadBlock(d, b, 1, g, 1, x); },
         Log, Log},
        {"dataOutVendorCmdSetSprInfo", [&](LogCtx* x) { return dataOutVendorCmdSetSprInfo(d, b, 1, g, 1, x); }, Log, Log},
        {"dataOutVendorCmdProgSpiRom", [&](LogCtx* x) { return dataOutVendorCmdProgSpiRom(d, b, 1, g, 1, x); }, Log, Log},
        {"nonDataVendorCmdErasePhysicalBlock",
         [&](LogCtx* x) { return nonDataVendorCmdErasePhysicalBlock(d, g, 1, 0, 0, 0, 0, 0x80, 0x84, x); }, Log, Log},
        {"nonDataVendorCmdEraseBlock", [&](LogCtx*) { return nonDataVendorCmdEraseBlock(d, 0); }, Box, Nowhere},
        {"nonDataVendorCmdJumpCode", [&](LogCtx*) { return nonDataVendorCmdJumpCode(d, 0); }, Box, Nowhere},
        {"dataInVendorCmdGreyBoxPre", [&](LogCtx*) { return dataInVendorCmdGreyBoxPre(d, b, 8); }, Nowhere, Nowhere},
        {"dataInVendorCmdGreyBoxTrig", [&](LogCtx*) { return dataInVendorCmdGreyBoxTrig(d, b, 8); }, Nowhere, Nowhere},
        {"dataInVendorCmdGreyBoxDone", [&](LogCtx*) { return dataInVendorCmdGreyBoxDone(d, b, 8); }, Nowhere, Nowhere},
        {"dataOutVendorCmdGreyBoxTrig", [&](LogCtx*) { return dataOutVendorCmdGreyBoxTrig(d, b, 8); }, Nowhere, Nowhere},
        {"dataInVendorCmdGreyBoxInit", [&](LogCtx*) { return dataInVendorCmdGreyBoxInit(d, 0); }, Box, Nowhere},
        {"dataInVendorCmdGreyBoxDeepErase", [&](LogCtx*) { return dataInVendorCmdGreyBoxDeepErase(d); }, Nowhere,
         Nowhere},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome sent = Run(c, false);
        EXPECT_EQ(sent.result, 0);
        EXPECT_TRUE(sent.bufferKept);
        Expect(sent, c.passThrough, std::string("NvmePassThrough Fail in ") + c.name);
        if (c.debugRead == Nowhere) continue;
        const Outcome read = Run(c, true);
        EXPECT_EQ(read.result, 0);
        EXPECT_TRUE(read.bufferKept) << "a command whose debug read failed hands no data on";
        Expect(read, c.debugRead, std::string("dataInVendorCmdReadVendorCmdDebugInfo Fail in ") + c.name);
    }
}

TEST_F(VendorFailureTexts, PhysicalToLogicalTakesTheWordPairOfItsIndex) {
    struct Case {
        std::uint8_t index;
        std::uint16_t w0, w1;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {0, 3, 2, 229400},          // 2 x 0x1C000 + 3 x 8
        {7, 3, 2, 229400},          // the pair sits at 512 + 2 x index
        {9, 0xFFFF, 0xFFFF, 0xFFFFFFFFu},
        {1, 0xFFFF, 0, 0x7FFF8},    // only both words 0xFFFF mean "maps to none"
        {254, 1, 0, 8},             // the last pair that fits the answer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.index));
        std::vector<std::uint8_t> answer = DebugBlock(1);
        answer.resize(1024, 0xEE);   // every other word of the map: neither of the pair
        const std::size_t at = 512 + 2u * c.index;
        answer[at] = static_cast<std::uint8_t>(c.w0);
        answer[at + 1] = static_cast<std::uint8_t>(c.w0 >> 8);
        answer[at + 2] = static_cast<std::uint8_t>(c.w1);
        answer[at + 3] = static_cast<std::uint8_t>(c.w1 >> 8);
        stub().Reset();
        stub().SetDataAnswer(answer);
        std::uint32_t out = 0x5A5A5A5A;
        ASSERT_EQ(VtlDataInVendorCmdPba2Lba(&drive1_, &out, 0x10, 2, 1, 1, 0, 0x80, c.index, report_.data()), 1);
        EXPECT_EQ(out, c.expected);
        ASSERT_EQ(stub().CallCount(), 1) << "no debug read follows";
        EXPECT_EQ(stub().Last().length, 1024u);
        EXPECT_EQ(stub().Last().Dword(14) >> 16 & 0xFF, c.index) << "the index travels with the address";
    }
    // A failed lookup leaves the caller's word alone and shows its box.
    stub().Reset();
    stub().PlanPassThruStatus(0x02);
    std::uint32_t out = 0x5A5A5A5A;
    EXPECT_EQ(VtlDataInVendorCmdPba2Lba(&drive1_, &out, 0x10, 2, 1, 1, 0, 0x80, 0, report_.data()), 0);
    EXPECT_EQ(out, 0x5A5A5A5Au);
    EXPECT_EQ(test::Texts(boxes_).back(), "NvmePassThrough Fail in dataInVendorCmdPba2Lba");
    EXPECT_EQ(test::LogLinesOf(report_), std::vector<std::string>{}) << "the export logs nothing of its own";
}

}  // namespace
}  // namespace fabprobe

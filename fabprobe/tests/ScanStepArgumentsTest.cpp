// What the scan, system-block and training steps do with a table the caller did not pass, and
// the geometry line of the bad-block analysis.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "ScanTestSupport.h"
#include "SimulatedDrives.h"
#include "fabprobe/FabprobeApi.h"
#include "fabprobe/ParamTable.h"
#include "steps/BadBlockTables.h"

namespace fabprobe {
namespace {

// Holds a valid buffer for each argument the steps take. A case replaces just one of them with
// nullptr, so its failure can be put down to that argument alone.
class MissingTables : public test::SimulatedDrives {
protected:
    std::vector<std::uint8_t> settings_ = test::ScanSettings(16, 16);
    std::vector<std::uint8_t> table_ = std::vector<std::uint8_t>(kStatusTableBytes, 0);
    std::vector<std::uint8_t> param_ = std::vector<std::uint8_t>(param::kSize, 0);
    std::vector<std::uint8_t> window_ = std::vector<std::uint8_t>(5 * 512, 0);
    std::vector<std::uint8_t> report_ = std::vector<std::uint8_t>(status::kDefaultBlockSize, 0);
};

// Each step fails through its own fault path, sends nothing to the drive and leaves no code.
TEST_F(MissingTables, StepsFailWithoutTouchingTheDrive) {
    Start("[Drive1]\nRunMode=MPISP\n", 1);
    // run holds the call itself, so it is made in the loop after the report, boxes and recorded
    // commands are cleared. boxes lists the exact message boxes expected, and an empty list means
    // that none may appear.
    struct Case {
        const char* name;
        std::function<std::uint8_t()> run;
        std::vector<std::string> boxes;
        const char* line;  // the step's closing line; nullptr: the step does not reach "Done!"
    };
    // The lambdas capture the fixture and use its buffers when they run, so the cases share the
    // same tables and report. The scans still log their total time of zero after the fault box,
    // the system-block step stops before "Done!", and the training step shows no box and reports
    // its failure through the exit line.
    const std::vector<Case> cases = {
        {"original scan without its table",
         [&] { return VtlPtestScanOrgBadBlock(Drive(0), nullptr, 512, settings_.data(), report_.data()); },
         {"Func:PtestGetBlockStatus Error"}, "ScanAll Total Time = 0x00000000 sec \n"},
        {"original scan without the settings",
         [&] { return VtlPtestScanOrgBadBlock(Drive(0), table_.data(), 512, nullptr, report_.data()); },
         {"Func:PtestGetBlockStatus Error"}, "ScanAll Total Time = 0x00000000 sec \n"},
        {"erase scan without its table",
         [&] {
             // table_ stands in as the reference here and as the scanned table in the next case,
             // so each call lacks exactly one of the two.
             return VtlPtestScanEraseBadBlock(Drive(0), nullptr, 512, table_.data(), 512, settings_.data(),
                                              report_.data());
         },
         {"Func:PtestEraseAll Error"}, "EraseAll Total Time = 0x00000000 sec \n"},
        {"erase scan without its reference",
         [&] {
             return VtlPtestScanEraseBadBlock(Drive(0), table_.data(), 512, nullptr, 512, settings_.data(),
                                              report_.data());
         },
         {"Func:PtestEraseAll Error"}, "EraseAll Total Time = 0x00000000 sec \n"},
        {"system blocks without the total table",
         [&] {
             return VtlPtestSetSystemBlockAndBoundaryBlock(Drive(0), settings_.data(), param_.data(), nullptr, 512,
                                                           report_.data());
         },
         {"Func:VtlPtestSetSystemBlockAndBoundaryBlock Error"}, nullptr},
        {"system blocks without the parameter table",
         [&] {
             return VtlPtestSetSystemBlockAndBoundaryBlock(Drive(0), settings_.data(), nullptr, table_.data(), 512,
                                                           report_.data());
         },
         {"Func:VtlPtestSetSystemBlockAndBoundaryBlock Error"}, nullptr},
        {"training without the parameter table",
         [&] { return VtlPtestTranAdj(Drive(0), window_.data(), nullptr, settings_.data(), report_.data()); }, {},
         "Exit PtestTranAdj, uStatus = 0\n"},
        {"training without the window buffer",
         [&] { return VtlPtestTranAdj(Drive(0), nullptr, param_.data(), settings_.data(), report_.data()); }, {},
         "Exit PtestTranAdj, uStatus = 0\n"},
        {"training without the settings",
         [&] { return VtlPtestTranAdj(Drive(0), window_.data(), param_.data(), nullptr, report_.data()); }, {},
         "Exit PtestTranAdj, uStatus = 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The report is one buffer for all cases. A line left by an earlier case, such as the
        // training exit line that three cases share, would otherwise satisfy the search below.
        std::fill(report_.begin(), report_.end(), 0);
        boxes_.Clear();
        // Drops what earlier cases may have sent, so the check for no commands covers this call
        // alone.
        Forget();
        EXPECT_EQ(c.run(), 0);
        EXPECT_EQ(test::Texts(boxes_), c.boxes);
        EXPECT_TRUE(Seen().empty());
        // The caller learns of the failure from the return value of 0 and the box or log text; the
        // error code stays 0.
        EXPECT_EQ(report_[status::kErrorCode], 0);
        const std::string log = test::LogOf(report_);
        if (c.line) {
            EXPECT_NE(log.find(c.line), std::string::npos) << log;
        } else {
            // With no closing line to look for, the check is turned round: the step must have
            // given up before it logged "Done!".
            EXPECT_EQ(log.find("Done!"), std::string::npos) << log;
        }
    }
}

// The geometry line shows the table's own counts, also those beyond what a mask entry names.
TEST(BadBlockAnalysis, GeometryLineShowsTheTablesCounts) {
    std::array<std::uint8_t, param::kSize> param{};
    // The view writes into param, so the setters below fill the very table that is passed to the
    // analysis. No drive is needed, which is why this is a plain TEST without the fixture.
    ParamTableView view(param);
    view.SetTotalFBlock(1);
    view.SetChMap(0xFF);
    view.SetCeMap(0x01);
    view.SetTotalChNum(8);
    view.SetWays(1);
    view.SetPlanes(6);
    view.SetDiesPerCe(1);
    // The product is stored as a field of its own beside its factors: 8 channels x 1 way x 6
    // planes = 48. Change a count above and this value and the expected line have to change with
    // it.
    view.SetU8(param::kPlaneBlocksPerFBlock, 48);
    std::vector<std::uint8_t> masks(128, 0);
    std::vector<std::uint8_t> report(status::kDefaultBlockSize, 0);
    ASSERT_EQ(PtestAnalysisBadBlock(param.data(), masks.data(), report.data()), 1);
    const std::string log = test::LogOf(report);
    // The search text begins with the Enter line, so the geometry must also come directly after
    // it, with one blank line between.
    EXPECT_NE(log.find("Enter PtestAnalysisBadBlock:\n\n8Ch 1Way 6Plane = 48\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace fabprobe

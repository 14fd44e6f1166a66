// The result summary a finished port leaves, and the run masks under twelve workers at once.
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "PortResultSummary.h"
#include "RunMasks.h"

namespace fabtool::engine {
namespace {

// The summary's state is what the status report and the station links call pass or fail: the
// flow's outcome decides it, never the result word or a zero sub code alone.
TEST(PortResultSummary, StateFollowsTheFlowsOutcome) {
    struct Case {
        std::int32_t resultWord;
        FlowOutcome outcome;
        std::uint8_t sub;
        std::int32_t state;
    };
    const Case cases[] = {
        {0, FlowOutcome::Failed, 0, 0},                       // never started: "Ready"
        {kResultPassed, FlowOutcome::Passed, 0, 1},           // the normal flow passed
        {kResultFailed, FlowOutcome::Passed, 0, 1},           // QC-only / clear-SMART pass
        {kResultFailed, FlowOutcome::Failed, 0, 2},           // failed on a path with no sub code
        {kResultPassed, FlowOutcome::Failed, 0, 2},           // result word alone makes no pass
        {kResultPassed, FlowOutcome::Passed, 0x21, 2},        // a pass with a sub code is no pass
    };
    for (const Case& c : cases) {
        auto record = std::make_unique<PortRunRecord>();
        record->resultWord = c.resultWord;
        record->flowOutcome = c.outcome;
        record->subCode = c.sub;
        PortResultSummary row;
        StorePortResultSummary(row, *record);
        EXPECT_EQ(row.state, c.state) << "result word " << c.resultWord << ", sub " << int(c.sub);
    }
}

TEST(PortResultSummary, AFinishedPortLeavesItsCodesAndTheRightHalvesOfItsTables) {
    auto record = std::make_unique<PortRunRecord>();
    record->resultWord = kResultFailed;
    record->majorCode = 0x30;
    record->subCode = 0x0E;
    record->apiCode = 0x11;
    record->libraryCode = 0x08;
    record->librarySubCode = 0x02;
    record->tProgFlags = 3;
    record->rdtErrorWord = 0x8001;
    record->chCeResult[5] = 1;
    record->badBlocksPerChCe[15] = 7;
    record->badBlocksPerChCeSub[63] = 9;
    record->planeCount = 2;
    record->totalFBlockBad = 12;
    record->spareFBlock = 40;
    record->writePerfTable[127] = 345;
    CopyText(record->writePerfLimitText, "0450");
    record->shallowEraseResult[511] = 0xAA;   // first half: not part of the row
    record->shallowEraseResult[512] = 0x5A;
    record->lastDriveInfo[0] = 'V';
    record->lastDriveInfo[512] = 0x77;        // second half: not part of the row
    record->b1xGrade[255] = 4;

    auto table = std::make_unique<PortResultSummaryTable>();
    StorePortResultSummary((*table)[3], *record);
    const PortResultSummary& row = (*table)[3];
    EXPECT_EQ(row.state, 2);
    EXPECT_EQ(row.major, 0x30);
    EXPECT_EQ(row.sub, 0x0E);
    EXPECT_EQ(row.api, 0x11);
    EXPECT_EQ(row.libFail, 0x08);
    EXPECT_EQ(row.libFailSub, 0x02);
    EXPECT_EQ(row.tProgFlags, 3);
    EXPECT_EQ(row.rdtErrorWord, 0x8001);
    EXPECT_EQ(row.dieMap[5], 1);
    EXPECT_EQ(row.badPerChCe[15], 7);
    EXPECT_EQ(row.badPerPlane[63], 9);
    EXPECT_EQ(row.planeCount, 2);
    EXPECT_EQ(row.pretestBad, 12);
    EXPECT_EQ(row.pretestSpare, 40);
    EXPECT_EQ(row.tProgResults[127], 345);
    EXPECT_EQ(row.speedLimit, 450);
    EXPECT_EQ(row.shallowEraseResult[0], 0x5A);
    EXPECT_EQ(row.driveInfo[0], 'V');
    EXPECT_EQ(row.gradeTable[255], 4);
    EXPECT_EQ((*table)[0].state, 0) << "a port that was never started reads as not tested";
}

TEST(RunMasks, TwelveWorkersEndingTogetherLeaveTheRunOver) {
    RunMasks masks;
    for (int round = 0; round < 10; ++round) {
        masks.SetRunning(0xFFF);
        std::vector<std::thread> workers;
        for (int port = 0; port < 12; ++port)
            workers.emplace_back([&masks, port] {
                masks.MarkDeferredIsp(port);
                masks.ClearRunning(port);
            });
        for (auto& worker : workers) worker.join();
        ASSERT_EQ(masks.Running(), 0u);
        ASSERT_EQ(masks.DeferredIsp(), 0xFFFu);
        masks.ClearDeferredIsp();
    }
    masks.MarkRunning(40);   // not a port: no bit
    EXPECT_EQ(masks.Running(), 0u);
}

}  // namespace
}  // namespace fabtool::engine

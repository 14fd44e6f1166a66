/*
 * Drives the work queue that decides when the actions of a station command run. Submit carries out
 * what it can at once and keeps a rescan, with the actions behind it, while a run is active;
 * RunFinished takes up the waiting work once the run has really ended. Rescans, starts, stops and
 * replies all go into one call log, so a comparison with that log checks their order across
 * stations. The later tests cover Post, RunInTurn and TurnFrame, which keep jobs from running
 * inside one another.
 */
#include "StationWorkQueue.h"

#include <gtest/gtest.h>

#include "FakeRunControl.h"

namespace fabtool::stations {
namespace {

using Kind = StationAction::Kind;
using testing::FakeRunControl;
using Calls = std::vector<std::string>;

struct QueueFixture : ::testing::Test {
    FakeRunControl control;
    // The queue is built from a reference to control, so control has to be declared first.
    StationWorkQueue queue{control};
    StationWorkQueue::ReplySink Sink(const std::string& peer) {
        // The peer name is captured by copy because the queue may keep the sink until a run ends,
        // long after Sink has returned.
        return [this, peer](std::string_view text) { control.calls.push_back(peer + " <- " + std::string(text)); };
    }
};

TEST_F(QueueFixture, IdleToolRunsEverythingAtOnceInOrder) {
    queue.Submit({RescanAction(), ReplyAction("SCAN_READY")}, Sink("rs232"));
    queue.Submit({RescanAction(), {Kind::StartRun, 0x005}}, Sink("tcp"));
    EXPECT_EQ(control.calls, (Calls{"rescan", "rs232 <- SCAN_READY", "rescan", "start 005"}));
    EXPECT_FALSE(queue.HasPendingWork());
}

TEST_F(QueueFixture, RescanDuringRunWaitsAndScanReadyFollowsTheRealRescan) {
    control.state.runActive = true;
    // The rescan comes first, so its reply has to wait with it: SCAN_READY must not go out before
    // the scan is done.
    queue.Submit({RescanAction(), ReplyAction("SCAN_READY")}, Sink("rs232"));
    EXPECT_TRUE(control.calls.empty());
    EXPECT_TRUE(queue.HasPendingWork());

    queue.RunFinished();  // still active: nothing may run yet
    EXPECT_TRUE(control.calls.empty());

    // The state has to change before the call, since RunFinished does nothing while the run still
    // counts as active.
    control.EndRun();
    queue.RunFinished();
    EXPECT_EQ(control.calls, (Calls{"rescan after run", "rs232 <- SCAN_READY"}));
    EXPECT_FALSE(queue.HasPendingWork());
}

TEST_F(QueueFixture, AnswersWithoutRescanAreNotHeldBehindWaitingWork) {
    control.state.runActive = true;
    // Actions are taken in order up to the first rescan, so this reply goes out at once and only
    // the rescan stays behind.
    queue.Submit({ReplyAction("ready 0"), RescanAction()}, Sink("server"));  // command 3 in a run
    queue.Submit({ReplyAction("running 1")}, Sink("server"));
    // A stop has to overtake the waiting rescan, which cannot run until the run has ended.
    queue.Submit({ReplyAction("stop"), {Kind::StopRun}}, Sink("server"));
    EXPECT_EQ(control.calls, (Calls{"server <- ready 0", "server <- running 1", "server <- stop", "stop"}));

    control.EndRun();
    queue.RunFinished();
    EXPECT_EQ(control.calls.back(), "rescan after run");
}

TEST_F(QueueFixture, WaitingStartBeginsTheNextRunAndLaterRescansWaitForIt) {
    control.state.runActive = true;
    queue.Submit({RescanAction(), {Kind::StartRun, 0x003}}, Sink("tcp"));
    queue.Submit({RescanAction(), ReplyAction("SCAN_READY")}, Sink("rs232"));

    control.EndRun();
    queue.RunFinished();
    // The start makes a run active again, so the second rescan and its SCAN_READY stay queued
    // until that run ends too.
    EXPECT_EQ(control.calls, (Calls{"rescan after run", "start 003"}));
    EXPECT_TRUE(queue.HasPendingWork());

    control.EndRun();
    queue.RunFinished();
    EXPECT_EQ(control.calls, (Calls{"rescan after run", "start 003", "rescan after run", "rs232 <- SCAN_READY"}));
}

TEST_F(QueueFixture, RunThatEndsInsideStartDoesNotReorderTheQueue) {
    // A controller whose Start fails at once reports the run's end from inside StartRun.
    struct InstantRun : FakeRunControl {
        // The pointer is set after construction, because the queue itself needs the controller
        // first.
        StationWorkQueue* queue = nullptr;
        void StartRun(std::uint32_t mask) override {
            FakeRunControl::StartRun(mask);
            EndRun();
            // This call arrives while the outer RunFinished is still busy with the first command.
            // The order expected below is the same as for a run that ends later.
            queue->RunFinished();
        }
    } instant;
    StationWorkQueue q(instant);
    instant.queue = &q;
    instant.state.runActive = true;
    auto sink = [&](std::string_view text) { instant.calls.push_back(std::string(text)); };
    q.Submit({RescanAction(), {Kind::StartRun, 0x001}}, sink);
    q.Submit({RescanAction(), ReplyAction("SCAN_READY")}, sink);
    instant.EndRun();
    q.RunFinished();
    EXPECT_EQ(instant.calls, (Calls{"rescan after run", "start 001", "rescan after run", "SCAN_READY"}));
    EXPECT_FALSE(q.HasPendingWork());
}

TEST_F(QueueFixture, RescansAskedForDuringARunAreOneRescanAfterItAndEachReplyFollowsOnce) {
    control.state.runActive = true;
    // Each poll is answered at once and leaves a rescan behind. These 600 and the three that
    // follow, up to the request to start, share a single rescan after the run.
    for (int poll = 0; poll < 600; ++poll) queue.Submit({ReplyAction("ready 0"), RescanAction()}, Sink("server"));
    queue.Submit({RescanAction(), ReplyAction("SCAN_READY")}, Sink("rs232"));
    queue.Submit({RescanAction(), ReplyAction("SCAN_READY")}, Sink("rs232"));
    control.state.selectedPortMask = 0x00F;
    queue.Submit({RescanAction(), {Kind::StartSelected, 0x002}}, Sink("tcp"));
    queue.Submit({ReplyAction("ready 0"), RescanAction()}, Sink("server"));
    // The 600 polls and the one after the request to start make 601 replies.
    EXPECT_EQ(control.calls.size(), 601u) << "every poll answered at once, nothing else yet";

    control.calls.clear();
    control.EndRun();
    queue.RunFinished();
    // The start mask is the selection without the ports left out: 0x00F without 0x002 gives 0x00D.
    // Both SCAN_READY replies are kept, although their rescans were merged.
    EXPECT_EQ(control.calls,
              (Calls{"rescan after run", "rs232 <- SCAN_READY", "rs232 <- SCAN_READY", "start 00D"}));
    // The poll that came after the request to start waits for that run's end.
    control.calls.clear();
    control.EndRun();
    queue.RunFinished();
    EXPECT_EQ(control.calls, (Calls{"rescan after run"}));
    EXPECT_FALSE(queue.HasPendingWork());
}

TEST_F(QueueFixture, IdleRescanIsTheOperatorsRescan) {
    queue.Submit({RescanAction(), ReplyAction("ready 1")}, Sink("server"));
    EXPECT_EQ(control.calls, (Calls{"rescan", "server <- ready 1"}));
}

// A job posted while a frame holds the turn (a rescan, Start, a message box waiting with events
// pumped) runs once the outermost frame has ended, never inside it; the operator's buttons run
// at once on a free turn and queue behind waiting jobs otherwise.
TEST_F(QueueFixture, JobsWaitForTheOutermostFrameAndRunInOrderOutsideIt) {
    Calls ran;
    std::vector<std::string> pathsSeen;
    const auto job = [&](const std::string& name) {
        // The name is copied into the job, which may run after this call has returned, while the
        // two lists are shared by reference.
        return [&, name] {
            ran.push_back(name);
            pathsSeen.push_back(TurnFrame::Path());
        };
    };
    queue.RunInTurn(job("start"));
    EXPECT_EQ(ran, (Calls{"start"})) << "a free turn runs the button at once";
    {
        // The frame holds the turn until its block ends, and its end is what sets the waiting jobs
        // going.
        TurnFrame outer("finish");
        EXPECT_TRUE(queue.TurnTaken());
        queue.Post(job("poll"));
        {
            TurnFrame inner("rescan");
            queue.Post(job("scan"));
            // Two jobs already wait, so the button's job takes its place behind them and "stop"
            // comes last.
            queue.RunInTurn(job("stop"));
        }
        EXPECT_EQ(ran, (Calls{"start"})) << "nothing runs while the outer frame waits";
        // The inner frame has taken its own name off the path, but its end does not free the turn
        // that the outer one holds.
        EXPECT_EQ(TurnFrame::Path(), "finish");
    }
    EXPECT_EQ(ran, (Calls{"start", "poll", "scan", "stop"}));
    // A path of "job" alone shows that each job ran with neither "finish" nor "rescan" around it.
    for (const std::string& path : pathsSeen) EXPECT_EQ(path, "job");
    EXPECT_FALSE(queue.TurnTaken());
    EXPECT_TRUE(TurnFrame::Path().empty());
}

// A job that waits with events pumped holds the turn: what it is posted meanwhile follows it.
TEST_F(QueueFixture, AJobPostedFromInsideAJobRunsAfterIt) {
    Calls ran;
    queue.Post([&] {
        ran.push_back("rescan begins");
        // Were this run on the spot, "second" would land between the two rescan entries.
        queue.Post([&] { ran.push_back("second"); });
        ran.push_back("rescan ends");
    });
    EXPECT_EQ(ran, (Calls{"rescan begins", "rescan ends", "second"}));
}

// The request of a command takes force where its actions put it: after the rescan that waited
// for a run, just before its Start.
TEST_F(QueueFixture, RequestTakesForceInItsTurnBeforeItsStart) {
    control.state.runActive = true;
    // The last argument receives the number carried by TakeRequest, here 7, when that action's
    // turn comes and not on Submit.
    queue.Submit({RescanAction(), {Kind::TakeRequest, 0, 7}, {Kind::StartSelected, 0}}, Sink("tcp"),
                 [this](int request) { control.calls.push_back("request " + std::to_string(request)); });
    EXPECT_TRUE(control.calls.empty()) << "the run in progress keeps its own request";
    control.EndRun();
    // The selection is set only after the command was submitted, so "start 003" shows that it is
    // read when the start runs.
    control.state.selectedPortMask = 0x003;
    queue.RunFinished();
    EXPECT_EQ(control.calls, (Calls{"rescan after run", "request 7", "start 003"}));
}

}  // namespace
}  // namespace fabtool::stations

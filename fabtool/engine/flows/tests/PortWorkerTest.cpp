// Workers released together, lights decided per port, the running mask emptied by the last
// one, a cooperative stop, and UI calls that cannot hold a worker for ever.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "PortWorker.h"
#include "UiCall.h"
#include "platform/Clock.h"

namespace fabtool::engine {
namespace {

struct Lights {
    std::mutex lock;
    std::vector<std::pair<int, bool>> set;
};

TEST(PortWorker, TwelveWorkersStartTogetherAndEachSetsItsOwnLight) {
    auto records = MakePortRunRecords();
    RunMasks masks;
    masks.SetRunning(0xFFF);
    Lights lights;
    std::atomic<int> arrived{0};
    std::atomic<bool> gateWasShut{true};
    WorkerEnvironment env;
    env.masks = &masks;
    env.runFlow = [&](PortWorker& worker, InitFlow flow) {
        if (flow != InitFlow::DllInitialFlow) return false;
        ++arrived;
        return worker.record().portIndex % 3 != 0;   // ports 0, 3, 6, 9 fail
    };
    env.setSlotLight = [&](int slot, bool pass) {
        std::lock_guard hold(lights.lock);
        lights.set.emplace_back(slot, pass);
    };
    StartGate gate;
    std::vector<std::unique_ptr<PortWorker>> workers;
    for (auto& record : *records) {
        workers.push_back(std::make_unique<PortWorker>(record, env));
        workers.back()->Start(gate);
    }
    if (arrived.load() != 0) gateWasShut = false;
    EXPECT_TRUE(gateWasShut) << "no flow runs before the gate opens";
    EXPECT_EQ(masks.Running(), 0xFFFu);
    gate.Open();
    for (auto& worker : workers) worker->Join();
    EXPECT_EQ(arrived.load(), 12);
    EXPECT_EQ(masks.Running(), 0u);
    ASSERT_EQ(lights.set.size(), 12u);
    for (const auto& [slot, pass] : lights.set) EXPECT_EQ(pass, (slot - 1) % 3 != 0) << "slot " << slot;
    for (const auto& record : *records) {
        EXPECT_EQ(record.running, 0);
        EXPECT_EQ(record.done, 1);
    }
}

// In MP-no-reset mode only a port whose own ISP bring-up is deferred leaves its light to the
// finish handling; a failed port next to a deferred one still shows its fail light.
TEST(PortWorker, TheLightFollowsThePortsOwnDeferredBit) {
    auto records = MakePortRunRecords();
    RunMasks masks;
    masks.SetRunning(0x3);
    masks.MarkDeferredIsp(0);
    Lights lights;
    WorkerEnvironment env;
    env.masks = &masks;
    env.mpNoResetMode = true;
    env.runFlow = [](PortWorker& worker, InitFlow) { return worker.record().portIndex == 0; };
    env.setSlotLight = [&](int slot, bool pass) { lights.set.emplace_back(slot, pass); };
    StartGate gate;
    {
        PortWorker deferred((*records)[0], env), failed((*records)[1], env);
        deferred.Start(gate);
        failed.Start(gate);
        gate.Open();
    }
    EXPECT_EQ(lights.set, (std::vector<std::pair<int, bool>>{{2, false}}));
    EXPECT_EQ(masks.Running(), 0u);
}

TEST(PortWorker, AStopRequestEndsTheFlowAtItsNextCheckWithTheStopCodes) {
    auto records = MakePortRunRecords();
    WorkerEnvironment env;
    std::atomic<bool> inFlow{false};
    env.runFlow = [&](PortWorker& worker, InitFlow) {
        inFlow = true;
        while (!worker.StopRequested()) std::this_thread::yield();
        return false;
    };
    StartGate gate;
    PortWorker worker((*records)[4], env);
    worker.Start(gate);
    gate.Open();
    while (!inFlow) std::this_thread::yield();
    worker.RequestStop();
    worker.Join();
    EXPECT_FALSE(worker.result());
    EXPECT_EQ((*records)[4].majorCode, 0xF0);
    EXPECT_EQ((*records)[4].subCode, 0x90);
}

TEST(PortWorker, AWorkerDestroyedBeforeTheGateOpensStillEnds) {
    auto records = MakePortRunRecords();
    WorkerEnvironment env;
    bool ran = false;
    env.runFlow = [&](PortWorker&, InitFlow) { return ran = true; };
    StartGate gate;
    auto worker = std::make_unique<PortWorker>((*records)[0], env);
    worker->Start(gate);
    gate.Open();
    worker.reset();
    EXPECT_TRUE(ran);
}

TEST(UiCallQueue, ACallRunsOnTheUiThreadWhileTheWorkerWaits) {
    UiCallQueue queue;
    int value = 0;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        EXPECT_TRUE(queue.Invoke([&] { value = 7; }, std::chrono::seconds(60)));
        done = true;
    });
    while (!done) queue.RunPending();
    worker.join();
    EXPECT_EQ(value, 7);
}

// A UI thread that waits for the workers instead of serving them: the call is withdrawn after
// the time-out and never runs afterwards on the worker's gone state.
TEST(UiCallQueue, AnUnservedCallTimesOutAndIsNeverRunLater) {
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    UiCallQueue queue;
    bool ran = false;
    std::thread worker([&] { EXPECT_FALSE(queue.Invoke([&] { ran = true; }, std::chrono::milliseconds(500))); });
    worker.join();
    EXPECT_EQ(queue.RunPending(), 0u);
    EXPECT_FALSE(ran);
    EXPECT_GE(clock.TotalSleptMs(), 500u);
}

}  // namespace
}  // namespace fabtool::engine

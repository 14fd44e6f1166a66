#pragma once
// One port's worker: a thread that waits at the run's start gate with the others, runs the
// flow its record's flags select, sets the port's tester light and clears its bit of the
// running mask as its last act. Stopping is cooperative: the flow checks the stop request
// between its steps. A worker's record (and the record's buffers) stay untouched by anyone
// else until the thread has ended: the destructor asks it to stop and joins it.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "FlowSelection.h"
#include "PortRunRecord.h"
#include "RunMasks.h"

namespace fabtool::engine {

// Opens once; every worker waiting on it goes at the same moment.
class StartGate {
public:
    void Open();
    void Wait();

private:
    std::mutex lock_;
    std::condition_variable opened_;
    bool open_ = false;
};

class PortWorker;

struct WorkerEnvironment {
    RunMasks* masks = nullptr;
    FlowSwitches switches;
    // MP-no-reset mode (System.ini MpNoResetCPU or the main form's box): a port whose final ISP
    // bring-up is deferred gets its light from the finish handling after the power cycle.
    bool mpNoResetMode = false;
    // Runs the selected flow; nonzero for pass.
    std::function<bool(PortWorker& worker, InitFlow flow)> runFlow;
    // The tester light of a slot (1-based), pass or fail; called under the light lock.
    std::function<void(int slot, bool pass)> setSlotLight;
};

class PortWorker {
public:
    PortWorker(PortRunRecord& record, const WorkerEnvironment& environment);
    ~PortWorker();
    PortWorker(const PortWorker&) = delete;
    PortWorker& operator=(const PortWorker&) = delete;

    // Creates the thread, which waits at the gate before it runs.
    void Start(StartGate& gate);
    void RequestStop() { stopRequest_.store(true, std::memory_order_release); }
    // Nonzero when the stop was asked for; it then marks the record stopped (0xF0/0x90).
    bool StopRequested();
    void Join();

    PortRunRecord& record() { return record_; }
    bool result() const { return result_.load(std::memory_order_acquire); }
    // True once the thread has left Execute's last write to its record: from then on the
    // record belongs to the UI thread again.
    bool Finished() const { return finished_.load(std::memory_order_acquire); }

private:
    void Execute(StartGate& gate);

    PortRunRecord& record_;
    const WorkerEnvironment& environment_;
    std::thread thread_;
    std::atomic<bool> stopRequest_{false};
    std::atomic<bool> result_{false};
    std::atomic<bool> finished_{false};
};

// The "ThreadLed" lock: the tester boards take one light command at a time.
std::mutex& SlotLightLock();

}  // namespace fabtool::engine

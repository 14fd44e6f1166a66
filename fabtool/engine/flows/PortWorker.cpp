/*
 * Runs one port's flow on its own thread and publishes the outcome in a fixed order. Start marks
 * the record running and spawns Execute, which blocks on the shared gate, selects a flow from the
 * record and hands it to the environment's callback. The gate and the environment are held by
 * reference, so both must outlive the thread's use of them.
 */
#include "PortWorker.h"

namespace fabtool::engine {

void StartGate::Open() {
    {
        std::lock_guard hold(lock_);
        open_ = true;
    }
    opened_.notify_all();
}

void StartGate::Wait() {
    std::unique_lock hold(lock_);
    // The predicate lets a worker that arrives after Open pass straight through, and sends a
    // spurious wakeup back to waiting.
    opened_.wait(hold, [&] { return open_; });
}

std::mutex& SlotLightLock() {
    static std::mutex lock;
    return lock;
}

PortWorker::PortWorker(PortRunRecord& record, const WorkerEnvironment& environment)
    : record_(record), environment_(environment) {}

PortWorker::~PortWorker() {
    RequestStop();
    Join();
}

void PortWorker::Start(StartGate& gate) {
    record_.running = 1;
    record_.done = 0;
    thread_ = std::thread([this, &gate] { Execute(gate); });
}

void PortWorker::Join() {
    if (thread_.joinable()) thread_.join();
}

bool PortWorker::StopRequested() {
    if (!stopRequest_.load(std::memory_order_acquire)) return false;
    record_.majorCode = 0xF0;
    record_.subCode = 0x90;
    return true;
}

void PortWorker::Execute(StartGate& gate) {
    gate.Wait();
    const InitFlow flow = SelectInitFlow(record_, environment_.switches);
    // Stays true when no flow is selected or no callback is set, so such a run counts as a pass.
    bool passed = true;
    if (flow != InitFlow::Nothing && environment_.runFlow) passed = environment_.runFlow(*this, flow);
    result_.store(passed, std::memory_order_release);
    const int port = record_.portIndex;
    // Only this port's own deferred bring-up leaves its light to the finish handling; another
    // port's must not take this port's fail light away.
    const bool deferred = environment_.mpNoResetMode && environment_.masks &&
                          (environment_.masks->DeferredIsp() >> port & 1u) != 0;
    if (!deferred && environment_.setSlotLight) {
        std::lock_guard hold(SlotLightLock());
        environment_.setSlotLight(port + 1, passed);
    }
    if (environment_.masks) environment_.masks->ClearRunning(port);
    record_.running = 0;
    record_.done = 1;
    // Must stay last: the release store pairs with the acquire in Finished, so a thread that reads
    // true also sees the plain record writes above.
    finished_.store(true, std::memory_order_release);
}

}  // namespace fabtool::engine

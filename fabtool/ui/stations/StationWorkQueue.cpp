#include "StationWorkQueue.h"

#include <algorithm>
#include <vector>

namespace fabtool::stations {

namespace {

// The UI thread's frames and the queues that wait for them to end.
std::string& FramePath() {
    static std::string path;
    return path;
}
int& FrameDepth() {
    static int depth = 0;
    return depth;
}
std::vector<StationWorkQueue*>& WaitingQueues() {
    static std::vector<StationWorkQueue*> queues;
    return queues;
}

bool IsStart(const StationAction& a) {
    return a.kind == StationAction::Kind::StartRun || a.kind == StationAction::Kind::StartSelected;
}

}  // namespace

TurnFrame::TurnFrame(std::string_view name) : pathLength_(FramePath().size()) {
    std::string& path = FramePath();
    if (!path.empty()) path += '/';
    path += name;
    ++FrameDepth();
}

TurnFrame::~TurnFrame() {
    FramePath().resize(pathLength_);
    if (--FrameDepth() > 0) return;
    // A queue may go away (or a frame begin) while the others are told: a copy is walked.
    const std::vector<StationWorkQueue*> queues = WaitingQueues();
    for (StationWorkQueue* queue : queues) {
        if (FrameDepth() > 0) break;
        const auto& live = WaitingQueues();
        if (std::find(live.begin(), live.end(), queue) != live.end()) queue->TurnFreed();
    }
}

bool TurnFrame::Held() { return FrameDepth() > 0; }

const std::string& TurnFrame::Path() { return FramePath(); }

StationWorkQueue::StationWorkQueue(StationRunControl& control) : control_(control) {
    WaitingQueues().push_back(this);
}

StationWorkQueue::~StationWorkQueue() {
    auto& queues = WaitingQueues();
    queues.erase(std::remove(queues.begin(), queues.end(), this), queues.end());
}

std::size_t StationWorkQueue::Perform(const StationActions& actions, std::size_t from, const ReplySink& reply,
                                      const RequestSink& takeRequest) {
    for (std::size_t i = from; i < actions.size(); ++i) {
        const StationAction& a = actions[i];
        switch (a.kind) {
            case StationAction::Kind::Rescan:
                if (control_.Snapshot().runActive) return i;
                if (!flushing_) {
                    control_.Rescan();
                } else if (!rescannedAfterRun_) {
                    control_.RescanAfterRun();
                    rescannedAfterRun_ = true;
                }
                break;
            case StationAction::Kind::SelectPorts: control_.SelectPorts(a.portMask); break;
            case StationAction::Kind::StartRun:
                control_.StartRun(a.portMask);
                rescannedAfterRun_ = false;
                break;
            case StationAction::Kind::StartSelected:
                control_.StartSelected(a.portMask);
                rescannedAfterRun_ = false;
                break;
            case StationAction::Kind::StopRun: control_.StopRun(); break;
            case StationAction::Kind::StoreSerial: control_.StoreBarcodeSerial(a.port, a.text); break;
            case StationAction::Kind::CloseApplication: control_.CloseApplication(); break;
            case StationAction::Kind::TakeRequest:
                if (takeRequest) takeRequest(a.port);
                break;
            case StationAction::Kind::Reply:
                if (reply) reply(a.text);
                break;
            case StationAction::Kind::ReplyUnlessStarted:
                if (reply && !control_.LastStartBegan()) reply(a.text);
                break;
        }
    }
    return actions.size();
}

bool StationWorkQueue::WaitingRescanComesLast() const {
    if (pending_.empty()) return false;
    const StationActions& last = pending_.back().actions;
    auto rescan = std::find_if(last.rbegin(), last.rend(),
                               [](const StationAction& a) { return a.kind == StationAction::Kind::Rescan; });
    auto start = std::find_if(last.rbegin(), last.rend(), IsStart);
    return rescan != last.rend() && rescan < start;
}

void StationWorkQueue::Submit(StationActions actions, ReplySink reply, RequestSink takeRequest) {
    if (!pending_.empty()) {
        // Work already waits for a rescan: whatever comes with a rescan of its own queues
        // behind it; what does not (a status question, a Stop) is answered now.
        auto firstRescan = std::find_if(actions.begin(), actions.end(),
                                        [](const StationAction& a) { return a.kind == StationAction::Kind::Rescan; });
        if (firstRescan != actions.end()) {
            Perform(StationActions(actions.begin(), firstRescan), 0, reply, takeRequest);
            actions.erase(actions.begin(), firstRescan);
            const bool rescanOnly = actions.size() == 1;
            if (rescanOnly && WaitingRescanComesLast()) return;
            pending_.push_back({std::move(actions), std::move(reply), std::move(takeRequest)});
            return;
        }
    }
    std::size_t stopped = Perform(actions, 0, reply, takeRequest);
    if (stopped < actions.size()) {
        actions.erase(actions.begin(), actions.begin() + static_cast<std::ptrdiff_t>(stopped));
        pending_.push_back({std::move(actions), std::move(reply), std::move(takeRequest)});
    }
}

void StationWorkQueue::RunFinished() {
    if (flushing_) return;  // a Start that ended its run at once: the outer loop goes on
    flushing_ = true;
    rescannedAfterRun_ = false;
    while (!pending_.empty()) {
        Pending head = std::move(pending_.front());
        pending_.pop_front();
        std::size_t stopped = Perform(head.actions, 0, head.reply, head.takeRequest);
        if (stopped < head.actions.size()) {
            // A Start performed from an earlier entry began a run: the rest waits for its end.
            head.actions.erase(head.actions.begin(),
                               head.actions.begin() + static_cast<std::ptrdiff_t>(stopped));
            pending_.push_front(std::move(head));
            break;
        }
    }
    flushing_ = false;
}

void StationWorkQueue::Post(std::function<void()> job) {
    jobs_.push_back(std::move(job));
    if (runningJobs_ || jobsScheduled_ || TurnFrame::Held()) return;
    if (!scheduler_) {
        RunJobs();
        return;
    }
    jobsScheduled_ = true;
    scheduler_([this] { RunJobs(); });
}

void StationWorkQueue::RunInTurn(std::function<void()> job) {
    if (runningJobs_ || TurnFrame::Held() || !jobs_.empty()) {
        Post(std::move(job));
        return;
    }
    jobs_.push_back(std::move(job));
    RunJobs();
}

void StationWorkQueue::RunJobs() {
    jobsScheduled_ = false;
    // Inside a frame (the scheduler's call came from the events a wait pumps) the jobs wait
    // for the frame's end, which calls TurnFreed.
    if (runningJobs_ || TurnFrame::Held()) return;
    runningJobs_ = true;
    while (!jobs_.empty()) {
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        TurnFrame frame("job");
        job();
    }
    runningJobs_ = false;
}

void StationWorkQueue::TurnFreed() {
    if (runningJobs_ || jobsScheduled_ || jobs_.empty()) return;
    if (!scheduler_) {
        RunJobs();
        return;
    }
    jobsScheduled_ = true;
    scheduler_([this] { RunJobs(); });
}

}  // namespace fabtool::stations

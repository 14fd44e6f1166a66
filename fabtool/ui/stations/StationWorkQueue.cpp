/*
 * Performs action lists in order and parks the rest of a list at the first rescan that meets an
 * active run. Submit performs a list at once or queues it behind waiting work; RunFinished later
 * drains that queue through the same Perform, until it is empty or a new run blocks it again.
 * Posted jobs form a second, separate queue that RunJobs empties one at a time.
 */
#include "StationWorkQueue.h"

#include <algorithm>

namespace fabtool::stations {

namespace {

bool IsStart(const StationAction& a) {
    return a.kind == StationAction::Kind::StartRun || a.kind == StationAction::Kind::StartSelected;
}

}  // namespace

std::size_t StationWorkQueue::Perform(const StationActions& actions, std::size_t from,
                                      const ReplySink& reply) {
    for (std::size_t i = from; i < actions.size(); ++i) {
        const StationAction& a = actions[i];
        switch (a.kind) {
            case StationAction::Kind::Rescan:
                // The index returned is that of the rescan itself, so the caller keeps it together
                // with what follows. For a Rescan and a Reply during a run this returns 0 and both
                // wait, so the reply cannot go out early.
                if (control_.Snapshot().runActive) return i;
                if (!flushing_) {
                    control_.Rescan();
                } else if (!rescannedAfterRun_) {
                    // Among waiting entries the first rescan does the work for the later ones;
                    // those are skipped, but the actions after them, such as their replies, are
                    // still performed.
                    control_.RescanAfterRun();
                    rescannedAfterRun_ = true;
                }
                break;
            case StationAction::Kind::SelectPorts: control_.SelectPorts(a.portMask); break;
            case StationAction::Kind::StartRun:
                control_.StartRun(a.portMask);
                // A rescan queued behind this Start must look at the ports again, even if the run
                // ended at once, so the earlier one no longer counts.
                rescannedAfterRun_ = false;
                break;
            case StationAction::Kind::StartSelected:
                control_.StartSelected(a.portMask);
                rescannedAfterRun_ = false;
                break;
            case StationAction::Kind::StopRun: control_.StopRun(); break;
            case StationAction::Kind::StoreSerial: control_.StoreBarcodeSerial(a.port, a.text); break;
            case StationAction::Kind::CloseApplication: control_.CloseApplication(); break;
            case StationAction::Kind::Reply:
                if (reply) reply(a.text);
                break;
            case StationAction::Kind::ReplyUnlessStarted:
                // The answer concerns the latest Start, so this action has to stand behind its
                // Start in the list.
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
    // These are reverse iterators, so the smaller one lies nearer the end of the list. Rescan then
    // StartRun gives false; a list without a Start leaves start at rend, and its rescan qualifies.
    return rescan != last.rend() && rescan < start;
}

void StationWorkQueue::Submit(StationActions actions, ReplySink reply) {
    if (!pending_.empty()) {
        // Work already waits for a rescan: whatever comes with a rescan of its own queues
        // behind it; what does not (a status question, a Stop) is answered now.
        auto firstRescan = std::find_if(actions.begin(), actions.end(),
                                        [](const StationAction& a) { return a.kind == StationAction::Kind::Rescan; });
        if (firstRescan != actions.end()) {
            // With SelectPorts, Rescan, Reply the selection is made now, while the rescan and the
            // reply queue.
            Perform(StationActions(actions.begin(), firstRescan), 0, reply);
            actions.erase(actions.begin(), firstRescan);
            const bool rescanOnly = actions.size() == 1;
            // Only a rescan with nothing behind it may be dropped; one followed by a reply must
            // queue, or its peer would get no answer.
            if (rescanOnly && WaitingRescanComesLast()) return;
            pending_.push_back({std::move(actions), std::move(reply)});
            return;
        }
    }
    std::size_t stopped = Perform(actions, 0, reply);
    if (stopped < actions.size()) {
        actions.erase(actions.begin(), actions.begin() + static_cast<std::ptrdiff_t>(stopped));
        pending_.push_back({std::move(actions), std::move(reply)});
    }
}

void StationWorkQueue::RunFinished() {
    if (flushing_) return;  // a Start that ended its run at once: the outer loop goes on
    flushing_ = true;
    rescannedAfterRun_ = false;
    while (!pending_.empty()) {
        Pending head = std::move(pending_.front());
        pending_.pop_front();
        std::size_t stopped = Perform(head.actions, 0, head.reply);
        if (stopped < head.actions.size()) {
            // A Start performed from an earlier entry began a run: the rest waits for its end.
            head.actions.erase(head.actions.begin(),
                               head.actions.begin() + static_cast<std::ptrdiff_t>(stopped));
            // Back at the front, the entry keeps its place ahead of commands that arrived later.
            pending_.push_front(std::move(head));
            break;
        }
    }
    flushing_ = false;
}

void StationWorkQueue::Post(std::function<void()> job) {
    jobs_.push_back(std::move(job));
    // A job posted by a running job is picked up by the loop in RunJobs, and one scheduled call
    // serves all jobs posted before it comes.
    if (runningJobs_ || jobsScheduled_) return;
    if (!scheduler_) {
        RunJobs();
        return;
    }
    jobsScheduled_ = true;
    scheduler_([this] { RunJobs(); });
}

void StationWorkQueue::RunJobs() {
    jobsScheduled_ = false;
    if (runningJobs_) return;
    runningJobs_ = true;
    while (!jobs_.empty()) {
        std::function<void()> job = std::move(jobs_.front());
        // The job leaves the queue before it is called, because it may post further jobs itself.
        jobs_.pop_front();
        job();
    }
    runningJobs_ = false;
}

}  // namespace fabtool::stations

#include "StationWorkQueue.h"

namespace fabtool::stations {

std::size_t StationWorkQueue::Perform(const StationActions& actions, std::size_t from,
                                      const ReplySink& reply) {
    for (std::size_t i = from; i < actions.size(); ++i) {
        const StationAction& a = actions[i];
        switch (a.kind) {
            case StationAction::Kind::Rescan:
                if (control_.Snapshot().runActive) return i;
                control_.Rescan();
                break;
            case StationAction::Kind::SelectPorts: control_.SelectPorts(a.portMask); break;
            case StationAction::Kind::StartRun: control_.StartRun(a.portMask); break;
            case StationAction::Kind::StopRun: control_.StopRun(); break;
            case StationAction::Kind::StoreSerial: control_.StoreBarcodeSerial(a.port, a.text); break;
            case StationAction::Kind::CloseApplication: control_.CloseApplication(); break;
            case StationAction::Kind::Reply:
                if (reply) reply(a.text);
                break;
        }
    }
    return actions.size();
}

void StationWorkQueue::Submit(StationActions actions, ReplySink reply) {
    std::size_t start = 0;
    if (!pending_.empty()) {
        // Work already waits for a rescan: whatever comes with a rescan of its own queues
        // behind it; what does not (a status question, a Stop) is answered now.
        bool hasRescan = false;
        for (const auto& a : actions) hasRescan |= a.kind == StationAction::Kind::Rescan;
        if (hasRescan) {
            std::size_t firstRescan = 0;
            while (actions[firstRescan].kind != StationAction::Kind::Rescan) ++firstRescan;
            Perform(StationActions(actions.begin(), actions.begin() + static_cast<std::ptrdiff_t>(firstRescan)),
                    0, reply);
            actions.erase(actions.begin(), actions.begin() + static_cast<std::ptrdiff_t>(firstRescan));
            pending_.push_back({std::move(actions), std::move(reply)});
            return;
        }
    }
    std::size_t stopped = Perform(actions, start, reply);
    if (stopped < actions.size()) {
        actions.erase(actions.begin(), actions.begin() + static_cast<std::ptrdiff_t>(stopped));
        pending_.push_back({std::move(actions), std::move(reply)});
    }
}

void StationWorkQueue::RunFinished() {
    if (flushing_) return;  // a Start that ended its run at once: the outer loop goes on
    flushing_ = true;
    while (!pending_.empty()) {
        Pending head = std::move(pending_.front());
        pending_.pop_front();
        std::size_t stopped = Perform(head.actions, 0, head.reply);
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

}  // namespace fabtool::stations

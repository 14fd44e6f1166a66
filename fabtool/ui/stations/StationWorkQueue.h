#pragma once
// Carries out the actions of the station links in order, against the run controller. A rescan
// asked for while a run is active would re-map the ports under live workers, so the rescan
// and everything its command asked after it (its reply, a Start) wait here until the run has
// finished; only then does the station hear that the rescan is done. One queue serves all
// links of the main window, so commands keep the order they arrived in.
#include <deque>
#include <functional>
#include <string_view>

#include "StationSeam.h"

namespace fabtool::stations {

class StationWorkQueue {
public:
    // Sends a reply to the peer of one command; a peer that has gone away drops it.
    using ReplySink = std::function<void(std::string_view)>;

    explicit StationWorkQueue(StationRunControl& control) : control_(control) {}

    // Runs the actions now, up to the first rescan that cannot run yet; that one and the rest
    // of the list wait.
    void Submit(StationActions actions, ReplySink reply);
    // Called by the finish handling after the links have sent their run results: runs the
    // waiting work while no run is active (a waiting Start may begin the next run, and the
    // work behind it then waits for that one).
    void RunFinished();

    bool HasPendingWork() const { return !pending_.empty(); }

private:
    struct Pending {
        StationActions actions;
        ReplySink reply;
    };
    // Performs actions from `from`; returns the index where it had to stop, or the size.
    std::size_t Perform(const StationActions& actions, std::size_t from, const ReplySink& reply);

    StationRunControl& control_;
    std::deque<Pending> pending_;
    bool flushing_ = false;
};

}  // namespace fabtool::stations

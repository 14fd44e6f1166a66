#pragma once
// Carries out the actions of the station links in order, against the run controller. A rescan
// asked for while a run is active would re-map the ports under live workers, so the rescan
// and everything its command asked after it (its reply, a Start) wait here until the run has
// finished; only then does the station hear that the rescan is done. Rescans that waited for
// the same run are one rescan after it: a station polling "device ready" through a run must not
// leave a rescan per poll behind. One queue serves all links of the main window, so commands
// keep the order they arrived in.
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "StationSeam.h"

namespace fabtool::stations {

// A frame of the UI thread that holds the turn: a rescan, a panel read, Start, the finish, a
// power sequence, a message box, a station job. These wait with events pumped, and what the
// pumped events ask for (a station's rescan or Start, the operator's Start or Stop, the next
// finish poll) must not run inside them: it would re-map the ports under Start's preparation,
// join or replace a panel reader the outer frame still waits on, or rescan inside a rescan.
// While a frame is held such work waits in the work queue and runs once the outermost frame
// has ended. UI thread only.
class TurnFrame {
public:
    explicit TurnFrame(std::string_view name);
    ~TurnFrame();
    TurnFrame(const TurnFrame&) = delete;
    TurnFrame& operator=(const TurnFrame&) = delete;

    static bool Held();
    // The names of the frames held, outermost first, joined by '/' ("finish/power/rescan").
    static const std::string& Path();

private:
    std::size_t pathLength_;
};

class StationWorkQueue {
public:
    // Sends a reply to the peer of one command; a peer that has gone away drops it.
    using ReplySink = std::function<void(std::string_view)>;

    explicit StationWorkQueue(StationRunControl& control);
    ~StationWorkQueue();
    StationWorkQueue(const StationWorkQueue&) = delete;
    StationWorkQueue& operator=(const StationWorkQueue&) = delete;

    // Runs the actions now, up to the first rescan that cannot run yet; that one and the rest
    // of the list wait.
    // The link's side of a TakeRequest action: its request of that number takes force.
    using RequestSink = std::function<void(int)>;
    void Submit(StationActions actions, ReplySink reply, RequestSink takeRequest = {});
    // Called by the finish handling after the links have sent their run results: runs the
    // waiting work while no run is active (a waiting Start may begin the next run, and the
    // work behind it then waits for that one).
    void RunFinished();

    bool HasPendingWork() const { return !pending_.empty(); }

    // Runs job in its turn, after every job posted before it and never inside another job or
    // a held TurnFrame: Start, Stop and the rescan wait with events pumped, and a message that
    // arrives meanwhile must neither start a second one under them nor overtake the reply of
    // the first. A job runs as a frame of its own ("job").
    void Post(std::function<void()> job);
    // The operator's Start, Stop, rescan and power buttons: at once when the turn is free (no
    // frame held, no job running or waiting), else posted behind what waits.
    void RunInTurn(std::function<void()> job);
    // A frame is held or a job runs: a periodic check (the finish poll) leaves this tick out.
    bool TurnTaken() const { return runningJobs_ || TurnFrame::Held(); }
    // How a turn is begun: the window's event loop calls the function it is given soon after.
    // Without one, a posted job runs at once unless another is running.
    using Scheduler = std::function<void(std::function<void()>)>;
    void SetScheduler(Scheduler scheduler) { scheduler_ = std::move(scheduler); }

private:
    struct Pending {
        StationActions actions;
        ReplySink reply;
        RequestSink takeRequest;
    };
    // Performs actions from `from`; returns the index where it had to stop, or the size.
    std::size_t Perform(const StationActions& actions, std::size_t from, const ReplySink& reply,
                        const RequestSink& takeRequest);
    // The last waiting entry rescans after every Start queued before it: a further rescan
    // adds nothing.
    bool WaitingRescanComesLast() const;
    void RunJobs();
    // The outermost frame ended: jobs that waited for it are given their turn.
    void TurnFreed();
    friend class TurnFrame;

    StationRunControl& control_;
    std::deque<Pending> pending_;
    bool flushing_ = false;
    bool rescannedAfterRun_ = false;  // while flushing: the waiting rescans have run once
    std::deque<std::function<void()>> jobs_;
    bool runningJobs_ = false;
    bool jobsScheduled_ = false;
    Scheduler scheduler_;
};

}  // namespace fabtool::stations

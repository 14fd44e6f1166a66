// The reset-CPU flow: its waits as asked of the clock (never slept), its driver calls and log
// lines, and the slot power it switches on simulated stations with one-slot power boards.
#include "commands/ResetCpu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BringUpTestSupport.h"
#include "SimulatedDrives.h"
#include "TestSupport.h"

namespace fabprobe {
namespace {

// Every wait asked of the clock, with whether each drive was on the bus while it lasted.
class PresenceClock final : public platform::Clock {
public:
    struct Wait {
        std::uint32_t ms;
        std::vector<bool> present;
        // Lets a test compare the whole list of waits, durations and presence together, in one
        // expectation.
        bool operator==(const Wait&) const = default;
    };
    explicit PresenceClock(simdrive::Simulation& simulation) : simulation_(simulation) {}
    // Presence is sampled as the wait begins, before the fake clock moves on, so each entry shows
    // the power state left by the steps before it.
    void Sleep(std::chrono::milliseconds duration) override {
        Wait wait{static_cast<std::uint32_t>(duration.count()), {}};
        for (std::size_t i = 0; i < simulation_.DriveCount(); ++i) wait.present.push_back(simulation_.DrivePresent(i));
        waits.push_back(wait);
        fake_.Sleep(duration);
    }
    std::uint32_t TickCount() override { return fake_.TickCount(); }
    platform::LocalTime Now() override { return fake_.Now(); }

    std::vector<Wait> waits;

private:
    // Held by reference, so the simulation has to outlive this clock.
    simdrive::Simulation& simulation_;
    platform::FakeClock fake_;
};

// Runs the command on a drive picked by its zero-based index, so Reset(1, ...) acts on [Drive2].
// The report starts zeroed, which gives the log a length of 0.
class ResetCpu : public test::SimulatedDrives {
protected:
    std::uint8_t Reset(int drive, std::uint8_t flags) {
        return VtlNonDataVendorCmdResetCpu(Drive(drive), flags, report_.data());
    }
    std::vector<std::uint8_t> report_ = std::vector<std::uint8_t>(status::kDefaultBlockSize);
};

// The two low flag bits choose the restart wait: neither gives 6000 ms, bit 0 alone gives 3000,
// and bit 1 gives 30000 with or without bit 0.
TEST_F(ResetCpu, RestartWaitsByFlagsAndLogsEachStage) {
    Start("[Drive1]\nRunMode=MPISP\n", 1);
    struct Case {
        std::uint8_t flags;
        std::uint32_t wait;
    };
    for (const Case& c : {Case{0, 6000}, Case{1, 3000}, Case{2, 30000}, Case{3, 30000}}) {
        SCOPED_TRACE(static_cast<int>(c.flags));
        // One simulation serves all four cases, so the log, the recorded sleeps and the seen
        // commands are emptied in each round; otherwise the exact comparisons below would also
        // meet the entries of earlier rounds.
        std::fill(report_.begin(), report_.end(), 0);
        clock_.ClearSleeps();
        Forget();
        ASSERT_EQ(Reset(0, c.flags), 1);
        EXPECT_EQ(clock_.Sleeps(), std::vector<std::uint32_t>{c.wait});
        EXPECT_EQ(test::LogLinesOf(report_),
                  (std::vector<std::string>{"DelayTime: " + std::to_string(c.wait), "ResetCPU NvmePassThrough Success",
                                            "Stop Device Driver Success", "Recovery Device Driver Success",
                                            "Bus Change Success"}));
        const auto seen = Seen();
        ASSERT_EQ(seen.size(), 2u) << "the reset, then the debug read after the restart";
        EXPECT_EQ(seen[0].Opcode(), 0xC0);
        EXPECT_EQ(seen[0].Dword(12), 0x01u);
        EXPECT_EQ(seen[0].Dword(13), c.flags);
        EXPECT_EQ(seen[0].dataBytes, 0u);
        EXPECT_EQ(seen[1].SubOp(), 0x88);
    }
}

// Flags 0x05 ask for the 3000 ms wait and a power cycle, but the USB drive gets neither. DelayTime
// is logged all the same, because that line comes before the outcome of the command.
TEST_F(ResetCpu, ABridgeDriveComesBackWithoutRestartOrWait) {
    Start("[Drive1]\nRunMode=MPISP\nTransport=USB\n", 1);
    ASSERT_EQ(Reset(0, 0x05), 1);
    EXPECT_EQ(clock_.Sleeps(), std::vector<std::uint32_t>{});
    EXPECT_EQ(test::LogLinesOf(report_), (std::vector<std::string>{"DelayTime: 3000", "ResetCPU NvmePassThrough Success"}));
}

TEST_F(ResetCpu, PowerCycleSwitchesOnlyTheBoardOfTheDrivesOwnSlot) {
    Start("[Drive1]\nRunMode=MPISP\nPowerBoard=1\n[Drive2]\nRunMode=MPISP\nPowerBoard=1\n", 2);
    PresenceClock presence(*simulation_);
    // Takes the place of the fixture's clock while in scope. It is declared after presence so that
    // it is destroyed first, while the clock it uses still exists.
    platform::ScopedClock useIt(presence);
    // Flag bit 2 asks for the power cycle and leaves the restart wait at its 6000 ms.
    ASSERT_EQ(Reset(1, 0x04), 1);
    using Wait = PresenceClock::Wait;
    // The waits are 2000 ms before the power goes off, 2000 ms while it is off and the 6000 ms
    // restart wait once it is back.
    EXPECT_EQ(presence.waits, (std::vector<Wait>{{2000, {true, true}}, {2000, {true, false}}, {6000, {true, true}}}))
        << "drive 2 alone goes dark between off and on; drive 1 never does";
    EXPECT_EQ(test::LogLinesOf(report_),
              (std::vector<std::string>{"DelayTime: 6000", "ResetCPU NvmePassThrough Success",
                                        "Stop Device Driver Success", "Device power off.", "Device power on.",
                                        "Recovery Device Driver Success", "Bus Change Success"}));
    EXPECT_EQ(simulation_->Drive(0)->runMode(), simdrive::RunMode::Mpisp) << "the other port's drive kept running";
}

TEST_F(ResetCpu, NoBoardOfItsOwnSlotMeansNoPowerCycle) {
    // Only the other port has a board: it must not be switched for this drive.
    Start("[Drive1]\nRunMode=MPISP\nPowerBoard=1\n[Drive2]\nRunMode=MPISP\n", 2);
    PresenceClock presence(*simulation_);
    platform::ScopedClock useIt(presence);
    ASSERT_EQ(Reset(1, 0x05), 1);
    using Wait = PresenceClock::Wait;
    // The first 2000 ms wait takes place even without a board; only the dark wait and the two
    // power lines drop out. Flag bit 0 makes the last wait 3000 ms.
    EXPECT_EQ(presence.waits, (std::vector<Wait>{{2000, {true, true}}, {3000, {true, true}}}));
    EXPECT_EQ(test::LogLinesOf(report_),
              (std::vector<std::string>{"DelayTime: 3000", "ResetCPU NvmePassThrough Success",
                                        "Stop Device Driver Success", "Recovery Device Driver Success",
                                        "Bus Change Success"}));
}

TEST_F(ResetCpu, AFailedResetSendsNothingFurther) {
    // The fault is tied to C0/01, the reset command itself. Once that is refused the flow logs the
    // failure and answers 0, with no driver stop, wait or debug read.
    Start("[Drive1]\nRunMode=MPISP\nFaultErrorStatus=0x06\nFaultErrorOn=C0/01\n", 1);
    EXPECT_EQ(Reset(0, 0), 0);
    EXPECT_EQ(clock_.Sleeps(), std::vector<std::uint32_t>{});
    EXPECT_EQ(test::LogLinesOf(report_), (std::vector<std::string>{"DelayTime: 6000", "ResetCPU NvmePassThrough Fail"}));
    EXPECT_EQ(Seen().size(), 1u);
}

// The maker library's attribute and driver answers, from the stand-in that answers as told.
class ResetCpuAttributes : public test::BoundToStub {
protected:
    std::vector<std::uint8_t> report_ = std::vector<std::uint8_t>(status::kDefaultBlockSize);
    platform::FakeClock clock_;
    // Declared after clock_ because members are built in this order and destroyed in reverse: the
    // clock must exist before it is installed and until it is taken out again.
    platform::ScopedClock scoped_{clock_};
};

TEST_F(ResetCpuAttributes, DriverAnswersDecideTheResult) {
    struct Case {
        const char* what;
        std::int32_t answer;   // the attribute word, and what stop, recovery and bus change answer
        std::vector<std::uint32_t> waits;
        std::vector<std::string> lines;
    };
    // Bit 30 asks for the restart, and without it the flow ends at the attribute check. In the
    // second row the same word then counts as a failed stop, yet the flow still waits 6000 ms and
    // tries the recovery, whose failure ends it before the bus change. Bit 4 in the third row
    // turns the restart off again.
    const Case cases[] = {
        {"no attribute bit: the driver is left alone", 0, {},
         {"DelayTime: 6000", "ResetCPU NvmePassThrough Success", "ResetCPU GetDeviceAttribute Fail"}},
        {"restart whose driver calls fail", 0x40000000, {6000},
         {"DelayTime: 6000", "ResetCPU NvmePassThrough Success", "Stop Device Driver Fail",
          "Recovery Device Driver Fail"}},
        {"bits 4 and 30: no restart, the debug read at once", 0x40000010, {},
         {"DelayTime: 6000", "ResetCPU NvmePassThrough Success"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stub().Reset();
        stub().SetAnswer(c.answer);
        stub().SetDebugAnswer(test::DebugBlock(1));
        clock_.ClearSleeps();
        std::fill(report_.begin(), report_.end(), 0);
        // Only the last case answers 1: there no driver call stands between the reset and the
        // debug read, which is set up to succeed.
        const std::uint8_t expected = c.answer == 0x40000010 ? 1 : 0;
        EXPECT_EQ(VtlNonDataVendorCmdResetCpu(&drive1_, 0, report_.data()), expected);
        EXPECT_EQ(clock_.Sleeps(), c.waits);
        EXPECT_EQ(test::LogLinesOf(report_), c.lines);
    }
}

}  // namespace
}  // namespace fabprobe

// The library drive table against the stand-ins: opening with its retries and its bound, the
// locations and port ids, the count check with its rescans and reopens, and the close.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LibraryDrives.h"
#include "StubLibraries.h"
#include "platform/Clock.h"

namespace fabtool::engine {
namespace {

class StubDrives : public ::testing::Test {
protected:
    // ASSERT ends the setup when a binding fails, so the stubs are not configured through a
    // half-bound set. The starting point for each test is two drives with open and close both
    // succeeding.
    void SetUp() override {
        ASSERT_EQ(BindTestLibrary(LookupIn(testLibrary_), settings::SYSTEM_INI{}, exports_).code, 0);
        ASSERT_EQ(BindPassThroughLibrary(LookupIn(makerLibrary_), settings::SYSTEM_INI{}, passThrough_).code, 0);
        Call<void (*)()>(makerLibrary_, "StubReset")();
        SetDriveCount(2);
        SetOpenResult(1);
        SetCloseResult(1);
    }

    // Looks a stub control function up by name on every use. The caller supplies the exact
    // function type, as nothing checks it against the export, and a wrong name is reported in the
    // test output.
    template <class Fn>
    static Fn Call(const platform::Module& module, const char* name) {
        Fn fn = module.Function<Fn>(name);
        EXPECT_NE(fn, nullptr) << name;
        return fn;
    }
    void SetDriveCount(int count) { Call<void (*)(std::int32_t)>(testLibrary_, "StubSetDriveCount")(count); }
    void SetOpenResult(int result) {
        Call<void (*)(std::uint8_t)>(testLibrary_, "StubSetOpenResult")(static_cast<std::uint8_t>(result));
    }
    void SetCloseResult(int result) {
        Call<void (*)(std::uint8_t)>(testLibrary_, "StubSetCloseResult")(static_cast<std::uint8_t>(result));
    }
    int OpenCalls() { return Call<int (*)()>(testLibrary_, "StubOpenCalls")(); }
    int CloseCalls() { return Call<int (*)()>(testLibrary_, "StubCloseCalls")(); }
    // The result is what the control call returns to the code under test: 0 means success, and a
    // negative value makes reading that drive's location fail.
    void SetLocation(int index, std::uint32_t word, std::int32_t result = 0) {
        Call<void (*)(int, std::uint32_t, std::int32_t)>(makerLibrary_, "StubSetLocation")(index, word, result);
    }
    void SetPortWord(int index, std::uint32_t word, std::int32_t result = 0) {
        Call<void (*)(int, std::uint32_t, std::int32_t)>(makerLibrary_, "StubSetPortWord")(index, word, result);
    }
    int TimeOut(int index) { return Call<std::int32_t (*)(int)>(makerLibrary_, "StubTimeOut")(index); }

    // The clock is declared first because ScopedClock refers to it. With the fake clock in place,
    // the waits of the code under test are recorded and take no real time.
    platform::FakeClock clock_;
    platform::ScopedClock scopedClock_{clock_};
    platform::Module testLibrary_ = test::LoadStub("engine_stub_test_plain");
    platform::Module makerLibrary_ = test::LoadStub("engine_stub_maker_full");
    TestLibraryExports exports_;
    PassThroughExports passThrough_;
    LibraryDrives drives_{exports_, passThrough_};
    RecordingReporter reporter_;
};

// The count the tool sees, and how a rescan changes it.
class FakeToolDevices final : public ToolDevices {
public:
    explicit FakeToolDevices(std::vector<int> counts) : counts_(std::move(counts)) {}
    // The count is picked by the number of rescans so far, and the last entry repeats. With {3, 3,
    // 4} the answers are 3 at first, 3 after one rescan, and 4 from the second on. The list must
    // not be empty, or the index would be -1.
    int CountAttachedDevices() override { return counts_[std::min(rescans, static_cast<int>(counts_.size()) - 1)]; }
    void RescanDevices() override { ++rescans; }
    int rescans = 0;

private:
    std::vector<int> counts_;
};

// A successful open that finds nothing is tried again, five more times. The message depends on
// showErrors, the retries do not.
TEST_F(StubDrives, NoDriveOnTheFirstOpenMeansSixOpensInAll) {
    SetDriveCount(0);
    EXPECT_EQ(drives_.ScanLibraryDrives(true, {}, reporter_), 0);
    EXPECT_EQ(OpenCalls(), 6);
    EXPECT_EQ(reporter_.Messages(), std::vector<std::string>{"DLL Scan No Device Fail"});
    reporter_.Clear();
    EXPECT_EQ(drives_.ScanLibraryDrives(false, {}, reporter_), 0);
    EXPECT_TRUE(reporter_.Messages().empty()) << "without showErrors the empty scan is silent";
}

// A failed open differs from an empty one: it is not retried, so there is one call, and it has its
// own message, which appears even with showErrors false.
TEST_F(StubDrives, AFailedOpenIsReportedWhateverShowErrorsSays) {
    SetOpenResult(0);
    EXPECT_EQ(drives_.ScanLibraryDrives(false, {}, reporter_), 0);
    EXPECT_EQ(OpenCalls(), 1);
    EXPECT_EQ(reporter_.Messages(), std::vector<std::string>{"VtlNVMeOpenPCIeDrive Scan Device Fail"});
}

TEST_F(StubDrives, EveryOpenStatesItsReportBlocksSize) {
    SetDriveCount(0);
    EXPECT_EQ(drives_.ScanLibraryDrives(false, {}, reporter_), 0);
    EXPECT_EQ(Call<std::uint32_t (*)()>(testLibrary_, "StubStatedReportSize")(), 1024000u) << "the last of six opens";
    SetDriveCount(2);
    // The tool sees 3 drives and the library 2, and this direction makes the check reopen the
    // library. The stub keeps the size from its latest open, so the second reading belongs to a
    // reopen and not to the scan.
    FakeToolDevices devices({3});
    drives_.CheckDLLScanCountSameAsFabTool(2, devices, reporter_);
    EXPECT_EQ(Call<std::uint32_t (*)()>(testLibrary_, "StubStatedReportSize")(), 1024000u) << "a reopen";
}

// The table holds 20 entries, so a library count of 25 must be cut before it is used as a loop
// bound. Index 19 is then the last valid one, and DriveRefOf answers null for 20.
TEST_F(StubDrives, ADriveCountAboveTheTableIsCutToTwentyEntries) {
    SetDriveCount(25);
    ASSERT_EQ(drives_.ScanLibraryDrives(true, {}, reporter_), 1);
    EXPECT_EQ(drives_.driveCount(), 20);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(drives_.table().driveNumbers[i], i + 1);
    EXPECT_EQ(drives_.DriveRefOf(20), nullptr);
}

// An id is the bus shifted left by eight bits plus the device: 0x00050002 becomes 0x0502. The
// function, in bits 8 to 15 of the word, is dropped, which turns 0x00070100 into 0x0700.
TEST_F(StubDrives, EachDriveIsFoundByItsLocationId) {
    SetDriveCount(4);
    SetLocation(0, 0x00030001);   // bus 3, device 1
    SetLocation(1, 0x00050002);
    SetLocation(2, 0x00050002);   // reports drive 1's location again
    SetLocation(3, 0x00070100);   // function 1 does not count
    ASSERT_EQ(drives_.ScanLibraryDrives(true, {}, reporter_), 1);
    EXPECT_EQ(drives_.locations()[0], 0x0301);
    EXPECT_EQ(drives_.locations()[1], 0x0502);
    EXPECT_EQ(drives_.locations()[2], 0) << "a repeated location is kept by the first drive only";
    EXPECT_EQ(drives_.locations()[3], 0x0700);
    EXPECT_EQ(drives_.DriveIndexOfLocation(0x0301), 0);
    EXPECT_EQ(drives_.DriveIndexOfLocation(0x0502), 1);
    EXPECT_EQ(drives_.DriveIndexOfLocation(0x0700), 3);
    EXPECT_EQ(drives_.DriveIndexOfLocation(0x0999), -1);
    // Drive 2 does hold the value 0 here, as its repeated location was dropped. A search that
    // simply compared values would return 2.
    EXPECT_EQ(drives_.DriveIndexOfLocation(0), -1) << "a device without a location lands on no drive";
    // The reference points into the table itself, so it is good only as long as drives_ exists,
    // and it reads whatever number that entry holds at the time.
    EXPECT_EQ(drives_.DriveRefOf(3), &drives_.table().driveNumbers[3]);
    EXPECT_EQ(*static_cast<const std::uint8_t*>(drives_.DriveRefOf(3)), 4) << "the library's 1-based number";

    // A failed control call ends the locations there.
    SetLocation(2, 0, -1);
    EXPECT_EQ(drives_.ReadLibraryDriveLocations(4), -1);
    EXPECT_EQ(drives_.locations()[1], 0x0502);
    // Drive 3 had 0x0700 from the scan above. A 0 here shows that a new reading does not leave old
    // locations behind for drives it never reached.
    EXPECT_EQ(drives_.locations()[3], 0);
}

TEST_F(StubDrives, BridgeDrivesAreFoundByTheirPortIdsAndGetTheirTimeOut) {
    SetDriveCount(3);
    SetPortWord(0, 0x80A60102);              // a tester-coded bridge id
    SetPortWord(1, 0x12340000);              // not tester-coded: the location word is taken
    SetLocation(1, 0x00090004);
    SetPortWord(2, 0x80A60102);              // the same id again
    struct Case {
        const char* failTimeOut;
        int seconds;
    };
    // Text that gives no positive number falls back to 15 seconds: empty, "0", "-3" and "abc". A
    // positive value below 10 is raised to 10, so "5" gives 10, while "30" is taken as it is.
    for (const Case& c : {Case{"", 15}, Case{"0", 15}, Case{"-3", 15}, Case{"abc", 15}, Case{"5", 10}, Case{"30", 30}}) {
        SCOPED_TRACE(c.failTimeOut);
        ASSERT_EQ(drives_.ScanLibraryDrives(true, {true, c.failTimeOut}, reporter_), 1);
        // Checked for all three drives, so the time-out also reaches the one without a
        // tester-coded id and the one with a repeated id.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(TimeOut(i), c.seconds) << i;
    }
    EXPECT_EQ(drives_.DriveIndexOfPortId(0x80A60102), 0);
    // The location word serves as the port id in its raw form, 0x00090004, and is not shortened to
    // 0x0904 as it is for DriveIndexOfLocation.
    EXPECT_EQ(drives_.DriveIndexOfPortId(0x00090004), 1);
    EXPECT_EQ(drives_.DriveIndexOfPortId(0x12340000), -1);
}

// The side that sees fewer drives is the one that looks again: the tool rescans when it is below,
// the library reopens when the tool is above. Either is tried at most three times and ends early
// once the counts agree.
TEST_F(StubDrives, CountCheckRescansOrReopensUntilTheCountsAgree) {
    struct Case {
        const char* what;
        std::vector<int> toolCounts;   // before and after each rescan
        int libraryCount;
        int reopenCount;               // what every reopen finds
        int result;
        int rescans;
        int reopens;
        const char* mismatch;
    };
    // A lasting mismatch is reported as tool count, then library count, yet the result stays 1 as
    // long as the library has a drive. With 4 against 2 the run may go on; only 4 against 0 gives
    // 0.
    const Case cases[] = {
        {"agree", {4}, 4, 4, 1, 0, 0, nullptr},
        {"tool below, never catches up", {3}, 4, 4, 1, 3, 0, "Count Mismatch(3:4)"},
        {"tool below, the second rescan finds it", {3, 3, 4}, 4, 4, 1, 2, 0, nullptr},
        {"tool above, a reopen finds all", {4}, 3, 4, 1, 0, 1, nullptr},
        {"tool above, reopens find fewer", {4}, 3, 2, 1, 0, 3, "Count Mismatch(4:2)"},
        {"tool above, reopens find none", {4}, 3, 0, 0, 0, 3, "Count Mismatch(4:0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reporter_.Clear();
        clock_.ClearSleeps();
        // The stub's counter runs on through all rows, so each row compares the difference.
        const int opensBefore = OpenCalls();
        // Affects reopens only, since the library's first count is passed to the check as an
        // argument.
        SetDriveCount(c.reopenCount);
        FakeToolDevices devices(c.toolCounts);
        EXPECT_EQ(drives_.CheckDLLScanCountSameAsFabTool(c.libraryCount, devices, reporter_), c.result);
        EXPECT_EQ(devices.rescans, c.rescans);
        EXPECT_EQ(OpenCalls() - opensBefore, c.reopens);
        // At least 100 ms must pass for each reopen, so three of them need 300 ms on the fake
        // clock. Rows without a reopen pass this with no sleep at all.
        EXPECT_EQ(clock_.TotalSleptMs() >= 100u * static_cast<unsigned>(c.reopens), true);
        const auto mismatch = reporter_.EventsOf(RecordingReporter::Event::Kind::CountMismatch);
        ASSERT_EQ(mismatch.size(), c.mismatch ? 1u : 0u);
        if (c.mismatch) {
            EXPECT_EQ(mismatch[0].text, c.mismatch);
        }
    }
}

// The drive at 0x0201 moves from index 0 to index 1 when the reopen finds a second one. Locations
// kept from the first scan would still give index 0, and the steps would then run on the wrong
// drive.
TEST_F(StubDrives, AReopenReadsTheLocationsOfItsOwnDrives) {
    SetDriveCount(1);
    SetLocation(0, 0x00020001);
    ASSERT_EQ(drives_.ScanLibraryDrives(true, {}, reporter_), 1);
    // The reopen finds a second drive, which the driver now numbers first.
    SetDriveCount(2);
    SetLocation(0, 0x00040001);
    SetLocation(1, 0x00020001);
    FakeToolDevices devices({2});
    EXPECT_EQ(drives_.CheckDLLScanCountSameAsFabTool(1, devices, reporter_), 1);
    EXPECT_EQ(drives_.DriveIndexOfLocation(0x0201), 1);
    EXPECT_EQ(drives_.DriveIndexOfLocation(0x0401), 0);
}

TEST_F(StubDrives, CloseAtTheRunsEnd) {
    drives_.CloseLibraryDrives(reporter_);
    EXPECT_EQ(CloseCalls(), 0) << "no drive open: nothing to close";
    ASSERT_EQ(drives_.ScanLibraryDrives(true, {}, reporter_), 1);
    // Taken as a base after the scan, so that the check below counts only the close made by
    // CloseLibraryDrives.
    const int closes = CloseCalls();
    drives_.CloseLibraryDrives(reporter_);
    EXPECT_EQ(CloseCalls(), closes + 1);
    EXPECT_TRUE(reporter_.Messages().empty());
    SetCloseResult(0);
    // The close before this one succeeded, yet this call reaches the library again, as its failure
    // message shows: a successful close does not make the drives count as closed.
    drives_.CloseLibraryDrives(reporter_);
    const auto boxes = reporter_.EventsOf(RecordingReporter::Event::Kind::Message);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "VtlNVMeClosePCIeDrive Fail");
    EXPECT_EQ(boxes[0].caption, "VtlNVMeClosePCIeDrive Error");
    EXPECT_EQ(boxes[0].icon, platform::MessageIcon::Error);
}

}  // namespace
}  // namespace fabtool::engine

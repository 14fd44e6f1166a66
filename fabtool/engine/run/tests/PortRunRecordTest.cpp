// The run record's result keeping and its bounded texts.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "PortRunRecord.h"

namespace fabtool::engine {
namespace {

// A fresh set already carries each record's array position as its port number, so code that is
// handed a single record can tell which port it serves.
TEST(PortRunRecord, TwelveRecordsStartZeroedAndKnowTheirPort) {
    const auto records = MakePortRunRecords();
    for (int port = 0; port < kPortCount; ++port) {
        const PortRunRecord& record = (*records)[static_cast<std::size_t>(port)];
        EXPECT_EQ(record.portIndex, port);
        EXPECT_EQ(record.resultWord, 0);
        // This field starts at -1, unlike its neighbours, so building the records by zeroing their
        // bytes alone would fail here.
        EXPECT_EQ(record.snIndicatorValue, -1);
        EXPECT_EQ(record.libraryDrive, nullptr);
        EXPECT_FALSE(record.buffers.allocated());
    }
}

// The first showing's link: what an earlier life of the records left (a run's flags, identity
// texts and run-log block) is gone; the settings and buffers the next Start fills are not touched.
TEST(PortRunRecord, LinkingClearsRunStateIdentityTextsAndTheRunLogBlock) {
    const auto records = MakePortRunRecords();
    PortRunRecord& r = (*records)[3];
    r.running = r.done = 1;
    // 9 is deliberately not this record's position, which is 3: the later check passes only if
    // linking derives the port number from the array again.
    r.portIndex = 9;
    CopyText(r.psidText, "PSID");
    CopyText(r.msidText, "MSID");
    CopyText(r.ppidText, "PPID");
    r.guidBytes[0] = 7;
    CopyText(r.portSerial, "DM0000000007");
    CopyText(r.modelNameText, "Model");
    r.runNumber = 12;
    r.logPortIndex = 5;
    r.startTime.year = 2031;
    CopyText(r.logName, "DM0000000007");
    CopyText(r.finalText, "Pass");
    r.totalFBlockBad = 4;
    r.qcStatus = 1;
    r.resultWord = kResultPassed;
    r.flowOutcome = FlowOutcome::Passed;
    r.zovMode = 1;   // an option: Start sets it again

    LinkRunRecords(*records);
    EXPECT_EQ(r.running, 0);
    EXPECT_EQ(r.done, 0);
    EXPECT_EQ(r.portIndex, 3);
    for (std::string_view text : {TextOf(r.psidText), TextOf(r.msidText), TextOf(r.ppidText), TextOf(r.portSerial),
                                  TextOf(r.modelNameText), TextOf(r.logName), TextOf(r.finalText)})
        EXPECT_TRUE(text.empty()) << text;
    EXPECT_EQ(r.guidBytes[0], 0);
    EXPECT_EQ(r.runNumber, 0);
    EXPECT_EQ(r.logPortIndex, 0);
    // The comparison is with a default LocalTime and not with a literal 0, so the test holds
    // whatever year that type starts from.
    EXPECT_EQ(r.startTime.year, platform::LocalTime{}.year);
    EXPECT_EQ(r.totalFBlockBad, 0);
    EXPECT_EQ(r.qcStatus, 0);
    // Linking leaves 0 here, whereas ClearPortResult leaves kResultFailed: a port that never ran
    // stays distinct from one whose run has begun and not ended well.
    EXPECT_EQ(r.resultWord, 0);
    // Failed is the resting value of the outcome, so a record that has not run cannot be read as a
    // pass.
    EXPECT_EQ(r.flowOutcome, FlowOutcome::Failed);
    EXPECT_EQ(r.zovMode, 1);
    for (int port = 0; port < kPortCount; ++port) EXPECT_EQ((*records)[static_cast<std::size_t>(port)].portIndex, port);
}

TEST(PortRunRecord, ClearPortResultMarksTheRunFailedUntilItEndsWell) {
    auto record = std::make_unique<PortRunRecord>();
    record->majorCode = 0x30;
    record->subCode = 0x11;
    record->apiCode = 0x12;
    record->libraryCode = 5;
    record->librarySubCode = 6;
    record->resultWord = kResultPassed;
    record->rdtReadStatus.errorCode = 3;
    // The sub code gets a value of its own so that the last check can tell a field left alone from
    // one that was cleared.
    record->rdtReadStatus.librarySubCode = 4;
    ClearPortResult(*record);
    EXPECT_EQ(record->majorCode, 0);
    EXPECT_EQ(record->subCode, 0);
    EXPECT_EQ(record->apiCode, 0);
    EXPECT_EQ(record->libraryCode, 0);
    EXPECT_EQ(record->librarySubCode, 0);
    // The word goes to failed and not to 0, so a run that stops early keeps a failed result
    // without having to set one.
    EXPECT_EQ(record->resultWord, kResultFailed);
    EXPECT_EQ(record->rdtReadStatus.errorCode, 0);
    EXPECT_EQ(record->rdtReadStatus.librarySubCode, 4) << "only the error code is cleared";
}

TEST(PortRunRecord, KeepDllStatusTakesTheLibrarysFirstFailure) {
    auto record = std::make_unique<PortRunRecord>();
    KeepDllStatus(*record);   // no buffers: nothing to read, nothing changes
    EXPECT_EQ(record->libraryCode, 0);
    // ASSERT ends the test if the allocation fails, because the next lines write through the
    // status block.
    ASSERT_TRUE(AllocPortBuffers(*record, 0));
    record->buffers.statusBlock()[0] = 0x35;
    record->buffers.statusBlock()[1] = 0x02;
    KeepDllStatus(*record);
    // Byte 0 of the status block becomes the library code and byte 1 the sub code.
    EXPECT_EQ(record->libraryCode, 0x35);
    EXPECT_EQ(record->librarySubCode, 0x02);
}

TEST(PortRunRecord, TextsAreCutToTheirFieldAndAlwaysTerminated) {
    auto record = std::make_unique<PortRunRecord>();
    const std::string longText(300, 'S');
    CopyText(record->portSerial, longText);
    // Of the 300 characters 63 remain, followed by the terminator.
    EXPECT_EQ(TextOf(record->portSerial), std::string(63, 'S'));
    CopyText(record->portSerial, "SN1");
    EXPECT_EQ(TextOf(record->portSerial), "SN1");
    // "SN1" fills bytes 0 to 2 and its terminator byte 3. Byte 4 held an 'S' from the long text,
    // so a zero there shows that the copy wiped the old tail as well.
    EXPECT_EQ(record->portSerial[4], '\0') << "the rest of the field is cleared";

    SetRdtReadStatus(record->rdtReadStatus, 2, 7, "V0124A-LONGER-THAN-NINE", std::string(100, 'm'));
    EXPECT_EQ(record->rdtReadStatus.errorCode, 2);
    EXPECT_EQ(record->rdtReadStatus.librarySubCode, 7);
    EXPECT_EQ(TextOf(record->rdtReadStatus.versionText), "V0124A-L");
    // strlen relies on a terminator inside the field: 64 of the 100 characters are kept in front
    // of it.
    EXPECT_EQ(std::strlen(record->rdtReadStatus.message), 64u);
}

}  // namespace
}  // namespace fabtool::engine

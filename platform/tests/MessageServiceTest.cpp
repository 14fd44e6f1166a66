/*
 * Checks that ShowMessage, a free function given no sink, reaches the innermost living
 * RecordingMessageSink. Constructing a sink puts it in charge and destroying it hands control
 * back, so each test declares one before its first message and then inspects it.
 */
#include "platform/MessageService.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using platform::MessageAnswer;
using platform::MessageButtons;

TEST(MessageService, RecordingSinkRecordsAndAnswers) {
    platform::RecordingMessageSink sink;
    // The plan covers one call: the first message gets No, the second falls back to its first
    // button.
    sink.PlanAnswer(MessageAnswer::No);
    EXPECT_EQ(platform::ShowMessage("Format drive?", "Confirm", MessageButtons::YesNo), MessageAnswer::No);
    // Without a planned answer the first button answers.
    EXPECT_EQ(platform::ShowMessage("Retry?", "Error", MessageButtons::RetryCancel), MessageAnswer::Retry);
    auto messages = sink.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "Format drive?");
    EXPECT_EQ(messages[0].caption, "Confirm");
    EXPECT_EQ(messages[1].buttons, MessageButtons::RetryCancel);
}

TEST(MessageService, SinksNestAndRestore) {
    platform::RecordingMessageSink outer;
    {
        platform::RecordingMessageSink inner;
        platform::ShowMessage("inner", "x");
        EXPECT_EQ(inner.Count(), 1u);
    }
    // With inner destroyed, outer receives again; its count of 1 also shows the nested message
    // never reached it.
    platform::ShowMessage("outer", "x");
    EXPECT_EQ(outer.Count(), 1u);
}

TEST(MessageService, SafeFromManyThreads) {
    platform::RecordingMessageSink sink;
    std::vector<std::thread> threads;
    for (int t = 0; t < 12; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) platform::ShowMessage("port " + std::to_string(t), "x");
        });
    }
    for (auto& t : threads) t.join();
    // 12 threads of 50 messages make 600, so a lost record would show.
    EXPECT_EQ(sink.Count(), 600u);
}

}  // namespace

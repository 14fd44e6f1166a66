/*
 * Passes each message to one process-wide sink and returns its answer, or prints to standard error
 * and picks the first button when no sink is set. A recorder takes over that same slot while it
 * lives and puts back the sink it displaced, so nested recorders must end in reverse order of
 * creation.
 */
#include "platform/MessageService.h"

#include <cstdio>

namespace platform {
namespace {

struct SinkSlot {
    std::mutex lock;
    MessageSink sink;
};

// A function-local static is built on first use, so messages work even during the start-up of
// other static objects.
SinkSlot& Slot() {
    static SinkSlot slot;
    return slot;
}

MessageAnswer DefaultSink(const MessageRequest& request) {
    std::fprintf(stderr, "[%s] %s\n", request.caption.c_str(), request.text.c_str());
    return FirstButtonOf(request.buttons);
}

}  // namespace

MessageAnswer FirstButtonOf(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::Ok:
        case MessageButtons::OkCancel: return MessageAnswer::Ok;
        case MessageButtons::YesNo:
        case MessageButtons::YesNoCancel: return MessageAnswer::Yes;
        case MessageButtons::RetryCancel: return MessageAnswer::Retry;
        case MessageButtons::AbortRetryIgnore: return MessageAnswer::Abort;
    }
    return MessageAnswer::Ok;
}

MessageAnswer ShowMessage(const MessageRequest& request) {
    MessageSink sink;
    {
        // The sink is copied under the lock, so replacing it meanwhile cannot destroy the one
        // about to run.
        std::lock_guard lock(Slot().lock);
        sink = Slot().sink;
    }
    // The sink runs outside the lock: a GUI box blocks for as long as the operator takes.
    return sink ? sink(request) : DefaultSink(request);
}

MessageAnswer ShowMessage(std::string text, std::string caption, MessageButtons buttons,
                          MessageIcon icon) {
    return ShowMessage(MessageRequest{std::move(text), std::move(caption), buttons, icon});
}

// The caller gets the displaced sink back to reinstall later; setting an empty one returns to the
// standard error output.
MessageSink SetMessageSink(MessageSink sink) {
    std::lock_guard lock(Slot().lock);
    MessageSink previous = std::move(Slot().sink);
    Slot().sink = std::move(sink);
    return previous;
}

RecordingMessageSink::RecordingMessageSink() : state_(std::make_shared<State>()) {
    // The lambda shares ownership of the state, so a call that copied the sink just before the
    // recorder was destroyed still has somewhere to record.
    std::shared_ptr<State> state = state_;
    previous_ = SetMessageSink([state](const MessageRequest& request) {
        std::lock_guard lock(state->lock);
        state->messages.push_back(request);
        // Planned answers are used up in order, one per message, without checking that the request
        // offers that button.
        if (!state->planned.empty()) {
            MessageAnswer answer = state->planned.front();
            state->planned.pop_front();
            return answer;
        }
        return FirstButtonOf(request.buttons);
    });
}

RecordingMessageSink::~RecordingMessageSink() { SetMessageSink(std::move(previous_)); }

void RecordingMessageSink::PlanAnswer(MessageAnswer answer) {
    std::lock_guard lock(state_->lock);
    state_->planned.push_back(answer);
}

std::vector<MessageRequest> RecordingMessageSink::Messages() const {
    std::lock_guard lock(state_->lock);
    return state_->messages;
}

std::size_t RecordingMessageSink::Count() const {
    std::lock_guard lock(state_->lock);
    return state_->messages.size();
}

void RecordingMessageSink::Clear() {
    std::lock_guard lock(state_->lock);
    // Only the recorded messages go; planned answers stay queued.
    state_->messages.clear();
}

}  // namespace platform

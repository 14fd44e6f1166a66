#pragma once
// The one way any part of the program or the library puts a box in front of the operator.
// The GUI installs a sink that shows a modal box on the UI thread (a worker blocks until the
// operator answers); tests and unattended runs install a sink that records and answers.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

enum class MessageButtons : std::uint8_t { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };
enum class MessageIcon : std::uint8_t { None, Information, Warning, Error, Question };
// The numbers are the answers' traditional identifiers, which callers compare against.
enum class MessageAnswer : int { Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

struct MessageRequest {
    std::string text;
    std::string caption;
    MessageButtons buttons = MessageButtons::Ok;
    MessageIcon icon = MessageIcon::None;
};

using MessageSink = std::function<MessageAnswer(const MessageRequest&)>;

// Shows a box through the installed sink; safe from any thread. With no sink installed the
// text goes to standard error and the box's first button answers.
MessageAnswer ShowMessage(const MessageRequest& request);
MessageAnswer ShowMessage(std::string text, std::string caption,
                          MessageButtons buttons = MessageButtons::Ok,
                          MessageIcon icon = MessageIcon::None);

// Installs sink (an empty function restores the default); returns the previous sink.
MessageSink SetMessageSink(MessageSink sink);

MessageAnswer FirstButtonOf(MessageButtons buttons);

// Records every box and answers from a queue of planned answers, then with the first button.
// Installs itself for its lifetime.
class RecordingMessageSink {
public:
    RecordingMessageSink();
    ~RecordingMessageSink();
    RecordingMessageSink(const RecordingMessageSink&) = delete;
    RecordingMessageSink& operator=(const RecordingMessageSink&) = delete;

    void PlanAnswer(MessageAnswer answer);
    std::vector<MessageRequest> Messages() const;
    std::size_t Count() const;
    void Clear();

private:
    struct State {
        mutable std::mutex lock;
        std::vector<MessageRequest> messages;
        std::deque<MessageAnswer> planned;
    };
    std::shared_ptr<State> state_;
    MessageSink previous_;
};

}  // namespace platform

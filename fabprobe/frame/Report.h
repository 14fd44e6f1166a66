#pragma once
// Writers of the caller's report block (PtestStatus): the first failure, the result words and
// the step log. Every step and command function receives a LogCtx pointer; a null one records
// and logs nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fabprobe {

struct LogCtx {
    std::uint8_t* status = nullptr;  // the report block
    char* text = nullptr;            // status + 0x4200, the start of the log text
    std::size_t size = 0;            // the block's size in bytes; nothing is written past it
};

// The block's size as its caller states it in the block (0 there = the default size).
std::size_t ReportBlockSize(const std::uint8_t* status);

// The context of one export call over the caller's report; get() is null for a null report.
class ReportContext {
public:
    explicit ReportContext(std::uint8_t* report);
    LogCtx* get() { return ctx_.status ? &ctx_ : nullptr; }

private:
    LogCtx ctx_;
};

// Appends one line (the message and "\n"). 1 when written, also for a null context; 0 when the
// log has no room left (the log then ends with status::kLogFullLine) or after an exception.
std::uint8_t setLogInfo(LogCtx* ctx, std::string_view message);
// Records (code, sub code) unless a failure with a non-zero sub code is already recorded.
std::uint8_t SetFirstError(LogCtx* ctx, std::uint8_t code, std::uint8_t subCode);
// Writes result word index (0..123); other indices are ignored.
void setResultValue(LogCtx* ctx, std::uint8_t index, std::uint32_t value);

// Copies text into buffer at *position (no terminator) and advances the position.
std::uint8_t appendStringAt(char* buffer, std::string_view text, std::uint16_t* position);
void upperCaseBuf(char* buffer, std::size_t length);

// Upper-case hex; width code 1 = no padding, 2, 4 or 8 = zero-padded to that many digits; any
// other code gives the empty text.
std::string getHexString(std::uint32_t value, std::uint8_t widthCode);
std::string getHexString64(std::uint64_t value, std::uint8_t widthCode);
std::string getDecString(std::int32_t value);
// The value zero-padded to at least as many digits as the pattern has characters.
std::string getZeroPadDecString(std::string_view pattern, std::int32_t value);

}  // namespace fabprobe

#include "frame/Report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "fabprobe/FabprobeLayout.h"
#include "frame/ErrorBox.h"
#include "frame/LittleEndian.h"

namespace fabprobe {

namespace {

constexpr std::string_view kFullLine = status::kLogFullLine;
constexpr std::size_t kFullLineBytes = kFullLine.size() + 1;  // with its "\n"

bool LogEndsWithFullLine(const char* text, std::uint32_t length) {
    if (length < kFullLineBytes) return false;
    const char* tail = text + length - kFullLineBytes;
    return std::memcmp(tail, kFullLine.data(), kFullLine.size()) == 0 &&
           tail[kFullLine.size()] == '\n';
}

}  // namespace

std::size_t ReportBlockSize(const std::uint8_t* status) {
    const std::uint32_t stated = ReadLe32(status + status::kBlockSize);
    if (stated == 0) return status::kDefaultBlockSize;
    return std::max<std::size_t>(stated, status::kLogText);
}

ReportContext::ReportContext(std::uint8_t* report) {
    if (!report) return;
    ctx_.status = report;
    ctx_.text = reinterpret_cast<char*>(report + status::kLogText);
    ctx_.size = ReportBlockSize(report);
}

std::uint8_t setLogInfo(LogCtx* ctx, std::string_view message) {
    if (!ctx || !ctx->status || !ctx->text) return 1;
    try {
        // The log may take the block up to its end, keeping room for the line that says it is
        // full; a port's dump then shows where its log stopped instead of a silent cut.
        const std::size_t capacity = ctx->size > status::kLogText ? ctx->size - status::kLogText : 0;
        if (capacity < 1 + kFullLineBytes) return 0;
        std::uint32_t length = ReadLe32(ctx->status + status::kLogLength);
        if (length > capacity || LogEndsWithFullLine(ctx->text, length)) return 0;
        if (length == 0) {
            ctx->text[0] = '\n';
            length = 1;
        }
        std::uint8_t result = 1;
        if (length + message.size() + 1 + kFullLineBytes <= capacity) {
            std::memcpy(ctx->text + length, message.data(), message.size());
            ctx->text[length + message.size()] = '\n';
            length += static_cast<std::uint32_t>(message.size() + 1);
        } else {
            std::memcpy(ctx->text + length, kFullLine.data(), kFullLine.size());
            ctx->text[length + kFullLine.size()] = '\n';
            length += static_cast<std::uint32_t>(kFullLineBytes);
            result = 0;
        }
        WriteLe32(ctx->status + status::kLogLength, length);
        return result;
    } catch (...) {
        showErrorBox("Func:setLogInfo Error");
        showErrorBox(message);
        return 0;
    }
}

std::uint8_t SetFirstError(LogCtx* ctx, std::uint8_t code, std::uint8_t subCode) {
    if (!ctx || !ctx->status) return 1;
    if (ctx->status[status::kSubCode] == 0) {
        ctx->status[status::kErrorCode] = code;
        ctx->status[status::kSubCode] = subCode;
    }
    return 1;
}

void setResultValue(LogCtx* ctx, std::uint8_t index, std::uint32_t value) {
    if (!ctx || !ctx->status || index >= status::kResultWordCount) return;
    WriteLe32(ctx->status + status::kResultWords + 4u * index, value);
}

std::uint8_t appendStringAt(char* buffer, std::string_view text, std::uint16_t* position) {
    if (!buffer || !position) return 1;
    std::memcpy(buffer + *position, text.data(), text.size());
    *position = static_cast<std::uint16_t>(*position + text.size());
    return 1;
}

void upperCaseBuf(char* buffer, std::size_t length) {
    if (!buffer) return;
    for (std::size_t i = 0; i < length; ++i) {
        if (buffer[i] >= 'a' && buffer[i] <= 'z') buffer[i] = static_cast<char>(buffer[i] - 'a' + 'A');
    }
}

std::string getHexString(std::uint32_t value, std::uint8_t widthCode) {
    const char* format = nullptr;
    switch (widthCode) {
        case 1: format = "%X"; break;
        case 2: format = "%02X"; break;
        case 4: format = "%04X"; break;
        case 8: format = "%08X"; break;
        default: return {};
    }
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string getHexString64(std::uint64_t value, std::uint8_t widthCode) {
    return getHexString(static_cast<std::uint32_t>(value), widthCode);
}

std::string getDecString(std::int32_t value) { return std::to_string(value); }

std::string getZeroPadDecString(std::string_view pattern, std::int32_t value) {
    char text[48];
    const int width = static_cast<int>(std::min<std::size_t>(pattern.size(), 32));
    std::snprintf(text, sizeof text, "%0*d", width, value);
    return text;
}

}  // namespace fabprobe

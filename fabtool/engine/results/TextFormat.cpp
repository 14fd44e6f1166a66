/*
 * Builds strings whose length is settled before they are returned: FormatText measures with one
 * vsnprintf pass and writes with a second, and FieldText cuts a fixed-width field at its first
 * zero.
 */
#include "results/TextFormat.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace fabtool::engine {

std::string FormatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // The measuring pass uses up its argument list, so the writing pass needs one of its own.
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (length > 0) {
        // One extra byte takes the terminator vsnprintf writes; the last resize drops it again.
        out.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(out.data(), out.size(), format, args);
        out.resize(static_cast<std::size_t>(length));
    }
    va_end(args);
    return out;
}

std::string FieldText(std::string_view field, std::size_t width) {
    field = field.substr(0, std::min(width, field.size()));
    // Without a zero, find returns npos, and min turns that into the whole field.
    return std::string(field.substr(0, std::min(field.find('\0'), field.size())));
}

}  // namespace fabtool::engine

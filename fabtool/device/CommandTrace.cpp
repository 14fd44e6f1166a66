/*
 * Builds the text of a command trace in three pieces: a header, a data dump and a status. Each
 * function only returns a string, so opening the trace file and appending in the right order is
 * the caller's work. They share no state; Format does the printf-style work for them and Le32
 * reads the completion dwords.
 */
#include "CommandTrace.h"

#include <algorithm>
#include <cstdio>

namespace fabtool {
namespace {

std::string Format(const char* format, auto... values) {
    // The first pass only measures. The buffer gets one extra character for the terminator
    // snprintf writes, which pop_back then drops; a negative length from a failed conversion ends
    // as an empty string.
    const int length = std::snprintf(nullptr, 0, format, values...);
    std::string text(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, values...);
    text.pop_back();
    return text;
}

// Built byte by byte, so the host's byte order does not matter: 01 02 00 00 gives 0x00000201. The
// caller must guarantee four bytes from at onward.
std::uint32_t Le32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

}  // namespace

std::string FormatTraceHeader(std::uint32_t port, std::uint32_t dataLength, std::uint8_t opcode,
                              const std::array<std::uint32_t, 6>& d) {
    const std::string command = Format(
        "\n[VTL] DataCount:%d, OPCODE:0x%02X  DW10:%08X\t DW11:%08X\t DW12:%08X\t DW13:%08X\t DW14:%08X\t DW15:%08X ",
        static_cast<int>(dataLength), static_cast<unsigned>(opcode), d[0], d[1], d[2], d[3], d[4], d[5]);
    return Format("\n\n\n**** <  Port = %d,  CMD = %s\t> ****\n", static_cast<int>(port), command.c_str());
}

std::string FormatTraceData(TraceMode mode, std::uint8_t opcode, std::span<const std::uint8_t> data) {
    std::string text = Format("bufsize = %d\n", static_cast<int>(data.size()));
    if (opcode == 0xC2) text += "Read DATA =\n";
    if (opcode == 0xC1) text += "Write DATA =\n";
    std::size_t first = 0;
    std::size_t count = data.size();
    if (mode == TraceMode::Short) {
        // 600 bytes print offsets 512 to 559, 520 bytes print just 512 to 519, and exactly 512
        // bytes print 0 to 47.
        first = data.size() > 512 ? 512 : 0;
        count = std::min<std::size_t>(48, data.size() - first);
    }
    for (std::size_t offset = first; offset < first + count; ++offset) {
        // Offsets count from the start of the data, so a short dump taken at 512 begins with
        // 00000200h. A last row of fewer than 16 bytes gets no line break.
        if (offset % 16 == 0) text += Format(" %08Xh: ", static_cast<unsigned>(offset));
        text += Format(" %02X", static_cast<unsigned>(data[offset]));
        if (offset % 16 == 15) text += "\n";
    }
    return text;
}

std::string FormatTraceStatus(std::uint32_t port, std::span<const std::uint8_t, 16> completion, bool carried,
                              int lastError) {
    const std::string status =
        Format("[VTL] Status DW0:%08X   DW1:%08X   DW2:%08X   DW3:%08X  @Return:%s, @LastErr:%d", Le32(completion, 0),
               Le32(completion, 4), Le32(completion, 8), Le32(completion, 12), carried ? "Success" : "Fail", lastError);
    return Format("\n\n\n**** <\tPort = %d,  Status = %s  > ****\n", static_cast<int>(port), status.c_str()) + "\n";
}

}  // namespace fabtool

#pragma once
// The per-port command trace: every NVMe command a controller object sends, appended to its
// port's trace file as a header before the command goes out, then the data and the status.
// Engineers compare these files with traces taken on the line, so the texts stay byte for byte.
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace fabtool {

enum class TraceMode : std::uint32_t { Off = 0, Full = 1, Short = 2 };

// The header: port, data length, opcode and CDW10..CDW15.
std::string FormatTraceHeader(std::uint32_t port, std::uint32_t dataLength, std::uint8_t opcode,
                              const std::array<std::uint32_t, 6>& cdw10To15);
// "bufsize = ..." with the direction line and the data dump: every byte in full mode; in short
// mode 48 bytes from 512 (data longer than 512 bytes) or from 0.
std::string FormatTraceData(TraceMode mode, std::uint8_t opcode, std::span<const std::uint8_t> data);
// The status lines: the completion's four dwords, whether the route carried the command, and
// the host's error number for it (0 when carried).
std::string FormatTraceStatus(std::uint32_t port, std::span<const std::uint8_t, 16> completion, bool carried,
                              int lastError);

}  // namespace fabtool

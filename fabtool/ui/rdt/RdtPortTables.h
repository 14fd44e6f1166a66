#pragma once
// What an RDT-read run leaves for the RDT pages: each port's record copy, its cell thresholds
// and its read status, filled by the run's finish handling and shown, sorted and saved by the
// pages. The tables always exist, whatever the options were at start-up: "One Button Show RDT"
// turns the RDT-read way on later, and a missing table must never be written or read.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "RdtResult.h"

namespace fabtool {

inline constexpr int kRdtPortCount = 12;
inline constexpr std::size_t kRdtPortStatusSize = 75;

// One port's RDT read status as the worker's read flows write it.
struct RdtPortStatus {
    std::uint8_t errorCode = 0;     // 0 none; 32 the library's check failed (libraryCode holds why)
    std::uint8_t libraryCode = 0;
    std::string firmwareVersion;    // bytes 2..10, up to their first zero
    std::string message;            // bytes 11..74, up to their first zero
};
RdtPortStatus DecodeRdtPortStatus(std::span<const std::uint8_t> entry75);

class RdtPortTables {
public:
    RdtPortTables();

    void Clear();  // what every Show Result does before its run
    // The finish handling's copy from a port's run record; out-of-range ports are refused.
    bool Store(int port, std::span<const std::uint8_t> record, std::span<const std::uint8_t> thresholds,
               std::span<const std::uint8_t> status);

    std::span<const std::uint8_t> Record(int port) const;  // empty for an unknown port
    std::span<const std::uint8_t> Thresholds(int port) const;
    std::span<const std::uint8_t> Status(int port) const;
    // The port's display buffer: the record with its thresholds behind it (zero when the
    // thresholds are not in use).
    std::vector<std::uint8_t> DisplayBuffer(int port, bool withThresholds) const;

private:
    static bool Valid(int port) { return port >= 0 && port < kRdtPortCount; }
    std::vector<std::uint8_t> results_;
    std::vector<std::uint8_t> thresholds_;
    std::vector<std::uint8_t> status_;
};

// The serial after the first "SN:" of a port's device label, at most 20 characters.
std::string PortSerialFromLabel(std::string_view labelCaption);

// "Port %d" per port with a drive: the number is port + startPortIndex on a 12-slot fixture.
std::vector<std::string> RdtDiskListItems(const std::array<bool, kRdtPortCount>& hasDevice, int fixtureSlotCount,
                                          int startPortIndex);

// The 8-port page's status texts and its reading animation.
inline constexpr std::string_view kEightPortReady = "                  Ready";
inline constexpr std::string_view kEightPortNone = "                   None";
struct RdtReadingCaption {
    int tick = 0;
    std::string caption;
    bool visible = false;
};
RdtReadingCaption NextRdtReadingCaption(int tick);

// The die bad-count dialog's reading of a judged cell's hint; parts not found stay empty.
struct DieBadInfo {
    int ce = 0;
    int ch = 0;
    std::string ceChCaption;         // "CH:%d CE:%d"
    std::string thresholdCaption;    // "Erase:%d Program:%d, Read:%d", empty without "Cnt:"
    std::array<bool, 4> diePresent{};
    std::array<std::array<int, 3>, 4> dieCounts{};  // erase, program, read
};
DieBadInfo ParseDieBadCountHint(std::string_view hint);

}  // namespace fabtool

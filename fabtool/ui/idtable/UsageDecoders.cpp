/*
 * Turns raw little-endian drive data into caption and value rows, appended to the caller's list in
 * display order without clearing it. The two log pages are read at literal offsets, which their
 * fixed-extent spans keep in range; the erase-count table has a run-time size, so its loop carries
 * the bounds. Short fields pass through the local formatters, which show hex and decimal together,
 * while the wide counters go to HexField.
 */
#include "UsageDecoders.h"

#include <cstdio>

namespace fabtool::idtable {
namespace {

std::string ByteWithDecimal(std::span<const std::uint8_t> d, std::size_t at) {
    char text[64];
    std::snprintf(text, sizeof text, "0x%.2X (%d)", d[at], d[at]);
    return text;
}

// The high byte is printed first, so the hex reads as a number: bytes 2C 01 give "0x012C (300)".
std::string WordWithDecimal(std::span<const std::uint8_t> d, std::size_t at) {
    char text[64];
    std::snprintf(text, sizeof text, "0x%.2X%.2X (%d)", d[at + 1], d[at], d[at] | d[at + 1] << 8);
    return text;
}

std::string DwordWithSignedDecimal(std::span<const std::uint8_t> d, std::size_t at) {
    // Each byte is widened to unsigned before its shift; left as a promoted int, a top byte of
    // 0x80 or more would be shifted into the sign bit.
    const std::uint32_t value = static_cast<std::uint32_t>(d[at]) | static_cast<std::uint32_t>(d[at + 1]) << 8 |
                                static_cast<std::uint32_t>(d[at + 2]) << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24;
    char text[64];
    // The decimal is signed although the hex is not: four FF bytes give "0xFFFFFFFF (-1)".
    std::snprintf(text, sizeof text, "0x%.2X%.2X%.2X%.2X (%d)", d[at + 3], d[at + 2], d[at + 1], d[at],
                  static_cast<std::int32_t>(value));
    return text;
}

}  // namespace

void SmartDataPrint(std::span<const std::uint8_t, kHealthLogBytes> d, IdTableRows& rows) {
    rows.push_back({"Byte 0 Critical Warning", ByteWithDecimal(d, 0)});
    rows.push_back({"Byte 2-1 Composite Temperature", WordWithDecimal(d, 1)});
    rows.push_back({"Byte 3 Available Spare", ByteWithDecimal(d, 3)});
    rows.push_back({"Byte 4 Available Spare Threshold", ByteWithDecimal(d, 4)});
    rows.push_back({"Byte 5 Percentage Used", ByteWithDecimal(d, 5)});
    // The captions must stay in page order, since offsets are counted rather than stored: ten
    // fields of 16 bytes from 32 end at 191, just before the next row's 192.
    static constexpr const char* kCounters[] = {
        "Byte 47-32 Data Units Read",         "Byte 63-48 Data Units Write",
        "Byte 79-64 Host Read Commands",      "Byte 95-80 Host Write Commands",
        "Byte 111-96 Controller Busy Time",   "Byte 127-112 Power Cycles",
        "Byte 143-128 Power On Hours",        "Byte 159-144 Unsafe Shutdowns",
        "Byte 175-160 Media and Data Integrity Errors",
        "Byte 191-176 Number of Error Information Log Entries"};
    std::size_t at = 32;
    for (const char* caption : kCounters) {
        rows.push_back({caption, HexField(d, at, 16)});
        at += 16;
    }
    rows.push_back({"Byte 195-192 Warning Composite Temperature Time", DwordWithSignedDecimal(d, 192)});
    rows.push_back({"Byte 199-196 Critical Composite Temperature Time", DwordWithSignedDecimal(d, 196)});
    for (int sensor = 1; sensor <= 8; ++sensor) {
        // Two bytes per sensor: sensor 1 reads 200-201 and sensor 8 reads 214-215.
        const std::size_t first = 200 + 2 * static_cast<std::size_t>(sensor - 1);
        char caption[128];
        std::snprintf(caption, sizeof caption, "Byte %zu-%zu Temperature Sensor %d", first + 1, first, sensor);
        rows.push_back({caption, WordWithDecimal(d, first)});
    }
}

void C6PageDataPrint(std::span<const std::uint8_t, kC6PageBytes> page, IdTableRows& rows) {
    // These counters are not contiguous, so each caption carries its own offset; the last one ends
    // at byte 607.
    static constexpr struct {
        const char* caption;
        std::size_t offset;
    } kCounters[] = {
        {"Reallocated Sector Count", 8},       {"Total Host Write Sector Count", 96},
        {"Total Host Read Sector Count", 104}, {"Total TLC Write Sector Count", 240},
        {"Total SLC Write Sector Count", 248}, {"Average Erase Count", 368},
        {"Max Erase Count", 376},              {"Min Erase Count", 384},
        {"WAI Integer", 592},                  {"WAI Decimal", 600},
    };
    for (const auto& counter : kCounters) rows.push_back({counter.caption, HexField(page, counter.offset, 8)});
}

void EraseCountPrint(std::span<const std::uint8_t> table, std::uint16_t blockCount, IdTableRows& rows) {
    // Division drops an odd trailing byte, so the two-byte read below stays inside the table; an
    // empty table gives no rows.
    const std::size_t entries = table.size() / 2;
    for (std::size_t b = 0; b < blockCount && b < entries; ++b) {
        const unsigned value = table[2 * b] | table[2 * b + 1] << 8;
        char caption[128];
        std::snprintf(caption, sizeof caption, "Block %zu", b);
        char text[64];
        // The marker is tested on the whole word before masking, otherwise it would print as
        // 32767. For other values the top bit is dropped: 0x8005 shows as 5.
        if (value == 0xFFFF) std::snprintf(text, sizeof text, "Marked Bad or no exist");
        else std::snprintf(text, sizeof text, "%u", value & 0x7FFFu);
        rows.push_back({caption, text});
    }
}

}  // namespace fabtool::idtable

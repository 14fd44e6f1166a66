/*
 * Keeps three flat byte tables, for records, thresholds and read statuses, with a port's slot
 * starting at port * slot size. Store fills a port's three slots together, the accessors hand out
 * views into them, and DisplayBuffer joins record and thresholds in a buffer of its own. The free
 * functions turn labels, ticks and hint texts into what the pages display.
 */
#include "RdtPortTables.h"

#include <algorithm>
#include <cstdio>

#include "GenericHelpers.h"

namespace fabtool {
namespace {

// A field without a zero is taken whole, so a text may fill its field to the last byte.
std::string BoundedText(std::span<const std::uint8_t> bytes) {
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    return std::string(bytes.begin(), end);
}

}  // namespace

RdtPortStatus DecodeRdtPortStatus(std::span<const std::uint8_t> entry) {
    RdtPortStatus status;
    // An entry that is too short, such as the empty span Status gives for an unknown port, decodes
    // to the defaults: both codes 0 and both texts empty.
    if (entry.size() < kRdtPortStatusSize) return status;
    status.errorCode = entry[0];
    status.libraryCode = entry[1];
    status.firmwareVersion = BoundedText(entry.subspan(2, 9));
    status.message = BoundedText(entry.subspan(11, 64));
    return status;
}

RdtPortTables::RdtPortTables()
    : results_(kRdtPortCount * kRdtResultSize, 0),
      thresholds_(kRdtPortCount * kRdtThresholdSize, 0),
      status_(kRdtPortCount * kRdtPortStatusSize, 0) {}

void RdtPortTables::Clear() {
    std::fill(results_.begin(), results_.end(), 0);
    std::fill(thresholds_.begin(), thresholds_.end(), 0);
    std::fill(status_.begin(), status_.end(), 0);
}

bool RdtPortTables::Store(int port, std::span<const std::uint8_t> record, std::span<const std::uint8_t> thresholds,
                          std::span<const std::uint8_t> status) {
    if (!Valid(port)) return false;
    const auto p = static_cast<std::size_t>(port);
    const auto copy = [](std::span<const std::uint8_t> from, std::uint8_t* to, std::size_t size) {
        // The slot is cleared first so that a short input leaves no tail of the port's previous
        // run behind it; a longer input is cut at the slot size.
        std::fill_n(to, size, 0);
        std::copy_n(from.begin(), std::min(from.size(), size), to);
    };
    copy(record, &results_[p * kRdtResultSize], kRdtResultSize);
    copy(thresholds, &thresholds_[p * kRdtThresholdSize], kRdtThresholdSize);
    copy(status, &status_[p * kRdtPortStatusSize], kRdtPortStatusSize);
    return true;
}

std::span<const std::uint8_t> RdtPortTables::Record(int port) const {
    if (!Valid(port)) return {};
    // This is a view, not a copy: a later Store or Clear changes the bytes its holder sees.
    return std::span(results_).subspan(static_cast<std::size_t>(port) * kRdtResultSize, kRdtResultSize);
}

std::span<const std::uint8_t> RdtPortTables::Thresholds(int port) const {
    if (!Valid(port)) return {};
    return std::span(thresholds_).subspan(static_cast<std::size_t>(port) * kRdtThresholdSize, kRdtThresholdSize);
}

std::span<const std::uint8_t> RdtPortTables::Status(int port) const {
    if (!Valid(port)) return {};
    return std::span(status_).subspan(static_cast<std::size_t>(port) * kRdtPortStatusSize, kRdtPortStatusSize);
}

std::vector<std::uint8_t> RdtPortTables::DisplayBuffer(int port, bool withThresholds) const {
    // The size is the same in every case, so an unknown port gives a full buffer of zeros rather
    // than an empty one.
    std::vector<std::uint8_t> buffer(kRdtDisplaySize, 0);
    if (!Valid(port)) return buffer;
    const auto record = Record(port);
    std::copy(record.begin(), record.end(), buffer.begin());
    if (withThresholds) {
        const auto thresholds = Thresholds(port);
        std::copy(thresholds.begin(), thresholds.end(), buffer.begin() + static_cast<std::ptrdiff_t>(kRdtResultSize));
    }
    return buffer;
}

std::string PortSerialFromLabel(std::string_view caption) {
    const auto at = caption.find("SN:");
    if (at == std::string_view::npos) return {};
    std::string_view serial = caption.substr(at + 3, 20);
    // find returns npos when there is no zero, and min then keeps the whole piece.
    return std::string(serial.substr(0, std::min(serial.size(), serial.find('\0'))));
}

std::vector<std::string> RdtDiskListItems(const std::array<bool, kRdtPortCount>& hasDevice, int fixtureSlotCount,
                                          int startPortIndex) {
    std::vector<std::string> items;
    for (int port = 0; port < kRdtPortCount; ++port) {
        if (!hasDevice[static_cast<std::size_t>(port)]) continue;
        char item[24];
        // With startPortIndex 1, port 0 is "Port 1" on a 12-slot fixture and "Port 0" on others.
        // Ports without a drive are skipped, so an item's place in the list is not its port
        // number.
        std::snprintf(item, sizeof item, "Port %d", fixtureSlotCount == 12 ? port + startPortIndex : port);
        items.push_back(item);
    }
    return items;
}

RdtReadingCaption NextRdtReadingCaption(int tick) {
    RdtReadingCaption next;
    // The mask wraps the tick from 15 back to 0. Half the tick is the number of dots, and odd
    // ticks are hidden, so the caption blinks as it grows: tick 4 leads to 5, two dots and hidden,
    // then to 6, three dots and visible.
    next.tick = (tick + 1) & 15;
    next.caption = "Reading" + std::string(static_cast<std::size_t>(next.tick / 2), '.');
    next.visible = next.tick % 2 == 0;
    return next;
}

DieBadInfo ParseDieBadCountHint(std::string_view hint) {
    DieBadInfo info;
    const auto numberAfter = [&](std::size_t at, int length) {
        // substr throws when its start lies past the end, so a hint that breaks off early gives 0
        // here instead.
        return at < hint.size() ? ParseSignedDec(hint.substr(at), length) : 0;
    };
    if (const auto at = hint.find("CE"); at != std::string_view::npos) info.ce = numberAfter(at + 2, 2);
    if (const auto at = hint.find("CH"); at != std::string_view::npos) info.ch = numberAfter(at + 2, 2);
    char text[64];
    std::snprintf(text, sizeof text, "CH:%d CE:%d", info.ch, info.ce);
    info.ceChCaption = text;
    if (const auto at = hint.find("Cnt:"); at != std::string_view::npos) {
        // Three fields of four characters follow the key with nothing between them:
        // "Cnt:001000200030" is cut into 0010, 0020 and 0030.
        std::snprintf(text, sizeof text, "Erase:%d Program:%d, Read:%d", numberAfter(at + 4, 4),
                      numberAfter(at + 8, 4), numberAfter(at + 12, 4));
        info.thresholdCaption = text;
    }
    for (int die = 0; die < 4; ++die) {
        const std::string key = "die" + std::to_string(die) + ":";
        const auto at = hint.find(key);
        if (at == std::string_view::npos) continue;
        info.diePresent[static_cast<std::size_t>(die)] = true;
        // The key is five characters long, and the fields of four start five apart, which skips
        // one separator after each: "die1:0003,0004,0005" is cut at 5, 10 and 15.
        for (int kind = 0; kind < 3; ++kind)
            info.dieCounts[static_cast<std::size_t>(die)][static_cast<std::size_t>(kind)] =
                numberAfter(at + 5 + 5 * static_cast<std::size_t>(kind), 4);
    }
    return info;
}

}  // namespace fabtool

/*
 * Copies the fixed offsets of an RDT record into named fields. Single values go through RdtByte
 * and RdtWord, which give 0 past the end, so a short buffer yields zero fields and not a failure.
 * The entry list and the thresholds are taken as whole blocks, so the buffer size is tested before
 * each of them.
 */
#include "RdtRecordView.h"

#include <algorithm>

#include "RdtResult.h"

namespace fabtool {

RdtBadEntry DecodeRdtBadEntry(std::span<const std::uint8_t> e) {
    RdtBadEntry entry;
    entry.loop = RdtByte(e, 0);
    entry.failType = RdtByte(e, 1);
    entry.blockMode = RdtByte(e, 2);
    // Channel and CE share one byte, high nibble first: 0x21 is channel 2, CE 1. LUN and plane are
    // packed alike in the next byte.
    entry.channel = static_cast<std::uint8_t>(RdtByte(e, 3) >> 4);
    entry.ce = static_cast<std::uint8_t>(RdtByte(e, 3) & 0x0F);
    entry.lun = static_cast<std::uint8_t>(RdtByte(e, 4) >> 4);
    entry.plane = static_cast<std::uint8_t>(RdtByte(e, 4) & 0x0F);
    entry.maxEcc = RdtByte(e, 5);
    entry.block = RdtWord(e, 6);
    entry.page = RdtWord(e, 8);
    entry.temperature = RdtByte(e, 10);
    entry.timeOut = RdtByte(e, 15);
    return entry;
}

RdtRecordView DecodeRdtRecord(std::span<const std::uint8_t> r) {
    RdtRecordView view;
    view.hasSignature = HasRdtSignature(r);
    view.finished = IsRdtFinished(r);
    view.versionText = MakeRdtVersionText(r);
    view.maxTemperature = RdtByte(r, 9);
    view.errorWord = RdtWord(r, 10);
    view.runHours = RdtWord(r, 12);
    view.runSeconds = RdtWord(r, 14);
    view.totalFailCount = RdtWord(r, 32);
    view.eraseFailCount = RdtWord(r, 34);
    view.programFailCount = RdtWord(r, 36);
    view.readFailCount = RdtWord(r, 38);
    for (std::size_t i = 0; i < view.maxEcc.size(); ++i) view.maxEcc[i] = RdtByte(r, 48 + i);

    RdtSettings& s = view.settings;
    s.slcLoop = RdtByte(r, 656);
    s.testMode = RdtByte(r, 657);
    s.refMode = RdtByte(r, 660);
    s.slcEccThreshold = RdtByte(r, 661);
    s.tlcEccThreshold = RdtByte(r, 662);
    s.temperatureThreshold = RdtByte(r, 663);
    s.totalFailThreshold = RdtWord(r, 664);
    s.eraseFailThreshold = RdtWord(r, 666);
    s.programFailThreshold = RdtWord(r, 668);
    s.readFailThreshold = RdtWord(r, 670);
    s.tlcLoop = RdtByte(r, 688);

    // Each table is 32 words, or 64 bytes, so the TLC one starts right behind the SLC one (3872 +
    // 64 = 3936).
    for (std::size_t i = 0; i < 32; ++i) {
        view.slcProgramTimes[i] = RdtWord(r, 3872 + 2 * i);
        view.tlcProgramTimes[i] = RdtWord(r, 3936 + 2 * i);
    }

    int count = std::min<int>(view.totalFailCount, kRdtMaxBadEntries);
    // Tested before the subtraction below, which is unsigned and would wrap for a shorter buffer.
    // Past it, only whole entries count: with 100 bytes behind the offset, 100 / 32 gives 3, so a
    // stored count of 10 decodes 3 entries and subspan stays in range.
    if (r.size() < kRdtBadEntryOffset) count = 0;
    else count = std::min<int>(count, static_cast<int>((r.size() - kRdtBadEntryOffset) / kRdtBadEntrySize));
    view.entries.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        view.entries.push_back(
            DecodeRdtBadEntry(r.subspan(kRdtBadEntryOffset + static_cast<std::size_t>(i) * kRdtBadEntrySize, 32)));

    // A buffer of just the record leaves the optional empty, which lets a reader tell absent
    // thresholds from stored zeros.
    if (r.size() >= kRdtDisplaySize) {
        std::array<std::uint8_t, 48> thresholds{};
        std::copy_n(r.begin() + static_cast<std::ptrdiff_t>(kRdtResultSize), thresholds.size(), thresholds.begin());
        view.thresholds = thresholds;
    }
    return view;
}

}  // namespace fabtool

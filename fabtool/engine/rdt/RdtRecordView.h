#pragma once
// One decoded RDT record: the only place the record's bytes are read for display. The RDT page,
// its report file, the worker's report files and the 8-port memos all format from this view, so
// what they say about one record cannot drift apart.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace fabtool {

struct RdtBadEntry {
    std::uint8_t loop = 0;
    std::uint8_t failType = 0;   // 0 erase, 1 program, 2 read, other unknown
    std::uint8_t blockMode = 0;  // 0 SLC, 2 TLC, other unknown
    std::uint8_t channel = 0;    // 0..15 as stored
    std::uint8_t ce = 0;
    std::uint8_t lun = 0;
    std::uint8_t plane = 0;
    std::uint8_t maxEcc = 0;     // 254 marks an uncorrectable page
    std::uint16_t block = 0;
    std::uint16_t page = 0;
    std::uint8_t temperature = 0;
    std::uint8_t timeOut = 0;
};

struct RdtSettings {
    std::uint8_t slcLoop = 0;
    std::uint8_t testMode = 0;  // bit 0 erase, 1 program, 2 read, 7 write all then read
    std::uint8_t refMode = 0;   // 0 reference total bad, 1 no reference
    std::uint8_t slcEccThreshold = 0;
    std::uint8_t tlcEccThreshold = 0;
    std::uint8_t temperatureThreshold = 0;  // 0: none
    std::uint16_t totalFailThreshold = 0;
    std::uint16_t eraseFailThreshold = 0;
    std::uint16_t programFailThreshold = 0;
    std::uint16_t readFailThreshold = 0;
    std::uint8_t tlcLoop = 0;
};

struct RdtRecordView {
    bool hasSignature = false;
    bool finished = false;
    std::string versionText;
    std::uint8_t maxTemperature = 0;
    std::uint16_t errorWord = 0;
    std::uint16_t runHours = 0;
    std::uint16_t runSeconds = 0;  // seconds within the last hour, may exceed 3,599
    std::uint16_t totalFailCount = 0;  // as stored, not clamped
    std::uint16_t eraseFailCount = 0;
    std::uint16_t programFailCount = 0;
    std::uint16_t readFailCount = 0;
    std::array<std::uint8_t, 64> maxEcc{};  // CE x 16 + CH x 4 + die
    RdtSettings settings;
    std::array<std::uint16_t, 32> slcProgramTimes{};  // display tables: CH row of CE0 LUN0/1 .. CE3 LUN0/1
    std::array<std::uint16_t, 32> tlcProgramTimes{};
    std::vector<RdtBadEntry> entries;  // the first min(total fail count, 4,096) entries
    // The 48 cell thresholds behind the record (erase, program, read; CE x 4 + CH in each 16),
    // present only when the buffer holds them.
    std::optional<std::array<std::uint8_t, 48>> thresholds;

    bool pass() const { return errorWord == 0; }
    std::uint8_t maxEccAt(int ce, int ch, int die) const { return maxEcc[static_cast<std::size_t>(ce * 16 + ch * 4 + die)]; }
};

// Decodes a record, or a display buffer of record and thresholds. Bytes the buffer does not hold
// read as zero; the entry walk never passes 4,096 entries or the buffer's end.
RdtRecordView DecodeRdtRecord(std::span<const std::uint8_t> buffer);

RdtBadEntry DecodeRdtBadEntry(std::span<const std::uint8_t> entry32);

}  // namespace fabtool

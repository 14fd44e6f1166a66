#pragma once
// What the run log and the per-device reports read of a port's run record, with the record's
// field names: the result stamp Start puts into the record, and what the run left in it.
#include <array>
#include <cstdint>
#include <string>

#include "platform/Clock.h"
#include "results/PortOutcome.h"

namespace fabtool::engine {

// Positions in the record's StepStatus (0 not run, 1 passed so far, 2 failed).
enum StepStatusIndex : std::size_t {
    kStepPretest = 0,           // MPISP and pretest
    kStepIsp = 1,               // ISP, info block and MP information
    kStepIspMode = 2,
    kStepCopyCompare = 3,
    kStepCleanCopyCompare = 4,
    kStepQc = 5,
    kStepRunResult = 6,
    kStepFormat = 7,
};

struct RunLogEntry {
    std::int32_t RunNumber = 0;       // set by the daily run log when the row is appended
    std::int32_t PortIndex = 0;       // 0-based
    platform::LocalTime StartTime;
    platform::LocalTime EndTime;
    std::string LogName;              // the drive's serial in the logs (20 characters)
    std::string ModelName;            // 40 characters
    std::string Ppid;                 // 32 characters
    std::array<std::uint8_t, 16> Guid{};
    std::string Msid;                 // 16 characters
    std::string Psid;                 // 32 characters
    std::string ErrorMessage;         // the port's final result text
    std::uint16_t InitialBadBlockCount = 0;
    std::uint16_t PretestBad = 0;
    std::int32_t SlcTProgMax = 0;
    std::int32_t TlcTProgMax = 0;
    std::int32_t TlcTProgMaxHigh = 0;
    bool SlcTProgSorting = false;     // the port's copies of the configuration options
    bool TlcTProgSorting = false;
    std::array<std::int32_t, 8> StepStatus{};
    FlowOutcome Outcome = FlowOutcome::Failed;
    std::uint8_t MajorCode = 0;
    std::uint8_t SubCode = 0;
    std::uint8_t ApiCode = 0;
    std::uint8_t LibFailSubCode = 0;  // byte 1 of the library's report block
    std::string FwRevision;
    std::string FlashId;
    std::string ToolVersion;
    std::uint64_t Capacity = 0;       // sectors
    std::string FguidText;            // the EUI-64 text of the QEN report
};

}  // namespace fabtool::engine

#pragma once
// The customer station log for the factory information system (System.ini EnabledPemuLog):
// one key=value text file per port and run, with the port's RDT text report appended.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "platform/Expected.h"
#include "results/PortOutcome.h"

namespace fabtool::engine {

// The run record's fields the log reads, named as in the record.
struct PemuStationLogInput {
    std::int32_t PortIndex = 0;
    std::string DeviceSerial;      // serial read from the drive at flow start (20 characters)
    std::string LogName;           // the run log's copy of the port's serial (20 characters)
    FlowOutcome Outcome = FlowOutcome::Failed;
    std::uint8_t SubCode = 0;
    std::string FinalResultText;
    std::span<const std::uint8_t> RdtResultCopy;
    std::string DriveInfoId;       // RDT firmware version (8 characters)
    std::int32_t PretestOptionIndex = 0;  // ComboBox_PretestOption at the end of the run
};

struct PemuStationLogPlace {
    std::filesystem::path toolFolder;
    std::string logFolder;  // [INITIAL] PemuLogPath as the path button's hint holds it
    std::string station;    // EDT_PemuStation
};

// Writes the log whole and returns its path. A log that cannot be created shows
// "Pemu log file save fail !!" and writes nothing; a missing RDT report only leaves its part out.
platform::Expected<std::filesystem::path> SavePemuStationLog(const PemuStationLogInput& input,
                                                             const PemuStationLogPlace& place);

}  // namespace fabtool::engine

#pragma once
// One drive's run as the program's worker makes it: the MPISP bring-up, the engine's own
// pretest on the port's record and buffers, the information block and the MP information,
// followed by a read-back of the drive's system area compared with what the run wrote. Used by
// the pretest integration test, bench/pretest and scripts/run.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "PortRunRecord.h"
#include "fabprobe/FabprobeLayout.h"
#include "simdrive/FlashPart.h"

namespace pretest {

struct PortResult {
    int port = 0;
    bool passed = false;
    std::string failedStep;       // empty when every step passed
    std::uint8_t errorCode = 0;   // report bytes 0 and 1
    std::uint8_t subCode = 0;
    bool systemAreaMatches = false;
    bool rdtChecked = false;      // the RDT report check ran and the drive's RDT record passed
    std::string detail;
    std::size_t bufferBytes = 0;  // the buffers the port's run held
};

// The configuration switches that decide whether the RDT report check runs: [TESTPROCEDURE]
// CheckRDTResult, KeepRDTResult and PretestOption (3 keeps the RDT result). Off by default,
// as in a configuration that does not ask for the check.
struct PretestOptions {
    bool checkRdtResult = false;
    bool keepRdtResult = false;
    int pretestOption = 0;
    // A product's drive-setting table (2,048 bytes) as the program builds it; empty: the table
    // built here from the flash part.
    std::vector<std::uint8_t> driveSettingTable;
};

// Runs the bring-up, the engine's pretest, the information block and the MP information on one
// opened drive, in the port's record (its work buffers are allocated here and stay with the
// record). part: the drive's flash, from which the drive-setting table is built.
PortResult RunPretest(DriveRef drive, int port, const simdrive::FlashPart& part, fabtool::engine::PortRunRecord& record,
                      const PretestOptions& options = {}, const std::function<bool()>& stopRequested = {});

}  // namespace pretest

#pragma once
// One drive's pretest in the order the program calls the library's steps, with the buffers
// the program allocates for it, followed by a read-back of the drive's system area compared
// with what the run wrote. Used by the pretest integration test, bench/pretest and
// scripts/run until the program runs the pretest itself.
//
// Steps whose library code is not built yet are named in MissingSteps() (none now: every
// step of the sequence is the library's own export).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
    std::string detail;
};

const std::vector<std::string>& MissingSteps();
// Steps that exist but that the sequence does not call on the simulated drives, each with why.
const std::vector<std::string>& LeftOutSteps();

// Runs the pretest on one opened drive. part: the drive's flash, from which the drive-setting table is built.
PortResult RunPretest(DriveRef drive, int port, const simdrive::FlashPart& part);

}  // namespace pretest

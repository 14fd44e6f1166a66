#pragma once
// One drive's pretest in the order the program calls the library's steps, with the buffers
// the program allocates for it, followed by a read-back of the drive's system area compared
// with what the run wrote. Used by the pretest integration test, bench/pretest and
// scripts/run until the program runs the pretest itself.
//
// Steps whose library code is not built yet are named in MissingSteps(); where a later step
// needs what one of them produces, a marked stand-in provides it (the test firmware brought
// up by a download and a reset, the CH/CE map from the drive's geometry, the system blocks
// chosen by erasing candidates).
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

// Runs the pretest on one opened drive. geometry: the drive's flash, for the stand-ins.
PortResult RunPretest(DriveRef drive, int port, const simdrive::FlashPart& part);

}  // namespace pretest

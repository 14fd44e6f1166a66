#pragma once
// The serial number and model name the firmware reports in its identify data. The final
// firmware takes them from the MP-information record it runs with (the block on flash, or the
// record the firmware pretest handed it); a serial/model change record that passed its digest
// check replaces them. A drive with neither reports the identity of its simulation settings.
#include <string>

namespace simdrive {

class DriveCore;

struct ReportedIdentity {
    std::string serial;   // at most 20 characters
    std::string model;    // at most 40 characters
};

// With the drive's lock held.
ReportedIdentity IdentityOf(const DriveCore& drive);

}  // namespace simdrive

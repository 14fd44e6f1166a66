#pragma once
// Checks and record updates the normal run and its pretest make between the library's steps:
// the drive-information GPIO flags, the too-much-bad report of a failed capacity step, the
// last drive-information read and the PCIe lane check (the last one is a shared step, declared
// in FlowSteps.h).
#include <cstdint>
#include <string>

#include "BoundExports.h"
#include "PortRunRecord.h"

namespace fabtool::engine {

// Reads the drive information (its result is not judged: a drive that cannot answer keeps the
// table's flags as they are) and sets bit 3 and bit 0 of drive-setting word 27 from byte 208.
void DriveInfoGpioFlags(const TestLibraryExports& dll, PortRunRecord& record);

// The drive-information block once more into the record's lastDriveInfo; true when it was read.
bool ReadLastDriveInfo(const TestLibraryExports& dll, PortRunRecord& record);

// "<tool>/Log File/Port<n>_<serial>_TooMuchBad.txt", the serial made safe for a file name.
std::string TooMuchBadReportPath(const std::string& toolFolder, const PortRunRecord& record);
// Appends the per-channel/CE bad-block counts of the record to its report (the file is
// replaced whole, never left cut); false when it could not be written.
bool WriteTooMuchBadReport(const std::string& toolFolder, const PortRunRecord& record);

}  // namespace fabtool::engine

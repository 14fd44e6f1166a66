#pragma once
// The final firmware names itself from the MP-information record the production run left on
// the drive: its serial number, model number and firmware revision in Identify Controller, its
// EUI-64 in Identify Namespace. QC reads these back against the same record.
#include <cstdint>
#include <span>

namespace simdrive {

class DriveCore;

// With the drive's lock held, over an identify answer already filled with the drive's defaults
// (cns 1 controller, 0 namespace). A drive without a record keeps the defaults.
void AnswerIdentityFromMpInfo(const DriveCore& drive, std::uint8_t cns, std::span<std::uint8_t> out);

}  // namespace simdrive

#pragma once
// The port jobs that talk to the drive with the program's own vendor commands instead of the
// production-test library (and the SPI job that has a library form): the serial-number change,
// the firmware pretest, the SPI-ROM download, the firmware update and the SMART clearing. Each
// takes the port's context, sets the record's flow outcome as it ends and returns nonzero for
// pass; the device-command flows leave their failure or pass text in the worker's
// flowErrorText.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "FlowContext.h"

namespace fabtool::engine {

bool SnChangerFlow(FlowContext& context);
bool FwPretestInitialFlow(FlowContext& context);
bool FwDownloadSpi(FlowContext& context);
bool DllDownloadSpi(FlowContext& context);
bool FfuFlow(FlowContext& context);
bool ClearSmartFlow(FlowContext& context);

// The 1,024-byte serial/model change record: flags (0x02 serial, 0x04 model when one is given),
// the serial at 24 (20 characters), the model at 44 (40 characters), and at 992 the SHA-256 of
// the whole record taken while those 32 bytes are 0. Empty when the digest cannot be computed.
inline constexpr std::size_t kChangeRecordBytes = 1024;
using ChangeRecord = std::array<std::uint8_t, kChangeRecordBytes>;
bool BuildChangeRecord(std::string_view serial, std::string_view model, ChangeRecord& record);

}  // namespace fabtool::engine

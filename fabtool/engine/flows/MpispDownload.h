#pragma once
// Bringing a drive onto the controller's MPISP test firmware with the device's own download
// command, and the WD MPISP step of the Vornick edition, which runs the WD-specific MPISP and
// reads its seven data blocks into the port's dump files.
#include <cstddef>
#include <cstdint>

#include "FlowContext.h"

namespace fabtool::engine {

// Reads the flash-ID block (sub 0x30 when it cannot), keeps the controller id, forces a drive
// that runs firmware (MPISP, ISP or RDT) back into its boot ROM and waits 3 s, then downloads
// length bytes of image in packets of packetBytes (32 sectors when packetBytes is below one
// sector); sub 0x04 when the image does not fit an MPISP image or the download fails. The
// caller sets the major code.
bool DownloadMPISPBySmallPacket(FlowContext& context, const std::uint8_t* image, std::size_t length,
                                std::size_t packetBytes);

// The WD MPISP step (major 0x21 set by the caller): download, run-mode check, a RAM write of
// 0x5A that must read back equal, and the seven data blocks dumped as "WD_MPISP_Data<i>.bin".
bool DownloadWdMpisp(FlowContext& context);

}  // namespace fabtool::engine

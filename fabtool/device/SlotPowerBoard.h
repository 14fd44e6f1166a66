#pragma once
// The one-slot power board of a single-drive station: a USB device the host lists as a
// physical drive, with INQUIRY vendor "VTL" and product "VXPWR582", that switches its slot on
// the vendor CDB C0 52 <01 on | 00 off> FF. It is reached through a handle of its own, never
// through a StorageDevice; each call opens and closes its own handle, and only the UI thread
// uses the boards.
#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/DeviceIo.h"

namespace fabtool {

struct PowerBoardRecord {
    std::int32_t found = 0;   // 1 when the board was recognised
    char path[64] = {};       // "\\.\PhysicalDrive%d"
};

// What the last pass-through reported, kinds as the station's logs name them.
struct PassThroughError {
    std::uint8_t callResult = 0;       // nonzero: the request reached the device
    std::uint8_t scsiStatus = 0;
    std::uint8_t senseKey = 0;
    std::uint32_t windowsError = 0;    // 0x79 time-out, 0x37 device gone, 0x1F other
    std::uint32_t errorKind = 0;       // 2 time-out, 3 device gone, 4 anything else
};

inline constexpr std::uint32_t kPowerBoardInquirySeconds = 5;
inline constexpr std::uint32_t kPowerBoardSwitchSeconds = 30;

// 1 when the physical drive is a power board; the record is filled only then.
int FindPowerBoard(int physicalDrive, PowerBoardRecord& record);
void DoPowerOnOneSlot582Tester(const PowerBoardRecord& record);
void DoPowerOffOneSlot582Tester(const PowerBoardRecord& record);

// 36 bytes of standard INQUIRY; the output is written only on success.
int PowerBoardInquiry(platform::DeviceHandle* handle, std::span<std::uint8_t, 36> out);
int PowerBoardSwitch(platform::DeviceHandle* handle, bool on);
// One SCSI command with data in. Data under 8 bytes goes through a 512-byte buffer of its own
// and exactly the caller's length is copied back, whatever the outcome. 1 on success (the
// request was carried and the SCSI status is good), else 0 with the error record filled.
int ScsiPassThrough(PassThroughError& error, std::span<const std::uint8_t> cdb, std::uint32_t dataLength,
                    std::uint8_t* data, std::uint32_t timeoutSeconds, platform::DeviceHandle* handle);

// The switch CDB: only byte 2 differs between on and off.
std::array<std::uint8_t, 12> PowerBoardSwitchCdb(bool on);

}  // namespace fabtool

#pragma once
// The second road to a drive: a physical drive ("\\.\PhysicalDrive%d") that takes SCSI
// commands through the platform's storage pass-through. The legacy LBA-mailbox protocol stands
// on the two sector transfers here, and the slot-power board is found and switched this way.
//
// A request is built with initSCSICmd, its CDB written by the caller, and sent with
// sendSCSICmd. Nothing is shared between calls; the sequences of the legacy protocol assume no
// other transfer to the same drive comes between their steps.
#include <array>
#include <cstdint>
#include <memory>

#include "platform/DeviceIo.h"

namespace fabprobe {

// What every function of the family takes a pointer to: the open physical drive. The handle
// belongs to whoever opened it.
using DriveHandle = platform::DeviceHandle*;

inline constexpr std::uint32_t kScsiTimeOutSeconds = 300;
inline constexpr std::uint8_t kScsiSenseBytes = 32;
inline constexpr std::uint8_t kScsiAllDevices = 0xFF;   // path, target and LUN

// The direct pass-through request: the caller's buffer travels as it is, no copy.
struct ScsiPassThroughRequest {
    std::uint8_t scsiStatus = 0;   // written by the device
    std::uint8_t pathId = 0;
    std::uint8_t targetId = 0;
    std::uint8_t lun = 0;
    std::uint8_t cdbLength = 0;
    std::uint8_t senseInfoLength = 0;
    std::uint8_t dataIn = 0;       // 1 data from the device, 0 data to the device
    std::uint32_t dataTransferLength = 0;
    std::uint32_t timeOutValue = 0;
    std::uint8_t* dataBuffer = nullptr;
    std::array<std::uint8_t, 16> cdb{};
    std::array<std::uint8_t, kScsiSenseBytes> sense{};
};

// "\\.\PhysicalDrive<number>", opened for reading and writing, shared, existing only; null when
// it cannot be opened.
std::unique_ptr<platform::DeviceHandle> OpenPhysicalDrive(int number);

// Fills the request over data; a data-in request clears the first length bytes of data first,
// so a read that moves less leaves zeros behind. 1.
std::uint8_t initSCSICmd(std::uint8_t* data, std::uint32_t length, std::uint8_t dataIn, std::uint8_t cdbLength,
                         ScsiPassThroughRequest* request);
// 1 when the device took the request and answered SCSI status 0.
std::uint8_t sendSCSICmd(DriveHandle* handle, ScsiPassThroughRequest* request);
// READ(10) / WRITE(10) of sectors 512-byte sectors at a 32-bit LBA.
std::uint8_t readSCSIData(DriveHandle* handle, std::uint32_t lba, std::uint8_t* buffer, std::uint16_t sectors);
std::uint8_t writeSCSIData(DriveHandle* handle, std::uint32_t lba, std::uint8_t* buffer, std::uint16_t sectors);

}  // namespace fabprobe

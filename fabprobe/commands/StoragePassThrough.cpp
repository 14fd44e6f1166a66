/*
 * Turns sector reads, sector writes and raw CDBs into pass-through calls on an open device. A
 * request is first filled by initSCSICmd, then given its CDB bytes, then handed to sendSCSICmd;
 * TransferSectors does this for readSCSIData and writeSCSIData. The order matters, because
 * initSCSICmd resets the whole request and would wipe a CDB set earlier.
 */
#include "commands/StoragePassThrough.h"

#include <cstring>
#include <string>

#include "frame/ErrorBox.h"

namespace fabprobe {
namespace {

constexpr std::uint8_t kRead10 = 0x28;
constexpr std::uint8_t kWrite10 = 0x2A;
// Every CDB of the family is sent as 16 bytes, the 10-byte ones padded with zeros.
constexpr std::uint8_t kCdbLength = 16;

std::uint8_t TransferSectors(DriveHandle* handle, std::uint8_t opcode, std::uint32_t lba, std::uint8_t* buffer,
                             std::uint16_t sectors) {
    ScsiPassThroughRequest request;
    const std::uint8_t dataIn = opcode == kRead10 ? 1 : 0;
    // The largest count, 65535 sectors, gives 33,553,920 bytes, which fits the 32-bit length.
    initSCSICmd(buffer, static_cast<std::uint32_t>(sectors) * 512u, dataIn, kCdbLength, &request);
    request.cdb[0] = opcode;
    // Address and count go in highest byte first: sector 0x7FFFFF10 becomes 7F FF FF 10 in bytes 2
    // to 5, and 258 sectors become 01 02 in bytes 7 and 8.
    request.cdb[2] = static_cast<std::uint8_t>(lba >> 24);
    request.cdb[3] = static_cast<std::uint8_t>(lba >> 16);
    request.cdb[4] = static_cast<std::uint8_t>(lba >> 8);
    request.cdb[5] = static_cast<std::uint8_t>(lba);
    request.cdb[7] = static_cast<std::uint8_t>(sectors >> 8);
    request.cdb[8] = static_cast<std::uint8_t>(sectors);
    return sendSCSICmd(handle, &request);
}

}  // namespace

std::unique_ptr<platform::DeviceHandle> OpenPhysicalDrive(int number) {
    std::unique_ptr<platform::DeviceHandle> handle;
    const std::string name = "\\\\.\\PhysicalDrive" + std::to_string(number);
    // A failed open always gives null, even if OpenDevice left something in the handle.
    if (!platform::OpenDevice(name, handle)) handle.reset();
    return handle;
}

std::uint8_t initSCSICmd(std::uint8_t* data, std::uint32_t length, std::uint8_t dataIn, std::uint8_t cdbLength,
                         ScsiPassThroughRequest* request) {
    try {
        *request = ScsiPassThroughRequest{};
        request->pathId = kScsiAllDevices;
        request->targetId = kScsiAllDevices;
        request->lun = kScsiAllDevices;
        request->cdbLength = cdbLength;
        request->senseInfoLength = kScsiSenseBytes;
        request->dataIn = dataIn;
        request->dataTransferLength = length;
        request->timeOutValue = kScsiTimeOutSeconds;
        request->dataBuffer = data;
        // Buffers to be read into are cleared beforehand, so old content cannot pass for an
        // answer. Buffers to be written are left alone, as they hold the data to send.
        if (dataIn == 1 && data && length != 0) std::memset(data, 0, length);
        return 1;
    } catch (...) {
        showErrorBox("Func:initSCSICmd Error");
        return 0;
    }
}

std::uint8_t sendSCSICmd(DriveHandle* handle, ScsiPassThroughRequest* request) {
    try {
        // An unusable request is answered with 0 and no box; the box is kept for exceptions.
        if (!handle || !*handle || !request) return 0;
        if (request->cdbLength > request->cdb.size()) return 0;
        // A null buffer is accepted only together with length 0.
        if (request->dataTransferLength != 0 && !request->dataBuffer) return 0;
        platform::ScsiRequest scsi;
        std::memcpy(scsi.cdb.data(), request->cdb.data(), request->cdb.size());
        scsi.cdbLength = request->cdbLength;
        // The length is tested first: a request without data has direction None even if dataIn is
        // 1.
        scsi.direction = request->dataTransferLength == 0 ? platform::DataDirection::None
                         : request->dataIn == 1           ? platform::DataDirection::In
                                                          : platform::DataDirection::Out;
        scsi.data = std::span<std::uint8_t>(request->dataBuffer, request->dataTransferLength);
        scsi.timeoutSeconds = request->timeOutValue;
        const platform::DeviceStatus status = (*handle)->ScsiPassThrough(scsi);
        // Status and sense are copied back before the result is formed, so the caller can look at
        // them after a failure too.
        request->scsiStatus = scsi.scsiStatus;
        std::memcpy(request->sense.data(), scsi.sense.data(), std::min<std::size_t>(request->sense.size(), scsi.sense.size()));
        // Both levels must succeed: the call to the device, and the SCSI status the device
        // returned, which is 0 for a good command.
        return status.ok() && scsi.scsiStatus == 0 ? 1 : 0;
    } catch (...) {
        showErrorBox("Func:sendSCSICmd Error");
        return 0;
    }
}

std::uint8_t readSCSIData(DriveHandle* handle, std::uint32_t lba, std::uint8_t* buffer, std::uint16_t sectors) {
    try {
        return TransferSectors(handle, kRead10, lba, buffer, sectors);
    } catch (...) {
        showErrorBox("Func:readSCSIData Error");
        return 0;
    }
}

std::uint8_t writeSCSIData(DriveHandle* handle, std::uint32_t lba, std::uint8_t* buffer, std::uint16_t sectors) {
    try {
        return TransferSectors(handle, kWrite10, lba, buffer, sectors);
    } catch (...) {
        showErrorBox("Func:writeSCSIData() Error");
        return 0;
    }
}

}  // namespace fabprobe

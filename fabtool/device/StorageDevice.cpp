/*
 * Runs SCSI and ATA commands on one storage device and manages its handle and volume lock.
 * Specific calls such as Read10 or AtaIdentify fill in a command and pass it to ExecScsiCmd or
 * ExecAtaCmd, which open the device if needed and then close it again only if they opened it. The
 * kind flags decide how the device is opened and which of three paths an ATA command takes.
 * Failures leave their reason in lastStatus_, which a later success does not clear. ReadCapacity
 * updates the block size factor that Read10 and Write10 use for their lengths, so it belongs
 * before them on devices with blocks above 512 bytes.
 */
#include "StorageDevice.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "WindowsRouteEncoders.h"

namespace fabtool {
namespace {

using platform::DeviceErrorKind;
using platform::DeviceStatus;

// The format must hold exactly one int conversion; text beyond 63 characters is cut.
std::string Printf(const char* format, int value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Without a null byte, find returns npos and the whole field is kept. Padding spaces are not
// trimmed.
std::string FixedText(std::span<const std::uint8_t> bytes) {
    std::string text(bytes.begin(), bytes.end());
    return text.substr(0, text.find('\0'));
}

// Closes the device at the end of an operation when that operation opened it.
class OpenScope {
public:
    // A caller that opened the device beforehand passes false here through the commands it runs,
    // so its handle and volume lock last across all of them.
    OpenScope(StorageDevice& device, bool opened) : device_(device), opened_(opened) {}
    ~OpenScope() {
        if (opened_) device_.CloseDevice();
    }
    // A copy would close the device a second time, possibly after someone else had reopened it.
    OpenScope(const OpenScope&) = delete;
    OpenScope& operator=(const OpenScope&) = delete;

private:
    StorageDevice& device_;
    bool opened_;
};

}  // namespace

// The result is false in every case, so a caller can record the reason and leave in one return
// statement.
bool StorageDevice::Fail(DeviceErrorKind kind, std::string message) {
    lastStatus_ = DeviceStatus::Error(kind, std::move(message));
    return false;
}

bool StorageDevice::Record(DeviceStatus status) {
    if (status.ok()) return true;
    lastStatus_ = std::move(status);
    return false;
}

// ---- opening and closing ----------------------------------------------------------------------

bool StorageDevice::OpenPath(const std::string& path) {
    // The old handle must go through CloseDevice before it is replaced, because a volume lock is
    // released through the handle that holds it.
    CloseDevice();
    return Record(platform::OpenDevice(path, handle_));
}

bool StorageDevice::OpenPhysicalDrive(int number) {
    // The path is stored before the open is tried, so OpenDevice can try it again later even if
    // this attempt fails.
    devicePath_ = Printf("\\\\.\\PHYSICALDRIVE%d", number);
    shortName_ = Printf("PHYSICALDRIVE%d", number);
    return OpenPath(devicePath_);
}

// devicePath_ is left alone here, so opening the port does not change the path that OpenDevice
// uses.
bool StorageDevice::OpenScsiPort(int port) { return OpenPath(Printf("\\\\.\\Scsi%d:", port)); }

bool StorageDevice::OpenVolume(char letter) {
    char text[16];
    std::snprintf(text, sizeof text, "\\\\.\\%c:", letter);
    devicePath_ = text;
    std::snprintf(text, sizeof text, "%c:", letter);
    shortName_ = text;
    return OpenPath(devicePath_);
}

bool StorageDevice::OpenScsiPortOfDevice() { return OpenScsiPort(static_cast<int>(port_)); }

bool StorageDevice::OpenDevice(bool tolerant) {
    if (kind_ & kKindCsmi) {
        if (!OpenScsiPortOfDevice()) return false;
    } else {
        if (devicePath_.empty()) return Fail(DeviceErrorKind::NoDevice, "the device has no path");
        if (!OpenPath(devicePath_)) return false;
    }
    // The lock is tried before tolerant is looked at, so a tolerant open still takes the lock when
    // it can and merely goes on without it when it cannot. A strict open fails instead. The system
    // disk is never locked here.
    if ((kind_ & kKindVolume) && !systemDisk_ && !LockVolume() && !tolerant) {
        handle_.reset();
        return false;
    }
    return true;
}

bool StorageDevice::LockVolume() {
    if (!handle_) return Fail(DeviceErrorKind::NoDevice, "not open");
    if (!Record(handle_->VolumeControl(platform::VolumeOperation::Lock))) return false;
    // From version 6 on, the lock must be followed by a dismount. If that fails, the lock is given
    // back, and the result of the unlock is ignored so that lastStatus_ keeps the dismount error.
    if (osMajorVersion_ >= 6 && !Record(handle_->VolumeControl(platform::VolumeOperation::Dismount))) {
        handle_->VolumeControl(platform::VolumeOperation::Unlock);
        return false;
    }
    // Set only once every step has worked, since CloseDevice relies on this flag to decide whether
    // to unlock.
    kind_ |= kKindVolumeLocked;
    return true;
}

bool StorageDevice::UnlockVolume() {
    if (!handle_) return false;
    bool unlocked = Record(handle_->VolumeControl(platform::VolumeOperation::Unlock));
    if (unlocked && osMajorVersion_ >= 6) handle_->VolumeControl(platform::VolumeOperation::IsMounted);
    // Cleared even when the unlock failed, so a later close does not try it again.
    kind_ &= ~kKindVolumeLocked;
    return unlocked;
}

void StorageDevice::CloseDevice() {
    if (!handle_) return;
    // The unlock needs the open handle, so it has to come before the reset.
    if ((kind_ & kKindVolume) && (kind_ & kKindVolumeLocked)) UnlockVolume();
    handle_.reset();
}

// ---- SCSI -------------------------------------------------------------------------------------

void StorageDevice::ExecScsiCmd(ScsiExecRequest& request, bool tolerant) {
    // These two are answered as complete without any device access, and the buffer is not filled.
    // Inquiry gets its data by sending a CDB through RunFixedCdb.
    if (request.command == kScsiExecInquiry || request.command == kScsiExecReset) {
        request.status = kScsiComplete;
        return;
    }
    if (request.command != kScsiExecExecute) {
        request.status = kScsiError;
        return;
    }
    if (!HasPath()) {
        request.status = kScsiNoDevice;
        return;
    }
    // The size and buffer checks come before the open, so a request that cannot be sent never
    // locks or dismounts a volume.
    if (request.bufferLength > platform::kMaxDeviceTransferBytes) {
        Fail(DeviceErrorKind::InvalidRequest, "SCSI buffer too big");
        request.status = kScsiBufferTooBig;
        return;
    }
    if (request.bufferLength != 0 && request.buffer == nullptr) {
        Fail(DeviceErrorKind::InvalidRequest, "SCSI buffer missing");
        request.status = kScsiError;
        return;
    }
    // This must be read before OpenDevice runs; afterwards an old handle and a new one look the
    // same to the scope.
    const bool opened = !IsOpen();
    if (opened && !OpenDevice(tolerant)) {
        request.status = kScsiError;
        return;
    }
    OpenScope scope(*this, opened);

    platform::ScsiRequest scsi;
    scsi.cdb = request.cdb;
    scsi.cdbLength = std::min<std::uint8_t>(request.cdbLength, 16);
    // The data-in flag wins. Without it, a buffer alone means data out, even if the data-out flag
    // is missing.
    scsi.direction = (request.flags & kScsiDataIn)  ? platform::DataDirection::In
                     : request.bufferLength != 0     ? platform::DataDirection::Out
                                                     : platform::DataDirection::None;
    if (request.bufferLength != 0) scsi.data = std::span(request.buffer, request.bufferLength);
    scsi.timeoutSeconds = timeout_;
    DeviceStatus status = handle_->ScsiPassThrough(scsi);
    if (!status) {
        // The kind is read before the status is moved into lastStatus_ on the next line.
        const bool invalid = status.kind == DeviceErrorKind::InvalidRequest;
        Record(std::move(status));
        request.status = invalid ? kScsiBufferTooBig : kScsiError;
        // No sense came from a device here, so a fixed-format one is made up for callers that read
        // it: key 5 (illegal request) for a refused request, key 4 (hardware error) for the rest.
        request.sense.fill(0);
        request.sense[0] = 0x70;
        request.sense[2] = invalid ? 5 : 4;
        return;
    }
    request.adapterStatus = 0;
    request.targetStatus = scsi.scsiStatus;
    if (scsi.scsiStatus == 0) {
        request.status = kScsiComplete;
    } else if (scsi.scsiStatus == 2) {
        // SCSI status 2 is CHECK CONDITION. The copy is limited by both the length the caller
        // asked for and the size of its array.
        const std::size_t copy = std::min<std::size_t>(request.senseLength, request.sense.size());
        std::copy_n(scsi.sense.begin(), copy, request.sense.begin());
        // An ATA pass-through that asks for its registers reports them by CHECK CONDITION even
        // when it worked. Returned ATA status 0x50 therefore counts as complete and 0x51 as an
        // error. The test needs 22 bytes, so a smaller senseLength turns such a success into an
        // error.
        request.status = IsAtaReturnWithoutError(std::span(request.sense).first(copy)) ? kScsiComplete : kScsiError;
    } else {
        request.status = kScsiError;
    }
    if (request.status != kScsiComplete)
        Fail(DeviceErrorKind::Failed, "SCSI status " + std::to_string(scsi.scsiStatus));
}

bool StorageDevice::RunFixedCdb(const Cdb& cdb, std::uint8_t flags, std::span<std::uint8_t> data, bool tolerant) {
    // Checked on the full size before it is narrowed to 32 bits below; otherwise 4 GiB plus 512
    // bytes would pass as 512.
    if (data.size() > platform::kMaxDeviceTransferBytes)
        return Fail(DeviceErrorKind::InvalidRequest, "transfer too large");
    ScsiExecRequest request;
    request.flags = flags;
    request.target = static_cast<std::uint8_t>(targetId_);
    request.lun = static_cast<std::uint8_t>(lun_);
    request.cdb = cdb.bytes;
    request.cdbLength = cdb.length;
    // Must stay at 22 or more, or IsAtaReturnWithoutError could not recognise the reply to
    // SatIdentify.
    request.senseLength = 32;
    request.buffer = data.empty() ? nullptr : data.data();
    request.bufferLength = static_cast<std::uint32_t>(data.size());
    ExecScsiCmd(request, tolerant);
    return request.status == kScsiComplete;
}

bool StorageDevice::Inquiry(std::span<std::uint8_t, 56> out) {
    return RunFixedCdb(InquiryCdb(), kScsiDataIn, out, true);
}

bool StorageDevice::InquiryLong(std::span<std::uint8_t, 46> out) {
    // The full answer lands in a local buffer, so the caller's 46 bytes change only on success.
    std::array<std::uint8_t, 56> answer{};
    if (!RunFixedCdb(InquiryLongCdb(), kScsiDataIn, answer, true)) return false;
    std::copy_n(answer.begin(), out.size(), out.begin());
    return true;
}

InquiryIds StorageDevice::ReadInquiryIds() {
    std::array<std::uint8_t, 56> answer{};
    InquiryIds ids;
    if (!Inquiry(answer)) return ids;
    // The low five bits are the device type and the top bit of byte 1 marks removable media. After
    // a failed INQUIRY the default values are returned, so the caller sees empty texts and no
    // separate error.
    ids.type = answer[0] & 0x1F;
    ids.removable = (answer[1] & 0x80) != 0;
    ids.vendor = FixedText(std::span(answer).subspan(8, 8));
    ids.product = FixedText(std::span(answer).subspan(16, 16));
    ids.revision = FixedText(std::span(answer).subspan(32, 4));
    return ids;
}

bool StorageDevice::Read10(std::uint32_t lba, std::uint16_t blocks, std::span<std::uint8_t> data) {
    // The CDB counts device blocks while the buffer counts bytes: 8 blocks at a factor of 8 need
    // 32768 bytes. The product is computed in 64 bits so that it cannot wrap before the
    // comparison.
    const std::uint64_t length = std::uint64_t{blocks} * sectorsPerBlock_ * 512;
    if (length > data.size()) return Fail(DeviceErrorKind::InvalidRequest, "READ(10) buffer too small");
    return RunFixedCdb(Read10Cdb(lba, blocks), kScsiDataIn, data.first(length), true);
}

bool StorageDevice::Write10(std::uint32_t lba, std::uint16_t blocks, std::span<const std::uint8_t> data) {
    const std::uint64_t length = std::uint64_t{blocks} * sectorsPerBlock_ * 512;
    if (length > data.size()) return Fail(DeviceErrorKind::InvalidRequest, "WRITE(10) buffer too small");
    // The request record has one buffer for both directions; the device only reads it here.
    auto bytes = std::span(const_cast<std::uint8_t*>(data.data()), length);
    // Writes pass tolerant as false, unlike Read10: if the command has to open a volume itself and
    // cannot lock it, nothing is written. The system disk is exempt from that lock.
    return RunFixedCdb(Write10Cdb(static_cast<std::uint8_t>(lun_), lba, blocks), kScsiDataOut, bytes, false);
}

bool StorageDevice::ReadBuffer10(std::uint8_t mode, std::uint8_t bufferId, std::uint32_t units,
                                 std::span<std::uint8_t> data) {
    // Too many units are refused here because Buffer10 would quietly clamp them, and the CDB would
    // then announce less data than the buffer carries. The limit also keeps units * 512 below
    // within 32 bits.
    if (units > kMaxBufferUnits || std::uint64_t{units} * 512 > data.size())
        return Fail(DeviceErrorKind::InvalidRequest, "READ BUFFER length does not fit");
    return RunFixedCdb(ReadBuffer10Cdb(mode, bufferId, units), kScsiDataIn, data.first(units * 512), true);
}

bool StorageDevice::WriteBuffer10(std::uint8_t mode, std::uint8_t bufferId, std::uint32_t units,
                                  std::span<const std::uint8_t> data) {
    if (units > kMaxBufferUnits || std::uint64_t{units} * 512 > data.size())
        return Fail(DeviceErrorKind::InvalidRequest, "WRITE BUFFER length does not fit");
    auto bytes = std::span(const_cast<std::uint8_t*>(data.data()), units * 512);
    return RunFixedCdb(WriteBuffer10Cdb(mode, bufferId, units), kScsiDataOut, bytes, false);
}

bool StorageDevice::ExecVendorCdbIn(const std::array<std::uint8_t, 16>& cdb, std::span<std::uint8_t> data) {
    return RunFixedCdb(Cdb{cdb, 16}, kScsiDataIn, data, false);
}

bool StorageDevice::ExecVendorCdbOut(const std::array<std::uint8_t, 16>& cdb, std::span<const std::uint8_t> data) {
    auto bytes = std::span(const_cast<std::uint8_t*>(data.data()), data.size());
    // With no data the flags are 0 and the buffer length is 0, so ExecScsiCmd picks no data
    // direction.
    return RunFixedCdb(Cdb{cdb, 16}, data.empty() ? 0 : kScsiDataOut, bytes, false);
}

bool StorageDevice::ReadCapacity(std::uint64_t& sectors, std::uint32_t& blockLength) {
    // Cleared first, so a failure leaves zeros and not the values of an earlier device.
    sectors = 0;
    blockLength = 0;
    if (kind_ & kKindCsmi) {
        std::array<std::uint8_t, 512> identify{};
        // If the identify fails, control falls through to READ CAPACITY(16) below.
        if (AtaIdentify(identify)) {
            auto word = [&](int i) { return std::uint64_t{identify[2 * i]} | std::uint64_t{identify[2 * i + 1]} << 8; };
            // Bit 10 of word 83 announces 48-bit addressing, and the count is then in words 100 to
            // 103; otherwise it is in words 60 and 61, low word first. Word 60 = 0x5000 and word
            // 61 = 0x0010 give 0x105000 sectors.
            sectors = (word(83) & 0x400) ? word(100) | word(101) << 16 | word(102) << 32 | word(103) << 48
                                         : word(60) | word(61) << 16;
            blockLength = 512;
            return true;
        }
    }
    std::array<std::uint8_t, 32> answer{};
    if (!RunFixedCdb(ReadCapacity16Cdb(), kScsiDataIn, answer, true)) return false;
    std::uint64_t lastLba = 0;
    // The reply is big-endian: eight bytes of last LBA, then four bytes of block length, where 00
    // 00 10 00 means 4096.
    for (int i = 0; i < 8; ++i) lastLba = lastLba << 8 | answer[static_cast<std::size_t>(i)];
    blockLength = static_cast<std::uint32_t>(answer[8]) << 24 | answer[9] << 16 | answer[10] << 8 | answer[11];
    // The minimum of 1 matters for a reported block length below 512: a factor of 0 would make the
    // capacity and the Read10 and Write10 lengths zero.
    sectorsPerBlock_ = std::max<std::uint32_t>(blockLength / 512, 1);
    // A device that reports last LBA 0 reports no capacity at all. The count is kept in
    // 512-byte sectors, as every reader of the capacity takes it, whatever the block length.
    const std::uint64_t blocks = lastLba > 0 ? lastLba + 1 : 0;
    // Last LBA 999 with 4096-byte blocks gives 1000 * 8 = 8000 sectors. blockLength still says
    // 4096, so the two outputs must not be multiplied to get bytes.
    sectors = blocks * sectorsPerBlock_;
    return true;
}

// ---- ATA --------------------------------------------------------------------------------------

bool StorageDevice::ExecAtaCmd(std::span<std::uint8_t> data, AtaPassThroughRecord& request, bool tolerant) {
    const std::uint32_t length = request.dataLength;
    const bool in = request.flags & kAtaDataIn;
    const bool out = request.flags & kAtaDataOut;
    // Data needs both a large enough buffer and a direction. A command with length 0 may have
    // neither.
    if (length != 0 && (data.size() < length || (!in && !out)))
        return Fail(DeviceErrorKind::InvalidRequest, "ATA data buffer or direction missing");
    if (length > platform::kMaxDeviceTransferBytes) return Fail(DeviceErrorKind::InvalidRequest, "ATA transfer too large");
    const bool opened = !IsOpen();
    if (opened && !OpenDevice(tolerant)) return false;
    OpenScope scope(*this, opened);

    // The data travels through a buffer of our own, never straight from the caller's.
    std::vector<std::uint8_t> bounce(length);
    if (out && length) std::copy_n(data.begin(), length, bounce.begin());
    request.flags |= kAtaDeviceReady;
    request.timeoutSeconds = timeout_;

    bool carried = false;
    // SAT is tested first, so a device with both flags uses the SCSI path. Whichever path runs, it
    // must leave the returned registers in request.current, since the error check below reads them
    // there.
    if (kind_ & kKindSat) {
        carried = ExecSatCommand(request, bounce);
    } else if (kind_ & kKindCsmi) {
        carried = CsmiStpPassThrough(request, bounce);
    } else {
        platform::AtaRequest ata;
        ata.extended = request.flags & kAta48Bit;
        ata.dma = request.flags & kAtaDma;
        ata.direction = length == 0 ? platform::DataDirection::None
                        : in        ? platform::DataDirection::In
                                    : platform::DataDirection::Out;
        ata.previous = request.previous;
        ata.current = request.current;
        ata.data = bounce;
        ata.timeoutSeconds = timeout_;
        carried = Record(handle_->AtaPassThrough(ata));
        // The other two paths write into the request themselves; this one worked on a copy that
        // has to be brought back.
        if (carried) request.current = ata.current;
    }
    if (!carried) return false;
    // After a command the command register holds the ATA status, and bit 0 is its error bit. The
    // check comes before the copy, so a failed read leaves the caller's buffer untouched.
    if (request.current.command & 0x01) return Fail(DeviceErrorKind::Failed, "ATA status reports an error");
    if (in && length) std::copy_n(bounce.begin(), length, data.begin());
    return true;
}

bool StorageDevice::ExecSatCommand(AtaPassThroughRecord& request, std::span<std::uint8_t> data) {
    const Cdb cdb = SatCdb(request);
    ScsiExecRequest scsi;
    scsi.flags = (request.flags & kAtaDataIn) ? kScsiDataIn : (request.flags & kAtaDataOut) ? kScsiDataOut : 0;
    scsi.cdb = cdb.bytes;
    scsi.cdbLength = 16;
    scsi.senseLength = 32;
    const std::size_t length = std::min<std::size_t>(request.dataLength, data.size());
    scsi.buffer = length ? data.data() : nullptr;
    scsi.bufferLength = static_cast<std::uint32_t>(length);
    ExecScsiCmd(scsi, true);
    // Applied before the result is judged, so a failed command also leaves its error and status
    // registers in the request when the sense holds enough bytes.
    ApplySatSense(scsi.sense, request.current);
    return scsi.status == kScsiComplete;
}

bool StorageDevice::CsmiStpPassThrough(AtaPassThroughRecord& request, std::span<std::uint8_t> data) {
    // Request and data share one buffer, with the data starting at kCsmiStpDataOffset; that is why
    // input has to be copied out again below.
    auto buffer = EncodeCsmiStpPassThrough(request, csmiPhy_, data);
    if (!CsmiIoctl(25, buffer)) return false;
    ApplyCsmiStatusFis(buffer, request);
    if (request.flags & kAtaDataIn) {
        // The smallest of the three lengths keeps the copy inside both the reply and the caller's
        // buffer.
        const std::size_t copy = std::min<std::size_t>({request.dataLength, data.size(),
                                                        buffer.size() - kCsmiStpDataOffset});
        std::copy_n(buffer.begin() + kCsmiStpDataOffset, copy, data.begin());
    }
    return true;
}

bool StorageDevice::CsmiIoctl(std::uint32_t code, std::span<std::uint8_t> buffer) {
    if (!handle_) return Fail(DeviceErrorKind::NoDevice, "CSMI needs an open device");
    // The code is checked before availability, so an unsupported code reports InvalidRequest and a
    // supported one NotAvailable.
    if (!EncodeCsmiHeader(code, buffer)) return Fail(DeviceErrorKind::InvalidRequest, "CSMI code not carried");
    // CSMI requests are a RAID driver's miniport interface; no backend of ours offers one.
    return Fail(DeviceErrorKind::NotAvailable, "CSMI controllers are not available on this host");
}

bool StorageDevice::SatIdentify(std::span<std::uint8_t, 512> out) {
    // This sends the CDB directly as SCSI, so it works without kKindSat being set, while
    // AtaIdentify follows the kind flags.
    return RunFixedCdb(SatIdentifyCdb(), kScsiDataIn, out, true);
}

bool StorageDevice::AtaIdentify(std::span<std::uint8_t, 512> out) {
    AtaPassThroughRecord request;
    request.flags = kAtaDataIn;
    // One sector matches the 512-byte data length. 0xEC is IDENTIFY DEVICE.
    request.current.sectorCount = 1;
    request.current.device = 0xE0;
    request.current.command = 0xEC;
    request.dataLength = 512;
    return ExecAtaCmd(out, request, true);
}

bool StorageDevice::AtaReadSectors(std::uint32_t lba, std::uint8_t count, std::span<std::uint8_t> data, bool dma) {
    AtaPassThroughRecord request;
    // The flag and the command must agree: READ DMA (0xC8) with kAtaDma, or READ SECTORS (0x20)
    // with kAtaNoMultiple.
    request.flags = static_cast<std::uint16_t>(kAtaDataIn | (dma ? kAtaDma : kAtaNoMultiple));
    request.current.command = dma ? 0xC8 : 0x20;
    request.current.sectorCount = count;
    request.current.lbaLow = static_cast<std::uint8_t>(lba);
    request.current.lbaMid = static_cast<std::uint8_t>(lba >> 8);
    request.current.lbaHigh = static_cast<std::uint8_t>(lba >> 16);
    // The address has 28 bits, the top four of them in the device register: LBA 0x01234567 gives
    // low 67, mid 45, high 23 and device E1. An LBA of 0x10000000 or more loses its upper bits.
    request.current.device = static_cast<std::uint8_t>(0xE0 | ((lba >> 24) & 0x0F));
    request.dataLength = std::uint32_t{count} * 512;
    return ExecAtaCmd(data, request, true);
}

// ---- state ------------------------------------------------------------------------------------

void StorageDevice::ResetDevice() {
    // Closing comes first because CloseDevice reads the volume flags in kind_ to know that it must
    // unlock.
    CloseDevice();
    kind_ = 0;
    // Lets SetScsiAddressIfUnset accept a new address; the path, identity and time-out are kept.
    port_ = kNoPort;
}

std::uint32_t StorageDevice::SetTimeout(std::uint32_t seconds) {
    // Zero selects the default, and the value now in force is returned. It applies from the next
    // command on.
    timeout_ = seconds == 0 ? kDefaultTimeoutSeconds : seconds;
    return timeout_;
}

void StorageDevice::SetScsiAddressIfUnset(std::uint32_t port, std::uint32_t target, std::uint32_t lun) {
    // The first address wins, and later calls change nothing until ResetDevice clears the port.
    if (port_ != kNoPort) return;
    port_ = port;
    targetId_ = target;
    lun_ = lun;
}

void StorageDevice::SetSystemDisk(bool flag) {
    systemDisk_ = flag;
    // Bit 0 of options_ mirrors systemDisk_, so change both together. OpenDevice reads only
    // systemDisk_.
    options_ = flag ? (options_ | 1u) : (options_ & ~1u);
}

void StorageDevice::SetCsmiPhyEntry(std::span<const std::uint8_t, 64> entry) {
    // CsmiStpPassThrough hands this entry to the encoder with each request, so it has to be set
    // before ATA commands on a CSMI device.
    std::copy(entry.begin(), entry.end(), csmiPhy_.begin());
}

void StorageDevice::SetIdentity(const std::string& serial, const std::string& model, const std::string& revision) {
    // The limits of 20, 40 and 8 characters are the widths of these fields in ATA identify data.
    // Longer text is cut and shorter text is kept without padding.
    serial_ = serial.substr(0, 20);
    model_ = model.substr(0, 40);
    revision_ = revision.substr(0, 8);
}

}  // namespace fabtool

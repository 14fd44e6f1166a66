/*
 * Answers SCSI commands for one simulated NVMe drive, either as a plain disk or as the USB bridge
 * in front of it. Execute checks presence, takes the lock and dispatches on the opcode: standard
 * commands go to the sector calls, and vendor CDBs are repacked into an NVMe submission. The
 * bridge's buffer commands form an exchange. A write to buffer 0 parks a submission or a page
 * selector in pending_, the next transfer on buffer 1 consumes it, and buffer 2 returns the stored
 * completion. The bridge's power flag is shared by both vendor routes and decides whether their
 * commands reach the drive.
 */
#include "simdrive/ScsiTarget.h"

#include <algorithm>
#include <cstring>

namespace simdrive {
namespace {

using Outcome = ScsiResult::Outcome;

// Byte 1 of WRITE BUFFER and READ BUFFER must hold this mode; with any other value the bridge
// rejects the CDB.
constexpr std::uint8_t kBridgeMode = 0xFF;

ScsiResult Good(std::uint32_t transferred = 0) {
    ScsiResult result;
    result.transferred = transferred;
    return result;
}

// Builds a CHECK CONDITION with fixed-format sense data: the sense key goes in byte 2 and the ASC
// and ASCQ in bytes 12 and 13. The additional length of 10 counts the bytes after byte 7, so 18
// bytes are meaningful.
ScsiResult Check(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq = 0) {
    ScsiResult result;
    result.status = 2;
    result.sense[0] = 0x70;
    result.sense[2] = key;
    result.sense[7] = 10;
    result.sense[12] = asc;
    result.sense[13] = ascq;
    return result;
}

ScsiResult IllegalRequest() { return Check(0x05, 0x24); }   // invalid field in CDB
// An absent drive is told through the outcome and not through a SCSI status, since no target is
// there to give one.
ScsiResult NoDrive() { return ScsiResult{Outcome::NoDrive, 0, {}, 0}; }

// Reads a big-endian field of up to four bytes; a longer one would shift its first bytes out. The
// three bytes 00 02 00 give 512.
std::uint32_t Be(std::span<const std::uint8_t> bytes) {
    std::uint32_t value = 0;
    for (std::uint8_t b : bytes) value = value << 8 | b;
    return value;
}

void PutLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Fills the whole field: longer text is cut and shorter text padded, with no terminator added.
// "NVMe" in eight bytes with a space as pad ends in four spaces.
void PutText(std::span<std::uint8_t> field, const std::string& text, char pad) {
    for (std::size_t i = 0; i < field.size(); ++i)
        field[i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : pad);
}

// What an NVMe completion means on the far side of the link.
ScsiResult FromCompletion(const Completion& completion) {
    // Just the two link conditions become outcomes of their own. A controller error also comes
    // back as Good, so callers must still look at the completion's status.
    if (completion.status == status::kNoDrive) return NoDrive();
    if (completion.status == status::kHostTimeout) return ScsiResult{Outcome::TimedOut, 0, {}, 0};
    return Good();
}

}  // namespace

ScsiTarget::ScsiTarget(SimulatedDrive& drive, bool behindBridge, std::uint32_t bridgeLocation)
    : drive_(drive), behindBridge_(behindBridge), bridgeLocation_(bridgeLocation) {}

ScsiResult ScsiTarget::Execute(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data) {
    if (!drive_.Present()) return NoDrive();
    if (cdb.empty()) return IllegalRequest();
    // The lock covers one command. The steps of a bridge exchange are separate commands, tied
    // together by pending_.
    std::lock_guard lock(lock_);
    switch (cdb[0]) {
    case 0x00: return Good();
    case 0x12: return Inquiry(cdb, data);
    case 0x9E: return ReadCapacity16(cdb, data);
    case 0x28: return ReadWrite10(cdb, data, false);
    case 0x2A: return ReadWrite10(cdb, data, true);
    default: break;
    }
    // The opcodes below exist only on the bridge. Ten bytes are enough to read the mode, the
    // buffer id and the length in bytes 6 to 8.
    if (!behindBridge_ || cdb.size() < 10) return Check(0x05, 0x20);   // invalid command
    switch (cdb[0]) {
    case 0xC0:
    case 0xC1:
    case 0xC2:
        return cdb.size() >= 16 ? VendorCdb(cdb, data) : IllegalRequest();
    case 0x3B:
    case 0x3C: {
        if (cdb[1] != kBridgeMode) return IllegalRequest();
        // The buffer is cut to this 24-bit length, so the handlers can take data.size() as the
        // length the host asked for. Bytes 00 00 45 mean 69.
        const std::uint32_t length = Be(cdb.subspan(6, 3));
        if (length > data.size()) return IllegalRequest();
        auto buffer = data.first(length);
        return cdb[0] == 0x3B ? WriteBuffer(cdb[2], buffer) : ReadBuffer(cdb[2], buffer);
    }
    default:
        return Check(0x05, 0x20);
    }
}

ScsiResult ScsiTarget::Inquiry(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data) {
    // The low bit of byte 1 asks for a vital product data page; only the standard inquiry data is
    // offered.
    if (cdb.size() < 6 || (cdb[1] & 0x01)) return IllegalRequest();
    std::array<std::uint8_t, 96> answer{};
    answer[2] = 0x06;
    answer[3] = 0x02;
    // The additional length counts what follows byte 4: 96 - 5 = 91.
    answer[4] = static_cast<std::uint8_t>(answer.size() - 5);
    const DriveSettings& settings = drive_.settings();
    // Behind the bridge the host sees the bridge's own identity, so the drive's model does not
    // show here.
    if (behindBridge_) {
        PutText(std::span(answer).subspan(8, 8), "VXBRIDGE", ' ');
        PutText(std::span(answer).subspan(16, 16), "VX4810QT USB", ' ');
        PutText(std::span(answer).subspan(32, 4), "0100", ' ');
    } else {
        PutText(std::span(answer).subspan(8, 8), "NVMe", ' ');
        PutText(std::span(answer).subspan(16, 16), settings.model, ' ');
        PutText(std::span(answer).subspan(32, 4), "1.0", ' ');
    }
    const std::size_t allocation = static_cast<std::size_t>(cdb[3]) << 8 | cdb[4];
    // The shortest of the three limits wins: an allocation length of 36 with a 512-byte buffer
    // returns 36 bytes. A zero allocation length succeeds and copies nothing.
    const std::size_t copy = std::min({allocation, data.size(), answer.size()});
    std::copy_n(answer.begin(), copy, data.begin());
    return Good(static_cast<std::uint32_t>(copy));
}

ScsiResult ScsiTarget::ReadCapacity16(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data) {
    // Opcode 0x9E is shared by several service actions; the low five bits of byte 1 must be 0x10
    // to select READ CAPACITY(16).
    if (cdb.size() < 16 || (cdb[1] & 0x1F) != 0x10) return IllegalRequest();
    std::array<std::uint8_t, 32> answer{};
    // The command returns the last address and not the count, so 1000 sectors give 999. A
    // namespace of zero sectors gives 0, where the subtraction would wrap to all ones.
    const std::uint64_t lastLba = drive_.settings().namespaceSectors ? drive_.settings().namespaceSectors - 1 : 0;
    for (int i = 0; i < 8; ++i) answer[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(lastLba >> (56 - 8 * i));
    // This is byte 2 of the big-endian block length in bytes 8 to 11, so the field reads
    // 0x00000200.
    answer[10] = 0x02;   // 512-byte blocks
    const std::size_t copy = std::min<std::size_t>({Be(cdb.subspan(10, 4)), data.size(), answer.size()});
    std::copy_n(answer.begin(), copy, data.begin());
    return Good(static_cast<std::uint32_t>(copy));
}

ScsiResult ScsiTarget::ReadWrite10(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data, bool write) {
    if (cdb.size() < 10) return IllegalRequest();
    const std::uint32_t lba = Be(cdb.subspan(2, 4));
    const std::uint32_t count = Be(cdb.subspan(7, 2));
    // This must be known to fit the buffer before data.first(bytes) is taken below.
    const std::uint64_t bytes = std::uint64_t{count} * kSectorBytes;
    if (bytes > data.size()) return IllegalRequest();
    // The firmware of an older-protocol drive answers its mailbox sectors itself.
    if (auto mailbox = drive_.MailboxTransfer(lba, count, data.first(bytes), write)) {
        // An empty result means the mailbox does not take this transfer and the normal path goes
        // on. When it does take it, the value inside tells success, and a failure becomes a medium
        // error: ASC 0x0C for a write, 0x11 for a read.
        if (!*mailbox) return write ? Check(0x03, 0x0C) : Check(0x03, 0x11);
        return Good(static_cast<std::uint32_t>(bytes));
    }
    // The sum is made in 64 bits; in 32 bits LBA 0xFFFFFFFF plus one sector would wrap to 0 and
    // pass. A transfer that ends exactly at the last sector is accepted.
    if (std::uint64_t{lba} + count > drive_.settings().namespaceSectors) return Check(0x05, 0x21);  // LBA out of range
    const std::uint32_t result = write ? drive_.WriteSectors(lba, count, data.first(bytes))
                                       : drive_.ReadSectors(lba, count, data.first(bytes));
    if (result == status::kNoDrive) return NoDrive();
    if (!Succeeded(result)) return write ? Check(0x03, 0x0C) : Check(0x03, 0x11);
    return Good(static_cast<std::uint32_t>(bytes));
}

// The CDB carries the length only in units, so the drive sees the whole units; the host keeps
// the bytes it asked for.
ScsiResult ScsiTarget::VendorCdb(std::span<const std::uint8_t> cdb, std::span<std::uint8_t> data) {
    if (!drivePowered_) return Check(0x02, 0x04);   // not ready: the bridge switched it off
    // The unit count is little-endian, unlike the fields of the standard commands: bytes 08 00
    // mean 8 units.
    const std::uint32_t units = cdb[2] | cdb[3] << 8;
    const std::size_t bytes = std::size_t{units} * kSectorBytes;
    // Without a data phase the unit count needs no buffer, so it is not compared with one.
    if (DirectionOf(cdb[0]) != DataDirection::None && bytes > data.size()) return IllegalRequest();
    NvmeCommand command;
    command.SetOpcode(cdb[0]);
    // Dword 10 carries the length in dwords: 4096 bytes become 1024.
    command.SetDword(10, static_cast<std::uint32_t>(bytes / 4));
    // Dwords 12 to 15 are packed from the CDB bytes that the opcode and the unit count leave free,
    // low byte first. Dword 14 gets three bytes and dword 15 two, because the CDB ends at byte 15.
    command.SetDword(12, static_cast<std::uint32_t>(cdb[1] | cdb[4] << 8 | cdb[5] << 16 | cdb[6] << 24));
    command.SetDword(13, static_cast<std::uint32_t>(cdb[7] | cdb[8] << 8 | cdb[9] << 16 | cdb[10] << 24));
    command.SetDword(14, static_cast<std::uint32_t>(cdb[11] | cdb[12] << 8 | cdb[13] << 16));
    command.SetDword(15, static_cast<std::uint32_t>(cdb[14] | cdb[15] << 8));
    auto buffer = DirectionOf(cdb[0]) == DataDirection::None ? std::span<std::uint8_t>() : data.first(bytes);
    Completion completion = drive_.SubmitAdmin(command, buffer);
    ScsiResult link = FromCompletion(completion);
    // The link is judged first, because a lost drive or a timeout has no SCSI status. What remains
    // is the controller's own answer, where any error becomes a hardware error in the sense data.
    if (link.outcome != Outcome::Done) return link;
    if (!completion.ok()) return Check(0x04, 0x44);   // internal target failure
    return Good(static_cast<std::uint32_t>(buffer.size()));
}

ScsiResult ScsiTarget::WriteBuffer(std::uint8_t bufferId, std::span<std::uint8_t> data) {
    if (bufferId == 0) {
        // The submission starts at byte 0 and the selector is byte 68, which makes 69 bytes the
        // minimum.
        if (data.size() < 69) return IllegalRequest();
        // A new first step replaces one that was never finished.
        pending_ = Pending{};
        pending_.present = true;
        std::copy_n(data.begin(), kCommandBytes, pending_.submission.begin());
        // A submission of all zeros marks a page access, and the selector is then a page number.
        // Otherwise the selector is the queue the command is meant for.
        pending_.page = std::all_of(pending_.submission.begin(), pending_.submission.end(),
                                    [](std::uint8_t b) { return b == 0; });
        pending_.selector = data[68];
        // Until the new command has run, buffer 2 reports its completion as not valid.
        completionValid_ = false;
        return Good(static_cast<std::uint32_t>(data.size()));
    }
    // Each transfer on buffer 1 needs its own write to buffer 0 first, as both page accesses and
    // commands clear the present flag.
    if (bufferId != 1 || !pending_.present) return IllegalRequest();
    if (pending_.page) {
        // Cleared before the page is handled, so a refused page write also uses up the exchange.
        pending_.present = false;
        return WritePage(pending_.selector, data);
    }
    return RunPending(data);
}

ScsiResult ScsiTarget::ReadBuffer(std::uint8_t bufferId, std::span<std::uint8_t> data) {
    // Reading the completion leaves pending_ alone and can be repeated. The signature is at byte
    // 0, the valid flag at byte 4 and the completion starts at byte 8, so 16 completion bytes make
    // the minimum of 24.
    if (bufferId == 2) {
        std::fill(data.begin(), data.end(), 0);
        if (data.size() < 24) return IllegalRequest();
        std::memcpy(data.data(), "NVMe", 4);
        data[4] = completionValid_ ? 1 : 0;
        std::copy(completion_.begin(), completion_.end(), data.begin() + 8);
        return Good(static_cast<std::uint32_t>(data.size()));
    }
    if (bufferId != 1 || !pending_.present) return IllegalRequest();
    if (pending_.page) {
        pending_.present = false;
        return ReadPage(pending_.selector, data);
    }
    return RunPending(data);
}

// Runs the parked command for either direction of buffer 1; the opcode, not the SCSI command used,
// decides whether the drive gets the buffer.
ScsiResult ScsiTarget::RunPending(std::span<std::uint8_t> data) {
    const NvmeCommand command = NvmeCommand::FromBytes(pending_.submission);
    const std::uint8_t queue = pending_.selector;
    pending_.present = false;
    completion_.fill(0);
    // Without power behind the bridge no command reaches the drive: the status stays invalid.
    if (!drivePowered_) return Good();
    // This stands as the answer for any queue but 0: nothing is submitted and the completion
    // carries invalid opcode.
    Completion completion{status::kInvalidOpcode, 0};
    if (queue == 0) {
        auto buffer = DirectionOf(command.Opcode()) == DataDirection::None ? std::span<std::uint8_t>() : data;
        completion = drive_.SubmitAdmin(command, buffer);
        ScsiResult link = FromCompletion(completion);
        // After a lost drive or a timeout the completion stays zeroed and not valid.
        if (link.outcome != Outcome::Done) return link;
    }
    PutLe32(completion_.data(), completion.result);
    // The status goes into bits 17 to 31 of dword 3, above the phase bit. Status 0x0002 is stored
    // as 0x00040000.
    PutLe32(completion_.data() + 12, (completion.status & 0x7FFF) << 17);
    completionValid_ = true;
    return Good(static_cast<std::uint32_t>(data.size()));
}

ScsiResult ScsiTarget::ReadPage(std::uint8_t page, std::span<std::uint8_t> data) {
    // The pages share one frame: at least 512 bytes, zeroed, with the signature in front. Bytes a
    // page does not set therefore read as zero.
    if (data.size() < 512) return IllegalRequest();
    std::fill(data.begin(), data.end(), 0);
    std::memcpy(data.data(), "GPIO", 4);
    switch (page) {
    case 2:
        data[4] = drivePowered_ ? 1 : 0;
        break;
    case 4:
        data[4] = drivePowered_ ? 0x01 : 0x00;
        break;
    case 5:
        data[4] = static_cast<std::uint8_t>(powerOffPreparation_);
        data[5] = static_cast<std::uint8_t>(powerOffPreparation_ >> 8);
        break;
    case 6:
        PutLe32(data.data() + 4, bridgeLocation_);
        // The port id is shown only after WritePage has stored one; until then bytes 8 to 15 stay
        // zero.
        if (portIdSet_) {
            std::memcpy(data.data() + 8, "PORT", 4);
            PutLe32(data.data() + 12, portId_);
        }
        break;
    case 7:
        PutText(data.subspan(13, 30), drive_.settings().serial, '\0');
        break;
    default:
        return IllegalRequest();
    }
    return Good(static_cast<std::uint32_t>(data.size()));
}

ScsiResult ScsiTarget::WritePage(std::uint8_t page, std::span<const std::uint8_t> data) {
    // Sixteen bytes cover the furthest read below, the id in bytes 12 to 15 of page 6.
    if (data.size() < 16) return IllegalRequest();
    auto at = [&](std::size_t offset, const char* text) { return std::memcmp(data.data() + offset, text, 4) == 0; };
    auto le32 = [&](std::size_t offset) {
        return static_cast<std::uint32_t>(data[offset] | data[offset + 1] << 8 | data[offset + 2] << 16 |
                                          data[offset + 3] << 24);
    };
    switch (page) {
    case 2:
        if (!at(0, "GPIO")) return IllegalRequest();
        // Any nonzero value switches the power on: bytes 00 01 do so as well as 01 00.
        drivePowered_ = (data[4] | data[5] << 8) != 0;
        break;
    case 5:
        if (!at(0, "GPIO")) return IllegalRequest();
        powerOffPreparation_ = static_cast<std::uint16_t>(data[4] | data[5] << 8);
        break;
    case 6:
        // The id follows "PORT", after the location value or right after the signature.
        if (at(8, "PORT")) portId_ = le32(12);
        else if (at(4, "PORT")) portId_ = le32(8);
        else return IllegalRequest();
        portIdSet_ = true;
        break;
    default:
        return IllegalRequest();
    }
    return Good(static_cast<std::uint32_t>(data.size()));
}

}  // namespace simdrive

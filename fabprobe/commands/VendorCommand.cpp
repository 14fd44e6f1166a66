/*
 * Carries one vendor command from a table row to the drive and back. The row and the parameter
 * words become a 64-byte block, which goes through NvmePassThrough, and the returned status is
 * judged by the test the row names. SendVendorCommand receives drive data in a private buffer and
 * can follow the command with a separate debug read; SendCombinedDataIn fetches data and debug
 * information in one transfer and splits it afterwards. The debug read describes the vendor
 * command run just before it, so no other vendor command to the same drive may come between the
 * two.
 */
#include "commands/VendorCommand.h"

#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "frame/DriverLibrary.h"
#include "frame/Drives.h"
#include "frame/ErrorBox.h"
#include "frame/LittleEndian.h"
#include "frame/MemoryHelpers.h"

namespace fabprobe {

namespace {

enum class Direction { None, HostToDrive, DriveToHost };

// NVMe rule for vendor admin opcodes: bits 1..0 give the data direction.
Direction DirectionOf(std::uint8_t opcode) {
    // The three opcodes in use fall out of the low bits: 0xC0 gives 0, 0xC1 gives 1 and 0xC2 gives
    // 2.
    switch (opcode & 0x3u) {
        case 1: return Direction::HostToDrive;
        case 2: return Direction::DriveToHost;
        // Low bits 3 land here together with 0, so such an opcode is sent with no buffer and a
        // zero CDW10.
        default: return Direction::None;
    }
}

// sectors x 512 as a 32-bit length, or nothing when it does not fit the pass-through call.
std::optional<std::uint32_t> TransferBytes(std::uint64_t sectors) {
    // The product is formed in 64 bits, so it cannot wrap before the test. 8388607 sectors give
    // 4294966784 bytes and pass; 8388608 give exactly 2^32 and are refused.
    const std::uint64_t bytes = sectors * kSectorBytes;
    if (bytes > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(bytes);
}

// A request for 0 bytes still allocates one, so a null result has one meaning for the callers: out
// of memory. The trailing parentheses zero the block, which keeps stale heap bytes from passing as
// drive data after a short answer.
std::unique_ptr<std::uint8_t[]> ZeroedBuffer(std::uint32_t bytes) {
    return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[bytes == 0 ? 1 : bytes]());
}

void Report(ShowIn where, const std::string& text, LogCtx* ctx) {
    if (where == ShowIn::Box) {
        showErrorBox(text);
    } else {
        setLogInfo(ctx, text);
    }
}

// A status of 0x100 shows the difference: its low byte is 0, so LowByte accepts it, while
// WholeStatus rejects it.
bool Succeeded(std::int32_t status, SuccessTest test) {
    return test == SuccessTest::WholeStatus ? status == 0 : (status & 0xFF) == 0;
}

}  // namespace

// The index counts dwords, not bytes, and is not range-checked; 0 to 15 are valid. CDW12, for
// example, occupies bytes 48 to 51.
std::uint32_t NvmeVendorCommand::Dword(std::size_t index) const { return ReadLe32(&bytes[4 * index]); }

void NvmeVendorCommand::SetDword(std::size_t index, std::uint32_t value) {
    WriteLe32(&bytes[4 * index], value);
}

// Each byte is widened before its shift, so a flag of 0x80 or more does not run into the sign bit
// of an int. Sub-operation 0x4E with mode 5, plane flag 1 and flag 0 packs to 0x0001054E.
std::uint32_t PackCdw12(std::uint8_t subOp, std::uint8_t mode, std::uint8_t planeFlag,
                        std::uint8_t flag) {
    return static_cast<std::uint32_t>(subOp) | static_cast<std::uint32_t>(mode) << 8 |
           static_cast<std::uint32_t>(planeFlag) << 16 | static_cast<std::uint32_t>(flag) << 24;
}

// Example in split form: block 0x0123, page 0x0045, channel 2, CE 3, die 1, plane 0x81 give CDW13
// 0x00450123, plane flag 1 and CDW14 0x01000132. In whole form the plane flag stays 0 and CDW14
// becomes 0x01008132.
VendorParams FlashAddressParams(const FlashAddress& address, PlaneForm planeForm, ExtraByte extra,
                                std::uint8_t mode) {
    VendorParams params;
    params.mode = mode;
    params.cdw13 = static_cast<std::uint32_t>(address.block) |
                   static_cast<std::uint32_t>(address.page) << 16;
    std::uint32_t plane = address.plane;
    if (planeForm == PlaneForm::Split) {
        params.planeFlag = (address.plane & 0x80u) ? 1 : 0;
        plane = address.plane & 0x7Fu;
    }
    // The nibble masks keep a large channel or CE number out of its neighbour's bits; channel 0x12
    // travels as 2.
    params.cdw14 = (address.channel & 0x0Fu) | (address.ce & 0x0Fu) << 4 | plane << 8 |
                   static_cast<std::uint32_t>(address.die) << 24;
    if (extra == ExtraByte::Carried) params.cdw14 |= static_cast<std::uint32_t>(address.extra) << 16;
    return params;
}

NvmeVendorCommand BuildVendorCommand(std::uint8_t opcode, std::uint8_t subOp, std::uint32_t sectors,
                                     const VendorParams& params) {
    NvmeVendorCommand command;
    command.bytes[0] = opcode;
    if (DirectionOf(opcode) != Direction::None) {
        // CDW10 counts dwords, so 8 sectors become 1024. The senders bound the sector count with
        // TransferBytes first, which also keeps this product within 32 bits.
        command.SetDword(NvmeVendorCommand::kCdw10, sectors * kDwordsPerSector);
    }
    command.SetDword(NvmeVendorCommand::kCdw12,
                     PackCdw12(subOp, params.mode, params.planeFlag, params.flag));
    command.SetDword(NvmeVendorCommand::kCdw13, params.cdw13);
    command.SetDword(NvmeVendorCommand::kCdw14, params.cdw14);
    command.SetDword(NvmeVendorCommand::kCdw15, params.cdw15);
    return command;
}

std::int32_t NvmePassThrough(std::int32_t index, std::uint8_t* buffer, std::uint32_t length,
                             NvmeVendorCommand* command) {
    return BoundDriverFunction<DriverFunction::NVMePassThruVendor>()(index, buffer, length,
                                                                     command->bytes.data());
}

// A null block counts as untagged, so callers may pass one without a check of their own.
bool HasDebugInfoTag(const std::uint8_t* block) {
    return block && cmprBufString(block, debuginfo::kTagText, debuginfo::kTag) == 1;
}

std::uint8_t getDriveRunMode(const std::uint8_t* block, std::uint8_t* runMode) {
    // The tag is tested before byte 16 is read as a mode; without that, ordinary page data holding
    // a 1 there would look like the test firmware. The return value says nothing about the
    // outcome, so callers must look at runMode.
    if (runMode) *runMode = HasDebugInfoTag(block) ? block[debuginfo::kRunMode] : 0;
    return 1;
}

// Reads into a private buffer and copies it out after success, so a failed read leaves debug as it
// was. Zero sectors or a null buffer is a failure here, which means a command whose row says
// Separate needs room for at least one debug sector.
std::uint8_t dataInVendorCmdReadVendorCmdDebugInfo(DriveRef drive, std::uint8_t* debug,
                                                   std::uint32_t debugSectors, LogCtx* ctx) {
    static constexpr const char* kName = "dataInVendorCmdReadVendorCmdDebugInfo";
    try {
        const auto index = DriveIndexOf(drive);
        const auto bytes = TransferBytes(debugSectors);
        if (!index || !debug || debugSectors == 0 || !bytes) {
            setLogInfo(ctx, std::string("Bad drive or debug buffer in ") + kName);
            return kResultFailed;
        }
        auto transfer = ZeroedBuffer(*bytes);
        if (!transfer) return kResultNoMemory;
        NvmeVendorCommand command = BuildVendorCommand(kOpcodeDataIn, kSubOpDebugInfo, debugSectors, {});
        // The low-byte test is fixed here and does not follow the success test of the command that
        // was run before.
        if (!Succeeded(NvmePassThrough(*index, transfer.get(), *bytes, &command), SuccessTest::LowByte)) {
            setLogInfo(ctx, std::string("NvmePassThrough Fail in ") + kName);
            return kResultFailed;
        }
        // A block without its tag is still the drive's answer: a drive in its boot ROM answers
        // without one, and failing the read there would fail every command of the bring-up.
        // Only the run mode reads such a block as 0; the steps that judge a block's fields
        // check the tag themselves.
        std::memcpy(debug, transfer.get(), *bytes);
        return kResultDone;
    } catch (...) {
        showErrorBox(std::string("Func:") + kName + " Error");
        return kResultFailed;
    }
}

// The transfer direction comes from the row's opcode, not from the buffers the caller passes.
std::uint8_t SendVendorCommand(DriveRef drive, const VendorCommandRow& row, const VendorParams& params,
                               const VendorTransfer& transfer, LogCtx* ctx) {
    try {
        const Direction direction = DirectionOf(row.opcode);
        // For a non-data command the caller's sector count is ignored. The byte length becomes 0
        // and a null data pointer passes the check below.
        const std::uint32_t sectors = direction == Direction::None ? 0 : transfer.sectors;
        const auto index = DriveIndexOf(drive);
        const auto bytes = TransferBytes(sectors);
        if (!index || !bytes || (sectors != 0 && !transfer.data)) {
            Report(row.passThroughFailure, std::string("Bad drive or buffer in ") + row.name, ctx);
            return kResultFailed;
        }
        std::unique_ptr<std::uint8_t[]> received;
        std::uint8_t* buffer = nullptr;
        if (direction == Direction::DriveToHost) {
            received = ZeroedBuffer(*bytes);
            if (!received) return kResultNoMemory;
            // Commands that read their parameters from the transfer buffer need the caller's bytes
            // in place before the send; zeros would reach the firmware instead.
            if (row.start == TransferStart::CallersData && sectors != 0) {
                std::memcpy(received.get(), transfer.data, *bytes);
            }
            buffer = received.get();
        } else if (direction == Direction::HostToDrive && sectors != 0) {
            // Data going out is sent straight from the caller's buffer, without a copy.
            buffer = transfer.data;
        }
        NvmeVendorCommand command = BuildVendorCommand(row.opcode, row.subOp, sectors, params);
        if (!Succeeded(NvmePassThrough(*index, buffer, buffer ? *bytes : 0, &command), row.success)) {
            Report(row.passThroughFailure, std::string("NvmePassThrough Fail in ") + row.name, ctx);
            return kResultFailed;
        }
        // By now the drive has accepted the command. A failure of the debug read returns 0
        // although an erase or a program may already have taken place, so 0 does not prove the
        // flash is unchanged.
        if (row.debug == DebugRead::Separate &&
            dataInVendorCmdReadVendorCmdDebugInfo(drive, transfer.debug, transfer.debugSectors, ctx) !=
                kResultDone) {
            Report(row.debugFailure,
                   std::string("dataInVendorCmdReadVendorCmdDebugInfo Fail in ") + row.name, ctx);
            return kResultFailed;
        }
        // The caller's buffer changes only here, so after any failure it holds what it held.
        if (received && sectors != 0) std::memcpy(transfer.data, received.get(), *bytes);
        return kResultDone;
    } catch (...) {
        showErrorBox(std::string("Func:") + row.name + " Error");
        return kResultFailed;
    }
}

// Of the row, the sub-operation, the name and the success test are used here; the opcode is fixed
// to 0xC2 and failures go to the box whatever the row's channels say.
std::uint8_t SendCombinedDataIn(DriveRef drive, const VendorCommandRow& row, const VendorParams& params,
                                const VendorTransfer& transfer) {
    try {
        // Widened before adding, so two large 32-bit counts cannot wrap to a small total.
        // TransferBytes then bounds the sum, which makes the later narrowing cast lossless.
        const std::uint64_t totalSectors =
            static_cast<std::uint64_t>(transfer.sectors) + transfer.debugSectors;
        const auto index = DriveIndexOf(drive);
        const auto total = TransferBytes(totalSectors);
        if (!index || !total || (transfer.sectors != 0 && !transfer.data)) {
            showErrorBox(std::string("Bad drive or buffer in ") + row.name);
            return kResultFailed;
        }
        auto received = ZeroedBuffer(*total);
        if (!received) return kResultNoMemory;
        NvmeVendorCommand command = BuildVendorCommand(
            kOpcodeDataIn, row.subOp, static_cast<std::uint32_t>(totalSectors), params);
        if (!Succeeded(NvmePassThrough(*index, received.get(), *total, &command), row.success)) {
            showErrorBox(std::string("NvmePassThrough Fail in ") + row.name);
            return kResultFailed;
        }
        const std::uint32_t dataBytes = transfer.sectors * kSectorBytes;
        const std::uint32_t debugBytes = transfer.debugSectors * kSectorBytes;
        std::uint8_t runMode = 0;
        getDriveRunMode(received.get(), &runMode);
        // With 8 data sectors and 1 debug sector, 4608 bytes arrive. Under the test firmware bytes
        // 0 to 511 are debug information and the data starts at 512; otherwise the data is bytes 0
        // to 4095 and the last sector is dropped.
        if (runMode == debuginfo::kRunModeMpisp) {
            // A null debug buffer skips this copy alone; the data is still taken from behind the
            // debug sectors.
            if (transfer.debug) std::memcpy(transfer.debug, received.get(), debugBytes);
            if (dataBytes != 0) std::memcpy(transfer.data, received.get() + debugBytes, dataBytes);
        } else if (dataBytes != 0) {
            std::memcpy(transfer.data, received.get(), dataBytes);
        }
        return kResultDone;
    } catch (...) {
        showErrorBox(std::string("Func:") + row.name + " Error");
        return kResultFailed;
    }
}

}  // namespace fabprobe

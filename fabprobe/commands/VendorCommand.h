#pragma once
// The road every NVMe command of the library travels: a 64-byte admin command block built
// here, handed with its data to NvmePassThrough and on, unchanged, to the maker library.
// Vendor commands (0xC0 no data, 0xC1 host to drive, 0xC2 drive to host) carry a sub-operation
// and are usually followed by the firmware's debug information about them (0xC2/0x88).
//
// Results of the command functions: 1 done (with its debug read where one follows), 0 failed,
// 2 the transfer buffer could not be allocated and nothing was sent. They never record a
// failure code in the report block: the steps that call them do.
#include <array>
#include <cstdint>
#include <string_view>

#include "fabprobe/FabprobeLayout.h"
#include "frame/Report.h"

namespace fabprobe {

inline constexpr std::uint32_t kSectorBytes = 512;
inline constexpr std::uint32_t kDwordsPerSector = kSectorBytes / 4;

inline constexpr std::uint8_t kOpcodeNonData = 0xC0;
inline constexpr std::uint8_t kOpcodeDataOut = 0xC1;
inline constexpr std::uint8_t kOpcodeDataIn = 0xC2;
inline constexpr std::uint8_t kSubOpDebugInfo = 0x88;

inline constexpr std::uint8_t kResultFailed = 0;
inline constexpr std::uint8_t kResultDone = 1;
inline constexpr std::uint8_t kResultNoMemory = 2;

// The firmware's 512-byte account of the vendor command run just before (VendorCmdDebugInfo).
namespace debuginfo {
inline constexpr std::size_t kSize = 512;
inline constexpr std::size_t kTag = 0;
inline constexpr std::string_view kTagText = "VNDRCMDDBGINFO";
inline constexpr std::size_t kRunMode = 16;     // 1 = MPISP test firmware
inline constexpr std::size_t kCompletion = 17;  // 1 = completed, data valid
inline constexpr std::size_t kStatus = 18;      // per-command status code
inline constexpr std::size_t kStartTime = 48;   // u32 microseconds
inline constexpr std::size_t kEndTime = 52;     // u32 microseconds
inline constexpr std::uint8_t kRunModeMpisp = 1;
}  // namespace debuginfo

// NvmeVendorCommand: sixteen little-endian dwords laid out as an NVMe admin submission entry.
struct NvmeVendorCommand {
    static constexpr std::size_t kCdw0 = 0;
    static constexpr std::size_t kNsid = 1;
    static constexpr std::size_t kCdw10 = 10;
    static constexpr std::size_t kCdw11 = 11;
    static constexpr std::size_t kCdw12 = 12;
    static constexpr std::size_t kCdw13 = 13;
    static constexpr std::size_t kCdw14 = 14;
    static constexpr std::size_t kCdw15 = 15;

    std::array<std::uint8_t, 64> bytes{};

    std::uint8_t Opcode() const { return bytes[0]; }
    std::uint32_t Dword(std::size_t index) const;
    void SetDword(std::size_t index, std::uint32_t value);
};
static_assert(sizeof(NvmeVendorCommand) == 64);

// A physical flash address as the commands carry it.
struct FlashAddress {
    std::uint16_t block = 0;
    std::uint16_t page = 0;
    std::uint8_t channel = 0;  // low 4 bits travel
    std::uint8_t ce = 0;       // low 4 bits travel
    std::uint8_t die = 0;
    std::uint8_t plane = 0;
    std::uint8_t extra = 0;
};

// Where the plane byte goes: split (page read 0x4E, page program 0x83, block erase 0x03) puts
// bit 7 into the plane flag and bits 0..6 into CDW14; whole puts the byte into CDW14.
enum class PlaneForm { Split, Whole };
enum class ExtraByte { Dropped, Carried };

// The vendor words of one command besides its sub-operation.
struct VendorParams {
    std::uint8_t mode = 0;       // CDW12 bits 8..15, the firmware's own
    std::uint8_t planeFlag = 0;  // CDW12 bits 16..23
    std::uint8_t flag = 0;       // CDW12 bits 24..31
    std::uint32_t cdw13 = 0;
    std::uint32_t cdw14 = 0;
    std::uint32_t cdw15 = 0;
};

std::uint32_t PackCdw12(std::uint8_t subOp, std::uint8_t mode, std::uint8_t planeFlag,
                        std::uint8_t flag);
// CDW13 = block | page << 16; CDW14 = CH (low nibble) | CE << 4 | plane << 8 | extra << 16 |
// die << 24 by the forms; mode and flag are the caller's.
VendorParams FlashAddressParams(const FlashAddress& address, PlaneForm planeForm,
                                ExtraByte extra, std::uint8_t mode);
// Opcode, CDW10 = sectors x 128 (0 for a non-data command), CDW12..CDW15; all else 0.
NvmeVendorCommand BuildVendorCommand(std::uint8_t opcode, std::uint8_t subOp,
                                     std::uint32_t sectors, const VendorParams& params);

// Hands the block to the maker library's pass-through unchanged and returns its status; the
// low byte is 0 when the drive completed the command without error.
std::int32_t NvmePassThrough(std::int32_t index, std::uint8_t* buffer, std::uint32_t length,
                             NvmeVendorCommand* command);

// Where a command's failure text goes.
enum class ShowIn { Log, Box };
enum class DebugRead { None, Separate };
enum class SuccessTest { LowByte, WholeStatus };
// What a data-in transfer buffer holds before the drive answers into it: zeros, or a copy of
// the caller's buffer for the commands whose firmware routine reads its parameters from there.
enum class TransferStart { Zeroed, CallersData };

// One row of a command family's table: everything the send path needs to know of a command.
struct VendorCommandRow {
    const char* name;  // the command function's name, used in the failure texts
    std::uint8_t opcode;
    std::uint8_t subOp;
    DebugRead debug;
    ShowIn passThroughFailure;
    ShowIn debugFailure;
    SuccessTest success = SuccessTest::LowByte;
    TransferStart start = TransferStart::Zeroed;
};

// The caller's buffers of one command. data holds sectors x 512 bytes (none for 0xC0); debug
// receives debugSectors x 512 bytes of debug information.
struct VendorTransfer {
    std::uint8_t* data = nullptr;
    std::uint32_t sectors = 0;
    std::uint8_t* debug = nullptr;
    std::uint32_t debugSectors = 0;
};

// Sends one vendor command by its row, then its debug read where the row says so. A data-in
// command moves its data into the caller's buffer only after both succeeded.
std::uint8_t SendVendorCommand(DriveRef drive, const VendorCommandRow& row,
                               const VendorParams& params, const VendorTransfer& transfer,
                               LogCtx* ctx);

// One data-in command that asks for data and debug information in one transfer of
// sectors + debugSectors. When the transfer starts with the debug information of the MPISP
// test firmware, that goes to the debug buffer and the data follows it; otherwise the data
// starts the transfer and the debug buffer is left alone. Failures show in the box.
std::uint8_t SendCombinedDataIn(DriveRef drive, const VendorCommandRow& row,
                                const VendorParams& params, const VendorTransfer& transfer);

std::uint8_t dataInVendorCmdReadVendorCmdDebugInfo(DriveRef drive, std::uint8_t* debug,
                                                   std::uint32_t debugSectors, LogCtx* ctx);
// Run mode of a debug block: byte 16 when it carries its tag, else 0. Always 1.
std::uint8_t getDriveRunMode(const std::uint8_t* block, std::uint8_t* runMode);
bool HasDebugInfoTag(const std::uint8_t* block);

}  // namespace fabprobe

#pragma once
// The test firmware's vendor commands: one table row per (opcode, sub-operation), with the run
// modes that answer it and the transfer sizes it accepts. A command that matches no row, or
// whose length does not fit its row, fails before its handler runs.
#include <array>
#include <cstdint>
#include <span>

#include "DriveCore.h"

namespace simdrive {

struct VendorContext {
    DriveCore& drive;
    const NvmeCommand& command;
    std::span<std::uint8_t> data;        // exactly the command's transfer (CDW10 x 4 bytes)
    std::uint64_t busyMicros = 0;        // flash time the handler spent
    std::uint8_t debugStatus = debuginfo::kStatusOk;
    // Bytes from debuginfo::kDetailAt on that some routines fill in their debug information
    // (training flags and failure locations, the GPIO result); zero for the others.
    std::array<std::uint8_t, debuginfo::kDetailBytes> debugDetail{};
    // Cleared by a routine that ran but whose answer holds nothing the host may use: the debug
    // information then reports the command as not completed although its status is success.
    bool answerValid = true;
};

using VendorHandler = std::uint32_t (*)(VendorContext& context);   // returns the NVMe status

// Bit per run mode, so a row lists the firmware that answers it.
enum RunModeMask : std::uint8_t {
    kInRom = 1u << static_cast<int>(RunMode::Rom),
    kInMpisp = 1u << static_cast<int>(RunMode::Mpisp),
    kInFinal = 1u << static_cast<int>(RunMode::FinalFirmware),
    kInRdt = 1u << static_cast<int>(RunMode::Rdt),
    kInAnyMode = kInRom | kInMpisp | kInFinal | kInRdt,
};

struct VendorCommandRow {
    std::uint8_t opcode;
    std::uint8_t subOperation;
    std::uint8_t runModes;          // RunModeMask
    std::uint32_t minSectors;       // transfer limits; 0, 0 for commands without data
    std::uint32_t maxSectors;       // 0 = one flash page and its spare sector
    bool describedInDebugInfo;      // false only for the debug-information read itself
    const char* name;
    VendorHandler handler;
};

std::span<const VendorCommandRow> VendorCommandTable();
// The routines of the bring-up checks (BringUpCommands.cpp); FindVendorCommand looks here first.
std::span<const VendorCommandRow> BringUpCommandTable();
// The sub-operations only the program sends, and the run modes in which its firmware answers
// commands the table above has for other modes (ProgramVendorCommands.cpp). Searched after it.
std::span<const VendorCommandRow> ProgramVendorCommandTable();
// The first row of the command, whatever run mode answers it; nullptr when none has a row.
// The rest of the flash-id block after the per-CE ids: the run mode, the controller's signature
// and the parameter table the drive runs with, which the program reads from this block.
void FillFlashIdTrailer(VendorContext& ctx);
const VendorCommandRow* FindVendorCommand(std::uint8_t opcode, std::uint8_t subOperation);
// The first row of the command that the firmware of this run mode answers.
const VendorCommandRow* FindVendorCommand(std::uint8_t opcode, std::uint8_t subOperation, RunMode mode);

}  // namespace simdrive

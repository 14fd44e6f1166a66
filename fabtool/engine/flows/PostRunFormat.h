#pragma once
// The two callers of the formatter. The worker formats its own drive inside a run when the tool
// works over USB bridges (FormatInWorker, declared with the flow steps); the finish handling
// formats every passed port's drive after the run otherwise (FormatPassedPorts).
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "FlowContext.h"
#include "PortRunRecord.h"
#include "VerifyFormat.h"

namespace fabtool::engine {

inline constexpr std::uint8_t kFormatMajorCode = 0x67;

// RB_FAT32 -> 0, else RB_NTFS -> 1, else 2 (exFAT).
int FormatFileSystemChoice(const MainFormSnapshot& form);

// The worker's letter and file system, under "ThreadFormat" together with the power cycle of a
// USB-bridge drive. The letter is 0 when C..Z are all taken.
void PickFormatDriveLetter(FlowContext& context);

// One format of the port's drive by the worker's rules ("Port<index>_format.txt", deleted after
// use; the label of the format group). False when it could not run; the reason is traced.
bool FormatByDiskpart(FlowContext& context, int fileSystem, int diskNumber, int port, char letter);

// The worker's verify, through the test library's sector reads.
FormatCheck VerifyFormatInWorker(FlowContext& context);

struct PortFormatResult {
    int port = 0;
    bool formatted = false;
    std::uint8_t code = 0;   // kVerifyPassed, or the failure (0x81 cannot run or read, 0x82 wrong layout)
    std::string message;
};

// The finish handling's format of the passed ports, in port order: a port whose run failed, or
// whose drive is not attached, is never formatted. For each: show(port, "Formatting Target
// Disk"), a letter from the pool, the format ("Port<n>_format.txt" kept in the tool folder) and
// its check read back from the disk. A port whose format fails is failed (major 0x67, the
// check's code). Power cycling and the texts after it stay with the finish handling.
std::vector<PortFormatResult> FormatPassedPorts(std::span<PortRunRecord* const> ports, const FlowSettings& settings,
                                                const std::function<void(int port, std::string_view text)>& show);

}  // namespace fabtool::engine

#pragma once
// Texts of the device-information dialogs and of the ID Table page's flash map, built from the
// controller's flash-id block (2,048 bytes) and drive-information block (1,024 bytes).
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace fabtool::idtable {

inline constexpr std::size_t kFlashIdBlockBytes = 2048;
inline constexpr std::size_t kDriveInfoBytes = 1024;

// The six id bytes of each CE (0..3) and channel (0..3), CE-major.
using FlashIdTable = std::array<std::array<std::array<std::uint8_t, 6>, 4>, 4>;
FlashIdTable FlashIdsOf(std::span<const std::uint8_t> flashIdBlock);

// The identity fields of the device-information dialog.
struct DeviceIdentity {
    std::string serial;           // Identify Controller bytes 4..23
    std::string model;            // 24..63
    std::string firmware;         // 64..71
    std::string realIspVersion;   // drive information 512..527
    std::string originalBad;      // 60..61, unsigned decimal
    std::string pretestBad;       // 62..63, unsigned decimal
};
DeviceIdentity DeviceIdentityOf(std::span<const std::uint8_t> identify, std::span<const std::uint8_t> driveInfo);

// "%.2X" of one id byte, as the id edits show it.
std::string IdByteText(std::uint8_t value);
// The memo of one channel in "Display All Flash ID": four lines (CE 0..3) of six
// "%.2X, " separated bytes, each ending in CR LF.
std::string ChannelFlashIdText(const FlashIdTable& ids, int channel);

// CardModeParsing: the decoded geometry, card mode, flash parameter and flash option bytes.
std::string CardModeText(std::span<const std::uint8_t> driveInfo);

// The four lines of one channel of the flash map: "CE%-2d" and six " %02X" of the id when
// the channel and CE are present in the masks, else six " --". A drive in its ROM code (run
// mode 0) shows every slot.
std::vector<std::string> FlashMapLines(std::span<const std::uint8_t> flashIdBlock,
                                       std::span<const std::uint8_t> driveInfo, int channel);

}  // namespace fabtool::idtable

#pragma once
// Request buffers of the routes that only Windows drivers offer: the NVMe miniport, the RST
// driver's NVMe pass-through, the storage protocol command and property query of the inbox
// NVMe driver, the storage firmware requests and CSMI. The buffers are built exactly as those
// drivers read them, so a Windows backend can hand them over unchanged; on hosts without those
// drivers the routes carry the same command as a typed DeviceIo request instead.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "NvmePassThroughPacket.h"
#include "ScsiCommandEncoders.h"

namespace fabtool {

// Fills the packet's header for the miniport and returns the input and return lengths.
struct MiniportLengths {
    std::uint32_t input = 0;
    std::uint32_t output = 0;
};
MiniportLengths PrepareMiniportPacket(NvmePassThroughPacket& packet, std::uint32_t dataLength,
                                      std::uint32_t metaLength, bool admin, std::uint32_t timeoutSeconds);

inline constexpr std::size_t kRstDataOffset = 164;
std::vector<std::uint8_t> EncodeRstRequest(NvmePassThroughPacket& packet, std::uint32_t dataLength, bool admin,
                                           std::uint8_t pathId, std::uint32_t timeoutSeconds);

inline constexpr std::size_t kProtocolCommandOffset = 80;
inline constexpr std::size_t kProtocolErrorInfoOffset = 144;
inline constexpr std::size_t kProtocolDataOffset = 208;
std::vector<std::uint8_t> EncodeProtocolCommand(NvmePassThroughPacket& packet, std::uint32_t dataLength,
                                                bool admin, std::uint32_t timeoutSeconds);

// The property query for Identify (0x06) and Get Log Page (0x02); empty for other opcodes.
inline constexpr std::size_t kPropertyAnswerOffset = 48;
std::optional<std::vector<std::uint8_t>> EncodePropertyQuery(NvmePassThroughPacket& packet,
                                                            std::uint32_t dataLength);

std::array<std::uint8_t, 16> EncodeFirmwareActivate();
std::array<std::uint8_t, 16> EncodeFirmwareInfoQuery();
inline constexpr std::size_t kFirmwareImageOffset = 32;
std::vector<std::uint8_t> EncodeFirmwareDownload(NvmePassThroughPacket& packet, std::uint32_t dataLength);

// CSMI: the 28-byte control header for code 1 ("CSMIALL"), 20 and 25 ("CSMISAS"); false for
// any other code or a buffer shorter than the header.
bool EncodeCsmiHeader(std::uint32_t code, std::span<std::uint8_t> buffer);
inline constexpr std::size_t kCsmiStpDataOffset = 164;
inline constexpr std::size_t kCsmiPhyEntityBytes = 64;
std::vector<std::uint8_t> EncodeCsmiStpPassThrough(const AtaPassThroughRecord& record,
                                                   std::span<const std::uint8_t, kCsmiPhyEntityBytes> phy,
                                                   std::span<const std::uint8_t> dataOut);
// The task file from the returned status FIS.
void ApplyCsmiStatusFis(std::span<const std::uint8_t> buffer, AtaPassThroughRecord& record);

}  // namespace fabtool

/*
 * Keeps the whole packet in one zero-filled vector, 153 bytes plus the data area, and reaches
 * header fields as little-endian dwords by byte offset. The caller keeps offset + 4 within the
 * vector.
 */
#include "NvmePassThroughPacket.h"

#include <algorithm>

#include "platform/DeviceIo.h"

namespace fabtool {

NvmePassThroughPacket::NvmePassThroughPacket(std::size_t dataLength) : bytes_(kBaseBytes + dataLength, 0) {}

std::uint32_t NvmePassThroughPacket::Field(std::size_t offset) const {
    return platform::LoadLe32(bytes_.data() + offset);
}

void NvmePassThroughPacket::SetField(std::size_t offset, std::uint32_t value) {
    platform::StoreLe32(bytes_.data() + offset, value);
}

std::string_view NvmePassThroughPacket::Signature() const {
    return std::string_view(reinterpret_cast<const char*>(bytes_.data() + kSignatureOffset), 8);
}

void NvmePassThroughPacket::SetSignature(std::string_view eight) {
    // Clearing first leaves a short signature padded with zeros; a longer one is cut at eight.
    std::fill_n(bytes_.begin() + kSignatureOffset, 8, 0);
    std::copy_n(eight.begin(), std::min<std::size_t>(eight.size(), 8), bytes_.begin() + kSignatureOffset);
}

}  // namespace fabtool

#pragma once
// SHA-256 (FIPS 180-4) of a byte region, in the standard byte order.
#include <array>
#include <cstdint>
#include <span>

namespace fabtool::engine::images {

std::array<std::uint8_t, 32> Sha256(std::span<const std::uint8_t> bytes);

}  // namespace fabtool::engine::images

#pragma once
// SHA-256 as FIPS 180-4 defines it, through OpenSSL's EVP interface. It digests the MPISP
// image for its header, the exported boot ISP and MPISP images, the RDT and ISP packages and
// the serial-number change record. Every call keeps its state to itself, so port threads hash
// at the same time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace fabtool::engine {

using Sha256Bytes = std::array<std::uint8_t, 32>;

// Empty only when the crypto library cannot allocate its context.
std::optional<Sha256Bytes> Sha256(std::span<const std::uint8_t> data);

// The digest of length bytes into the 32 bytes at digest, standard byte order; false (and
// digest untouched) when it could not be computed.
bool Sha256Digest(const void* data, std::size_t length, std::uint8_t* digest);
// The entry point of the serial-number change flow: the same digest.
bool Sha256DigestGlobal(const void* data, std::size_t length, std::uint8_t* digest);

}  // namespace fabtool::engine

/*
 * Hashes one byte region through OpenSSL's EVP interface in a single init, update and final
 * sequence, and throws instead of returning an incomplete digest.
 */
#include "Sha256.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace fabtool::engine::images {

std::array<std::uint8_t, 32> Sha256(std::span<const std::uint8_t> bytes) {
    std::array<std::uint8_t, 32> digest{};
    // The unique_ptr frees the context on the throw path as well as on return.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned int length = 0;
    // Only an allocation failure inside the library can make these fail.
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1 || length != digest.size())
        throw std::runtime_error("SHA-256 digest failed");
    return digest;
}

}  // namespace fabtool::engine::images

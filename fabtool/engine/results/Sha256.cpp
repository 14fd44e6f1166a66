/*
 * Both wrappers end in Sha256Digest, which hashes into a local buffer and copies the 32 bytes to
 * the caller once OpenSSL has reported success and the expected length, so a failed call leaves
 * the caller's buffer as it was.
 */
#include "results/Sha256.h"

#include <openssl/evp.h>

namespace fabtool::engine {

std::optional<Sha256Bytes> Sha256(std::span<const std::uint8_t> data) {
    Sha256Bytes digest{};
    if (!Sha256Digest(data.data(), data.size(), digest.data())) return std::nullopt;
    return digest;
}

bool Sha256Digest(const void* data, std::size_t length, std::uint8_t* digest) {
    if (!digest || (!data && length > 0)) return false;
    // A null pointer with length 0 is a valid empty input; this byte gives OpenSSL a real address
    // to hold while it reads nothing.
    static const std::uint8_t kNothing = 0;
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int outLength = 0;
    if (EVP_Digest(data ? data : &kNothing, length, out, &outLength, EVP_sha256(), nullptr) != 1 ||
        outLength != 32) {
        return false;
    }
    for (unsigned i = 0; i < 32; ++i) digest[i] = out[i];
    return true;
}

bool Sha256DigestGlobal(const void* data, std::size_t length, std::uint8_t* digest) {
    return Sha256Digest(data, length, digest);
}

}  // namespace fabtool::engine

/*
 * Checks the SHA-256 functions against published digests, first one call at a time and then from
 * twelve threads at once. The span-based Sha256 is compared with the known text, and the two
 * pointer-based functions are then compared with its result. The thread test reuses the same
 * vectors through Sha256DigestGlobal.
 */
#include "results/Sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "results/TextFormat.h"

namespace fabtool::engine {
namespace {

// The two-digit format keeps leading zeros, so 32 bytes give 64 lower-case characters that compare
// directly with the vectors.
std::string Hex(const Sha256Bytes& digest) {
    std::string text;
    for (auto b : digest) text += FormatText("%02x", b);
    return text;
}

struct Vector {
    std::string message;
    const char* digest;
};

// The FIPS 180-4 example messages, including the empty one and the message whose padding
// needs a block of its own.
std::vector<Vector> NistVectors() {
    // Padding adds at least 9 bytes: the 56-byte message grows to 65 and spills into a second
    // 64-byte block, and the million bytes fill 15,625 blocks exactly, so their padding takes one
    // more.
    return {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
}

TEST(Sha256, KnownAnswerVectorsThroughEveryEntryPoint) {
    for (const auto& v : NistVectors()) {
        auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(v.message.data()), v.message.size());
        auto digest = Sha256(bytes);
        // Stops the test here on failure, because the next line dereferences the result.
        ASSERT_TRUE(digest.has_value());
        EXPECT_EQ(Hex(*digest), v.digest) << v.message.size() << " bytes";

        Sha256Bytes viaDigest{};
        ASSERT_TRUE(Sha256Digest(v.message.data(), v.message.size(), viaDigest.data()));
        EXPECT_EQ(viaDigest, *digest);
        Sha256Bytes viaGlobal{};
        ASSERT_TRUE(Sha256DigestGlobal(v.message.data(), v.message.size(), viaGlobal.data()));
        EXPECT_EQ(viaGlobal, *digest);
    }
    // A null message is accepted only with length 0, where it hashes as the empty message; the
    // comparison relies on that vector staying first in the list.
    Sha256Bytes empty{};
    EXPECT_TRUE(Sha256Digest(nullptr, 0, empty.data()));
    EXPECT_EQ(Hex(empty), NistVectors()[0].digest);
    EXPECT_FALSE(Sha256Digest(nullptr, 3, empty.data()));
}

TEST(Sha256, PortThreadsHashAtTheSameTime) {
    // The serial-number change flow hashes on every port's thread at once; no call may see
    // another's state.
    const auto vectors = NistVectors();
    std::vector<std::thread> threads;
    // One counter per thread, so no locking is needed; they are read only after the joins.
    std::vector<int> failures(12, 0);
    for (int port = 0; port < 12; ++port) {
        // port is captured by value because the loop goes on changing it; the shared vectors and
        // counters outlive the threads.
        threads.emplace_back([&, port] {
            // Neighbouring ports hash different messages, so mixed-up state gives a wrong digest.
            // The million-byte vector is left out.
            const auto& v = vectors[static_cast<std::size_t>(port % 3)];
            for (int round = 0; round < 50; ++round) {
                // A fresh digest each round keeps a failed call from passing on the previous
                // round's bytes.
                Sha256Bytes digest{};
                Sha256DigestGlobal(v.message.data(), v.message.size(), digest.data());
                if (Hex(digest) != v.digest) ++failures[static_cast<std::size_t>(port)];
            }
        });
    }
    for (auto& t : threads) t.join();
    for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
}  // namespace fabtool::engine

/*
 * Draws random masks and serials under one lock and remembers each in a set, so that a repeat is
 * detected and drawn again.
 */
#include "IdentityRandom.h"

namespace fabtool::engine::images {

IdentityRandom& IdentityRandom::Process() {
    static IdentityRandom source;
    return source;
}

std::array<std::uint8_t, 8> IdentityRandom::NextPsidMask() {
    std::lock_guard lock(mutex_);
    // Both bounds are inclusive, so the top bit of each byte stays clear.
    std::uniform_int_distribution<int> byte(0, 127);
    for (;;) {
        std::array<std::uint8_t, 8> mask{};
        for (auto& b : mask) b = static_cast<std::uint8_t>(byte(device_));
        if (masks_.insert(mask).second) return mask;
    }
}

std::string IdentityRandom::NextSerial(std::size_t length) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::lock_guard lock(mutex_);
    std::uniform_int_distribution<int> pick(0, 35);
    // Short serials have few values: once every one was handed out, repeats cannot be avoided.
    for (int attempt = 0;; ++attempt) {
        std::string serial(length, 'A');
        for (auto& c : serial) c = kAlphabet[pick(device_)];
        // A one-character serial has 36 values; the 1002nd draw is accepted even as a repeat,
        // which ends the loop.
        if (serials_.insert(serial).second || attempt > 1000) return serial;
    }
}

}  // namespace fabtool::engine::images

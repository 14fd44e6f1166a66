#pragma once
// Random PSID masks and random serial numbers for the ports of a run. Ports are built one after
// the other within the same second, and a Start may follow another within it: values drawn
// from a time-seeded generator would repeat, so the draws come from the system's random source
// and a value already handed out in this process is drawn again.
#include <array>
#include <cstdint>
#include <mutex>
#include <random>
#include <set>
#include <string>

namespace fabtool::engine::images {

class IdentityRandom {
public:
    // The process's source (the builder runs on the UI thread; the lock keeps other callers safe).
    static IdentityRandom& Process();

    // Eight bytes below 128, as the drives' PSID mask has always been made.
    std::array<std::uint8_t, 8> NextPsidMask();
    // length characters from "A".."Z" and "0".."9".
    std::string NextSerial(std::size_t length);

private:
    std::mutex mutex_;
    std::random_device device_;
    std::set<std::array<std::uint8_t, 8>> masks_;
    std::set<std::string> serials_;
};

}  // namespace fabtool::engine::images

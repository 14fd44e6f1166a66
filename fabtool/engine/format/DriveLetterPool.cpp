/*
 * Hands out drive letters from a bit mask: a reset replaces the whole mask with the letters in
 * use, and each allocation marks the lowest free bit from C up, so a letter stays taken until the
 * next reset.
 */
#include "DriveLetterPool.h"

#include <mutex>

#include "platform/NamedMutex.h"

namespace fabtool::engine {

namespace {
constexpr int kFirstLetterBit = 2;   // C
constexpr int kLetterCount = 24;     // C..Z
}  // namespace

void DriveLetterPool::ResetAtStart(std::uint32_t lettersInUse) {
    std::lock_guard guard(platform::NamedMutex(kThreadFormatMutex));
    mask_ = lettersInUse;
}

char DriveLetterPool::AllocateDriveLetter() {
    std::lock_guard guard(platform::NamedMutex(kThreadFormatMutex));
    for (int i = 0; i < kLetterCount; ++i) {
        // With i = 1 this is 1 << 3 = 0x8, the bit of D, and the letter returned is 'd'.
        const std::uint32_t bit = 1u << (kFirstLetterBit + i);
        if (mask_ & bit) continue;
        mask_ |= bit;
        return static_cast<char>('c' + i);
    }
    return 0;
}

std::uint32_t DriveLetterPool::Mask() const {
    std::lock_guard guard(platform::NamedMutex(kThreadFormatMutex));
    return mask_;
}

DriveLetterPool& FormatLetterMask() {
    static DriveLetterPool pool;
    return pool;
}

}  // namespace fabtool::engine

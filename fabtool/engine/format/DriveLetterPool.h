#pragma once
// Drive letters of the post-run formatting. Linux mounts nothing by letter, but the letters stay
// the run's names for the formatted volumes (the status text "Format Disk%d to %c:") and keep
// their rules: C to Z, never one the host used when Start was pressed, never the same letter to
// two ports of one run. The mask ("FormatLetterMask", bit 0 = A) changes only under the named
// mutex "ThreadFormat", which the finish handling and the workers share.
#include <cstdint>

namespace fabtool::engine {

class DriveLetterPool {
public:
    // Start: the letters the host uses now.
    void ResetAtStart(std::uint32_t lettersInUse);
    // The first letter from C that the mask does not hold, marked in it; 0 when C..Z are taken.
    // The letter is lower case ('c' + i).
    char AllocateDriveLetter();
    std::uint32_t Mask() const;

private:
    std::uint32_t mask_ = 0;
};

// The process's pool.
DriveLetterPool& FormatLetterMask();

// The name of the mutex the pool and the bridge's power cycle share.
inline constexpr const char* kThreadFormatMutex = "ThreadFormat";

}  // namespace fabtool::engine

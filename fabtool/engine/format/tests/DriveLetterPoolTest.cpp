// The drive-letter pool of the post-run formatting.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "DriveLetterPool.h"

namespace fabtool::engine {
namespace {

// Bit n of the mask stands for the letter n places after A. B is free here, yet the first letter
// is 'd': A and B are not handed out. The last check shows that handing out D also set its bit.
TEST(DriveLetterPool, HandsOutFromCSkippingLettersInUseAtStart) {
    DriveLetterPool pool;
    pool.ResetAtStart((1u << 0) | (1u << 2) | (1u << 4));   // A, C, E in use
    EXPECT_EQ(pool.AllocateDriveLetter(), 'd');
    EXPECT_EQ(pool.AllocateDriveLetter(), 'f');
    EXPECT_EQ(pool.Mask() & (1u << 3), 1u << 3);
}

TEST(DriveLetterPool, NoLetterWhenCToZAreTaken) {
    DriveLetterPool pool;
    // Bits 2 to 25 are set, and 0 means no letter. The second mask clears only bit 25, so 'z' goes
    // out once.
    pool.ResetAtStart(0x03FFFFFCu);   // C..Z
    EXPECT_EQ(pool.AllocateDriveLetter(), 0);
    pool.ResetAtStart(0x01FFFFFCu);   // all but Z
    EXPECT_EQ(pool.AllocateDriveLetter(), 'z');
    EXPECT_EQ(pool.AllocateDriveLetter(), 0);
}

TEST(DriveLetterPool, TwelveWorkersNeverShareALetter) {
    DriveLetterPool pool;
    // With C taken, twelve letters from 'd' end at 'o'. Twelve distinct values between these ends
    // leave no gap or duplicate.
    pool.ResetAtStart(1u << 2);
    std::vector<char> letters(12, 0);
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < letters.size(); ++i)
        workers.emplace_back([&, i] { letters[i] = pool.AllocateDriveLetter(); });
    for (auto& w : workers) w.join();
    std::set<char> distinct(letters.begin(), letters.end());
    EXPECT_EQ(distinct.size(), 12u);
    EXPECT_EQ(*std::min_element(letters.begin(), letters.end()), 'd');
    EXPECT_EQ(*std::max_element(letters.begin(), letters.end()), 'o');
}

}  // namespace
}  // namespace fabtool::engine

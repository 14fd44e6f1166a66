/*
 * Walks the input once, turning each run of equal bytes into a pair and checking for two free
 * bytes before writing one.
 */
#include "results/RunLengthEncode.h"

namespace fabtool::engine {

int RunLengthEncode(const std::uint8_t* input, int inputLength, std::uint8_t* output, int capacity) {
    if (!input || !output || inputLength < 1 || capacity < 1) return 0;
    int written = 0;
    for (int i = 0; i < inputLength;) {
        if (written + 2 > capacity) return -1;
        const std::uint8_t value = input[i++];
        int count = 1;
        // The count must fit a byte, so 300 equal bytes become two pairs with counts 255 and 45.
        while (i < inputLength && input[i] == value && count < 255) {
            ++count;
            ++i;
        }
        output[written++] = value;
        output[written++] = static_cast<std::uint8_t>(count);
    }
    if (written + 2 > capacity) return -1;
    output[written++] = 0xFF;
    output[written++] = 0x00;
    return written;
}

}  // namespace fabtool::engine

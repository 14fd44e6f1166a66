#pragma once
// The serial-number mask: every position of a serial number is a fixed character, a "#" that
// keeps the serial's own digit, or (with Auto Date Mask on, inside the mask window) a date or
// counter letter: Y year, M month, D day, H hour, N minute, C counter, either case.
#include <ctime>
#include <string>
#include <string_view>

namespace fabtool::ui::parameter {

struct SerialMaskInput {
    std::string_view mask;
    int snLength = 20;
    int start = 1;  // 1-based, inclusive
    int end = 20;
    bool autoDate = false;
    char fill = '0';
    std::string_view hexLetters;  // letters written in upper-case hexadecimal
    bool sn16 = false;            // "#" keeps characters "0".."F" by code
    std::tm now{};                // local date and time, read once by the caller
    std::string_view counterText;  // its trailing decimal digits (at most 64) are the counter
};

// The serial rewritten through the mask, exactly snLength characters. The window's start and end
// are clamped to 1..snLength: the settings admit two digits each, and a window past the serial
// would otherwise count letters that no position can take.
std::string UpdateMaskSerialNumber(std::string_view serial, const SerialMaskInput& input);

// The mask cut or padded with "#" to length characters (a new SN length).
std::string FitMaskToLength(std::string_view mask, int length);

}  // namespace fabtool::ui::parameter

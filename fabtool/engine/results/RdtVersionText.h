#pragma once
// The RDT firmware's version text from an RDT record: bytes 4 and 5 printed as "%02X%02X" and
// read back as a decimal year (up to the first non-digit), less 1936, as a letter, then bytes 6
// and 7 as "%.2X%.2X". Bytes 20 19 01 23 give "S0123". The worker's read-back and the RDT pages
// all take it from here.
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace fabtool::engine {

// Empty for a record shorter than 8 bytes; a year with no printable letter gives '?'.
inline std::string MakeRdtVersionText(std::span<const std::uint8_t> rdt) {
    if (rdt.size() < 8) return {};
    char digits[8];
    std::snprintf(digits, sizeof digits, "%02X%02X", rdt[4], rdt[5]);
    int year = 0;
    for (const char* d = digits; *d >= '0' && *d <= '9'; ++d) year = year * 10 + (*d - '0');
    const int letter = year - 1936;
    char text[16];
    std::snprintf(text, sizeof text, "%c%.2X%.2X", letter >= 0x20 && letter <= 0x7E ? static_cast<char>(letter) : '?',
                  rdt[6], rdt[7]);
    return text;
}

}  // namespace fabtool::engine

/*
 * Maps a flash part number to a small numeric code through ordered substring tests, with two
 * predicates that pick groups out of that numbering. Separately, it lays out a drive's die grades
 * in a fixed table of 4 channels by 4 CEs and reports whether they agree. The functions keep no
 * state, and the fill does not ask whether the part needs the comparison.
 */
#include "FlashTypeFromName.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace fabtool::engine::images {
namespace {
bool Has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }
}  // namespace

std::uint8_t FlashTypeFromName(std::string_view n, bool ravenx) {
    if (Has(n, "B16")) return 5;
    if (Has(n, "B17")) return 7;
    if (Has(n, "B27B")) return 11;
    if (Has(n, "B27A")) return 10;
    if (Has(n, "bics2")) return 3;
    if (Has(n, "bics3")) return 4;
    // Code 10 is also the answer for B27A and Samsung V3, so it does not identify one family by
    // itself.
    if (Has(n, "bics4")) return ravenx ? 10 : 12;
    if (Has(n, "bics5")) return Has(n, "128GCE") ? 26 : 23;
    // The maker is tested before the generation because generations repeat: V6 is 17 for Hynix but
    // 19 for Samsung. An unlisted Hynix generation gives 0, while Samsung falls back to 8 and YMTC
    // to 15.
    if (Has(n, "Hynix")) {
        if (Has(n, "V3")) return 6;
        if (Has(n, "V6")) return 17;
        if (Has(n, "V7")) return 22;
        return 0;
    }
    if (Has(n, "Samsung")) {
        if (Has(n, "V5")) return 13;
        if (Has(n, "V3")) return 10;
        if (Has(n, "V6")) return 19;
        return 8;
    }
    if (Has(n, "N18")) return 9;
    if (Has(n, "N28")) return 14;
    if (Has(n, "YMTC")) {
        if (Has(n, "TAS")) return 21;
        if (Has(n, "X2")) return 25;
        return 15;
    }
    if (Has(n, "B37R")) return 16;
    if (Has(n, "B36R")) return 18;
    if (Has(n, "B47R")) return 20;
    if (Has(n, "N48R")) return 24;
    if (Has(n, "N38")) return 27;
    return 0;
}

bool IsHynixV6OrV7Flash(std::string_view partNumber, bool ravenx) {
    const auto code = FlashTypeFromName(partNumber, ravenx);
    return code == 17 || code == 22;
}

bool NeedsSameGradeCheck(std::uint8_t code) {
    switch (code) {
        case 5: case 7: case 10: case 11: case 16: case 18: case 20: return true;
        default: return false;
    }
}

bool FillB1xGrade(std::span<const std::uint8_t> gradeBuffer, std::span<const std::uint8_t> driveInfo,
                  std::uint8_t flashMakerId, std::span<std::uint8_t> b1xGrade) {
    assert(gradeBuffer.size() >= kGradeBufferBytes && driveInfo.size() >= kDriveInfoBytes &&
           b1xGrade.size() >= kB1xGradeBytes);
    const std::size_t size = flashMakerId == 0x89 ? 8 : 16;
    // Both bytes are bit masks. With channels 0x03 and ces 0x01, slots 0 and 4 are read and the
    // other fourteen get 'X'.
    const std::uint8_t channels = driveInfo[16], ces = driveInfo[17];
    std::fill_n(b1xGrade.begin(), kB1xGradeBytes, 0);
    const std::uint8_t* reference = nullptr;
    bool same = true;
    for (std::size_t ch = 0; ch < 4; ++ch) {
        for (std::size_t ce = 0; ce < 4; ++ce) {
            std::uint8_t* slot = b1xGrade.data() + (ch * 4 + ce) * 16;
            if (!(channels >> ch & 1) || !(ces >> ce & 1)) {
                std::fill_n(slot, 16, 'X');
                continue;
            }
            // Entries are packed by size but slots stay 16 bytes apart. For 8-byte entries,
            // channel 1 CE 2 is index 6: read at 1024 + 48, stored at 96, with bytes 104-111 left
            // zero.
            const std::uint8_t* entry = gradeBuffer.data() + 1024 + (ch * 4 + ce) * size;
            std::memcpy(slot, entry, size);
            // The first present die is the reference for the rest. With no die present the result
            // is true.
            if (!reference) reference = entry;
            else if (std::memcmp(reference, entry, size) != 0) same = false;
        }
    }
    return same;
}

}  // namespace fabtool::engine::images

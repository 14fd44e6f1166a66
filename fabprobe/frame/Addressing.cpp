/*
 * Splits flat system-block indexes into flash coordinates using byte fields of a parameter table,
 * maps logical channel and CE numbers to physical ones, and finds a flash-type code from id bytes.
 * The long tranSysBlockAddr builds on the short one and then on splitCeDie; its channel and CE
 * stay logical until the caller passes them to getPhyChannel and getPhyCe. The remaining functions
 * are small arithmetic, buffer and waiting helpers. No state is kept between calls, so the caller
 * supplies the table each time.
 */
#include "frame/Addressing.h"

#include <array>
#include <cstring>

#include "fabprobe/ParamTable.h"
#include "frame/ErrorBox.h"
#include "platform/Clock.h"

namespace fabprobe {

namespace {

// The list starts as the identity, and the set bits of map overwrite it from the front. With map
// 0b1010 it becomes {1, 3, 2, 3}, so logical 0 gives 1, logical 1 gives 3, and logical 2, past the
// two present entries, stays 2. Bits above bit 3 are ignored.
std::uint8_t PhysicalOf(std::uint8_t map, std::uint8_t logical) {
    std::array<std::uint8_t, 4> list{0, 1, 2, 3};
    std::size_t next = 0;
    for (std::uint8_t bit = 0; bit < 4; ++bit) {
        if (map & (1u << bit)) list[next++] = bit;
    }
    return logical < list.size() ? list[logical] : logical;
}

}  // namespace

std::uint8_t tranSysBlockAddr(const std::uint8_t* paramTable, std::uint16_t index,
                              std::uint16_t* fblock, std::uint8_t* plane, std::uint8_t* way,
                              std::uint8_t* channel) {
    // A null argument answers 0 without a box, unlike a zero field in the table below.
    if (!paramTable || !fblock || !plane || !way || !channel) return 0;
    const std::uint32_t planes = paramTable[param::kPlanes];
    const std::uint32_t interleaves = paramTable[param::kInterleaves];
    const std::uint32_t channels = paramTable[param::kTotalChNum];
    // A table that was never built has zeros here; the division would fault.
    if (planes == 0 || interleaves == 0 || channels == 0) {
        showErrorBox("tranSysBlockAddr Fail.");
        return 0;
    }
    // With 2 planes, 8 interleaves and 4 channels an FBlock spans 16 indexes. Index 45 then gives
    // FBlock 2 with 13 left over, which is plane 1 with 5 left over, which is way 1, channel 1.
    const std::uint32_t perFBlock = planes * interleaves;
    const std::uint32_t inFBlock = index % perFBlock;
    const std::uint32_t inPlane = inFBlock % interleaves;
    *fblock = static_cast<std::uint16_t>(index / perFBlock);
    *plane = static_cast<std::uint8_t>(inFBlock / interleaves);
    *way = static_cast<std::uint8_t>(inPlane / channels);
    *channel = static_cast<std::uint8_t>(inPlane % channels);
    return 1;
}

std::uint8_t tranSysBlockAddr(const std::uint8_t* paramTable, std::uint16_t index,
                              SysBlockAddress* address) {
    if (!address) return 0;
    // Work happens on a copy, so the caller's address changes only after both steps succeed and
    // never holds a new way beside an old CE and die.
    SysBlockAddress out = *address;
    if (!tranSysBlockAddr(paramTable, index, &out.fblock, &out.plane, &out.way, &out.channel)) {
        return 0;
    }
    // splitCeDie fails silently, so the box is raised here. A failure of the short form has
    // already raised its own where one is due.
    if (!splitCeDie(paramTable, out.way, &out.ce, &out.die)) {
        showErrorBox("tranSysBlockAddr Fail.");
        return 0;
    }
    *address = out;
    return 1;
}

// Way 5 with 2 dies per CE gives CE 2, die 1. The outputs are left untouched on failure.
std::uint8_t splitCeDie(const std::uint8_t* paramTable, std::uint8_t way, std::uint8_t* ce,
                        std::uint8_t* die) {
    if (!paramTable || !ce || !die) return 0;
    const std::uint8_t dies = paramTable[param::kDiesPerCe];
    if (dies == 0) return 0;
    *ce = static_cast<std::uint8_t>(way / dies);
    *die = static_cast<std::uint8_t>(way % dies);
    return 1;
}

// Without a table the logical number is passed through unchanged.
std::uint8_t getPhyChannel(const std::uint8_t* paramTable, std::uint8_t logical) {
    return paramTable ? PhysicalOf(paramTable[param::kChMap], logical) : logical;
}

std::uint8_t getPhyCe(const std::uint8_t* paramTable, std::uint8_t logical) {
    return paramTable ? PhysicalOf(paramTable[param::kCeMap], logical) : logical;
}

std::uint16_t getAlignPlaneNum(const std::uint8_t* paramTable, std::uint16_t sectors) {
    // A null table is treated like a zero field, so both end in the box.
    const std::uint32_t perPage = paramTable ? paramTable[param::kSectorsPerPage] : 0;
    if (perPage == 0) {
        showErrorBox("getAlignPlaneNum Fail.");
        return 0;
    }
    // Rounds up: with 4 sectors per page, 9 sectors give (9 + 3) / 4 = 3 and 0 sectors give 0. The
    // sum is formed in 32 bits, so it cannot wrap for a large sector count.
    return static_cast<std::uint16_t>((sectors + perPage - 1) / perPage);
}

std::uint32_t calRemainder(std::uint32_t a, std::uint32_t b) { return b == 0 ? 0 : a % b; }

std::uint32_t calQuotient(std::uint32_t a, std::uint32_t b) { return b == 0 ? 0 : a / b; }

// Rounds down for values that are not powers of two: 12 gives 3. Both 0 and 1 give 0.
std::uint8_t getLog2(std::uint32_t n) {
    std::uint8_t halvings = 0;
    while (n > 1) {
        n >>= 1;
        ++halvings;
    }
    return halvings;
}

// Counts the bits up to the highest set one: 12 gives 4 and 0 gives 0. For nonzero n this is
// getLog2(n) + 1.
std::uint8_t getBitLength(std::uint32_t n) {
    std::uint8_t bits = 0;
    while (n != 0) {
        n >>= 1;
        ++bits;
    }
    return bits;
}

// The result can exceed ms when a sleep overruns, and a sleep that ends early is followed by
// another for the rest. With ms 0 it returns without sleeping.
std::uint32_t delayMs(std::uint32_t ms) {
    platform::Clock& clock = platform::CurrentClock();
    const std::uint32_t start = clock.TickCount();
    std::uint32_t elapsed = 0;
    // Sleep for what is left until the tick count has moved far enough; a wrapping counter is
    // taken modulo 2^32, so a wrap during the wait does not end it early.
    while ((elapsed = clock.TickCount() - start) < ms) clock.SleepMs(ms - elapsed);
    return elapsed;
}

void orBufMem(std::uint8_t* destination, const std::uint8_t* a, const std::uint8_t* b,
              std::uint32_t count) {
    if (!destination || !a || !b) return;
    // Each byte is read before it is written, so destination may be the same buffer as a or b.
    for (std::uint32_t i = 0; i < count; ++i) destination[i] = static_cast<std::uint8_t>(a[i] | b[i]);
}

std::uint16_t getMinWord(const std::uint16_t* words, std::uint32_t count) {
    // This 0 looks the same as a real minimum of 0, so callers cannot use it to detect a null
    // list.
    if (!words) return 0;
    std::uint16_t smallest = words[0];
    for (std::uint32_t i = 1; i < count; ++i) smallest = words[i] < smallest ? words[i] : smallest;
    return smallest;
}

void setBufByte(std::uint8_t* buffer, std::uint16_t position, std::uint8_t value) {
    if (buffer) buffer[position] = value;
}

namespace {

// Several ids may share one code, so a code does not lead back to a single id.
struct KnownFlashId {
    std::uint8_t code;
    std::array<std::uint8_t, 6> id;
};

// Rows of one maker 0xEC first; the others are tried in this order, first match wins.
constexpr KnownFlashId kKnownFlashIds[] = {
    {8, {0xEC, 0x1C, 0x98, 0x3F, 0x84, 0xCB}},
    {13, {0xEC, 0x5E, 0x98, 0xBF, 0x84, 0xCC}},
    {19, {0xEC, 0x5F, 0xD9, 0xAF, 0x88, 0xCD}},
    {1, {0x2C, 0xA4, 0x64, 0x32, 0xAA, 0x04}},
    {1, {0x89, 0xA4, 0x64, 0x32, 0xAA, 0x01}},
    {1, {0x89, 0xC4, 0xE5, 0x32, 0xAA, 0x01}},
    {1, {0x89, 0xD4, 0xE6, 0x32, 0xAA, 0x01}},
    {2, {0x2C, 0xB4, 0x78, 0x32, 0xAA, 0x04}},
    {2, {0x2C, 0xCC, 0xF8, 0x32, 0xAA, 0x04}},
    {2, {0x89, 0xB4, 0x78, 0x32, 0xAA, 0x01}},
    {3, {0x98, 0x3C, 0x98, 0xB3, 0x76, 0xF1}},
    {3, {0x98, 0x3E, 0x99, 0xB3, 0x7A, 0xF1}},
    {3, {0x45, 0x3C, 0x98, 0xB3, 0x76, 0x79}},
    {4, {0x98, 0x3C, 0x98, 0xB3, 0x76, 0xF2}},
    {4, {0x98, 0x3E, 0x99, 0xB3, 0x7A, 0xF2}},
    {4, {0x45, 0x3C, 0x98, 0xB3, 0x76, 0x72}},
    {4, {0x45, 0x3E, 0x99, 0xB3, 0x7A, 0x72}},
    {4, {0x45, 0x3E, 0x98, 0xB3, 0x76, 0x72}},
    {23, {0x45, 0x3E, 0x98, 0x03, 0x76, 0x64}},
    {23, {0x45, 0x3E, 0x98, 0x03, 0x76, 0x6C}},
    {23, {0x45, 0x3E, 0x98, 0x03, 0x76, 0xE4}},
    {23, {0x45, 0x3E, 0x98, 0x03, 0x76, 0xEC}},
    {26, {0x45, 0x48, 0x98, 0x03, 0x76, 0x64}},
    {26, {0x45, 0x48, 0x98, 0x03, 0x76, 0x6C}},
    {26, {0x45, 0x48, 0x98, 0x03, 0x76, 0xE4}},
    {26, {0x45, 0x48, 0x98, 0x03, 0x76, 0xEC}},
    {5, {0x2C, 0xA4, 0x08, 0x32, 0xA1, 0x00}},
    {5, {0x89, 0xA4, 0x08, 0x32, 0xA1, 0x00}},
    {6, {0xAD, 0x5C, 0x28, 0xBA, 0x00, 0x80}},
    {7, {0x2C, 0xC4, 0x08, 0x32, 0xA6, 0x00}},
    {7, {0x2C, 0xC4, 0x08, 0x32, 0xA6, 0x01}},
    {7, {0x89, 0xC4, 0x08, 0x32, 0xA6, 0x00}},
    {27, {0x89, 0xD3, 0xAC, 0x32, 0xC6, 0x00}},
    {24, {0x2C, 0xD3, 0x0C, 0x32, 0xEA, 0x30}},
    {20, {0x2C, 0xC3, 0x08, 0x32, 0xEA, 0x30}},
    {16, {0x2C, 0xC3, 0x78, 0x32, 0xEA, 0x10}},
    {9, {0x89, 0xD4, 0x0C, 0x32, 0xAA, 0x00}},
    {17, {0xAD, 0x7E, 0x28, 0x53, 0x02, 0xB0}},
    {22, {0xAD, 0x7E, 0x28, 0x0B, 0x00, 0xC0}},
};

// Counted in 4-byte words, so the id begins at byte 512 of the table.
constexpr std::size_t kFlashIdWord = 128;

}  // namespace

std::uint8_t getFlashTypeById(const std::uint8_t* driveSettingTable) {
    if (!driveSettingTable) return 0;
    std::array<std::uint8_t, 6> id{};
    // Only the first byte of each word is taken: offsets 512, 516 and so on up to 532. The table
    // must therefore reach at least that far.
    for (std::size_t i = 0; i < id.size(); ++i) id[i] = driveSettingTable[4 * (kFlashIdWord + i)];
    // Every row of maker 0xEC is compared (and only those) when the id is of that maker.
    for (const KnownFlashId& known : kKnownFlashIds) {
        if ((id[0] == 0xEC) != (known.id[0] == 0xEC)) continue;
        // All six bytes have to agree. Some rows differ only in the last one, as with F1 for code
        // 3 and F2 for code 4, so a shorter comparison would return the wrong code.
        if (known.id == id) return known.code;
    }
    return 0;
}

}  // namespace fabprobe

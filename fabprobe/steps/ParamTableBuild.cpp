/*
 * Derives the parameter table of a drive from the words of its drive-setting table: option bits,
 * geometry, ECC level, block and page counts, F2H and TLC sizes, and address shifts. The main step
 * works in a fixed order because later values are computed from bytes already stored in the table.
 * The channel and CE totals are read from the table but not set here, so they must be in place
 * before the call. Maker and flash type select the sizes through F2hSizesOf and TlcSetOf, and
 * chkParamTableCorrectness adjusts the finished table at the end. A separate function expands the
 * scan words of the same setting table into page and column lists.
 */
#include "steps/ParamTableBuild.h"

#include <array>
#include <cstdio>
#include <string>

#include "fabprobe/FabprobeApi.h"
#include "fabprobe/ParamTable.h"
#include "frame/Addressing.h"
#include "frame/StepExport.h"
#include "steps/DriveSettingTable.h"

namespace fabprobe {

namespace {

// Drive-setting words read here.
enum SettingWord : std::size_t {
    // The values are word indexes, not byte offsets. Some name the first word of a run: the
    // drive-strength and Schmitt entries are followed by one word per interface record, and
    // kFlashId by one word per ID byte.
    kFlashClock = 0,
    kDiffMode = 1,
    kFormFactor = 2,
    kManualDies = 3,
    kManualCes = 4,
    kDiskSizeSecCnt = 5,
    kSpareRatio = 7,
    kOdtAndDrive = 23,
    kOptionWord27 = 27,
    kFlashType = 29,
    kOptionWord30 = 30,
    kOptionWord31 = 31,
    kCtrlIoDrive = 32,
    kDataDqsDrive = 36,
    kSchmittLow = 40,
    kSchmittHigh = 44,
    kInfoRewrite = 48,
    kMinStaticSlc = 52,
    kOptionWord53 = 53,
    kFlashId = 128,
    kCellType = 134,
    kPageKb = 135,
    kSpareBytes = 136,
    kPagesPerBlock = 138,
    kBlocksPerDie = 139,
    kPlanes = 142,
    kDiesPerCe = 143,
    kOptionWord146 = 146,
    kScanPages = 163,
    kScanColumns = 164,
    kScanMode = 165,
    kScanWord166 = 166,
    kOptionWord180 = 180,
};

// These are exact sector counts and are compared for equality, so a disk of nearly the same size
// does not match. They agree with IdemaSectors for 120, 250, 500, 1000 and 2000.
constexpr std::uint32_t kSectors120Gb = 234441648;
constexpr std::uint32_t kSectors250Gb = 488397168;
constexpr std::uint32_t kSectors500Gb = 976773168;
constexpr std::uint32_t kSectors1Tb = 1953525168;
constexpr std::uint32_t kSectors2Tb = 3907029168u;
constexpr std::uint32_t kDefaultCapacity = 468862128;  // 240 GB until the capacity step

constexpr std::uint8_t kSubF2hSize = 1;
constexpr std::uint8_t kSubTlcBank = 2;
// Also reported when either table pointer is null.
constexpr std::uint8_t kSubFlashType = 3;
constexpr std::uint8_t kSubCorrectness = 0x28;

// A larger count fails the step, but only at its end: the rest of the table is still filled in.
constexpr std::uint16_t kMaxFBlocks = 4096;

void SetBit(std::uint8_t& byte, unsigned bit, bool on) {
    if (on) {
        byte = static_cast<std::uint8_t>(byte | (1u << bit));
    } else {
        byte = static_cast<std::uint8_t>(byte & ~(1u << bit));
    }
}

// A zero divisor gives 0 instead of a fault. The sum a + b - 1 must fit 32 bits, which the page
// and table sizes passed here do.
std::uint32_t CeilDiv(std::uint32_t a, std::uint32_t b) { return b == 0 ? 0 : (a + b - 1) / b; }

// Rounded up to a multiple of k; a page smaller than one 4 KB unit (k = 0) rounds nothing.
std::uint32_t RoundUpTo(std::uint32_t value, std::uint32_t k) { return k <= 1 ? value : CeilDiv(value, k) * k; }

bool MakerIs(std::uint8_t maker, std::initializer_list<std::uint8_t> makers) {
    for (std::uint8_t m : makers) {
        if (m == maker) return true;
    }
    return false;
}

// The F2H block span B and pages per F2H table T of a flash.
struct F2hSizes {
    std::uint32_t span;
    std::uint16_t pages;
};

// The maker is matched first, then the type; the way count matters only for type 3 of makers 0x98
// and 0x45. Every branch returns a page count above zero, and the caller relies on that when it
// divides by it.
F2hSizes F2hSizesOf(std::uint8_t maker, std::uint8_t type, std::uint8_t ways) {
    if (MakerIs(maker, {0x98, 0x45})) {
        std::uint16_t pages = 0x3000;
        if (type == 3) pages = ways == 1 ? 0x1800 : 0x3000;
        if (type == 4) pages = 0x2000;
        if (type == 12) pages = 0x1800;
        if (type == 23 || type == 26) pages = 0x1C00;
        return {0x1C000, pages};
    }
    if (maker == 0xAD) {
        if (type == 6) return {0xE000, 0x3000};
        if (type == 17 || type == 22) return {0x10000, 0x2000};
        return {0x10000, 0x3000};  // not listed: the span of the newer parts, the common table size
    }
    if (MakerIs(maker, {0x89, 0x2C})) {
        if (type == 24 || type == 20) return {0x10000, 0x1600};
        if (type == 16) return {0x10000, 0x2000};
        return {0x10000, 0x1800};
    }
    if (MakerIs(maker, {0xEC, 0x9B})) {
        std::uint16_t pages = 0x3000;  // types not listed: the common table size
        if (type == 8) pages = 0x2000;
        if (type == 10 || type == 15 || type == 21) pages = 0x1800;
        if (type == 13) pages = 0x1700;
        if (type == 19) pages = 0x1580;
        return {0x1C000, pages};
    }
    return {0x10000, 0x3000};  // makers not listed: span as for the 0x2C/0x89 parts
}

// Spare divisor D, TLC bank size W, count N0, limit L and minimum static SLC count M.
struct TlcSet {
    // These defaults stand for flashes that the caller does not send through TlcSetOf. For the
    // others that function starts from them but lowers the count to 398.
    std::uint8_t spareDivisor = 16;
    std::uint16_t bankSize = 0x2000;
    std::uint16_t count = 448;
    std::uint16_t limit = 1499;
    std::uint8_t minStaticSlc = 30;
    // The two flags change no table value; they tell the caller which extra log lines to write.
    bool logMinStaticSlc = false;
    bool logDiskSize = false;
};

// The caller fills this by position in a braced list, so reordering the fields would silently swap
// values of compatible types.
struct TlcInputs {
    std::uint8_t maker, type, ways, interleaves;
    std::uint16_t f2hPages, fblocks;
    std::uint32_t blocksPerDie, diskSize, word52;
};

bool DiskIs(std::uint32_t diskSize, std::initializer_list<std::uint32_t> sizes) {
    for (std::uint32_t s : sizes) {
        if (s == diskSize) return true;
    }
    return false;
}

// Dividing by 1000 first keeps the product within 32 bits: the largest input gives 4294967 * 512 =
// 2199023104. For 488397168 sectors the steps are 488397, then 250059264, then 250. The rounding
// down lets callers test the result for divisibility by sizes such as 250 or 128.
std::uint32_t DecimalGigabytes(std::uint32_t sectors) { return ((sectors / 1000) * 512) / 1000000; }

// Each maker block sets its own defaults, refines them by type and returns, so the tests further
// down see only makers not handled before. Within a type, the minimum static SLC count depends on
// the capacity, the blocks per die or both, and setting word 52 can replace it where byWord52 is
// used. The plain assignments ignore that word.
TlcSet TlcSetOf(const TlcInputs& in) {
    TlcSet set;
    set.count = 398;
    const bool idema = isIdemaCapacity(in.diskSize) != 0;
    const bool idema2 = isIdemaCapacity2(in.diskSize) != 0;
    const bool overridden = in.word52 != 0;
    // The whole word decides whether there is an override, but only its low byte is used: 0x100
    // counts as an override and yields 0.
    const auto byWord52 = [&](std::uint8_t fallback) {
        return overridden ? static_cast<std::uint8_t>(in.word52 & 0xFF) : fallback;
    };
    // The power-of-two capacities are tested before the 250, 500 and 1000 group; a size in neither
    // takes the plain value.
    const auto pick = [&](std::uint8_t plain, std::uint8_t forIdema, std::uint8_t forIdema2) {
        return idema ? forIdema : idema2 ? forIdema2 : plain;
    };
    const std::uint32_t g = DecimalGigabytes(in.diskSize);
    const std::uint8_t type = in.type;

    if (MakerIs(in.maker, {0x89, 0x2C})) {
        set.spareDivisor = 32;
        set.limit = 499;  // not listed for the rows below: as for the other parts of these makers
        set.logMinStaticSlc = true;
        if (type == 24 || type == 20) {
            set.bankSize = 0x2C00;
            set.minStaticSlc = byWord52(23);
        } else if (type == 16) {
            set.bankSize = 0x3000;
            set.minStaticSlc = byWord52(23);
        } else if (type == 27) {
            set.bankSize = 0x3000;
            set.minStaticSlc = byWord52(20);
        } else {
            // Parts that reach this branch take their bank size from the F2H table, and their
            // minimum is fixed whatever word 52 holds.
            set.spareDivisor = idema ? 32 : 64;
            set.bankSize = in.f2hPages;
            set.logMinStaticSlc = false;
            set.minStaticSlc = DiskIs(in.diskSize, {kSectors500Gb, kSectors250Gb}) ? 36 : idema ? 25 : 40;
        }
        return set;
    }
    if (MakerIs(in.maker, {0x98, 0x45})) {
        set.spareDivisor = 64;
        set.limit = 199;
        set.bankSize = 0x3000;
        set.minStaticSlc = 0;
        if (type == 3) {
            set.bankSize = in.ways == 1 ? 0x2400 : 0x3000;
            set.minStaticSlc = 180;  // spare divisor not listed: as for the other parts of these makers
        } else if (type == 4) {
            set.spareDivisor = 128;
            set.logMinStaticSlc = true;
            // The bounds are exclusive, so a die of exactly 2956 blocks belongs to the middle row.
            // A die of 3000 blocks gives 136 on an IDEMA capacity and 220 otherwise.
            const std::uint8_t m = in.blocksPerDie > 2956 ? (idema ? 136 : 220)
                                   : in.blocksPerDie > 1516 ? (idema ? 68 : 110)
                                                            : (idema ? 34 : 55);
            set.minStaticSlc = byWord52(m);
        } else if (type == 12) {
            set.bankSize = in.interleaves == 2 ? 0x1800 : 0x3000;
            set.logMinStaticSlc = true;
            // Here the bounds are inclusive: 3916 blocks already take the top row. A 500 GB disk
            // on such a die gets 136, the third value.
            const std::uint8_t m = in.blocksPerDie >= 3916   ? pick(202, 94, 136)
                                   : in.blocksPerDie >= 1980 ? pick(101, 47, 68)
                                                             : pick(50, 23, 34);
            set.minStaticSlc = byWord52(m);
        } else if (type == 23 || type == 26) {
            set.bankSize = 0x2A00;
            set.logMinStaticSlc = true;
            // Dies below 3324 blocks have no value of their own and get 0 unless word 52 supplies
            // one.
            const std::uint8_t m = in.blocksPerDie >= 6444   ? pick(60, 132, 200)
                                   : in.blocksPerDie >= 3324 ? pick(158, 66, 100)
                                                             : 0;
            set.minStaticSlc = byWord52(m);
        }
        return set;
    }
    if (in.maker == 0xAD) {
        set.logDiskSize = true;
        set.minStaticSlc = 0;
        // Not listed for the other parts of this maker: the bank and limit of its type 6.
        set.spareDivisor = 16;
        set.bankSize = in.f2hPages;
        set.limit = 999;
        if (type == 6) {
            set.minStaticSlc = 40;
        } else if (type == 17 || type == 22) {
            set.spareDivisor = 64;
            set.bankSize = 0x3000;
            set.limit = 199;
            const bool large = type == 17 && in.fblocks > 722;
            // The four entries are, in order, for no disk size set, a multiple of 250 GB, a
            // multiple of 128 GB and a multiple of 120 GB. The first and last are equal in each
            // set. Type 17 switches to the larger set above 722 FBlocks.
            std::array<std::uint8_t, 4> values = type == 17 ? std::array<std::uint8_t, 4>{72, 47, 32, 72}
                                                            : std::array<std::uint8_t, 4>{26, 17, 12, 26};
            if (large) values = {146, 95, 65, 146};
            std::uint8_t m = 0;
            // Zero has to be caught first, because 0 % 250 is also 0. The order of the other tests
            // matters too: 1920 is a multiple of both 128 and 120 and takes the 128 entry, while
            // 480 fails the first two and takes the 120 entry. A size that matches none leaves 0.
            if (in.diskSize == 0) {
                m = values[0];
            } else if (g % 250 == 0) {
                m = values[1];
            } else if (g % 128 == 0) {
                m = values[2];
            } else if (g % 120 == 0) {
                m = values[3];
            }
            set.minStaticSlc = byWord52(m);
        }
        return set;
    }
    // Maker 0xEC alone is handled here. Maker 0x9B, which shares its F2H sizes, goes on to the
    // type tests below.
    if (in.maker == 0xEC) {
        set.spareDivisor = 64;
        set.bankSize = 0x3000;
        set.limit = 199;
        set.minStaticSlc = 0;
        if (type == 10) {
            set.minStaticSlc = byWord52(idema ? 100 : 209);
        } else if (type == 8) {
            // The two disk sizes are tested before the die size, so a 500 GB disk gets 117 on a
            // large die as well as on a small one.
            const std::uint8_t m = DiskIs(in.diskSize, {kSectors500Gb, kSectors250Gb}) ? 117
                                   : in.blocksPerDie >= 2874                         ? (idema ? 174 : 240)
                                                                                      : (idema ? 87 : 168);
            set.minStaticSlc = byWord52(m);
        } else if (type == 13) {
            std::uint8_t m = 0;
            if (in.blocksPerDie >= 2874) {
                m = DiskIs(in.diskSize, {kSectors1Tb, kSectors500Gb, kSectors250Gb}) ? 142 : idema ? 100 : 213;
            } else {
                m = DiskIs(in.diskSize, {kSectors500Gb, kSectors250Gb}) ? 88 : idema ? 67 : 123;
            }
            set.minStaticSlc = byWord52(m);
        } else if (type == 19) {
            const bool large = in.blocksPerDie >= 1356;
            std::uint8_t m = large ? 75 : 37;
            // Without the test for zero, an unset disk size would pass as a multiple of 125 and
            // lose the default of 75 or 37. A 500 GB disk on a large die gets 51, a 512 GB disk
            // 36.
            if (g != 0 && g % 125 == 0) {
                m = large ? 51 : 25;
            } else if (g != 0 && g % 128 == 0) {
                m = large ? 36 : 18;
            }
            set.minStaticSlc = byWord52(m);
        }
        return set;
    }
    // No maker is tested from here on: types 15 and 21 of the makers left over share this block.
    if (type == 15 || type == 21) {
        set.spareDivisor = 64;
        set.bankSize = in.interleaves == 2 ? 0x1800 : 0x3000;
        set.limit = 199;
        std::uint8_t m = 0;
        if (type == 15) {
            m = DiskIs(in.diskSize, {kSectors1Tb, kSectors500Gb, kSectors250Gb}) ? 89 : idema ? 68 : 122;
        } else {
            m = DiskIs(in.diskSize, {kSectors2Tb, kSectors1Tb, kSectors500Gb, kSectors250Gb}) ? 47
                : idema                                                                     ? 37
                : in.diskSize == kSectors120Gb                                              ? 63
                                                                                            : 64;
        }
        set.minStaticSlc = byWord52(m);
        return set;
    }
    // The remaining combinations use one F2H table as the TLC bank, and word 52 has no effect on
    // their minimum.
    set.spareDivisor = 16;
    set.bankSize = in.f2hPages;
    set.limit = 499;
    set.minStaticSlc = 40;
    return set;
}

// Level 0 means that no combination fits. The used field holds the data and parity bytes alone,
// without the meta bytes that the fit also had to allow for.
struct EccFit {
    std::uint8_t level = 0;
    std::uint8_t spareLevel = 0;
    std::uint16_t used = 0;
};

// The strongest ECC level whose parity, with the meta information, fits the raw page.
EccFit FitEcc(std::uint16_t rawBytes, std::uint16_t units) {
    // Entry 0 of both tables is a filler that lets the indexes serve as the level numbers.
    constexpr std::uint16_t kParity[] = {0, 152, 228, 248};
    constexpr std::uint16_t kMeta[] = {0, 22, 26};
    // The larger parity is tried first, and within it the larger meta size, so a stronger level
    // with less meta wins over a weaker one with more. Take 18336 raw bytes and 8 units: level 3
    // needs 8 * 2296 = 18368 before meta and fails, level 2 needs 8 * 2276 + 26 + 26 = 18260 and
    // fits, so the result is {2, 2, 18208}.
    for (std::uint8_t i = 3; i >= 1; --i) {
        const auto product = static_cast<std::uint16_t>(units * (2048u + kParity[i]));
        for (std::uint8_t j = 2; j >= 1; --j) {
            if (rawBytes >= product + kMeta[j] + 26u) return {i, j, product};
        }
    }
    return {};
}

}  // namespace

// Below 50 the difference wraps around, but the unsigned product and sum wrap back: 16 gives
// 97696368 - 34 * 1953504 = 31277232.
std::uint32_t IdemaSectors(std::uint32_t gigabytes) { return 97696368u + 1953504u * (gigabytes - 50u); }

std::uint8_t isIdemaCapacity(std::uint32_t sectors) {
    if (sectors == 0) return 0;
    for (std::uint32_t g : {16u, 32u, 64u, 128u, 256u, 512u, 1024u, 2048u, 4096u, 8192u}) {
        if (IdemaSectors(g) == sectors) return 1;
    }
    return 0;
}

// These decimal sizes are kept apart from the power-of-two ones because TlcSetOf gives the two
// groups different minimums.
std::uint8_t isIdemaCapacity2(std::uint32_t sectors) {
    if (sectors == 0) return 0;
    for (std::uint32_t g : {250u, 500u, 1000u}) {
        if (IdemaSectors(g) == sectors) return 1;
    }
    return 0;
}

// Writes the flash clock and four interface records. The first byte of each record comes from the
// same setting word, while the other three come from the word that belongs to that record.
void fillParamTableFromSetting(std::uint8_t* paramTable, std::uint8_t* driveSettingTable) {
    DriveSettingView setting(driveSettingTable);
    paramTable[param::kFlashClockMhz] = driveSettingTable[0];
    paramTable[param::kFlashClockMhz + 1] = driveSettingTable[1];
    for (std::size_t c = 0; c < 4; ++c) {
        std::uint8_t* record = paramTable + param::kInterfaceRecords + param::kInterfaceRecordSize * c;
        record[0] = setting.Low(kOdtAndDrive);
        record[1] = setting.Low(kCtrlIoDrive + c);
        record[2] = setting.Low(kDataDqsDrive + c);
        // The high threshold goes into the upper four bits and the low one into the lower four:
        // high 5 and low 3 give 0x53. The low value must stay below 16 or it would alter the upper
        // half.
        record[3] = static_cast<std::uint8_t>(setting.Low(kSchmittHigh + c) << 4 | setting.Low(kSchmittLow + c));
    }
}

// Brings the table into agreement with itself instead of rejecting it: options that make no sense
// for one plane, one die or one CE are cleared, and the result is 0 only if an exception is
// caught. It reads option bits, ways and counts that the main step has stored, so it has to run
// after them.
std::uint8_t chkParamTableCorrectness(std::uint8_t* paramTable) {
    try {
        std::uint8_t* p = paramTable;
        if (p[param::kPlanes] == 1) {
            SetBit(p[param::kOptionBitsB], 5, false);
            SetBit(p[param::kOptionBitsC], 0, false);
            SetBit(p[param::kOptionBitsC], 1, false);
        }
        if (p[param::kDiesPerCe] == 1) SetBit(p[param::kOptionBitsA], 0, false);
        if (p[param::kTotalCeNum] == 1 && p[param::kDiesPerCe] == 1) {
            p[param::kWays] = 1;
            SetBit(p[param::kOptionBitsA], 1, false);
        }
        // With several CEs but option bit 1 clear, the CEs are not interleaved: the way count
        // drops to 1 and the interleave count becomes the channel count.
        if (p[param::kTotalCeNum] != 1 && !(p[param::kOptionBitsA] & 0x02)) {
            p[param::kWays] = 1;
            p[param::kInterleaves] = p[param::kTotalChNum];
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

// Returns 1 on success and 0 on failure. A zero flash type, an F2H mismatch or a TLC bank mismatch
// returns at once and leaves the table partly filled, whereas too many FBlocks or a failed final
// check is reported after the remaining steps have run. On 0 the table contents must therefore not
// be used.
std::uint8_t PtestTranDriveSettingTableToParamTable(DriveRef /*drive*/, std::uint8_t* driveSettingTable,
                                                    std::uint8_t /*notRead1*/, std::uint8_t* paramTable,
                                                    std::uint8_t /*notRead2*/, LogCtx* ctx) {
    static constexpr char kExit[] = "Exit PtestTranDriveSettingTableToParamTable, uStatus = ";
    setLogInfo(ctx, "Enter PtestTranDriveSettingTableToParamTable:");
    if (!driveSettingTable || !paramTable) {
        SetFirstError(ctx, kParamTableErrorCode, kSubFlashType);
        setLogInfo(ctx, "Fail!(ErrorCode=" + getHexString(kSubFlashType, 2) + ")");
        return 0;
    }
    DriveSettingView setting(driveSettingTable);
    ParamTableView table(paramTable);
    std::uint8_t* p = paramTable;
    const auto fail = [&](std::uint8_t sub) {
        SetFirstError(ctx, kParamTableErrorCode, sub);
        setLogInfo(ctx, "Fail!(ErrorCode=" + getHexString(sub, 2) + ")");
    };

    // 1..2: tag, maker, flash type.
    table.WriteTag();
    const std::uint8_t maker = setting.Low(kFlashId);
    const std::uint8_t type = setting.Low(kFlashType);
    p[param::kMaker] = maker;
    p[param::kFlashTypeCode] = type;
    if (type == 0) {
        setLogInfo(ctx, "Get FlashType Error, FalshType is 0. Please Add Support Nand List");
        fail(kSubFlashType);
        return 0;
    }

    // 3: option bits, ORed into what the buffer holds.
    const std::uint8_t cell = setting.Low(kCellType);
    const std::uint8_t opt146 = setting.Low(kOptionWord146);
    const std::uint8_t opt180 = setting.Low(kOptionWord180);
    const std::uint8_t planes = setting.Low(kPlanes);
    // These are references into the table, so a bit set here is visible at once to the ECC and
    // page steps below. Bit 7 of c is read later but not set in this function; it has to come from
    // the buffer.
    std::uint8_t& a = p[param::kOptionBitsA];
    std::uint8_t& b = p[param::kOptionBitsB];
    std::uint8_t& c = p[param::kOptionBitsC];
    if (setting.Bit(kManualDies, 31)) SetBit(a, 0, true);
    if (setting.Bit(kManualCes, 31)) SetBit(a, 1, true);
    if (setting.Word(kDiesPerCe) > 1) SetBit(a, 2, true);
    if ((opt180 & 0x40) && MakerIs(maker, {0x98, 0x45})) SetBit(a, 4, true);
    if (cell == 3 || cell == 1) SetBit(b, 0, true);
    if (cell == 2 || cell == 4) SetBit(b, 1, true);
    if (setting.Low(kOptionWord53) != 0) SetBit(b, 2, true);
    if (opt146 != 0 && !(opt146 & 0x10)) SetBit(b, 3, true);
    if (opt180 & 0x40) SetBit(b, 4, true);
    if (planes > 1) SetBit(b, 5, true);
    if (MakerIs(maker, {0x89, 0x2C, 0x9B})) SetBit(b, 6, true);
    if (opt180 & 0x20) SetBit(b, 7, true);
    if (opt180 & 0x08) SetBit(c, 0, true);
    if (opt180 & 0x04) SetBit(c, 1, true);
    SetBit(c, 2, true);
    if (opt180 & 0x02) SetBit(c, 3, true);
    if (opt180 & 0x01) SetBit(c, 4, true);
    // This bit is written both ways, so a value left in the buffer does not survive, unlike the
    // bits that are only set.
    SetBit(c, 5, opt146 & 0x01);
    if (cell == 3) SetBit(c, 6, true);
    if (cell == 4) SetBit(c, 6, false);

    // 4..5: interleave and geometry counts.
    std::uint8_t ces = 1;
    // Bit 31 switches the manual count on, and a low byte of 0 then means the CE total from the
    // table. So 0x80000002 gives 2 and 0x80000000 gives the total, while without bit 31 the count
    // is 1.
    if (setting.Bit(kManualCes, 31)) ces = setting.Low(kManualCes) != 0 ? setting.Low(kManualCes) : p[param::kTotalCeNum];
    std::uint8_t dies = 1;
    // Same rule for dies, with the dies per CE of the flash as the fallback. With 4 CEs, 2 dies
    // and 4 channels, the way count is 8 and the interleave count 32.
    if (setting.Bit(kManualDies, 31)) dies = setting.Low(kManualDies) != 0 ? setting.Low(kManualDies) : setting.Low(kDiesPerCe);
    p[param::kWays] = static_cast<std::uint8_t>(ces * dies);
    // Has to follow the way count, and undoes the bit that option word 180 may have set above.
    if (MakerIs(maker, {0x2C, 0x89}) && p[param::kWays] >= 4) SetBit(c, 4, false);
    p[param::kPlanes] = planes;
    p[param::kInterleaves] = static_cast<std::uint8_t>(p[param::kTotalChNum] * p[param::kWays]);
    p[param::kDiesPerCe] = setting.Low(kDiesPerCe);
    p[param::kSettingWord27] = setting.Low(kOptionWord27);
    p[param::kSettingWord30] = setting.Low(kOptionWord30);
    p[param::kSettingWord31] = setting.Low(kOptionWord31);

    // 6: ECC fit over the raw page.
    const std::uint8_t pageKb = setting.Low(kPageKb);
    // The raw page is data plus spare bytes, and a unit is 2048 data bytes: a 16 KB page with 1952
    // spare bytes gives 18336 bytes and 8 units.
    auto rawBytes = static_cast<std::uint16_t>(pageKb * 1024u + setting.Low16(kSpareBytes));
    auto units = static_cast<std::uint16_t>(pageKb * 1024u / 2048u);
    const bool halfPage = (c & 0x80) != 0;
    if (halfPage) {
        // Bytes and units are divided alike so that the fit is made for one part of the page. The
        // divisor depends on setting word 27, which must already be in the table.
        const unsigned divisor = MakerIs(maker, {0x89, 0x2C}) && (p[param::kSettingWord27] & 0x08) ? 4 : 2;
        rawBytes = static_cast<std::uint16_t>(rawBytes / divisor);
        units = static_cast<std::uint16_t>(units / divisor);
    }
    const EccFit ecc = FitEcc(rawBytes, units);
    p[param::kEccLevel] = ecc.level;
    p[param::kSpareLevel] = ecc.spareLevel;
    // Halving the 18336-byte example gives 9168 bytes and 4 units; level 2 uses 4 * 2276 = 9104,
    // so 64 bytes are left. Without a fitting level the field is not written.
    if (halfPage && ecc.level != 0) table.SetU16(param::kRawPageBytesLeft, static_cast<std::uint16_t>(rawBytes - ecc.used));

    // 7: derived counts; a way count of 0 (no CE found) gives 0 rather than a fault.
    p[param::kSettingWord146Bits] = static_cast<std::uint8_t>(opt146 >> 5);
    p[param::kLog2Planes] = getLog2(p[param::kPlanes]);
    p[param::kDiesTimesCesPerWay] =
        static_cast<std::uint8_t>(calQuotient(static_cast<std::uint32_t>(p[param::kDiesPerCe]) * p[param::kTotalCeNum], p[param::kWays]));
    p[param::kPlaneBlocksPerFBlock] = static_cast<std::uint8_t>(p[param::kPlanes] * p[param::kInterleaves]);
    p[param::kPlanesTimesChannels] = static_cast<std::uint8_t>(p[param::kPlanes] * p[param::kTotalChNum]);
    const std::uint8_t perFBlock = p[param::kPlaneBlocksPerFBlock];
    // Words hold 16 bits, rounded up: 20 plane blocks need 2 words, and a count of 0 still gets 1.
    p[param::kBitmapWordsPerFBlock] = perFBlock < 16 ? 1 : static_cast<std::uint8_t>(CeilDiv(perFBlock, 16));
    p[param::kPlanesTimesWays] = static_cast<std::uint8_t>(p[param::kPlanes] * p[param::kWays]);

    // 8: blocks. Planes 0 counts as one plane: a table without planes must not divide by zero.
    bool failed = false;
    std::uint8_t failSub = 0;
    const std::uint32_t blocksPerDie = setting.Word(kBlocksPerDie);
    const std::uint32_t planeDivisor = planes > 1 ? planes : 1;
    table.SetU16(param::kBlocksPerDieByPlanes, static_cast<std::uint16_t>(static_cast<std::uint16_t>(blocksPerDie) / planeDivisor));
    // Divides the full word, while the field above is cut to 16 bits before its division. A die of
    // 2956 blocks with 2 planes gives 1478 FBlocks in both.
    const auto fblocks = static_cast<std::uint16_t>(blocksPerDie / planeDivisor);
    table.SetU16(param::kTotalFBlockCopy, fblocks);
    table.SetTotalFBlock(fblocks);
    if (fblocks > kMaxFBlocks) failed = true;
    // Measured on the highest FBlock number, fblocks - 1, whereas kFBlockBits further down is
    // measured on the count itself.
    p[param::kFBlockBitsLess9] = static_cast<std::uint8_t>(getBitLength(static_cast<std::uint32_t>(fblocks) - 1u) - 9 +
                                                           ((maker == 0x9B || type == 27) ? 1 : 0));

    // 9: sectors per page and 4 KB units per page.
    std::uint8_t s = 4;
    if (pageKb == 4) s = 8;
    if (pageKb == 8) s = 16;
    if (pageKb == 16) s = 32;
    if (pageKb == 32) s = 64;
    p[param::kSectorsPerPage] = s;
    p[param::kPageKb] = static_cast<std::uint8_t>(s / 2);
    p[param::kMultiPlanePageSectors] = planes > 1 ? static_cast<std::uint8_t>(s * planes) : s;
    p[param::kMultiPlanePageKb] = planes > 1 ? static_cast<std::uint8_t>((s / 2) * planes) : static_cast<std::uint8_t>(s / 2);
    const std::uint32_t k = s / 8u;

    // 10: pages.
    const std::uint16_t ppb = setting.Low16(kPagesPerBlock);
    // The divisor that turns the pages of a block into its SLC pages. The option bits come first,
    // so the type test is reached only when neither bit is set, and bit 0 wins if both are.
    std::uint32_t m = 1;
    if (b & 0x01) {
        m = 2;
    } else if (b & 0x02) {
        m = 3;
    } else if (type == 27 || type == 9 || type == 24) {
        m = 4;
    }
    // Type 27 with two ways has a fixed count that does not depend on the pages per block.
    const std::uint16_t slcPages = (type == 27 && p[param::kWays] == 2) ? 1920 : static_cast<std::uint16_t>(ppb / m);
    table.SetU16(param::kPagesPerBlock, ppb);
    table.SetPagePerSlcBlock(slcPages);
    table.SetU16(param::kSlcPagesPerSuperBlock, static_cast<std::uint16_t>(slcPages * perFBlock));
    table.SetU32(param::kSuperBlockPages, static_cast<std::uint32_t>(ppb) * perFBlock);
    // An example for the steps below: 1152 pages per block, divisor 3, 16 plane blocks per FBlock
    // and k = 4 give A = 1152 * 16 * 4 = 73728 and S = 384 * 16 * 4 = 24576.
    const std::uint32_t superPages4k = static_cast<std::uint32_t>(ppb) * perFBlock * k;      // A
    const std::uint32_t slcPages4k = static_cast<std::uint32_t>(slcPages) * perFBlock * k;   // S
    table.SetU32(param::kSuperBlockPages + 4, superPages4k);
    table.SetU32(param::kSuperBlockPages + 8, slcPages4k);

    // 11: fixed and maker-dependent command bytes, default capacity.
    constexpr std::uint8_t kNand[] = {0x31, 0x3F, 0x15, 0x85, 0x05, 0xE0, 0x70, 0x78};
    for (std::size_t i = 0; i < sizeof kNand; ++i) p[param::kNandCommands + i] = kNand[i];
    if (MakerIs(maker, {0xEC, 0x9B})) {
        p[88] = 0xDA, p[89] = 0xDF;
    } else if (MakerIs(maker, {0x2C, 0x89})) {
        p[88] = 0x3B, p[89] = 0x3C;
    } else {
        p[88] = 0xA2, p[89] = 0xFF;
    }
    p[90] = 0x00, p[91] = 0x32, p[92] = 0x11;
    p[93] = MakerIs(maker, {0x2C, 0x89}) ? 0x80 : 0x81;
    p[94] = MakerIs(maker, {0x9B, 0xAD, 0x89}) ? 0xFC : 0xFF;
    // Byte 95 is set for the makers named in these two tests; for other makers it keeps what the
    // buffer held.
    if (MakerIs(maker, {0x2C, 0x89, 0xAD})) p[95] = 0xD1;
    if (MakerIs(maker, {0x98, 0x45, 0xEC, 0x9B})) p[95] = 0xD0;
    table.SetTotalDatSector(kDefaultCapacity);
    p[param::kDiffMode] = setting.Low(kDiffMode);
    p[param::kFormFactor] = setting.Low(kFormFactor);

    // 12: F2H sizes.
    const F2hSizes f2h = F2hSizesOf(maker, type, p[param::kWays]);
    const std::uint16_t t = f2h.pages;
    const std::uint32_t q = slcPages4k / t;
    // The SLC pages of a superblock must hold a whole number of F2H tables: S = 24576 with T =
    // 0x3000 gives exactly 2. Type 13 is exempt and keeps the quotient rounded down.
    if (type != 13 && slcPages4k % t != 0) {
        setLogInfo(ctx, "u16TotalPgPerF2hTab not match u32SLC4KPagePerFBlock");
        fail(kSubF2hSize);
        return 0;
    }
    // A quarter of the span is stored because the full value, up to 0x1C000, does not fit 16 bits;
    // 0x1C000 becomes 0x7000.
    const auto span = static_cast<std::uint16_t>(f2h.span / 4);
    table.SetU16(param::kF2hBlockSpanQuarter, span);
    table.SetU16(param::kTotalPgPerF2hTab, t);
    table.SetU16(param::kTotalPgPerF2hTabCopy, t);
    p[141] = static_cast<std::uint8_t>(q);
    table.SetU32(param::kSectorsPerF2hTable, static_cast<std::uint32_t>(span) * 8u);
    // The quarter times four is the span again, here divided by the page size in bytes and rounded
    // up: 0x1C000 over pages of 32 sectors gives 7.
    p[138] = static_cast<std::uint8_t>(CeilDiv(static_cast<std::uint32_t>(span) * 4u, 512u * s));
    p[142] = static_cast<std::uint8_t>(k);
    p[143] = static_cast<std::uint8_t>(planes > 1 ? (s * planes) / 8u : s / 8u);
    // A table entry takes 4 bytes and a unit 4096, and the result is rounded up to whole flash
    // pages. For T = 0x1600 that is 22528 bytes, 6 units, and 8 when k is 4, which leaves 5624
    // usable pages.
    const std::uint32_t v = RoundUpTo(CeilDiv(t * 4u, 512u * 8u), k);
    p[139] = static_cast<std::uint8_t>(v);
    table.SetU16(param::kUsablePagesPerF2h, static_cast<std::uint16_t>(t - v));
    p[140] = static_cast<std::uint8_t>(128u / s);

    // 13..14: TLC banks and the static SLC set.
    TlcSet tlc;
    // Other flashes keep the TlcSet defaults but go through the same bank computation and check
    // below.
    if (cell == 4 || type == 9 || type == 24 || type == 27) {
        tlc = TlcSetOf({maker, type, p[param::kWays], p[param::kInterleaves], t, fblocks, blocksPerDie,
                        setting.Word(kDiskSizeSecCnt), setting.Word(kMinStaticSlc)});
    }
    if (tlc.logMinStaticSlc) setLogInfo(ctx, "uMinStaticSlcCnt:" + getDecString(tlc.minStaticSlc));
    if (tlc.logDiskSize) {
        setLogInfo(ctx, "********\nu32pDriveSettingTable[cDriveSettingTableDiskSizeSecCnt]:" +
                            getDecString(static_cast<std::int32_t>(setting.Word(kDiskSizeSecCnt))) + "\n**********");
    }
    const std::uint16_t w = tlc.bankSize;
    // The header of a bank is sized by the same rule as that of an F2H table: W = 0x3000 needs 12
    // units, which is already a multiple of k = 4.
    const std::uint32_t z = RoundUpTo(CeilDiv(w * 4u, 512u * 8u), k);
    p[param::kTlcBankHeader] = static_cast<std::uint8_t>(z);
    table.SetU16(param::kTlcBankSizeLessHeader, static_cast<std::uint16_t>(w - z));
    const std::uint32_t banks = w == 0 ? 0 : superPages4k / w;
    p[param::kTlcBanksPerSuperBlock] = static_cast<std::uint8_t>(banks);
    // A superblock has to divide into whole banks: 73728 / 0x3000 is 6 with no remainder. Types 13
    // and 19 may have a remainder, and the stored count leaves it out.
    if (type != 13 && type != 19 && (w == 0 || superPages4k % w != 0)) {
        setLogInfo(ctx, "Calculate Tlc Bank Error");
        fail(kSubTlcBank);
        setLogInfo(ctx, kExit + getDecString(0));
        return 0;
    }
    // Changes the caller's setting table: a spare ratio of 0 is replaced by the chosen divisor,
    // and a value already there is kept. It is reached only after both size checks have passed.
    if (setting.Word(kSpareRatio) == 0) setting.SetWord(kSpareRatio, tlc.spareDivisor);
    table.SetU16(param::kTlcBankSize4k, w);
    table.SetU16(param::kTlcFullCacheGcThr, static_cast<std::uint16_t>(tlc.count + 5));
    p[param::kMinStaticSlcCnt] = tlc.minStaticSlc;
    // Headers are taken off per bank and per table: 6 * (12288 - 12) = 73656 TLC pages here, and 2
    // * 12276 = 24552 for the F2H product on the next line.
    table.SetU32(param::kUsableTlcPagesPerFBlock, banks * (w - z));
    table.SetU32(param::kF2hTimesUsablePages, q * (t - v));
    table.SetU16(param::kFlashLimit, tlc.limit);

    // 15: address shifts.
    p[144] = getLog2(k);
    p[145] = getLog2(p[param::kPlanes]);
    p[146] = getLog2(p[param::kTotalChNum]);
    p[147] = getLog2(p[param::kTotalCeNum]);
    p[148] = getLog2(p[param::kDiesPerCe]);
    p[149] = p[144];
    p[150] = static_cast<std::uint8_t>(p[149] + p[145]);
    // Computed before byte 151, which builds on it. With k = 4, 2 planes, 4 channels, 2 dies and 4
    // CEs, the widths are 2, 1, 2, 1 and 2, so bytes 150, 152, 151 and 153 hold 3, 5, 6 and 8.
    p[152] = static_cast<std::uint8_t>(p[150] + p[146]);
    p[151] = static_cast<std::uint8_t>(p[152] + p[148]);
    p[153] = static_cast<std::uint8_t>(p[151] + p[147]);
    p[param::kFBlockBits] = getBitLength(fblocks);
    // Sets the low kFBlockBits bits: a width of 11 gives 0x7FF.
    table.SetU16(param::kFBlockMask, static_cast<std::uint16_t>((1u << p[param::kFBlockBits]) - 1u));
    if (setting.Bit(kInfoRewrite, 2)) SetBit(p[param::kRewriteInfoBlock], 0, true);

    // 16..18.
    fillParamTableFromSetting(paramTable, driveSettingTable);
    // Takes one ID byte from the low end of each successive setting word.
    for (std::size_t i = 0; i < param::kFlashIdLength; ++i) p[param::kFlashId + i] = setting.Low(kFlashId + i);
    // Runs last because it may clear option bits and replace the way and interleave counts that
    // the steps above have read.
    if (!chkParamTableCorrectness(paramTable)) {
        setLogInfo(ctx, "chkParamTableCorrectness Fail");
        failed = true;
        failSub = kSubCorrectness;
    }

    // 19.
    if (failed) {
        // The sub-code is still 0 when too many FBlocks were the sole reason.
        fail(failSub);
    } else {
        setLogInfo(ctx, "Done!");
    }
    const std::uint8_t result = failed ? 0 : 1;
    setLogInfo(ctx, kExit + getDecString(result));
    return result;
}

// Turns the selection bits of the scan words into lists. The lists are cleared first, and a null
// setting table or list pointer returns with nothing changed. The three other outputs are optional
// and are skipped when null.
void getSettingValueLists(std::uint8_t* driveSettingTable, ScanSettingLists* lists, std::uint8_t* readMode,
                          std::uint8_t* byteValue, std::uint8_t* word166Flag) {
    if (!driveSettingTable || !lists) return;
    DriveSettingView setting(driveSettingTable);
    const std::uint16_t ppb = setting.Low16(kPagesPerBlock);
    const std::uint32_t pageSelect = setting.Word(kScanPages);
    // The index is the bit number in the page word: the first two pages and the last two. A
    // selection of 0x9 with 1152 pages per block gives pages 0 and 1151.
    const std::uint16_t pages[] = {0, 1, static_cast<std::uint16_t>(ppb - 2), static_cast<std::uint16_t>(ppb - 1)};
    *lists = {};
    for (unsigned bit = 0; bit < 4; ++bit) {
        if (pageSelect & (1u << bit)) lists->pages[lists->pageCount++] = pages[bit];
    }
    const std::uint32_t columnSelect = setting.Word(kScanColumns);
    const auto pageBytes = static_cast<std::uint16_t>(setting.Low(kPageKb) * 1024u);
    // The pairs are in column order, not bit order, so the list comes out ascending: a selection
    // of 0x11 on a 16 KB page gives column 0 and then 16384, the first byte after the data.
    const std::pair<unsigned, std::uint16_t> columns[] = {
        {4, 0}, {5, 6}, {6, 12}, {0, pageBytes}, {1, static_cast<std::uint16_t>(pageBytes + 6)}};
    for (auto [bit, column] : columns) {
        if (columnSelect & (1u << bit)) lists->columns[lists->columnCount++] = column;
    }
    const std::uint32_t mode = setting.Word(kScanMode);
    if (readMode) *readMode = (mode & 0x80) ? 1 : 0;
    // Only a low nibble of 15 or 0 sets the byte value. Other values leave the caller's byte
    // alone, so the caller has to initialise it.
    if (byteValue && (mode & 0x0F) == 0x0F) *byteValue = 0xFF;
    if (byteValue && (mode & 0x0F) == 0) *byteValue = 0;
    if (word166Flag) *word166Flag = setting.Bit(kScanWord166, 2) ? 1 : 0;
}

}  // namespace fabprobe

// Passes 2 for the two parameters that the step does not read; the report receives the outcome
// through the step frame.
extern "C" FABPROBE_API uint8_t VtlPtestTranDriveSettingTableToParamTable(DriveRef drive, uint8_t* driveSettingTable,
                                                                         uint8_t* paramTable, uint8_t* report) {
    using namespace fabprobe;
    return RunStepExport(report, "Func:VTLPtestTranDatabaseToParamTable Exception Error", HandlerKind::Log,
                         [&](LogCtx* ctx) {
                             return PtestTranDriveSettingTableToParamTable(drive, driveSettingTable, 2, paramTable, 2, ctx);
                         });
}

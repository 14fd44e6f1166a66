/*
 * Rebuilds usable FBlocks from the good plane-blocks of FBlocks flagged in the bitmap, and writes
 * the remapping into an image. DiffBuilder::Run loads the geometry, then BuildType1 gathers good
 * plane-blocks into rows, each full row being the content for one flagged FBlock. Leftovers go, by
 * mode, either to BuildType2, which lets a plane-block stand in at another position, or into a
 * reserve pool per position. Pack turns the rows into compact difference records and clears the
 * flags of the FBlocks it restored. Last, the image is written and CheckAllMapping walks it to
 * confirm that no plane-block is used twice.
 */
#include "steps/DiffAddrTable.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fabprobe/FabprobeApi.h"
#include "fabprobe/ParamTable.h"
#include "frame/Addressing.h"
#include "frame/LittleEndian.h"
#include "frame/Report.h"
#include "frame/StepExport.h"
#include "steps/BadBlockTables.h"
#include "steps/DriveSettingTable.h"

namespace fabprobe {

namespace {

using diffimage::kNoBlock;

// Sub codes recorded next to kDiffErrorCode. 0 is left for failures without a code of their own,
// such as a geometry mismatch.
constexpr std::uint8_t kSubTooLarge = 1;
constexpr std::uint8_t kSubUsedTwice = 2;
constexpr std::uint8_t kSubOverBound = 3;
constexpr std::uint8_t kSubType2Count = 6;
constexpr std::uint8_t kSubMapIndex = 7;
constexpr std::uint8_t kSubType2Bits = 8;
constexpr std::uint8_t kSubRtPool = 9;
constexpr std::uint8_t kSubSearch = 10;
// Tested before Pack, so a type 2 row number stays within 0..63 there and the count fits the byte
// stored in the table.
constexpr std::size_t kMaxType2Rows = 64;

std::string Hex2(std::uint32_t v) { return getHexString(v, 2); }
std::string Hex4(std::uint32_t v) { return getHexString(v, 4); }
std::string Dec(std::uint64_t v) { return std::to_string(v); }

bool BitSet(const std::uint8_t* map, std::size_t index) { return (map[index >> 3] >> (index & 7)) & 1u; }

// Logical coordinates; Good translates channel and way to the physical channel and CE when it
// reads the status table.
struct Position {
    std::uint8_t channel, way, plane;
};

// One run of the step: the geometry of the parameter table and the work tables.
class DiffBuilder {
public:
    DiffBuilder(std::uint8_t* settingTable, std::uint8_t* paramTable, const std::uint8_t* totalStatus,
                std::uint8_t* bitmap, LogCtx* ctx)
        : setting_(settingTable), param_(paramTable), table_(paramTable), total_(totalStatus), bitmap_(bitmap),
          ctx_(ctx) {}

    std::uint8_t Run(std::uint8_t* fullTable, std::uint8_t* image);

private:
    // Returns false so that a caller can fail and return in one statement. The first nonzero sub
    // code sticks, and Fail(0) fails without claiming one.
    bool Fail(std::uint8_t sub) {
        if (sub_ == 0) sub_ = sub;
        return false;
    }
    void Log(const std::string& text) { setLogInfo(ctx_, text); }
    bool GeometryFits();
    // The inverse of IndexOf: plane runs fastest, then way, then channel. With 4 ways and 2
    // planes, k = 13 is channel 1, way 2, plane 1, and (1 * 4 + 2) * 2 + 1 gives 13 back.
    Position PositionOf(std::size_t k) const {
        return {static_cast<std::uint8_t>(k / (il_ * pl_)), static_cast<std::uint8_t>(k % (il_ * pl_) / pl_),
                static_cast<std::uint8_t>(k % pl_)};
    }
    std::size_t IndexOf(std::size_t c, std::size_t w, std::size_t p) const { return (c * il_ + w) * pl_ + p; }
    bool Good(std::size_t fblock, std::size_t c, std::size_t w, std::size_t p) const;
    // A row is one FBlock to be assembled, a column is one position k within it, and kNoBlock
    // marks a hole.
    std::uint16_t& Work(std::size_t row, std::size_t k) { return work_[row * s_ + k]; }
    bool RowFull(std::size_t row) const {
        return std::none_of(work_.begin() + static_cast<std::ptrdiff_t>(row * s_),
                            work_.begin() + static_cast<std::ptrdiff_t>((row + 1) * s_),
                            [](std::uint16_t e) { return e == kNoBlock; });
    }
    // Stops at the first row with a hole, so a full row behind it is not counted. Both bounds are
    // inclusive.
    std::size_t LeadingFullRows(std::size_t first, std::size_t last) const {
        std::size_t count = 0;
        while (first + count <= last && RowFull(first + count)) ++count;
        return count;
    }

    bool BuildType1();
    bool BuildType2(std::size_t firstRow, std::size_t lastRow);
    void FillDiffSlots(std::size_t firstRow, std::size_t lastRow);
    void FillHoles(std::size_t firstRow, std::size_t lastRow, std::size_t channel, bool oneChannel);
    bool Pack();
    bool CheckAllMapping(const std::uint8_t* image);
    bool Verify(std::size_t logical, std::uint16_t x, Position at);

    DriveSettingView setting_;
    std::uint8_t* param_;
    ParamTableView table_;
    const std::uint8_t* total_;
    std::uint8_t* bitmap_;
    LogCtx* ctx_;
    std::uint8_t sub_ = 0;

    std::size_t ch_ = 0, il_ = 0, pl_ = 0, dies_ = 0, s_ = 0, w16_ = 0, k_ = 0;
    // boundary_ is the first FBlock open to remapping. offsetCount_ and areaUnits_ count 16-bit
    // words, not bytes.
    std::size_t boundary_ = 0, fblocks_ = 0, offsetCount_ = 0, areaUnits_ = 0;
    std::uint8_t fblockBits_ = 0;
    std::uint16_t fblockMask_ = 0;
    std::size_t type1_ = 0, type2_ = 0;
    bool packed_ = false;  // the RT pool counts go into the DiffOffset part only after packing

    // work_ holds the candidate rows and full_ the rows that came out complete; diffOffset_,
    // area_, type2List_ and rtPool_ are parts of the image before they are written out
    // little-endian.
    std::vector<std::uint16_t> work_;
    std::vector<std::uint16_t> full_;
    std::vector<std::uint16_t> diffOffset_;
    std::vector<std::uint16_t> area_;
    std::vector<std::uint16_t> type2List_;
    std::vector<std::uint16_t> rtPool_;
    std::vector<std::uint8_t> rtCount_;
    std::vector<std::uint8_t> used_;
};

// Runs before the work tables are allocated. A zero die count would divide by zero in Good, and
// too many positions would read past a status entry. Ways are rounded up to whole CEs: 10 ways at
// 4 dies per CE need 3.
bool DiffBuilder::GeometryFits() {
    // The status table has room for 4 channels x 4 CEs x 4 planes x 8 dies per FBlock, and the
    // positions of an FBlock must be exactly channels x ways x planes.
    if (ch_ == 0 || il_ == 0 || pl_ == 0 || dies_ == 0 || ch_ > 4 || pl_ > 4 || dies_ > 8 ||
        (il_ + dies_ - 1) / dies_ > 4 || s_ != ch_ * il_ * pl_ || w16_ * 16 < s_ ||
        param_[param::kInterleaves] != ch_ * il_) {
        Log("ParamTable geometry does not match its positions per FBlock");
        return Fail(0);
    }
    return true;
}

// A status bit of 1 marks a bad die, so good means the bit is 0. Way 5 at 2 dies per CE is CE 2,
// die 1; if that lies on physical channel 1 and CE 2, plane 3 reads byte 16 + 8 + 3 = 27 of the
// FBlock's entry, bit 1.
bool DiffBuilder::Good(std::size_t fblock, std::size_t c, std::size_t w, std::size_t p) const {
    const std::size_t ce = w / dies_, die = w % dies_;
    const std::uint8_t phyCh = getPhyChannel(param_, static_cast<std::uint8_t>(c)) & 3u;
    const std::uint8_t phyCe = getPhyCe(param_, static_cast<std::uint8_t>(ce)) & 3u;
    return !((total_[fblock * kStatusEntryBytes + phyCh * 16u + phyCe * 4u + p] >> die) & 1u);
}

// Gives each flagged FBlock a row of its still good positions, then compacts the columns. Entries
// stay in their own column, so a type 1 row needs nothing but FBlock numbers.
bool DiffBuilder::BuildType1() {
    std::size_t rows = 0;
    for (std::size_t f = boundary_; f < fblocks_; ++f) {
        if (!BitSet(bitmap_, f)) continue;
        for (std::size_t c = 0; c < ch_; ++c) {
            for (std::size_t w = 0; w < il_; ++w) {
                for (std::size_t p = 0; p < pl_; ++p) {
                    if (Good(f, c, w, p)) Work(rows, IndexOf(c, w, p)) = static_cast<std::uint16_t>(f);
                }
            }
        }
        ++rows;
    }
    // The boundary row: the plane-blocks of the FBlock below the boundary that no system block
    // took. Indices run in 32 bits: FBlock x positions passes 65535 on large flash.
    const std::size_t boundaryRow = rows;
    if (boundary_ >= 1) {
        const std::size_t lastSysIdx = param_[param::kSysIdxTable + 7];
        const std::size_t interleaves = ch_ * il_;
        for (std::size_t i = s_ * (boundary_ - 1); i < s_ * boundary_; ++i) {
            const std::size_t r = i % s_;
            // This numbering runs channel first, then way, then plane, unlike the columns of the
            // work table. With 2 channels, 4 ways and 2 planes, r = 10 is plane 1, way 1, channel
            // 0, which is column 3.
            const std::size_t plane = r / interleaves, way = r % interleaves / ch_, channel = r % interleaves % ch_;
            const std::size_t fblock = i / s_;
            if (i > lastSysIdx && Good(fblock, channel, way, plane)) {
                Work(boundaryRow, IndexOf(channel, way, plane)) = static_cast<std::uint16_t>(fblock);
            }
        }
    }
    // Compaction: each column's entries move up into its holes.
    std::size_t maxSearch = 0;
    for (std::size_t k = 0; k < s_; ++k) {
        // Moves the bottommost entry into the topmost hole until the cursors meet. A column of
        // none, 105, 110 becomes 110, 105, none: the order changes, but the gaps are gone.
        std::size_t hole = 0, entry = boundaryRow;
        while (true) {
            while (hole <= boundaryRow && Work(hole, k) != kNoBlock) ++hole;
            while (entry > 0 && Work(entry, k) == kNoBlock) --entry;
            if (hole > boundaryRow || hole >= entry || Work(entry, k) == kNoBlock) break;
            Work(hole, k) = Work(entry, k);
            Work(entry, k) = kNoBlock;
        }
        std::size_t last = 0;
        for (std::size_t row = 0; row <= boundaryRow; ++row) {
            if (Work(row, k) != kNoBlock) last = row;
        }
        maxSearch = std::max(maxSearch, last);
    }
    // One past the last used row. work_ has two rows more than there are FBlocks, so the boundary
    // row and this one still fit when all FBlocks are flagged.
    maxSearch += 1;
    // The columns have no gaps now, so the number of full rows is the entry count of the shortest
    // column.
    type1_ = LeadingFullRows(0, boundaryRow);
    Log("Build DiffType1AddrTable Success, DiffType1Num: 0x" + Hex2(static_cast<std::uint32_t>(type1_)));
    if (maxSearch < type1_) {
        SetFirstError(ctx_, kDiffErrorCode, kSubSearch);
        Log("u16MaxSrchGdBlkNum 0x" + Hex2(static_cast<std::uint32_t>(maxSearch)) + " < u16DiffType1Num 0x" +
            Hex2(static_cast<std::uint32_t>(type1_)));
        return Fail(kSubSearch);
    }
    // Mode 2 spends the leftovers on further rebuilt FBlocks; the other modes keep them as
    // reserves for their own position.
    if (param_[param::kDiffMode] == 2) {
        if (!BuildType2(type1_, maxSearch)) return false;
    } else {
        FillDiffSlots(type1_, maxSearch);
    }
    const std::size_t rowsKept = type1_ + type2_;
    full_.assign(work_.begin(), work_.begin() + static_cast<std::ptrdiff_t>(rowsKept * s_));
    return true;
}

// Two cursors over rows firstRow..lastRow: the forward one looks for holes, the backward one
// for entries to move into them. With oneChannel only the channel's positions are visited.
void DiffBuilder::FillHoles(std::size_t firstRow, std::size_t lastRow, std::size_t channel, bool oneChannel) {
    // Channel is the slowest index, so one channel's columns are contiguous: with 4 ways and 2
    // planes, channel 1 has columns 8 to 15. The linear number counts cells row by row in that
    // window, so 19 with a span of 8 is its third row, fourth column.
    const std::size_t span = oneChannel ? il_ * pl_ : s_;
    const std::size_t base = oneChannel ? channel * span : 0;
    const auto at = [&](std::size_t linear) -> std::uint16_t& {
        return Work(firstRow + linear / span, base + linear % span);
    };
    std::size_t forward = 0;
    // Needs firstRow <= lastRow, or the unsigned value wraps; the maxSearch test in BuildType1 and
    // the row test in BuildType2 see to that.
    std::size_t backward = (lastRow - firstRow + 1) * span - 1;
    while (forward < backward) {
        if (at(forward) != kNoBlock) {
            ++forward;
            continue;
        }
        while (backward > forward && at(backward) == kNoBlock) --backward;
        if (backward <= forward) break;
        at(forward) = at(backward);
        at(backward) = kNoBlock;
    }
}

// Reuses leftovers at positions other than their own. The source position goes into the entry
// first, because a move would otherwise lose it. Holes are then filled within each channel, and
// only rows still incomplete are mixed across channels.
bool DiffBuilder::BuildType2(std::size_t firstRow, std::size_t lastRow) {
    // The source position must fit above the FBlock number in 16 bits.
    const std::size_t positionBits = getBitLength(static_cast<std::uint32_t>(s_ - 1));
    // For example, 16 positions need 4 bits and fit with 12 FBlock bits, while 32 positions need
    // 5, make 17 and fail.
    if (fblockBits_ + positionBits > 16) {
        SetFirstError(ctx_, kDiffErrorCode, kSubType2Bits);
        Log("Type2 Bit Over Bound, Type2BitCnt:" + Dec(fblockBits_ + positionBits) + "(Dec)");
        return Fail(kSubType2Bits);
    }
    for (std::size_t row = firstRow; row <= lastRow; ++row) {
        for (std::size_t k = 0; k < s_; ++k) {
            std::uint16_t& e = Work(row, k);
            // FBlock 0x123 at position 5 with 11 FBlock bits becomes 0x2923. Holes stay kNoBlock.
            if (e != kNoBlock) e = static_cast<std::uint16_t>(k << fblockBits_ | e);
        }
    }
    for (std::size_t c = 0; c < ch_; ++c) FillHoles(firstRow, lastRow, c, true);
    const std::size_t sameChannel = LeadingFullRows(firstRow, lastRow);
    std::size_t crossChannel = 0;
    if (firstRow + sameChannel <= lastRow) {
        // Starts below the rows just completed, so those keep their same-channel sources.
        FillHoles(firstRow + sameChannel, lastRow, 0, false);
        crossChannel = LeadingFullRows(firstRow + sameChannel, lastRow);
    }
    type2_ = sameChannel + crossChannel;
    Log("Type2Num1 (the same Ch): 0x" + Hex2(static_cast<std::uint32_t>(sameChannel)));
    Log("Type2Num2 (the diff Ch): 0x" + Hex2(static_cast<std::uint32_t>(crossChannel)));
    Log("Build DiffType2AddrTable Success, DiffType2Num: 0x" + Hex2(static_cast<std::uint32_t>(type2_)));
    return true;
}

// Moves leftovers into the pool of their own position, whose slots start at k * k_. An entry that
// finds its pool full stays in the work table and does not reach the image.
void DiffBuilder::FillDiffSlots(std::size_t firstRow, std::size_t lastRow) {
    for (std::size_t row = firstRow; row <= lastRow; ++row) {
        for (std::size_t k = 0; k < s_; ++k) {
            std::uint16_t& e = Work(row, k);
            if (e == kNoBlock || rtCount_[k] >= k_) continue;
            rtPool_[k * k_ + rtCount_[k]] = e;
            rtCount_[k] = static_cast<std::uint8_t>(rtCount_[k] + 1);
            e = kNoBlock;
        }
    }
}

// Walks the flagged FBlocks upwards and gives each the next row, type 1 rows before type 2. A
// record is w16_ bitmap words, one bit per position that differs from the FBlock itself, followed
// by one word for each set bit. Flagged FBlocks left over when the rows run out stay flagged.
bool DiffBuilder::Pack() {
    const std::size_t totalRows = type1_ + type2_;
    std::size_t row = 0, offset = 0, endType1 = 0, endType2 = 0;
    for (std::size_t f = boundary_; f < fblocks_; ++f) {
        if (BitSet(bitmap_, f) && row < totalRows) {
            const bool type2 = row >= type1_;
            // The record must fit the Type-table area before a word of it is written.
            const std::uint16_t* entries = &full_[row * s_];
            std::size_t count = 0;
            // A plane-block already at its own FBlock and position needs no word. For type 2 both
            // halves must match, because the same FBlock number at another position is a different
            // plane-block.
            const auto differs = [&](std::size_t k) {
                const std::uint16_t e = entries[k];
                return type2 ? (static_cast<std::size_t>(e & fblockMask_) != f || static_cast<std::size_t>(e >> fblockBits_) != k)
                             : e != f;
            };
            for (std::size_t k = 0; k < s_; ++k) count += differs(k) ? 1 : 0;
            if (offset + w16_ + count > areaUnits_) {
                SetFirstError(ctx_, kDiffErrorCode, kSubTooLarge);
                Log("TotalDiffAddrTable larger than its area: " + Dec(2 * (offset + w16_ + count)) + " Bytes (dec)");
                return Fail(kSubTooLarge);
            }
            // The offset counts 16-bit words from the start of the area and shares its word with
            // the type 2 flag, which is why CheckAllMapping masks it with 0x7FFF.
            diffOffset_[f] = static_cast<std::uint16_t>(offset | (type2 ? diffimage::kType2Flag : 0));
            if (type2) type2List_[row - type1_] = static_cast<std::uint16_t>(f);
            std::size_t next = offset + w16_;
            // With 16 positions and differences at 3 and 9, the bitmap word is 0x0208, the two
            // entries follow it, and the next record starts three words on.
            for (std::size_t k = 0; k < s_; ++k) {
                if (!differs(k)) continue;
                area_[offset + k / 16] = static_cast<std::uint16_t>(area_[offset + k / 16] | 1u << (k % 16));
                area_[next++] = entries[k];
            }
            offset = next;
            // This edits the caller's bitmap; CheckAllMapping takes a bit still set as a retired
            // FBlock.
            bitmap_[f >> 3] = static_cast<std::uint8_t>(bitmap_[f >> 3] & ~(1u << (f & 7)));
            ++row;
            (type2 ? endType2 : endType1) = offset;
        }
        if (row == totalRows) {
            Log("DiffOffset Size :" + Dec(2 * offsetCount_) + " Bytes (dec)");
            Log("DiffType1AddrTable Size :" + Dec(2 * endType1) + " Bytes (dec)");
            if (param_[param::kDiffMode] == 2) {
                Log("DiffType2AddrTable Size :" + Dec(endType2 == 0 ? 0 : 2 * (endType2 - endType1)) + " Bytes (dec)");
            }
            Log("TotalDiffAddrTable Size :" + Dec(2 * offset) + " Bytes (dec)");
            Log("TotalDiffAddrTable + DiffOffset Size:" + Dec(2 * (offset + offsetCount_)) + " Bytes (dec)");
            if (2 * (offset + offsetCount_) > diffimage::kTablesEnd) {
                SetFirstError(ctx_, kDiffErrorCode, kSubTooLarge);
                return Fail(kSubTooLarge);
            }
            break;
        }
    }
    packed_ = true;
    return true;
}

// Claims physical FBlock x at the given position and fails when it is out of range or already
// claimed. The logical number serves only the log. The range tests must come before the bit
// access, because x and the position can come from image bytes.
bool DiffBuilder::Verify(std::size_t logical, std::uint16_t x, Position at) {
    // Built only for a failure line: every plane-block of the drive passes through here.
    const auto fields = [&] {
        return ", FBlcok: 0x" + Hex4(static_cast<std::uint32_t>(logical)) + ", PhyBlcok: 0x" + Hex4(x) + ", Ch: 0x" +
               Hex2(at.channel) + ", IntlvAddr: 0x" + Hex2(at.way) + ", Plane: 0x" + Hex2(at.plane);
    };
    if (x >= fblocks_) {
        SetFirstError(ctx_, kDiffErrorCode, kSubOverBound);
        Log("PhyBlockOverBound Fail" + fields());
        Log("PhyBlcok: 0x" + Hex4(x) + "> TotalFBlock: 0x" + Hex4(static_cast<std::uint32_t>(fblocks_)));
        return Fail(kSubOverBound);
    }
    const std::size_t index = x * s_ + IndexOf(at.channel, at.way, at.plane);
    if (at.channel >= ch_ || at.way >= il_ || at.plane >= pl_ || index >= s_ * fblocks_) {
        SetFirstError(ctx_, kDiffErrorCode, kSubMapIndex);
        return Fail(kSubMapIndex);
    }
    if (BitSet(used_.data(), index)) {
        SetFirstError(ctx_, kDiffErrorCode, kSubUsedTwice);
        Log("Diff ReMapping Fail" + fields());
        return Fail(kSubUsedTwice);
    }
    used_[index >> 3] = static_cast<std::uint8_t>(used_[index >> 3] | 1u << (index & 7));
    return true;
}

// Reads offsets and records back from image rather than from the vectors, so a mistake in writing
// them shows up too; the image must be written first.
bool DiffBuilder::CheckAllMapping(const std::uint8_t* image) {
    used_.assign((s_ * fblocks_ + 7) / 8, 0);
    Log(Dec(ch_) + "Ch " + Dec(il_) + "Way " + Dec(pl_) + "Plane, IntlvChPlaneNum: " + Dec(s_));
    Log("/********* Check All Mapping Start *********/");
    // System blocks claim first, so a remapping that takes one of them is reported as the second
    // use.
    for (std::size_t sysIdx = 0; sysIdx < param::kSysIdxCount; ++sysIdx) {
        std::uint16_t fblock = 0;
        std::uint8_t plane = 0, way = 0, channel = 0;
        if (!tranSysBlockAddr(param_, table_.SysIdx(sysIdx), &fblock, &plane, &way, &channel)) return Fail(0);
        if (!Verify(fblock, fblock, {channel, way, plane})) return false;
    }
    std::size_t retired = 0;
    const std::uint8_t* area = image + 2 * offsetCount_;
    for (std::size_t f = boundary_; f < fblocks_; ++f) {
        if (BitSet(bitmap_, f)) {
            ++retired;
            continue;
        }
        const std::uint16_t offsetWord = static_cast<std::uint16_t>(image[2 * f] | image[2 * f + 1] << 8);
        for (std::size_t k = 0; k < s_; ++k) {
            const Position at = PositionOf(k);
            if (offsetWord == kNoBlock) {
                if (!Verify(f, static_cast<std::uint16_t>(f), at)) return false;
                continue;
            }
            const std::size_t o = offsetWord & 0x7FFFu;
            const bool type2 = (offsetWord & diffimage::kType2Flag) != 0;
            const auto word = [&](std::size_t unit) {
                return static_cast<std::uint16_t>(area[2 * unit] | area[2 * unit + 1] << 8);
            };
            if (o + w16_ > areaUnits_) return Fail(kSubMapIndex);
            if (!((word(o + k / 16) >> (k % 16)) & 1u)) {
                if (!Verify(f, static_cast<std::uint16_t>(f), at)) return false;
                continue;
            }
            std::size_t rank = 0;
            // An entry's place in the list is the number of set bits below k. With bits 3 and 9
            // set, position 9 has rank 1 and lies at o + w16_ + 1.
            for (std::size_t j = 0; j < k; ++j) rank += (word(o + j / 16) >> (j % 16)) & 1u;
            if (o + w16_ + rank >= areaUnits_) return Fail(kSubMapIndex);
            const std::uint16_t e = word(o + w16_ + rank);
            std::uint16_t x = e;
            Position source = at;
            std::string diff;
            if (type2) {
                // Undoes the packing of BuildType2: 0x2923 with 11 FBlock bits is FBlock 0x123,
                // position 5. The claim is made at that source position, not at the one being
                // filled.
                x = static_cast<std::uint16_t>(e & fblockMask_);
                source = PositionOf(static_cast<std::size_t>(e >> fblockBits_));
                diff = ", DiffCh: 0x" + Hex2(source.channel) + ", DiffIntlv: 0x" + Hex2(source.way) +
                       ", DiffPlane: 0x" + Hex2(source.plane);
            }
            Log(std::string(type2 ? "Type2" : "Type1") + ", FBlcok: 0x" + Hex4(static_cast<std::uint32_t>(f)) +
                ", PhyBlcok: 0x" + Hex4(x) + ", Ch: 0x" + Hex2(at.channel) + ", IntlvAddr: 0x" + Hex2(at.way) +
                ", Plane: 0x" + Hex2(at.plane) + diff + ", DiffOffset :0x" + Hex4(static_cast<std::uint32_t>(o)) +
                ", HiBitOrder :0x" + Hex2(static_cast<std::uint32_t>(rank)));
            if (!Verify(f, x, source)) return false;
        }
    }
    for (std::size_t k = 0; k < s_; ++k) {
        const Position at = PositionOf(k);
        const std::string where =
            ", Ch: 0x" + Hex2(at.channel) + ", IntlvAddr: 0x" + Hex2(at.way) + ", Plane: 0x" + Hex2(at.plane);
        Log("");
        Log("Rsv RT Block " + where + ", RTBlockCnt " + Hex2(rtCount_[k]));
        for (std::size_t slot = 0; slot < rtCount_[k]; ++slot) {
            const std::uint16_t x = rtPool_[k * k_ + slot];
            Log("Rsv RT Block , PhyBlcok: 0x" + Hex4(x) + where);
            // Pool blocks have no logical FBlock, so the log shows fblocks_, one past the last
            // valid number.
            if (!Verify(fblocks_, x, at)) return false;
        }
    }
    Log("/********* Check All Mapping and Boundary Block Success *********/");
    // Reached only when all claims succeeded; otherwise this step leaves the table's count alone.
    table_.SetLaterBadBlockCnt(static_cast<std::uint16_t>(retired));
    return true;
}

// Each stage runs only while ok holds. The image is written after building and packing succeeded
// but before the check, so a failed check leaves the new image in the caller's buffer.
std::uint8_t DiffBuilder::Run(std::uint8_t* fullTable, std::uint8_t* image) {
    const std::uint8_t maker = param_[param::kMaker];
    // Reserve slots per position. 64 positions with 128 slots of 2 bytes take 16384 bytes of the
    // pool; 64 slots take half of that.
    k_ = 128;
    if (maker == 0x89 || maker == 0x2C) k_ = 64;
    if ((maker == 0x98 || maker == 0x45) && setting_.Low(29) == 3) k_ = 64;
    param_[param::kRtPoolSlots] = static_cast<std::uint8_t>(k_);
    ch_ = param_[param::kTotalChNum];
    il_ = param_[param::kWays];
    pl_ = param_[param::kPlanes];
    dies_ = param_[param::kDiesPerCe];
    s_ = param_[param::kPlaneBlocksPerFBlock];
    w16_ = param_[param::kBitmapWordsPerFBlock];
    boundary_ = table_.SysBlockCnt();
    // Capped so that Good stays inside the status table when the parameter table names more
    // FBlocks than it covers.
    fblocks_ = std::min<std::size_t>(table_.TotalFBlock(), kStatusTableFBlocks);
    fblockBits_ = param_[param::kFBlockBits];
    fblockMask_ = table_.U16(param::kFBlockMask);

    Log("Enter PtestGenDiffAddrTable:");
    offsetCount_ = DiffOffsetCount(static_cast<std::uint16_t>(fblocks_), static_cast<std::uint8_t>(s_));
    table_.SetU16(param::kDiffOffsetCount, static_cast<std::uint16_t>(offsetCount_));
    const std::size_t areaBytes = diffimage::kTablesEnd - (2 * offsetCount_ + 128);
    areaUnits_ = areaBytes / 2;

    bool ok = true;
    if (s_ * k_ * 2 > diffimage::kRtPoolMaxBytes) {
        SetFirstError(ctx_, kDiffErrorCode, kSubRtPool);
        Log("RT Pllo Size " + Dec(s_ * k_ * 2) + " > " + "32768");
        ok = Fail(kSubRtPool);
    }
    if (ok) ok = GeometryFits();
    if (ok) {
        work_.assign((fblocks_ + 2) * s_, kNoBlock);
        diffOffset_.assign(offsetCount_, kNoBlock);
        area_.assign(areaUnits_, 0);
        type2List_.assign(diffimage::kType2ListEntries, kNoBlock);
        rtPool_.assign(s_ * k_, kNoBlock);
        rtCount_.assign(s_, 0);
    }
    // When disabled, the image is still written and checked: the offsets are all kNoBlock, so
    // unflagged FBlocks map to themselves and flagged ones stay retired.
    if (ok && setting_.Word(1) == 0) {
        Log("Disable DiffAddrTable");
    } else if (ok) {
        if (!BuildType1()) {
            Log("Build Full DiffTypeAddrTable Fail");
            ok = false;
        } else if (type2_ > kMaxType2Rows) {
            SetFirstError(ctx_, kDiffErrorCode, kSubType2Count);
            Log("Type2Num Over Bound, Type2Num:" + Hex2(static_cast<std::uint32_t>(type2_)));
            ok = Fail(kSubType2Count);
        } else if (full_.size() * 2 > diffimage::kFullTableBytes) {
            Log("Full DiffTypeAddrTable larger than its buffer");
            ok = Fail(kSubTooLarge);
        } else {
            param_[param::kType2BlockNum] = static_cast<std::uint8_t>(type2_);
            Log("Build All DiffTypeAddrTable Success, TotalDiffNum: 0x" + Hex2(static_cast<std::uint32_t>(type1_ + type2_)));
            // Optional output of the rows before they are reduced to differences: type 1 rows as
            // plain FBlock numbers, then type 2 rows with the source position in the high bits.
            if (fullTable) {
                for (std::size_t i = 0; i < full_.size(); ++i) WriteLe16(fullTable + 2 * i, full_[i]);
            }
            ok = Pack();
        }
    }
    if (ok) {
        for (std::size_t i = 0; i < offsetCount_; ++i) WriteLe16(image + 2 * i, diffOffset_[i]);
        // Must follow the offset loop, which puts kNoBlock into the words past the last FBlock.
        // The counts take s_ bytes there, less than DiffOffsetCount reserves.
        if (packed_) std::copy(rtCount_.begin(), rtCount_.end(), image + 2 * fblocks_);
        for (std::size_t i = 0; i < areaUnits_; ++i) WriteLe16(image + 2 * offsetCount_ + 2 * i, area_[i]);
        for (std::size_t i = 0; i < type2List_.size(); ++i) WriteLe16(image + diffimage::kType2List + 2 * i, type2List_[i]);
        for (std::size_t i = 0; i < rtPool_.size(); ++i) WriteLe16(image + diffimage::kRtPool + 2 * i, rtPool_[i]);
        ok = CheckAllMapping(image);
    }
    if (ok) {
        Log("Done!");
    } else {
        // Covers the failures that recorded no error where they happened.
        SetFirstError(ctx_, kDiffErrorCode, sub_);
        Log("Fail!(ErrorCode=" + Hex2(sub_) + ")");
    }
    const std::uint8_t result = ok ? 1 : 0;
    Log("Exit PtestGenDiffAddrTable, uStatus = " + Dec(result) + "\n");
    return result;
}

}  // namespace

// Length of the offset part in 16-bit words: one per FBlock plus spare room, raised to the next
// multiple of 8. 1000 FBlocks and 16 positions give 1036, then 1040; an exact multiple still gains
// 8, so 1040 would become 1048.
std::uint16_t DiffOffsetCount(std::uint16_t fblocks, std::uint8_t positions) {
    const std::uint32_t x = fblocks + 2u * positions + 4u;
    return static_cast<std::uint16_t>(x - x % 8 + 8);
}

// Works on the caller's tables alone, without the drive. fullTable may be null, the other buffers
// may not; a call rejected for that returns before paramTable or bitmap is changed.
std::uint8_t PtestGenDiffAddrTable(DriveRef /*drive*/, std::uint8_t* driveSettingTable, std::uint8_t* paramTable,
                                   const std::uint8_t* totalStatus, std::uint8_t* bitmap, std::uint8_t* fullTable,
                                   std::uint8_t* image, std::uint8_t* report) {
    ReportContext context(report);
    LogCtx* ctx = context.get();
    if (!driveSettingTable || !paramTable || !totalStatus || !bitmap || !image) {
        SetFirstError(ctx, kDiffErrorCode, 0);
        setLogInfo(ctx, "Fail!(ErrorCode=00)");
        return 0;
    }
    try {
        DiffBuilder builder(driveSettingTable, paramTable, totalStatus, bitmap, ctx);
        return builder.Run(fullTable, image);
    } catch (...) {
        setLogInfo(ctx, "Exit PtestGenDiffAddrTable, uStatus = 0\n");
        return 0;
    }
}

}  // namespace fabprobe

extern "C" FABPROBE_API uint8_t VtlPtestGenDiffAddrTable(DriveRef drive, uint8_t* driveSettingTable,
                                                         uint8_t* paramTable, uint8_t* totalStatus, uint8_t* bitmap,
                                                         uint8_t* fullTable, uint8_t* image, uint8_t* report) {
    using namespace fabprobe;
    try {
        return PtestGenDiffAddrTable(drive, driveSettingTable, paramTable, totalStatus, bitmap, fullTable, image,
                                     report);
    } catch (...) {
        showErrorBox("Func:VtlPtestGenDiffAddrTable Error");
        return 0;
    }
}

/*
 * Gives each named field of the table its byte offset and reads and writes those fields in memory
 * the caller owns. The constants in param carry no type, so the code using them must pick the 8,
 * 16 or 32-bit accessor that matches the width noted beside the constant. ParamTableReader holds
 * just a pointer and builds every value from single bytes at each call; ParamTableView adds the
 * writers on the same pointer. Nothing is cached, so two views over one buffer see each other's
 * writes, and the buffer must outlive both.
 */
#pragma once
// The controller's 1024-byte parameter table. The library's steps fill it in the caller's
// buffer; the card-mode step sends it to the test firmware, the information block stores it on
// flash and the program reads a few bytes back (planes, FBlock count). Multi-byte fields are
// little-endian. No step clears the buffer: a byte no step writes keeps what the caller had.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace fabprobe {

namespace param {

// Only the span constructor of ParamTableView holds a caller to this size. The accessors do not
// check offsets: the last legal start is 1023 for U8, 1022 for U16 and 1020 for U32.
inline constexpr std::size_t kSize = 1024;

inline constexpr std::size_t kTag = 0;                  // 10 characters, no terminator
inline constexpr std::string_view kTagText = "VX4810PARA";
inline constexpr std::size_t kMaker = 10;               // flash maker code
inline constexpr std::size_t kOptionBitsA = 11;
inline constexpr std::size_t kOptionBitsB = 12;         // bit 0/1 bits-per-cell 2/3, bit 2 CER mode
inline constexpr std::size_t kOptionBitsC = 13;         // bit 7 enters the ECC fit
inline constexpr std::size_t kRawPageBytesLeft = 14;    // u16
// The map keeps positions, not a count: 0x05 means physical channels 0 and 2, so the highest
// channel number cannot be taken from the number of bits set.
inline constexpr std::size_t kChMap = 16;               // uChMap: bit c = physical channel c
inline constexpr std::size_t kCeMap = 17;               // uCeMap
inline constexpr std::size_t kWays = 18;                // ways per channel
inline constexpr std::size_t kPlanes = 19;              // planes per die
inline constexpr std::size_t kTotalChNum = 20;          // uTotalChNum
inline constexpr std::size_t kTotalCeNum = 21;          // uTotalCeNum
inline constexpr std::size_t kInterleaves = 22;         // channels x ways
inline constexpr std::size_t kDiesPerCe = 23;
inline constexpr std::size_t kEccLevel = 24;
inline constexpr std::size_t kSpareLevel = 25;
inline constexpr std::size_t kSettingWord146Bits = 26;
inline constexpr std::size_t kFBlockBitsLess9 = 27;
inline constexpr std::size_t kLog2Planes = 28;
inline constexpr std::size_t kDiesTimesCesPerWay = 29;
// With 4 channels, 2 ways and 2 planes the interleaves are 8 and this byte is 16. The product is
// stored, not worked out on reading, so it must be written again when one of its factors changes.
inline constexpr std::size_t kPlaneBlocksPerFBlock = 30;  // planes x interleaves
inline constexpr std::size_t kPlanesTimesChannels = 31;
// Bytes 32 to 39. SysIdx and SetSysIdx use kSysIdxCount as their modulus; a count above 12 would
// run the table into kTotalStaticTlc at 44.
inline constexpr std::size_t kSysIdxTable = 32;         // 8 bytes: system block 0..7
inline constexpr std::size_t kSysIdxCount = 8;
inline constexpr std::size_t kTotalStaticTlc = 44;      // u16TotalStaticTlc
inline constexpr std::size_t kShallowEraseState = 46;
inline constexpr std::size_t kSysBlockCnt = 48;         // u16SysBlockCnt: boundary FBlock
// The limit 4096 is itself a legal count and needs 13 bits, so both bytes matter: it is stored as
// 00 10.
inline constexpr std::size_t kTotalFBlock = 50;         // u16TotalFBlock, at most 4096
inline constexpr std::size_t kF2hTablesForData = 52;    // u16
inline constexpr std::size_t kBlocksPerDieByPlanes = 54;  // u16
inline constexpr std::size_t kTotalFBlockCopy = 56;     // u16
inline constexpr std::size_t kStaticSlcAfterTcg = 58;   // u16
inline constexpr std::size_t kLaterBadBlockCnt = 62;    // u16LaterBadBlockCnt
inline constexpr std::size_t kMultiPlanePageKb = 64;
inline constexpr std::size_t kMultiPlanePageSectors = 65;
inline constexpr std::size_t kPageKb = 66;
inline constexpr std::size_t kSectorsPerPage = 67;      // data sectors of one plane page (S)
inline constexpr std::size_t kRtPoolSlots = 68;
inline constexpr std::size_t kIspCore1StartPage = 69;
inline constexpr std::size_t kPagesPerBlock = 70;       // u16
inline constexpr std::size_t kPagePerSlcBlock = 72;     // u16 PagePerSLCBlock
inline constexpr std::size_t kSlcPagesPerSuperBlock = 74;  // u16
inline constexpr std::size_t kSectorsPerF2hTable = 76;  // u32
inline constexpr std::size_t kNandCommands = 80;        // 8 bytes 31 3F 15 85 05 E0 70 78
inline constexpr std::size_t kSlcCommandPair = 88;      // 2 bytes
inline constexpr std::size_t kMakerCommands = 90;       // 6 bytes
inline constexpr std::size_t kTotalDatSector = 96;      // u32TotalDatSector
inline constexpr std::size_t kTrainingRecord = 100;     // 5 bytes
inline constexpr std::size_t kDiffMode = 105;
inline constexpr std::size_t kPlanesTimesWays = 106;
inline constexpr std::size_t kBitmapWordsPerFBlock = 107;
inline constexpr std::size_t kRtc = 108;                // u16, at most 511
// The start pages are one byte each and several lie side by side. A 16-bit write to one would also
// change its neighbour: SetU16 at 115 overwrites the field at 116.
inline constexpr std::size_t kOrgBadBlkStatusStartPage = 112;
inline constexpr std::size_t kEraseStatusStartPage = 113;
inline constexpr std::size_t kTotalBadBlkStatusStartPage = 115;
inline constexpr std::size_t kBadBlockBitMapStartPage = 116;
inline constexpr std::size_t kTotalDiffAddrStartPage = 117;
inline constexpr std::size_t kIspCore0StartPage = 118;
inline constexpr std::size_t kMinStaticSlcCnt = 119;    // uMinStaticSlcCnt
inline constexpr std::size_t kType2BlockNum = 121;      // uType2BlockNum
inline constexpr std::size_t kFormFactor = 122;
inline constexpr std::size_t kSeedTabStartPage = 123;
inline constexpr std::size_t kTlcBankSizeLessHeader = 124;  // u16
inline constexpr std::size_t kFlashClockMhz = 126;      // u16
inline constexpr std::size_t kUsablePagesPerF2h = 128;  // u16
inline constexpr std::size_t kF2hBlockSpanQuarter = 130;  // u16
inline constexpr std::size_t kTotalPgPerF2hTab = 132;   // u16TotalPgPerF2hTab
inline constexpr std::size_t kTotalPgPerF2hTabCopy = 134;  // u16
inline constexpr std::size_t kTlcBankSize4k = 136;      // u16
inline constexpr std::size_t kF2hDetails = 138;         // 6 bytes
inline constexpr std::size_t kShifts = 144;             // 10 bytes
inline constexpr std::size_t kFBlockMask = 154;         // u16
inline constexpr std::size_t kDiffOffsetCount = 156;    // u16
inline constexpr std::size_t kFBlockBits = 158;
inline constexpr std::size_t kTlcBankHeader = 159;
inline constexpr std::size_t kRomCodeTag = 164;         // bits 0..2
inline constexpr std::size_t kFlashTypeCode = 175;
inline constexpr std::size_t kUsableTlcPagesPerFBlock = 176;  // u32
inline constexpr std::size_t kFlashLimit = 180;         // u16
inline constexpr std::size_t kTlcFullCacheGcThr = 182;  // u16TlcFullCacheGcThr
inline constexpr std::size_t kF2hTimesUsablePages = 184;  // u32
inline constexpr std::size_t kTlcBanksPerSuperBlock = 188;
inline constexpr std::size_t kDieNumPerPkg = 189;       // uDieNumPerPkg
inline constexpr std::size_t kOpRomStartPage = 190;
inline constexpr std::size_t kRdtStartPage = 191;
inline constexpr std::size_t kSuperBlockPages = 192;    // 12 bytes
inline constexpr std::size_t kSettingWord27 = 208;
inline constexpr std::size_t kSettingWord30 = 209;
inline constexpr std::size_t kSettingWord31 = 210;
inline constexpr std::size_t kRewriteInfoBlock = 211;   // bit 0
inline constexpr std::size_t kTcgSectorPadding = 223;
// The record of channel n starts at 224 + 4n, so channel 3 takes bytes 236 to 239 and ends right
// before the flash ID at 240.
inline constexpr std::size_t kInterfaceRecords = 224;   // 4 channels x 4 bytes
inline constexpr std::size_t kInterfaceRecordSize = 4;
inline constexpr std::size_t kFlashId = 240;            // 6 bytes
inline constexpr std::size_t kFlashIdLength = 6;
inline constexpr std::size_t kCeDieMasks = 248;         // 4 bytes, CE 0..3

}  // namespace param

// Readers of a caller's 1024-byte table; the offsets above are the one definition of where each
// field lies.
template <class Byte>
class ParamTableReader {
public:
    // Keeps the pointer without testing or copying what it points to: it must be non-null and
    // cover the whole table before an accessor is called.
    explicit ParamTableReader(Byte* bytes) : bytes_(bytes) {}

    std::uint8_t U8(std::size_t offset) const { return bytes_[offset]; }
    // Low byte first: bytes 34 12 (hex) give 0x1234. Building the value from bytes makes the
    // result independent of the host's byte order and lets the field start at an odd offset.
    std::uint16_t U16(std::size_t offset) const {
        return static_cast<std::uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8);
    }
    // Two U16 halves, low half first: 78 56 34 12 gives 0x5678 and 0x1234, joined to 0x12345678.
    // The upper half is widened to unsigned before the shift, because a plain uint16_t would be
    // promoted to signed int and a set top bit would land in the sign.
    std::uint32_t U32(std::size_t offset) const {
        return static_cast<std::uint32_t>(U16(offset)) | static_cast<std::uint32_t>(U16(offset + 2)) << 16;
    }
    // Compares exactly the 10 tag characters. The length comes from the string_view, which counts
    // no terminator, so the maker code at byte 10 does not take part.
    bool HasTag() const {
        return std::memcmp(bytes_ + param::kTag, param::kTagText.data(), param::kTagText.size()) == 0;
    }
    std::uint8_t ChMap() const { return U8(param::kChMap); }
    std::uint8_t CeMap() const { return U8(param::kCeMap); }
    std::uint8_t Ways() const { return U8(param::kWays); }
    std::uint8_t Planes() const { return U8(param::kPlanes); }
    std::uint8_t TotalChNum() const { return U8(param::kTotalChNum); }
    std::uint8_t TotalCeNum() const { return U8(param::kTotalCeNum); }
    std::uint8_t Interleaves() const { return U8(param::kInterleaves); }
    std::uint8_t DiesPerCe() const { return U8(param::kDiesPerCe); }
    // Super-block index of system block sysIdx (0..7); sysIdx is taken modulo 8.
    std::uint8_t SysIdx(std::size_t sysIdx) const { return U8(param::kSysIdxTable + sysIdx % param::kSysIdxCount); }
    std::uint16_t SysBlockCnt() const { return U16(param::kSysBlockCnt); }
    std::uint16_t TotalFBlock() const { return U16(param::kTotalFBlock); }
    std::uint16_t LaterBadBlockCnt() const { return U16(param::kLaterBadBlockCnt); }
    std::uint8_t SectorsPerPage() const { return U8(param::kSectorsPerPage); }
    std::uint16_t PagePerSlcBlock() const { return U16(param::kPagePerSlcBlock); }
    std::uint32_t TotalDatSector() const { return U32(param::kTotalDatSector); }
    // Returns a copy, so the ID stays as it was read even if the table is changed or freed
    // afterwards.
    std::array<std::uint8_t, param::kFlashIdLength> FlashId() const {
        std::array<std::uint8_t, param::kFlashIdLength> id{};
        std::memcpy(id.data(), bytes_ + param::kFlashId, id.size());
        return id;
    }

protected:
    // Protected so that ParamTableView can write through the same pointer. With a const Byte the
    // view can only read; the getters being const members protects the pointer, not the bytes.
    Byte* bytes_;
};

using ConstParamTableView = ParamTableReader<const std::uint8_t>;

// Readers and writers of a caller's table.
class ParamTableView : public ParamTableReader<std::uint8_t> {
public:
    // The fixed extent makes the type system demand 1024 bytes, so a shorter array does not
    // compile. Prefer it where the size is known.
    explicit ParamTableView(std::span<std::uint8_t, param::kSize> bytes) : ParamTableReader(bytes.data()) {}
    // Here nothing carries the length; the caller vouches for the full table.
    explicit ParamTableView(std::uint8_t* bytes) : ParamTableReader(bytes) {}

    void SetU8(std::size_t offset, std::uint8_t value) { bytes_[offset] = value; }
    // Sets bits and never clears one. Since the buffer is not cleared beforehand, a byte built
    // with OrU8 alone keeps whatever bits the caller had there; start it with SetU8 if they must
    // go.
    void OrU8(std::size_t offset, std::uint8_t bits) { bytes_[offset] = static_cast<std::uint8_t>(bytes_[offset] | bits); }
    // The mirror of U16: 0x1234 is stored as 34 12. Both bytes are replaced, so offset + 1 must
    // belong to the same field.
    void SetU16(std::size_t offset, std::uint16_t value) {
        bytes_[offset] = static_cast<std::uint8_t>(value);
        bytes_[offset + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    // Writes the low half first to match U32; four bytes from offset are replaced.
    void SetU32(std::size_t offset, std::uint32_t value) {
        SetU16(offset, static_cast<std::uint16_t>(value));
        SetU16(offset + 2, static_cast<std::uint16_t>(value >> 16));
    }
    // Writes 10 bytes and no terminator; copying a terminator as well would zero the maker code at
    // byte 10.
    void WriteTag() { std::memcpy(bytes_ + param::kTag, param::kTagText.data(), param::kTagText.size()); }

    // Each named setter writes its own field and updates nothing derived from it. Going from 2 to
    // 4 ways on 4 channels leaves the interleaves at 8 until SetInterleaves(16) is called.
    void SetChMap(std::uint8_t map) { SetU8(param::kChMap, map); }
    void SetCeMap(std::uint8_t map) { SetU8(param::kCeMap, map); }
    void SetWays(std::uint8_t ways) { SetU8(param::kWays, ways); }
    void SetPlanes(std::uint8_t planes) { SetU8(param::kPlanes, planes); }
    void SetTotalChNum(std::uint8_t count) { SetU8(param::kTotalChNum, count); }
    void SetTotalCeNum(std::uint8_t count) { SetU8(param::kTotalCeNum, count); }
    void SetInterleaves(std::uint8_t count) { SetU8(param::kInterleaves, count); }
    void SetDiesPerCe(std::uint8_t count) { SetU8(param::kDiesPerCe, count); }
    // The modulo keeps the write inside the 8-byte table: sysIdx 12 goes to slot 4, byte 36, where
    // an unwrapped index would hit kTotalStaticTlc at byte 44. An index past 7 therefore replaces
    // another block's entry and reports nothing.
    void SetSysIdx(std::size_t sysIdx, std::uint8_t index) {
        SetU8(param::kSysIdxTable + sysIdx % param::kSysIdxCount, index);
    }
    void SetSysBlockCnt(std::uint16_t fblock) { SetU16(param::kSysBlockCnt, fblock); }
    void SetTotalFBlock(std::uint16_t count) { SetU16(param::kTotalFBlock, count); }
    void SetLaterBadBlockCnt(std::uint16_t count) { SetU16(param::kLaterBadBlockCnt, count); }
    void SetSectorsPerPage(std::uint8_t sectors) { SetU8(param::kSectorsPerPage, sectors); }
    void SetPagePerSlcBlock(std::uint16_t pages) { SetU16(param::kPagePerSlcBlock, pages); }
    void SetTotalDatSector(std::uint32_t sectors) { SetU32(param::kTotalDatSector, sectors); }
};

}  // namespace fabprobe

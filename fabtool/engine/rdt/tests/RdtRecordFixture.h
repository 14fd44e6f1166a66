/*
 * Builds the raw bytes of an RDT record in memory, so that tests can decode them or write reports
 * from them. The builder starts with a zeroed buffer carrying the signature, and its chained calls
 * overwrite bytes, words or whole entries at fixed offsets. GoldenEntry derives an entry purely
 * from its index, and GoldenRecord combines such entries with fixed settings and counters, so
 * equal arguments give equal bytes. Offsets are used as given and must lie inside the chosen size.
 */
#pragma once
// Small builders of RDT records for the tests: fields by name, entries by value.
#include <cstdint>
#include <cstring>
#include <vector>

#include "RdtResult.h"

namespace fabtool::testing {

struct EntrySpec {
    int loop = 1, type = 0, mode = 0, ch = 0, ce = 0, lun = 0, plane = 0, ecc = 0, block = 0, page = 0, temp = 0,
        timeOut = 0;
};

class RdtRecordBuilder {
public:
    explicit RdtRecordBuilder(std::size_t size = kRdtDisplaySize) : bytes_(size, 0) {
        std::memcpy(bytes_.data(), "RDT@", 4);
        bytes_[8] = 1;
    }
    RdtRecordBuilder& Byte(std::size_t at, int value) { bytes_[at] = static_cast<std::uint8_t>(value); return *this; }
    // Stores the low byte first: 3725 is 0x0E8D, so Word(14, 3725) puts 0x8D at 14 and 0x0E at 15.
    RdtRecordBuilder& Word(std::size_t at, int value) {
        bytes_[at] = static_cast<std::uint8_t>(value & 0xFF);
        bytes_[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
        return *this;
    }
    RdtRecordBuilder& Entry(int index, const EntrySpec& e) {
        std::uint8_t* p = &bytes_[kRdtBadEntryOffset + static_cast<std::size_t>(index) * kRdtBadEntrySize];
        p[0] = static_cast<std::uint8_t>(e.loop);
        p[1] = static_cast<std::uint8_t>(e.type);
        p[2] = static_cast<std::uint8_t>(e.mode);
        p[3] = static_cast<std::uint8_t>(e.ch << 4 | e.ce);
        // Two fields share a byte, so each must be 0 to 15; channel 5 with CE 2 gives 0x52.
        p[4] = static_cast<std::uint8_t>(e.lun << 4 | e.plane);
        p[5] = static_cast<std::uint8_t>(e.ecc);
        p[6] = static_cast<std::uint8_t>(e.block & 0xFF), p[7] = static_cast<std::uint8_t>(e.block >> 8);
        p[8] = static_cast<std::uint8_t>(e.page & 0xFF), p[9] = static_cast<std::uint8_t>(e.page >> 8);
        p[10] = static_cast<std::uint8_t>(e.temp);
        p[15] = static_cast<std::uint8_t>(e.timeOut);
        for (int i = 16; i < 32; ++i) p[i] = static_cast<std::uint8_t>(0xA0 + i);  // never shown, never moved
        return *this;
    }
    // A reference into the builder: on a temporary such as GoldenRecord(...), copy the vector or
    // use it within the same expression.
    std::vector<std::uint8_t>& bytes() { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// The record the report goldens are made from: settings, counters, a max-ECC table and
// `count` entries of every kind (entry 10 names channel 5, outside the count table).
inline EntrySpec GoldenEntry(int i) {
    EntrySpec e;
    e.loop = i % 3 + 1;
    // Entry 4, for example, gets type 2, channel 0, CE 1, ECC 40 and block 284.
    e.type = (i == 1 || i == 8) ? 1 : i == 4 ? 2 : i == 6 ? 7 : 0;
    e.mode = i % 4 == 1 ? 2 : i % 4 == 2 ? 5 : 0;
    e.ch = i == 10 ? 5 : i % 4;
    e.ce = (i / 4) % 4;
    e.lun = i % 2;
    e.plane = i % 3;
    e.ecc = (i * 10) % 256;
    e.block = 0x100 + i * 7;
    e.page = i * 13;
    e.temp = 40 + i % 50;
    e.timeOut = i == 5 ? 1 : 0;
    return e;
}

inline RdtRecordBuilder GoldenRecord(int totalFailCount, int entries, int errorWord) {
    RdtRecordBuilder b;
    b.Byte(4, 0x20).Byte(5, 0x19).Byte(6, 0x01).Byte(7, 0x23);
    b.Byte(9, 61).Word(10, errorWord).Word(12, 12).Word(14, 3725);
    b.Word(32, totalFailCount).Word(34, 7).Word(36, 2).Word(38, 1);
    // No two counts are equal, so a mixed-up index shows in the text. CE 3, channel 2, die 1 is
    // stored at 48 + 48 + 8 + 1 = 105 with the value 141; the largest value, 153, still fits a
    // byte.
    for (int ce = 0; ce < 4; ++ce)
        for (int ch = 0; ch < 4; ++ch)
            for (int die = 0; die < 4; ++die) b.Byte(48 + static_cast<std::size_t>(ce * 16 + ch * 4 + die), ce * 40 + ch * 10 + die);
    b.Byte(656, 3).Byte(657, 0x85).Byte(660, 0).Byte(661, 40).Byte(662, 80).Byte(663, 85);
    b.Word(664, 100).Word(666, 0).Word(668, 10).Word(670, 20).Byte(688, 2);
    // The number of entries is independent of totalFailCount, so a test can make the two differ.
    for (int i = 0; i < entries; ++i) b.Entry(i, GoldenEntry(i));
    return b;
}

}  // namespace fabtool::testing

/*
 * Simulates the drive's burn-in test and writes its result record to flash. RunRdtFirmware builds
 * one RdtRun, which first looks for a finished record and stops there if it finds one. Otherwise
 * it picks a main and a backup save block, tests the blocks loop by loop, builds the record from
 * the collected failures and saves it to both. The order matters: testing skips the chosen save
 * blocks, and the record reads the failures and the modelled time that testing left in the
 * members. ChunkOfPage sets how the record is cut into pages, both when counting pages and when
 * saving.
 */
#include "RdtFirmware.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <set>
#include <string_view>
#include <tuple>
#include <vector>

#include "DriveCore.h"

namespace simdrive {
namespace rdt {

// With 16 KB pages, page 2 starts at 0x8000 and page 9 is the last, so the record takes 10 pages.
// With 8 KB pages it takes 20. The final chunk may be shorter than a page, and a length of 0 marks
// the end.
PageChunk ChunkOfPage(std::size_t pageBytes, std::size_t page) {
    if (pageBytes == 0) return {};
    PageChunk chunk;
    if (pageBytes >= kHeaderChunkBytes) {
        // The header and the first results take 16 KB of pages 0 and 1 whatever the page size;
        // the failure table follows in whole pages.
        if (page < 2) return {page * kHeaderChunkBytes, kHeaderChunkBytes};
        chunk.offset = kFailTableAt + (page - 2) * pageBytes;
    } else {
        chunk.offset = page * pageBytes;
    }
    if (chunk.offset >= kRecordBytes) return {};
    chunk.length = std::min(pageBytes, kRecordBytes - chunk.offset);
    return chunk;
}

// Only the low byte of the mix is kept. For channel 1 and i = 0x1003 it is 0x22 ^ 0x01 ^ 0x03 =
// 0x20. The i >> 12 term makes one 4 KB stretch differ from the next.
std::uint8_t CrlcLogByte(int channel, std::size_t i) {
    return static_cast<std::uint8_t>(0x11 * (channel + 1) ^ (i >> 12) ^ i);
}

// Counts up to the first empty chunk, so a page size of 0 gives 0 pages.
std::size_t PagesPerRecord(std::size_t pageBytes) {
    std::size_t pages = 0;
    while (ChunkOfPage(pageBytes, pages).length != 0) ++pages;
    return pages;
}

}  // namespace rdt

namespace {

constexpr std::string_view kTag = "RDT@";
// Record fields the host reads.
constexpr std::size_t kFinishedAt = 8, kTemperatureAt = 9, kErrorCodeAt = 10, kHoursAt = 12, kSecondsAt = 14,
                      kMainRecordAt = 16, kBackupRecordAt = 24, kTotalFailAt = 32, kEraseFailAt = 34,
                      kProgramFailAt = 36, kReadFailAt = 38, kMaxEccAt = 48, kSlcLoopsAt = 656, kTestModeAt = 657,
                      kTemperatureLimitAt = 663, kTotalFailLimitAt = 664, kTlcLoopsAt = 688,
                      kSlcProgramTimesAt = 2080, kTlcProgramTimesAt = 2208;
// 64 entries of two bytes take 128 bytes, so the SLC times at 2080 end exactly where the TLC times
// begin, at 2208.
constexpr int kProgramTimeEntries = 64;
constexpr std::size_t kSaveCntInRecord = 6;
constexpr std::uint16_t kErrorTotalFailOver = 1u << 4;
constexpr std::uint16_t kErrorTemperatureOver = 1u << 14;
constexpr std::uint8_t kListed = 0xFF;
constexpr std::uint8_t kUncorrectable = 0xFE;
// The values are written to the failure table as they stand and also index the per-type counts in
// Record, so they must stay 0 to 2.
enum FailType : std::uint8_t { kEraseFail = 0, kProgramFail = 1, kReadFail = 2 };

void PutLe16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// The page is left out on purpose: callers compare whole blocks, whichever page an address names.
bool SameBlock(const PhysicalAddress& a, const PhysicalAddress& b) {
    return std::tie(a.channel, a.ce, a.die, a.plane, a.block) == std::tie(b.channel, b.ce, b.die, b.plane, b.block);
}

// Returns the list's own entry rather than a yes or no, because its page is the one the failure is
// reported at. The first match wins, and the pointer is good only while the list is unchanged.
const PhysicalAddress* Seeded(const std::vector<PhysicalAddress>& list, const PhysicalAddress& block) {
    for (const auto& a : list)
        if (SameBlock(a, block)) return &a;
    return nullptr;
}

// Page 0 of a block, when it was programmed.
std::optional<std::vector<std::uint8_t>> FirstPage(const DriveCore& drive, PhysicalAddress block) {
    block.page = 0;
    if (!drive.flash.Find(block)) return std::nullopt;
    std::vector<std::uint8_t> page(static_cast<std::size_t>(drive.flash.geometry().pageDataBytes));
    // A page that does not read back gives the same empty answer as one that was never programmed.
    if (drive.flash.Read(block, page, {}) != FlashResult::Ok) return std::nullopt;
    return page;
}

// The size test comes first and covers bytes 0 to 32, so callers may read the finished flag and
// both save records without checking again.
bool IsRdtPage(const std::vector<std::uint8_t>& page) {
    return page.size() > kBackupRecordAt + 8 && std::memcmp(page.data(), kTag.data(), kTag.size()) == 0;
}

// Every position of FBlocks 0 to 7 in the order the host searches them.
template <class Fn>
void ForEachSavePosition(const DriveCore& drive, Fn&& fn) {
    // Channels turn fastest, then CEs, dies, planes and FBlocks. The callback returns false to end
    // the whole walk, not just the inner loop.
    const auto& g = drive.flash.geometry();
    for (int fb = 0; fb < std::min(rdt::kSaveFBlocks, g.blocksPerPlane); ++fb)
        for (int plane = 0; plane < g.planesPerDie; ++plane)
            for (int die = 0; die < g.diesPerCe; ++die)
                for (int ce = 0; ce < g.cesPerChannel; ++ce)
                    for (int ch = 0; ch < g.channels; ++ch)
                        if (drive.flash.Populated(ch, ce) && !fn(PhysicalAddress{ch, ce, die, plane, fb, 0})) return;
}

// A block the firmware may take as a save block: good, answering, and holding nothing of the
// host's (empty, or an earlier RDT record).
bool Usable(const DriveCore& drive, const PhysicalAddress& block) {
    const auto& flash = drive.flash;
    if (flash.Silent(block.channel, block.ce) || flash.FactoryBad(block) || flash.GrownBad(block)) return false;
    if (drive.bootBlocks.count(flash.BlockKey(block))) return false;
    // A readable page 0 settles the matter by its tag. Without one, a single programmed page
    // further on is enough to rule the block out.
    if (auto page = FirstPage(drive, block)) return IsRdtPage(*page);
    for (int p = 1; p < flash.geometry().pagesPerBlock; ++p) {
        PhysicalAddress a = block;
        a.page = p;
        if (flash.Find(a)) return false;
    }
    return true;
}

// One entry of the failure table. The flag listed is true only for the first failure of a block,
// so repeats in later loops can be told apart.
struct Failure {
    std::uint8_t loop;
    FailType type;
    PhysicalAddress at;
    std::uint8_t ecc;
    bool listed;
};

// A fixed hash with unsigned wraparound: the same seed and value give the same number, so a
// drive's made-up measurements repeat from run to run.
std::uint64_t Mix(std::uint64_t seed, std::uint64_t value) {
    std::uint64_t z = seed * 0x9E3779B97F4A7C15ull ^ value * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

class RdtRun {
public:
    explicit RdtRun(DriveCore& drive) : drive_(drive), flash_(drive.flash), g_(drive.flash.geometry()), t_(drive.settings.rdt) {}

    // True means a finished record is on flash, whether found or just written. False means that
    // two separate save blocks were not to be had, or that saving failed.
    bool Run() {
        bool finished = false;
        ForEachSavePosition(drive_, [&](const PhysicalAddress& a) {
            auto page = FirstPage(drive_, a);
            finished = page && IsRdtPage(*page) && (*page)[kFinishedAt] == 1;
            return !finished;
        });
        if (finished) return true;
        // Must come before Test, which leaves the two save blocks out, and before Record, which
        // writes their addresses.
        if (!ChooseSaveBlocks()) return false;
        Test();
        return Save(Record());
    }

private:
    // Placed blocks are taken from the settings; otherwise the first two usable positions in
    // search order become main and backup. The two must differ, since each holds a full copy.
    bool ChooseSaveBlocks() {
        std::vector<PhysicalAddress> chosen;
        if (t_.placed) {
            chosen = {t_.mainBlock, t_.backupBlock};
        } else {
            ForEachSavePosition(drive_, [&](const PhysicalAddress& a) {
                if (Usable(drive_, a)) chosen.push_back(a);
                return chosen.size() < 2;
            });
        }
        if (chosen.size() < 2 || SameBlock(chosen[0], chosen[1])) return false;
        main_ = chosen[0];
        backup_ = chosen[1];
        // A block that kept an earlier record counts its saves on.
        if (auto page = FirstPage(drive_, main_); page && IsRdtPage(*page)) {
            mainSaves_ = (*page)[kMainRecordAt + kSaveCntInRecord];
            backupSaves_ = (*page)[kBackupRecordAt + kSaveCntInRecord];
        }
        // Adding 1 counts the save about to be made, so a block without a record starts at 1. The
        // count stays at 255 instead of wrapping to 0.
        mainSaves_ = static_cast<std::uint8_t>(std::min(mainSaves_ + 1, 0xFF));
        backupSaves_ = static_cast<std::uint8_t>(std::min(backupSaves_ + 1, 0xFF));
        return true;
    }

    // A block with a read failure is not retired, so it can fail again in each loop: one seeded
    // read failure over 4 loops can give 4 entries, of which only the first is marked as listed.
    void Fail(int loop, FailType type, PhysicalAddress at, std::uint8_t ecc) {
        // An erase failure concerns the whole block, so it is reported at page 0.
        at.page = type == kEraseFail ? 0 : at.page;
        const bool first = failedBlocks_.insert(flash_.BlockKey(at)).second;
        failures_.push_back({static_cast<std::uint8_t>(loop), type, at, ecc, first});
        if (type == kReadFail) readFailDies_.insert(DieKey(at));
        // A block that does not erase or program is retired: later loops leave it alone.
        if (type != kReadFail) (void)drive_.RecordGrownBad(at);
    }

    // Gives each die its own number as long as there are at most 4 channels and 8 dies per CE. CE
    // 1, channel 2, die 3 gives (1 * 4 + 2) * 8 + 3 = 51.
    static int DieKey(const PhysicalAddress& a) { return (a.ce * 4 + a.channel) * 8 + a.die; }

    void Test() {
        const auto& timing = drive_.timing.settings();
        // Widened to 64 bits so that the time for a whole loop is multiplied without overflow.
        const std::uint64_t pages = static_cast<std::uint64_t>(g_.pagesPerBlock);
        for (int loop = 1; loop <= t_.loops; ++loop) {
            for (int ch = 0; ch < g_.channels; ++ch)
                for (int ce = 0; ce < g_.cesPerChannel; ++ce) {
                    if (!flash_.Populated(ch, ce) || flash_.Silent(ch, ce)) continue;
                    for (int die = 0; die < g_.diesPerCe; ++die)
                        for (int plane = 0; plane < g_.planesPerDie; ++plane)
                            for (int block = 0; block < g_.blocksPerPlane; ++block)
                                TestBlock(loop, PhysicalAddress{ch, ce, die, plane, block, 0});
                }
            // In the drive's own time: every tested block erased once, each page programmed and read.
            runMicros_ += static_cast<std::uint64_t>(testedBlocks_) *
                          (timing.eraseUs + pages * (static_cast<std::uint64_t>(timing.programUs) + timing.readUs));
            // Cleared once the loop's time is added, so the next loop counts only the blocks it
            // tests itself; retired blocks no longer add time.
            testedBlocks_ = 0;
        }
    }

    // Erase, program and read are tried in that order, and the first failure ends the block's turn
    // in this loop. Seeded program and read failures keep the page from the settings; rolled ones
    // are reported at page 0.
    void TestBlock(int loop, const PhysicalAddress& block) {
        // Factory-marked blocks are the reference bad blocks; the save blocks hold the record.
        if (flash_.FactoryBad(block) || flash_.GrownBad(block) || SameBlock(block, main_) || SameBlock(block, backup_)) return;
        // Counted before the outcome is known, so a failing block is still charged the full erase,
        // program and read time.
        ++testedBlocks_;
        if (Seeded(t_.eraseFails, block) || flash_.RollGrownBadOnErase(block)) return Fail(loop, kEraseFail, block, 0);
        if (const auto* seeded = Seeded(t_.programFails, block)) return Fail(loop, kProgramFail, *seeded, 0);
        if (flash_.RollGrownBadOnProgram(block)) return Fail(loop, kProgramFail, block, 0);
        if (const auto* seeded = Seeded(t_.readFails, block)) Fail(loop, kReadFail, *seeded, kUncorrectable);
    }

    std::vector<std::uint8_t> Record() const {
        std::vector<std::uint8_t> r(rdt::kRecordBytes, 0);
        std::memcpy(r.data(), kTag.data(), kTag.size());
        r[4] = 0x20;   // version 2019 ..
        r[5] = 0x19;
        r[6] = 0x01;
        r[7] = 0x23;
        r[kFinishedAt] = 1;
        r[kTemperatureAt] = t_.temperatureMax;
        // The table holds 4,096 entries. Further failures are dropped, and the totals and the
        // limit check below count only those kept.
        const std::size_t count = std::min(failures_.size(), rdt::kMaxFailEntries);
        std::uint16_t error = t_.extraErrorBits;
        // A limit of 0 switches the check off, and reaching the limit is still a pass: with a
        // limit of 10, the eleventh failure sets the bit. The temperature check works the same
        // way.
        if (t_.totalFailLimit && count > t_.totalFailLimit) error |= kErrorTotalFailOver;
        if (t_.temperatureLimit && t_.temperatureMax > t_.temperatureLimit) error |= kErrorTemperatureOver;
        PutLe16(r, kErrorCodeAt, error);
        // The time is split into whole hours and the seconds left over: 7,384 seconds become 2
        // hours and 184 seconds.
        const std::uint64_t seconds = runMicros_ / 1'000'000;
        PutLe16(r, kHoursAt, static_cast<std::uint32_t>(std::min<std::uint64_t>(seconds / 3600, 0xFFFF)));
        PutLe16(r, kSecondsAt, static_cast<std::uint32_t>(seconds % 3600));
        PutSaveRecord(r, kMainRecordAt, main_, mainSaves_);
        PutSaveRecord(r, kBackupRecordAt, backup_, backupSaves_);
        std::array<std::uint32_t, 3> byType{};
        for (std::size_t i = 0; i < count; ++i) {
            const Failure& f = failures_[i];
            ++byType[f.type];
            std::uint8_t* e = r.data() + rdt::kFailTableAt + i * rdt::kFailEntryBytes;
            e[0] = f.loop;
            e[1] = f.type;
            e[2] = f.loop % 2 == 1 ? 0 : 2;   // odd loops SLC, even loops TLC
            // Two numbers share a byte, the first in the high half: channel 1 and CE 2 give 0x12.
            // Each must stay below 16.
            e[3] = static_cast<std::uint8_t>(f.at.channel << 4 | f.at.ce);
            e[4] = static_cast<std::uint8_t>(f.at.die << 4 | f.at.plane);
            e[5] = f.ecc;
            e[6] = static_cast<std::uint8_t>(f.at.block);
            e[7] = static_cast<std::uint8_t>(f.at.block >> 8);
            e[8] = static_cast<std::uint8_t>(f.at.page);
            e[9] = static_cast<std::uint8_t>(f.at.page >> 8);
            e[10] = t_.temperatureMax;
            // A block listed once is not listed again when it fails in a later loop.
            e[15] = f.listed ? kListed : 0;
        }
        PutLe16(r, kTotalFailAt, static_cast<std::uint32_t>(count));
        PutLe16(r, kEraseFailAt, byType[kEraseFail]);
        PutLe16(r, kProgramFailAt, byType[kProgramFail]);
        PutLe16(r, kReadFailAt, byType[kReadFail]);
        // The table has four bytes per channel and sixteen per CE, which is why dies past the
        // fourth are left out. CE 1, channel 2, die 3 lands 27 bytes in.
        for (int ce = 0; ce < g_.cesPerChannel; ++ce)
            for (int ch = 0; ch < g_.channels; ++ch)
                for (int die = 0; die < std::min(g_.diesPerCe, 4); ++die) {
                    if (!flash_.Populated(ch, ce)) continue;
                    const PhysicalAddress a{ch, ce, die, 0, 0, 0};
                    // A die with a read failure shows the uncorrectable mark; the others get a
                    // steady value from 8 to 31 drawn from the drive's seed.
                    const std::uint8_t bits = readFailDies_.count(DieKey(a))
                                                  ? kUncorrectable
                                                  : static_cast<std::uint8_t>(8 + Mix(drive_.settings.seed, static_cast<std::uint64_t>(DieKey(a))) % 24);
                    r[kMaxEccAt + static_cast<std::size_t>(ce * 16 + ch * 4 + die)] = bits;
                }
        PutProgramTimes(r, kSlcProgramTimesAt, t_.slcProgramTime, 1);
        PutProgramTimes(r, kTlcProgramTimesAt, t_.tlcProgramTime, 2);
        // Odd loops are SLC and the first loop is 1, so SLC takes the extra one: 5 loops count as
        // 3 SLC and 2 TLC.
        r[kSlcLoopsAt] = static_cast<std::uint8_t>((t_.loops + 1) / 2);
        r[kTlcLoopsAt] = static_cast<std::uint8_t>(t_.loops / 2);
        r[kTestModeAt] = 0x07;   // erase, program and read tests, one block at a time
        r[kTemperatureLimitAt] = t_.temperatureLimit;
        if (t_.crlcLogs) r[rdt::kExtendedFlagAt] = 2;
        PutLe16(r, kTotalFailLimitAt, t_.totalFailLimit);
        return r;
    }

    // The 64 measured program times of one kind: the slowest is the drive's setting, the others
    // lie up to 1/16 below it, by the drive's seed.
    void PutProgramTimes(std::vector<std::uint8_t>& r, std::size_t at, std::uint16_t slowest, int kind) const {
        // A slowest time of 1,600 gives a spread of 101, so the others fall between 1,500 and
        // 1,600. The added 1 keeps the remainder below from dividing by zero. The kind keeps SLC
        // and TLC from drawing the same series.
        const std::uint32_t spread = slowest / 16u + 1u;
        for (int i = 0; i < kProgramTimeEntries; ++i) {
            const std::uint32_t below =
                i == 0 ? 0 : static_cast<std::uint32_t>(Mix(drive_.settings.seed, static_cast<std::uint64_t>(kind * 64 + i)) % spread);
            PutLe16(r, at + 2 * static_cast<std::size_t>(i), slowest - std::min<std::uint32_t>(below, slowest - 1u));
        }
    }

    void PutSaveRecord(std::vector<std::uint8_t>& r, std::size_t at, const PhysicalAddress& a, std::uint8_t saves) const {
        r[at] = static_cast<std::uint8_t>(a.channel);
        r[at + 1] = static_cast<std::uint8_t>(a.ce);
        r[at + 2] = static_cast<std::uint8_t>(a.die);
        r[at + 3] = static_cast<std::uint8_t>(a.plane);
        r[at + 4] = static_cast<std::uint8_t>(a.block);
        r[at + 5] = static_cast<std::uint8_t>(a.block >> 8);
        r[at + kSaveCntInRecord] = saves;
        // The position counted with channels fastest, then dies, then CEs. With 4 channels and 2
        // dies per CE, CE 1, die 1, channel 2 is (1 * 2 + 1) * 4 + 2 = 14.
        r[at + 7] = static_cast<std::uint8_t>((a.ce * g_.diesPerCe + a.die) * g_.channels + a.channel);
    }

    bool Save(const std::vector<std::uint8_t>& record) {
        const std::size_t pageBytes = static_cast<std::size_t>(g_.pageDataBytes);
        const std::size_t recordPages = rdt::PagesPerRecord(pageBytes);
        const std::size_t logBytes = t_.crlcLogs ? rdt::kCrlcChannels * rdt::kCrlcLogBytes : 0;
        // The log pages are rounded up. With 16 KB pages the four logs take 204 pages, which with
        // the record's 10 makes 214.
        const std::size_t pages = recordPages + (logBytes + pageBytes - 1) / pageBytes;
        // Checked before anything is erased, so a record that does not fit leaves both blocks as
        // they were.
        if (pages > static_cast<std::size_t>(g_.pagesPerBlock)) return false;
        for (const PhysicalAddress& block : {main_, backup_}) {
            if (flash_.Erase(block) != FlashResult::Ok || !drive_.RecordErase(block)) return false;
            std::vector<std::uint8_t> data(pageBytes);
            std::vector<std::uint8_t> spare(kSectorBytes, 0);
            // Each plane has its own slot in the spare bytes, and the tag goes into the slot of
            // the block's plane.
            std::uint8_t* slot = spare.data() + static_cast<std::size_t>(block.plane) * kSpareSlotBytes;
            slot[16] = '.';
            std::memcpy(slot + 17, kTag.data(), kTag.size());
            for (std::size_t p = 0; p < pages; ++p) {
                // The buffer is reused, so it is refilled for each page; whatever the record or
                // the logs do not cover stays 0xFF.
                std::fill(data.begin(), data.end(), 0xFF);
                if (p < recordPages) {
                    const auto chunk = rdt::ChunkOfPage(pageBytes, p);
                    std::memcpy(data.data(), record.data() + chunk.offset, chunk.length);
                } else {
                    // The logs run on through whole pages behind the record, channel after channel.
                    const std::size_t from = (p - recordPages) * pageBytes;
                    // The logs join without a gap, so one page may hold the end of one channel and
                    // the start of the next. Log byte 0xCC005 is byte 5 of channel 1.
                    for (std::size_t i = 0; i < pageBytes && from + i < logBytes; ++i)
                        data[i] = rdt::CrlcLogByte(static_cast<int>((from + i) / rdt::kCrlcLogBytes), (from + i) % rdt::kCrlcLogBytes);
                }
                // Only the low byte of the page number fits, so page 256 is marked 0 again.
                slot[21] = static_cast<std::uint8_t>(p);
                PhysicalAddress at = block;
                at.page = static_cast<int>(p);
                if (flash_.Program(at, data, spare, 0xC5) != FlashResult::Ok || !drive_.RecordProgram(at)) return false;
            }
        }
        return true;
    }

    DriveCore& drive_;
    FlashArray& flash_;
    const FlashGeometry& g_;
    const RdtSettings& t_;
    // The -1 fields match no real block until ChooseSaveBlocks fills them in.
    PhysicalAddress main_{-1, -1, -1, -1, -1, 0};
    PhysicalAddress backup_{-1, -1, -1, -1, -1, 0};
    std::uint8_t mainSaves_ = 0;
    std::uint8_t backupSaves_ = 0;
    std::vector<Failure> failures_;
    std::set<std::uint64_t> failedBlocks_;
    std::set<int> readFailDies_;
    std::uint64_t testedBlocks_ = 0;
    std::uint64_t runMicros_ = 0;
};

}  // namespace

// A drive in any other run mode is left untouched and gets false. The run's state lives only for
// this call; what lasts is on the drive.
bool RunRdtFirmware(DriveCore& drive) {
    if (drive.runMode != RunMode::Rdt) return false;
    return RdtRun(drive).Run();
}

}  // namespace simdrive

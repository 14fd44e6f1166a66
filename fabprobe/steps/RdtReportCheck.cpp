// The RDT report check: finds the save blocks (or the read-retry test's RRT blocks), then
// erases the save blocks or reads the main one into the caller's buffer, logs the record's
// counters, failures and ECC table, and marks the failing blocks in the caller's block-status
// table.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "commands/VendorCommand.h"
#include "commands/VendorCommands.h"
#include "fabprobe/FabprobeApi.h"
#include "fabprobe/ParamTable.h"
#include "frame/StepExport.h"
#include "platform/Clock.h"
#include "steps/RdtResult.h"

namespace fabprobe {
namespace {

// Every failure recorded here carries this code; the sub codes below tell which stage stopped, and
// the null-argument exit uses sub code 0.
constexpr std::uint8_t kCheckFailed = 0x35;
constexpr std::uint8_t kSubNoSaveBlock = 2;
constexpr std::uint8_t kSubMainReadFailed = 3;
constexpr std::uint8_t kSubScanSecondRead = 4;
constexpr std::uint8_t kSubPage0SecondRead = 5;
constexpr std::uint8_t kSubPage1SecondRead = 6;
constexpr std::uint8_t kSubPageSecondRead = 7;

// The caller passes the mode in byte 0 of the result buffer, the same buffer the record is later
// written to.
constexpr std::uint8_t kModeReport = 0;
constexpr std::uint8_t kModeErase = 1;
constexpr std::uint8_t kModeRead = 2;

constexpr std::uint8_t kRdtReadMode = 0xCD;
constexpr std::uint8_t kEraseMode = 0x84;
// This limit only decides whether the "Over Table Size" line is logged. LogFailTable then cuts the
// count again to the entries the record really holds.
constexpr std::uint16_t kOverTableSize = 0x1FFF;
// Record i of an RRT page starts at 32 + 32 * i, so record 2 starts at byte 96.
constexpr std::size_t kRrtHeaderBytes = 32;
constexpr std::size_t kRrtRecordBytes = 32;

// The column order here must match the argument order of the snprintf in RrtLogLine; a column
// added to one has to be added to the other.
constexpr std::string_view kRrtHeaderLine =
    "Log-> PE,BlkAddr,CH,CE,Die,Plane,phyBlkAddr,Max_ECC_Bit_Page,Mode_OP:0x00,Temperature,NormalRead_ECC_Bit,"
    "RetryTable_Index,RetryTable_ECC_Bit,N4_ECC_Bit,N6_ECC_Bit,N8_Loop,N8_ECC_Bit,Retry_Test_Max_ECC,EraseFail,"
    "ProgramFail,NormalRead_ECC_Fail,RetryTable_ECC_Fail,N4_ECC_Fail,N6_ECC_Fail,N8_ECC_Fail";

std::string Hex2(std::uint32_t v) { return getHexString(v, 2); }
std::string Hex4(std::uint32_t v) { return getHexString(v, 4); }
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
// The high half is widened to 32 bits before the shift, so a top byte of 0x80 or more does not run
// into the sign bit of an int.
std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(Le16(p)) | static_cast<std::uint32_t>(Le16(p + 2)) << 16;
}

// Offer fills this by aggregate initialisation from the page bytes, so the member order is part of
// how the address is decoded.
struct RrtBlock {
    std::uint8_t ch, ce, die, plane;
    std::uint16_t blkAddr;
};

// One RRT record as its CSV line; false when the kind does not list it.
bool RrtLogLine(const std::uint8_t* r, const std::uint8_t* paramTable, int kind, std::string& line) {
    const std::uint8_t modeOp = r[10];
    // Bit 0x10 of the mode byte separates TLC records from SLC ones. Kind 0 lists both, kind 1
    // drops the TLC records and kind 2 keeps nothing else.
    const bool tlc = modeOp & 0x10;
    if ((kind == 1 && tlc) || (kind == 2 && !tlc)) return false;
    const std::uint16_t blk = Le16(r + 4);
    const unsigned ch = r[8] >> 4, ce = r[8] & 0xF, die = r[9] >> 4, plane = r[9] & 0xF;
    // Blocks are numbered with the planes interleaved, and each die is offset by the total block
    // count. With 2 planes and a total of 1000, block 10 on plane 1 of die 1 gives 10 * 2 + 1 +
    // 1000 = 1021. The cast keeps the low 16 bits.
    const std::uint16_t phy = static_cast<std::uint16_t>(blk * paramTable[param::kPlanes] + plane +
                                                         die * ConstParamTableView(paramTable).U16(param::kTotalFBlockCopy));
    const std::uint16_t normal = Le16(r + 12), retry = Le16(r + 18), n4 = Le16(r + 20), n6 = Le16(r + 22),
                        n8 = Le16(r + 24);
    unsigned maxEcc = 0;   // none of the five read: 0
    // 0xFFFE stands for a failed read and 0xFFFF is skipped as well, so neither can pass for a
    // huge bit count. With normal 12, retry 0xFFFE, n4 30 and the other two 0xFFFF, the maximum is
    // 30 and only the retry column is flagged as failed.
    for (std::uint16_t v : {normal, retry, n4, n6, n8})
        if (v < 0xFFFE) maxEcc = std::max<unsigned>(maxEcc, v);
    auto failed = [](std::uint16_t v) { return v == 0xFFFE ? 1 : 0; };
    char text[400];
    // The mask 0x8F drops the TLC bit before the erase and program tests, so 0x80 and 0x90 both
    // set EraseFail, and 0x81 and 0x91 both set ProgramFail. The widths in the format are
    // minimums; the size argument is what bounds the text.
    std::snprintf(text, sizeof text,
                  "%08u,%06u,%02u,%02u,%02u,%02u,%06u,%06u,0x%02X,%04u,%04u,%04u,%04u,%04u,%04u,%04u,%04u,%04u,%02d,%02d,"
                  "%02d,%02d,%02d,%02d,%02d",
                  Le32(r), unsigned{blk}, ch, ce, die, plane, unsigned{phy}, unsigned{Le16(r + 6)}, unsigned{modeOp},
                  unsigned{r[11]}, unsigned{normal}, unsigned{r[17]}, unsigned{retry}, unsigned{n4}, unsigned{n6},
                  unsigned{r[16]}, unsigned{n8}, maxEcc, (modeOp & 0x8F) == 0x80 ? 1 : 0, (modeOp & 0x8F) == 0x81 ? 1 : 0,
                  failed(normal), failed(retry), failed(n4), failed(n6), failed(n8));
    line = text;
    return true;
}

// Runs one check from start to end on buffers the caller owns. Scan reads the first blocks of each
// die and lets Offer collect save-block addresses into held_, or RRT addresses into rrt_. Run then
// either lists the RRT blocks and fails, erases the save blocks, or has ReadRecord copy the record
// into rdt_, where the three Log steps pick it apart. Those steps depend on ReadRecord having
// succeeded. LogFailTable does more than log, since it also marks blocks in status_.
class CheckRdtReport {
public:
    CheckRdtReport(DriveRef drive, std::uint8_t* rdt, std::uint8_t* blockStatus, const std::uint8_t* paramTable,
                   LogCtx* ctx)
        : drive_(drive), rdt_(rdt), status_(blockStatus), table_(paramTable), ctx_(ctx),
          s_(paramTable[param::kSectorsPerPage]),
          a_((s_ + 2u) * kSectorBytes, 0), b_((s_ + 2u) * kSectorBytes, 0), debug_(kSectorBytes, 0) {}

    std::uint8_t Run() {
        Log("\nEnter Pretest_CheckRDT_Report:");
        // The mode is copied out first because ReadRecord later writes the drive's record into
        // this same buffer.
        const std::uint8_t mode = rdt_[0];
        if (mode == kModeReport) Log("\nEnter Pretest_CheckRDT_Report:");
        if (mode == kModeErase) Log(" Erase Rdt and Unmard Bad");
        if (mode == kModeRead) Log(" Read Rdt and Unmard Bad");

        // False means a stage failure that Scan has already logged and recorded. Finding no save
        // block at all still returns true and is handled by the checks below.
        if (!Scan()) return 0;
        // An RRT page takes precedence over any save blocks found. Counts of 0 and 0xFFFF are
        // treated as no usable RRT data and fall through to the ordinary path. The step returns 0
        // even after a full listing, because there is no RDT record to hand back.
        if (rrtFound_ && rrtPerPage_ != 0 && rrtPerPage_ != 0xFFFF) {
            ListRrt();
            Log("No RDTSaveBlock!! This is RRT Test Mode!!");
            return Fail(kSubNoSaveBlock);
        }
        const RdtSaveBlockAddr main = RdtSaveBlockAddr::From(held_);
        const RdtSaveBlockAddr backup = RdtSaveBlockAddr::From(held_ + 8);
        // held_ starts zeroed and Offer accepts only counts above the held one, so a zero count
        // means that no address was taken for that slot.
        if (main.saveCnt == 0 && backup.saveCnt == 0) {
            Log("No RDTSaveBlock!!");
            return Fail(kSubNoSaveBlock);
        }
        // With one record found the other address was never read from the drive: it is left
        // alone, and the record is read from the copy that was found.
        const std::vector<RdtSaveBlockAddr> found = [&] {
            std::vector<RdtSaveBlockAddr> list;
            if (main.saveCnt) list.push_back(main);
            if (backup.saveCnt) list.push_back(backup);
            return list;
        }();
        if (mode == kModeErase) return EraseSaveBlocks(found);

        // The list cannot be empty after the check above. Its front is the main copy when there is
        // one, otherwise the backup, although the step texts in the log say Main in both cases.
        if (!ReadRecord(found.front())) return 0;
        LogCounters();
        LogFailTable();
        LogEccTable();
        // Report mode marks the save blocks with the same flag LogFailTable uses for failing
        // blocks, and read mode with the flag used after a successful erase. This comes after
        // LogFailTable, so for a block named in both places this call is the last word. Any other
        // mode value leaves the save blocks unmarked.
        if (mode == kModeReport || mode == kModeRead) {
            for (const auto& b : found) {
                MarkRdtBlock(status_, b.blkAddr, b.ch, b.ce, b.die, b.plane, mode == kModeReport);
                Log(" BLOCK: 0x" + Hex4(b.blkAddr) + " CH: 0x" + Hex2(b.ch) + " CE: 0x" + Hex2(b.ce) + " Die: 0x" +
                    Hex2(b.die) + " Plane: 0x" + Hex2(b.plane));
            }
        }
        Log("CheckRDT_Report Done!!");
        return 1;
    }

private:
    void Log(std::string_view line) { setLogInfo(ctx_, line); }
    // Returns 0 so that Run can record the error and leave in one statement; the bool methods
    // ignore the value and return false themselves.
    std::uint8_t Fail(std::uint8_t sub) {
        SetFirstError(ctx_, kCheckFailed, sub);
        return 0;
    }

    // Requests one sector more than the page's data sectors, which is why a_ and b_ are allocated
    // larger than s_ sectors. Callers must compare the result with kResultDone themselves.
    std::uint8_t Read(std::vector<std::uint8_t>& into, std::uint16_t block, std::uint16_t page, std::uint8_t ch,
                      std::uint8_t ce, std::uint8_t die, std::uint8_t plane) {
        return dataInVendorCmdReadPhysicalPageForRDT(drive_, into.data(), s_ + 1u, debug_.data(), 1, block, page, ch, ce,
                                                     die, plane, 0, kRdtReadMode, ctx_);
    }
    // A first read that the drive completed: its result and the completion byte of its debug
    // information. The debug buffer is cleared first so that an earlier command's account
    // never vouches for this one.
    bool FirstRead(std::uint16_t block, std::uint16_t page, std::uint8_t ch, std::uint8_t ce, std::uint8_t die,
                   std::uint8_t plane, bool both) {
        std::fill(debug_.begin(), debug_.end(), 0);
        const bool done = Read(b_, block, page, ch, ce, die, plane) == kResultDone;
        const bool completed = debug_[debuginfo::kCompletion] == 1;
        // Scan asks for both signs of success, so a doubtful address is passed over. ReadRecord
        // accepts either one, since its address is already known to matter. A done result with a
        // completion byte of 0 therefore fails in Scan but passes in ReadRecord. The page itself
        // lands in b_ and is not used; the callers read it again into a_.
        return both ? done && completed : done || completed;
    }
    void StatusLine() {
        // Shows whatever the latest command left in debug_, so it has to be called before another
        // read is issued.
        Log("usVndrReadCmdInfo.uStatus = 0x" + Hex2(debug_[debuginfo::kCompletion]) +
            "usVndrReadCmdInfo.uErrorType = 0x" + Hex2(debug_[debuginfo::kStatus]));
    }
    void DumpLine() {
        std::string line;
        // Dumps bytes 0 to 10 of a_, the target of the second read, and not b_, which holds the
        // first one.
        for (std::size_t i = 0; i <= 0x0A; ++i) line += "TempReadData[0x" + Hex2(static_cast<std::uint32_t>(i)) + "] : 0x" + Hex2(a_[i]);
        Log(line);
    }

    void Offer(const std::uint8_t* page) {
        // Only a page with the signature and the finished flag counts. Main and backup are judged
        // separately by the save count in byte 6 of each 8-byte address, so the two may come from
        // different pages. The comparison is strict: against a held count of 3, another 3 is
        // ignored and a 4 replaces it.
        if (std::memcmp(page, "RDT@", 4) == 0 && page[rdtrecord::kFinished] == 1) {
            if (page[rdtrecord::kMainRecord + 6] > held_[6]) std::memcpy(held_, page + rdtrecord::kMainRecord, 8);
            if (page[rdtrecord::kBackupRecord + 6] > held_[14]) std::memcpy(held_ + 8, page + rdtrecord::kBackupRecord, 8);
        }
        // A later RRT page overwrites what an earlier one gave. The records-per-page count sits in
        // bytes 4 and 5, and the three addresses follow from byte 8 in steps of 8, so the second
        // starts at byte 16.
        if (std::memcmp(page, "RRT@", 4) == 0) {
            rrtFound_ = true;
            rrtPerPage_ = Le16(page + 4);
            for (int k = 0; k < 3; ++k) {
                const std::uint8_t* r = page + 8 + 8 * k;
                rrt_[k] = {r[0], r[1], r[2], r[3], Le16(r + 4)};
            }
            Log("Find RRTSaveBlockAddrInfo!!");
            for (int k = 0; k < 3; ++k)
                Log(std::string(k == 0 ? "RDTSaveBlock_Main" : "RDTSaveBlock_Backup") + " CH : 0x" + Hex2(rrt_[k].ch) +
                    " CE : 0x" + Hex2(rrt_[k].ce) + " Die : 0x" + Hex2(rrt_[k].die) + " Plane : 0x" +
                    Hex2(rrt_[k].plane) + " BlkAddr : 0x" + Hex4(rrt_[k].blkAddr));
        }
    }

    // The channel varies fastest and the block number slowest, so block 0 is tried on every
    // enabled channel, CE, die and plane before block 1 is touched. Only page 0 is read. Finding
    // an RRT page does not end the search.
    bool Scan() {
        const std::uint8_t chMap = table_[param::kChMap];
        const std::uint8_t ceMap = table_[param::kCeMap];
        for (std::uint16_t fblock = 0; fblock < 8; ++fblock)
            for (std::uint8_t plane = 0; plane < table_[param::kPlanes]; ++plane)
                for (std::uint8_t die = 0; die < table_[param::kDiesPerCe]; ++die)
                    for (std::uint8_t ce = 0; ce < 4; ++ce)
                        for (std::uint8_t ch = 0; ch < 4; ++ch) {
                            // Each map has one bit per channel or CE: a channel map of 0x05
                            // enables channels 0 and 2. Disabled pairs are skipped before any
                            // command is sent to them.
                            if (!(chMap >> ch & 1) || !(ceMap >> ce & 1)) continue;
                            Log("ReadPhysicalPageForRDT-> CH : 0x" + Hex2(ch) + " CE : 0x" + Hex2(ce) + " Die : 0x" +
                                Hex2(die) + " Plane : 0x" + Hex2(plane) + " BlkAddr : 0x" + Hex4(fblock));
                            // A failed first read is no error, as most addresses need not hold a
                            // save block; the scan just moves on. If the first read completed and
                            // the repeat fails, the whole step ends.
                            if (FirstRead(fblock, 0, ch, ce, die, plane, true)) {
                                if (Read(a_, fblock, 0, ch, ce, die, plane) != kResultDone) {
                                    Log("Step 2 : Find RDTSaveBlockAddrInfo ReadRAM Error!! Page = 0x00");
                                    DumpLine();
                                    Fail(kSubScanSecondRead);
                                    return false;
                                }
                                Offer(a_.data());
                            }
                            // Once both slots hold a nonzero save count the scan stops, and the
                            // remaining addresses are not read.
                            if (held_[6] && held_[14]) {
                                Log("Find RDTSaveBlockAddrInfo!!");
                                for (const auto& [name, at] : {std::pair{"RDTSaveBlock_Main", 0}, std::pair{"RDTSaveBlock_Backup", 8}}) {
                                    const auto b = RdtSaveBlockAddr::From(held_ + at);
                                    Log(std::string(name) + " CH : 0x" + Hex2(b.ch) + " CE : 0x" + Hex2(b.ce) +
                                        " Die : 0x" + Hex2(b.die) + " Plane : 0x" + Hex2(b.plane) + " BlkAddr : 0x" +
                                        Hex4(b.blkAddr) + " SaveCnt : 0x" + Hex2(b.saveCnt) + " IntlvAddr : 0x" +
                                        Hex2(b.intlvAddr));
                                }
                                return true;
                            }
                        }
        return true;
    }

    void ListRrt() {
        static constexpr const char* kKindLines[] = {"uRRTBlkIndex == 0,SLC/TLC PE", "uRRTBlkIndex == 1,SLC PE",
                                                     "uRRTBlkIndex == 2,TLC PE"};
        const std::uint16_t pages = ConstParamTableView(table_).U16(param::kPagePerSlcBlock);
        // A page holds its records behind the 32-byte header; a larger count is cut to what fits.
        const std::size_t pageBytes = static_cast<std::size_t>(s_) * kSectorBytes;
        // The size test keeps the unsigned subtraction from wrapping when the page is no larger
        // than the header. For a 16384-byte page the result is (16384 - 32) / 32 = 511, so a
        // stored count of 600 becomes 511 and the loop stays inside b_.
        const std::size_t fit = pageBytes > kRrtHeaderBytes ? (pageBytes - kRrtHeaderBytes) / kRrtRecordBytes : 0;
        const std::size_t perPage = std::min<std::size_t>(rrtPerPage_, fit);
        // The block index doubles as the record kind passed to RrtLogLine, so the order of rrt_
        // and of kKindLines must agree with the filter there.
        for (int k = 0; k < 3; ++k) {
            const RrtBlock& blk = rrt_[k];
            Log(kKindLines[k]);
            Log("RRTSaveBlock-> CH : 0x" + Hex2(blk.ch) + " CE : 0x" + Hex2(blk.ce) + " Die : 0x" + Hex2(blk.die) +
                " Plane : 0x" + Hex2(blk.plane) + " BlkAddr : 0x" + Hex4(blk.blkAddr));
            Log("    {");
            Log(kRrtHeaderLine);
            for (std::uint16_t p = 0; p < pages; ++p) {
                // Clearing first makes the status line after a failure show this read's bytes and
                // not those of the page before.
                std::fill(debug_.begin(), debug_.end(), 0);
                // A page that reads well but lacks the signature is logged as ReadFail too. Either
                // case ends this block's listing, and the loop goes on to the next block.
                if (Read(b_, blk.blkAddr, p, blk.ch, blk.ce, blk.die, blk.plane) != kResultDone ||
                    std::memcmp(b_.data(), "RRT@", 4) != 0) {
                    Log("ReadFail! Page = 0x" + Hex4(p));
                    StatusLine();
                    break;
                }
                std::string line;
                for (std::size_t i = 0; i < perPage; ++i)
                    if (RrtLogLine(b_.data() + kRrtHeaderBytes + i * kRrtRecordBytes, table_, k, line)) Log(line);
            }
            Log("    }");
        }
    }

    std::uint8_t EraseSaveBlocks(const std::vector<RdtSaveBlockAddr>& found) {
        // Every save block must be erased for the results to be gone: one that stays counts
        // against the step even when the other erased.
        std::uint8_t result = 1;
        for (const auto& b : found) {
            // The plane is sent with its top bit always set, so plane 1 goes out as 0x81; the log
            // and the block status table use the plain number.
            const std::uint8_t r = nonDataVendorCmdErasePhysicalBlock(
                drive_, debug_.data(), 1, b.blkAddr, b.ch, b.ce, b.die, static_cast<std::uint8_t>((b.plane & 0x7F) | 0x80),
                kEraseMode, ctx_);
            const std::string where = " BLOCK: 0x" + Hex4(b.blkAddr) + " CH: 0x" + Hex2(b.ch) + " CE: 0x" + Hex2(b.ce) +
                                      " Die: 0x" + Hex2(b.die) + " Plane: 0x" + Hex2(b.plane);
            if (r == kResultDone) {
                // The status entry changes only after a completed erase; a block that would not
                // erase keeps the status it had.
                MarkRdtBlock(status_, b.blkAddr, b.ch, b.ce, b.die, b.plane, false);
                Log(" Erase Rdt result Plane Block success." + where);
            } else {
                Log(" Erase Rdt result Plane Block FAIL!!!" + where);
                result = 0;
            }
        }
        return result;
    }

    // Reads the record page by page from page 0, each page twice, and copies it into the caller's
    // buffer, which must have room for rdtrecord::kBytes. A failure on a later page leaves the
    // earlier pages already written there.
    bool ReadRecord(const RdtSaveBlockAddr& b) {
        const std::size_t pageBytes = static_cast<std::size_t>(s_) * kSectorBytes;
        const std::uint32_t pages = RdtPagesFor(s_, rdtrecord::kBytes);
        // With no pages to read, the loop would be skipped and the caller's old bytes would be
        // logged as if they were the record.
        if (pages == 0) {
            Log("Step 3-0 : Read RDTSaveBlock_Main Error!!");
            StatusLine();
            Fail(kSubMainReadFailed);
            return false;
        }
        for (std::uint32_t p = 0; p < pages; ++p) {
            // Pages 0 and 1 have step names of their own; page 2 and later share one and so add
            // the page number. The sub codes for the second read split the same way, into 5, 6 and
            // 7.
            const std::string step = p == 0 ? "Step 3-0 : Read RDTSaveBlock_Main" : p == 1 ? "Step 3-1 : Read RDTSaveBlock_Main"
                                                                                            : "Step 3-2 : Read RDTSaveBlock_Main";
            const std::string pageText = p >= 2 ? " Page = 0x" + Hex2(p) : "";
            const auto page = static_cast<std::uint16_t>(p);
            if (!FirstRead(b.blkAddr, page, b.ch, b.ce, b.die, b.plane, false)) {
                Log(step + " Error!!" + pageText);
                StatusLine();
                Fail(kSubMainReadFailed);
                return false;
            }
            if (Read(a_, b.blkAddr, page, b.ch, b.ce, b.die, b.plane) != kResultDone) {
                Log(step + " ReadRAM Error!!" + pageText);
                DumpLine();
                Fail(p == 0 ? kSubPage0SecondRead : p == 1 ? kSubPage1SecondRead : kSubPageSecondRead);
                return false;
            }
            const RdtPageChunk chunk = RdtChunkOfPage(s_, p, rdtrecord::kBytes);
            // The chunk gives the place and length of this page's share of the record. The minimum
            // keeps the copy within the page's data and out of the extra sectors of a_.
            std::memcpy(rdt_ + chunk.offset, a_.data(), std::min(chunk.length, pageBytes));
        }
        return true;
    }

    void LogCounters() {
        Log("RDT_TotalFail_Cnt : 0x" + Hex4(Le16(rdt_ + rdtrecord::kTotalFailCnt)));
        Log("RDT_EraseFail_Cnt : 0x" + Hex4(Le16(rdt_ + rdtrecord::kEraseFailCnt)));
        Log("RDT_ProgramFail_Cnt : 0x" + Hex4(Le16(rdt_ + rdtrecord::kProgramFailCnt)));
        Log("RDT_ReadFail_Cnt : 0x" + Hex4(Le16(rdt_ + rdtrecord::kReadFailCnt)));
        Log("gRDT_Temperature_MAX : 0x" + Hex2(rdt_[rdtrecord::kTemperatureMax]));
        Log("g16RDT_ErrorCode : 0x" + Hex4(Le16(rdt_ + rdtrecord::kErrorCode)));
    }

    void LogFailTable() {
        // A count of 0x2000 is logged as over the table size, becomes 0x1FFF and is then cut to
        // 4096. A count of 5000 is cut to 4096 without that line.
        std::size_t count = Le16(rdt_ + rdtrecord::kTotalFailCnt);
        if (count >= kOverTableSize) {
            count = kOverTableSize;
            Log("RDT_TotalFail_Cnt >= 0x1FFF (Over Table Size)");
        }
        // The record holds 4096 entries; a count beyond them names nothing more to read.
        count = std::min(count, rdtrecord::kFailTableEntries);
        if (count == 0) {
            Log("TotalFail_Cnt is 0x00");
            return;
        }
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* e = rdt_ + rdtrecord::kFailTable + i * rdtrecord::kFailEntryBytes;
            // Two bytes pack four numbers, high nibble first: 0x21 in e[3] is channel 2, CE 1. The
            // block and page numbers are little-endian.
            const std::uint8_t ch = e[3] >> 4, ce = e[3] & 0xF, die = e[4] >> 4, plane = e[4] & 0xF;
            const std::uint16_t block = Le16(e + 6);
            // Every entry is marked, whatever its byte 15 says; that byte only selects which
            // entries get a detailed line. An entry that cannot be marked is logged and the loop
            // continues.
            const bool marked = MarkRdtBlock(status_, block, ch, ce, die, plane, true);
            if (e[15] == 0xFF)
                Log("RDT_TimeOut_Bad->Index : 0x" + Hex2(static_cast<std::uint32_t>(i)) + " Loop : 0x" + Hex2(e[0]) +
                    " FailType(0:E, 1:P, 2:R) : 0x" + Hex2(e[1]) + " OpMode(0:S, 2:T) : 0x" + Hex2(e[2]) + " CH : 0x" +
                    Hex2(ch) + " CE : 0x" + Hex2(ce) + " Die : 0x" + Hex2(die) + " Plane : 0x" + Hex2(plane) +
                    " BlkAddr : 0x" + Hex4(block) + " Page : 0x" + Hex4(Le16(e + 8)) + " Temperature : 0x" + Hex2(e[10]));
            if (!marked)
                Log("RDT_TimeOut_Bad->Index : 0x" + Hex2(static_cast<std::uint32_t>(i)) +
                    " names a block outside the block status table, not marked");
        }
    }

    void LogEccTable() {
        Log("\n RDT_MaxECC_Bit_Table->");
        // The table is stored by CE, then channel, then die, but printed with the die outermost.
        // CE 2, channel 1, die 3 is at 2 * 16 + 1 * 4 + 3 = 39. All 128 entries are printed,
        // whichever channels and CEs the drive's maps enable.
        for (unsigned die = 0; die < 4; ++die)
            for (unsigned ce = 0; ce < 8; ++ce)
                for (unsigned ch = 0; ch < 4; ++ch)
                    Log(" CH: 0x" + Hex2(ch) + " CE: 0x" + Hex2(ce) + " Die: 0x" + Hex2(die) + " MaxECC_Bit: 0x" +
                        Hex2(rdt_[rdtrecord::kMaxEccTable + ce * 16 + ch * 4 + die]));
    }

    DriveRef drive_;
    std::uint8_t* rdt_;
    std::uint8_t* status_;
    const std::uint8_t* table_;
    LogCtx* ctx_;
    // Must stay declared above a_ and b_: members are initialised in declaration order, and both
    // buffers take their size from it.
    std::uint8_t s_;
    // Holds the pages whose content is used for the save-block search and the record; b_ takes the
    // first reads and the RRT pages.
    std::vector<std::uint8_t> a_;
    std::vector<std::uint8_t> b_;
    std::vector<std::uint8_t> debug_;
    // The main address is in bytes 0 to 7 and the backup in bytes 8 to 15, with their save counts
    // at 6 and 14. The zero start is what lets any nonzero count win in Offer.
    std::uint8_t held_[kRdtSaveBlockInfoBytes] = {};
    bool rrtFound_ = false;
    std::uint16_t rrtPerPage_ = 0;
    RrtBlock rrt_[3] = {};
};

int SecondsOfDay(const platform::LocalTime& t) { return t.hour * 3600 + t.minute * 60 + t.second; }

}  // namespace

std::uint8_t Pretest_CheckRDT_Report(DriveRef drive, std::uint8_t* rdtResult, std::uint8_t* blockStatus,
                                     const std::uint8_t* paramTable, void* /*notRead*/, std::uint8_t* report) {
    ReportContext context(report);
    // This has to come before the checker is built, because its constructor already reads the page
    // size from the parameter table.
    if (!rdtResult || !paramTable) {
        // No buffer to take the mode from and the record into, or no geometry to read with.
        LogCtx* ctx = context.get();
        setLogInfo(ctx, "\nEnter Pretest_CheckRDT_Report:");
        setLogInfo(ctx, "Pretest_CheckRDT_Report: no RdtResult buffer or parameter table");
        SetFirstError(ctx, kCheckFailed, 0);
        return 0;
    }
    return CheckRdtReport(drive, rdtResult, blockStatus, paramTable, context.get()).Run();
}

}  // namespace fabprobe

extern "C" FABPROBE_API uint8_t VtlPtestCheckRDTReport(DriveRef drive, uint8_t* rdtResult, uint8_t* blockStatus,
                                                       uint8_t* paramTable, void* notRead, uint8_t* report) {
    using namespace fabprobe;
    // The export's own two lines frame the step's; a null report gets neither.
    ReportContext context(report);
    std::uint8_t result = 0;
    // Nothing thrown by the step, such as a failed buffer allocation, may cross the C interface,
    // so it is turned into a result of 0 and a message box.
    try {
        const int start = SecondsOfDay(platform::CurrentClock().Now());
        setLogInfo(context.get(), "\nVtlPtestCheckRDTReport");
        result = Pretest_CheckRDT_Report(drive, rdtResult, blockStatus, paramTable, notRead, report);
        const int end = SecondsOfDay(platform::CurrentClock().Now());
        setLogInfo(context.get(), "VtlPtestCheckRDTReport: Total Time = 0x" +
                                      getHexString(static_cast<std::uint16_t>(end - start), 8) + " sec \n");
    } catch (...) {
        result = 0;
        showErrorBox("Func: VtlPtestCheckRDTReport Error");
    }
    return result;
}

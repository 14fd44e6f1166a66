/*
 * Reads a drive's system area page by page to copy out the info block and to find the location of
 * the bad information through the newest index block. DumpBody runs both variants: it takes the
 * parameter table from the drive information, then dumps the info block, searches for the index
 * block and, if there is one, walks that block for the location. All three share one
 * SystemAreaReader with a single page buffer, so each Read replaces the data and spare bytes of
 * the page before. What was found is gathered as bits in a flag, while the returned status only
 * tells whether the drive information could be read.
 */
#include "steps/SysBlockDump.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "commands/VendorCommands.h"
#include "fabprobe/FabprobeApi.h"
#include "fabprobe/ParamTable.h"
#include "frame/StepExport.h"
#include "steps/SystemArea.h"

namespace fabprobe {

namespace {

constexpr std::uint8_t kSubDriveInfoFailed = 2;
constexpr char kBootIspTag[] = "BOOTISP";
// Byte offset of the tag in page 0 of an info block. The compare covers its seven letters without
// the terminating zero.
constexpr std::size_t kBootIspTagAt = 16;
// With this maker byte an image spans more pages: 64 instead of 40 past the core 0 start, or 72
// instead of 68 past the core 1 start.
constexpr std::uint8_t kMakerWithLongIsp = 0x9B;
constexpr std::uint32_t kIndexCandidates = 5;  // SysIdx 3..7

// The two dumps share their procedure; the second (used to patch and write an image back)
// is stricter about what makes a copy whole.
struct DumpVariant {
    // The second dump counts its pages from the core 1 start, accepts no early end of the image,
    // recognises the parameter table by its tag text and looks at the first ECC flag alone.
    bool second;
};

std::string Hex2(std::uint32_t v) { return getHexString(v, 2); }

// Reads single pages of system blocks and keeps the last one. data() and spare() point into the
// same buffer, so anything needed from a page must be used or copied before the next Read.
class SystemAreaReader {
public:
    // The buffer holds a whole page plus one sector for the spare bytes.
    // table[param::kSectorsPerPage] must not be zero; DumpBody checks that before it builds a
    // reader.
    SystemAreaReader(DriveRef drive, const std::uint8_t* table, LogCtx* ctx)
        : drive_(drive), table_(table), ctx_(ctx), g_(table[param::kSectorsPerPage]), read_(Sectors(g_ + 1)),
          debug_(Sectors(1)) {}

    std::uint32_t g() const { return g_; }
    const std::uint8_t* data() const { return read_.data(); }
    const std::uint8_t* spare() const { return spare_; }

    // Reads `sectors` sectors of one page into a cleared buffer; the spare sector is the last
    // sector read. False when the command failed: the page then counts as unreadable.
    bool Read(const SysBlockAddress& a, std::uint32_t page, std::uint32_t sectors, std::uint8_t mode) {
        // Without the clearing, a short or failed read would leave bytes of the previous page to
        // be taken for this one's.
        std::fill(read_.begin(), read_.end(), 0);
        // The spare position follows the length of the read: with 16 sectors per page a full read
        // of 17 puts it in sector 16, a boot page read of 13 in sector 12. sectors must lie
        // between 1 and g + 1, or the pointer leaves the buffer.
        spare_ = read_.data() + std::size_t{sectors - 1} * kSectorBytes;
        return dataInVendorCmdReadPhysicalPage(drive_, read_.data(), sectors, debug_.data(), 1, a.fblock,
                                               static_cast<std::uint16_t>(page), a.channel, a.ce, a.die,
                                               static_cast<std::uint8_t>(a.plane | kSystemPlaneFlag), 0, mode,
                                               ctx_) == 1;
    }
    // Judges the page read last, so it is valid only after a Read. With firstFlagOnly, which the
    // second dump passes, a page marked by the other flag alone still counts as good.
    bool Ecc(bool firstFlagOnly) const {
        return spare_[spare::kEccFlag0] != 0 || (!firstFlagOnly && spare_[spare::kEccFlag1] != 0);
    }

private:
    DriveRef drive_;
    const std::uint8_t* table_;
    LogCtx* ctx_;
    // Must stay declared before read_: members are initialised in declaration order, and the size
    // of read_ comes from g_.
    std::uint32_t g_;
    std::vector<std::uint8_t> read_;
    std::vector<std::uint8_t> debug_;
    // Null until the first Read.
    const std::uint8_t* spare_ = nullptr;
};

// Dumps the first whole info-block copy into dump; the flag bit when one was dumped.
std::uint8_t DumpInfoBlock(SystemAreaReader& reader, const std::uint8_t* table, std::uint8_t* dump,
                           DumpVariant variant, LogCtx* ctx) {
    // The system blocks are tried in table order and the first whole copy ends the search. A copy
    // that fails midway leaves its pages in dump until the next one overwrites them, so the
    // content of dump counts only when the flag bit is returned.
    const std::uint32_t g = reader.g();
    const bool longIsp = table[param::kMaker] == kMakerWithLongIsp;
    // Number of pages to dump. With a core 1 start at page 100 the second dump takes 168 pages, or
    // 172 for the long image; with a core 0 start at page 4 the first takes 44 or 68.
    const std::uint32_t q = variant.second ? table[param::kIspCore1StartPage] + (longIsp ? 72u : 68u)
                                           : table[param::kIspCore0StartPage] + (longIsp ? 64u : 40u);
    // At any ECC level but 3 the first four pages are read with g - 3 sectors, the last of them
    // being the spare.
    const bool shortBootPages = table[param::kEccLevel] != 3;
    // Pages 0..3 are read without their last sectors; fewer than four sectors leave no spare.
    if (std::uint64_t{q} * g * kSectorBytes > kDumpBufferBytes || (shortBootPages && g < 4)) {
        setLogInfo(ctx, "InfoBlock of " + std::to_string(q) + " pages does not fit the dump buffer");
        return 0;
    }
    const std::size_t pageBytes = std::size_t{g} * kSectorBytes;
    for (std::uint32_t sysIdx = 0; sysIdx < param::kSysIdxCount; ++sysIdx) {
        setLogInfo(ctx, "Enter dump SysIdx" + std::to_string(sysIdx) + ": ");
        const SystemBlock block = SplitSystemBlock(table, table[param::kSysIdxTable + sysIdx]);
        // A table entry that names no usable block is passed over and does not end the search.
        if (!block.ok) continue;
        bool whole = true;
        std::uint32_t page = 0;
        for (; page < q; ++page) {
            const bool boot = page < 4;
            const std::uint32_t sectors = boot && shortBootPages ? g - 3 : g + 1;
            if (!reader.Read(block.address, page, sectors, boot ? kBootPageMode : kSystemPageMode) ||
                reader.Ecc(variant.second)) {
                setLogInfo(ctx, "Read Ecc fail");
                whole = false;
                break;
            }
            const std::uint8_t id = reader.spare()[spare::kInfoId];
            if (id == spare::kInfoPageId) {
                // Only page 0 carries the tag, and it is looked at only once the spare id has
                // matched.
                if (page == 0 && std::memcmp(reader.data() + kBootIspTagAt, kBootIspTag, 7) != 0) {
                    setLogInfo(ctx, "Compare InfoBlock BootIsp Tag Fail");
                    whole = false;
                    break;
                }
                // For a boot page the second dump copies g - 4 sectors, which keeps the spare
                // sector of a short read out of the image; the last four sectors of that page in
                // dump are not written. The first dump copies the full page length, including the
                // spare sector and the zeros behind it.
                const std::size_t bytes = variant.second && boot ? pageBytes - 4 * kSectorBytes : pageBytes;
                std::memcpy(dump + page * pageBytes, reader.data(), bytes);
                setLogInfo(ctx, "Dump Page 0x" + Hex2(page) + ", Success");
                continue;
            }
            // In the first dump a foreign id past the core 0 start page is the end of a shorter
            // image, not a fault. With that start at page 4, a foreign id on page 30 leaves pages
            // 0 to 29 as a whole copy, while one on page 4 or earlier rejects the copy. A read or
            // ECC failure rejects it on any page.
            if (!variant.second && page > table[param::kIspCore0StartPage]) {
                // The image has ended. The success line shows the page counter as the page loop
                // leaves it, one past this page.
                ++page;
                break;
            }
            setLogInfo(ctx, "Spr ID 0x" + Hex2(id) + " not match InfoBlock ID 0x" + Hex2(spare::kInfoPageId));
            whole = false;
            break;
        }
        if (!whole) {
            setLogInfo(ctx, "Fail in, SysIdx 0x" + Hex2(sysIdx) + ", " + DumpAddressText(block.address, page));
            setLogInfo(ctx, "Go next SysIdx");
            continue;
        }
        setLogInfo(ctx, "Dump InfoBlock Success, uSysIdx 0x" + Hex2(sysIdx) + ", " + DumpAddressText(block.address, page));
        if (variant.second) {
            // The dumped image goes back to the drive: its two checksum areas are recomputed there.
            const std::size_t first = std::size_t{table[param::kIspCore1StartPage]} * pageBytes + 4064;
            // Clears the 32 bytes that end 4096 bytes into the core 1 start page. With 16 sectors
            // of 512 bytes per page and a start at page 100, that is offset 823264.
            if (first + 32 <= std::size_t{q} * pageBytes) std::memset(dump + first, 0, 32);
            // The other area is the last 32 bytes of the image: offset 1376224 for 168 pages of
            // 8192 bytes.
            std::memset(dump + std::size_t{q} * pageBytes - 32, 0, 32);
        }
        return kDumpedInfoBlock;
    }
    setLogInfo(ctx, "Dump full infoBlock fail");
    return 0;
}

// candidate counts from 0 and is the number shown in the log; the entry in the table is three
// higher. address is meaningful only when found is set.
struct IndexCandidate {
    bool found = false;
    std::uint32_t candidate = 0;
    SysBlockAddress address;
};

IndexCandidate FindLatestIndexBlock(SystemAreaReader& reader, const std::uint8_t* table, DumpVariant variant,
                                    LogCtx* ctx) {
    // Page 0 of each candidate decides: it must be readable and carry the index id, and among
    // those that do the highest serial number wins.
    IndexCandidate latest;
    std::uint32_t largest = 0;
    const std::uint32_t g = reader.g();
    if (variant.second) setLogInfo(ctx, "\nStart to find latest index block location");
    for (std::uint32_t candidate = 0; candidate < kIndexCandidates; ++candidate) {
        if (!variant.second) setLogInfo(ctx, "Enter find the latest IndexBlockIdx " + std::to_string(candidate) + ": ");
        const SystemBlock block = SplitSystemBlock(table, table[param::kSysIdxTable + 3 + candidate]);
        if (!block.ok) continue;
        if (!reader.Read(block.address, 0, g + 1, kSystemPageMode) || reader.Ecc(variant.second)) {
            setLogInfo(ctx, "IndexBlock index 0x" + Hex2(candidate) + " Read Page0 ECC failed.");
            continue;
        }
        const std::uint8_t* s = reader.spare();
        if (s[spare::kBlockId] != spare::kIndexPageId) {
            setLogInfo(ctx, "Spr ID 0x" + Hex2(s[spare::kBlockId]) + " not match IndexBlock ID 0x" +
                                Hex2(spare::kIndexPageId));
            continue;
        }
        // The serial is little-endian: bytes 78 56 34 12 give 0x12345678. The top byte is cast
        // before its shift so that a value of 0x80 or more is not shifted into the sign bit of an
        // int.
        const std::uint32_t serial = s[spare::kIndexSerial] | s[spare::kIndexSerial + 1] << 8 |
                                     s[spare::kIndexSerial + 2] << 16 |
                                     static_cast<std::uint32_t>(s[spare::kIndexSerial + 3]) << 24;
        if (variant.second)
            setLogInfo(ctx, "Detail information, " + DumpAddressText(block.address, 0) + ", u32SerialNumber:0x" +
                                getHexString(serial, 4));
        // Equality lets a serial of 0 be accepted as the first find and gives a tie to the later
        // candidate: serials 5, 9, 9, 2 choose candidate 2.
        if (serial >= largest) {
            largest = serial;
            latest = {true, candidate, block.address};
            setLogInfo(ctx, "IndexBlock index 0x" + Hex2(candidate) + " is the latest IndexBlock for now.");
        } else {
            setLogInfo(ctx, "IndexBlock index 0x" + Hex2(candidate) + " is not the latest IndexBlock.");
        }
    }
    if (!latest.found)
        setLogInfo(ctx, "Can not find IndexBlock.");
    else if (variant.second)
        setLogInfo(ctx, "Found the latest IndexBlock Idx 0x" + Hex2(latest.candidate));
    else
        setLogInfo(ctx, "Found the latest IndexBlock Idx 0x" + Hex2(latest.candidate) + ", " +
                            DumpAddressText(latest.address, 0));
    return latest;
}

// Writes the location the spare's bytes 8..13 name into the bad-information buffer.
void PutBadInfoLocation(const std::uint8_t* s, const std::uint8_t* table, std::uint8_t* badInfo) {
    namespace loc = badinfolocation;
    // Block and page are 14-bit values whose upper two bits carry something else. Bytes 34 52 give
    // block 0x1234 and channel 1; 10 C0 in the last two bytes give page 0x10 and way 3.
    const std::uint8_t* w = s + spare::kBadInfoLocation;
    const std::uint16_t fblock = static_cast<std::uint16_t>((w[0] | w[1] << 8) & 0x3FFF);
    const std::uint16_t page = static_cast<std::uint16_t>((w[4] | w[5] << 8) & 0x3FFF);
    const std::uint8_t way = static_cast<std::uint8_t>(w[5] >> 6);
    const std::uint8_t dies = table[param::kDiesPerCe];
    badInfo[loc::kFBlock] = static_cast<std::uint8_t>(fblock);
    badInfo[loc::kFBlock + 1] = static_cast<std::uint8_t>(fblock >> 8);
    badInfo[loc::kPage] = static_cast<std::uint8_t>(page);
    badInfo[loc::kPage + 1] = static_cast<std::uint8_t>(page >> 8);
    // The way counts dies across chip enables: way 3 with two dies per CE is CE 1, die 1. A table
    // with zero dies would divide by zero, so both become 0 and the way alone is kept.
    badInfo[loc::kDie] = dies ? static_cast<std::uint8_t>(way % dies) : 0;
    badInfo[loc::kCe] = dies ? static_cast<std::uint8_t>(way / dies) : 0;
    badInfo[loc::kWay] = way;
    badInfo[loc::kChannel] = static_cast<std::uint8_t>(w[1] >> 6);
    badInfo[loc::kPlane] = static_cast<std::uint8_t>(w[3] >> 6);
}

// Builds the text from the bytes just stored for the caller, so the log shows exactly what was
// handed out. Use it only after PutBadInfoLocation has filled the buffer.
std::string LocationText(const std::uint8_t* badInfo) {
    namespace loc = badinfolocation;
    SysBlockAddress a;
    a.fblock = static_cast<std::uint16_t>(badInfo[loc::kFBlock] | badInfo[loc::kFBlock + 1] << 8);
    a.channel = badInfo[loc::kChannel];
    a.way = badInfo[loc::kWay];
    a.ce = badInfo[loc::kCe];
    a.die = badInfo[loc::kDie];
    a.plane = badInfo[loc::kPlane];
    return DumpAddressText(a, badInfo[loc::kPage] | badInfo[loc::kPage + 1] << 8);
}

std::uint8_t FindBadInfoLocation(SystemAreaReader& reader, const std::uint8_t* table, const IndexCandidate& index,
                                 std::uint8_t* badInfo, DumpVariant variant, LogCtx* ctx) {
    // Walks the index block from page 0 and overwrites the location at every page that names one,
    // so the last such page before the walk ends wins.
    std::uint8_t found = 0;
    if (variant.second) setLogInfo(ctx, "\nStart to find bad info location");
    const std::uint32_t pages = table[param::kPagePerSlcBlock] | table[param::kPagePerSlcBlock + 1] << 8;
    for (std::uint32_t page = 0; page < pages; ++page) {
        // An unreadable page ends the walk, but a location found on an earlier page stays valid
        // and is still returned.
        if (!reader.Read(index.address, page, reader.g() + 1, kSystemPageMode) || reader.Ecc(variant.second)) {
            setLogInfo(ctx, "Read Ecc fail");
            setLogInfo(ctx, "Fail in, Index Block 0x" + Hex2(index.candidate) + ", " + DumpAddressText(index.address, page));
            break;
        }
        const std::uint8_t* w = reader.spare() + spare::kBadInfoLocation;
        // A single 0xFF among the six bytes is enough to treat the page as naming no location.
        if (std::find(w, w + 6, 0xFF) != w + 6) continue;
        PutBadInfoLocation(reader.spare(), table, badInfo);
        found = kFoundBadInfoLocation;
        if (variant.second)
            setLogInfo(ctx, "Success find which has bad info, Index Block 0x" + Hex2(index.candidate) + ", " +
                                DumpAddressText(index.address, page));
    }
    setLogInfo(ctx, found ? "Found BadInfoTable Success at " + LocationText(badInfo) : "Can not find BadInfoTable.");
    return found;
}

std::uint8_t DumpBody(DriveRef drive, std::uint8_t* paramTable, std::uint8_t* dump, std::uint8_t* badInfo,
                      std::uint8_t* flagOut, std::uint16_t* boundary, DumpVariant variant, LogCtx* ctx) {
    setLogInfo(ctx, variant.second ? "\nEnter PtestDumpSysBlock2:" : "\nEnter PtestDumpSysBlock:");
    setLogInfo(ctx, "dataInVendorCmdReadDriveInfo to get ParamTable");
    std::vector<std::uint8_t> info = Sectors(2);
    std::vector<std::uint8_t> debug = Sectors(1);
    std::uint8_t flag = 0;
    // Stays 1 when there is no parameter table or nothing is found, so a caller has to read the
    // flag to learn what the buffers hold.
    std::uint8_t status = 1;
    std::uint8_t sub = 0;
    if (dataInVendorCmdReadDriveInfo(drive, info.data(), 2, debug.data(), 1, ctx) != 1) {
        status = 0;
        // The first dump tests one flag byte of the drive information, the second compares the
        // text at its start.
        sub = kSubDriveInfoFailed;
    } else if (variant.second ? std::memcmp(info.data(), param::kTagText.data(), param::kTagText.size()) != 0
                              : info[kDriveInfoParamTableFlag] == 0) {
        setLogInfo(ctx, "No ParamTable!! Exit Dump System Block!!");
    } else {
        setLogInfo(ctx, "Get ParamTable!! Start Dump InfoBlock:");
        if (paramTable) std::memcpy(paramTable, info.data(), param::kSize);
        // Points into info, which therefore has to outlive the reader and the searches below.
        const std::uint8_t* table = info.data();
        if (variant.second && boundary)
            *boundary = static_cast<std::uint16_t>(table[param::kSysBlockCnt] | table[param::kSysBlockCnt + 1] << 8);
        // A table without its geometry names no page the commands could address.
        if (table[param::kSectorsPerPage] != 0) {
            SystemAreaReader reader(drive, table, ctx);
            // A null dump or badInfo skips just its own part; the index block is searched for in
            // either case, because its flag bit is reported too.
            if (dump) flag |= DumpInfoBlock(reader, table, dump, variant, ctx);
            const IndexCandidate index = FindLatestIndexBlock(reader, table, variant, ctx);
            if (index.found) {
                flag |= kFoundIndexBlock;
                if (badInfo) flag |= FindBadInfoLocation(reader, table, index, badInfo, variant, ctx);
            }
        }
    }
    // Written on the failure path as well, where it is 0.
    if (flagOut) *flagOut = flag;
    setLogInfo(ctx, "uDumpSysBlockSucsFlag: 0x" + Hex2(flag));
    if (status == 0) {
        SetFirstError(ctx, kDumpSysBlockErrorCode, sub);
        setLogInfo(ctx, "Fail!(ErrorCode= 0x" + Hex2(sub) + ")");
    }
    setLogInfo(ctx, "Exit Ptest DumpSysBlock, Status=" + std::to_string(status));
    return status;
}

}  // namespace

std::uint8_t PtestDumpSysBlock(DriveRef drive, std::uint8_t* paramTable, std::uint8_t* dump, std::uint8_t* badInfo,
                               std::uint8_t* flag, LogCtx* ctx) {
    // The first dump has no boundary output, hence the null pointer. Nothing here catches
    // exceptions, so they pass on to the caller.
    return DumpBody(drive, paramTable, dump, badInfo, flag, nullptr, DumpVariant{false}, ctx);
}

// The unnamed buffer between dump and badInfo is neither read nor written.
std::uint8_t PtestDumpSysBlock2(DriveRef drive, std::uint8_t* paramTable, std::uint8_t* dump, std::uint8_t*,
                                std::uint8_t* badInfo, std::uint8_t* flag, std::uint16_t* boundary, LogCtx* ctx) {
    return DumpBody(drive, paramTable, dump, badInfo, flag, boundary, DumpVariant{true}, ctx);
}

}  // namespace fabprobe

extern "C" FABPROBE_API uint8_t VtlPtestDumpSysBlock(DriveRef drive, uint8_t* paramTable, uint8_t* dump,
                                                     uint8_t* untouched1, uint8_t* untouched2, uint8_t* badInfo,
                                                     uint8_t* flag, uint8_t* report) {
    using namespace fabprobe;
    (void)untouched1;
    (void)untouched2;
    // The two untouched pointers hold their places in the exported signature and are not passed
    // on.
    return RunStepExport(report, "Func:VtlPtestDumpSysBlock Error", HandlerKind::Box, [&](LogCtx* ctx) {
        return PtestDumpSysBlock(drive, paramTable, dump, badInfo, flag, ctx);
    });
}

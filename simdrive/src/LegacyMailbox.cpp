// The drive firmware's LBA mailbox. Knock sectors read in order arm the mailbox; the next
// mailbox read answers the identification and opens it for one command block. A read-type
// block (0xF0) is answered at the next mailbox read, as many sectors as the host reads; a
// write-type block (0xF1) takes the next write to the same sector as its data. While the MPISP
// test firmware runs, the routines with an answer header put one header sector first.
#include "LegacyMailbox.h"

#include <algorithm>
#include <cstring>

#include "DriveCore.h"
#include "simdrive/LegacyMailbox.h"

namespace simdrive {
namespace {

using namespace legacy;

std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Be32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
void PutLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutBe16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

// Routines that answer with a header sector under the test firmware.
bool HasHeader(std::uint8_t sub) {
    constexpr std::uint8_t kHeaderForm[] = {0x04, 0x05, 0x0D, 0x0E, 0x10, 0x11, 0x12,
                                            0x13, 0x14, 0x20, 0x22, 0x2C, 0xA2, 0xA3};
    return std::find(std::begin(kHeaderForm), std::end(kHeaderForm), sub) != std::end(kHeaderForm);
}

// The flash routines name a position by channel and way (CE x dies per CE + die).
PhysicalAddress WayAddress(const DriveCore& drive, int channel, int way, int plane, int block, int page) {
    const int dies = std::max(1, drive.flash.geometry().diesPerCe);
    return PhysicalAddress{channel, way / dies, way % dies, plane, block, page};
}

std::uint32_t PageBytes(const DriveCore& drive) {
    return std::min<std::uint32_t>(static_cast<std::uint32_t>(drive.flash.geometry().pageDataBytes), kPageBufferBytes);
}

}  // namespace

std::uint32_t LegacyMailbox::CommandLba(const DriveCore& drive) const {
    return drive.runMode == RunMode::FinalFirmware ? kIspMailboxLba : kMailboxLba;
}

std::optional<LegacyMailbox::Outcome> LegacyMailbox::Transfer(DriveCore& drive, std::uint32_t lba, std::uint32_t count,
                                                              std::span<std::uint8_t> data, bool write) {
    if (!drive.settings.legacyMailbox) return std::nullopt;
    const auto knock = std::find(std::begin(kKnockLbas), std::end(kKnockLbas), lba);
    const bool mailbox = lba == kMailboxLba || lba == kIspMailboxLba;
    if (knock == std::end(kKnockLbas) && !mailbox) {
        knocks_ = 0;
        return std::nullopt;
    }
    const auto bytes = data.first(std::min<std::size_t>(data.size(), std::size_t{count} * 512));
    if (!write) {
        std::fill(bytes.begin(), bytes.end(), 0);
        if (knock != std::end(kKnockLbas)) {
            const int at = static_cast<int>(knock - std::begin(kKnockLbas));
            knocks_ = at == knocks_ ? knocks_ + 1 : (at == 0 ? 1 : 0);
            return Outcome::Done;
        }
        const bool armed = knocks_ == 4;
        knocks_ = 0;
        if (lba != kMailboxLba) return Outcome::Done;
        if (armed) {
            if (bytes.size() < 512) return Outcome::Failed;
            std::string_view tag = "ROM";
            if (drive.runMode == RunMode::Mpisp) tag = "MPISP";
            if (drive.runMode == RunMode::FinalFirmware) tag = "ISP";
            if (drive.runMode == RunMode::Rdt) tag = "RDT";
            std::memcpy(bytes.data(), tag.data(), tag.size());
            std::memcpy(bytes.data() + kControllerNameAt, kControllerName.data(), kControllerName.size());
            state_ = State::Unlocked;
            code_.clear();
            return Outcome::Done;
        }
        if (state_ != State::AnswerPending) return Outcome::Done;
        state_ = State::Idle;
        return Answer(drive, bytes);
    }
    knocks_ = 0;
    // A write the firmware does not expect (no unlock, another mailbox) is dropped.
    if (lba != CommandLba(drive)) return Outcome::Done;
    switch (state_) {
    case State::Unlocked:
    case State::CodeData:
        if (count == 1 && bytes.size() == 512 && (bytes[0] == 0xF0 || bytes[0] == 0xF1)) {
            std::copy(bytes.begin(), bytes.end(), block_.begin());
            if (bytes[0] == 0xF0) {
                state_ = State::AnswerPending;
            } else if (bytes[1] == 0x28) {
                // The closing block of a code download; it may come more than once.
                state_ = State::Unlocked;
            } else {
                state_ = State::DataPending;
            }
            return Outcome::Done;
        }
        code_.insert(code_.end(), bytes.begin(), bytes.end());
        state_ = State::CodeData;
        return Outcome::Done;
    case State::DataPending:
        state_ = State::Idle;
        return TakeData(drive, bytes);
    default:
        return Outcome::Done;
    }
}

LegacyMailbox::Outcome LegacyMailbox::Answer(DriveCore& drive, std::span<std::uint8_t> out) {
    const std::uint8_t sub = block_[1];
    const std::size_t headerBytes = drive.runMode == RunMode::Mpisp && HasHeader(sub) ? 512 : 0;
    if (out.size() < headerBytes) return Outcome::Failed;
    std::array<std::uint8_t, 512> scratch{};
    std::uint8_t* header = headerBytes ? out.data() : scratch.data();
    auto body = out.subspan(headerBytes);
    header[0] = 1;
    auto& flash = drive.flash;
    const auto& b = block_;
    switch (sub) {
    case 0x04: {   // drive information: the parameter table and the running ISP's code tag
        std::memcpy(body.data(), drive.paramTable.data(), std::min<std::size_t>(body.size(), 512));
        if (body.size() >= kCodeTagAt + kIspCodeTag.size())
            std::memcpy(body.data() + kCodeTagAt, kIspCodeTag.data(), kIspCodeTag.size());
        return Outcome::Done;
    }
    case 0x22:
        std::memcpy(body.data(), drive.paramTable.data(), std::min(body.size(), drive.paramTable.size()));
        return Outcome::Done;
    case 0x0A: {   // one page: the data sectors asked for, the spare sector last
        const PhysicalAddress a = WayAddress(drive, b[9], b[8], b[7], Be16(&b[2]), Be16(&b[4]));
        const std::size_t sectors = body.size() / 512;
        const std::size_t dataSectors = sectors > 1 ? sectors - 1 : sectors;
        const std::size_t pageSectors = static_cast<std::size_t>(flash.geometry().DataSectorsPerPage());
        auto dataOut = body.first(std::min(dataSectors, pageSectors) * 512);
        auto spareOut = sectors > 1 ? body.subspan((sectors - 1) * 512) : std::span<std::uint8_t>();
        drive.timing.Spend(drive.timing.settings().readUs);
        return flash.Read(a, dataOut, spareOut) == FlashResult::Ok ? Outcome::Done : Outcome::Failed;
    }
    case 0x0C: {   // block erase; the answer's first byte says whether it went through
        const PhysicalAddress a = WayAddress(drive, b[9], b[8], b[7], Be16(&b[2]), 0);
        drive.timing.Spend(drive.timing.settings().eraseUs);
        const bool erased = flash.Erase(a) == FlashResult::Ok && drive.RecordErase(a);
        if (!body.empty()) body[0] = erased ? 1 : 0;
        return Outcome::Done;
    }
    case 0x11: {   // dummy program of FBlocks w1..w2, as many as the answer has room to report
        const std::uint32_t total = static_cast<std::uint32_t>(flash.geometry().blocksPerPlane);
        const std::uint32_t start = Le16(&b[2]);
        const std::uint32_t last = Le16(&b[4]);
        PutBe16(header + 64, total);
        if (start >= total || last < start) {
            header[0] = 0;
            header[1] = 0xFE;   // block address over
            return Outcome::Done;
        }
        const std::uint32_t room = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(body.size() / 64));
        const std::uint32_t end = std::min({last, total - 1, start + room - 1});
        const std::uint32_t resultBytes = std::min<std::uint32_t>((end - start + 1) * 64, static_cast<std::uint32_t>(body.size()));
        // Each FBlock's result is its entry of the status slice the host staged in buffer 1.
        drive.memory.Read(kTransferBufferBase + kTransferBufferBytes, body.first(resultBytes));
        const auto stamps = drive.timing.Spend(std::uint64_t{drive.timing.settings().programUs} * (end - start + 1));
        PutLe32(header + 8, stamps.startMicros);
        PutLe32(header + 12, stamps.endMicros);
        PutLe32(header + 16, 0);
        PutLe32(header + 20, resultBytes);
        PutBe16(header + 34, end);
        return Outcome::Done;
    }
    case 0x12:
    case 0x13:
    case 0x14: {   // physical page read, program and erase on 1, 2 or 4 planes
        const int planes = b[10] == 2 || b[10] == 4 ? b[10] : 1;
        bool ok = true;
        for (int i = 0; i < planes; ++i) {
            PhysicalAddress a{b[6], b[7], b[8], b[9] + i, Le16(&b[2]), Le16(&b[4])};
            std::vector<std::uint8_t> page(PageBytes(drive));
            const std::uint32_t at = kPageBufferAddress + kPageBufferBytes * static_cast<std::uint32_t>(i);
            if (sub == 0x12) {
                std::array<std::uint8_t, 512> spare{};
                ok = flash.Read(a, page, spare) == FlashResult::Ok && ok;
                drive.memory.Write(at, page);
                if (i == 0 && body.size() >= 512) std::memcpy(body.data(), spare.data(), spare.size());
            } else if (sub == 0x13) {
                drive.memory.Read(at, page);
                const bool programmed = flash.Program(a, page, {}, b[11]) == FlashResult::Ok && drive.RecordProgram(a);
                if (programmed) drive.CountProgrammedPage();
                ok = programmed && ok;
            } else {
                a.page = 0;
                ok = flash.Erase(a) == FlashResult::Ok && drive.RecordErase(a) && ok;
            }
        }
        header[0] = ok ? 1 : 0;
        PutLe32(header + 16, kPageBufferAddress);
        return Outcome::Done;
    }
    case 0x2A: {   // controller memory
        const std::size_t length = std::min<std::size_t>(body.size(), std::size_t{Be16(&b[10])} * 512);
        drive.memory.Read(Be32(&b[4]), body.first(length));
        return Outcome::Done;
    }
    default:       // the other routines answer an empty result
        return Outcome::Done;
    }
}

LegacyMailbox::Outcome LegacyMailbox::TakeData(DriveCore& drive, std::span<const std::uint8_t> in) {
    const auto& b = block_;
    switch (b[1]) {
    case 0x2B: {   // controller memory, by address or by transfer-buffer index
        const std::uint32_t address =
            b[2] == 1 ? kTransferBufferBase + kTransferBufferBytes * b[3] : Be32(&b[4]);
        const std::size_t length = std::min<std::size_t>(in.size(), std::size_t{Be16(&b[10])} * 512);
        drive.memory.Write(address, in.first(length));
        return Outcome::Done;
    }
    case 0x0B: {   // one page with the plane's spare slot from the block
        const PhysicalAddress a = WayAddress(drive, b[9], b[8], b[7], Be16(&b[2]), Be16(&b[4]));
        if (a.plane < 0 || a.plane > 7) return Outcome::Failed;
        std::array<std::uint8_t, 512> spare{};
        std::memcpy(spare.data() + a.plane * 32, b.data() + 256 + a.plane * 32, 32);
        const std::size_t pageBytes = static_cast<std::size_t>(drive.flash.geometry().pageDataBytes);
        drive.timing.Spend(drive.timing.settings().programUs);
        const bool ok = drive.flash.Program(a, in.first(std::min(in.size(), pageBytes)), spare, b[10]) ==
                            FlashResult::Ok &&
                        drive.RecordProgram(a);
        if (ok) drive.CountProgrammedPage();
        return ok ? Outcome::Done : Outcome::Failed;
    }
    default:
        return Outcome::Done;
    }
}

std::optional<bool> SimulatedDrive::MailboxTransfer(std::uint32_t lba, std::uint32_t count, std::span<std::uint8_t> data,
                                                    bool write) {
    std::lock_guard guard(core_->lock);
    if (!core_->settings.legacyMailbox) return std::nullopt;
    auto outcome = core_->mailbox.Transfer(*core_, lba, count, data, write);
    if (!outcome) return std::nullopt;
    return *outcome == LegacyMailbox::Outcome::Done;
}

}  // namespace simdrive

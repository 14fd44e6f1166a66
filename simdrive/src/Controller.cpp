// The controller: run modes, the command path of one drive (faults, dispatch, timing, debug
// information) and the standard admin commands.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "DriveCore.h"
#include "IdentityFromMpInfo.h"
#include "Faults.h"
#include "FirmwareUpdate.h"
#include "RdtFirmware.h"
#include "UsageLogs.h"
#include "SystemArea.h"
#include "VendorCommands.h"
#include "platform/Clock.h"

namespace simdrive {
namespace {

// Identify answers it twice, at byte 0 and again at byte 2.
constexpr std::uint16_t kPciVendorId = 0xFAB0;
// Stands in when the drive's hostTimeoutSeconds is zero.
constexpr std::uint32_t kDefaultHostTimeoutSeconds = 60;

// The info-block writer marks page 0 of each system block with 0xE1 in its spare slot; a
// controller boots its firmware from a block that carries that mark.
bool IsBootPage(int page, const StoredPage& stored) {
    // The slot byte counts only on a page stored with a slot, and only page 0 of a block can carry
    // the mark.
    return page == 0 && stored.hasSlot && stored.slot[0] == 0xE1;
}

// Cuts text longer than the field and pads shorter text with spaces, so "SIM1.0" in 8 bytes ends
// in two spaces. There is no bounds check: at + width must lie within out.
void PutText(std::span<std::uint8_t> out, std::size_t at, std::size_t width, std::string_view text) {
    for (std::size_t i = 0; i < width; ++i) out[at + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
}

// Lowest byte first, so 0x00010400 in 4 bytes becomes 00 04 01 00. It does not check out's size,
// and bytes may be at most 8, the width of value.
void PutLe(std::span<std::uint8_t> out, std::size_t at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// What the drive reports before the MP information is consulted: the simulation's own serial
// and model, and its run mode (or the final firmware's revision) as the revision.
struct Identity {
    std::string serial, model, revision;
};

Identity IdentityOf(const DriveCore& drive) {
    return {drive.settings.serial, drive.settings.model,
            std::string(drive.runMode == RunMode::FinalFirmware ? "SIM1.0" : RunModeName(drive.runMode))};
}

}  // namespace

// These names are both what ParseRunMode accepts and the revision Identify reports outside the
// final firmware, so changing one changes both. A value outside the enum reads as "ROM".
std::string_view RunModeName(RunMode mode) {
    switch (mode) {
        case RunMode::Rom: return "ROM";
        case RunMode::Mpisp: return "MPISP";
        case RunMode::FinalFirmware: return "FinalFW";
        case RunMode::Rdt: return "RDT";
    }
    return "ROM";
}

// The whole text must match a name, ignoring case: "rdt" is accepted, "RD" is not. On failure mode
// keeps the value the caller gave it.
bool ParseRunMode(std::string_view text, RunMode& mode) {
    for (RunMode m : {RunMode::Rom, RunMode::Mpisp, RunMode::FinalFirmware, RunMode::Rdt}) {
        const auto name = RunModeName(m);
        if (text.size() == name.size() &&
            std::equal(text.begin(), text.end(), name.begin(), [](char a, char b) {
                // The cast matters because tolower is undefined for negative values, which a plain
                // char above 0x7F can have.
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            })) {
            mode = m;
            return true;
        }
    }
    return false;
}

// A tag longer than its window is cut to fit, and a shorter one is followed by zeros.
ControllerMemory::ControllerMemory(std::string romTag) {
    romTag_.fill(0);
    std::memcpy(romTag_.data(), romTag.data(), std::min(romTag.size(), romTag_.size()));
}

// Resolves each byte on its own, so a read may cross pages or run in and out of the tag window.
// Address 0x40040010 is offset 0x10 of the page keyed 0x40040000; a page that was not written
// reads as zeros and is not created.
void ControllerMemory::Read(std::uint32_t address, std::span<std::uint8_t> out) const {
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::uint64_t at = static_cast<std::uint64_t>(address) + i;
        // The tag is looked at before the pages, so bytes that Write stored at these addresses do
        // not show in a read.
        if (at >= kRomTagAddress && at < kRomTagAddress + romTag_.size()) {
            out[i] = romTag_[at - kRomTagAddress];
            continue;
        }
        auto it = pages_.find(static_cast<std::uint32_t>(at & ~0xFFFull));
        out[i] = it == pages_.end() ? 0 : it->second[at & 0xFFF];
    }
}

void ControllerMemory::Write(std::uint32_t address, std::span<const std::uint8_t> in) {
    for (std::size_t i = 0; i < in.size(); ++i) {
        const std::uint64_t at = static_cast<std::uint64_t>(address) + i;
        // Pages of 4 KB come into being on their first write. Zeroing a new one keeps the bytes
        // around a partial write reading the same as they did while the page was absent.
        auto [it, fresh] = pages_.try_emplace(static_cast<std::uint32_t>(at & ~0xFFFull));
        if (fresh) it->second.fill(0);
        it->second[at & 0xFFF] = in[i];
    }
}

// Builds the drive in memory from its settings alone. LoadState has to follow before saved flash
// content, usage, run mode and namespaces take effect.
DriveCore::DriveCore(std::size_t driveIndex, const DriveSettings& driveSettings, const FlashPart& part,
                     std::filesystem::path folder)
    : index(driveIndex),
      settings(driveSettings),
      stateFolder(std::move(folder)),
      flash(part, driveSettings.seed, driveSettings.missingChannels, driveSettings.missingCes),
      timing(driveSettings.timing),
      memory(driveSettings.romTag),
      runMode(driveSettings.runMode),
      faults(driveSettings.faults) {
    flash.SetSilentCes(faults.silentCes);
    // The drive information carries the flash id of the first populated position.
    for (int ch = 0; ch < kMaxChannels; ++ch)
        for (int ce = 0; ce < kMaxCesPerChannel; ++ce)
            if (flash.Populated(ch, ce) && paramTable[driveinfo::kFlashIdAt] == 0)
                std::memcpy(paramTable.data() + driveinfo::kFlashIdAt, part.flashId.data(), 8);
    // Gives the debug information a valid tag and run mode before the first command has run.
    BuildDebugInfo(NvmeCommand(), true, debuginfo::kStatusOk, {});
    namespaces.InitInMemory(driveSettings.namespaceSectors);
}

// With an empty folder the drive lives in memory only and this succeeds without doing anything.
// Otherwise the steps depend on their order: the journal gets the flash before the boot-block scan
// walks it, and the run mode and erased flag are set before the system area boots. The first
// failure ends the load with the earlier steps already applied.
platform::Expected<void> DriveCore::LoadState() {
    if (stateFolder.empty()) return {};
    std::error_code ec;
    std::filesystem::create_directories(stateFolder, ec);
    if (ec) return platform::MakeError(stateFolder.string() + ": cannot create the state folder: " + ec.message());
    if (auto r = journal.Open(stateFolder / "flash.journal", flash); !r) return r;
    flash.ForEach(
        [&](std::uint64_t key, const StoredPage& page) {
            // The low 16 bits of a page key are the page, the rest is the block key: 0x120000 is
            // page 0 of block key 0x12. RecordProgram and RecordErase use the same block keys
            // through flash.BlockKey, so the set stays consistent after loading.
            if (IsBootPage(static_cast<int>(key & 0xFFFF), page)) bootBlocks.insert(key >> 16);
        },
        [](std::uint64_t) {});
    auto counted = usageFile.Open(stateFolder / "usage.bin");
    if (!counted) return platform::MakeError(counted.error());
    usage = *counted;
    auto state = ReadControllerState(stateFolder / "controller.ini", ControllerState{settings.runMode});
    if (!state) return platform::MakeError(state.error());
    runMode = state->runMode;
    systemAreaErased = state->systemAreaErased;
    BootSystemArea(*this, false);
    return namespaces.Open(stateFolder, settings.namespaceSectors);
}

// Saves the erased flag along with the run mode, so a change to either one has to end in this
// call.
void DriveCore::PersistRunMode() {
    if (stateFolder.empty()) return;
    // A failed write leaves the previous file; the drive itself goes on in its new mode.
    (void)WriteControllerState(stateFolder / "controller.ini", ControllerState{runMode, systemAreaErased});
}

// Setting the current mode again does nothing: no file is written and no reliability test runs. On
// a real change the mode is saved first, so the file already names Rdt while that firmware runs.
void DriveCore::SetRunMode(RunMode mode) {
    if (mode == runMode) return;
    runMode = mode;
    PersistRunMode();
    if (mode == RunMode::Rdt) (void)RunRdtFirmware(*this);
}

// Picks the next mode by the first case that fits, with Rom when none does. ResetToRom fits none
// of them. PowerOn can only find the final firmware, through a boot block or an installed program;
// the downloaded image and the configured starting modes count on a plain Reset alone.
void DriveCore::Boot(BootSource source) {
    RunMode next = RunMode::Rom;
    // With its system blocks wiped the ROM finds no firmware, wherever other copies lie.
    if (source == BootSource::Reset && downloadedSectors > 0)
        next = RunMode::Mpisp;
    else if (source != BootSource::ResetToRom && !systemAreaErased && (!bootBlocks.empty() || program.firmwareInstalled))
        next = RunMode::FinalFirmware;
    // A drive that came from its burn-in keeps the reliability-test firmware in its system
    // area until a run writes the information block: a plain reset restarts that firmware.
    else if (source == BootSource::Reset && settings.runMode == RunMode::Rdt && !systemAreaErased)
        next = RunMode::Rdt;
    // Likewise a drive that came finished keeps its final firmware.
    else if (source == BootSource::Reset && settings.runMode == RunMode::FinalFirmware && !systemAreaErased)
        next = RunMode::FinalFirmware;
    // Overrides whatever was chosen above, but only on power-on and once the fault's command count
    // has passed.
    if (source == BootSource::PowerOn && faults.romAfterPowerOn && FaultsActive()) next = RunMode::Rom;
    // From here on the state that does not survive a restart is dropped. This must come after the
    // choice of mode, which still needs downloadedSectors.
    tcg = TcgState{};
    downloadArea.clear();
    downloadArea.shrink_to_fit();
    downloadedSectors = 0;
    memory.Clear();
    cardModeTable.clear();
    // The mode changes before the system area boots, so BootSystemArea works on a drive already in
    // its new mode.
    SetRunMode(next);
    BootSystemArea(*this, next == RunMode::FinalFirmware);
}

// Unlike Boot, this keeps the download area, the card-mode table and the security state.
void DriveCore::StartDownloadedImage() {
    // The image now runs; it is no longer waiting for a reset to start it.
    downloadedSectors = 0;
    memory.Clear();
    SetRunMode(RunMode::Mpisp);
}

// The page must already be in the flash array, since its stored content is what goes to the
// journal. False means that the page was not found or the journal could not be written.
bool DriveCore::RecordProgram(const PhysicalAddress& address) {
    const StoredPage* page = flash.Find(address);
    if (!page) return false;
    if (IsBootPage(address.page, *page)) {
        bootBlocks.insert(flash.BlockKey(address));
        // A new boot page starts the count of wiped blocks over: the whole system area must be
        // erased again before it counts as erased.
        systemBlocksWiped.clear();
        if (systemAreaErased) {
            systemAreaErased = false;
            PersistRunMode();
        }
    }
    return journal.AppendProgram(flash.PageKey(address), *page).ok();
}

// Collects erased blocks 0 to 19 on CE 0 and sets systemAreaErased once every populated channel
// has lost all of them. From then on Boot no longer picks the final firmware, even with boot
// blocks elsewhere, until RecordProgram sees a new boot page.
void DriveCore::NoteSystemBlockErased(const PhysicalAddress& block) {
    constexpr int kBootRomBlocks = 20;
    if (block.ce != 0 || block.block >= kBootRomBlocks || systemAreaErased) return;
    // Channel and block share one number: channel 1, block 3 is 259. Blocks stay below 20, so two
    // channels cannot collide.
    systemBlocksWiped.insert(block.channel * 256 + block.block);
    // A flash with fewer than 20 blocks per plane could never complete the set without this limit;
    // with 12, blocks 0 to 11 are enough.
    const int blocks = std::min(kBootRomBlocks, flash.geometry().blocksPerPlane);
    for (int ch = 0; ch < flash.geometry().channels; ++ch) {
        // A channel without CE 0 can never report an erase, so waiting for it would keep the flag
        // from being set.
        if (!flash.Populated(ch, 0)) continue;
        for (int b = 0; b < blocks; ++b)
            if (!systemBlocksWiped.count(ch * 256 + b)) return;
    }
    systemAreaErased = true;
    PersistRunMode();
}

// Counts a full page of data sectors, in the same counter WriteSectors adds to, and stores it at
// once.
void DriveCore::CountProgrammedPage() {
    usage.sectorsWritten += static_cast<std::uint64_t>(flash.geometry().DataSectorsPerPage());
    usageFile.Store(usage);
}

// Updates the boot-block set and the journal but not the flash array itself, whereas
// RecordGrownBad also marks the block there.
bool DriveCore::RecordErase(const PhysicalAddress& block) {
    bootBlocks.erase(flash.BlockKey(block));
    return journal.AppendErase(flash.BlockKey(block)).ok();
}

bool DriveCore::RecordGrownBad(const PhysicalAddress& block) {
    flash.MarkGrownBad(block);
    return journal.AppendGrownBad(flash.BlockKey(block)).ok();
}

// Rewrites the whole block, which leaves the detail area zero; a caller with details must copy
// them in afterwards. The run mode is read at the time of the call, so a command that switches
// modes is described with the new one.
void DriveCore::BuildDebugInfo(const NvmeCommand& command, bool completed, std::uint8_t statusCode,
                               TimingModel::Stamps stamps) {
    debugInfo.fill(0);
    std::memcpy(debugInfo.data(), debuginfo::kTag.data(), debuginfo::kTag.size());
    debugInfo[debuginfo::kRunModeAt] = static_cast<std::uint8_t>(runMode);
    debugInfo[debuginfo::kCompletedAt] = completed ? 1 : 0;
    debugInfo[debuginfo::kStatusAt] = statusCode;
    debugInfo[debuginfo::kOpcodeAt] = command.Opcode();
    debugInfo[debuginfo::kSubOperationAt] = command.SubOperation();
    debugInfo[debuginfo::kModeByteAt] = command.ModeByte();
    PutLe(debugInfo, debuginfo::kSequenceAt, sequence, 4);
    PutLe(debugInfo, debuginfo::kStartMicrosAt, stamps.startMicros, 4);
    PutLe(debugInfo, debuginfo::kEndMicrosAt, stamps.endMicros, 4);
}

// Submit counts a command before asking, so with afterCommands at 0 the first command is already
// affected, and with 5 the sixth is. Sector reads and writes do not add to the count.
bool DriveCore::FaultsActive() const { return commandsRun.load() > faults.afterCommands; }

// Holds the drive's lock for the whole command, apart from the wait of a simulated time-out.
// Commands refused because the drive is gone or its driver stopped are neither observed nor
// counted.
Completion DriveCore::Submit(const NvmeCommand& command, std::span<std::uint8_t> data) {
    std::unique_lock guard(lock);
    if (!powered.load() || vanished.load()) return {status::kNoDrive, 0};
    if (driverStopped.load()) return {status::kDriverStopped, 0};
    if (commandObserver) commandObserver(command, data.size());
    commandsRun.fetch_add(1);
    ++sequence;
    const std::uint8_t op = command.Opcode();
    const std::uint8_t sub = command.SubOperation();
    switch (DecideFault(faults, FaultsActive(), op, sub)) {
        case FaultAction::None:
            return RunAdmin(command, data);
        case FaultAction::Vanish:
            // Submit, ReadSectors and WriteSectors test this flag before anything else.
            vanished.store(true);
            return {status::kNoDrive, 0};
        case FaultAction::Timeout: {
            // Written while the lock is still held, because the debug information is shared with
            // other commands.
            BuildDebugInfo(command, false, debuginfo::kStatusTimeout, timing.Spend(0));
            const std::uint32_t seconds = hostTimeoutSeconds ? hostTimeoutSeconds : kDefaultHostTimeoutSeconds;
            // The host waits out its time-out without holding the drive: the slot's power can
            // go meanwhile, and every later command then finds no drive at once.
            guard.unlock();
            platform::CurrentClock().Sleep(std::chrono::seconds(seconds));
            return {status::kHostTimeout, 0};
        }
        case FaultAction::ErrorStatus:
            // The command's handler does not run; only its command time passes, and the debug
            // information shows it as not completed.
            BuildDebugInfo(command, false, debuginfo::kStatusOk, timing.Spend(timing.settings().commandUs));
            return {faults.errorStatus, 0};
    }
    return {status::kInternalError, 0};
}

// Vendor commands go through the table lookup, the length checks and the debug information; any
// other opcode goes to RunStandardAdmin. The caller must hold the lock.
Completion DriveCore::RunAdmin(const NvmeCommand& command, std::span<std::uint8_t> data) {
    const std::uint8_t op = command.Opcode();
    if (op != opcode::kVendorNoData && op != opcode::kVendorWrite && op != opcode::kVendorRead) {
        timing.Spend(timing.settings().commandUs);
        return RunStandardAdmin(*this, command, data);
    }
    const std::uint8_t sub = command.SubOperation();
    auto fail = [&](std::uint32_t code) {
        BuildDebugInfo(command, false, debuginfo::kStatusOk, timing.Spend(timing.settings().commandUs));
        return Completion{code, 0};
    };
    const VendorCommandRow* row = FindVendorCommand(op, sub, runMode);
    // The second lookup ignores the run mode to tell the two cases apart: a command known in
    // another mode is an invalid opcode now, while an unknown sub-operation is an invalid field.
    if (!row) return fail(FindVendorCommand(op, sub) ? status::kInvalidOpcode : status::kInvalidField);

    // The transfer length comes from CDW10 in dwords; it must be whole sectors, within the
    // row's limits and inside the host's buffer, or nothing moves.
    const std::uint64_t bytes = op == opcode::kVendorNoData ? 0 : static_cast<std::uint64_t>(command.Cdw10()) * 4;
    if (bytes % kSectorBytes != 0 || bytes > data.size()) return fail(status::kInvalidField);
    const std::uint64_t sectors = bytes / kSectorBytes;
    // A row with maxSectors 0 takes its limit from the flash: with 32 data sectors per page it is
    // 33.
    const std::uint64_t maxSectors =
        row->maxSectors ? row->maxSectors : static_cast<std::uint64_t>(flash.geometry().DataSectorsPerPage()) + 1;
    if (sectors < row->minSectors || sectors > maxSectors) return fail(status::kInvalidField);

    // The handler sees exactly the bytes of the transfer, not the rest of the host's buffer.
    // Handlers such as DistinguishGrade write data[0] unchecked and rely on their row's minimum of
    // one sector.
    VendorContext context{*this, command, data.first(static_cast<std::size_t>(bytes))};
    // Taken before the handler runs, so the handler's own running time lies after the arrival
    // passed to Spend. Spend itself must wait for the handler, which sets busyMicros.
    const std::uint32_t arrival = platform::CurrentClock().TickCount();
    const std::uint32_t result = row->handler(context);
    const auto stamps = timing.Spend(timing.settings().commandUs + context.busyMicros, arrival);
    if (row->describedInDebugInfo) {
        BuildDebugInfo(command, Succeeded(result) && context.answerValid, context.debugStatus, stamps);
        // Has to follow BuildDebugInfo, which clears the block. ApplyDebugCode comes last so that
        // a fault can change the finished result.
        std::copy(context.debugDetail.begin(), context.debugDetail.end(), debugInfo.begin() + debuginfo::kDetailAt);
        if (Succeeded(result) && FaultsActive()) ApplyDebugCode(faults, op, sub, debugInfo);
    }
    return {result, 0};
}

// Serves namespace 1 only, and only in the final firmware and Rdt modes. This path does not pass
// through Submit, so it leaves the debug information and the command count alone.
std::uint32_t DriveCore::ReadSectors(std::uint64_t lba, std::uint32_t count, std::span<std::uint8_t> out) {
    std::lock_guard guard(lock);
    if (!powered.load() || vanished.load()) return status::kNoDrive;
    if (driverStopped.load()) return status::kDriverStopped;
    if (runMode != RunMode::FinalFirmware && runMode != RunMode::Rdt) return status::kInvalidNamespace;
    if (static_cast<std::uint64_t>(count) * kSectorBytes > out.size()) return status::kInvalidField;
    const NamespaceInfo* ns = namespaces.Active(1);
    if (!ns) return status::kInvalidNamespace;
    // Subtracting instead of adding lba and count avoids overflow. With a size of 1000, lba 990
    // may take 10 sectors but not 11.
    if (lba > ns->size || count > ns->size - lba) return status::kLbaOutOfRange;
    // One flash read is charged per started group of 32 sectors: 1 and 32 sectors cost one, 33
    // cost two.
    timing.Spend(timing.settings().commandUs + static_cast<std::uint64_t>(timing.settings().readUs) * ((count + 31) / 32));
    usage.sectorsRead += count;
    ++usage.readCommands;
    usageFile.Store(usage);
    if (!namespaces.Read(1, lba, count, out.data())) return status::kUnrecoveredReadError;
    // Faults are applied after the real data is in out, so they can act on it; the usage counters
    // have moved by then even if the read failed.
    return ApplyNamespaceReadFaults(faults, spentNamespaceFaults, lba, count, out);
}

// Follows the checks and the order of ReadSectors, but charges program time and applies no
// namespace faults.
std::uint32_t DriveCore::WriteSectors(std::uint64_t lba, std::uint32_t count, std::span<const std::uint8_t> in) {
    std::lock_guard guard(lock);
    if (!powered.load() || vanished.load()) return status::kNoDrive;
    if (driverStopped.load()) return status::kDriverStopped;
    if (runMode != RunMode::FinalFirmware && runMode != RunMode::Rdt) return status::kInvalidNamespace;
    if (static_cast<std::uint64_t>(count) * kSectorBytes > in.size()) return status::kInvalidField;
    const NamespaceInfo* ns = namespaces.Active(1);
    if (!ns) return status::kInvalidNamespace;
    if (lba > ns->size || count > ns->size - lba) return status::kLbaOutOfRange;
    timing.Spend(timing.settings().commandUs + static_cast<std::uint64_t>(timing.settings().programUs) * ((count + 31) / 32));
    usage.sectorsWritten += count;
    ++usage.writeCommands;
    usageFile.Store(usage);
    // A memory-only drive keeps no namespace data.
    return namespaces.Write(1, lba, count, in.data()) ? status::kSuccess : status::kWriteFault;
}

// Namespace commands get the first look; when RunNamespaceAdmin takes one, its answer stands and
// the switch is not reached.
Completion RunStandardAdmin(DriveCore& drive, const NvmeCommand& command, std::span<std::uint8_t> data) {
    if (Completion answer; RunNamespaceAdmin(drive, command, data, answer)) return answer;
    switch (command.Opcode()) {
        case opcode::kIdentify: {
            if (data.size() < 4096) return {status::kInvalidField, 0};
            auto out = data.first(4096);
            // Fields not set below are therefore reported as zero.
            std::fill(out.begin(), out.end(), 0);
            const std::uint8_t cns = static_cast<std::uint8_t>(command.Cdw10());
            if (cns == 1) {
                PutLe(out, 0, kPciVendorId, 2);
                PutLe(out, 2, kPciVendorId, 2);
                const Identity id = IdentityOf(drive);
                PutText(out, 4, 20, id.serial);
                PutText(out, 24, 40, id.model);
                PutText(out, 64, 8, id.revision);
                // The field is a power of two: 2^5 = 32 pages, or 128 KB.
                out[77] = 5;                     // largest transfer: 32 pages of 4 KB
                PutLe(out, 80, 0x00010400, 4);   // NVMe 1.4
                // Each half of these two bytes is a power of two: 2^6 = 64-byte submission entries
                // here and 2^4 = 16-byte completion entries in the next.
                out[512] = 0x66;
                out[513] = 0x44;
                out[256] = 0x08;                 // namespace management and attachment
                PutLe(out, 280, drive.namespaces.Total() * kSectorBytes, 8);         // total NVM capacity
                PutLe(out, 296, drive.namespaces.Unallocated() * kSectorBytes, 8);   // unallocated
                PutLe(out, 516, kMaxNamespaces, 4);
                // Runs after the simulation's own identity is in place so that it can replace it;
                // the changed serial and model below are written later still and win over both.
                AnswerIdentityFromMpInfo(drive, cns, out);
                // A change record that passed its digest check names the drive from then on.
                if (!drive.program.changedSerial.empty()) PutText(out, 4, 20, drive.program.changedSerial);
                if (!drive.program.changedModel.empty()) PutText(out, 24, 40, drive.program.changedModel);
                // Adds to the bits set earlier instead of replacing them: 0x08 becomes 0x09.
                if (drive.settings.securitySupported) out[256] |= 0x01;   // OACS: Security Send/Receive
                return {status::kSuccess, 0};
            }
            return {status::kInvalidField, 0};
        }
        case opcode::kGetLogPage: {
            const std::uint8_t logId = static_cast<std::uint8_t>(command.Cdw10());
            // The count is zero-based and in dwords: 127 means 128 dwords, or 512 bytes. The
            // length can thus never be zero.
            const std::uint64_t bytes = ((static_cast<std::uint64_t>(command.Cdw10() >> 16) & 0xFFF) + 1) * 4;
            const std::uint64_t pageBytes = logId == 0xC6 ? 1024 : 512;
            // A request may be shorter than the page, but not longer than the page or the host's
            // buffer.
            if (bytes > data.size() || bytes > pageBytes) return {status::kInvalidField, 0};
            if (!FillLogPage(drive, logId, data.first(static_cast<std::size_t>(bytes)))) return {status::kInvalidField, 0};
            return {status::kSuccess, 0};
        }
        // Accepted without changing anything in the drive.
        case opcode::kSetFeatures:
            return {status::kSuccess, 0};
        case opcode::kFirmwareCommit:
        case opcode::kFirmwareImageDownload:
            return RunFirmwareUpdate(drive, command, data);
        case kSecuritySendOpcode:
        case kSecurityReceiveOpcode:
            return RunSecurityCommand(drive, command, data);
        default:
            return {status::kInvalidOpcode, 0};
    }
}

}  // namespace simdrive

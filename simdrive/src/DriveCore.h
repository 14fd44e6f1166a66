#pragma once
// Everything one drive is made of, behind the drive's own lock. The controller's firmware
// behaviour (Controller.cpp, VendorCommands.cpp) works on it with the lock held.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "FlashArray.h"
#include "LegacyMailbox.h"
#include "NamespaceFaults.h"
#include "Namespaces.h"
#include "Persistence.h"
#include "TcgResponder.h"
#include "TimingModel.h"
#include "platform/Expected.h"
#include "simdrive/DebugInfo.h"
#include "simdrive/NvmeCommand.h"
#include "simdrive/SimulatedDrive.h"
#include "simdrive/SimulationFile.h"

namespace simdrive {

inline constexpr std::size_t kParamTableBytes = 1024;
// The download area holds the largest test firmware image (16,384 sectors) plus the zero
// padding of its last 64-sector chunk.
inline constexpr std::uint32_t kMaxDownloadSectors = 16384 + 64;

// Controller memory: sparse 4 KB pages; the boot ROM's tag reads the same whatever is written.
class ControllerMemory {
public:
    explicit ControllerMemory(std::string romTag);
    void Read(std::uint32_t address, std::span<std::uint8_t> out) const;
    void Write(std::uint32_t address, std::span<const std::uint8_t> in);
    void Clear() { pages_.clear(); }

private:
    std::array<std::uint8_t, 16> romTag_{};
    std::map<std::uint32_t, std::array<std::uint8_t, 4096>> pages_;
};

// What the program's own vendor commands leave in the controller (its memory and its one-time
// fuses); the flash side of these commands is the firmware's business and not modelled.
struct ProgramCommandState {
    std::vector<std::uint8_t> efuseKey;         // downloaded, not yet burnt
    bool efuseBurnt = false;
    bool productionFlag = false;
    std::uint32_t indexBlockWrites = 0;
    std::uint32_t smartClears = 0;
    std::vector<std::uint8_t> mpInfo;           // the 8 KB MP-information record
    std::vector<std::uint8_t> changeRecord;     // the serial/model change record
    std::vector<std::uint8_t> psidBlock;
    std::vector<std::uint8_t> spiRom;
    std::vector<std::uint8_t> bootIsp;
    std::vector<std::uint8_t> ispImage;         // the ISP pieces received so far, in order
    std::uint32_t ispChunks = 0;
    std::uint32_t firmwarePretestRuns = 0;
    // The firmware pretest's install: a boot ISP, an ISP image and an MP-information record
    // taken by the test firmware, then the index block written. A plain reset then boots the
    // final firmware, as it would from system blocks.
    bool firmwareInstalled = false;
    // What a change record that passed its digest check set; empty = unchanged.
    std::string changedSerial;
    std::string changedModel;
    // The standard firmware update: the image pieces by offset, and what a commit activated.
    std::vector<std::uint8_t> firmwareUpdateImage;
    std::vector<std::uint8_t> committedFirmware;
    std::uint32_t firmwareCommits = 0;
};

class DriveCore {
public:
    DriveCore(std::size_t index, const DriveSettings& settings, const FlashPart& part,
              std::filesystem::path stateFolder);

    // Loads the drive's state folder (nothing there = a fresh drive). Empty folder path = the
    // drive lives in memory only.
    platform::Expected<void> LoadState();

    Completion Submit(const NvmeCommand& command, std::span<std::uint8_t> data);
    std::uint32_t ReadSectors(std::uint64_t lba, std::uint32_t count, std::span<std::uint8_t> out);
    std::uint32_t WriteSectors(std::uint64_t lba, std::uint32_t count, std::span<const std::uint8_t> in);

    // Boot as the controller does: a reset that forces the ROM stays in the ROM; a plain reset
    // runs a downloaded image that has not been started yet as the test firmware, otherwise the
    // firmware in the system blocks, or the ROM when there is none. Power-on forgets anything
    // downloaded (it lived in controller memory).
    enum class BootSource { PowerOn, Reset, ResetToRom };
    void Boot(BootSource source = BootSource::Reset);
    // The last piece of a download arrived: the image starts as the test firmware.
    void StartDownloadedImage();
    void SetRunMode(RunMode mode);

    // Called by the firmware after a flash change, keeps the journal and the boot blocks.
    // False when the state folder could not take the change: the command then fails, so a
    // later process never misses what this one reported as done.
    bool RecordProgram(const PhysicalAddress& address);
    bool RecordErase(const PhysicalAddress& block);
    // A page the host had programmed counts as written in the health log, as its namespace
    // writes do: a drive an MP run wrote reports it, a fresh one (whose firmware wrote only its
    // own tables) reports nothing.
    void CountProgrammedPage();
    bool RecordGrownBad(const PhysicalAddress& block);
    // The erase command wiped this block (see systemBlocksWiped).
    void NoteSystemBlockErased(const PhysicalAddress& block);

    void BuildDebugInfo(const NvmeCommand& command, bool completed, std::uint8_t statusCode,
                        TimingModel::Stamps stamps);

    // --- state; guarded by lock unless atomic ---
    mutable std::mutex lock;
    const std::size_t index;
    const DriveSettings settings;
    const std::filesystem::path stateFolder;
    FlashArray flash;
    TimingModel timing;
    ControllerMemory memory;
    RunMode runMode = RunMode::Rom;
    std::vector<std::uint8_t> downloadArea;
    std::uint32_t downloadedSectors = 0;
    std::array<std::uint8_t, kParamTableBytes> paramTable{};
    std::array<std::uint8_t, debuginfo::kBytes> debugInfo{};
    // The block-status scans: the parameter sector of the next original scan and the reference
    // entries of the next erase scan, as the host last sent them.
    std::vector<std::uint8_t> scanParameters;
    std::vector<std::uint8_t> referenceEntries;
    // The parameter table the host last sent with the card mode (empty before): the firmware
    // takes its channel and CE maps and its interleaves from it.
    std::vector<std::uint8_t> cardModeTable;
    // Tests: sees every admin command the drive is handed, before it runs.
    std::function<void(const NvmeCommand&, std::size_t)> commandObserver;
    std::unordered_set<std::uint64_t> bootBlocks;
    FlashJournal journal;
    UsageFile usageFile;
    NamespaceSet namespaces;
    FaultSettings faults;
    SpentNamespaceFaults spentNamespaceFaults;
    std::uint32_t hostTimeoutSeconds = 0;
    std::uint32_t sequence = 0;
    LegacyMailbox mailbox;   // only for drives whose settings switch it on
    std::atomic<bool> powered{true};
    std::atomic<bool> vanished{false};
    std::atomic<bool> driverStopped{false};
    // Power cuts the host driver did not let go of the drive before (a surprise removal).
    std::atomic<std::uint64_t> powerLostUnderDriver{0};
    std::atomic<std::uint64_t> commandsRun{0};
    ProgramCommandState program;
    TcgState tcg;
    // The boot ROM looks for the firmware in FBlocks 0..19 of CE 0 on every channel. The blocks
    // there that the erase command has wiped since the last information page was written, as
    // channel x 256 + FBlock; once all are wiped the drive has no firmware to boot but its ROM.
    std::unordered_set<int> systemBlocksWiped;
    bool systemAreaErased = false;
    UsageCounters usage;

    // Whether the drive's faults have started (they wait for their command count).
    bool FaultsActive() const;

private:
    Completion RunAdmin(const NvmeCommand& command, std::span<std::uint8_t> data);
    void PersistRunMode();
};

// The standard admin commands the hosts send (Identify, Get Log Page).
Completion RunStandardAdmin(DriveCore& drive, const NvmeCommand& command, std::span<std::uint8_t> data);

}  // namespace simdrive

/*
 * Builds a set of simulated drives and tester boards from settings and routes calls to them by
 * drive index or slot number. Open locks the state folder, brings each drive up from its stored
 * state and then makes the boards. ForProcess does this at most once on first use and keeps either
 * the simulation or the error for later callers. Admin commands go through SubmitAdmin to the
 * drive at an index, while power goes by slot, so drives that share a slot are switched together.
 */
#include "simdrive/Simulation.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "DriveCore.h"
#include "RdtFirmware.h"
#include "simdrive/TesterBoard.h"

namespace simdrive {

// Also runs when Open fails half way, since the partly built object is dropped there. The lock has
// to outlast the drives, or another process could enter the folder while a journal here is still
// open.
Simulation::~Simulation() {
    drives_.clear();   // their journals close first
    if (stateLockFd_ >= 0) ::close(stateLockFd_);   // closing releases the lock
}

platform::Expected<std::unique_ptr<Simulation>> Simulation::Open(const std::filesystem::path& file,
                                                                 const std::filesystem::path& stateFolder) {
    auto settings = ReadSimulationFile(file, stateFolder);
    if (!settings) return platform::MakeError(settings.error());
    return Open(*settings);
}

platform::Expected<std::unique_ptr<Simulation>> Simulation::Open(const SimulationSettings& settings) {
    std::unique_ptr<Simulation> sim(new Simulation());
    sim->settings_ = settings;
    const auto& folder = settings.stateFolder;
    // With no state folder nothing is created or locked, and the drives below are given the empty
    // path.
    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec || !std::filesystem::is_directory(folder, ec))
            return platform::MakeError(folder.string() + ": the simulation's state folder cannot be created (named by " +
                                       settings.file.string() + ")");
        const auto lockPath = folder / ".lock";
        // LOCK_NB makes a second process fail at once instead of waiting. O_CLOEXEC keeps a
        // program started by exec from inheriting the descriptor and holding the lock past the
        // destructor.
        sim->stateLockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (sim->stateLockFd_ < 0 || ::flock(sim->stateLockFd_, LOCK_EX | LOCK_NB) != 0)
            return platform::MakeError(folder.string() + ": the simulation's state folder is in use by another process");
    }
    for (std::size_t i = 0; i < settings.drives.size(); ++i) {
        const auto& d = settings.drives[i];
        const FlashPart* part = settings.FindFlashPart(d.flashPart);
        if (!part) return platform::MakeError(settings.file.string() + ": [" + d.section + "] has no flash part");
        // Each pass either adds a drive or leaves Open, so i is both the drive's index and its
        // place in drives_. Its state goes in a subfolder named after its section.
        auto core = std::make_unique<DriveCore>(i, d, *part, folder.empty() ? folder : folder / d.section);
        if (auto loaded = core->LoadState(); !loaded) return platform::MakeError(loaded.error());
        // A drive that comes up in its RDT firmware runs its test before the host sees it.
        if (core->runMode == RunMode::Rdt) (void)RunRdtFirmware(*core);
        sim->drives_.push_back(std::unique_ptr<SimulatedDrive>(new SimulatedDrive(std::move(core))));
    }
    for (const auto& board : settings.testerBoards) sim->testerBoards_.push_back(std::make_unique<TesterBoard>(*sim, board));
    return sim;
}

// The environment variable wins and is not checked for existence, so a wrong path there surfaces
// as an error from Open. An empty result means that no simulation is set up.
std::filesystem::path Simulation::FindSimulationFile(const std::filesystem::path& toolFolder) {
    if (const char* named = std::getenv(kSimulationFileVariable); named && *named) return named;
    std::error_code ec;
    const auto inTool = toolFolder / kSimulationFileName;
    if (!toolFolder.empty() && std::filesystem::is_regular_file(inTool, ec)) return inTool;
    return {};
}

namespace {

// The process's simulation. Written only while loading (under the mutex); the command path
// reads the atomic flag and pointer and never takes the mutex.
struct ProcessSimulation {
    std::mutex loadLock;
    std::atomic<bool> loaded{false};
    std::atomic<Simulation*> current{nullptr};
    std::unique_ptr<Simulation> owner;
    std::string failure;
};

ProcessSimulation& TheProcessSimulation() {
    static ProcessSimulation process;
    return process;
}

}  // namespace

// Gives a null pointer, not an error, when no simulation file is found. toolFolder matters only to
// the call that does the loading, and a failed load is not tried again.
platform::Expected<Simulation*> Simulation::ForProcess(const std::filesystem::path& toolFolder) {
    auto& process = TheProcessSimulation();
    if (!process.loaded.load(std::memory_order_acquire)) {
        std::lock_guard guard(process.loadLock);
        // A second thread may have waited on the lock while the first one loaded, so the flag is
        // checked again.
        if (!process.loaded.load()) {
            const auto file = FindSimulationFile(toolFolder);
            if (!file.empty()) {
                std::filesystem::path state;
                if (const char* named = std::getenv(kStateFolderVariable); named && *named) state = named;
                auto opened = Open(file, state);
                if (opened) {
                    process.owner = std::move(*opened);
                    process.current.store(process.owner.get());
                } else {
                    process.failure = opened.error();
                }
            }
            // Set last, after owner, current and failure, so that a thread that sees true also
            // sees them.
            process.loaded.store(true, std::memory_order_release);
        }
    }
    std::lock_guard guard(process.loadLock);
    if (!process.failure.empty()) return platform::MakeError(process.failure);
    return process.current.load();
}

// Passing null clears the loaded flag, so the next ForProcess call searches for a file again.
void Simulation::ReplaceProcessSimulationForTest(std::unique_ptr<Simulation> simulation) {
    auto& process = TheProcessSimulation();
    std::lock_guard guard(process.loadLock);
    process.failure.clear();
    process.owner = std::move(simulation);
    process.current.store(process.owner.get());
    process.loaded.store(process.owner != nullptr);
}

SimulatedDrive* Simulation::Drive(std::size_t index) { return index < drives_.size() ? drives_[index].get() : nullptr; }
const SimulatedDrive* Simulation::Drive(std::size_t index) const {
    return index < drives_.size() ? drives_[index].get() : nullptr;
}

Completion Simulation::SubmitAdmin(std::size_t driveIndex, const NvmeCommand& command, std::span<std::uint8_t> data) {
    SimulatedDrive* drive = Drive(driveIndex);
    if (!drive) return {status::kNoDrive, 0};
    return drive->SubmitAdmin(command, data);
}

// Lists absent drives too, marked by present, so entries line up with drive indexes.
std::vector<DeviceEntry> Simulation::Devices() const {
    std::vector<DeviceEntry> out;
    out.reserve(drives_.size());
    for (const auto& drive : drives_) {
        const auto& s = drive->settings();
        DeviceEntry e;
        e.driveIndex = drive->index();
        e.port = s.port;
        e.slot = s.slot;
        e.transport = s.transport;
        e.pciBus = s.pciBus;
        e.pciDevice = s.pciDevice;
        e.pciFunction = s.pciFunction;
        e.usbPortWord = s.usbPortWord;
        e.locationWord = PciLocationWord(s);
        e.serial = s.serial;
        e.model = s.model;
        e.present = drive->Present();
        out.push_back(std::move(e));
    }
    return out;
}

bool Simulation::DrivePresent(std::size_t driveIndex) const {
    const SimulatedDrive* drive = Drive(driveIndex);
    return drive && drive->Present();
}

void Simulation::SetSlotPower(int slot, bool on) {
    std::lock_guard guard(slotPowerLock_);
    const bool was = SlotPowered(slot);
    for (auto& drive : drives_)
        if (drive->settings().slot == slot) drive->SetSlotPower(on);
    // Only a change from off to on counts. Off, on, on adds one cycle, and an empty slot adds none
    // because it reports as powered.
    if (on && !was) ++slotPowerCycles_[slot];
}

std::uint64_t Simulation::SlotPowerCycles(int slot) const {
    std::lock_guard guard(slotPowerLock_);
    const auto found = slotPowerCycles_.find(slot);
    return found == slotPowerCycles_.end() ? 0 : found->second;
}

TesterBoard* Simulation::TesterBoardAt(std::size_t index) {
    return index < testerBoards_.size() ? testerBoards_[index].get() : nullptr;
}

std::size_t Simulation::PowerBoardCount() const {
    std::size_t count = 0;
    for (const auto& drive : drives_) count += drive->settings().powerBoard ? 1 : 0;
    return count;
}

// The first drive in the slot answers for all, as SetSlotPower switches them together. Takes no
// lock itself, because SetSlotPower calls it with slotPowerLock_ held.
bool Simulation::SlotPowered(int slot) const {
    for (const auto& drive : drives_)
        if (drive->settings().slot == slot) return drive->core_->powered.load();
    return true;   // an empty slot: nothing to switch, reported as on
}

}  // namespace simdrive

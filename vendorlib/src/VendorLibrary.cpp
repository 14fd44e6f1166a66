// The exported functions of VX4807QTDLL.dll, the stand-in for the maker's driver library.
// Callers bind them by name from the test library and from the program; the names, argument
// orders and the meaning of each result are what those callers rely on. Nothing may escape as
// an exception across this boundary.
#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

#include "NvmeIoctlAccess.h"
#include "SimulatedAccess.h"
#include "platform/IniFile.h"
#include "platform/MessageService.h"
#include "platform/Paths.h"
#include "simdrive/NvmeCommand.h"
#include "simdrive/Simulation.h"

#define VENDORLIB_EXPORT extern "C" __attribute__((visibility("default")))

namespace vendorlib {
namespace {

constexpr std::uint32_t kLocationControlCode = 0xE0001C00;

// The tool folder: the parent of the folder that holds this library. The library may have been
// loaded through the tool folder's link to it, so the link is followed to the file itself.
std::filesystem::path ToolFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ToolFolder), &info) == 0 || !info.dli_fname) return {};
    std::error_code ec;
    auto self = std::filesystem::canonical(info.dli_fname, ec);
    if (ec) self = std::filesystem::absolute(info.dli_fname, ec);
    return self.parent_path().parent_path();
}

// The backend is chosen when the drives are first opened; open and close come from one
// thread while no command runs, and the commands read the pointer without a lock.
std::mutex gOpenLock;
std::atomic<DriveAccess*> gAccess{nullptr};
std::unique_ptr<DriveAccess> gOwned;
simdrive::Simulation* gOwnedSimulation = nullptr;
NvmeIoctlAccess* gReal = nullptr;   // gOwned when it is the real-device access

DriveAccess* ChooseAccess() {
    auto simulation = simdrive::Simulation::ForProcess(ToolFolder());
    if (!simulation) {
        // Once per process: the program opens up to six times in a row when it finds nothing.
        static bool shown = false;
        gOwned.reset();
        gOwnedSimulation = nullptr;
        gReal = nullptr;
        if (!std::exchange(shown, true))
            platform::ShowMessage("VX4807QTDLL: the drive simulation could not be started.\n" + simulation.error(),
                                  "VX4807QTDLL", platform::MessageButtons::Ok, platform::MessageIcon::Error);
        return nullptr;
    }
    if (*simulation) {
        if (!gOwned || gOwnedSimulation != *simulation) {
            gOwned = std::make_unique<SimulatedAccess>(**simulation);
            gOwnedSimulation = *simulation;
            gReal = nullptr;
        }
    } else {
        // Kept for the life of the process once made: it holds the rows drives were first given.
        if (!gReal) {
            auto real = std::make_unique<NvmeIoctlAccess>(platform::RealLinuxSystem());
            gReal = real.get();
            gOwned = std::move(real);
            gOwnedSimulation = nullptr;
        }
        // Read at every open, so a station that changes its slot list needs no restart.
        const auto systemIni = platform::ResolvePathCase(ToolFolder() / "System.ini");
        gReal->SetSlotAddresses(
            ParseSlotAddresses(platform::IniFile(systemIni).ReadString(kSlotSection, kSlotKey, "")));
    }
    return gOwned.get();
}

DriveAccess* Access() { return gAccess.load(std::memory_order_acquire); }

template <class Fn>
auto Guarded(Fn&& fn, decltype(fn()) onError) noexcept -> decltype(fn()) {
    try {
        return fn();
    } catch (...) {
        return onError;
    }
}

std::uint32_t Failure(std::uint32_t status) { return status ? status : kNoDrive; }

// Builds and runs one standard admin command for the functions that are not raw pass-through.
std::uint32_t RunAdmin(int index, std::uint8_t opcode, std::uint32_t nsid, std::uint32_t cdw10, std::uint8_t* data,
                       std::uint32_t length) {
    DriveAccess* access = Access();
    if (!access) return kNoDrive;
    simdrive::NvmeCommand command;
    command.SetOpcode(opcode);
    command.SetDword(1, nsid);
    command.SetDword(10, cdw10);
    return access->Admin(index, command.bytes().data(), data, length);
}

}  // namespace
}  // namespace vendorlib

using namespace vendorlib;

VENDORLIB_EXPORT unsigned int _OpenLib() {
    return Guarded([]() -> unsigned int {
        std::lock_guard guard(gOpenLock);
        DriveAccess* access = ChooseAccess();
        gAccess.store(access, std::memory_order_release);
        if (!access) return 0;
        const int count = access->Open();
        return static_cast<unsigned int>(std::min(count, 255));
    }, 0u);
}

VENDORLIB_EXPORT unsigned int _CloseLib() {
    return Guarded([]() -> unsigned int {
        std::lock_guard guard(gOpenLock);
        if (DriveAccess* access = Access()) access->Close();
        return 0;
    }, 0u);
}

// Low byte 0 = the drive completed the command without error.
VENDORLIB_EXPORT unsigned int _NVMePassThruVendor(int index, unsigned char* buffer, unsigned int length,
                                                  unsigned char* command) {
    return Guarded([&]() -> unsigned int {
        DriveAccess* access = Access();
        if (!access) return kNoDrive;
        return access->Admin(index, command, buffer, length);
    }, kNoDrive);
}

VENDORLIB_EXPORT unsigned int _ReadSector(int index, unsigned int lba, unsigned int count, unsigned char* buffer) {
    return Guarded([&]() -> unsigned int {
        DriveAccess* access = Access();
        return access ? access->ReadSectors(index, lba, count, buffer) : kNoDrive;
    }, kNoDrive);
}

VENDORLIB_EXPORT unsigned int _WriteDiskSector(int index, unsigned int lba, unsigned int count, unsigned char* buffer) {
    return Guarded([&]() -> unsigned int {
        DriveAccess* access = Access();
        return access ? access->WriteSectors(index, lba, count, buffer) : kNoDrive;
    }, kNoDrive);
}

// The third value is the caller's time-out, which the drive's own time-out setting governs.
VENDORLIB_EXPORT unsigned int _NVMeReadLba(int index, unsigned char* buffer, unsigned int lba, unsigned int count,
                                           unsigned int /*timeout*/) {
    return _ReadSector(index, lba, count, buffer);
}

VENDORLIB_EXPORT unsigned int _NVMeWriteLba(int index, unsigned char* buffer, unsigned int lba, unsigned int count,
                                            unsigned int /*timeout*/) {
    return _WriteDiskSector(index, lba, count, buffer);
}

// 4096 bytes of the controller (controller != 0) or of namespace nsid. The flag is a full
// 32-bit argument, as the test library passes it. Unlike the other functions the callers take
// a non-zero answer as success: 1 = done, 0 = failed.
VENDORLIB_EXPORT unsigned int _IdentifyDeviceNVMe(int index, unsigned char* buffer, unsigned int nsid,
                                                  unsigned int controller) {
    return Guarded([&]() -> unsigned int {
        if (!buffer) return 0;
        const std::uint32_t status = controller ? RunAdmin(index, simdrive::opcode::kIdentify, 0, 1, buffer, 4096)
                                                : RunAdmin(index, simdrive::opcode::kIdentify, nsid, 0, buffer, 4096);
        return simdrive::Succeeded(status) ? 1u : 0u;
    }, 0u);
}

// Not part of the NVMe drives this library serves: answers a failure.
VENDORLIB_EXPORT unsigned int _SCSICDBPassThru(int index, unsigned char, unsigned int, unsigned char, unsigned int,
                                               unsigned int) {
    return Guarded([&]() -> unsigned int { return Access() && index >= 0 ? 0xFFu : kNoDrive; }, kNoDrive);
}

VENDORLIB_EXPORT unsigned int _StopDeviceDriverNVMe(int index) {
    return Guarded([&]() -> unsigned int { return Access() ? Access()->StopDriver(index) : kNoDrive; }, kNoDrive);
}

VENDORLIB_EXPORT unsigned int _RecoveryDeviceDriverNVMe(int index) {
    return Guarded([&]() -> unsigned int { return Access() ? Access()->RecoverDriver(index) : kNoDrive; }, kNoDrive);
}

VENDORLIB_EXPORT unsigned int _BusChangedNVMe(int index) {
    return Guarded([&]() -> unsigned int { return Access() ? Access()->BusChanged(index) : kNoDrive; }, kNoDrive);
}

// Seconds; the callers pass the low 16 bits.
VENDORLIB_EXPORT unsigned int _SetDeviceTimeOutNVMe(int index, unsigned short seconds) {
    return Guarded([&]() -> unsigned int { return Access() ? Access()->SetTimeout(index, seconds) : kNoDrive; }, kNoDrive);
}

// Power state 0 through Set Features (power management): the drive stays at full power.
VENDORLIB_EXPORT unsigned int _PowerManagementDisableNVMe(int index) {
    return Guarded([&]() -> unsigned int {
        DriveAccess* access = Access();
        if (!access) return kNoDrive;
        simdrive::NvmeCommand command;
        command.SetOpcode(simdrive::opcode::kSetFeatures);
        command.SetDword(10, 0x02);
        const std::uint32_t status = access->Admin(index, command.bytes().data(), nullptr, 0);
        return simdrive::Succeeded(status) ? 0u : Failure(status);
    }, kNoDrive);
}

// The drive returns to its own power management: nothing to send after a disable that only
// chose power state 0.
VENDORLIB_EXPORT unsigned int _PowerManagementEnableNVMe(int index) {
    return Guarded([&]() -> unsigned int {
        DriveAccess* access = Access();
        if (!access) return kNoDrive;
        return access->PhysicalId(index) >= 0 ? 0u : kNoDrive;
    }, kNoDrive);
}

VENDORLIB_EXPORT unsigned int _IssueShutdownNotificationNVMe(int index) {
    return Guarded([&]() -> unsigned int { return Access() ? Access()->ShutdownNotification(index) : kNoDrive; }, kNoDrive);
}

VENDORLIB_EXPORT unsigned int _GetDeviceAttribute(int index) {
    return Guarded([&]() -> unsigned int { return Access() ? Access()->Attribute(index) : 0u; }, 0u);
}

// The drive's health information (log page 2), 512 bytes.
VENDORLIB_EXPORT unsigned int _READPFAINFO(int index, unsigned char* buffer) {
    return Guarded([&]() -> unsigned int {
        if (!buffer) return kBadArgument;
        return RunAdmin(index, simdrive::opcode::kGetLogPage, 0xFFFFFFFFu, 0x02u | (127u << 16), buffer, 512);
    }, kNoDrive);
}

// Driver control requests; the one the program sends reads the drive's PCI location word.
VENDORLIB_EXPORT int _NVMePassThruVendorIOCTL(int index, void* buffer, unsigned int size, unsigned int code) {
    return Guarded([&]() -> int {
        DriveAccess* access = Access();
        if (!access || !buffer || size < 4 || code != kLocationControlCode) return -1;
        std::uint32_t word = 0;
        if (!access->LocationWord(index, word)) return -1;
        std::memcpy(buffer, &word, 4);
        return 0;
    }, -1);
}

// The physical slot of the drive: the row of the program's per-port tables.
VENDORLIB_EXPORT int _GetPhysicalId(int index) {
    return Guarded([&]() -> int { return Access() ? Access()->PhysicalId(index) : -1; }, -1);
}

// 0 with the port word of a drive behind a USB bridge; -1 for any other drive.
VENDORLIB_EXPORT int _readPortInfo2(int index, unsigned int* word) {
    return Guarded([&]() -> int {
        DriveAccess* access = Access();
        std::uint32_t value = 0;
        if (!access || !word || !access->UsbPortWord(index, value)) return -1;
        *word = value;
        return 0;
    }, -1);
}

// Per-port command-log paths for the driver's debug logging, which this library does not keep.
VENDORLIB_EXPORT int _VTLSetCmdLogPath(int index, int /*port*/, int /*level*/, char* /*paths*/) {
    return Guarded([&]() -> int { return Access() && index >= 0 ? 0 : -1; }, -1);
}

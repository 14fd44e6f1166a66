#pragma once
// The maker library VX4807QTDLL, through which every NVMe command of the library travels. Init
// binds its 18 functions by name into one table; the command path only reads that table, so no
// lock is taken there. gDriverBindLock guards the binding (init and close) alone.
#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>

namespace fabprobe {

inline constexpr std::string_view kDriverLibraryFile = "VX4807QTDLL.dll";

namespace driver {
// The calling forms the library relies on; the drive index (first argument) is the 1-based
// drive number less one. Results are 32-bit: some callers test the low byte, some the whole.
using OpenLibFn = std::int32_t (*)();
using CloseLibFn = std::int32_t (*)();
using PassThruVendorFn = std::int32_t (*)(std::int32_t index, std::uint8_t* buffer,
                                          std::uint32_t length, std::uint8_t* command);
using SectorFn = std::int32_t (*)(std::int32_t index, std::uint32_t lba, std::uint32_t sectors,
                                  std::uint8_t* buffer);
using IdentifyFn = std::int32_t (*)(std::int32_t index, std::uint8_t* buffer,
                                    std::uint32_t namespaceId, std::int32_t controller);
using DriveControlFn = std::int32_t (*)(std::int32_t index);
using SetTimeOutFn = std::int32_t (*)(std::int32_t index, std::uint16_t timeOut);
using ScsiCdbFn = std::int32_t (*)(std::int32_t index, std::uint8_t value1, std::uint32_t value2,
                                   std::uint8_t value3, std::uint32_t value4, std::uint32_t value5);
using LbaFn = std::int32_t (*)(std::int32_t index, std::uint8_t* buffer, std::uint32_t value1,
                               std::uint32_t value2, std::uint32_t value3);
using DeviceAttributeFn = std::uint32_t (*)(std::int32_t index);
using PfaInfoFn = std::int32_t (*)(std::int32_t index, std::uint8_t* buffer);
}  // namespace driver

// Binding order; also the order in which missing functions are reported.
enum class DriverFunction : std::uint8_t {
    OpenLib,
    CloseLib,
    NVMePassThruVendor,
    ReadSector,
    WriteDiskSector,
    IdentifyDeviceNVMe,
    StopDeviceDriverNVMe,
    RecoveryDeviceDriverNVMe,
    SetDeviceTimeOutNVMe,
    BusChangedNVMe,
    SCSICDBPassThru,
    PowerManagementDisableNVMe,
    PowerManagementEnableNVMe,
    IssueShutdownNotificationNVMe,
    NVMeReadLba,
    NVMeWriteLba,
    GetDeviceAttribute,
    READPFAINFO,
};
inline constexpr std::size_t kDriverFunctionCount = 18;

struct DriverBinding {
    DriverFunction function;
    const char* name;         // exported name in the maker library
    const char* missingText;  // the box shown when the name is not found
};
extern const std::array<DriverBinding, kDriverFunctionCount> kDriverBindings;

template <DriverFunction F> struct DriverFunctionType;
template <> struct DriverFunctionType<DriverFunction::OpenLib> { using type = driver::OpenLibFn; };
template <> struct DriverFunctionType<DriverFunction::CloseLib> { using type = driver::CloseLibFn; };
template <> struct DriverFunctionType<DriverFunction::NVMePassThruVendor> { using type = driver::PassThruVendorFn; };
template <> struct DriverFunctionType<DriverFunction::ReadSector> { using type = driver::SectorFn; };
template <> struct DriverFunctionType<DriverFunction::WriteDiskSector> { using type = driver::SectorFn; };
template <> struct DriverFunctionType<DriverFunction::IdentifyDeviceNVMe> { using type = driver::IdentifyFn; };
template <> struct DriverFunctionType<DriverFunction::StopDeviceDriverNVMe> { using type = driver::DriveControlFn; };
template <> struct DriverFunctionType<DriverFunction::RecoveryDeviceDriverNVMe> { using type = driver::DriveControlFn; };
template <> struct DriverFunctionType<DriverFunction::SetDeviceTimeOutNVMe> { using type = driver::SetTimeOutFn; };
template <> struct DriverFunctionType<DriverFunction::BusChangedNVMe> { using type = driver::DriveControlFn; };
template <> struct DriverFunctionType<DriverFunction::SCSICDBPassThru> { using type = driver::ScsiCdbFn; };
template <> struct DriverFunctionType<DriverFunction::PowerManagementDisableNVMe> { using type = driver::DriveControlFn; };
template <> struct DriverFunctionType<DriverFunction::PowerManagementEnableNVMe> { using type = driver::DriveControlFn; };
template <> struct DriverFunctionType<DriverFunction::IssueShutdownNotificationNVMe> { using type = driver::DriveControlFn; };
template <> struct DriverFunctionType<DriverFunction::NVMeReadLba> { using type = driver::LbaFn; };
template <> struct DriverFunctionType<DriverFunction::NVMeWriteLba> { using type = driver::LbaFn; };
template <> struct DriverFunctionType<DriverFunction::GetDeviceAttribute> { using type = driver::DeviceAttributeFn; };
template <> struct DriverFunctionType<DriverFunction::READPFAINFO> { using type = driver::PfaInfoFn; };

// Thrown when an export needs a function that init did not bind; the export's handler turns
// it into its own failure text and a 0 result.
struct DriverFunctionNotBound : std::exception {
    const char* what() const noexcept override { return "maker library function not bound"; }
};

// gNVMeDriverFunc: the bound entry points, written by init and close, read by every command.
extern std::array<std::atomic<void*>, kDriverFunctionCount> gNVMeDriverFunc;
extern std::mutex gDriverBindLock;

template <DriverFunction F>
typename DriverFunctionType<F>::type BoundDriverFunction() {
    void* entry = gNVMeDriverFunc[static_cast<std::size_t>(F)].load(std::memory_order_acquire);
    if (!entry) throw DriverFunctionNotBound{};
    return reinterpret_cast<typename DriverFunctionType<F>::type>(entry);
}

// Loads file (found in the directory of init) into slot 0; 1 on success. A missing file shows
// "The <file> does not exist"; a file that does not load shows nothing.
std::uint8_t loadDLL(std::uint8_t slot, std::string_view fileName);
// Binds every function of kDriverBindings; each missing one shows its text. 1 when all found.
std::uint8_t loadNVMeDriverFunction();
// loadNVMeDriverFunction under gDriverBindLock.
std::uint8_t getDLLFuncAddr();
// Releases the loaded module and empties the function table; 1.
std::uint8_t freeAllDLL();

// The physical slot index of a drive (the row of the program's port tables) as the maker
// library's _GetPhysicalId reports it. Init looks the function up beside the 18 it requires but
// does not require it: without it a drive's slot is unknown. Nothing for an unknown slot.
std::optional<int> PhysicalSlotOf(std::int32_t index);

// Test hook: whether slot 0 holds a module.
bool DriverLibraryLoaded();

}  // namespace fabprobe

/*
 * Loads the maker's drive library, looks up its exports by name and keeps their addresses in an
 * atomic table for the rest of the program. The expected order is loadDLL, then getDLLFuncAddr,
 * then calls through the table, and finally freeAllDLL. One mutex covers replacing, binding and
 * unloading the module, while PhysicalSlotOf reads its entry point without it. Failures are
 * answered with 0, mostly after an error box.
 */
#include "frame/DriverLibrary.h"

#include <string>

#include "frame/ErrorBox.h"
#include "frame/FileHelpers.h"
#include "platform/Module.h"

namespace fabprobe {

// Each row names its own slot through the enum, so binding does not depend on the row order.
const std::array<DriverBinding, kDriverFunctionCount> kDriverBindings{{
    {DriverFunction::OpenLib, "_OpenLib", "Can not get OpenLib Func"},
    {DriverFunction::CloseLib, "_CloseLib", "Can not get CloseLib Func"},
    {DriverFunction::NVMePassThruVendor, "_NVMePassThruVendor", "Can not get NVMePassThruVendor Func"},
    {DriverFunction::ReadSector, "_ReadSector", "Can not get NVMeReadSector Func"},
    {DriverFunction::WriteDiskSector, "_WriteDiskSector", "Can not get NVMeWriteDiskSector Func"},
    {DriverFunction::IdentifyDeviceNVMe, "_IdentifyDeviceNVMe", "Can not get NVMeIdentifyDevice Func"},
    {DriverFunction::StopDeviceDriverNVMe, "_StopDeviceDriverNVMe", "Can not get NVMeStopDeviceDriver Func"},
    {DriverFunction::RecoveryDeviceDriverNVMe, "_RecoveryDeviceDriverNVMe",
     "Can not get NVMeRecoveryDevDriver Func"},
    {DriverFunction::SetDeviceTimeOutNVMe, "_SetDeviceTimeOutNVMe", "Can not get NVMeSetDevTimeOut Func"},
    {DriverFunction::BusChangedNVMe, "_BusChangedNVMe", "Can not get NVMeBusChange Func"},
    {DriverFunction::SCSICDBPassThru, "_SCSICDBPassThru", "Can not get NVMeSCSICdbPassthru Func"},
    {DriverFunction::PowerManagementDisableNVMe, "_PowerManagementDisableNVMe",
     "Can not get NVMePowerManageDisable Func"},
    {DriverFunction::PowerManagementEnableNVMe, "_PowerManagementEnableNVMe",
     "Can not get NVMePowerManageEnable Func"},
    {DriverFunction::IssueShutdownNotificationNVMe, "_IssueShutdownNotificationNVMe",
     "Can not get NVMeIssueShutDownNotification Func"},
    {DriverFunction::NVMeReadLba, "_NVMeReadLba", "Can not get NVMeReadLba Func"},
    {DriverFunction::NVMeWriteLba, "_NVMeWriteLba", "Can not get NVMeWriteLba Func"},
    {DriverFunction::GetDeviceAttribute, "_GetDeviceAttribute", "Can not get GetDeviceAttribute Func"},
    {DriverFunction::READPFAINFO, "_READPFAINFO", "Can not get NVMeREADPFAINFO Func"},
}};

// Indexed by DriverFunction; null means not bound, which is also the starting state.
std::array<std::atomic<void*>, kDriverFunctionCount> gNVMeDriverFunc{};
std::mutex gDriverBindLock;

namespace {

// gDllHandle slot 0, the maker library; the other slots of the handle table are never used.
platform::Module& DriverModule() {
    static platform::Module module;
    return module;
}

}  // namespace

std::uint8_t loadDLL(std::uint8_t slot, std::string_view fileName) {
    try {
        // Refused quietly, with no box.
        if (slot != 0) return 0;
        const std::string name(fileName);
        if (!chkFileExists(name)) {
            showErrorBox("The " + name + " does not exist");
            return 0;
        }
        // Loading is done before the lock is taken, so a slow load does not hold up other users of
        // the module. A failure here answers 0 without a box, unlike a missing file.
        auto module = platform::Module::Load(LibraryPath(name).string());
        if (!module) return 0;
        std::lock_guard<std::mutex> hold(gDriverBindLock);
        // Loading again before releasing keeps the bound entry points valid: the same file maps
        // once, and the previous reference is dropped only after the new one is held.
        DriverModule() = std::move(*module);
        return 1;
    } catch (...) {
        showErrorBox("Func:loadDLL Error");
        return 0;
    }
}

namespace {
using PhysicalIdFn = std::int32_t (*)(std::int32_t index);
// Kept outside the binding table because this export is optional: if it is absent, no box appears
// and binding can still succeed.
std::atomic<void*> gPhysicalIdFunc{nullptr};
}  // namespace

// Empty both when the library lacks the export and when it answers a negative number; 0 is a valid
// slot.
std::optional<int> PhysicalSlotOf(std::int32_t index) {
    void* entry = gPhysicalIdFunc.load(std::memory_order_acquire);
    if (!entry) return std::nullopt;
    const std::int32_t slot = reinterpret_cast<PhysicalIdFn>(entry)(index);
    if (slot < 0) return std::nullopt;
    return slot;
}

// Takes no lock itself. getDLLFuncAddr calls it with gDriverBindLock held, and locking that
// non-recursive mutex again here would deadlock.
std::uint8_t loadNVMeDriverFunction() {
    try {
        std::uint8_t result = 1;
        const platform::Module& module = DriverModule();
        gPhysicalIdFunc.store(module.Symbol("_GetPhysicalId"), std::memory_order_release);
        for (const DriverBinding& binding : kDriverBindings) {
            void* entry = module.Symbol(binding.name);
            // Stored even when null, so a name missing from a newly loaded library clears the
            // address left by the previous one.
            gNVMeDriverFunc[static_cast<std::size_t>(binding.function)].store(
                entry, std::memory_order_release);
            if (!entry) {
                showErrorBox(binding.missingText);
                // The loop goes on, so each missing function gets its own box and the ones found
                // are still bound, although the result is 0.
                result = 0;
            }
        }
        return result;
    } catch (...) {
        showErrorBox("Func:loadNVMeDriverFunction Error");
        return 0;
    }
}

std::uint8_t getDLLFuncAddr() {
    try {
        std::lock_guard<std::mutex> hold(gDriverBindLock);
        return loadNVMeDriverFunction();
    } catch (...) {
        showErrorBox("Func:getDLLFuncAddr Fail");
        return 0;
    }
}

std::uint8_t freeAllDLL() {
    try {
        std::lock_guard<std::mutex> hold(gDriverBindLock);
        platform::Module& module = DriverModule();
        // With nothing loaded there is nothing to do and the answer is still 1, so a repeated call
        // does no harm.
        if (module.loaded()) {
            // The addresses are cleared before the unload, so that the table never offers one that
            // points into an unmapped library.
            for (auto& entry : gNVMeDriverFunc) entry.store(nullptr, std::memory_order_release);
            gPhysicalIdFunc.store(nullptr, std::memory_order_release);
            module.Unload();
        }
        return 1;
    } catch (...) {
        showErrorBox("Func:freeAllDLL Error");
        return 0;
    }
}

// Tells only that the module is loaded, not that its functions have been bound.
bool DriverLibraryLoaded() {
    std::lock_guard<std::mutex> hold(gDriverBindLock);
    return DriverModule().loaded();
}

}  // namespace fabprobe

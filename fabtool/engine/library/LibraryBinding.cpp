/*
 * Fills the two export structures with addresses found by name, driven by tables whose rows say
 * which pointer to set, when the row applies and how serious a miss is. BindTestLibrary goes
 * through the families in a fixed order and stops at the first required miss, whose code it
 * returns. Within that order the version export must be bound before BindPtestApi, which calls it
 * to decide whether one more export is needed. Pointers stored before a failure stay set, so a
 * nonzero code means a partly filled structure.
 */
#include "LibraryBinding.h"

#include <cstring>
#include <span>
#include <type_traits>

namespace fabtool::engine {

namespace {

// Decides only what a miss leads to; whether the name is looked up at all is decided by When.
enum class Need : std::uint8_t {
    Required,                // a miss ends the binding with the name's code
    Optional,                // a miss is reported and the binding goes on
    OptionalOutsideVornick,  // as Optional, but reported only outside the Vornick mode
    Unchecked,               // a miss is neither reported nor fatal
};

// A row whose condition doesn't hold is skipped without touching its pointer, so in a fresh
// structure that pointer stays null.
enum class When : std::uint8_t {
    Always,
    EditionBadBlockCount,   // Vornick mode with Ravenx, outside a flash-family folder
    NewRetryTable,          // [OPTION] GetNewRetryTable
    SwapMode,               // [FUNCTION] SwapMode = 1
    RestoreInfo,            // [FUNCTION] EnableRestoreInfo != 0
    CheckProgTime,          // [OPTION] EnCheckProgTime
    GradeCheck,             // [OPTION] CheckB1xMix or ShowOnlyCheckB1xMix
    LinuxDebug,             // [FUNCTION] ENLINUXDEBUG != 0
};

// Splits a pointer to member into its structure and its field type, so that Store needs only the
// member as its argument.
template <class T> struct MemberOf;
template <class C, class M> struct MemberOf<M C::*> {
    using Class = C;
    using Type = M;
};

// Stores the address in its pointer variable and tests the variable.
template <auto Member>
bool Store(typename MemberOf<decltype(Member)>::Class& exports, void* address) {
    // A failed lookup is stored too, so binding again into a used structure clears a pointer that
    // is no longer found.
    exports.*Member = reinterpret_cast<typename MemberOf<decltype(Member)>::Type>(address);
    return exports.*Member != nullptr;
}

// One row of a binding table. The structure type is part of the row type, so a Store made for one
// library's structure does not compile in the other's table.
template <class Exports>
struct ExportBinding {
    const char* name;        // the export's plain name
    int code;                // the code of a required miss
    Need need;
    When when;
    const char* missText;    // nullptr: "Null dll_" + name + "\n"
    // Every instance of Store has this one signature, which lets pointers of different function
    // types share a table.
    bool (*store)(Exports&, void*);
};

using StepBinding = ExportBinding<TestLibraryExports>;
using PassThroughBinding = ExportBinding<PassThroughExports>;
using E = TestLibraryExports;
using P = PassThroughExports;
constexpr Need kReq = Need::Required;
constexpr When kAlways = When::Always;

// Both rows are required, so later code may call the version export without a null test.
const StepBinding kLifetimeApi[] = {
    {"VTLInitFabprobeDll", 1, kReq, kAlways, nullptr, &Store<&E::dll_VTLInitFabprobeDll>},
    {"VTLGetFabprobeDllVersion", 2, kReq, kAlways, nullptr, &Store<&E::dll_VTLGetFabprobeDllVersion>},
};

// Kept apart from the lifetime rows because a miss here is ignored; the pointer may be null
// afterwards.
const StepBinding kCloseApi[] = {
    {"VTLCloseFabprobeDll", 0, Need::Unchecked, kAlways, nullptr, &Store<&E::dll_VTLCloseFabprobeDll>},
};

// The row order decides which miss is returned, not the size of the code: with
// VtlPtestChkGPIOSetting (31) and VtlPtestTranRTC (14) both absent, the result is 31.
// VtlPtestCalculateInfoBlockBufSize and VtlPtestGenInfoBlockBuf each have two rows, which put the
// same address into two pointers. For the first of them the pointer types differ, so a caller must
// use the pointer whose argument list the loaded library expects. Code 0 stands only in rows that
// can't end the binding.
const StepBinding kStepApi[] = {
    {"VtlPtestGetFlashId", 3, kReq, kAlways, nullptr, &Store<&E::dll_VtlPtestGetFlashId>},
    {"VtlPtestResetDrive", 4, kReq, kAlways, nullptr, &Store<&E::dll_VtlPtestResetDrive>},
    {"VtlPtestReadDriveInfo", 5, kReq, kAlways, nullptr, &Store<&E::dll_VtlPtestReadDriveInfo>},
    {"VtlPtestCheckRunMode", 6, kReq, kAlways, nullptr, &Store<&E::dll_VtlPtestCheckRunMode>},
    {"VtlPtestDownloadMpisp", 7, kReq, kAlways, nullptr, &Store<&E::dll_VtlPtestDownloadMpisp>},
    {"VtlPtestDumpSysBlock", 8, kReq, kAlways, nullptr, &Store<&E::dll_VtlPtestDumpSysBlock>},
    {"VtlPtestSramTest", 9, kReq, kAlways, nullptr, &Store<&E::dll_VtlPtestSramTest>},
    {"VtlPtestFlashConnectivityTest", 10, kReq, kAlways, nullptr, &Store<&E::dll_VtlPtestFlashConnectivityTest>},
    {"VtlPtestSetChCeMap", 11, kReq, kAlways, nullptr, &Store<&E::dll_VtlPtestSetChCeMap>},
    {"VtlPtestTranDriveSettingTableToParamTable", 12, kReq, kAlways, nullptr,
     &Store<&E::dll_VtlPtestTranDriveSettingTableToParamTable>},
    {"VtlPtestSetCardMode", 13, kReq, kAlways, nullptr, &Store<&E::dll_VtlPtestSetCardMode>},
    {"VtlPtestTranAdj", 15, kReq, kAlways, nullptr, &Store<&E::dll_VtlPtestTranAdj>},
    {"VTLPtestProgramDummyAll", 16, kReq, kAlways, nullptr, &Store<&E::dll_VTLPtestProgramDummyAll>},
    {"VtlPtestChangeId", 0, Need::Optional, kAlways, "Null dll__VtlPtestChangeId\n", &Store<&E::dll_VtlPtestChangeId>},
    {"VtlDataInVendorCmdReadFlashUniqueId", 0, Need::Optional, kAlways,
     "Null dll__VtlDataInVendorCmdReadFlashUniqueId\n", &Store<&E::dll_VtlDataInVendorCmdReadFlashUniqueId>},
    {"VtlPtestScanOrgBadBlock", 17, kReq, kAlways, nullptr, &Store<&E::dll_VtlPtestScanOrgBadBlock>},
    {"VtlPtestScanEraseBadBlock", 18, kReq, kAlways, nullptr, &Store<&E::dll_VtlPtestScanEraseBadBlock>},
    {"VtlPtestGenBadBlockBitMap", 19, kReq, kAlways, nullptr, &Store<&E::dll_VtlPtestGenBadBlockBitMap>},
    {"VtlPtestCalBadBlockCnt", 20, kReq, kAlways, nullptr, &Store<&E::dll_VtlPtestCalBadBlockCnt>},
    {"VtlPtestCalBadBlockCnt2", 79, kReq, When::EditionBadBlockCount, nullptr, &Store<&E::dll_VtlPtestCalBadBlockCnt2>},
    {"VtlPtestCheckRDTReport", 21, kReq, kAlways, nullptr, &Store<&E::dll_VtlPtestCheckRDTReport>},
    {"VtlPtestSetSystemBlockAndBoundaryBlock", 22, kReq, kAlways, nullptr,
     &Store<&E::dll_VtlPtestSetSystemBlockAndBoundaryBlock>},
    {"VtlPtestGenDiffAddrTable", 23, kReq, kAlways, nullptr, &Store<&E::dll_VtlPtestGenDiffAddrTable>},
    {"VtlPtestSetDiskCapacity", 24, kReq, kAlways, nullptr, &Store<&E::dll_VtlPtestSetDiskCapacity>},
    {"VtlPtestCalculateInfoBlockBufSize", 25, kReq, kAlways, nullptr,
     &Store<&E::dll_VtlPtestCalculateInfoBlockBufSize>},
    {"VtlPtestCalculateInfoBlockBufSize", 25, kReq, kAlways, nullptr,
     &Store<&E::dll_VtlPtestCalculateInfoBlockBufSize2>},
    {"VtlPtestGenInfoBlockBuf", 26, kReq, kAlways, nullptr, &Store<&E::dll_VtlPtestGenInfoBlockBuf>},
    {"VtlPtestGenInfoBlockBuf", 26, kReq, kAlways, nullptr, &Store<&E::dll_VtlPtestGenInfoBlockBuf2>},
    {"VtlPtestSaveInfoBlock", 27, kReq, kAlways, nullptr, &Store<&E::dll_VtlPtestSaveInfoBlock>},
    {"VtlPtestSaveInfoBlockOnly", 0, Need::OptionalOutsideVornick, kAlways, nullptr,
     &Store<&E::dll_VtlPtestSaveInfoBlockOnly>},
    {"VtlPtestDownloadIsp", 28, kReq, kAlways, nullptr, &Store<&E::dll_VtlPtestDownloadIsp>},
    {"VtlPtestCompareInfoCheckSum", 29, kReq, kAlways, nullptr, &Store<&E::dll_VtlPtestCompareInfoCheckSum>},
    {"VtlPtestWriteMpInfo", 30, kReq, kAlways, nullptr, &Store<&E::dll_VtlPtestWriteMpInfo>},
    {"VtlPtestChkGPIOSetting", 31, kReq, kAlways, nullptr, &Store<&E::dll_VtlPtestChkGPIOSetting>},
    {"VtlPtestTranRTC", 14, kReq, kAlways, nullptr, &Store<&E::dll_VtlPtestTranRTC>},
    {"VtlPtestSetPMIC", 59, kReq, kAlways, nullptr, &Store<&E::dll_VtlPtestSetPMIC>},
    {"VtlPtestReadRomVersion", 60, kReq, kAlways, nullptr, &Store<&E::dll_VtlPtestReadRomVersion>},
    {"VtlDataInVendorCmdReadPhysicalPageForRDT", 57, kReq, kAlways, nullptr,
     &Store<&E::dll_VtlDataInVendorCmdReadPhysicalPageForRDT>},
    {"VtlPtestRefRTLastBad", 61, kReq, kAlways, nullptr, &Store<&E::dll_VtlPtestRefRTLastBad>},
    {"VTLPtestShallowEraseFix", 70, kReq, kAlways, nullptr, &Store<&E::dll_VTLPtestShallowEraseFix>},
    {"VTLPtestRdRetryTab", 84, kReq, When::NewRetryTable, nullptr, &Store<&E::dll_VTLPtestRdRetryTab>},
    {"VTLReadMPInfo", 86, kReq, kAlways, nullptr, &Store<&E::dll_VTLReadMPInfo>},
    {"VtlPtestSwapInfoBlock", 87, kReq, kAlways, nullptr, &Store<&E::dll_VtlPtestSwapInfoBlock>},
    {"VtlPtestSwapParamTabInfoBlock", 88, kReq, When::SwapMode, nullptr,
     &Store<&E::dll_VtlPtestSwapParamTabInfoBlock>},
    {"VtlPtestSaveOriRdtResult", 0, Need::Optional, When::RestoreInfo,
     "Null dll_VtlPtestSaveOriRdtResult,\nCan't Keep RDT Result! Please check Fabprobe.dll version!\n",
     &Store<&E::dll_VtlPtestSaveOriRdtResult>},
    {"VtlPtestChkProgTime", 71, kReq, When::CheckProgTime, nullptr, &Store<&E::dll_VtlPtestChkProgTime>},
    {"VtlPtestDistinguishGrade", 76, kReq, When::GradeCheck, nullptr, &Store<&E::dll_VtlPtestDistinguishGrade>},
};

// In a table of its own because it is looked up only when the library's version date is recent
// enough.
const StepBinding kRomCodeTagApi[] = {
    {"VtlPtestRomCodeTag", 78, kReq, kAlways, nullptr, &Store<&E::dll_VtlPtestRomCodeTag>},
};

// The codes jump from 43 to 72 here; they identify an export and need not be consecutive.
const StepBinding kNvmeApi[] = {
    {"VtlNVMeOpenPCIeDrive", 36, kReq, kAlways, nullptr, &Store<&E::dll_VtlNVMeOpenPCIeDrive>},
    {"VtlNVMeClosePCIeDrive", 37, kReq, kAlways, nullptr, &Store<&E::dll_VtlNVMeClosePCIeDrive>},
    {"VtlNVMePassThrough", 38, kReq, kAlways, nullptr, &Store<&E::dll_VtlNVMePassThrough>},
    {"VtlNVMeReadSector", 39, kReq, kAlways, nullptr, &Store<&E::dll_VtlNVMeReadSector>},
    {"VtlNVMeWriteSector", 40, kReq, kAlways, nullptr, &Store<&E::dll_VtlNVMeWriteSector>},
    {"VtlNVMeIdentifyDevice", 41, kReq, kAlways, nullptr, &Store<&E::dll_VtlNVMeIdentifyDevice>},
    {"VtlNVMeStopDevDriver", 42, kReq, kAlways, nullptr, &Store<&E::dll_VtlNVMeStopDevDriver>},
    {"VtlNVMeRecoveryDevDriver", 43, kReq, kAlways, nullptr, &Store<&E::dll_VtlNVMeRecoveryDevDriver>},
    {"VtlNVMeFormat", 72, kReq, kAlways, nullptr, &Store<&E::dll_VtlNVMeFormat>},
    {"VtlNVMeWriteLba", 73, kReq, kAlways, nullptr, &Store<&E::dll_VtlNVMeWriteLba>},
    {"VtlNVMeReadLba", 74, kReq, kAlways, nullptr, &Store<&E::dll_VtlNVMeReadLba>},
};

const StepBinding kDataInApi[] = {
    {"VtlDataInVendorCmdReadFlashId", 44, kReq, kAlways, nullptr, &Store<&E::dll_VtlDataInVendorCmdReadFlashId>},
    {"VtlDataInVendorCmdReadRam", 45, kReq, kAlways, nullptr, &Store<&E::dll_VtlDataInVendorCmdReadRam>},
    {"VtlDataInVendorCmdFlashConnectivityTest", 46, kReq, kAlways, nullptr,
     &Store<&E::dll_VtlDataInVendorCmdFlashConnectivityTest>},
    {"VtlDataInVendorCmdReadPhysicalPage", 47, kReq, kAlways, nullptr,
     &Store<&E::dll_VtlDataInVendorCmdReadPhysicalPage>},
    {"VtlDataInVendorCmdReadDriveInfo", 48, kReq, kAlways, nullptr, &Store<&E::dll_VtlDataInVendorCmdReadDriveInfo>},
    {"VtlDataInVendorCmdReadGlobEraseCnt", 54, kReq, kAlways, nullptr,
     &Store<&E::dll_VtlDataInVendorCmdReadGlobEraseCnt>},
};

const StepBinding kDataOutApi[] = {
    {"VtlDataOutVendorCmdDownloadFirmware", 49, kReq, kAlways, nullptr,
     &Store<&E::dll_VtlDataOutVendorCmdDownloadFirmware>},
    {"VtlDataOutVendorCmdWriteRam", 50, kReq, kAlways, nullptr, &Store<&E::dll_VtlDataOutVendorCmdWriteRam>},
    {"VtlDataOutVendorCmdWritePhysicalPage", 51, kReq, kAlways, nullptr,
     &Store<&E::dll_VtlDataOutVendorCmdWritePhysicalPage>},
    {"VtlDataOutVendorCmdProgSpiRom", 58, kReq, kAlways, nullptr, &Store<&E::dll_VtlDataOutVendorCmdProgSpiRom>},
};

// The last family of the test library, so a miss here leaves the pointers of all the earlier
// families already stored.
const StepBinding kNonDataApi[] = {
    {"VtlNonDataVendorCmdErasePhysicalBlock", 52, kReq, kAlways, nullptr,
     &Store<&E::dll_VtlNonDataVendorCmdErasePhysicalBlock>},
    {"VtlNonDataVendorCmdResetCpu", 53, kReq, kAlways, nullptr, &Store<&E::dll_VtlNonDataVendorCmdResetCpu>},
};

// The debugger texts of the outside library are fixed and do not follow the names.
const PassThroughBinding kPassThroughApi[] = {
    {"NVMePassThruVendor", 55, kReq, kAlways, "Null dll_NVMEPASSTHRUVENDOR\n", &Store<&P::dll_NVMEPASSTHRUVENDOR>},
    {"NVMePassThruVendorIOCTL", 56, kReq, kAlways, "Null dll_NVMEPASSTHRUVENDORIOCTL\n",
     &Store<&P::dll_NVMEPASSTHRUVENDORIOCTL>},
    {"SetDeviceTimeOutNVMe", 62, kReq, kAlways, "Null dll_SETDEVICETIMEOUTNVME\n", &Store<&P::dll_SETDEVICETIMEOUTNVME>},
    {"SCSICDBPassThru", 77, kReq, kAlways, "Null dll_SCSICDBPASSTHRU\n", &Store<&P::dll_SCSICDBPASSTHRU>},
    {"GetPhysicalId", 80, kReq, kAlways, "Null dll_GetPhysicalId\n", &Store<&P::dll_GetPhysicalId>},
    {"readPortInfo2", 82, kReq, kAlways, "Null dll_readPortInfo2\n", &Store<&P::dll_readPortInfo2>},
    {"VTLSetCmdLogPath", 83, kReq, When::LinuxDebug, "Null dll_VTLSetCmdLogPath2\n", &Store<&P::dll_VTLSetCmdLogPath>},
};

bool VornickMode(const settings::SYSTEM_INI& system) { return system.Vornick != 0; }

// Reads the settings anew for each row, so they must not change while a binding runs.
bool Applies(When when, const settings::SYSTEM_INI& system) {
    switch (when) {
        case When::Always: return true;
        // All three conditions must hold; a found type folder alone is enough to drop this row.
        case When::EditionBadBlockCount: return VornickMode(system) && system.Ravenx != 0 && system.TypeFolderFound == 0;
        case When::NewRetryTable: return system.GetNewRetryTable != 0;
        // Only the value 1 counts, whereas the other switches accept any nonzero value.
        case When::SwapMode: return system.SwapMode == 1;
        case When::RestoreInfo: return system.EnableRestoreInfo != 0;
        case When::CheckProgTime: return system.EnCheckProgTime != 0;
        case When::GradeCheck: return system.CheckB1xMix != 0 || system.ShowOnlyCheckB1xMix != 0;
        case When::LinuxDebug: return system.ENLINUXDEBUG != 0;
    }
    // Reached only by a value outside the enumeration, whose row is then skipped.
    return false;
}

// Binds one family in order; 0, or the code of its first required miss. Step-export misses
// also become the binding's error text.
template <class Exports>
int BindFamily(std::span<const ExportBinding<Exports>> family, const SymbolLookup& lookup,
               const settings::SYSTEM_INI& system, Exports& exports, BindOutcome& outcome, bool keepErrorText) {
    for (const ExportBinding<Exports>& binding : family) {
        if (!Applies(binding.when, system)) continue;
        // Tables hold plain names; the underscore is added because GetProcAddressEither tries the
        // decorated form first and strips one character for the second try.
        const std::string underscored = std::string("_") + binding.name;
        // The pointer is written even on a miss, so the checks below decide only about reporting
        // and the return code.
        if (binding.store(exports, GetProcAddressEither(lookup, underscored))) continue;
        // Must come before the text is built, or an unchecked miss would appear among the debugger
        // texts.
        if (binding.need == Need::Unchecked) continue;
        if (binding.need == Need::OptionalOutsideVornick && VornickMode(system)) continue;
        // Without a text of its own, a row such as VtlPtestGetFlashId gives "Null
        // dll_VtlPtestGetFlashId" and a line break.
        const std::string text = binding.missText ? binding.missText : "Null dll_" + std::string(binding.name) + "\n";
        // Optional misses are kept here as well, so the error text can be set although the binding
        // succeeds; the code tells the two apart.
        if (keepErrorText) outcome.bindErrorText = text;
        outcome.debuggerTexts.push_back(text);
        // The rest of the family is not looked up, so at most one required miss is reported per
        // run.
        if (binding.need == Need::Required) return binding.code;
    }
    return 0;
}

// Takes the table as an array so that its length is deduced; a row added to a table needs no count
// changed elsewhere.
template <class Exports, std::size_t N>
int Bind(const ExportBinding<Exports> (&family)[N], const SymbolLookup& lookup, const settings::SYSTEM_INI& system,
         Exports& exports, BindOutcome& outcome, bool keepErrorText = false) {
    return BindFamily<Exports>(std::span<const ExportBinding<Exports>>(family, N), lookup, system, exports, outcome,
                               keepErrorText);
}

// Needs the lifetime exports bound beforehand, since it calls the version export directly.
int BindPtestApi(const SymbolLookup& lookup, const settings::SYSTEM_INI& system, TestLibraryExports& exports,
                 BindOutcome& outcome) {
    // Bound before the steps, so that the close export is available even when one of them is
    // missing. The result can be dropped because an unchecked row can't produce a code.
    Bind(kCloseApi, lookup, system, exports, outcome);
    // In Vornick mode or with ChannelFW2 set, the library is not asked for its version, and the
    // ROM code tag export is then not looked up either.
    const bool readsVersion = !VornickMode(system) && system.ChannelFW2 == 0;
    if (readsVersion) {
        char version[16] = {};
        // If the call doesn't return 1, versionDate keeps its initial value and the comparison
        // below works with that.
        if (exports.dll_VTLGetFabprobeDllVersion(version) == 1) outcome.versionDate = VersionDateOf(version);
    }
    // A starting value that the first reported step miss replaces. It remains in place when no
    // miss is reported.
    outcome.bindErrorText = "Unknown API";
    if (const int code = Bind(kStepApi, lookup, system, exports, outcome, true)) return code;
    // Evaluated after the step family, so a missing step export is returned before this one is
    // considered.
    if (readsVersion && outcome.versionDate >= kRomCodeTagVersionDate) {
        if (const int code = Bind(kRomCodeTagApi, lookup, system, exports, outcome, true)) return code;
        // Set only after the lookup succeeded, so a caller can rely on the pointer being non-null
        // when the flag is true.
        outcome.romCodeTagBound = true;
    }
    return 0;
}

}  // namespace

// The returned function holds a reference to the module, so the module must outlive it.
SymbolLookup LookupIn(const platform::Module& module) {
    return [&module](const char* name) { return module.Symbol(name); };
}

// Expects a name that starts with an underscore: "_VtlPtestTranAdj" is tried as it stands, then as
// "VtlPtestTranAdj". A name without one would lose its first letter in the second try.
void* GetProcAddressEither(const SymbolLookup& lookup, std::string_view underscoredName) {
    // The copy supplies the terminating zero, which a string_view does not guarantee.
    const std::string name(underscoredName);
    if (void* address = lookup(name.c_str())) return address;
    // Stepping one character into an empty string would pass its terminator.
    if (name.empty()) return nullptr;
    return lookup(name.c_str() + 1);
}

// Turns the leading date of the version text into one number that can be compared: "2021-07-15"
// gives 20210715. Text that doesn't start with a digit gives 0.
std::uint32_t VersionDateOf(const char (&versionText)[16]) {
    // Positions count from 1; 5 and 8 are the separators, which are skipped without being checked.
    static constexpr int kPositions[] = {1, 2, 3, 4, 6, 7, 9, 10};
    std::uint32_t date = 0;
    for (int position : kPositions) {
        const char c = versionText[position - 1];
        // Stopping early leaves a number with fewer digits, which sorts below a full date:
        // "2021-7-15" gives 20217.
        if (c < '0' || c > '9') break;
        date = date * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return date;
}

BindOutcome BindTestLibrary(const SymbolLookup& lookup, const settings::SYSTEM_INI& system,
                            TestLibraryExports& exports) {
    BindOutcome outcome;
    // If this family fails, BindPtestApi is not run, so the close pointer is not bound either.
    outcome.code = Bind(kLifetimeApi, lookup, system, exports, outcome);
    // The zero tests keep the first failure's code; without them a later family would overwrite
    // it.
    if (outcome.code == 0) outcome.code = BindPtestApi(lookup, system, exports, outcome);
    if (outcome.code == 0) outcome.code = Bind(kNvmeApi, lookup, system, exports, outcome);
    if (outcome.code == 0) outcome.code = Bind(kDataInApi, lookup, system, exports, outcome);
    if (outcome.code == 0) outcome.code = Bind(kDataOutApi, lookup, system, exports, outcome);
    if (outcome.code == 0) outcome.code = Bind(kNonDataApi, lookup, system, exports, outcome);
    return outcome;
}

BindOutcome BindPassThroughLibrary(const SymbolLookup& lookup, const settings::SYSTEM_INI& system,
                                   PassThroughExports& exports) {
    BindOutcome outcome;
    // Error text is not kept for this library, so a miss shows only in the code and the debugger
    // texts.
    outcome.code = Bind(kPassThroughApi, lookup, system, exports, outcome);
    return outcome;
}

}  // namespace fabtool::engine

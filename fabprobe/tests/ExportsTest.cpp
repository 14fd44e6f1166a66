// Fabprobe.dll as the program sees it: loaded by file, its exports found by name, init against
// the maker library present, absent, unloadable or lacking functions.
#include <dlfcn.h>
#include <elf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "fabprobe/FabprobeApi.h"
#include "TestSupport.h"
#include "TestPaths.h"

namespace fabprobe {
namespace {

using test::ScratchFolder;
using test::Texts;

// The exports built so far; the list grows with each family until it holds all 101.
const std::set<std::string> kExpectedExports = {
    "VTLInitFabprobeDll", "VTLCloseFabprobeDll", "VTLGetFabprobeDllVersion",
    "VtlNVMeOpenPCIeDrive", "VtlNVMeClosePCIeDrive", "VtlNVMePassThrough", "VtlNVMeReadSector",
    "VtlNVMeWriteSector", "VtlNVMeIdentifyDevice", "VtlNVMeStopDevDriver",
    "VtlNVMeRecoveryDevDriver", "VtlNVMeSetDevTimeOut", "VtlNVMeBusChange",
    "VtlNVMeSCSICdbPassthru", "VtlNVMeSetFeature", "VtlNVMePowerManageDisable",
    "VtlNVMePowerManageEnable", "VtlNVMeIssueShutDownNotification", "VtlNVMeWriteLba",
    "VtlNVMeReadLba", "VtlNVMeFormat", "VtlNVMeReadPfaInfo",
    "VtlPtestTranDriveSettingTableToParamTable", "VtlPtestGenBadBlockBitMap", "VtlPtestCalBadBlockCnt",
    "VtlPtestSetDiskCapacity", "VtlPtestGenDiffAddrTable", "VtlPtestCalculateInfoBlockBufSize",
    "VtlPtestGenInfoBlockBuf", "VtlPtestDownloadIsp", "VtlPtestSaveInfoBlock", "VtlPtestSaveInfoBlockOnly",
    "VtlPtestSwapInfoBlock", "VtlPtestCompareInfoCheckSum", "VtlPtestWriteMpInfo", "VtlPtestDumpSysBlock",
    "VtlPtestRefRTLastBad",
    "VtlPtestSaveRdtResult", "VtlPtestSaveOriRdtResult", "VtlPtestCheckRDTReport",
};

// The vendor-command family: 27 exports.
const std::set<std::string> kVendorCommandExports = {
    "VtlDataInVendorCmdReadDriveInfo", "VtlDataInVendorCmdReadWproPage", "VtlDataInVendorCmdReadFlashId",
    "VtlDataInVendorCmdReadRam", "VtlDataInVendorCmdFlashConnectivityTest", "VtlDataInVendorCmdReadPhysicalPage",
    "VtlDataInVendorCmdReadDistribution", "VtlDataInVendorCmdLba2Pba", "VtlDataInVendorCmdPba2Lba",
    "VtlDataInVendorCmdReadGlobEraseCnt", "VtlDataInVendorCmdReadPhysicalPageForRDT",
    "VtlDataInVendorCmdReadGlobReadCnt", "VtlDataInVendorCmdBlkGetDiffAddr", "VtlDataInVendorCmdReadHmbInfo",
    "VtlDataOutVendorCmdDownloadFirmware", "VtlDataOutVendorCmdWriteRam", "VtlDataOutVendorCmdWritePhysicalPage",
    "VtlDataOutVendorCmdProgSpiRom", "VtlDataInVendorCmdGreyBoxPre", "VtlDataInVendorCmdGreyBoxTrig",
    "VtlDataInVendorCmdGreyBoxDone", "VtlDataOutVendorCmdGreyBoxTrig", "VtlDataInVendorCmdGreyBoxInit",
    "VtlDataInVendorCmdGreyBoxDeepErase", "VtlNonDataVendorCmdErasePhysicalBlock", "VtlNonDataVendorCmdResetCpu",
    "VtlNonDataVendorCmdJumpCode",
};

// The bad-block scans and the system blocks.
const std::set<std::string> kScanStepExports = {
    "VtlPtestScanOrgBadBlock", "VtlPtestScanEraseBadBlock", "VtlPtestSetSystemBlockAndBoundaryBlock",
};

// The legacy-handle family: 10 exports.
const std::set<std::string> kLegacyExports = {
    "VTL_Read_Phy_Page", "VTL_Program_Phy_Page", "VTL_Erase_Phy_block", "VTLPtestProgramDummyAll", "VTLReadMPInfo",
    "VTLWriteMPInfoEx", "VTLReadRunBadBlock", "VTLPtestLoadDgISP", "VTLPtestRebuildSysIndex", "VTLPtestAnalysisBadBlock",
};

// The bring-up steps: run mode and download, flash map, controller checks, retry table, training.
const std::set<std::string> kBringUpStepExports = {
    "VtlPtestCheckRunMode", "VtlPtestReadDriveInfo", "VtlPtestDownloadMpisp", "VtlPtestResetDrive",
    "VtlPtestGetFlashId", "VtlPtestFlashConnectivityTest", "VtlPtestSetChCeMap", "VtlPtestSetCardMode",
    "VtlPtestReadRomVersion", "VtlPtestRomCodeTag", "VtlPtestSetPMIC", "VtlPtestChkGPIOSetting", "VtlPtestChangeId",
    "VtlPtestSramTest", "VtlPtestTranRTC", "VtlPtestDistinguishGrade", "VTLPtestShallowEraseFix",
    "VtlPtestChkProgTime", "VTLPtestSetDriveSerialNumber", "VTLPtestRdRetryTab", "VtlPtestTranAdj",
};

// Every function or object the shared object defines in its dynamic symbol table.
std::set<std::string> DefinedDynamicSymbols(const char* path) {
    // The symbol table is read from the file's bytes because dlsym can only confirm names it is
    // asked for, not list the ones nobody expected.
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    // A file that is missing or too short gives an empty set, which then fails the comparison in
    // the calling test.
    if (image.size() < sizeof(Elf64_Ehdr)) return names;
    Elf64_Ehdr header;
    std::memcpy(&header, image.data(), sizeof header);
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    // The section headers form one array at e_shoff. They are copied out rather than read through
    // a cast pointer, since a char buffer promises no alignment for them.
    std::memcpy(sections.data(), image.data() + header.e_shoff, sections.size() * sizeof(Elf64_Shdr));
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_type != SHT_DYNSYM) continue;
        // In a symbol table section, sh_link is the index of the string table that holds its
        // names.
        const Elf64_Shdr& strings = sections[section.sh_link];
        for (std::size_t offset = 0; offset + sizeof(Elf64_Sym) <= section.sh_size; offset += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, image.data() + section.sh_offset + offset, sizeof symbol);
            const int type = ELF64_ST_TYPE(symbol.st_info);
            // Undefined entries are what the library imports, so they are no exports. Binding and
            // visibility are not looked at: a helper function that slips into the dynamic table
            // counts like an intended export.
            if (symbol.st_shndx == SHN_UNDEF || (type != STT_FUNC && type != STT_OBJECT)) continue;
            // st_name is an offset into the string table, where each name ends with a zero byte.
            // The set folds repeated names into one.
            names.insert(image.data() + strings.sh_offset + symbol.st_name);
        }
    }
    return names;
}

TEST(Exports, TheLibraryExportsExactlyItsInterface) {
    // The five families hold 40 + 27 + 21 + 3 + 10 = 101 names. A new export has to be added to
    // one of them, or the comparison at the end of this test fails.
    std::set<std::string> expected = kExpectedExports;
    expected.insert(kVendorCommandExports.begin(), kVendorCommandExports.end());
    expected.insert(kBringUpStepExports.begin(), kBringUpStepExports.end());
    expected.insert(kScanStepExports.begin(), kScanStepExports.end());
    expected.insert(kLegacyExports.begin(), kLegacyExports.end());
    // RTLD_NOW resolves the library's function references at load time, so one that cannot be
    // resolved fails here and not at the first call.
    void* library = dlopen(fabtest::BuildFile(FABPROBE_DLL_PATH), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    for (const std::string& name : expected) {
        EXPECT_NE(dlsym(library, name.c_str()), nullptr) << name;
        EXPECT_EQ(dlsym(library, ("_" + name).c_str()), nullptr) << "no underscored form of " << name;
    }
    dlclose(library);
    // The loop above finds names that are absent; this equality also finds names that are too
    // many.
    EXPECT_EQ(DefinedDynamicSymbols(fabtest::BuildFile(FABPROBE_DLL_PATH)), expected);
}

// The real Fabprobe.dll, loaded as the program loads it.
class FabprobeDll : public ::testing::Test {
protected:
    // The folder members are constructed before this runs. A failed ASSERT here skips the test
    // body but not TearDown, which is why TearDown tests its pointers.
    void SetUp() override {
        library_ = dlopen(fabtest::BuildFile(FABPROBE_DLL_PATH), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << dlerror();
        // decltype takes the signature from the header without linking to the function, so the
        // tests call the loaded library and still follow a changed prototype when rebuilt.
        init_ = Bind<decltype(&VTLInitFabprobeDll)>("VTLInitFabprobeDll");
        close_ = Bind<decltype(&VTLCloseFabprobeDll)>("VTLCloseFabprobeDll");
        version_ = Bind<decltype(&VTLGetFabprobeDllVersion)>("VTLGetFabprobeDllVersion");
        open_ = Bind<decltype(&VtlNVMeOpenPCIeDrive)>("VtlNVMeOpenPCIeDrive");
        passThrough_ = Bind<decltype(&VtlNVMePassThrough)>("VtlNVMePassThrough");
        stop_ = Bind<decltype(&VtlNVMeStopDevDriver)>("VtlNVMeStopDevDriver");
    }
    void TearDown() override {
        // Close has to run first: it is code inside library_ and releases the maker library that
        // init loaded, which is no longer possible once library_ is unmapped.
        if (close_) close_();
        if (library_) dlclose(library_);
    }
    // The name and the type are not checked against each other, so the caller has to pass the pair
    // that belongs together. An absent export gives a null pointer.
    template <class Fn>
    Fn Bind(const char* name) {
        return reinterpret_cast<Fn>(dlsym(library_, name));
    }
    bool DriverLibraryMapped() const {
        // RTLD_NOLOAD only reports a library that is already loaded and never loads it. A handle
        // it returns still counts as a reference, so it is closed again; otherwise this query
        // would itself keep the library mapped and spoil the check after close.
        void* handle = dlopen((folder_.path() / "VX4807QTDLL.dll").c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle) dlclose(handle);
        return handle != nullptr;
    }

    // Records the message boxes as texts, so the tests can compare which ones appeared and in what
    // order.
    platform::RecordingMessageSink boxes_;
    ScratchFolder folder_;
    void* library_ = nullptr;
    decltype(&VTLInitFabprobeDll) init_ = nullptr;
    decltype(&VTLCloseFabprobeDll) close_ = nullptr;
    decltype(&VTLGetFabprobeDllVersion) version_ = nullptr;
    decltype(&VtlNVMeOpenPCIeDrive) open_ = nullptr;
    decltype(&VtlNVMePassThrough) passThrough_ = nullptr;
    decltype(&VtlNVMeStopDevDriver) stop_ = nullptr;
};

TEST_F(FabprobeDll, InitBindsTheMakerLibraryFromTheCurrentDirectory) {
    // The stub stands in for the maker library under the file name that init looks for; no path is
    // passed to init.
    folder_.PlaceDriverLibrary(fabtest::BuildFile(STUB_FULL_PATH));
    EXPECT_EQ(init_(), 1);
    EXPECT_EQ(boxes_.Count(), 0u);
    EXPECT_TRUE(DriverLibraryMapped());
    DriveHandleInfo table{};
    EXPECT_EQ(open_(table.driveNumbers, &table.driveCount, nullptr), 1);
    // The two drives come from the stub, so this count shows that the call went all the way
    // through the bound function.
    EXPECT_EQ(table.driveCount, 2);
}

TEST_F(FabprobeDll, InitFailuresShowTheirBoxes) {
    // The expected boxes are listed in order. An absent file gives two boxes, an unloadable one
    // only the second of them. Missing functions give one box each and then a closing one, so the
    // binding goes on after the first function it cannot find.
    struct Case {
        const char* what;
        const char* stub;    // nullptr: no file; "": a file that is no library
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {"absent", nullptr,
         {"The VX4807QTDLL.dll does not exist", "FabprobeDll: loadDLL VX4807QTDLL.dll Fail"}},
        {"present but not loadable", "", {"FabprobeDll: loadDLL VX4807QTDLL.dll Fail"}},
        {"lacking two functions", fabtest::BuildFile(STUB_NO_ATTRIBUTE_PFA_PATH),
         {"Can not get GetDeviceAttribute Func", "Can not get NVMeREADPFAINFO Func",
          "FabprobeDll: Get Dll Function Addr Fail"}},
        {"lacking the pass-through", fabtest::BuildFile(STUB_NO_PASSTHRU_PATH),
         {"Can not get NVMePassThruVendor Func", "FabprobeDll: Get Dll Function Addr Fail"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh folder, so a library placed by an earlier case cannot be found by
        // a later one.
        ScratchFolder folder;
        if (c.stub && *c.stub) folder.PlaceDriverLibrary(c.stub);
        // The temporary stream is destroyed at the end of this statement, so the text is on disk
        // before init tries to load the file.
        if (c.stub && !*c.stub) std::ofstream(folder.path() / "VX4807QTDLL.dll") << "not a library\n";
        boxes_.Clear();
        EXPECT_EQ(init_(), 0);
        EXPECT_EQ(Texts(boxes_), c.boxes);
        for (const auto& message : boxes_.Messages()) EXPECT_EQ(message.caption, "Fabprobe Error");
        // A failed init can leave the library loaded and some functions bound; closing here keeps
        // that state out of the next case.
        close_();
    }
}

TEST_F(FabprobeDll, AFailedInitKeepsWhatItBound) {
    folder_.PlaceDriverLibrary(fabtest::BuildFile(STUB_NO_ATTRIBUTE_PFA_PATH));
    EXPECT_EQ(init_(), 0);
    // The other sixteen stay bound: the drives open and the driver controls answer.
    DriveHandleInfo table{};
    EXPECT_EQ(open_(table.driveNumbers, &table.driveCount, nullptr), 1);
    // Needs a drive number filled in by the open call above, so the order of the two calls
    // matters.
    EXPECT_EQ(stop_(&table.driveNumbers[0]), 1);
}

TEST_F(FabprobeDll, AnExportWhoseFunctionIsMissingFailsWithItsText) {
    folder_.PlaceDriverLibrary(fabtest::BuildFile(STUB_NO_PASSTHRU_PATH));
    EXPECT_EQ(init_(), 0);
    DriveHandleInfo table{};
    ASSERT_EQ(open_(table.driveNumbers, &table.driveCount, nullptr), 1);
    // Init has already shown its own boxes for the missing function; they are cleared so that only
    // the text of the failing call is compared.
    boxes_.Clear();
    std::vector<std::uint8_t> buffer(512);
    EXPECT_EQ(passThrough_(&table.driveNumbers[0], buffer.data(), 1, 0xC2, 0, 0, 0, 0), 0);
    EXPECT_EQ(Texts(boxes_), std::vector<std::string>{"Func:VtlNVMePassThrough Exception Error"});
}

TEST_F(FabprobeDll, VersionTextIsTenCharactersWithoutTerminator) {
    char buffer[16] = {};
    // The six bytes after the ten characters are filled so that a terminator written at index 10
    // would be noticed.
    std::memset(buffer + 10, 0x7E, 6);
    EXPECT_EQ(version_(buffer), 1);
    EXPECT_EQ(std::string(buffer, 10), "FW1_V0124A");
    EXPECT_EQ(buffer[10], 0x7E);
    EXPECT_EQ(version_(nullptr), 0);
    // The program passes a second value (1); the export never reads it.
    auto withExtra = reinterpret_cast<std::uint8_t (*)(char*, int)>(dlsym(library_, "VTLGetFabprobeDllVersion"));
    char zeroed[16] = {};
    EXPECT_EQ(withExtra(zeroed, 1), 1);
    // The comparison as a C string works only because the buffer was zeroed beforehand; the zero
    // at index 10 is the caller's.
    EXPECT_STREQ(zeroed, "FW1_V0124A");
}

TEST_F(FabprobeDll, CloseTwiceAndInitTwiceReleaseTheModuleOnce) {
    EXPECT_EQ(close_(), 1) << "close without init finds nothing to release";
    folder_.PlaceDriverLibrary(fabtest::BuildFile(STUB_FULL_PATH));
    ASSERT_EQ(init_(), 1);
    // If the second init took another reference without giving up the first, the single close
    // below would leave the library mapped.
    ASSERT_EQ(init_(), 1);
    EXPECT_TRUE(DriverLibraryMapped());
    EXPECT_EQ(close_(), 1);
    EXPECT_FALSE(DriverLibraryMapped()) << "a second init must not leave a reference behind";
    // A repeated close also answers 1 and shows no box, so callers need not track whether they
    // have closed already.
    EXPECT_EQ(close_(), 1);
    EXPECT_EQ(boxes_.Count(), 0u);
    // After close the maker library's functions are gone until the next init.
    DriveHandleInfo table{};
    EXPECT_EQ(open_(table.driveNumbers, &table.driveCount, nullptr), 0);
    EXPECT_EQ(Texts(boxes_), std::vector<std::string>{"Func:VtlNVMeOpenVtlPCIeDrive Exception Error"});
}

}  // namespace
}  // namespace fabprobe

// The binding tables against small stand-in libraries with chosen export sets: which names are
// looked up under which settings, the code and text of the first required miss, optional
// misses that leave a null pointer, and both forms of the names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StubLibraries.h"

namespace fabtool::engine {
namespace {

using test::FilteredLookup;
using test::LoadStub;

// Turns a typed export pointer into the void* that module.Symbol returns, so the two can be
// compared. The language leaves this conversion to the platform, and Windows supports it.
template <class Fn>
void* Raw(Fn pointer) {
    return reinterpret_cast<void*>(pointer);
}

TEST(LibraryBinding, PlainDecoratedAndBothFormsBind) {
    struct Case {
        const char* variant;
        const char* expectedPrefix;   // the form that must be bound
    };
    // The third library exports both forms of each name, so it settles precedence: the pointer
    // must be the address of the form with the underscore.
    const Case cases[] = {{"engine_stub_test_plain", ""},
                          {"engine_stub_test_decorated", "_"},
                          {"engine_stub_test_both", "_"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        platform::Module module = LoadStub(c.variant);
        TestLibraryExports exports;
        const BindOutcome outcome = BindTestLibrary(LookupIn(module), settings::SYSTEM_INI{}, exports);
        EXPECT_EQ(outcome.code, 0);
        // An empty list also shows that no optional export was missed, since those misses write a
        // text even when the code stays 0.
        EXPECT_TRUE(outcome.debuggerTexts.empty());
        const std::string prefix = c.expectedPrefix;
        // These four names are all required ones, so the code 0 checked above rules out a match
        // between two null pointers. Comparing addresses, and not just testing for null, shows
        // which of the two forms was taken.
        EXPECT_EQ(Raw(exports.dll_VTLInitFabprobeDll), module.Symbol((prefix + "VTLInitFabprobeDll").c_str()));
        EXPECT_EQ(Raw(exports.dll_VtlPtestGetFlashId), module.Symbol((prefix + "VtlPtestGetFlashId").c_str()));
        EXPECT_EQ(Raw(exports.dll_VtlNVMeOpenPCIeDrive), module.Symbol((prefix + "VtlNVMeOpenPCIeDrive").c_str()));
        EXPECT_EQ(Raw(exports.dll_VtlNonDataVendorCmdResetCpu),
                  module.Symbol((prefix + "VtlNonDataVendorCmdResetCpu").c_str()));
        // The two exports bound twice hold one address in both pointers.
        ASSERT_NE(exports.dll_VtlPtestCalculateInfoBlockBufSize, nullptr);
        EXPECT_EQ(Raw(exports.dll_VtlPtestCalculateInfoBlockBufSize), Raw(exports.dll_VtlPtestCalculateInfoBlockBufSize2));
        EXPECT_EQ(Raw(exports.dll_VtlPtestGenInfoBlockBuf), Raw(exports.dll_VtlPtestGenInfoBlockBuf2));
        // Conditional exports the settings do not ask for are not bound, even when exported.
        EXPECT_EQ(exports.dll_VtlPtestCalBadBlockCnt2, nullptr);
        // This one waits for SwapMode 1 and the ROM code tag for a late enough version date.
        // Neither holds with default settings on these libraries.
        EXPECT_EQ(exports.dll_VtlPtestSwapParamTabInfoBlock, nullptr);
        EXPECT_EQ(exports.dll_VtlPtestRomCodeTag, nullptr);
    }
}

// Each row hides a single name from an otherwise complete library, so the binding can stop for one
// reason only and its code belongs to that name.
TEST(LibraryBinding, TheFirstRequiredMissGivesItsCodeAndText) {
    struct Case {
        const char* missing;
        int code;
        const char* errorText;   // what the message shows after the code
    };
    // The codes are fixed per export and do not follow the table's order: VtlPtestTranAdj gives 15
    // and VtlPtestTranRTC 14. The first two rows leave the message text empty, although the
    // debugger still gets its line for them.
    const Case cases[] = {
        {"VTLInitFabprobeDll", 1, ""},
        {"VTLGetFabprobeDllVersion", 2, ""},
        {"VtlPtestGetFlashId", 3, "Null dll_VtlPtestGetFlashId\n"},
        {"VtlPtestTranAdj", 15, "Null dll_VtlPtestTranAdj\n"},
        {"VtlPtestTranRTC", 14, "Null dll_VtlPtestTranRTC\n"},
        {"VtlPtestCalculateInfoBlockBufSize", 25, "Null dll_VtlPtestCalculateInfoBlockBufSize\n"},
        {"VtlPtestGenInfoBlockBuf", 26, "Null dll_VtlPtestGenInfoBlockBuf\n"},
        {"VtlDataInVendorCmdReadPhysicalPageForRDT", 57, "Null dll_VtlDataInVendorCmdReadPhysicalPageForRDT\n"},
        {"VTLReadMPInfo", 86, "Null dll_VTLReadMPInfo\n"},
        {"VtlPtestSwapInfoBlock", 87, "Null dll_VtlPtestSwapInfoBlock\n"},
        // The later families write their texts to the debugger only.
        {"VtlNVMeOpenPCIeDrive", 36, "Unknown API"},
        {"VtlNVMeReadLba", 74, "Unknown API"},
        {"VtlDataInVendorCmdReadGlobEraseCnt", 54, "Unknown API"},
        {"VtlDataOutVendorCmdProgSpiRom", 58, "Unknown API"},
        {"VtlNonDataVendorCmdResetCpu", 53, "Unknown API"},
    };
    platform::Module module = LoadStub("engine_stub_test_plain");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        FilteredLookup lookup{&module, {c.missing}, {}};
        // A fresh set for each row, so no pointer bound for an earlier row is carried over.
        TestLibraryExports exports;
        const BindOutcome outcome = BindTestLibrary(lookup.Lookup(), settings::SYSTEM_INI{}, exports);
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(outcome.bindErrorText, c.errorText);
        // Comparing the whole list checks that one miss writes one line. For VTLReadMPInfo that is
        // "Null dll_VTLReadMPInfo" and a line feed, whatever the message text for that code is.
        EXPECT_EQ(outcome.debuggerTexts, std::vector<std::string>{"Null dll_" + std::string(c.missing) + "\n"});
    }
}

// Binding stops at the first required miss and keeps what was bound up to there. After a non-zero
// code the export set is therefore partly filled, and a caller cannot take a pointer in it for
// granted.
TEST(LibraryBinding, NothingAfterTheFailingFamilyIsBound) {
    platform::Module module = LoadStub("engine_stub_test_plain");
    FilteredLookup lookup{&module, {"VtlPtestSramTest"}, {}};
    TestLibraryExports exports;
    EXPECT_EQ(BindTestLibrary(lookup.Lookup(), settings::SYSTEM_INI{}, exports).code, 9);
    EXPECT_NE(exports.dll_VtlPtestDumpSysBlock, nullptr) << "bound before the miss";
    EXPECT_EQ(exports.dll_VtlPtestFlashConnectivityTest, nullptr) << "after the miss in its family";
    EXPECT_EQ(exports.dll_VtlNVMeOpenPCIeDrive, nullptr) << "a later family";
    // A null pointer alone could also come from a lookup that found nothing. This shows that the
    // name was never asked for.
    EXPECT_FALSE(lookup.Asked("VtlNVMeOpenPCIeDrive"));
}

// The conditional name is hidden in every row, so asking for it has a visible price: the binding
// fails with that export's code. A row with code 0 and lookedUp false means the setting kept the
// name out of the lookups altogether.
TEST(LibraryBinding, SettingsDecideTheConditionalExports) {
    using Sys = settings::SYSTEM_INI;
    struct Case {
        const char* what;
        const char* missing;
        // A plain function pointer is enough because none of the lambdas captures anything. Each
        // one changes only the settings its row is about and leaves the rest at their defaults.
        void (*set)(Sys&);
        int code;
        bool lookedUp;
    };
    // The rows also pin down how settings combine. The edition count needs Vornick and Ravenx
    // together, and TypeFolderFound switches it off again. Swap mode must be exactly 1, so 2
    // behaves like 0. For the grade export either of its two settings is enough.
    const Case cases[] = {
        {"edition count, Vornick with Ravenx", "VtlPtestCalBadBlockCnt2", [](Sys& s) { s.Vornick = 1, s.Ravenx = 1; }, 79, true},
        {"edition count, in a flash-family folder", "VtlPtestCalBadBlockCnt2",
         [](Sys& s) { s.Vornick = 1, s.Ravenx = 1, s.TypeFolderFound = 1; }, 0, false},
        {"edition count, Vornick alone", "VtlPtestCalBadBlockCnt2", [](Sys& s) { s.Vornick = 1; }, 0, false},
        {"swap mode 1", "VtlPtestSwapParamTabInfoBlock", [](Sys& s) { s.SwapMode = 1; }, 88, true},
        {"swap mode 0", "VtlPtestSwapParamTabInfoBlock", [](Sys&) {}, 0, false},
        {"swap mode 2", "VtlPtestSwapParamTabInfoBlock", [](Sys& s) { s.SwapMode = 2; }, 0, false},
        {"new retry table", "VTLPtestRdRetryTab", [](Sys& s) { s.GetNewRetryTable = 1; }, 84, true},
        {"no new retry table", "VTLPtestRdRetryTab", [](Sys&) {}, 0, false},
        {"program-time check", "VtlPtestChkProgTime", [](Sys& s) { s.EnCheckProgTime = 1; }, 71, true},
        {"grade mix check", "VtlPtestDistinguishGrade", [](Sys& s) { s.CheckB1xMix = 1; }, 76, true},
        {"grade mix shown only", "VtlPtestDistinguishGrade", [](Sys& s) { s.ShowOnlyCheckB1xMix = 1; }, 76, true},
        {"no grade check", "VtlPtestDistinguishGrade", [](Sys&) {}, 0, false},
    };
    platform::Module module = LoadStub("engine_stub_test_plain");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sys system;
        c.set(system);
        FilteredLookup lookup{&module, {c.missing}, {}};
        TestLibraryExports exports;
        EXPECT_EQ(BindTestLibrary(lookup.Lookup(), system, exports).code, c.code);
        // Needed beside the code: were a conditional export treated as optional, a miss would also
        // give code 0, and only the record of lookups tells that from not asking.
        EXPECT_EQ(lookup.Asked(c.missing), c.lookedUp);
    }
}

// An optional miss leaves its pointer null, writes a text and lets the binding go on. Code that
// uses one of these exports therefore has to test the pointer, because the binding code says
// nothing about it.
TEST(LibraryBinding, OptionalMissesLeaveNullPointersAndOnlySayWhy) {
    using Sys = settings::SYSTEM_INI;
    struct Case {
        const char* what;
        void (*set)(Sys&);
        // The expected texts in the order the misses happen. The order counts, because the last
        // one is also the text the message must show.
        std::vector<std::string> texts;
    };
    const std::string restoreText =
        "Null dll_VtlPtestSaveOriRdtResult,\nCan't Keep RDT Result! Please check Fabprobe.dll version!\n";
    // Settings change which misses are spoken of, not which pointers are null. EnableRestoreInfo
    // adds the RDT text as the last entry, and Vornick drops the info-block-only text, which makes
    // the flash unique id line the last one.
    const Case cases[] = {
        {"defaults", [](Sys&) {},
         {"Null dll__VtlPtestChangeId\n", "Null dll__VtlDataInVendorCmdReadFlashUniqueId\n",
          "Null dll_VtlPtestSaveInfoBlockOnly\n"}},
        {"restore info on", [](Sys& s) { s.EnableRestoreInfo = 1; },
         {"Null dll__VtlPtestChangeId\n", "Null dll__VtlDataInVendorCmdReadFlashUniqueId\n",
          "Null dll_VtlPtestSaveInfoBlockOnly\n", restoreText}},
        {"Vornick mode keeps the info-block-only miss quiet", [](Sys& s) { s.Vornick = 1; },
         {"Null dll__VtlPtestChangeId\n", "Null dll__VtlDataInVendorCmdReadFlashUniqueId\n"}},
    };
    platform::Module module = LoadStub("engine_stub_test_lean");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sys system;
        c.set(system);
        // The lean library also lacks its drive open: the binding stops there, after every
        // optional miss, and the message carries the last one.
        TestLibraryExports exports;
        const BindOutcome outcome = BindTestLibrary(LookupIn(module), system, exports);
        EXPECT_EQ(outcome.code, 36);
        // Copied because the row is const and the list gets one more entry below.
        auto texts = c.texts;
        // The missing drive open sends its own line to the debugger only, so the last optional
        // text stays in the message. In the test of required misses the same code 36 comes with
        // "Unknown API", as no optional text came before it. This check has to precede the
        // push_back, which changes what back() returns.
        EXPECT_EQ(outcome.bindErrorText, texts.back());
        texts.push_back("Null dll_VtlNVMeOpenPCIeDrive\n");
        EXPECT_EQ(outcome.debuggerTexts, texts);
        // These four pointers are null in every row, including those where the settings keep a
        // miss quiet. Silence in the debugger output does not mean that the export is there.
        EXPECT_EQ(exports.dll_VtlPtestChangeId, nullptr);
        EXPECT_EQ(exports.dll_VtlDataInVendorCmdReadFlashUniqueId, nullptr);
        EXPECT_EQ(exports.dll_VtlPtestSaveInfoBlockOnly, nullptr);
        EXPECT_EQ(exports.dll_VtlPtestSaveOriRdtResult, nullptr);
        EXPECT_EQ(exports.dll_VTLCloseFabprobeDll, nullptr) << "a missing close export is never reported";
        EXPECT_NE(exports.dll_VtlPtestSwapInfoBlock, nullptr) << "the step list went on past its optional misses";
    }
}

// The version date acts as a switch: from kRomCodeTagVersionDate on, the ROM code tag export is
// looked up and is then required. Below it, and with a date of 0 when no version is read, the name
// is not looked up at all.
TEST(LibraryBinding, TheVersionDateDecidesTheRomCodeTagStep) {
    using Sys = settings::SYSTEM_INI;
    struct Case {
        const char* what;
        const char* variant;
        void (*set)(Sys&);
        bool hideTag;
        std::uint32_t date;
        int code;
        bool tagBound;
    };
    // The same library, dated 20180713, gives three outcomes. With the tag present it binds, with
    // the tag hidden the binding fails with 78, and with Vornick or ChannelFW2 set the date stays
    // 0 and the tag is left unbound although it is exported.
    const Case cases[] = {
        {"the library's own version text", "engine_stub_test_plain", [](Sys&) {}, false, 0, 0, false},
        {"a dated library", "engine_stub_test_new_version", [](Sys&) {}, false, 20180713, 0, true},
        {"a dated library without the step", "engine_stub_test_new_version", [](Sys&) {}, true, 20180713, 78, false},
        {"Vornick mode reads no version", "engine_stub_test_new_version", [](Sys& s) { s.Vornick = 1; }, false, 0, 0, false},
        {"second-channel firmware reads no version", "engine_stub_test_new_version", [](Sys& s) { s.ChannelFW2 = 1; },
         false, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::Module module = LoadStub(c.variant);
        // Hides nothing at first. It stands in front of the module so that Asked can report which
        // names were looked up.
        FilteredLookup lookup{&module, {}, {}};
        if (c.hideTag) lookup.hidden.insert("VtlPtestRomCodeTag");
        Sys system;
        c.set(system);
        TestLibraryExports exports;
        const BindOutcome outcome = BindTestLibrary(lookup.Lookup(), system, exports);
        EXPECT_EQ(outcome.versionDate, c.date);
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(outcome.romCodeTagBound, c.tagBound);
        // The flag and the pointer have to agree, so that code may test either of them.
        EXPECT_EQ(exports.dll_VtlPtestRomCodeTag != nullptr, c.tagBound);
        // Being asked for is not the same as being bound: in the row with the hidden tag the date
        // is high enough, so the name is looked up, yet both the flag and the pointer say it is
        // not there.
        EXPECT_EQ(lookup.Asked("VtlPtestRomCodeTag"), c.date >= kRomCodeTagVersionDate);
    }
}

TEST(LibraryBinding, VersionDatesReadFromTheirEightPositions) {
    struct Case {
        const char* text;
        std::uint32_t date;
    };
    // The digits sit at positions 0 to 3, 5 and 6, and 8 and 9; the separators are skipped
    // unchecked, so '-' and '/' both work. Reading ends at the first position that is not a digit:
    // "20x8-07-13" yields 20, and "FW1_V0124A" yields 0 at its first letter.
    const Case cases[] = {
        {"2018-07-13", 20180713}, {"2018-07-12", 20180712}, {"2024/11/05", 20241105},
        {"FW1_V0124A", 0},        {"20x8-07-13", 20},       {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char buffer[16] = {};
        // Copies the characters without their terminator. The longest text has ten, so the zeroed
        // 16-byte buffer still ends it, and an empty text leaves the buffer all zero.
        std::copy(c.text, c.text + std::char_traits<char>::length(c.text), buffer);
        EXPECT_EQ(VersionDateOf(buffer), c.date);
    }
    // 20180712 is below the first date that offers the step.
    EXPECT_LT(20180712u, kRomCodeTagVersionDate);
}

TEST(PassThroughBinding, BindsTheSevenFunctionsWithTheirFixedTexts) {
    using Sys = settings::SYSTEM_INI;
    struct Case {
        const char* what;
        const char* variant;
        // A null entry means that nothing is hidden, which the loop has to test before it inserts
        // the name.
        const char* missing;
        int linuxDebug;
        int code;
        const char* text;
    };
    // The command-log path is the only export here that depends on a setting. Any non-zero
    // ENLINUXDEBUG asks for it, as the rows with 1 and 2 show, and its absence is an error only
    // then. The texts must match letter for letter, including the capitals and the 2 at the end of
    // the path's text.
    const Case cases[] = {
        {"all there", "engine_stub_maker_full", nullptr, 0, 0, nullptr},
        {"all there, with the command-log path", "engine_stub_maker_full", nullptr, 1, 0, nullptr},
        {"no physical id", "engine_stub_maker_no_physical_id", nullptr, 0, 80, "Null dll_GetPhysicalId\n"},
        {"no location control", "engine_stub_maker_full", "NVMePassThruVendorIOCTL", 0, 56,
         "Null dll_NVMEPASSTHRUVENDORIOCTL\n"},
        {"no time-out", "engine_stub_maker_full", "SetDeviceTimeOutNVMe", 0, 62, "Null dll_SETDEVICETIMEOUTNVME\n"},
        {"no port info", "engine_stub_maker_full", "readPortInfo2", 0, 82, "Null dll_readPortInfo2\n"},
        {"no command-log path, not asked", "engine_stub_maker_full", "VTLSetCmdLogPath", 0, 0, nullptr},
        {"no command-log path, asked", "engine_stub_maker_full", "VTLSetCmdLogPath", 2, 83, "Null dll_VTLSetCmdLogPath2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::Module module = LoadStub(c.variant);
        FilteredLookup lookup{&module, {}, {}};
        // Building a std::string from a null pointer is undefined, so the rows without a hidden
        // name must not reach the insert.
        if (c.missing) lookup.hidden.insert(c.missing);
        Sys system;
        system.ENLINUXDEBUG = c.linuxDebug;
        PassThroughExports exports;
        const BindOutcome outcome = BindPassThroughLibrary(lookup.Lookup(), system, exports);
        EXPECT_EQ(outcome.code, c.code);
        EXPECT_EQ(outcome.debuggerTexts, c.text ? std::vector<std::string>{c.text} : std::vector<std::string>{});
        // Holds for the failing rows too. Unlike the test library's binding, this one reports a
        // miss through its code and the debugger text alone.
        EXPECT_TRUE(outcome.bindErrorText.empty());
        // After a failure the set may be only partly filled, so the pointers are compared for
        // complete bindings only. The names carry the underscore because that is the form these
        // libraries export.
        if (c.code == 0) {
            EXPECT_EQ(Raw(exports.dll_NVMEPASSTHRUVENDORIOCTL), module.Symbol("_NVMePassThruVendorIOCTL"));
            EXPECT_EQ(Raw(exports.dll_GetPhysicalId), module.Symbol("_GetPhysicalId"));
            EXPECT_EQ(exports.dll_VTLSetCmdLogPath != nullptr, c.linuxDebug != 0 && !c.missing);
        }
    }
}

}  // namespace
}  // namespace fabtool::engine

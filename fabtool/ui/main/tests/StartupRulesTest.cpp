/*
 * Checks the start-up decisions as plain functions: what the arguments ask for, what the title bar
 * shows and where a window is placed over another. The file lookup is passed in and the title
 * inputs are an ordinary struct, so no configuration folder or window is needed. Titles and error
 * texts are compared whole, so a changed space or line ending fails a row.
 */
#include "StartupRules.h"

#include <gtest/gtest.h>

namespace fabtool::ui {
namespace {

TEST(CommandLine, AutoStartOnlyWithLowerCaseSAndAPresentConfiguration) {
    auto exists = [](std::string_view name) { return name == "Demo.ini"; };
    struct Case {
        std::vector<std::string> args;
        bool autoStart;
        bool noClose;
        std::string error;
    };
    // An upper-case "/S" neither starts nor reports an error, while "/s" without a usable name
    // does report one. With no name at all the message keeps an empty gap, hence the two spaces in
    // "no  file".
    const Case cases[] = {
        {{}, false, false, ""},
        {{"Demo.ini"}, false, false, ""},
        {{"/S", "Demo.ini"}, false, false, ""},
        {{"/s", "Demo.ini"}, true, false, ""},
        {{"/s", "Demo.ini", "/noClose"}, true, true, ""},
        {{"/s", "Demo.ini", "/noclose"}, true, false, ""},
        {{"/s", "Missing.ini"}, false, false, "Error!There is no Missing.ini file in ./Config\r\n"},
        {{"/s"}, false, false, "Error!There is no  file in ./Config\r\n"},
        {{"/s", "../System.ini"}, false, false, "Error!There is no ../System.ini file in ./Config\r\n"},
        {{"/s", "sub\\Demo.ini"}, false, false, "Error!There is no sub\\Demo.ini file in ./Config\r\n"},
    };
    for (const auto& c : cases) {
        const CommandLine line = ParseCommandLine(c.args, exists);
        // back() on an empty vector is undefined, so the row without arguments gets a label of its
        // own.
        const std::string label = c.args.empty() ? "<none>" : c.args.back();
        EXPECT_EQ(line.autoStart, c.autoStart) << label;
        EXPECT_EQ(line.noClose, c.noClose) << label;
        EXPECT_EQ(line.errorText, c.error) << label;
    }
}

TEST(CommandLine, UnsafeNamesAreNeverLookedUp) {
    int asked = 0;
    // Says yes to every name, so a refusal can't come from a missing file; the counter proves the
    // lookup wasn't even asked.
    auto exists = [&](std::string_view) { ++asked; return true; };
    for (const char* name : {"../x.ini", "a/b.ini", "..", "x..ini", "C:Demo.ini"})
        EXPECT_FALSE(ParseCommandLine({"/s", name}, exists).autoStart) << name;
    EXPECT_EQ(asked, 0);
}

TEST(WindowTitle, RulesInOrder) {
    const std::string caption = kDesignCaption;
    struct Case {
        const char* label;
        TitleInputs in;
        std::string title;
    };
    auto with = [&](auto change) {
        TitleInputs in;
        in.caption = caption;
        in.libraryVersion = "2018-07-13";
        change(in);
        return in;
    };
    // Rows with several flags set fix which one wins: vornick2 over vornick, fixedTitle over
    // quaroEdition, clearSmartTool over fixedTitle. A firmware pretest shows "FWPtest" in place of
    // the library version.
    const Case cases[] = {
        {"plain", with([](TitleInputs&) {}), caption + "  DLL(2018-07-13)"},
        {"family folder", with([](TitleInputs& in) { in.firmwareFolderPath = "C:\\T\\Firmware\\WD\\BiCS4\\"; }),
         caption + " FW1  DLL(2018-07-13)"},
        {"quaro", with([](TitleInputs& in) { in.quaroEdition = true; }), caption + "_Quaro     DLL(2018-07-13)"},
        {"quaro fw2", with([](TitleInputs& in) { in.quaroEdition = in.channelFw2 = true; in.libraryVersion = "QUARO_1234"; }),
         caption + "_FW2       DLL(FW2_1234)"},
        {"ravenx found", with([](TitleInputs& in) {
             in.vornick = in.ravenx = in.firmwareFolderFound = true;
             // Both underscores go with the prefix: "RAVENX__77" is shown as "FW1_77".
             in.libraryVersion = "RAVENX__77";
         }), caption + "_FW1       DLL(FW1_77)"},
        {"ravenx no folder", with([](TitleInputs& in) { in.vornick = in.ravenx = true; }), caption + "_Ravenx      DLL(2018-07-13)"},
        {"vornick2", with([](TitleInputs& in) { in.vornick = in.vornick2 = true; }), caption + "_Vornick2    DLL(2018-07-13)"},
        {"vornick", with([](TitleInputs& in) { in.vornick = true; }), caption + "_Vornick     DLL(2018-07-13)"},
        {"no version", with([](TitleInputs& in) { in.libraryVersion.reset(); }), ""},
        {"fw pretest quaro", with([](TitleInputs& in) { in.firmwarePretest = in.quaroEdition = true; }), caption + "_Quaro     FWPtest"},
        {"fw pretest nothing", with([](TitleInputs& in) { in.firmwarePretest = true; }), ""},
        {"clear smart", with([](TitleInputs& in) { in.clearSmartTool = in.fixedTitle = true; }), "VX4810QT Clear Smart Tool V1.0"},
        {"fixed", with([](TitleInputs& in) { in.quaroEdition = in.fixedTitle = true; }), "VX4810QT FabTool"},
    };
    for (const auto& c : cases) {
        const TitleResult result = BuildWindowTitle(c.in);
        EXPECT_EQ(result.caption, c.title) << c.label;
        // Holds for the rows with an empty caption too.
        EXPECT_EQ(result.toolVersion, "V0127A") << c.label;
    }
}

TEST(About, CentresWithIntegerHalves) {
    // The difference is halved, 891 / 2 = 445; halving each width first would give 596 - 150 =
    // 446.
    EXPECT_EQ(CentreOver(100, 1192, 301), 100 + 445);
    // -101 / 2 truncates toward zero to -50; rounding down would give -51.
    EXPECT_EQ(CentreOver(0, 200, 301), -50);
}

}  // namespace
}  // namespace fabtool::ui

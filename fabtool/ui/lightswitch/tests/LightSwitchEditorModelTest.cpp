// The editor's list, filter, states and loading.
#include <gtest/gtest.h>

#include "EditorFixture.h"
#include "LightSwitchEditorModel.h"
#include "settings/LightSwitchFolders.h"

namespace fabtool::lightswitch {
namespace {

using test::EditorTree;
namespace fs = std::filesystem;

// The fixture's complete list, which the filter tests index into. The last two fields are the
// table and item numbers that MenuFor, SetItemState and ItemRow take; both count from 1, and item
// 0 marks the table's own row. Values appear as option labels where the item has options.
const std::vector<EditorRow> kAllRows{
    {"PCIe", "", "ItemCount:3", "Table Offset:100h", 1, 0},
    {"", "Show", "Maximum Link Speed", "Gen3", 1, 1},
    {"", "Hide", "OutputUART", "Enable", 1, 2},
    {"", "Show", "Model", "ABC", 1, 3},
    {"Power", "", "ItemCount:2", "Table Offset:200h", 2, 0},
    {"", "Show", "Idle Time", "250", 2, 1},
    {"", "Hide", "Level", "High", 2, 2},
};

TEST(LightSwitchEditor, RowsUnderEachFilter) {
    EditorTree tree;
    LightSwitchEditorModel editor;
    const auto loaded = editor.Load(tree.ymtc() / "YMTC_LS.csv");
    ASSERT_TRUE(loaded.loaded) << loaded.error;
    EXPECT_TRUE(loaded.imageMissing.empty());
    EXPECT_EQ(editor.VersionText(), "VTL-4810-01");
    EXPECT_EQ(editor.Rows(), kAllRows);

    // A table row stays as long as one of its items passes the filter, so both tables remain above
    // their single hidden item.
    editor.SetFilter(ItemFilter::HideOnly);
    EXPECT_EQ(editor.Rows(), (std::vector<EditorRow>{kAllRows[0], kAllRows[2], kAllRows[4], kAllRows[6]}));
    // Only "Show" is offered for a hidden item; choosing it takes the item off this list.
    EXPECT_TRUE(editor.MenuFor(1, 2).show);
    EXPECT_FALSE(editor.MenuFor(1, 2).hide);
    // True tells the caller that the list itself changed and must be rebuilt. PCIe had no other
    // hidden item, so its table row goes as well and only rows 4 and 6 are left.
    EXPECT_TRUE(editor.SetItemState(1, 2, 1));
    EXPECT_EQ(editor.Rows(), (std::vector<EditorRow>{kAllRows[4], kAllRows[6]}));

    // Under "All Item" a state change only refreshes its row.
    editor.SetFilter(ItemFilter::All);
    EXPECT_FALSE(editor.SetItemState(1, 1, 0));
    EXPECT_EQ(editor.ItemRow(1, 1).state, "Hide");
    // Table rows and rows outside the document offer nothing.
    EXPECT_FALSE(editor.MenuFor(1, 0).show || editor.MenuFor(1, 0).hide);
    // The document has two tables and the first has three items, so table 3 and item 4 are each
    // one past the end and give null.
    EXPECT_EQ(editor.ItemOf(3, 1), nullptr);
    EXPECT_EQ(editor.ItemOf(1, 4), nullptr);

    // Once each item is shown, nothing passes "Hide Only", and the table rows vanish with their
    // items instead of staying as empty headings.
    editor.SetAllStates(1);
    editor.SetFilter(ItemFilter::HideOnly);
    EXPECT_TRUE(editor.Rows().empty());
}

TEST(LightSwitchEditor, AFailedLoadKeepsTheDocumentItsListAndName) {
    EditorTree tree;
    LightSwitchEditorModel editor;
    // A good load comes first, so that the failures below have a document, a list and a name to
    // preserve.
    ASSERT_TRUE(editor.Load(tree.ymtc() / "YMTC_LS.csv").loaded);
    const auto name = editor.FileName();

    struct Case {
        const char* file;
        std::string text;
    };
    const Case cases[] = {
        {"NotCsv.csv", "just some text\r\n"},
        // The option count says 3, the line carries two.
        {"ShortOptions.csv", "VTL-1,,,\r\nT,1,0h,\r\n1,Item,1h,hex,000h,0,8,drop,3,0h/a,1h/b,\r\n"},
        // A field longer than 511 characters.
        {"LongField.csv", "VTL-1,,,\r\nT,1,0h,\r\n1," + std::string(512, 'n') + ",1h,hex,000h,0,8,drop,1,0h/a,\r\n"},
    };
    // The cases share one editor, so each failure must also leave it fit for the next load.
    for (const Case& c : cases) {
        test::WriteFile(tree.tool() / "Bad" / c.file, c.text);
        const auto result = editor.Load(tree.tool() / "Bad" / c.file);
        EXPECT_FALSE(result.loaded) << c.file;
        EXPECT_FALSE(result.error.empty()) << c.file;
        // The image check does not depend on the CSV being readable: NotCsv.csv still reports
        // "NotCsv.bin not found" next to its parse error.
        EXPECT_EQ(result.imageMissing, fs::path(c.file).stem().string() + ".bin not found");
        EXPECT_EQ(editor.FileName(), name) << c.file;
        EXPECT_EQ(editor.Rows(), kAllRows) << c.file;
    }
}

TEST(LightSwitchEditor, CusVersionLineAndMissingImage) {
    EditorTree tree;
    // Only the CSV is written, with no image beside it. A missing image is reported but does not
    // fail the load. The version is the first field of the first line, and a CUS prefix is
    // accepted like VTL.
    test::WriteFile(tree.tool() / "Cus" / "Cus.csv", "CUS-4810-02,,,\r\nT,1,0h,\r\n1,Item,1h,hex,000h,0,8,drop,1,1h/a,\r\n");
    LightSwitchEditorModel editor;
    const auto result = editor.Load(tree.tool() / "Cus" / "Cus.csv");
    EXPECT_TRUE(result.loaded) << result.error;
    EXPECT_EQ(result.imageMissing, "Cus.bin not found");
    EXPECT_EQ(editor.VersionText(), "CUS-4810-02");
}

TEST(LightSwitchEditor, DialogByUiKind) {
    struct Case {
        const char* kind;
        std::optional<ItemDialogKind> dialog;
    };
    // Each kind may be spelled as a word or as a digit, and both must open the same dialog. An
    // unknown kind gives no dialog instead of a default one.
    for (const Case& c : {Case{"check", ItemDialogKind::Check}, Case{"0", ItemDialogKind::Check},
                          Case{"drop", ItemDialogKind::Drop}, Case{"1", ItemDialogKind::Drop},
                          Case{"text", ItemDialogKind::Text}, Case{"2", ItemDialogKind::Text},
                          Case{"slider", std::nullopt}}) {
        LIGHT_SWITCH_CSV_ITEM item;
        item.uiKind = c.kind;
        EXPECT_EQ(DialogKindOf(item), c.dialog) << c.kind;
    }
}

TEST(LightSwitchEditor, PresetFromTheFamilyFolder) {
    EditorTree tree;
    // The type number is looked up by its folder name, so the test does not depend on the order of
    // the types.
    std::uint32_t ymtc = 0;
    while (ymtc < 32 && LightSwitchSubFolderOfType(ymtc) != "YMTC") ++ymtc;
    // Reaching 32 means that no type uses the folder, and the checks below would then test a
    // meaningless number.
    ASSERT_LT(ymtc, 32u);
    auto preset = EditorPresetForType(tree.tool(), ymtc);
    ASSERT_TRUE(preset) << preset.error();
    EXPECT_EQ(preset->folder, tree.ymtc());
    EXPECT_EQ(preset->file, tree.ymtc() / "YMTC_LS.csv");

    // A family without its folder falls back to LightSwitch and asks for the file.
    std::uint32_t other = 0;
    while (other < 32 && (LightSwitchSubFolderOfType(other).empty() || LightSwitchSubFolderOfType(other) == "YMTC")) ++other;
    preset = EditorPresetForType(tree.tool(), other);
    ASSERT_TRUE(preset);
    EXPECT_EQ(preset->folder, tree.lightSwitch());
    EXPECT_EQ(preset->file.filename(), "*.csv");

    // With the LightSwitch folder gone there is nothing to fall back to, so the very type that had
    // a preset above now gets the error.
    fs::remove_all(tree.lightSwitch());
    EXPECT_EQ(EditorPresetForType(tree.tool(), ymtc).error(), kLightSwitchNotFoundMessage);
}

}  // namespace
}  // namespace fabtool::lightswitch

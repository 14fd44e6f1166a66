// The RDT mag-table controls: the box opens the file edit and its chooser, and the chooser keeps
// only the file's name, which the run looks up in the tool folder's "RDT File".
#include <QPushButton>

#include "ParameterPageFixture.h"

namespace {

using page_test::ParameterPage;

TEST_F(ParameterPage, MagTableBoxOpensItsEditAndChooserOnlyWhileCheckedOnAnUnlockedPage) {
    QCheckBox* box = page->CB_MagTableFile;
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "RDT Mag Table");
    EXPECT_EQ(page->Control("CB_MagTableFile"), box);
    EXPECT_EQ(page->Control("EDT_MagTableFile"), page->EDT_MagTableFile);
    EXPECT_EQ(page->Control("BTN_LoadMagTable"), page->BTN_LoadMagTable);
    EXPECT_EQ(page->BTN_LoadMagTable->text(), "...");

    auto open = [&] { return std::pair{page->EDT_MagTableFile->isEnabled(), page->BTN_LoadMagTable->isEnabled()}; };
    // Locked: nothing of it can be used, checked or not.
    box->setChecked(true);
    EXPECT_FALSE(box->isEnabled());
    EXPECT_EQ(open(), std::pair(false, false));

    page->ParameterItemEnableOrNot(true);
    EXPECT_TRUE(box->isEnabled());
    EXPECT_EQ(open(), std::pair(true, true));
    box->click();
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(open(), std::pair(false, false));
    box->click();
    EXPECT_EQ(open(), std::pair(true, true));

    page->ParameterItemEnableOrNot(false);
    EXPECT_EQ(open(), std::pair(false, false));
}

TEST_F(ParameterPage, MagTableChooserKeepsTheBareFileNameAndCancelChangesNothing) {
    page->ParameterItemEnableOrNot(true);
    page->CB_MagTableFile->setChecked(true);
    struct Case {
        std::optional<std::string> chosen;
        const char* expected;
    };
    const Case cases[] = {
        {(tool.path() / "RDT File" / "MagTab_B47R.bin").string(), "MagTab_B47R.bin"},
        {std::string("C:\\Line3\\Tool\\RDT File\\MagTab_B58R.bin"), "MagTab_B58R.bin"},
        {std::nullopt, "MagTab_B58R.bin"},  // cancelled: the last choice stays
        {std::string(), "MagTab_B58R.bin"},
        {std::string("C:\\Line3\\Tool\\RDT File\\"), "MagTab_B58R.bin"},  // a folder, no file
    };
    for (const Case& c : cases) {
        magTableChoice = c.chosen;
        page->BTN_LoadMagTable->click();
        EXPECT_EQ(page->EDT_MagTableFile->text().toStdString(), c.expected) << c.chosen.value_or("<cancel>");
        EXPECT_EQ(page->EDT_MagTableFile->toolTip().toStdString(), c.expected);
    }
    EXPECT_TRUE(messages.Messages().empty());
}

}  // namespace

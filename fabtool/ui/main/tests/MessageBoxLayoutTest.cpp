/*
 * Checks the message box layout as plain numbers, without opening a window. The cases pass a text
 * length, style flags, an optional owner rectangle and a screen size to LayoutMessageBox and
 * compare the fields it returns. The last test covers the way in and out: StyleFlagsOf turns a
 * request into flags, and AnswerOfResult reads a result number in the light of those flags. The
 * tests share no state, so their order does not matter.
 */
#include "MessageBoxLayout.h"

#include <gtest/gtest.h>

namespace fabtool::ui {
namespace {

TEST(MessageBoxLayout, SizesFollowTheText) {
    struct Case {
        std::size_t length;
        int width, panel, height, buttonsTop;
    };
    // The width steps between 100 and 101 characters, from 650 to 1150. The other sizes follow the
    // panel: height is panel plus 80 and buttonsTop is panel plus 10, so 120 gives 200 and 130.
    const Case cases[] = {
        {10, 380, 77, 157, 87},   {100, 650, 77, 157, 87},   {101, 1150, 77, 157, 87},
        {150, 1150, 77, 157, 87}, {300, 1150, 120, 200, 130}, {0, 380, 77, 157, 87},
    };
    for (const auto& c : cases) {
        const MessageBoxLayout box = LayoutMessageBox(c.length, 0, std::nullopt, 1920, 1080);
        EXPECT_EQ(box.width, c.width) << c.length;
        EXPECT_EQ(box.panelHeight, c.panel) << c.length;
        EXPECT_EQ(box.messageHeight, c.panel - 4) << c.length;
        EXPECT_EQ(box.height, c.height) << c.length;
        EXPECT_EQ(box.buttonsTop, c.buttonsTop) << c.length;
    }
}

TEST(MessageBoxLayout, ButtonsIconsAndFocus) {
    struct Case {
        unsigned flags;
        bool ok, no, cancel;
        const char* okCaption;
        int okLeft;
        BoxIcon icon;
        int focus;
    };
    // Each further button moves the first one 100 to the left (280, 180, 80), and focus falls on
    // the last visible button. 0x50 sets both the 0x10 and 0x40 icon bits and gets Warning,
    // neither Error nor Information.
    const Case cases[] = {
        {0, true, false, false, "OK", 280, BoxIcon::Warning, kBoxOk},
        {2, true, false, false, "OK", 280, BoxIcon::Warning, kBoxOk},
        {16, true, false, false, "OK", 280, BoxIcon::Error, kBoxOk},
        {1 | 0x40, true, false, true, "OK", 180, BoxIcon::Information, kBoxCancel},
        {3 | 0x20, true, true, true, "YES", 80, BoxIcon::Question, kBoxCancel},
        {36, true, true, false, "YES", 180, BoxIcon::Question, kBoxNo},
        {0x50, true, false, false, "OK", 280, BoxIcon::Warning, kBoxOk},
    };
    for (const auto& c : cases) {
        const MessageBoxLayout box = LayoutMessageBox(10, c.flags, std::nullopt, 1920, 1080);
        EXPECT_EQ(box.buttons[kBoxOk].visible, c.ok) << c.flags;
        EXPECT_EQ(box.buttons[kBoxNo].visible, c.no) << c.flags;
        EXPECT_EQ(box.buttons[kBoxCancel].visible, c.cancel) << c.flags;
        EXPECT_EQ(box.buttons[kBoxOk].caption, c.okCaption) << c.flags;
        EXPECT_EQ(box.buttons[kBoxOk].left, c.okLeft) << c.flags;
        EXPECT_EQ(box.icon, c.icon) << c.flags;
        EXPECT_EQ(box.focus, c.focus) << c.flags;
    }
}

TEST(MessageBoxLayout, CentresOverOwnerOrScreen) {
    const MessageBoxLayout owned = LayoutMessageBox(10, 0, BoxRect{10, 20, 1193, 757}, 1920, 1080);
    EXPECT_EQ(owned.left, 10 + (1193 - 380) / 2);
    EXPECT_EQ(owned.top, 20 + (757 - 157) / 2);
    // A screen smaller than the box gives negative positions, which are not clamped: -79 / 2 is
    // -39, where rounding down would give -40.
    const MessageBoxLayout screen = LayoutMessageBox(10, 0, std::nullopt, 301, 101);
    EXPECT_EQ(screen.left, (301 - 380) / 2) << "halves round toward zero";
    EXPECT_EQ(screen.top, (101 - 157) / 2);
}

TEST(MessageBoxLayout, ResultsBecomeAnswers) {
    using platform::MessageAnswer;
    // Result 1 means Yes or Ok depending on the flags.
    EXPECT_EQ(AnswerOfResult(1, kFlagsConfirm), MessageAnswer::Yes);
    EXPECT_EQ(AnswerOfResult(7, kFlagsConfirm), MessageAnswer::No);
    EXPECT_EQ(AnswerOfResult(kClosedOtherwise, kFlagsConfirm), MessageAnswer::Cancel);
    EXPECT_EQ(AnswerOfResult(1, kFlagsError), MessageAnswer::Ok);
    platform::MessageRequest confirm{"x", "CONFIRM", platform::MessageButtons::YesNo, platform::MessageIcon::Question};
    EXPECT_EQ(StyleFlagsOf(confirm), kFlagsConfirm);
}

}  // namespace
}  // namespace fabtool::ui

/*
 * Computes a message box's geometry, captions, icon and focus as plain values, without touching a
 * widget. StyleFlagsOf packs a request into one word, buttons in the low three bits and icon in
 * the next hex digit, and LayoutMessageBox decodes it. FitMessageLines can then enlarge that
 * layout for the measured text height, and AnswerOfResult needs the same flags to turn a result
 * into an answer.
 */
#include "MessageBoxLayout.h"

#include <algorithm>

namespace fabtool::ui {

MessageBoxLayout LayoutMessageBox(std::size_t textLength, unsigned flags, std::optional<BoxRect> owner, int screenWidth,
                                  int screenHeight, int currentPanelHeight) {
    MessageBoxLayout box;
    // The cap keeps 8 * n within int for a huge text.
    const int n = static_cast<int>(std::min<std::size_t>(textLength, 1u << 20));
    const int lines = n / 75;
    const int w = std::clamp(8 * n, 330, 600);
    // 60 characters give w = 480 and a width of 530; 200 characters clamp w to 600 and give 1150.
    box.width = n <= 100 ? w + 50 : w + 550;
    const int h = (lines + 1) * 24;
    box.panelHeight = std::max(currentPanelHeight, h);
    box.messageHeight = box.panelHeight - 4;
    box.height = box.panelHeight + 80;
    box.buttonsTop = box.panelHeight + 10;
    if (owner) {
        box.left = owner->left + (owner->width - box.width) / 2;
        box.top = owner->top + (owner->height - box.height) / 2;
    } else {
        box.left = (screenWidth - box.width) / 2;
        box.top = (screenHeight - box.height) / 2;
    }

    auto& ok = box.buttons[kBoxOk];
    auto& no = box.buttons[kBoxNo];
    auto& cancel = box.buttons[kBoxCancel];
    ok = {true, "OK", box.width - 100, 1};
    no = {false, "NO", 0, 7};
    cancel = {false, "CANCEL", 0, 2};
    switch (flags & 7) {
    case 1:
        ok.left = box.width - 200;
        cancel.visible = true;
        cancel.left = box.width - 100;
        break;
    case 3:
        ok.caption = "YES";
        ok.left = box.width - 300;
        no.visible = true;
        no.left = box.width - 200;
        cancel.visible = true;
        cancel.left = box.width - 100;
        break;
    case 4:
        ok.caption = "YES";
        ok.left = box.width - 200;
        no.visible = true;
        no.left = box.width - 100;
        break;
    default: break;
    }
    switch (flags & 0xF0) {
    case 0x10: box.icon = BoxIcon::Error; break;
    case 0x20: box.icon = BoxIcon::Question; break;
    case 0x40: box.icon = BoxIcon::Information; break;
    default: box.icon = BoxIcon::Warning; break;
    }
    // The visible button that commits to least takes the focus: Cancel, then No, then OK.
    box.focus = cancel.visible ? kBoxCancel : no.visible ? kBoxNo : kBoxOk;
    return box;
}

MessageBoxLayout FitMessageLines(MessageBoxLayout box, int textHeight, int screenHeight) {
    if (textHeight <= box.messageHeight) return box;
    // On a screen 1080 high the panel stops growing at 640; one already taller keeps its height.
    const int limit = std::max(box.panelHeight, screenHeight * 2 / 3 - 80);
    const int panel = std::min(textHeight + 4, limit);
    const int grown = panel - box.panelHeight;
    box.panelHeight = panel;
    box.messageHeight = panel - 4;
    box.height = panel + 80;
    box.buttonsTop = panel + 10;
    // Half the growth goes upwards to keep the box centred: a panel growing from 72 to 204 raises
    // top by 66, but not above 0.
    box.top = std::max(0, box.top - grown / 2);
    return box;
}

unsigned StyleFlagsOf(const platform::MessageRequest& request) {
    using platform::MessageButtons;
    using platform::MessageIcon;
    unsigned flags = 0;
    switch (request.buttons) {
    case MessageButtons::OkCancel: flags = 1; break;
    case MessageButtons::YesNoCancel: flags = 3; break;
    case MessageButtons::YesNo: flags = 4; break;
    case MessageButtons::RetryCancel: flags = 5; break;
    case MessageButtons::AbortRetryIgnore: flags = 2; break;
    case MessageButtons::Ok: flags = 0; break;
    }
    switch (request.icon) {
    case MessageIcon::Error: flags |= 0x10; break;
    case MessageIcon::Question: flags |= 0x20; break;
    case MessageIcon::Warning: flags |= 0x30; break;
    case MessageIcon::Information: flags |= 0x40; break;
    case MessageIcon::None: break;
    }
    return flags;
}

platform::MessageAnswer AnswerOfResult(int result, unsigned flags) {
    using platform::MessageAnswer;
    const unsigned buttons = flags & 7;
    // Result 1 belongs to the first button, which is captioned YES in styles 3 and 4.
    if (result == 1) return (buttons == 3 || buttons == 4) ? MessageAnswer::Yes : MessageAnswer::Ok;
    if (result == 7) return MessageAnswer::No;
    // Result 2 and any unlisted value count as Cancel.
    return MessageAnswer::Cancel;
}

}  // namespace fabtool::ui

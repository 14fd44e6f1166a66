#pragma once
// How the message box sizes, places and fills itself for a text and style flags (the message
// box style values: low three bits the buttons, bits under 0xF0 the icon).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/MessageService.h"

namespace fabtool::ui {

struct BoxRect {
    int left = 0, top = 0, width = 0, height = 0;
};

enum class BoxIcon : std::uint8_t { Error, Question, Warning, Information };
enum BoxButton : int { kBoxOk = 0, kBoxNo = 1, kBoxCancel = 2 };

struct BoxButtonLayout {
    bool visible = false;
    std::string caption;
    int left = 0;
    int result = 0;
};

struct MessageBoxLayout {
    int width = 0;
    int height = 0;
    int panelHeight = 0;     // Panel1
    int messageHeight = 0;   // LB_Msg
    int buttonsTop = 0;
    int left = 0;
    int top = 0;
    BoxIcon icon = BoxIcon::Warning;
    std::array<BoxButtonLayout, 3> buttons;  // BTN_OK, BTN_NO, BTN_CANCEL
    int focus = kBoxOk;                      // the button TM_SetFoucs focuses
};

inline constexpr int kFreshPanelHeight = 77;
inline constexpr int kClosedOtherwise = 2;

// textLength in characters; owner: the calling form's frame, else the screen is used.
MessageBoxLayout LayoutMessageBox(std::size_t textLength, unsigned flags, std::optional<BoxRect> owner, int screenWidth,
                                  int screenHeight, int currentPanelHeight = kFreshPanelHeight);

// A box whose text needs more height than the character rule gave it grows to show it, up to
// two thirds of the screen; past that the text scrolls. textHeight: the text's height in pixels
// at the box's width.
MessageBoxLayout FitMessageLines(MessageBoxLayout box, int textHeight, int screenHeight);

// The style flags of a message service request, and the answer a box result stands for.
unsigned StyleFlagsOf(const platform::MessageRequest& request);
platform::MessageAnswer AnswerOfResult(int result, unsigned flags);

// The helpers' fixed forms.
inline constexpr unsigned kFlagsError = 16, kFlagsWarning = 48, kFlagsInfo = 64, kFlagsConfirm = 36;

}  // namespace fabtool::ui

#pragma once
// The texts and colours of a port panel, from what was read of the port's drive.
#include <cstdint>
#include <string>
#include <string_view>

namespace fabtool::ui {

// Shown port number: the index plus [FUNCTION] StartPortIndex.
inline int ShownPortNumber(int port, int startPortIndex) { return port + startPortIndex; }

// "%.10s\n\rDisk%d:%dGB\n\r ", or the MB form for a capacity below 1,000 bytes.
std::string PortButtonCaption(std::string_view model, int shownPort, std::uint64_t capacityBytes);
// What a bridge or drive-letter device adds to the button caption.
std::string BridgeCaptionSuffix(std::string_view shortName, std::uint32_t portId);
std::string DriveLetterSuffix(std::string_view shortName);
bool IsDriveLetterName(std::string_view shortName);

std::string IdentityText(int shownPort, std::string_view revision, std::string_view model, std::string_view serial);
std::string EmptyIdentityText(int shownPort);       // "[Port%d]"
std::string NoCardIdentityText(int shownPort);      // "[Port%d]FW Rev:\rMN:\rSN:"

enum class PanelColour : std::uint8_t { ButtonFace, Grey, Blue, Black, White, WindowText, Red, Green };

struct ModeLabel {
    std::string text;
    PanelColour background = PanelColour::ButtonFace;
    PanelColour font = PanelColour::WindowText;
    int fontSize = 14;
    std::string statusText;  // the status label's text when the mode sets one
};
// mode: the flash-id run mode byte (or 10, no card); rdtFirmware decides mode 2.
ModeLabel ModeLabelOf(int mode, bool rdtFirmware);

inline constexpr const char* kNoCardStatus = "No Card: Please Check the Device Connection!";

}  // namespace fabtool::ui

#pragma once
// What a worker asks the port panel and the Zov page to show at the end of a run. The worker
// reads the drive itself; only these finished texts and colours cross to the UI thread, so the
// UI never sends a drive command and never reads a record a worker is still writing.
#include <string>

namespace fabtool::engine {

// Panel colours as the panels store them (0x00BBGGRR); the button face is the system colour
// the panels use for "no colour of its own".
inline constexpr int kColourGrey = 0x808080;
inline constexpr int kColourBlue = 0xFF0000;
inline constexpr int kColourWhite = 0xFFFFFF;
inline constexpr int kColourLime = 0x00FF00;
inline constexpr int kColourYellow = 0x00FFFF;
inline constexpr int kColourButtonFace = -16777201;
inline constexpr int kColourNone = -1;   // leave the control's colour as it is

// The port panel after the final device-information update.
struct DeviceInformationView {
    int port = 0;                    // 0-based port index
    std::string deviceLabel;         // LB_Device<n>: "[Port%d]FW Rev:%.8s\rMN:%s\rSN:%s"
    int deviceFont = kColourNone;
    bool deviceLabelNarrower = false;   // one pixel narrower in product-level mode
    std::string infoText;            // SBT_Device<n>: model, disk number and capacity
    std::string modeText;            // LB_DeviceMode<n>, centred
    int modeBackground = kColourButtonFace;
    int modeFont = kColourWhite;
    int statusFont = kColourNone;    // LB_DeviceStatus<n>
};

// The port's Zov panel at the end of a run.
struct ZovResultView {
    int port = 0;
    bool passed = false;
    std::string text;                // "Pass" or "Error:%2X/%2X"
    int panelColour = kColourLime;   // Panel_Port<n>
    int textColour = 0x008000;       // Label_PanelDeviceStatus<n>, green
};

}  // namespace fabtool::engine

/*
 * Builds the strings and colours that a port panel shows from plain values such as model, port
 * number, capacity and run mode. The functions keep no state and can be called in any order; each
 * returns its own string or ModeLabel. The port number is printed as given, so the caller adds the
 * start index first. BridgeCaptionSuffix relies on the drive-letter helpers to choose between its
 * two forms.
 */
#include "PortPanelText.h"

#include <cctype>
#include <cstdio>

namespace fabtool::ui {

std::string PortButtonCaption(std::string_view model, int shownPort, std::uint64_t capacityBytes) {
    // The whole model: the drive's 40 characters fit the button, and a cut one ("VX4810QT D")
    // cannot be told from another product's. The identify field's padding is not shown.
    char text[128];
    std::string shortModel(model.substr(0, 40));
    while (!shortModel.empty() && (shortModel.back() == ' ' || shortModel.back() == '\0')) shortModel.pop_back();
    if (capacityBytes < 1000) {
        std::snprintf(text, sizeof text, "%s\n\rDisk%d:%lluMB\n\r ", shortModel.c_str(), shownPort,
                      static_cast<unsigned long long>(capacityBytes));
    } else {
        // The divisions drop the remainder: 512,110,190,592 shows as 512GB and 1,000 as 0GB.
        std::snprintf(text, sizeof text, "%s\n\rDisk%d:%lluGB\n\r ", shortModel.c_str(), shownPort,
                      static_cast<unsigned long long>(capacityBytes / 1000 / 1000 / 1000));
    }
    return text;
}

// Only the colon in second place is tested; the first character may be anything.
bool IsDriveLetterName(std::string_view shortName) { return shortName.size() >= 2 && shortName[1] == ':'; }

std::string DriveLetterSuffix(std::string_view shortName) {
    if (!IsDriveLetterName(shortName)) return {};
    std::string name(shortName);
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

std::string BridgeCaptionSuffix(std::string_view shortName, std::uint32_t portId) {
    char text[32];
    if (IsDriveLetterName(shortName)) {
        // %06X is only a minimum width, so the mask is what removes the top byte: e: with
        // 0x80A50403 gives E:A50403.
        std::snprintf(text, sizeof text, "%06X", portId & 0xFFFFFF);
        return DriveLetterSuffix(shortName) + text;
    }
    std::snprintf(text, sizeof text, "Port:%08X ", portId);
    return text;
}

std::string IdentityText(int shownPort, std::string_view revision, std::string_view model, std::string_view serial) {
    // Only the revision is cut; model and serial go in as passed, padding included.
    const std::string rev(revision.substr(0, 8));
    return "[Port" + std::to_string(shownPort) + "]FW Rev:" + rev + "\rMN:" + std::string(model) + "\rSN:" +
           std::string(serial);
}

std::string EmptyIdentityText(int shownPort) { return "[Port" + std::to_string(shownPort) + "]"; }

std::string NoCardIdentityText(int shownPort) { return "[Port" + std::to_string(shownPort) + "]FW Rev:\rMN:\rSN:"; }

// The flag matters for mode 2 alone. A mode without a case, such as 3, gives an empty label in the
// default colours.
ModeLabel ModeLabelOf(int mode, bool rdtFirmware) {
    switch (mode) {
    case 0: return {"ROM", PanelColour::Grey, PanelColour::White, 14, {}};
    case 1: return {"MPISP", PanelColour::Grey, PanelColour::White, 14, {}};
    case 2:
        return rdtFirmware ? ModeLabel{"RDT", PanelColour::Blue, PanelColour::White, 14, {}}
                           : ModeLabel{"ISP", PanelColour::Black, PanelColour::White, 14, {}};
    case 4: return {"RDT", PanelColour::Blue, PanelColour::White, 14, {}};
    case 10: return {"No Card", PanelColour::ButtonFace, PanelColour::Red, 10, kNoCardStatus};
    default: return {"", PanelColour::ButtonFace, PanelColour::WindowText, 14, {}};
    }
}

}  // namespace fabtool::ui

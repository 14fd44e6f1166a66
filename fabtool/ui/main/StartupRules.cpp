/*
 * Decides from plain values how the program starts and what its window title says, with no window
 * or file access of its own. ParseCommandLine turns the arguments into an automatic start, a
 * normal start or an error text, and asks the caller's configExists about the file.
 * BuildWindowTitle picks the version out of the old caption and then builds the new one from the
 * edition flags, either in the pretest form or with the library version.
 */
#include "StartupRules.h"

#include <cstdio>

namespace fabtool::ui {

// Two dots are refused anywhere, so "a..b.ini" fails too. The colon is refused because Windows
// uses it for drives and streams, and the NUL because C file functions would cut the name there.
bool IsPlainConfigFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) return false;
    if (name.find("..") != std::string_view::npos) return false;
    if (name.find(':') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
    return true;
}

CommandLine ParseCommandLine(const std::vector<std::string>& args,
                             const std::function<bool(std::string_view)>& configExists) {
    CommandLine result;
    // Without "/s" as the first argument all fields stay at their defaults, and the empty
    // errorText means a normal start.
    if (args.empty() || args[0] != "/s") return result;
    result.configName = args.size() > 1 ? args[1] : std::string();
    // The name check comes first, so configExists is not asked about a refused name. "/s" alone
    // gives an empty name and ends in the error text.
    if (IsPlainConfigFileName(result.configName) && configExists(result.configName)) {
        result.autoStart = true;
        result.noClose = args.size() > 2 && args[2] == "/noClose";
        return result;
    }
    result.errorText = "Error!There is no " + result.configName + " file in ./Config\r\n";
    return result;
}

namespace {

std::string Format2(const char* format, const std::string& a, const std::string& b) {
    // The 64 extra bytes hold the fixed part of the format and the final NUL; a longer format
    // needs more.
    std::vector<char> text(a.size() + b.size() + 64);
    std::snprintf(text.data(), text.size(), format, a.c_str(), b.c_str());
    return text.data();
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string FirmwarePretestTitle(const TitleInputs& in) {
    if (in.quaroEdition && !in.channelFw2) return in.caption + "_Quaro     FWPtest";
    if (in.quaroEdition && in.channelFw2) return in.caption + "_FW2     FWPtest";
    if (in.vornick && in.ravenx && !in.firmwareFolderFound) return in.caption + "_Ravenx      FWPtest";
    if (in.vornick && in.ravenx && in.firmwareFolderFound) return in.caption + "_FW1     FWPtest";
    return {};
}

// The tests run from the most specific edition to the general one, so their order matters. version
// is a copy because its prefix may be rewritten: with channelFw2, "QUARO_V12" becomes "FW2_V12".
std::string LibraryTitle(const TitleInputs& in, std::string version) {
    const std::string& c = in.caption;
    if (in.quaroEdition && !in.channelFw2) return Format2("%s_Quaro     DLL(%s)", c, version);
    if (in.quaroEdition && in.channelFw2) {
        if (StartsWith(version, "QUARO_")) version = "FW2_" + version.substr(6);
        return Format2("%s_FW2       DLL(%s)", c, version);
    }
    if (in.vornick && in.ravenx && in.firmwareFolderFound) {
        if (StartsWith(version, "RAVENX__")) version = "FW1_" + version.substr(8);
        return Format2("%s_FW1       DLL(%s)", c, version);
    }
    if (in.vornick && in.ravenx) return Format2("%s_Ravenx      DLL(%s)", c, version);
    if (in.vornick && !in.firmwareFolderFound)
        return Format2(in.vornick2 ? "%s_Vornick2    DLL(%s)" : "%s_Vornick     DLL(%s)", c, version);
    // The search text has a backslash, so the folder path must be in Windows form to match.
    const bool familyFolder = in.firmwareFolderPath.find("Firmware\\TSB") != std::string::npos ||
                              in.firmwareFolderPath.find("Firmware\\WD") != std::string::npos;
    return Format2(familyFolder ? "%s FW1  DLL(%s)" : "%s  DLL(%s)", c, version);
}

}  // namespace

TitleResult BuildWindowTitle(const TitleInputs& in) {
    TitleResult result;
    // The version starts at index 19: "VX4810QT FabTool   V0127A" gives "V0127A". The length test
    // keeps substr from throwing on a shorter caption.
    result.toolVersion = in.caption.size() > 19 ? in.caption.substr(19, 6) : std::string();
    result.caption = in.caption;
    if (in.clearSmartTool) {
        result.caption = "VX4810QT Clear Smart Tool V1.0";
        return result;
    }
    std::string title;
    if (in.firmwarePretest) {
        title = FirmwarePretestTitle(in);
    } else if (in.libraryVersion) {
        // The cut to 16 characters comes before the title is built, so the title shows the
        // shortened text as well.
        result.libraryVersionText = in.libraryVersion->substr(0, 16);
        title = LibraryTitle(in, result.libraryVersionText);
    }
    result.caption = title;
    // The fixed title replaces the caption alone; the tool and library versions found above stay
    // in the result.
    if (in.fixedTitle) result.caption = kProductTitle;
    return result;
}

}  // namespace fabtool::ui

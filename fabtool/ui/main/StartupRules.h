#pragma once
// The start-up decisions of the main form that need no window: the command line, the window
// title and the centring of a dialog over its owner.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fabtool::ui {

struct CommandLine {
    bool autoStart = false;        // "/s" with a configuration that Config holds
    bool noClose = false;          // "/noClose" after it
    std::string configName;        // the name as given (a file name with extension)
    std::string errorText;         // non-empty: show it and end the program
};

// args excludes the program's own name. configExists answers for a file name in Config.
// A name that could leave the Config folder (a separator, "..") is refused like a missing one.
CommandLine ParseCommandLine(const std::vector<std::string>& args,
                             const std::function<bool(std::string_view)>& configExists);
bool IsPlainConfigFileName(std::string_view name);

struct TitleInputs {
    std::string caption;                 // the current caption; characters 20..25 are the version
    bool clearSmartTool = false;         // [OPTION] ENABLECLEARSMARTTOOL
    bool firmwarePretest = false;        // [FUNCTION] EnableFWPretest
    bool quaroEdition = false;
    bool channelFw2 = false;
    bool vornick = false;
    bool vornick2 = false;
    bool ravenx = false;
    bool firmwareFolderFound = false;    // a folder of the listed flash families was chosen
    std::string firmwareFolderPath;      // as the Windows form, with '\'
    bool fixedTitle = false;             // [OPTION] FixedMPTitle
    std::optional<std::string> libraryVersion;  // the version export's text when it returned 1
};
struct TitleResult {
    std::string caption;
    std::string toolVersion;            // MI_Version
    std::string libraryVersionText;     // as stored (first 16 bytes)
    bool captionChanged = true;
};
inline constexpr const char* kProductTitle = "VX4810QT FabTool";
inline constexpr const char* kDesignCaption = "VX4810QT FabTool   V0127A";
TitleResult BuildWindowTitle(const TitleInputs& in);

// Centre a box of size `size` over an owner at `ownerStart` with `ownerSize` (one axis).
inline int CentreOver(int ownerStart, int ownerSize, int size) { return ownerStart + (ownerSize - size) / 2; }

}  // namespace fabtool::ui

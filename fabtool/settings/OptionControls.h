#pragma once
// Which controls of the main form and its Parameter page the station's System.ini options
// offer, as a plain function of the options: the form applies the answer to its widgets once
// at creation. It also gives the options back normalised (an option whose control is not
// offered is cleared; the forced cut-off time gets its floor).
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "SystemIni.h"

namespace fabtool::settings {

enum class ControlRule : std::uint8_t {
    ShowOrHide,  // shown when the condition holds, hidden otherwise
    ShowOnly,    // shown when it holds, left alone otherwise
    HideOnly,    // hidden when it holds, left alone otherwise
};

struct OptionControlRow {
    bool (*condition)(const SYSTEM_INI&);
    std::vector<const char*> controls;
    ControlRule rule = ControlRule::ShowOrHide;
};

// The rows whose controls follow their option directly; the rows that also tick boxes or
// change options are handled by DependSystemIniToUpdateUIorOption itself.
std::span<const OptionControlRow> OptionControlRows();

struct OptionControlState {
    std::map<std::string, bool> visible;  // controls the options decide; the others stay as they are
    std::map<std::string, bool> checked;  // boxes the options tick or clear
    std::map<std::string, std::string> captions;  // captions the options change
    std::optional<int> clientWidth;       // 1330 when a tester debug section is shown
    bool extIdReadOnly = false;           // EDT_ExtId (button face when read-only, white when not)
    bool eui64PanelToFront = false;       // PL_Eui64ByNvme in front, PL_IEEE behind; else the reverse
    bool testerSetPlaced = false;         // PL_TesterSet 50 pixels below PC_Main's top, at half its right edge
    bool oneButtonRdtAtTop570 = false;    // Button_OneButtonRDTResult's top is 570
    bool smartPanelsMoveUp = false;       // without the thermal panel the two SMART panels take its top
    bool offsetPanelMovesLeft = false;    // PL_SmartTemperatureOffset takes BTN_TemperatureOffsetSet's left
    std::vector<std::string> handlers;    // click handlers to run afterwards, in order
    bool copyConfigFromPath = false;      // IsLoadConfigFrom: copy the outside configuration, then reload the list
    SYSTEM_INI options;                   // the options, normalised
};

OptionControlState DependSystemIniToUpdateUIorOption(const SYSTEM_INI& options);

// The forced cut-off time the run finish uses: a floor under a configured value.
std::int32_t NormalisedForceCutOffTimeOut(const SYSTEM_INI& options);

}  // namespace fabtool::settings

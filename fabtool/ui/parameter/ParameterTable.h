#pragma once
// The one table that binds the Parameter page to the settings record: each row names a control,
// the field it shows, how the value travels (kind), the System.ini option that governs it and
// what the collect pass stores while that option is off. The update pass (record -> controls)
// and the collect pass (controls -> record) are loops over it, so a control cannot be shown
// from one field and stored into another. The page's widgets are built from the same rows.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "FieldRef.h"
#include "SystemIni.h"
#include "TestProcedureStruct.h"

namespace fabtool::ui::parameter {

enum class ControlKind : std::uint8_t {
    Box,      // check box, stored 0/1
    Index,    // list index, -1 when nothing is selected
    Text,     // edit text, cut at the field's width
    Decimal,  // signed decimal edit (ParseSignedDec), shown in plain decimal
    Count,    // unsigned decimal edit (ParseDec32: -1 when it does not begin with a digit)
};

enum class OffRule : std::uint8_t {
    Always,  // no option: collected and shown in every case
    Fixed,   // option off: the collect pass stores fixedValue
    Kept,    // option off: the collect pass leaves the field as it is
};

using OptionGate = bool (*)(const settings::SYSTEM_INI&);

struct ParameterRow {
    const char* control;
    settings::FieldRef<settings::TestProcedureStruct> field;
    ControlKind kind;
    OptionGate option = nullptr;
    OffRule off = OffRule::Always;
    std::int32_t fixedValue = 0;
    const char* hint = "";       // ranged decimal edits: "max,min"
    int maxLength = 0;           // edits: characters the edit admits (0: the field's width)
    std::vector<std::string> items;  // lists
};

std::span<const ParameterRow> ParameterRows();
const ParameterRow* FindParameterRow(std::string_view control);

// What one control shows; only the member of its kind counts.
struct ControlValue {
    bool checked = false;
    int index = -1;
    std::string text;
    friend bool operator==(const ControlValue&, const ControlValue&) = default;
};
using PageValues = std::map<std::string, ControlValue, std::less<>>;

// Records -> controls (also the derived controls: SN length, radio buttons, SLC percentage).
PageValues UpdateParameterPage(const settings::TestProcedureStruct& record, const settings::SYSTEM_INI& system);
// Controls -> record, with the derived fields (SN length, thermal-throttle flag, disk-size index).
// thermalPanelVisible: PL_ThermalThrottle is shown.
void CollectParameterPage(const PageValues& page, const settings::SYSTEM_INI& system, bool thermalPanelVisible,
                          settings::TestProcedureStruct& record);

}  // namespace fabtool::ui::parameter

#pragma once
// Writes the configuration's controller settings into an MP-information record: identifiers,
// link and power settings, thermal limits, security and feature switches into the
// configuration half (the light-switch image the firmware reads at boot), and the RDT
// parameters into the RDT block. The export calls it on the template, the per-port builder on
// every port's record.
#include <span>

#include "SystemIni.h"
#include "TestProcedureStruct.h"

namespace fabtool::engine::images {

// The main-form control states the settings mapper reads, taken at Start.
struct MpInfoControls {
    bool powerClockVisible = false;              // PL_PowerClock
    bool thermalThrottleVisible = false;         // PL_ThermalThrottle
    bool enThermalThrottleChecked = false;       // CB_EnThermalThrottle
    bool smartTemperatureOffsetVisible = false;  // PL_SmartTemperatureOffset
    bool smartTemperatureVisible = false;        // ComboBox_SmartTemperature
};

// The WD variant of the firmware line: Vornick mode on, Ravenx off, no flash-family folder.
bool IsWdVariant(const settings::SYSTEM_INI& system);

// Changes nothing outside record (8,192 bytes). A list index beyond its conversion table (a
// hand-edited configuration) leaves the field with the template's value.
void ApplyOptionsToMpInfo(const settings::TestProcedureStruct& settings, const settings::SYSTEM_INI& system,
                          const MpInfoControls& controls, std::span<std::uint8_t> record);

}  // namespace fabtool::engine::images

#pragma once
// The drive-identifier builders the MP-information record needs (vendor WWN, NGUID, EUI-64,
// the subsystem NQN) and the serial counter. They belong to the identifier module; the record's
// writers take them as functions, and every one a caller leaves empty is the identifier
// module's own, so a run can never build a record without them.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "SystemIni.h"
#include "TestProcedureStruct.h"
#include "results/DriveIdentifiers.h"

namespace fabtool::engine::images {

struct IdentityBuilders {
    std::function<void(std::span<std::uint8_t, 8>, std::string_view serial)> buildVendorWwn;
    std::function<void(const settings::TestProcedureStruct&, std::span<std::uint8_t, 16>)> buildNguidFromIds;
    std::function<void(const settings::TestProcedureStruct&, std::span<std::uint8_t, 3> companyId,
                       std::span<std::uint8_t, 8> eui64)>
        buildEui64FromIds;
    std::function<void(settings::TestProcedureStruct&, std::string_view serial, std::span<std::uint8_t, 16>)>
        buildNguidFromOuiSn;
    // The NQN text without terminator.
    std::function<std::string(std::string_view serial)> buildSubsystemNqn;
};

// IncrementSerial of the identifier module: (hexadecimal, serial, mask) -> next serial.
using SerialIncrement = std::function<std::string(bool hexadecimal, std::string_view serial, std::string_view mask)>;

// given with each empty builder replaced by the identifier module's, reading the tool-wide
// options of system (copied) and the serial as the vendor group's radio buttons say.
IdentityBuilders WithStandardBuilders(IdentityBuilders given, const settings::SYSTEM_INI& system,
                                      WwnSerialReading wwnReading);
// given, or the identifier module's IncrementSerial when empty.
SerialIncrement WithStandardIncrement(SerialIncrement given);

}  // namespace fabtool::engine::images

#pragma once
// The drive-identifier builders the MP-information record needs (vendor WWN, NGUID, EUI-64,
// the subsystem NQN). They belong to the identifier module; the record's writers take them as
// functions so that the module that owns them is wired in by the run engine.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "TestProcedureStruct.h"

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

}  // namespace fabtool::engine::images

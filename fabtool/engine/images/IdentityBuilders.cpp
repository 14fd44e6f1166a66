/*
 * Completes a set of identifier functions so that later code can call each slot without testing
 * it. A builder the caller supplied is kept, and an empty slot gets a lambda that calls the
 * identifier module and copies the result into the caller's fixed-size span. The serial increment
 * is handled the same way.
 */
#include "IdentityBuilders.h"

#include <algorithm>

namespace fabtool::engine::images {

IdentityBuilders WithStandardBuilders(IdentityBuilders given, const settings::SYSTEM_INI& system,
                                      WwnSerialReading wwnReading) {
    // The builders outlive this call inside the caller's copy: they keep their own options.
    if (!given.buildVendorWwn) {
        given.buildVendorWwn = [system, wwnReading](std::span<std::uint8_t, 8> out, std::string_view serial) {
            const auto wwn = BuildVendorWwn(serial, wwnReading, system);
            // The copy runs to the end of the returned value, not of out, so the result must not
            // exceed the span's 8 bytes.
            std::copy(wwn.begin(), wwn.end(), out.begin());
        };
    }
    if (!given.buildNguidFromIds) {
        given.buildNguidFromIds = [system](const settings::TestProcedureStruct& t, std::span<std::uint8_t, 16> out) {
            const auto nguid = BuildNguidFromIds(t, system);
            std::copy(nguid.begin(), nguid.end(), out.begin());
        };
    }
    if (!given.buildEui64FromIds) {
        given.buildEui64FromIds = [system](const settings::TestProcedureStruct& t, std::span<std::uint8_t, 3> companyId,
                                           std::span<std::uint8_t, 8> eui64) {
            const auto ids = BuildEui64FromIds(t, system);
            std::copy(ids.companyId.begin(), ids.companyId.end(), companyId.begin());
            std::copy(ids.eui64.begin(), ids.eui64.end(), eui64.begin());
        };
    }
    if (!given.buildNguidFromOuiSn) {
        // The settings arrive by non-const reference here, unlike in the two FromIds builders,
        // because BuildNguidFromOuiSn is given the caller's own object.
        given.buildNguidFromOuiSn = [](settings::TestProcedureStruct& t, std::string_view serial,
                                       std::span<std::uint8_t, 16> out) {
            const auto ids = BuildNguidFromOuiSn(t, serial);
            std::copy(ids.begin(), ids.end(), out.begin());
        };
    }
    if (!given.buildSubsystemNqn) {
        given.buildSubsystemNqn = [domain = system.SubNqnDomainName](std::string_view serial) {
            return SubsystemNqnText(serial, domain);
        };
    }
    return given;
}

SerialIncrement WithStandardIncrement(SerialIncrement given) {
    if (given) return given;
    return [](bool hexadecimal, std::string_view serial, std::string_view mask) {
        // The callable takes the number base first as a flag, while IncrementSerial takes it last
        // as an enum.
        return IncrementSerial(serial, mask, hexadecimal ? SerialDigits::Hexadecimal : SerialDigits::Decimal);
    };
}

}  // namespace fabtool::engine::images

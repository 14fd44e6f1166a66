/*
 * Translates a drive's transport and bus position into the names and packed words that hosts see.
 */
#include "simdrive/Transport.h"

namespace simdrive {

std::string_view TransportName(Transport transport) {
    switch (transport) {
        case Transport::PcieSlot: return "PCIe";
        case Transport::SwitchFixture: return "Switch";
        case Transport::UsbBridge: return "USB";
    }
    return "PCIe";
}

// Bus 3, device 5, function 1 packs to 0x030105.
std::uint32_t PciLocationWord(const DriveSettings& drive) {
    return static_cast<std::uint32_t>((drive.pciBus & 0xFF) << 16 | (drive.pciFunction & 0xFF) << 8 |
                                      (drive.pciDevice & 0xFF));
}

// Drops the function byte and closes the gap: 0x030105 becomes 0x0305.
std::uint32_t LocationIdOfWord(std::uint32_t word) { return (word & 0xFF) | ((word >> 8) & 0xFF00); }

bool NeedsDriverRestartAfterReset(Transport transport) { return transport != Transport::UsbBridge; }

// On false, word is left untouched.
bool UsbPortWord(const DriveSettings& drive, std::uint32_t& word) {
    if (drive.transport != Transport::UsbBridge) return false;
    word = drive.usbPortWord;
    return true;
}

}  // namespace simdrive

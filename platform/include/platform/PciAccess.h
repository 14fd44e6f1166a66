#pragma once
// What the fixture driver needs of a machine's PCI buses: configuration words of a function
// addressed by its PFA, the platform's memory-mapped configuration base, and 32-bit access to
// physical memory (configuration pages and switch or drive registers). The Linux backend works
// over sysfs; the simulation answers from its PCI topology.
#include <cstdint>
#include <span>

namespace platform {

// bus << 8 | device << 3 | function
using PciFunctionAddress = std::uint16_t;

inline constexpr PciFunctionAddress MakePfa(unsigned bus, unsigned device, unsigned function) {
    return static_cast<PciFunctionAddress>((bus & 0xFF) << 8 | (device & 0x1F) << 3 | (function & 0x7));
}

class PciConfigAccess {
public:
    virtual ~PciConfigAccess() = default;
    // The 32-bit word at offset AND 0xFC; all ones when no function answers there.
    virtual std::uint32_t ReadConfigWord(PciFunctionAddress pfa, std::uint32_t offset) = 0;
    virtual void WriteConfigWord(PciFunctionAddress pfa, std::uint32_t offset, std::uint32_t value) = 0;
    // Physical address of bus 0's memory-mapped configuration space, as the platform's
    // firmware announces it; 0 when it announces none.
    virtual std::uint64_t ConfigurationBase() = 0;
};

inline constexpr std::uint64_t kPhysicalPageBytes = 4096;

class PhysicalMemoryAccess {
public:
    virtual ~PhysicalMemoryAccess() = default;
    // Whole 32-bit words inside one 4 KB page (address and size multiples of 4); false when the
    // page cannot be mapped or the access leaves its page.
    virtual bool ReadPhysical(std::uint64_t address, std::span<std::uint8_t> out) = 0;
    virtual bool WritePhysical(std::uint64_t address, std::span<const std::uint8_t> data) = 0;
};

inline bool WithinOnePage(std::uint64_t address, std::size_t bytes) {
    return bytes % 4 == 0 && address % 4 == 0 &&
           (address % kPhysicalPageBytes) + bytes <= kPhysicalPageBytes;
}

}  // namespace platform

/*
 * Models the PCI buses around the simulated drives: switches with their ports, drives behind them
 * or attached directly, and other functions that only have an id and a class. The Add calls build
 * the tree, after which configuration accesses by address or through the memory window end in Read
 * and Write. Physical accesses can also reach a switch's station registers or a drive's BAR
 * memory. Whether a drive answers is worked out on access from the port's state and the slot's
 * power. A drive that returns after an interruption gets a fresh configuration space. The public
 * methods take the lock and the Impl methods expect it to be held.
 */
#include "simdrive/SimulatedPciTopology.h"

#include <array>
#include <mutex>
#include <set>
#include <stdexcept>

#include "simdrive/Simulation.h"

namespace simdrive {
namespace {

using ConfigSpace = std::array<std::uint32_t, 1024>;

constexpr std::uint32_t kBridgeClass = 0x06040000;
// A bit of the port word at offset 0x78; while it is set, nothing behind the port answers.
constexpr std::uint32_t kLinkDisable = 1u << 4;
// A bit of the port word at offset 0x80. Set means power off, so it is the inverse of the
// simulation's slot power.
constexpr std::uint32_t kSlotPowerOff = 1u << 10;
constexpr std::uint64_t kSwitchBarBytes = 0x40000;
constexpr std::array<std::uint64_t, 2> kStationOffsets{0x8000, 0x10000};
// Added to a station's offset within BAR0. With BAR0 at 0xD0000000 the first station's word is at
// 0xD0008208.
constexpr std::uint64_t kStationControl = 0x208;

constexpr std::array<std::uint8_t, 8> kPex8748Ports{8, 9, 10, 11, 16, 17, 18, 19};
constexpr std::array<std::uint8_t, 4> kPex8732Ports{8, 9, 10, 11};
// A port index elsewhere is a position in these lists, not a PCI device number: here index 0 is
// device 2 and index 4 is device 1.
constexpr std::array<std::uint8_t, 12> kPex8618Ports{2, 10, 12, 14, 1, 5, 7, 9, 3, 11, 13, 15};

std::span<const std::uint8_t> PortNumbers(PlxSwitchKind kind) {
    switch (kind) {
        case PlxSwitchKind::Pex8748: return kPex8748Ports;
        case PlxSwitchKind::Pex8732: return kPex8732Ports;
        case PlxSwitchKind::Pex8618: return kPex8618Ports;
    }
    return {};
}

// Drops the two low bits and anything past 4 KiB, so the index stays within the array. Offset 0x7A
// falls on the word at 0x78, index 30.
std::uint32_t& Word(ConfigSpace& space, std::uint32_t offset) { return space[(offset & 0xFFC) / 4]; }

}  // namespace

// The word at offset 0 of configuration space: device id in the upper half and vendor id 0x10B5 in
// the lower.
std::uint32_t PlxSwitchId(PlxSwitchKind kind) {
    switch (kind) {
        case PlxSwitchKind::Pex8748: return 0x874810B5;
        case PlxSwitchKind::Pex8732: return 0x873210B5;
        case PlxSwitchKind::Pex8618: return 0x861810B5;
    }
    return 0;
}

// None of these methods takes the lock. The mutex is not recursive, so they must not call back
// into a public method that does.
struct SimulatedPciTopology::Impl {
    struct Port {
        std::uint8_t device = 0;
        // A bus of -1 marks a port not yet given one, and AddEmptyPort accepts only such ports.
        // Likewise a drive of -1 means nothing is plugged in; otherwise it is an index into
        // drives.
        int secondaryBus = -1;
        int drive = -1;
        // How many further attempts to clear the link disable bit will fail.
        int stuckClears = 0;
        int enableAttempts = 0;
        ConfigSpace config{};
    };
    struct Switch {
        PlxSwitchKind kind = PlxSwitchKind::Pex8618;
        int bus = 0;
        std::uint64_t bar0 = 0;
        // One word for each group of four ports, whose low four bits each block one port. The
        // starting value blocks none.
        std::array<std::uint32_t, 2> station{0x00010000, 0x00010000};
        bool stationsUnmapped = false;
        ConfigSpace upstream{};
        std::vector<Port> ports;
    };
    struct Drive {
        SimulatedPciDrive setup;
        int bus = 0;
        // Stays -1 for a drive attached directly, which then has no port to pass.
        int switchNumber = -1;
        int port = -1;
        bool wasUp = true;
        std::uint64_t powerCycles = 0;   // of its power slot, when last looked at
        ConfigSpace config{};
        std::vector<std::uint8_t> memory;
    };
    struct Other {
        int bus = 0;
        std::uint32_t id = 0;
        std::uint32_t classWord = 0;
    };

    // May be null. Slot power is then left out and just the switches decide what answers.
    Simulation* simulation = nullptr;
    mutable std::mutex lock;
    std::vector<Switch> switches;
    std::vector<Drive> drives;
    std::vector<Other> others;

    // The PEX 8748 blocks ports through its station words instead, so the slot power bit has no
    // effect on it.
    static bool PowersSlots(const Switch& s) { return s.kind != PlxSwitchKind::Pex8748; }

    Switch& SwitchAt(int number) {
        if (number < 0 || number >= static_cast<int>(switches.size())) throw std::out_of_range("no such switch");
        return switches[static_cast<std::size_t>(number)];
    }
    Port& PortAt(int number, int port) {
        Switch& s = SwitchAt(number);
        if (port < 0 || port >= static_cast<int>(s.ports.size())) throw std::out_of_range("no such port");
        return s.ports[static_cast<std::size_t>(port)];
    }

    bool BusTaken(int bus) const {
        for (const auto& s : switches) {
            // A switch occupies two buses: its own, and the next one on which its ports appear as
            // devices.
            if (s.bus == bus || s.bus + 1 == bus) return true;
            for (const auto& p : s.ports)
                if (p.secondaryBus == bus) return true;
        }
        for (const auto& d : drives)
            if (d.bus == bus) return true;
        for (const auto& o : others)
            if (o.bus == bus) return true;
        return false;
    }

    // After a reset the host assigns BAR0 again, except to a drive that loses it.
    static void ResetDrive(Drive& d) { FillConfig(d, d.setup.losesBar0 ? 0 : d.setup.bar0); }

    // Writes the state after a reset. The capability list starts at 0x40 and goes on to 0x50 with
    // MSI-X or straight to 0x70 without it, where it ends.
    static void FillConfig(Drive& d, std::uint64_t bar) {
        ConfigSpace& c = d.config;
        c.fill(0);
        Word(c, 0x00) = d.setup.pciId;
        // Memory access and bus mastering are enabled only with a BAR assigned. A drive that lost
        // its BAR0 therefore has no reachable registers until software sets both again.
        Word(c, 0x04) = 0x00100000 | (bar ? 0x6u : 0u);
        Word(c, 0x08) = d.setup.classWord;
        Word(c, 0x10) = static_cast<std::uint32_t>(bar & 0xFFFFFFF0) | 0x4;   // 64-bit memory BAR
        Word(c, 0x14) = static_cast<std::uint32_t>(bar >> 32);
        Word(c, 0x2C) = d.setup.pciId;
        Word(c, 0x34) = 0x40;
        Word(c, 0x3C) = 0x0100;
        Word(c, 0x40) = 0x00030001 | (d.setup.msix ? 0x50u : 0x70u) << 8;
        if (d.setup.msix) {
            Word(c, 0x50) = 0x001F7011;
            Word(c, 0x54) = kMsixTableOffset;
            Word(c, 0x58) = 0x3000;
        }
        Word(c, 0x70) = 0x00020010;
        Word(c, 0x74) = 0x00000001;
        Word(c, 0x78) = 0x00002810;   // payload field 0: 128 bytes after a reset
    }

    static std::vector<std::uint8_t> DriveMemory(int bus) {
        std::vector<std::uint8_t> memory(kDriveBarBytes, 0);
        for (std::uint32_t entry = 0; entry < 16; ++entry) {
            // An MSI-X entry is address low, address high, data and vector control, with 1 meaning
            // masked. Entry 2 on bus 5 gets address 0xFEE02000 and data 0x4502, so each entry can
            // be told from the others.
            const std::array<std::uint32_t, 4> words{0xFEE00000u | entry << 12, 0, 0x4000u + static_cast<std::uint32_t>(bus) * 0x100 + entry, 1};
            for (std::size_t w = 0; w < 4; ++w)
                for (std::size_t b = 0; b < 4; ++b)
                    memory[kMsixTableOffset + entry * 16 + w * 4 + b] = static_cast<std::uint8_t>(words[w] >> (8 * b));
        }
        return memory;
    }

    bool PortPasses(const Switch& s, std::size_t portIndex) const {
        const Port& p = s.ports[portIndex];
        if (p.config[0x78 / 4] & kLinkDisable) return false;
        if (PowersSlots(s) && (p.config[0x80 / 4] & kSlotPowerOff)) return false;
        // Port index 5 belongs to station 1 and its bit 1.
        if (s.kind == PlxSwitchKind::Pex8748 && (s.station[portIndex / 4] & (1u << (portIndex % 4)))) return false;
        return true;
    }

    std::uint64_t PowerCyclesOf(const Drive& d) const {
        // A drive without a slot or a simulation reports 0 each time, which Up then sees as no
        // power cycle.
        return d.setup.slot > 0 && simulation ? simulation->SlotPowerCycles(d.setup.slot) : 0;
    }

    // Whether the drive answers now. A drive that has just come back starts from its reset
    // state: back from a link or slot switched here, or from its power slot switched off and on
    // elsewhere (a tester board) since it was last looked at, however briefly it was off.
    bool Up(Drive& d) {
        bool up = true;
        // The port comes first; slot power is asked only for a drive whose port lets it through.
        if (d.switchNumber >= 0) up = PortPasses(switches[static_cast<std::size_t>(d.switchNumber)], static_cast<std::size_t>(d.port));
        if (up && d.setup.slot > 0 && simulation) up = simulation->SlotPowered(d.setup.slot);
        const std::uint64_t cycles = PowerCyclesOf(d);
        // The cycle count catches a power-off that began and ended between two looks, when wasUp
        // is still true. A drive that is down is not reset until it answers again.
        if (up && (!d.wasUp || cycles != d.powerCycles)) ResetDrive(d);
        d.wasUp = up;
        // Stored for a drive that is down as well; wasUp is then false and still brings the reset
        // when it returns.
        d.powerCycles = cycles;
        return up;
    }

    // A link or slot switched through the topology is seen at once, so a drive that went down
    // comes back reset even when nobody looked at it meanwhile.
    void NoteLinks() {
        for (auto& d : drives) (void)Up(d);
    }

    Drive* DriveOnBus(int bus) {
        for (auto& d : drives)
            if (d.bus == bus) return &d;
        return nullptr;
    }

    // The configuration space at a PFA, with its owner; null when nothing answers there.
    struct Target {
        // Left null for the other functions, which keep no configuration space and are recognised
        // by the other pointer.
        ConfigSpace* space = nullptr;
        Switch* owner = nullptr;
        Port* port = nullptr;
        Drive* drive = nullptr;
        Other* other = nullptr;
    };
    Target Locate(platform::PciFunctionAddress pfa) {
        // The address holds the bus in bits 8 to 15, the device in bits 3 to 7 and the function in
        // bits 0 to 2: 0x0210 is bus 2, device 2, function 0.
        const int bus = pfa >> 8;
        const int device = (pfa >> 3) & 0x1F;
        const int function = pfa & 7;
        if (function != 0) return {};
        for (auto& s : switches) {
            if (bus == s.bus && device == 0) return {&s.upstream, &s, nullptr, nullptr, nullptr};
            if (bus == s.bus + 1)
                for (auto& p : s.ports)
                    if (p.device == device) return {&p.config, &s, &p, nullptr, nullptr};
        }
        if (device != 0) return {};
        // Up runs before the space is handed out, so a drive that has just returned is already
        // reset when its first word is read or written.
        if (Drive* d = DriveOnBus(bus)) return Up(*d) ? Target{&d->config, nullptr, nullptr, d, nullptr} : Target{};
        for (auto& o : others)
            if (o.bus == bus) return {nullptr, nullptr, nullptr, nullptr, &o};
        return {};
    }

    std::uint32_t Read(platform::PciFunctionAddress pfa, std::uint32_t offset) {
        Target t = Locate(pfa);
        if (t.other) {
            if ((offset & 0xFFC) == 0) return t.other->id;
            if ((offset & 0xFFC) == 8) return t.other->classWord;
            return 0;
        }
        // Reads where nothing answers give all ones, as on a real PCI bus.
        return t.space ? Word(*t.space, offset) : 0xFFFFFFFF;
    }

    void Write(platform::PciFunctionAddress pfa, std::uint32_t offset, std::uint32_t value) {
        Target t = Locate(pfa);
        // Writes to an empty address or to one of the other functions are dropped without an
        // error.
        if (!t.space) return;
        offset &= 0xFFC;
        if (offset == 0x00 || offset == 0x08) return;   // ids and class are read-only
        if (t.drive) {
            // Address bits below the BAR's size stay zero, which is how software finds that size.
            // With a size of 0x4000, writing 0xFFFFFFFF stores 0xFFFFC004, where the 4 marks a
            // 64-bit BAR.
            if (offset == 0x10) value = (value & ~static_cast<std::uint32_t>(kDriveBarBytes - 1) & 0xFFFFFFF0) | 0x4;
            Word(*t.space, offset) = value;
            return;
        }
        if (t.port) {
            WritePort(*t.owner, *t.port, offset, value);
            // Records the change at once, so a link disabled and enabled again by two writes
            // leaves the drive reset.
            NoteLinks();
            return;
        }
        Word(*t.space, offset) = value;
    }

    void WritePort(Switch& s, Port& p, std::uint32_t offset, std::uint32_t value) {
        std::uint32_t& word = Word(p.config, offset);
        if (offset == 0x78) {
            // Only a write that clears a set disable bit counts as an attempt. With stuckClears at
            // 2 the first two attempts leave the link disabled and the third works, which makes
            // enableAttempts 3.
            if ((word & kLinkDisable) && !(value & kLinkDisable)) {
                ++p.enableAttempts;
                if (p.stuckClears > 0) {
                    --p.stuckClears;
                    value |= kLinkDisable;
                }
            }
            word = value;
            return;
        }
        const std::uint32_t before = word;
        word = value;
        // Slot power follows only a change of the power bit on a port with a drive. Writes that
        // touch just the indicators do not cycle the slot.
        if (offset == 0x80 && PowersSlots(s) && ((before ^ value) & kSlotPowerOff) && p.drive >= 0) {
            const Drive& d = drives[static_cast<std::size_t>(p.drive)];
            if (d.setup.slot > 0 && simulation) simulation->SetSlotPower(d.setup.slot, !(value & kSlotPowerOff));
        }
    }

    // The bytes behind a physical page, or null when no page is mapped there.
    std::uint8_t* RegisterBytes(std::uint64_t address, std::size_t size, Switch*& station) {
        station = nullptr;
        for (auto& s : switches) {
            if (s.kind != PlxSwitchKind::Pex8748 || s.bar0 == 0 || s.stationsUnmapped) continue;
            if (address >= s.bar0 && address + size <= s.bar0 + kSwitchBarBytes) {
                // Null is returned here too, so the caller must test station before it takes null
                // as unmapped.
                station = &s;
                return nullptr;
            }
        }
        for (auto& d : drives) {
            if (!Up(d)) continue;
            const ConfigSpace& c = d.config;
            const std::uint64_t bar = std::uint64_t{c[5]} << 32 | (c[4] & 0xFFFFFFF0);
            // The whole range must lie in the BAR, the BAR must be assigned and memory access must
            // be enabled in the command word.
            if (bar == 0 || !(c[1] & 0x2) || address < bar || address + size > bar + kDriveBarBytes) continue;
            return d.memory.data() + (address - bar);
        }
        return nullptr;
    }

    // Just the two control words exist in a switch's BAR. For other addresses this gives null, and
    // Access then reads zero or drops the write.
    std::uint32_t* StationWord(Switch& s, std::uint64_t address) {
        for (std::size_t i = 0; i < kStationOffsets.size(); ++i)
            if (address == s.bar0 + kStationOffsets[i] + kStationControl) return &s.station[i];
        return nullptr;
    }

    bool Access(std::uint64_t address, std::uint8_t* bytes, std::size_t size, bool write) {
        if (!platform::WithinOnePage(address, size)) return false;
        if (address >= kConfigurationBase && address < kConfigurationBase + (std::uint64_t{256} << 20)) {
            // The window gives each function 4 KiB, so the page number is the function's address.
            // Base + 0x210078 is function 0x0210, offset 0x78.
            const auto pfa = static_cast<platform::PciFunctionAddress>((address - kConfigurationBase) >> 12);
            const auto offset = static_cast<std::uint32_t>(address & 0xFFF);
            for (std::size_t i = 0; i < size; i += 4) {
                std::uint32_t word = 0;
                if (write) {
                    for (std::size_t b = 0; b < 4; ++b) word |= std::uint32_t{bytes[i + b]} << (8 * b);
                    Write(pfa, offset + static_cast<std::uint32_t>(i), word);
                } else {
                    word = Read(pfa, offset + static_cast<std::uint32_t>(i));
                    for (std::size_t b = 0; b < 4; ++b) bytes[i + b] = static_cast<std::uint8_t>(word >> (8 * b));
                }
            }
            // True even where no function answers; the reader tells that from the all-ones words.
            return true;
        }
        Switch* station = nullptr;
        std::uint8_t* target = RegisterBytes(address, size, station);
        if (station) {
            for (std::size_t i = 0; i < size; i += 4) {
                std::uint32_t* word = StationWord(*station, address + i);
                std::uint32_t value = 0;
                if (write) {
                    for (std::size_t b = 0; b < 4; ++b) value |= std::uint32_t{bytes[i + b]} << (8 * b);
                    if (word) *word = value;
                    // Done after each word, so a port blocked by this write marks its drive as
                    // down before the next access.
                    NoteLinks();
                } else {
                    value = word ? *word : 0;
                    for (std::size_t b = 0; b < 4; ++b) bytes[i + b] = static_cast<std::uint8_t>(value >> (8 * b));
                }
            }
            return true;
        }
        // No register space is mapped at this address, either because it belongs to nothing or
        // because its drive does not answer now.
        if (!target) return false;
        if (write) std::copy(bytes, bytes + size, target);
        else std::copy(target, target + size, bytes);
        return true;
    }
};

SimulatedPciTopology::SimulatedPciTopology(Simulation* simulation) : impl_(std::make_unique<Impl>()) {
    impl_->simulation = simulation;
}

SimulatedPciTopology::~SimulatedPciTopology() = default;

int SimulatedPciTopology::AddSwitch(PlxSwitchKind kind, int bus) {
    std::lock_guard guard(impl_->lock);
    // The switch needs bus - 1 as its primary bus and bus + 1 for its ports, so all three must be
    // valid bus numbers and the last two free.
    if (bus < 1 || bus > 254 || impl_->BusTaken(bus) || impl_->BusTaken(bus + 1))
        throw std::invalid_argument("switch bus taken or out of range");
    Impl::Switch s;
    s.kind = kind;
    s.bus = bus;
    const std::uint32_t id = PlxSwitchId(kind);
    Word(s.upstream, 0x00) = id;
    Word(s.upstream, 0x04) = 0x00100007;
    Word(s.upstream, 0x08) = kBridgeClass;
    if (kind == PlxSwitchKind::Pex8748) {
        // The windows are spaced by switch number, so they cannot overlap: switch 1 gets
        // 0xD0040000.
        s.bar0 = 0xD0000000 + static_cast<std::uint64_t>(impl_->switches.size()) * kSwitchBarBytes;
        Word(s.upstream, 0x10) = static_cast<std::uint32_t>(s.bar0);
    }
    // Primary, secondary and subordinate bus, from the low byte up. A switch on bus 1 gets
    // 0x00FF0200.
    Word(s.upstream, 0x18) = static_cast<std::uint32_t>((bus - 1) | (bus + 1) << 8 | 0xFF << 16);
    Word(s.upstream, 0x70) = 0x00002800 | kSwitchPayloadField;
    for (std::uint8_t device : PortNumbers(kind)) {
        Impl::Port p;
        p.device = device;
        Word(p.config, 0x00) = id;
        Word(p.config, 0x04) = 0x00100007;
        Word(p.config, 0x08) = kBridgeClass;
        // Only the primary bus is known now; AddEmptyPort fills in the secondary and subordinate
        // bus.
        Word(p.config, 0x18) = static_cast<std::uint32_t>(bus + 1);
        Word(p.config, 0x78) = 0x10110040;
        Word(p.config, 0x80) = 0x000001C0;   // power on, power indicator on, attention indicator off
        s.ports.push_back(p);
    }
    impl_->switches.push_back(std::move(s));
    return static_cast<int>(impl_->switches.size()) - 1;
}

void SimulatedPciTopology::AddEmptyPort(int switchNumber, int port, int bus) {
    std::lock_guard guard(impl_->lock);
    Impl::Port& p = impl_->PortAt(switchNumber, port);
    // Both checks come before any change, so a refused call leaves the port as it was.
    if (p.secondaryBus >= 0 || impl_->BusTaken(bus)) throw std::invalid_argument("port or bus taken");
    p.secondaryBus = bus;
    // One bus lies behind the port, so secondary and subordinate are equal. For a switch on bus 1
    // and bus 3 behind the port the word is 0x00030302.
    Word(p.config, 0x18) = static_cast<std::uint32_t>((impl_->SwitchAt(switchNumber).bus + 1) | bus << 8 | bus << 16);
}

void SimulatedPciTopology::AddDrive(int switchNumber, int port, int driveBus, const SimulatedPciDrive& drive) {
    // Runs before the guard below because it takes the same lock itself. It also throws on a bad
    // port or bus before a drive is created.
    AddEmptyPort(switchNumber, port, driveBus);
    std::lock_guard guard(impl_->lock);
    Impl::Drive d;
    d.setup = drive;
    d.bus = driveBus;
    d.switchNumber = switchNumber;
    d.port = port;
    d.memory = Impl::DriveMemory(driveBus);
    // The drive starts with its BAR assigned even if losesBar0 is set; that setting takes effect
    // at the first reset.
    Impl::FillConfig(d, drive.bar0);
    // Starts from the slot's present count, so power cycles before the drive was added do not
    // reset it.
    d.powerCycles = impl_->PowerCyclesOf(d);
    // The index the drive will have, taken before it is appended.
    impl_->PortAt(switchNumber, port).drive = static_cast<int>(impl_->drives.size());
    impl_->drives.push_back(std::move(d));
}

void SimulatedPciTopology::AddDirectDrive(int bus, const SimulatedPciDrive& drive) {
    std::lock_guard guard(impl_->lock);
    if (impl_->BusTaken(bus)) throw std::invalid_argument("bus taken");
    Impl::Drive d;
    d.setup = drive;
    d.bus = bus;
    d.memory = Impl::DriveMemory(bus);
    Impl::FillConfig(d, drive.bar0);
    d.powerCycles = impl_->PowerCyclesOf(d);
    impl_->drives.push_back(std::move(d));
}

void SimulatedPciTopology::AddOtherFunction(int bus, std::uint32_t pciId, std::uint32_t classWord) {
    std::lock_guard guard(impl_->lock);
    if (impl_->BusTaken(bus)) throw std::invalid_argument("bus taken");
    impl_->others.push_back({bus, pciId, classWord});
}

std::unique_ptr<SimulatedPciTopology> SimulatedPciTopology::ForSimulation(Simulation& simulation,
                                                                          PlxSwitchKind fixtureKind) {
    auto topology = std::make_unique<SimulatedPciTopology>(&simulation);
    const int portsPerSwitch = static_cast<int>(PortNumbers(fixtureKind).size());
    std::vector<int> switchNumbers;
    std::set<int> portsTaken;
    for (const auto& entry : simulation.Devices()) {
        SimulatedPciDrive drive;
        // The BARs lie 1 MiB apart by drive index, so drive 2 gets 0xF0200000.
        drive.bar0 = 0xF0000000 + static_cast<std::uint64_t>(entry.driveIndex) * 0x100000;
        drive.slot = entry.slot;
        // Fixture ports count from 1. With eight ports to a switch, port 10 is position 9, which
        // is port index 1 of the second switch.
        const int position = entry.port - 1;
        const auto switchIndex = static_cast<std::size_t>(position / portsPerSwitch);
        try {
            if (entry.transport == Transport::SwitchFixture) {
                // Places beyond the third switch are left out, and of two drives on one fixture
                // port the first is kept.
                if (switchIndex >= 3 || !portsTaken.insert(position).second) continue;
                // Also adds any earlier switch that has no drive, so the list index equals the
                // switch's place. They go on buses 1, 5 and 9.
                while (switchNumbers.size() <= switchIndex)
                    switchNumbers.push_back(topology->AddSwitch(fixtureKind, 1 + 4 * static_cast<int>(switchNumbers.size())));
                topology->AddDrive(switchNumbers[switchIndex], position % portsPerSwitch, entry.pciBus, drive);
            } else if (entry.transport == Transport::PcieSlot) {
                topology->AddDirectDrive(entry.pciBus, drive);
            }
        } catch (const std::invalid_argument&) {
            // Two drives on one bus: the later one has no place on the buses.
        }
    }
    return topology;
}

void SimulatedPciTopology::SetLinkStuck(int switchNumber, int port, int clears) {
    std::lock_guard guard(impl_->lock);
    impl_->PortAt(switchNumber, port).stuckClears = clears;
}

int SimulatedPciTopology::LinkEnableAttempts(int switchNumber, int port) const {
    std::lock_guard guard(impl_->lock);
    return impl_->PortAt(switchNumber, port).enableAttempts;
}

void SimulatedPciTopology::SetStationsUnmapped(int switchNumber, bool unmapped) {
    std::lock_guard guard(impl_->lock);
    impl_->SwitchAt(switchNumber).stationsUnmapped = unmapped;
}

bool SimulatedPciTopology::LinkUp(int switchNumber, int port) const {
    std::lock_guard guard(impl_->lock);
    // Looks at the link disable bit alone. DriveVisible also takes the station words and the slot
    // power into account.
    return !(impl_->PortAt(switchNumber, port).config[0x78 / 4] & kLinkDisable);
}

bool SimulatedPciTopology::SlotPowerOn(int switchNumber, int port) const {
    std::lock_guard guard(impl_->lock);
    return !(impl_->PortAt(switchNumber, port).config[0x80 / 4] & kSlotPowerOff);
}

std::uint32_t SimulatedPciTopology::SlotControl(int switchNumber, int port) const {
    std::lock_guard guard(impl_->lock);
    // The lower half of the word is slot control; the upper half holds the slot status.
    return impl_->PortAt(switchNumber, port).config[0x80 / 4] & 0xFFFF;
}

std::uint32_t SimulatedPciTopology::StationControl(int switchNumber, int station) const {
    std::lock_guard guard(impl_->lock);
    // An unknown station number throws std::out_of_range, as an unknown switch does.
    return impl_->SwitchAt(switchNumber).station.at(static_cast<std::size_t>(station));
}

bool SimulatedPciTopology::DriveVisible(int driveBus) {
    std::lock_guard guard(impl_->lock);
    Impl::Drive* d = impl_->DriveOnBus(driveBus);
    // Not a mere query: a drive found to have returned is reset here.
    return d && impl_->Up(*d);
}

std::uint32_t SimulatedPciTopology::DriveWord(int driveBus, std::uint32_t offset) {
    std::lock_guard guard(impl_->lock);
    return impl_->Read(platform::MakePfa(static_cast<unsigned>(driveBus), 0, 0), offset);
}

// Gives 0xFFFFFFF0 when the drive does not answer, and 0 after a reset that lost the BAR.
std::uint32_t SimulatedPciTopology::DriveBar0(int driveBus) { return DriveWord(driveBus, 0x10) & 0xFFFFFFF0; }

std::uint64_t SimulatedPciTopology::DriveBar0Assigned(int driveBus) const {
    std::lock_guard guard(impl_->lock);
    for (const auto& d : impl_->drives)
        if (d.bus == driveBus) return d.setup.bar0;
    return 0;
}

std::uint32_t SimulatedPciTopology::ReadConfigWord(platform::PciFunctionAddress pfa, std::uint32_t offset) {
    std::lock_guard guard(impl_->lock);
    return impl_->Read(pfa, offset);
}

void SimulatedPciTopology::WriteConfigWord(platform::PciFunctionAddress pfa, std::uint32_t offset, std::uint32_t value) {
    std::lock_guard guard(impl_->lock);
    impl_->Write(pfa, offset, value);
}

bool SimulatedPciTopology::ReadPhysical(std::uint64_t address, std::span<std::uint8_t> out) {
    std::lock_guard guard(impl_->lock);
    return impl_->Access(address, out.data(), out.size(), false);
}

bool SimulatedPciTopology::WritePhysical(std::uint64_t address, std::span<const std::uint8_t> data) {
    std::lock_guard guard(impl_->lock);
    // One routine serves both directions and so takes a writable pointer; with write set it only
    // reads from these bytes.
    return impl_->Access(address, const_cast<std::uint8_t*>(data.data()), data.size(), true);
}

}  // namespace simdrive

#pragma once
// Three simulated drives on ports 0 to 2, reached through the program's device layer:
//   port 0  the ISP firmware, booted from its system blocks, with the MP-information record the
//           run wrote on its MP-information block;
//   port 1  the test firmware (MPISP);
//   port 2  the reliability-test firmware, with the record the run wrote.
// The tool folder holds "Firmware/MPISP4810.bin" unless a test removes it.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <set>
#include <stdexcept>

#include "DeviceList.h"
#include "IdTablePageModel.h"
#include "MpInfoDecoder.h"
#include "TempDir.h"
#include "platform/Clock.h"
#include "simdrive/SimulatedDeviceEnumerator.h"
#include "simdrive/SimulatedDeviceIo.h"
#include "simdrive/Simulation.h"

namespace fabtool::idtable::test {

// Parameter-table bytes of the small part: 2 channels, 1 CE, 1 die, 2 planes, 32 FBlocks, and
// the MP-information block at flat index 45 (FBlock 11, plane 0, channel 1).
inline constexpr std::uint8_t kMpInfoSysIdx = 45;
inline constexpr int kMpInfoFBlock = 11, kMpInfoPlane = 0, kMpInfoChannel = 1;
inline constexpr int kFBlocks = 32;

inline std::vector<std::uint8_t> ParameterTable() {
    std::vector<std::uint8_t> t(1024, 0);
    const std::string tag = "VX4810PARA";
    std::copy(tag.begin(), tag.end(), t.begin());
    t[11] = 0x16;
    t[12] = 0x22;
    t[13] = 0x03;
    t[16] = 0x03;
    t[17] = 0x01;
    t[19] = 2;
    t[20] = 2;
    t[21] = 1;
    t[22] = 2;
    t[23] = 1;
    t[34] = kMpInfoSysIdx;
    t[50] = kFBlocks;
    t[66] = 16;
    t[70] = 8;
    return t;
}

inline std::vector<std::uint8_t> MpInfoRecord(char mark) {
    std::vector<std::uint8_t> r(kMpInfoBytes, 0);
    const std::string head = "MPINFO";
    std::copy(head.begin(), head.end(), r.begin());
    r[0x1010] = 1;
    r[0x1011] = 0x0A;
    const std::string part = std::string("SIM PART ") + mark;
    std::copy(part.begin(), part.end(), r.begin() + 0x10C0);
    for (std::size_t i = 0; i < 512; ++i) r[0x1400 + i] = static_cast<std::uint8_t>(i * 7);
    return r;
}

class Ports final : public IdTablePorts {
public:
    explicit Ports(std::array<VX4810QT, kPortCount>& objects) : objects_(objects) {}
    VX4810QT* DeviceOf(int port) override { return objects_[static_cast<std::size_t>(port)].IsAttached() ? &objects_[static_cast<std::size_t>(port)] : nullptr; }
    bool InRun(int port) const override { return running.count(port) != 0; }
    int FixtureSlotCount() const override { return slotCount; }
    int StartPortIndex() const override { return start; }
    bool PortButtonDown(int port) const override { return pressed.count(port) != 0; }
    void SetMainControlsEnabled(bool enabled) override { mainEnabled = enabled; }
    std::set<int> running;
    std::set<int> pressed;
    bool mainEnabled = true;
    int slotCount = 0;
    int start = 0;

private:
    std::array<VX4810QT, kPortCount>& objects_;
};

class IdTableSimHost {
public:
    IdTableSimHost() {
        std::ofstream(dir.path() / "Simulation.ini")
            << "[Simulation]\nStateFolder=State\n"
               "[FlashPart.Small]\nChannels=2\nCesPerChannel=1\nDiesPerCe=1\nPlanesPerDie=2\nBlocksPerPlane=32\n"
               "PagesPerBlock=8\nPageDataBytes=16384\nSpareBytes=1024\nFlashId=2C A4 64 32 AA 04 00 00\n"
               "[Drive1]\nFlashPart=Small\nSerial=SIMISP0001\nRunMode=MPISP\n"
               "[Drive2]\nFlashPart=Small\nSerial=SIMMPISP02\nRunMode=MPISP\n"
               "[Drive3]\nFlashPart=Small\nSerial=SIMRDT0003\nRunMode=RDT\n";
        std::filesystem::create_directories(dir.path() / "Firmware");
        std::ofstream(dir.path() / "Firmware" / "MPISP4810.bin", std::ios::binary) << std::string(0x5000, '\x4D');
        auto opened = simdrive::Simulation::Open(dir.path() / "Simulation.ini", dir.path() / "State");
        if (!opened.ok()) throw std::runtime_error(opened.error());
        simulation = std::move(opened.value());
        backend = std::make_unique<platform::ScopedDeviceBackend>(
            std::make_shared<simdrive::SimulatedDeviceBackend>(*simulation));
        enumeratorScope = std::make_unique<platform::ScopedDeviceEnumerator>(
            std::make_shared<simdrive::SimulatedDeviceEnumerator>(*simulation));
        if (EnumerateDevices(enumerator, objects, false) != 3) throw std::runtime_error("scan");
        for (std::size_t d = 0; d < 3; ++d) simulation->Drive(d)->SetParameterTable(ParameterTable());
        WriteMpInfoBlock(objects[0], MpInfoRecord('0'));
        WriteMpInfoBlock(objects[2], MpInfoRecord('2'));
        BootFromSystemBlocks(objects[0]);
        if (simulation->Drive(0)->runMode() != simdrive::RunMode::FinalFirmware) throw std::runtime_error("boot");
        clock.ClearSleeps();
    }

    // What the run's MP-information write leaves: the block erased, the record on its page 0.
    static void WriteMpInfoBlock(VX4810QT& port, const std::vector<std::uint8_t>& record) {
        if (port.ErasePhysicalBlock(kMpInfoFBlock, kMpInfoChannel, 0, 0) != kVendorOk) throw std::runtime_error("erase");
        std::vector<std::uint8_t> page(16384, 0);
        std::copy(record.begin(), record.end(), page.begin());
        if (port.WritePhysicalPage(page, kMpInfoFBlock, 0, kMpInfoPlane, 0, kMpInfoChannel, 0, 0, 0xC1) != 1)
            throw std::runtime_error("write");
    }

    // An information-block page marks block 20 as a boot block; a plain restart then boots the
    // firmware from the system blocks.
    static void BootFromSystemBlocks(VX4810QT& port) {
        std::vector<std::uint8_t> page(16384 + 512, 0);
        page[16384] = 0xE1;
        if (port.WritePhysicalPage(page, 20, 0, 0, 0, 0, 0, 0, 0xC5) != 1) throw std::runtime_error("boot page");
        if (port.ResetCpu(false) != kVendorOk) throw std::runtime_error("reset");
    }

    TempDir dir;
    platform::FakeClock clock;
    platform::ScopedClock clockScope{clock};
    std::unique_ptr<simdrive::Simulation> simulation;
    std::unique_ptr<platform::ScopedDeviceBackend> backend;
    std::unique_ptr<platform::ScopedDeviceEnumerator> enumeratorScope;
    AspiLib enumerator;
    std::array<VX4810QT, kPortCount> objects;
    Ports ports{objects};
};

}  // namespace fabtool::idtable::test

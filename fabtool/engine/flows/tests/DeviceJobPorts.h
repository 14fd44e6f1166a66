#pragma once
// Ports over a small simulation of the test's own, for the jobs that talk to the drive with the
// program's own commands only (no library): each port has its record, its device object and a
// context, and every admin command its drive is handed is recorded.
#include <array>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DeviceList.h"
#include "FlowContext.h"
#include "TempDir.h"
#include "platform/Clock.h"
#include "simdrive/SimulatedDeviceEnumerator.h"
#include "simdrive/SimulatedDeviceIo.h"
#include "simdrive/Simulation.h"

namespace fabtool::engine::testing {

struct SeenCommand {
    std::uint8_t opcode = 0;
    std::uint8_t sub = 0;
    std::uint32_t cdw10 = 0, cdw11 = 0, cdw13 = 0;
};

class DeviceJobPorts {
public:
    // drives: the [Drive<n>] sections (and parts) after the simulation's own section.
    explicit DeviceJobPorts(const std::string& drives) {
        std::ofstream(dir_ / "Simulation.ini") << "[Simulation]\nStateFolder=State\n" << drives;
        auto opened = simdrive::Simulation::Open(dir_ / "Simulation.ini", dir_ / "State");
        if (!opened) {
            error = opened.error();
            return;
        }
        simulation_ = std::move(opened.value());
        backend_ = std::make_unique<platform::ScopedDeviceBackend>(
            std::make_shared<simdrive::SimulatedDeviceBackend>(*simulation_));
        enumerator_ = std::make_unique<platform::ScopedDeviceEnumerator>(
            std::make_shared<simdrive::SimulatedDeviceEnumerator>(*simulation_));
        count = EnumerateDevices(aspi_, ports_, false);
        settings.toolFolder = dir_.path().string() + "/";
        for (std::size_t i = 0; i < simulation_->DriveCount(); ++i) {
            auto& record = (*records_)[i];
            record.portIndex = static_cast<int>(i);
            record.device = &ports_[i];
            simulation_->Drive(i)->SetCommandObserver([this, i](const simdrive::NvmeCommand& c, std::size_t) {
                seen_[i].push_back({c.Opcode(), c.SubOperation(), c.Cdw10(), c.Cdw11(), c.Cdw13()});
            });
        }
    }

    std::string error;
    int count = 0;
    FlowSettings settings;

    PortRunRecord& record(int port) { return (*records_)[static_cast<std::size_t>(port)]; }
    VX4810QT& device(int port) { return ports_[static_cast<std::size_t>(port)]; }
    simdrive::SimulatedDrive& drive(int port) { return *simulation_->Drive(static_cast<std::size_t>(port)); }
    std::unique_ptr<FlowContext> Context(int port) {
        return std::make_unique<FlowContext>(record(port), exports_, settings);
    }
    const std::filesystem::path& folder() const { return dir_.path(); }
    // The commands of a port's drive so far, then forgets them.
    std::vector<SeenCommand> Take(int port) { return std::exchange(seen_[static_cast<std::size_t>(port)], {}); }
    int RunMode(int port) {
        std::array<std::uint8_t, 2048> block{};
        return device(port).ReadFlashId(block, 0) == kVendorOk ? block[4] : -1;
    }

private:
    TempDir dir_;
    platform::FakeClock clock_;
    platform::ScopedClock clockScope_{clock_};
    std::unique_ptr<simdrive::Simulation> simulation_;
    std::unique_ptr<platform::ScopedDeviceBackend> backend_;
    std::unique_ptr<platform::ScopedDeviceEnumerator> enumerator_;
    AspiLib aspi_;
    std::array<VX4810QT, kPortCount> ports_;
    std::unique_ptr<PortRunRecords> records_ = MakePortRunRecords();
    std::array<std::vector<SeenCommand>, kPortCount> seen_;
    TestLibraryExports exports_{};
};

// Commands of one kind among those seen.
inline std::vector<SeenCommand> OfKind(const std::vector<SeenCommand>& seen, std::uint8_t opcode, int sub = -1) {
    std::vector<SeenCommand> out;
    for (const auto& c : seen)
        if (c.opcode == opcode && (sub < 0 || c.sub == sub)) out.push_back(c);
    return out;
}

}  // namespace fabtool::engine::testing

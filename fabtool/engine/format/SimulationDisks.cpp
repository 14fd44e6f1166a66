/*
 * Answers the format's questions about a simulated drive from the running simulation, taking a
 * fresh snapshot on each call.
 */
#include "SimulationDisks.h"

#include <array>
#include <cstdint>

#include "simdrive/Simulation.h"

namespace fabtool::engine {

namespace {

class SimulationDiskSet final : public SimulatedDisks {
public:
    // Keeps only a reference, so the simulation must outlive this object and its shared owners.
    explicit SimulationDiskSet(simdrive::Simulation& simulation) : simulation_(simulation) {}

    std::optional<SimulatedDisk> Disk(int diskNumber) override {
        // The cast would turn a negative number into a huge index, so it counts as no drive.
        simdrive::SimulatedDrive* drive =
            diskNumber < 0 ? nullptr : simulation_.Drive(static_cast<std::size_t>(diskNumber));
        if (!drive) return std::nullopt;
        SimulatedDisk disk;
        disk.present = drive->Present();
        disk.systemDisk = drive->settings().systemDisk;
        disk.namespaceFile = drive->NamespaceDataFile(1).string();
        if (disk.present) {
            std::array<std::uint8_t, 4096> page{};
            simdrive::NvmeCommand identify;
            identify.SetOpcode(simdrive::opcode::kIdentify);
            // In NVMe, value 1 here selects the controller data, whose serial is the 20 bytes from
            // offset 4, padding included.
            identify.SetDword(10, 1);
            if (drive->SubmitAdmin(identify, page).ok())
                disk.identifySerial = std::string(reinterpret_cast<const char*>(page.data()) + 4, 20);
        }
        return disk;
    }

private:
    simdrive::Simulation& simulation_;
};

}  // namespace

std::shared_ptr<SimulatedDisks> SimulationDisks(simdrive::Simulation& simulation) {
    return std::make_shared<SimulationDiskSet>(simulation);
}

}  // namespace fabtool::engine

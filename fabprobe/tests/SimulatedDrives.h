#pragma once
// The library against simulated drives: a simulation of the test's own made the process's
// simulation, the real VX4807QTDLL.dll bound by init, the simulated device backend installed
// for the physical drives, and every command a drive is handed recorded.
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/DeviceIo.h"
#include "simdrive/SimulatedDeviceIo.h"
#include "simdrive/Simulation.h"
#include "TestPaths.h"

namespace fabprobe::test {

// 4 channels x 4 CEs x 2 dies x 4 planes, so every address field can hold a value of its own.
inline constexpr const char* kTestPart = R"(
[Simulation]
[FlashPart.Test]
Channels=4
CesPerChannel=4
DiesPerCe=2
PlanesPerDie=4
BlocksPerPlane=64
PagesPerBlock=16
PageDataBytes=4096
SpareBytes=256
FlashId=2C A4 64 32 AA 04
)";
inline constexpr std::uint32_t kTestPageSectors = 8;

struct SeenCommand {
    std::size_t drive;
    std::array<std::uint8_t, 64> bytes;
    std::size_t dataBytes;

    std::uint8_t Opcode() const { return bytes[0]; }
    std::uint32_t Dword(std::size_t i) const {
        return static_cast<std::uint32_t>(bytes[4 * i]) | bytes[4 * i + 1] << 8 | bytes[4 * i + 2] << 16 |
               static_cast<std::uint32_t>(bytes[4 * i + 3]) << 24;
    }
    std::uint8_t SubOp() const { return bytes[48]; }
};

class SimulatedDrives : public ::testing::Test {
protected:
    // drives: the [DriveN] sections; every drive runs the test firmware unless a section says
    // otherwise.
    void Start(const std::string& drives, std::uint8_t expectedDrives) {
        StartFile(kTestPart + drives, expectedDrives);
    }
    // The same with a simulation file of the test's own.
    void StartFile(const std::string& fileText, std::uint8_t expectedDrives) {
        const auto file = folder_.path() / "Simulation.ini";
        std::ofstream(file) << fileText;
        auto opened = simdrive::Simulation::Open(file, folder_.path() / "state");
        ASSERT_TRUE(opened.ok()) << opened.error();
        simulation_ = opened->get();
        simdrive::Simulation::ReplaceProcessSimulationForTest(std::move(*opened));
        backend_ = std::make_unique<platform::ScopedDeviceBackend>(
            std::make_shared<simdrive::SimulatedDeviceBackend>(*simulation_));
        for (std::size_t i = 0; i < simulation_->DriveCount(); ++i) {
            simulation_->Drive(i)->SetCommandObserver([this, i](const simdrive::NvmeCommand& c, std::size_t bytes) {
                std::lock_guard hold(seenLock_);
                seen_.push_back(SeenCommand{i, c.bytes(), bytes});
            });
        }
        folder_.PlaceDriverLibrary((fabtest::ToolDirText() + "/FabpretestDll/VX4807QTDLL.dll").c_str());
        ASSERT_EQ(VTLInitFabprobeDll(), 1);
        ASSERT_EQ(VtlNVMeOpenPCIeDrive(table_.driveNumbers, &table_.driveCount, nullptr), 1);
        ASSERT_EQ(table_.driveCount, expectedDrives);
        Forget();
    }

    void TearDown() override {
        if (simulation_) {
            for (std::size_t i = 0; i < simulation_->DriveCount(); ++i) simulation_->Drive(i)->SetCommandObserver({});
        }
        VtlNVMeClosePCIeDrive();
        VTLCloseFabprobeDll();
        backend_.reset();
        simdrive::Simulation::ReplaceProcessSimulationForTest(nullptr);
    }

    std::vector<SeenCommand> Seen() {
        std::lock_guard hold(seenLock_);
        return seen_;
    }
    void Forget() {
        std::lock_guard hold(seenLock_);
        seen_.clear();
    }
    DriveRef Drive(int n) const { return &table_.driveNumbers[n]; }

    platform::FakeClock clock_;
    platform::ScopedClock scopedClock_{clock_};
    platform::RecordingMessageSink boxes_;
    ScratchFolder folder_;
    simdrive::Simulation* simulation_ = nullptr;
    std::unique_ptr<platform::ScopedDeviceBackend> backend_;
    DriveHandleInfo table_{};
    std::mutex seenLock_;
    std::vector<SeenCommand> seen_;
};

}  // namespace fabprobe::test

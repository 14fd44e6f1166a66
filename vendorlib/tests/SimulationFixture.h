#pragma once
// A simulation of the tests' own, installed as the process's simulation, with the stand-in
// library loaded and its drives opened. Time runs on a fake clock.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "TempDir.h"
#include "VendorLibraryClient.h"
#include "platform/Clock.h"
#include "simdrive/Simulation.h"

// A small part so that whole blocks are cheap: 8 data sectors a page, 16 pages a block.
inline constexpr const char* kSmallPart = R"(
[Simulation]
[FlashPart.Small]
Channels=2
CesPerChannel=2
DiesPerCe=1
PlanesPerDie=2
BlocksPerPlane=64
PagesPerBlock=16
PageDataBytes=4096
SpareBytes=256
FlashId=F1 A4 64 32 AA 04
)";
inline constexpr std::uint32_t kDataSectors = 8;

class SimulationTest : public ::testing::Test {
protected:
    void StartSimulation(const std::string& drives, unsigned expectedDrives) {
        simulationFile_ = dir_ / "Simulation.ini";
        std::ofstream(simulationFile_) << kSmallPart << drives;
        auto sim = simdrive::Simulation::Open(simulationFile_, dir_ / "state");
        ASSERT_TRUE(sim.ok()) << sim.error();
        simulation_ = sim->get();
        simdrive::Simulation::ReplaceProcessSimulationForTest(std::move(*sim));
        lib_.Load();
        ASSERT_EQ(lib_.OpenLib(), expectedDrives);
    }

    void TearDown() override {
        if (lib_.CloseLib) lib_.CloseLib();
        simdrive::Simulation::ReplaceProcessSimulationForTest(nullptr);
    }

    unsigned Send(int index, Block block, std::vector<unsigned char>* data = nullptr) {
        return lib_.PassThru(index, data ? data->data() : nullptr, data ? static_cast<unsigned>(data->size()) : 0,
                             block.bytes.data());
    }
    std::vector<unsigned char> Debug(int index) {
        std::vector<unsigned char> info(512, 0xEE);
        EXPECT_EQ(Send(index, DebugInfoRead(), &info) & 0xFF, 0u);
        return info;
    }
    int RunMode(int index) {
        std::vector<unsigned char> info(1024);
        EXPECT_EQ(Send(index, DriveInfoRead(), &info) & 0xFF, 0u);
        return info[528];
    }
    // As the download step does: reset into the ROM, download the test firmware image in
    // chunks; the last chunk (flagged) starts it.
    void BringUpMpisp(int index, std::uint32_t imageSectors = 100) {
        ASSERT_EQ(Send(index, ResetCpu(1)) & 0xFF, 0u);
        ASSERT_EQ(RunMode(index), 0);
        std::vector<unsigned char> chunk(64 * 512);
        for (std::uint32_t offset = 0; offset < imageSectors; offset += 64) {
            std::fill(chunk.begin(), chunk.end(), static_cast<unsigned char>(offset));
            ASSERT_EQ(Send(index, DownloadChunk(offset, offset + 64 >= imageSectors), &chunk) & 0xFF, 0u);
        }
        ASSERT_EQ(RunMode(index), 1);
    }

    TempDir dir_;
    platform::FakeClock clock_;
    platform::ScopedClock scopedClock_{clock_};
    VendorLibrary lib_;
    std::filesystem::path simulationFile_;
    simdrive::Simulation* simulation_ = nullptr;
};

#pragma once
// The drive the system-area tests build on: 2 channels x 1 CE x 1 die x 2 planes, 16 KB pages
// (32 sectors), one drive on the test firmware; and the parameter table the library builds
// for it, with the system blocks at indexes 8 to 15.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "SimulatedDrives.h"
#include "fabprobe/FabprobeApi.h"
#include "fabprobe/ParamTable.h"

namespace fabprobe::test {

inline constexpr std::uint8_t kSystemAreaSectors = 32;

// An empty report block of the library's default size.
inline std::vector<std::uint8_t> Report() { return std::vector<std::uint8_t>(status::kDefaultBlockSize, 0); }

inline std::string SystemAreaPart(int pagesPerBlock = 128) {
    return "[Simulation]\n[FlashPart.Sys]\nChannels=2\nCesPerChannel=1\nDiesPerCe=1\nPlanesPerDie=2\n"
           "BlocksPerPlane=64\nPagesPerBlock=" +
           std::to_string(pagesPerBlock) +
           "\nPageDataBytes=16384\nSpareBytes=1024\nFlashId=2C A4 64 32 AA 04\n"
           "[Drive1]\nPort=1\nFlashPart=Sys\nRunMode=MPISP\n";
}

inline std::array<std::uint8_t, param::kSize> SystemAreaTable(std::uint8_t eccLevel = 3) {
    std::array<std::uint8_t, param::kSize> t{};
    std::memcpy(t.data(), param::kTagText.data(), param::kTagText.size());
    t[param::kMaker] = 0x2C;
    t[param::kChMap] = 0x03;
    t[param::kCeMap] = 0x01;
    t[param::kPlanes] = 2;
    t[param::kTotalChNum] = 2;
    t[param::kInterleaves] = 2;
    t[param::kDiesPerCe] = 1;
    t[param::kEccLevel] = eccLevel;
    for (std::uint8_t i = 0; i < 8; ++i) t[param::kSysIdxTable + i] = static_cast<std::uint8_t>(8 + i);
    t[param::kSysBlockCnt] = 6;
    t[param::kTotalFBlock] = 64;
    t[param::kSectorsPerPage] = kSystemAreaSectors;
    t[param::kPagePerSlcBlock] = 128;
    t[param::kSlcCommandPair] = 0xA2;
    return t;
}

// One such drive, opened through the library.
class SystemAreaDrive : public SimulatedDrives {
protected:
    void SetUp() override { StartFile(SystemAreaPart(), 1); }

    // A power cycle boots the drive's final firmware from the info block; the test firmware is
    // then downloaded again, as the bring-up does: the flagged last chunk starts it.
    void PowerCycleIntoTestFirmware() {
        simulation_->SetSlotPower(1, false);
        simulation_->SetSlotPower(1, true);
        ASSERT_EQ(simulation_->Drive(0)->runMode(), simdrive::RunMode::FinalFirmware);
        std::vector<std::uint8_t> chunk(512, 0xA5);
        ASSERT_EQ(VtlDataOutVendorCmdDownloadFirmware(Drive(0), chunk.data(), 1, 0x80, 0, 1, nullptr), 1);
        ASSERT_EQ(simulation_->Drive(0)->runMode(), simdrive::RunMode::Mpisp);
    }
};

}  // namespace fabprobe::test

// The normal run's PCIe lane check through the program's device objects against simulated
// drives: one on a PCIe slot (four lanes), one behind a USB bridge, whose firmware has no link
// of its own to report.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "DeviceList.h"
#include "FlowSteps.h"
#include "TempDir.h"
#include "platform/Clock.h"
#include "simdrive/SimulatedDeviceEnumerator.h"
#include "simdrive/SimulatedDeviceIo.h"
#include "simdrive/Simulation.h"

namespace fabtool::engine {
namespace {

// The two drives differ only in Transport, so a different result for the second comes from the USB
// bridge and not from its flash or run mode.
constexpr const char* kDrives =
    "[Simulation]\nStateFolder=State\n"
    "[FlashPart.Small]\nChannels=2\nCesPerChannel=1\nDiesPerCe=1\nPlanesPerDie=1\nBlocksPerPlane=16\n"
    "PagesPerBlock=8\nPageDataBytes=4096\nSpareBytes=512\nFlashId=F1 A4 64 32 AA 04 00 00\n"
    "[Drive1]\nFlashPart=Small\nRunMode=FinalFW\n"
    "[Drive2]\nFlashPart=Small\nRunMode=FinalFW\nTransport=usb\n";

// Each case runs the check on a new record and compares the return value, both error codes and the
// stored width.
TEST(CheckPcieLaneWidth, TheLinkWidthAgainstTheConfiguredLanes) {
    TempDir dir;
    std::ofstream(dir / "Simulation.ini") << kDrives;
    auto opened = simdrive::Simulation::Open(dir / "Simulation.ini", dir / "State");
    ASSERT_TRUE(opened.ok()) << opened.error();
    // Owned here and declared before the backend and enumerator that refer to it, so it outlives
    // them.
    auto simulation = std::move(opened.value());
    platform::FakeClock clock;
    platform::ScopedClock clockScope(clock);
    platform::ScopedDeviceBackend backend(std::make_shared<simdrive::SimulatedDeviceBackend>(*simulation));
    platform::ScopedDeviceEnumerator enumerator(std::make_shared<simdrive::SimulatedDeviceEnumerator>(*simulation));
    AspiLib aspi;
    std::array<VX4810QT, kPortCount> ports;
    // The cases point at ports[0] and ports[1], so the test stops unless both drives were found.
    ASSERT_EQ(EnumerateDevices(aspi, ports, false), 2);

    // The lane index is an exponent: 2 stands for 1 << 2 = 4 lanes and 3 for 8. The four-lane
    // drive therefore passes with 2 and fails with 3, and the width it reported is still recorded
    // on failure. Without a reported link or a device, the width stays 0 and the sub code tells
    // the two apart.
    const struct {
        const char* name;
        VX4810QT* device;
        int laneIndex;
        bool passed;
        std::uint8_t sub, width;
    } cases[] = {
        {"x4 as configured", &ports[0], 2, true, 0, 4},
        {"x4 where x8 is configured", &ports[0], 3, false, 0xB0, 4},
        {"an index no link can have", &ports[0], 31, false, 0xB0, 4},
        {"firmware without the command", &ports[1], 2, false, 0x2F, 0},
        {"no device", nullptr, 2, false, 0x36, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new record for each case keeps codes and width from an earlier case out of the next.
        auto record = std::make_unique<PortRunRecord>();
        record->device = c.device;
        FlowSettings settings;
        settings.procedure.PCIeLaneIndex = c.laneIndex;
        // No library is bound here; the check gets its answer through the device object alone.
        TestLibraryExports dll;
        FlowContext context(*record, dll, settings);
        EXPECT_EQ(CheckPcieLaneWidth(context), c.passed);
        // The major code is expected on a pass too, so only the sub code and the return value
        // separate a pass from a failure.
        EXPECT_EQ(record->majorCode, 0x65);
        EXPECT_EQ(record->subCode, c.sub);
        EXPECT_EQ(record->pcieLaneWidth, c.width);
    }
}

}  // namespace
}  // namespace fabtool::engine

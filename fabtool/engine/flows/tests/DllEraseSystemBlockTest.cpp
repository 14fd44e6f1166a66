// The library's system-block erase on ports prepared from the demo product: the drives come
// from their burn-in on the reliability-test firmware and end in their boot ROM; a block that
// fails its erase fails the port with the erase's codes and the library's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FlowDispatch.h"
#include "FlowSelection.h"
#include "NvmeController.h"
#include "SimulatedPorts.h"
#include "SystemBlockFlows.h"

namespace fabtool::engine::testing {
namespace {

// The simulated drive behind a port, and whether its boot ROM's blocks (FBlocks 0..19) are
// all good, so that every erase of the job can succeed.
simdrive::SimulatedDrive* DriveOf(SimulatedPorts& ports, int port) {
    for (std::size_t i = 0;; ++i) {
        simdrive::SimulatedDrive* drive = ports.simulation().Drive(i);
        if (!drive || drive->settings().port == port + 1) return drive;
    }
}

bool BootBlocksGood(const simdrive::SimulatedDrive& drive) {
    for (const auto& bad : drive.BadBlocks())
        if (bad.block < 20) return false;
    return true;
}

std::uint8_t RunModeOf(VX4810QT& device) {
    std::vector<std::uint8_t> id(2048, 0xFF);
    EXPECT_EQ(device.ReadFlashId(id, 0), kVendorOk);
    return id[4];
}

TEST(DllEraseSystemBlock, DemoDrivesEndInTheirBootRomOrFailWithTheEraseCodes) {
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    auto opened = SimulatedPorts::Open();
    ASSERT_TRUE(opened) << opened.error();
    auto& ports = **opened;
    int port = 0;
    while (port < kPortCount && !BootBlocksGood(*DriveOf(ports, port))) ++port;
    ASSERT_LT(port, kPortCount) << "a demo drive whose boot blocks are all good";
    simdrive::SimulatedDrive& drive = *DriveOf(ports, port);
    ASSERT_EQ(drive.runMode(), simdrive::RunMode::Rdt);

    struct Case {
        const char* what;
        bool grownBad;     // channel 1's FBlock 9 on CE 0 turned bad in the field
        bool passes;
        std::uint8_t sub, api;
        simdrive::RunMode endsIn;
        const char* finalText;
    } cases[] = {
        {"every block erased", false, true, 0, 0, simdrive::RunMode::Rom, "Erase System Block Pass!"},
        {"a bad block among the boot ROM's", true, false, 0x37, 0x26, simdrive::RunMode::Mpisp,
         "Erase System Block Fail(71)/(37)Erase Physical Block Fail"},
    };
    auto records = MakePortRunRecords();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.grownBad) drive.AddGrownBadBlock(1, 0, 0, 0, 9);
        PortRunRecord& record = (*records)[static_cast<std::size_t>(port)];
        std::string why;
        ASSERT_TRUE(ports.PreparePort(record, port, &why)) << why;
        record.eraseSysBlockRun = 1;
        std::string shown;
        auto context = ports.Context(record, {.showProgress = [&](int, std::string_view text, int) { shown = text; }});
        const InitFlow flow = SelectInitFlow(record, FlowSwitches{});
        ASSERT_EQ(flow, InitFlow::DllEraseSystemBlock);
        EXPECT_EQ(RunInitFlow(*context, flow), c.passes);
        EXPECT_EQ(record.flowOutcome, c.passes ? FlowOutcome::Passed : FlowOutcome::Failed);
        EXPECT_EQ(record.majorCode, 0x71);
        EXPECT_EQ(record.subCode, c.sub);
        EXPECT_EQ(record.apiCode, c.api);

        EXPECT_EQ(record.resultWord, kResultFailed) << "an erase job never counts as a run's pass";
        EXPECT_EQ(shown, c.finalText) << "the port ends on its final result";
        EXPECT_FALSE(record.buffers.allocated());
        EXPECT_EQ(drive.runMode(), c.endsIn);
    }
    // The boot ROM found nothing to start: a plain reset leaves the drive there, the burn-in
    // firmware it came with included.
    ASSERT_EQ(ports.device(port).ResetCpu(false), kVendorOk);
    EXPECT_EQ(RunModeOf(ports.device(port)), kRunModeRom);
}

}  // namespace
}  // namespace fabtool::engine::testing

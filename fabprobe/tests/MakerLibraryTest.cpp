// The bridge exports against the real VX4807QTDLL.dll: each function the library binds answers
// in the sense the library reads it (whole word 0, low byte 0, or the identify byte), on a drive
// that works and on one that left the bus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimulatedDrives.h"
#include "fabprobe/FabprobeApi.h"

namespace fabprobe {
namespace {

class MakerLibrary : public test::SimulatedDrives {};

// One table of calls runs twice: on drive 0, where each row must answer 1, and on drive 1 after
// its slot loses power, where each must answer 0. A function that gave the same answer whatever
// the drive's state would fail one of the two passes.
TEST_F(MakerLibrary, EveryBoundFunctionAnswersAsTheLibraryReadsIt) {
    Start("[Drive1]\nRunMode=FinalFW\n[Drive2]\nRunMode=FinalFW\n", 2);
    std::vector<std::uint8_t> report(status::kDefaultBlockSize, 0);
    std::vector<std::uint8_t> out(8 * 512), in(8 * 512, 0), page(4096, 0);
    // The ramp 3, 10, 17 and so on cannot be mistaken for the zeros that the read buffer starts
    // with.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 7 + 3);

    // A lambda converts to this plain function pointer only if it captures nothing, so the buffers
    // have to arrive as arguments.
    struct Case {
        const char* name;
        std::uint8_t (*call)(DriveRef, std::vector<std::uint8_t>&, std::vector<std::uint8_t>&,
                             std::vector<std::uint8_t>&, std::vector<std::uint8_t>&);
    };
    // Row order matters: each write comes before the read of the same range. The 8 sectors of 512
    // bytes fill the 4096-byte buffers exactly, so a larger count needs larger buffers.
    const Case cases[] = {
        {"write sector", [](DriveRef d, auto& o, auto&, auto&, auto&) { return VtlNVMeWriteSector(d, 64, 8, o.data()); }},
        {"read sector", [](DriveRef d, auto&, auto& i, auto&, auto&) { return VtlNVMeReadSector(d, 64, 8, i.data()); }},
        {"write lba", [](DriveRef d, auto& o, auto&, auto&, auto&) { return VtlNVMeWriteLba(d, o.data(), 96, 8, 10000); }},
        {"read lba", [](DriveRef d, auto&, auto& i, auto&, auto&) { return VtlNVMeReadLba(d, i.data(), 96, 8, 10000); }},
        {"identify controller",
         [](DriveRef d, auto&, auto&, auto& p, auto& r) { return VtlNVMeIdentifyDevice(d, p.data(), 8, 0, 1, r.data()); }},
        {"identify namespace",
         [](DriveRef d, auto&, auto&, auto& p, auto& r) { return VtlNVMeIdentifyDevice(d, p.data(), 8, 1, 0, r.data()); }},
        {"power management off", [](DriveRef d, auto&, auto&, auto&, auto&) { return VtlNVMePowerManageDisable(d); }},
        {"shutdown notification",
         [](DriveRef d, auto&, auto&, auto&, auto&) { return VtlNVMeIssueShutDownNotification(d); }},
        {"failure prediction", [](DriveRef d, auto&, auto&, auto& p, auto&) { return VtlNVMeReadPfaInfo(d, p.data()); }},
        {"set feature", [](DriveRef d, auto&, auto&, auto&, auto&) { return VtlNVMeSetFeature(d, 0x02, 0, 0, 0, 0, 0); }},
        {"stop driver", [](DriveRef d, auto&, auto&, auto&, auto&) { return VtlNVMeStopDevDriver(d); }},
        {"recover driver", [](DriveRef d, auto&, auto&, auto&, auto&) { return VtlNVMeRecoveryDevDriver(d); }},
        {"bus change", [](DriveRef d, auto&, auto&, auto&, auto&) { return VtlNVMeBusChange(d); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(Drive(0), out, in, page, report), 1);
    }
    // Only the two read rows fill this buffer and the LBA read is the later one, so the bytes
    // compared are those read from LBA 96.
    EXPECT_EQ(in, out);
    EXPECT_EQ(VtlNVMeFormat(Drive(0)), 1);
    // Host-side settings: they hold for the drive index and send nothing to the drive.
    EXPECT_EQ(VtlNVMeSetDevTimeOut(Drive(0), 15), 1);
    EXPECT_EQ(VtlNVMePowerManageEnable(Drive(0)), 1);

    // Slots count from 1 and drives from 0, so slot 2 carries drive 1.
    simulation_->SetSlotPower(2, false);
    // If the drive were still present, the zeros expected below would prove nothing, so the test
    // stops here.
    ASSERT_FALSE(simulation_->DrivePresent(1));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " on a drive that left the bus");
        EXPECT_EQ(c.call(Drive(1), out, in, page, report), 0);
    }
    // Checked last so that the count covers both passes, including the calls that answered 0.
    EXPECT_EQ(boxes_.Count(), 0u);
}

}  // namespace
}  // namespace fabprobe

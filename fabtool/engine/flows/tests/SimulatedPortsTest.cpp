// The test kit itself: two ports prepared from the demo product reach their own drives through
// the real library and carry the run data Start builds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReportBlock.h"
#include "SimulatedPorts.h"

namespace fabtool::engine::testing {
namespace {

TEST(SimulatedPorts, PreparedPortsReachTheirOwnDrives) {
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    auto opened = SimulatedPorts::Open();
    ASSERT_TRUE(opened) << opened.error();
    auto& ports = **opened;
    auto records = MakePortRunRecords();
    for (int port : {0, 7}) {
        SCOPED_TRACE("port " + std::to_string(port));
        PortRunRecord& record = (*records)[static_cast<std::size_t>(port)];
        std::string why;
        ASSERT_TRUE(ports.PreparePort(record, port, &why)) << why;
        EXPECT_NE(TextOf(record.portSerial), "");
        EXPECT_GT(record.ispPackageSize, 0);
        std::vector<std::uint8_t> identify(4096, 0);
        ReportBlock report;
        ASSERT_NE(ports.dll().dll_VtlNVMeIdentifyDevice(record.libraryDrive, identify.data(), 8, 0, 1, report.data()), 0);
        std::string serial(reinterpret_cast<const char*>(identify.data() + 4), 20);
        while (!serial.empty() && (serial.back() == ' ' || serial.back() == '\0')) serial.pop_back();
        std::string own = record.device->IdentitySerial();
        while (!own.empty() && (own.back() == ' ' || own.back() == '\0')) own.pop_back();
        EXPECT_EQ(serial, own);
    }
    // Consecutive ports get consecutive serials from the configuration's begin serial.
    EXPECT_NE(TextOf((*records)[0].portSerial), TextOf((*records)[7].portSerial));
}

}  // namespace
}  // namespace fabtool::engine::testing

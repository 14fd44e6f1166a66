// The namespace commands and the SLC split against simulated drives, through the program's own
// controller objects: the layouts the drive ends with, the requests it refuses and what a refusal
// leaves behind.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DeviceList.h"
#include "NamespaceCommands.h"
#include "Namespaces.h"
#include "SlcNamespaceSplit.h"
#include "TempDir.h"
#include "platform/Clock.h"
#include "simdrive/SimulatedDeviceEnumerator.h"
#include "simdrive/SimulatedDeviceIo.h"
#include "simdrive/Simulation.h"

namespace fabtool::engine {
namespace {

using simdrive::NamespaceInfo;

// The sizes expected from a split are worked out from Drive1's 2,000,000 sectors. Drive3 runs in
// MPISP mode, in which the namespace commands have to fail.
constexpr const char* kDrives =
    "[Simulation]\nStateFolder=State\n"
    "[FlashPart.Small]\nChannels=2\nCesPerChannel=1\nDiesPerCe=1\nPlanesPerDie=1\nBlocksPerPlane=16\n"
    "PagesPerBlock=8\nPageDataBytes=4096\nSpareBytes=512\nFlashId=F1 A4 64 32 AA 04 00 00\n"
    "[Drive1]\nFlashPart=Small\nRunMode=FinalFW\nNamespaceSectors=2000000\nSerial=NS0001\n"
    "[Drive2]\nFlashPart=Small\nRunMode=FinalFW\nSerial=NS0002\n"
    "[Drive3]\nFlashPart=Small\nRunMode=MPISP\nSerial=NS0003\n";

// Gives each test its own folder, simulation and enumerated ports. ports[n] and
// simulation->Drive(n) stand for the same drive: a test sends commands through the port and sets
// faults or tables on the drive behind it.
class NamespaceSim : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(dir / "Simulation.ini") << kDrives;
        auto opened = simdrive::Simulation::Open(dir / "Simulation.ini", dir / "State");
        ASSERT_TRUE(opened.ok()) << opened.error();
        simulation = std::move(opened.value());
        backend = std::make_unique<platform::ScopedDeviceBackend>(
            std::make_shared<simdrive::SimulatedDeviceBackend>(*simulation));
        enumerator = std::make_unique<platform::ScopedDeviceEnumerator>(
            std::make_shared<simdrive::SimulatedDeviceEnumerator>(*simulation));
        // Enumeration has to follow the two scopes above, as they are what leads it to the
        // simulated drives. The count of 3 matches the drive sections in kDrives and keeps the
        // port indexes in the tests valid.
        ASSERT_EQ(EnumerateDevices(aspi, ports, false), 3);
        SetAlignmentUnit(0, 4096);
        SetAlignmentUnit(1, 4096);
    }

    // The drive information reports the namespace alignment unit at byte 76.
    void SetAlignmentUnit(std::size_t drive, std::uint32_t unit) {
        // The unit goes in lowest byte first, so 4096 (0x1000) becomes 00 10 00 00 at bytes 76 to
        // 79. The rest is zero, and a call replaces the drive's whole table.
        std::array<std::uint8_t, 1024> table{};
        for (int i = 0; i < 4; ++i) table[76 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(unit >> (8 * i));
        simulation->Drive(drive)->SetParameterTable(table);
    }

    std::vector<NamespaceInfo> Layout(std::size_t drive) {
        // As the host sees it: Identify of namespaces 1..4.
        std::vector<NamespaceInfo> out;
        std::array<std::uint8_t, 4096> page{};
        for (std::uint32_t nsid = 1; nsid <= 4; ++nsid) {
            if (ports[drive].IdentifyNvme(page, nsid, false) != 1) continue;
            std::uint64_t size = 0;
            // The size is the little-endian number in bytes 0 to 7, so the loop starts at the
            // highest byte. A size of 0 means no active namespace and adds no entry; a 1 at byte
            // 1024 marks an SLC namespace.
            for (int i = 7; i >= 0; --i) size = size << 8 | page[static_cast<std::size_t>(i)];
            if (size) out.push_back({nsid, size, size, page[1024] == 1, true});
        }
        return out;
    }

    // Members are destroyed from last to first, so the ports and both scopes go before the
    // simulation they refer to, and the folder with the state files goes last.
    TempDir dir;
    platform::FakeClock clock;
    platform::ScopedClock clockScope{clock};
    std::unique_ptr<simdrive::Simulation> simulation;
    std::unique_ptr<platform::ScopedDeviceBackend> backend;
    std::unique_ptr<platform::ScopedDeviceEnumerator> enumerator;
    AspiLib aspi;
    std::array<VX4810QT, kPortCount> ports;
    // NSPercentageForCFX set to 1 selects the first split method; a default SYSTEM_INI, as other
    // tests pass it, selects the second.
    settings::SYSTEM_INI firstMethod = [] {
        settings::SYSTEM_INI s;
        s.NSPercentageForCFX = 1;
        return s;
    }();
};

TEST_F(NamespaceSim, FirstMethodSplitsIntoAnSlcAndATlcNamespace) {
    auto outcome = SetSlcNamespacePercentageOnDevice(ports[0], firstMethod, 25);
    ASSERT_TRUE(outcome.done) << outcome.why;
    // At 25 percent the TLC part is 75 percent of 2,000,000 blocks. The SLC size agrees with a
    // third of the other 500,000, which is 166,666, rounded down to the 4096 unit: 40 * 4096 =
    // 163,840.
    EXPECT_EQ(Layout(0), (std::vector<NamespaceInfo>{{1, 163840, 163840, true, true}, {2, 1500000, 1500000, false, true}}));
    // Each namespace keeps its data in a file of its size, which a loop device can map.
    const auto file = simulation->Drive(0)->NamespaceDataFile(2);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(std::filesystem::file_size(file), 1500000u * 512);

    // A second split measures the whole drive again, not the SLC namespace of the first.
    outcome = SetSlcNamespacePercentageOnDevice(ports[0], firstMethod, 50);
    ASSERT_TRUE(outcome.done) << outcome.why;
    // Half the drive is 1,000,000 blocks; a third of that is 333,333, and 81 * 4096 = 331,776 is
    // the largest multiple below it.
    EXPECT_EQ(Layout(0), (std::vector<NamespaceInfo>{{1, 331776, 331776, true, true}, {2, 1000000, 1000000, false, true}}));
}

TEST_F(NamespaceSim, NoSharePartLeavesASingleNamespace) {
    struct Case {
        int percent;
        bool firstMethod;
        bool slc;
    };
    // The cases run one after another on the same drive, so each also has to replace the namespace
    // left by the one before. With either method, 0 percent leaves a TLC namespace and 100 percent
    // an SLC one.
    for (const Case c : {Case{0, true, false}, Case{100, true, true}, Case{0, false, false}, Case{100, false, true}}) {
        SCOPED_TRACE(std::to_string(c.percent) + (c.firstMethod ? "% first method" : "% second method"));
        const auto outcome =
            SetSlcNamespacePercentageOnDevice(ports[1], c.firstMethod ? firstMethod : settings::SYSTEM_INI{}, c.percent);
        ASSERT_TRUE(outcome.done) << outcome.why;
        const auto layout = Layout(1);
        ASSERT_EQ(layout.size(), 1u);
        EXPECT_EQ(layout[0].slc, c.slc);
    }
}

TEST_F(NamespaceSim, RefusedRequestsLeaveTheOldLayout) {
    ASSERT_TRUE(SetSlcNamespacePercentageOnDevice(ports[0], firstMethod, 25).done);
    const auto before = Layout(0);
    struct Case {
        const char* name;
        int percent;
        std::uint32_t alignment;
        bool percentRefused;
    };
    const Case cases[] = {
        {"percentage above 100", 101, 4096, false},
        {"negative percentage", -1, 4096, false},
        {"no alignment unit", 30, 0, false},
        {"controller refuses the percentage", 30, 4096, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew in each case: the unit of 0 from the third would otherwise remain in the fourth
        // and refuse it for the wrong reason.
        SetAlignmentUnit(0, c.alignment);
        simdrive::FaultSettings faults;
        if (c.percentRefused) {
            faults.errorStatus = simdrive::status::kInvalidField;
            faults.errorOn = {0xC0, 0x13};
        }
        simulation->Drive(0)->SetFaults(faults);
        const auto outcome = SetSlcNamespacePercentageOnDevice(ports[0], firstMethod, c.percent);
        EXPECT_FALSE(outcome.done);
        EXPECT_FALSE(outcome.why.empty());
        simulation->Drive(0)->SetFaults({});
        EXPECT_EQ(Layout(0), before);
    }
}

TEST_F(NamespaceSim, ACreateTheDriveRefusesFailsTheSplitAndPutsTheLayoutBack) {
    // The capacity rule of the second method is made for drives of 50 GB and more: on a drive
    // of 2,000,000 blocks its TLC part does not fit, and the drive refuses it.
    const auto before = Layout(0);
    const auto outcome = SetSlcNamespacePercentageOnDevice(ports[0], settings::SYSTEM_INI{}, 25);
    EXPECT_FALSE(outcome.done);
    // The failing step is the second create, so the old namespace is already gone by then and has
    // to be made again.
    EXPECT_NE(outcome.why.find("CreateNamespace 2"), std::string::npos) << outcome.why;
    EXPECT_EQ(Layout(0), before);
}

TEST_F(NamespaceSim, AnAttachTheDriveRefusesFailsTheSplit) {
    simdrive::FaultSettings faults;
    faults.errorStatus = simdrive::status::kInternalError;
    // 0x15 is the NVMe admin opcode of Namespace Attachment, so the creates before it pass and the
    // first attach is the step named in the reason.
    faults.errorOn = {0x15, -1};
    simulation->Drive(0)->SetFaults(faults);
    const auto outcome = SetSlcNamespacePercentageOnDevice(ports[0], firstMethod, 25);
    EXPECT_FALSE(outcome.done);
    EXPECT_NE(outcome.why.find("AttachNamespace 1"), std::string::npos) << outcome.why;
}

// The steps build on each other: the drive has to be emptied before a create can succeed, and the
// accepted SLC share of 10 must outlive the refused 101 for the SLC create after it.
TEST_F(NamespaceSim, DriveAnswersTheNamespaceCommands) {
    VX4810QT& drive = ports[1];
    std::array<std::uint8_t, kNamespaceDataBytes> data{};
    // Nothing can be created while the whole capacity is taken.
    BuildNamespaceData(data, 4000000, false);
    EXPECT_FALSE(CreateNamespace(drive, 2, data));
    ASSERT_TRUE(FormatAllNamespaces(drive));
    ASSERT_TRUE(DetachNamespace(drive, 1));
    EXPECT_FALSE(DetachNamespace(drive, 1));        // not attached
    ASSERT_TRUE(DeleteAllNamespaces(drive));
    EXPECT_FALSE(AttachNamespace(drive, 1));        // no such namespace
    // An SLC namespace needs the SLC share first.
    BuildNamespaceData(data, 1000, true);
    EXPECT_FALSE(CreateNamespace(drive, 1, data));
    ASSERT_TRUE(SendVendorC0Setting(drive, 10));
    EXPECT_FALSE(SendVendorC0Setting(drive, 101));
    ASSERT_TRUE(CreateNamespace(drive, 1, data));
    BuildNamespaceData(data, 0, false);
    EXPECT_FALSE(CreateNamespace(drive, 2, data));  // size 0
    ASSERT_TRUE(AttachNamespace(drive, 1));
    EXPECT_FALSE(AttachNamespace(drive, 1));        // already attached
    EXPECT_EQ(Layout(1), (std::vector<NamespaceInfo>{{1, 1000, 1000, true, true}}));

    // The test firmware knows no namespaces.
    BuildNamespaceData(data, 1000, false);
    EXPECT_FALSE(DeleteAllNamespaces(ports[2]));
    EXPECT_FALSE(CreateNamespace(ports[2], 1, data));
}

TEST_F(NamespaceSim, LayoutSurvivesTheNextProcess) {
    ASSERT_TRUE(SetSlcNamespacePercentageOnDevice(ports[0], firstMethod, 25).done);
    const auto before = Layout(0);
    // Released in this order because both scopes hold objects made on the simulation. Opening the
    // same folder again stands for a new process, which can learn the layout only from the files.
    enumerator.reset();
    backend.reset();
    simulation.reset();
    auto opened = simdrive::Simulation::Open(dir / "Simulation.ini", dir / "State");
    ASSERT_TRUE(opened.ok()) << opened.error();
    simulation = std::move(opened.value());
    backend = std::make_unique<platform::ScopedDeviceBackend>(
        std::make_shared<simdrive::SimulatedDeviceBackend>(*simulation));
    enumerator = std::make_unique<platform::ScopedDeviceEnumerator>(
        std::make_shared<simdrive::SimulatedDeviceEnumerator>(*simulation));
    ASSERT_EQ(EnumerateDevices(aspi, ports, false), 3);
    EXPECT_EQ(Layout(0), before);
}

}  // namespace
}  // namespace fabtool::engine

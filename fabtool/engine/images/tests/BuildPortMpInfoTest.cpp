#include "BuildPortMpInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>

#include "DemoToolFolder.h"
#include "MpInfo.h"
#include "SaveFileForLinuxBin.h"

namespace fabtool::engine::images {
namespace {

namespace fs = std::filesystem;
using testing::DemoToolFolder;
using Bytes = std::vector<std::uint8_t>;

std::string TextAt(const MpInfo& r, std::size_t at, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(r.data() + at), n);
}

// Decimal counting over the '#' positions of the mask, enough for these tests.
std::string Increment(bool, std::string_view serial, std::string_view mask) {
    std::string next(serial);
    for (std::size_t i = next.size(); i-- > 0;) {
        if (i >= mask.size() || mask[i] != '#') continue;
        if (next[i] != '9') {
            ++next[i];
            break;
        }
        next[i] = '0';
    }
    return next;
}

// The demo product exported, then ports built from it as Start does.
struct Ports : DemoToolFolder {
    PortBuildControls controls;
    PortBuildServices services;
    BarcodeTables barcodes;
    std::array<SnIndicatorRow, 12> snTable;

    Ports() {
        ExportInputs in;
        in.load.toolFolder = path();
        in.load.flashListText = kDemoFlashPart;
        in.identity.buildSubsystemNqn = [](std::string_view serial) { return "nqn.sn-" + std::string(serial); };
        auto exported = SaveFileForLinuxBin(*images, settings, system, in);
        EXPECT_TRUE(exported.ok);
        controls.snStart = "DM0000000001";
        controls.snMask = "DM##########";
        services.toolFolder = path();
        services.identity = in.identity;
        services.incrementSerial = Increment;
        services.barcodes = &barcodes;
        services.snIndicatorTable = &snTable;
        for (auto& row : snTable) row.serial = "DEFAULT";
    }

    // Builds ports 0..count-1 in order, carrying the advanced begin serial as the form does.
    std::vector<std::unique_ptr<PortRunData>> Build(int count, std::vector<PortBuildResult>* results = nullptr) {
        std::vector<std::unique_ptr<PortRunData>> ports;
        for (int i = 0; i < count; ++i) {
            auto port = std::make_unique<PortRunData>();
            port->portIndex = i;
            port->programRdt = settings.ProgramRDT;
            auto t = settings;
            auto s = system;
            auto r = BuildPortMpInfo(*port, *images, t, s, controls, services);
            if (r.nextSnStart) controls.snStart = *r.nextSnStart;
            if (results) results->push_back(r);
            ports.push_back(std::move(port));
        }
        return ports;
    }
};

TEST(BuildPortMpInfo, RuleZeroGivesConsecutiveSerialsAndAdvancesTheBeginSerial) {
    Ports p;
    std::vector<PortBuildResult> results;
    auto ports = p.Build(3, &results);
    const char* expected[] = {"DM0000000001", "DM0000000002", "DM0000000003"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(results[static_cast<std::size_t>(i)].result, 1);
        const auto& r = ports[static_cast<std::size_t>(i)]->mpInfoRecord;
        EXPECT_EQ(TextAt(r, mpinfo::kSerialSlot, 12), expected[i]);
        EXPECT_EQ(TextAt(r, mpinfo::kSerialNumber, 20), std::string(expected[i]) + std::string(8, '\0'));
        EXPECT_EQ(TextAt(r, mpinfo::kSubsystemNqn, 19), std::string("nqn.sn-") + expected[i]);
        EXPECT_EQ(GetU32(r, mpinfo::kFieldFlags) & 0x2021u, 0x2021u);
    }
    EXPECT_EQ(p.controls.snStart, "DM0000000004");

    // Without ISP or RDT programming the begin serial stays: every port gets it.
    Ports still;
    still.settings.ProgramISP = 0;
    auto same = still.Build(3);
    for (const auto& port : same) EXPECT_EQ(TextAt(port->mpInfoRecord, mpinfo::kSerialSlot, 12), "DM0000000001");
    EXPECT_EQ(still.controls.snStart, "DM0000000001");
}

TEST(BuildPortMpInfo, ScannedBarcodesWinOverEverySerialRule) {
    Ports p;
    p.barcodes.ready = true;
    p.barcodes.sn[1] = "BC0000000777";
    p.barcodes.psid[1] = "SCANNEDPSID";
    std::vector<PortBuildResult> results;
    auto ports = p.Build(2, &results);
    EXPECT_EQ(TextAt(ports[1]->mpInfoRecord, mpinfo::kSerialNumber, 20), "BC0000000777        ");
    EXPECT_EQ(TextAt(ports[1]->mpInfoRecord, mpinfo::kSerialSlot, 12), "BC0000000777");
    EXPECT_EQ(std::string(ports[1]->psidText.data(), 32), "SCANNEDPSID" + std::string(21, ' '));
    EXPECT_FALSE(results[0].nextSnStart || results[1].nextSnStart);
    EXPECT_EQ(p.controls.snStart, "DM0000000001");
}

TEST(BuildPortMpInfo, KeptAndRandomSerials) {
    Ports kept;
    kept.settings.SNRULE = 2;
    kept.controls.deviceCaption = "Port 1 SN:KEEP00000042XYZ";
    auto k = kept.Build(1);
    EXPECT_EQ(TextAt(k[0]->mpInfoRecord, mpinfo::kSerialSlot, 12), "KEEP00000042");

    Ports random;
    random.settings.SNRULE = 3;
    auto r = random.Build(3);
    std::set<std::string> serials;
    for (const auto& port : r) {
        const std::string serial(port->portSerial.data());
        EXPECT_EQ(serial.size(), 12u);
        EXPECT_EQ(serial.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"), std::string::npos);
        serials.insert(serial);
    }
    EXPECT_EQ(serials.size(), 3u) << "ports built in the same second get different serials";
}

TEST(BuildPortMpInfo, TemplateMustBeExactly8192Bytes) {
    struct Case {
        const char* name;
        std::size_t size;  // 0: file missing
        int mode;
        int result;
    } cases[] = {{"short", 8191, 0, 0}, {"long", 8193, 0, 0}, {"missing in mode 0", 0, 0, 0},
                 {"missing in mode 2", 0, 2, 0}, {"missing in mode 1", 0, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ports p;
        const fs::path file = p.Export("MPInfo4810QT.bin");
        fs::remove(file);
        if (c.size) std::ofstream(file, std::ios::binary) << std::string(c.size, 'x');
        p.system.ENSNINDICATOR = c.mode;
        std::vector<PortBuildResult> results;
        auto ports = p.Build(1, &results);
        EXPECT_EQ(results[0].result, c.result);
        if (c.result == 0) {
            ASSERT_FALSE(results[0].messages.empty());
            EXPECT_EQ(results[0].messages.back(), kLoadMpInfoFail);
        } else {
            EXPECT_EQ(ports[0]->mpInfoRecord[mpinfo::kFlashPartName], 0) << "built on an all-zero record";
        }
    }
}

TEST(BuildPortMpInfo, PsidIsMaskedWithAFreshMaskAndDecodesBack) {
    Ports p;
    p.system.ShowSupportPSID = 1;
    p.controls.psidSet = "0123456789ABCDEF0123456789ABCDEF";
    auto ports = p.Build(3);
    std::set<std::string> masks;
    for (const auto& port : ports) {
        const auto& r = port->mpInfoRecord;
        const auto psid = ReadPsid(r);
        EXPECT_EQ(std::string(psid.begin(), psid.end()), p.controls.psidSet);
        EXPECT_NE(TextAt(r, mpinfo::kPsid, 32), p.controls.psidSet);
        for (std::size_t i = 0; i < 8; ++i) EXPECT_LT(r[mpinfo::kPsidMask + i], 128);
        masks.insert(TextAt(r, mpinfo::kPsidMask, 8));
    }
    EXPECT_EQ(masks.size(), 3u);
}

TEST(BuildPortMpInfo, SnIndicatorRowsOverrideAndTheirPsidIsMaskedToo) {
    Ports p;
    p.system.ENSNINDICATOR = 2;
    p.snTable[1].serial = "ROWSERIAL00000000001";
    p.snTable[1].model = "Row Model";
    p.snTable[1].nguid = {0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20};
    p.snTable[1].eui64 = {0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8};
    p.snTable[1].psid = "ROWPSID0ROWPSID0ROWPSID0ROWPSID0";
    auto ports = p.Build(2);
    const auto& untouched = ports[0]->mpInfoRecord;
    EXPECT_EQ(TextAt(untouched, mpinfo::kSerialNumber, 12), "DM0000000001") << "a DEFAULT row changes nothing";
    const auto& r = ports[1]->mpInfoRecord;
    EXPECT_EQ(TextAt(r, mpinfo::kSerialNumber, 20), "ROWSERIAL00000000001");
    EXPECT_EQ(TextAt(r, mpinfo::kModelNameMp, 10), std::string("Row Model") + '\0');
    EXPECT_EQ(r[mpinfo::kDriveIdentifier], 0xE1) << "the EUI64 wins over the NGUID's first bytes";
    EXPECT_EQ(r[mpinfo::kDriveIdentifier + 8], 0x19);
    const auto psid = ReadPsid(r);
    EXPECT_EQ(std::string(psid.begin(), psid.end()), p.snTable[1].psid);
}

TEST(BuildPortMpInfo, RevisionPackageLightSwitchAndImages) {
    Ports p;
    auto ports = p.Build(1);
    const PortRunData& port = *ports[0];
    EXPECT_EQ(std::string(port.fwRevisionText.data()), kDemoFirmwareRevision);
    EXPECT_EQ(std::string(port.fwRevisionFull.data()), "DEMO0100ISPCORE0");
    EXPECT_EQ(TextAt(port.mpInfoRecord, mpinfo::kFwRevision, 8), kDemoFirmwareRevision);
    EXPECT_EQ(std::string(port.writePerfLimitText.data(), 4), std::string(p.settings.MinProgSpeed, 4));
    const std::size_t ls = 131072 + 262144 - 65536;
    EXPECT_TRUE(std::equal(port.mpInfoRecord.begin(), port.mpInfoRecord.begin() + kLightSwitchBytes,
                           port.ispPackageImage.begin() + static_cast<std::ptrdiff_t>(ls)));
    EXPECT_EQ(port.ispPackageSize, 131072 + 262144);
    EXPECT_EQ(port.mpispImageSize, p.images->MpispSize);
    EXPECT_EQ(GetU32(port.driveSettingTable, 4 * 29), 13u);

    Ports revised;
    revised.controls.fwRevisionEdit = "R2";
    auto r = revised.Build(1);
    EXPECT_EQ(std::string(r[0]->fwRevisionText.data()), "R2      ");
    EXPECT_EQ(std::string(r[0]->fwRevisionFull.data()), "R2      ISPCORE0");
}

TEST(BuildPortMpInfo, SeedTableIsChosenBeforeThePortCopiesIt) {
    Ports p;
    ASSERT_EQ(p.images->SeedTableSize, 1536);
    p.images->SelectedFlashType = 13;  // a flash whose seed table is the 2304-byte one
    auto ports = p.Build(1);
    EXPECT_EQ(ports[0]->seedTableSize, 2304);
}

TEST(BuildPortMpInfo, RdtLoopCountsAbove127AreRefused) {
    Ports p;
    p.settings.ProgramRDT = 1;
    ExportInputs in;
    in.load.toolFolder = p.path();
    in.load.flashListText = kDemoFlashPart;
    ASSERT_TRUE(SaveFileForLinuxBin(*p.images, p.settings, p.system, in).ok);
    p.settings.SLCLoop = 128;
    std::vector<PortBuildResult> results;
    p.Build(1, &results);
    EXPECT_EQ(results[0].result, 0);
    EXPECT_EQ(results[0].messages.back(), kRdtLoopWrong);
    p.settings.SLCLoop = 127;
    results.clear();
    p.Build(1, &results);
    EXPECT_EQ(results[0].result, 1);
}

}  // namespace
}  // namespace fabtool::engine::images

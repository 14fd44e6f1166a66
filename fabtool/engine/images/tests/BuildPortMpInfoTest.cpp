/*
 * Exercises the building of a port's MPInfo record against a real export in a temporary folder.
 * The Ports fixture exports the demo product once, then calls BuildPortMpInfo for ports in index
 * order; a test adjusts settings, system, controls or services between construction and Build. The
 * ports share one image set and one begin serial, which moves on when a result carries
 * nextSnStart, so the order of the builds decides the serials. Results are read back as raw bytes
 * at the mpinfo offsets.
 */
#include "BuildPortMpInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>

#include "DemoToolFolder.h"
#include "MpInfo.h"
#include "SaveFileForLinuxBin.h"
#include "platform/Clock.h"
#include "results/DriveIdentifiers.h"

namespace fabtool::engine::images {
namespace {

namespace fs = std::filesystem;
using testing::DemoToolFolder;
using Bytes = std::vector<std::uint8_t>;
using engine::PortRunRecord;

// Copies n raw bytes, zero bytes included, so a check can cover the padding behind a text as well.
// The range at to at + n must lie inside the record.
std::string TextAt(const MpInfo& r, std::size_t at, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(r.data() + at), n);
}

// Decimal counting over the '#' positions of the mask, enough for these tests.
std::string Increment(bool, std::string_view serial, std::string_view mask) {
    // Works from the last character leftwards: a 9 becomes 0 and the carry goes on, any other
    // digit takes the one and ends the loop. With the mask DM##########, DM0000000009 becomes
    // DM0000000010. When every masked digit is 9 they all turn to 0 and the carry is dropped.
    std::string next(serial);
    for (std::size_t i = next.size(); i-- > 0;) {
        // Characters the mask does not cover, or covers with something other than '#', are passed
        // over and the carry moves to the next position on the left. This keeps the DM prefix
        // fixed.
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

    // The export has to come first, because the builds read their files from the same folder. It
    // runs with the settings as the configuration gave them, so a test that changes what gets
    // exported must export again.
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
        // The services hold addresses of this fixture's own members, so a Ports object has to stay
        // where it was constructed; a copy's pointers would still lead to the original's tables.
        services.barcodes = &barcodes;
        services.snIndicatorTable = &snTable;
        // The text DEFAULT marks a row that overrides nothing, so tests start with the indicator
        // table neutral even when they switch the mode on.
        for (auto& row : snTable) row.serial = "DEFAULT";
    }

    // Builds ports 0..count-1 in order, carrying the advanced begin serial as the form does.
    std::vector<std::unique_ptr<PortRunRecord>> Build(int count, std::vector<PortBuildResult>* results = nullptr) {
        std::vector<std::unique_ptr<PortRunRecord>> ports;
        for (int i = 0; i < count; ++i) {
            auto port = std::make_unique<PortRunRecord>();
            port->portIndex = i;
            port->programRdt = settings.ProgramRDT;
            // The call works on copies of the settings, made anew for the port, so nothing changed
            // in them carries over to the next one. The image set is passed by reference and stays
            // shared.
            auto t = settings;
            auto s = system;
            auto r = BuildPortMpInfo(*port, *images, t, s, controls, services);
            // An empty nextSnStart means the rule used no serial from the counter; the begin
            // serial then stays and the next port starts from the same one.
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
        // The serial field is 20 bytes wide: 12 characters of serial and 8 zero bytes. A scanned
        // barcode, tested further down, is padded with spaces instead.
        EXPECT_EQ(TextAt(r, mpinfo::kSerialNumber, 20), std::string(expected[i]) + std::string(8, '\0'));
        EXPECT_EQ(TextAt(r, mpinfo::kSubsystemNqn, 19), std::string("nqn.sn-") + expected[i]);
        // Masking with 0x2021 looks at bits 0, 5 and 13 and asks for all three to be set, while
        // leaving the other flags open.
        EXPECT_EQ(GetU32(r, mpinfo::kFieldFlags) & 0x2021u, 0x2021u);
    }
    // Three ports used 1, 2 and 3, so the begin serial now names the first unused one.
    EXPECT_EQ(p.controls.snStart, "DM0000000004");

    // Without ISP or RDT programming the begin serial stays: every port gets it.
    Ports still;
    still.settings.ProgramISP = 0;
    auto same = still.Build(3);
    for (const auto& port : same) EXPECT_EQ(TextAt(port->mpInfoRecord, mpinfo::kSerialSlot, 12), "DM0000000001");
    EXPECT_EQ(still.controls.snStart, "DM0000000001");
}

// A Start that names no builders gets the identifier module's: the real NQN of the port's
// serial with the configured domain, the real counter (hexadecimal with SN16), and the EUI-64
// the configuration's ids give.
TEST(BuildPortMpInfo, IdentifierModuleIsTheDefault) {
    // The NQN contains the year and month, so the clock is held at December 2026 to give the fixed
    // text 2026-12. ScopedClock comes before the builds so that they already see it.
    platform::FakeClock clock{platform::LocalTime{2026, 12, 17, 10, 0, 0, 0, 4}};
    platform::ScopedClock scoped{clock};
    Ports p;
    // Assigning empty values removes the builders set by the fixture, which leaves the choice to
    // BuildPortMpInfo.
    p.services.identity = {};
    p.services.incrementSerial = {};
    p.system.SubNqnDomainName = "example";
    p.system.SN16 = 1;
    // Ending in F tells the two ways of counting apart: hexadecimal gives ...0F, ...10 and then
    // ...11 as the next begin serial.
    p.controls.snStart = "DM000000000F";
    std::vector<PortBuildResult> results;
    auto ports = p.Build(2, &results);
    ASSERT_EQ(results[0].result, 1);
    const auto& r = ports[0]->mpInfoRecord;
    // The NQN is 53 characters long; the 54th byte read must be the terminating zero, which shows
    // that nothing follows the serial.
    EXPECT_EQ(TextAt(r, mpinfo::kSubsystemNqn, 54), "nqn.2026-12.com.example:nvm-subsystem-sn-DM000000000F" + std::string(1, '\0'));
    EXPECT_EQ(TextAt(ports[1]->mpInfoRecord, mpinfo::kSerialNumber, 12), "DM0000000010");
    EXPECT_EQ(p.controls.snStart, "DM0000000011");
    // With Eui64ByNvme set the identifier need not come from the ids, so the comparison is made
    // only when it is off.
    if (!p.system.Eui64ByNvme) {
        const auto eui = BuildEui64FromIds(p.settings, p.system).eui64;
        EXPECT_TRUE(std::equal(eui.begin(), eui.end(), r.begin() + mpinfo::kDriveIdentifier));
    }
}

TEST(BuildPortMpInfo, ScannedBarcodesWinOverEverySerialRule) {
    Ports p;
    p.barcodes.ready = true;
    // Barcodes are looked up by port index, so index 1 belongs to the second port and index 0
    // stays empty.
    p.barcodes.sn[1] = "BC0000000777";
    p.barcodes.psid[1] = "SCANNEDPSID";
    std::vector<PortBuildResult> results;
    auto ports = p.Build(2, &results);
    EXPECT_EQ(TextAt(ports[1]->mpInfoRecord, mpinfo::kSerialNumber, 20), "BC0000000777        ");
    EXPECT_EQ(TextAt(ports[1]->mpInfoRecord, mpinfo::kSerialSlot, 12), "BC0000000777");
    // The PSID text is filled up with spaces to 32 characters: 11 scanned and 21 of padding.
    EXPECT_EQ(std::string(ports[1]->psidText, 32), "SCANNEDPSID" + std::string(21, ' '));
    // While barcodes are ready the counter does not move, not even for port 0, whose barcode is
    // empty.
    EXPECT_FALSE(results[0].nextSnStart || results[1].nextSnStart);
    EXPECT_EQ(p.controls.snStart, "DM0000000001");
}

TEST(BuildPortMpInfo, KeptAndRandomSerials) {
    Ports kept;
    kept.settings.SNRULE = 2;
    // Rule 2 takes the serial from the caption, starting right after "SN:". The check covers the
    // 12 characters KEEP00000042 and stops before XYZ.
    kept.controls.deviceCaption = "Port 1 SN:KEEP00000042XYZ";
    auto k = kept.Build(1);
    EXPECT_EQ(TextAt(k[0]->mpInfoRecord, mpinfo::kSerialSlot, 12), "KEEP00000042");

    Ports random;
    random.settings.SNRULE = 3;
    auto r = random.Build(3);
    std::set<std::string> serials;
    for (const auto& port : r) {
        const std::string serial(port->portSerial);
        EXPECT_EQ(serial.size(), 12u);
        EXPECT_EQ(serial.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"), std::string::npos);
        serials.insert(serial);
    }
    // A set drops duplicates, so a size of 3 proves that the three serials differ.
    EXPECT_EQ(serials.size(), 3u) << "ports built in the same second get different serials";
}

TEST(BuildPortMpInfo, TemplateMustBeExactly8192Bytes) {
    // The sizes lie one byte either side of 8192, so a check that merely set a lower or an upper
    // bound would let one of them through. A missing file is an error in modes 0 and 2 but
    // accepted in mode 1.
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
        // The constructor has already exported a valid template. It is removed first, and a file
        // is written in its place only when the case has a size.
        fs::remove(file);
        if (c.size) std::ofstream(file, std::ios::binary) << std::string(c.size, 'x');
        p.system.ENSNINDICATOR = c.mode;
        std::vector<PortBuildResult> results;
        auto ports = p.Build(1, &results);
        EXPECT_EQ(results[0].result, c.result);
        if (c.result == 0) {
            // Stops the test on an empty list, since back() on an empty vector is undefined.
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
        // ReadPsid has to undo the mask using the mask bytes stored in the same record, so this
        // covers the writing and the reading together.
        EXPECT_EQ(std::string(psid.begin(), psid.end()), p.controls.psidSet);
        EXPECT_NE(TextAt(r, mpinfo::kPsid, 32), p.controls.psidSet);
        // The eight mask bytes stay in the range 0 to 127.
        for (std::size_t i = 0; i < 8; ++i) EXPECT_LT(r[mpinfo::kPsidMask + i], 128);
        masks.insert(TextAt(r, mpinfo::kPsidMask, 8));
    }
    EXPECT_EQ(masks.size(), 3u);
}

TEST(BuildPortMpInfo, SnIndicatorRowsOverrideAndTheirPsidIsStoredAsItStands) {
    Ports p;
    p.system.ENSNINDICATOR = 2;
    // Row 1 serves port 1. Row 0 keeps DEFAULT, so port 0 shows in the same run what happens
    // without an override.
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
    // The identifier field joins two sources: bytes 0 to 7 hold the EUI64, beginning with 0xE1,
    // and from byte 8 the NGUID shows through, whose element 8 is 0x19.
    EXPECT_EQ(r[mpinfo::kDriveIdentifier + 8], 0x19);
    EXPECT_EQ(TextAt(r, mpinfo::kPsid, 32), p.snTable[1].psid) << "no mask over the row's PSID";
}

// Setting.set's rows as read reach the builder whole: texts that fill their fields keep every
// character, and a missing key stays empty.
TEST(BuildPortMpInfo, SnIndicatorRowsAsReadFromSettingSet) {
    settings::SnIndicatorTable table{};
    auto& full = table[3];
    // Fills all 20 characters and leaves no room for a terminator, so the conversion must go by
    // the field's width. The model and PSID below are filled to the brim in the same way.
    std::memcpy(full.serialNumber, "S2345678901234567890", 20);
    std::memset(full.modelName, 'M', 40);
    std::memset(full.psid, 'P', 32);
    for (std::uint8_t i = 0; i < 8; ++i) full.eui64[i] = static_cast<std::uint8_t>(0xE0 + i);
    for (std::uint8_t i = 0; i < 16; ++i) full.nguid[i] = static_cast<std::uint8_t>(0x10 + i);
    std::strcpy(table[4].serialNumber, "DEFAULT");
    const auto rows = SnIndicatorRowsOf(table);
    EXPECT_EQ(rows[3].serial, "S2345678901234567890");
    EXPECT_EQ(rows[3].model, std::string(40, 'M'));
    EXPECT_EQ(rows[3].psid, std::string(32, 'P'));
    EXPECT_EQ(rows[3].eui64[7], 0xE7);
    EXPECT_EQ(rows[3].nguid[15], 0x1F);
    EXPECT_EQ(rows[4].serial, "DEFAULT");
    EXPECT_TRUE(rows[4].model.empty());
    // Row 0 was never written; its zeroed fields must come out as empty strings, not as runs of
    // zero characters.
    EXPECT_TRUE(rows[0].serial.empty());
}

TEST(BuildPortMpInfo, RevisionPackageLightSwitchAndImages) {
    Ports p;
    auto ports = p.Build(1);
    const PortRunRecord& port = *ports[0];
    EXPECT_EQ(std::string(port.fwRevisionText), kDemoFirmwareRevision);
    EXPECT_EQ(std::string(port.fwRevisionFull), "DEMO0100ISPCORE0");
    EXPECT_EQ(TextAt(port.mpInfoRecord, mpinfo::kFwRevision, 8), kDemoFirmwareRevision);
    EXPECT_EQ(std::string(port.writePerfLimitText, 4), std::string(p.settings.MinProgSpeed, 4));
    // The light switch sits 65536 bytes before the end of the package: 131072 + 262144 - 65536 =
    // 327680. The same bytes must also open the MPInfo record.
    const std::size_t ls = 131072 + 262144 - 65536;
    EXPECT_TRUE(std::equal(port.mpInfoRecord.begin(), port.mpInfoRecord.begin() + kLightSwitchBytes,
                           port.ispPackageImage.begin() + static_cast<std::ptrdiff_t>(ls)));
    EXPECT_EQ(port.ispPackageSize, 131072 + 262144);
    EXPECT_EQ(port.mpispImageSize, p.images->MpispSize);
    // Word 29 of the drive setting table begins at byte 116, four bytes to a word.
    EXPECT_EQ(GetU32(port.driveSettingTable, 4 * 29), 13u);

    Ports revised;
    revised.controls.fwRevisionEdit = "R2";
    auto r = revised.Build(1);
    // An edited revision is padded with spaces to 8 characters, which keeps ISPCORE0 at the same
    // place in the 16-character full text.
    EXPECT_EQ(std::string(r[0]->fwRevisionText), "R2      ");
    EXPECT_EQ(std::string(r[0]->fwRevisionFull), "R2      ISPCORE0");
}

TEST(BuildPortMpInfo, SeedTableIsChosenBeforeThePortCopiesIt) {
    Ports p;
    // Makes sure the export left the smaller table selected; otherwise the 2304 found afterwards
    // would not prove that the build changed it.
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
    // The fixture exported before ProgramRDT was turned on, so the files are exported again with
    // the setting the build will use.
    ASSERT_TRUE(SaveFileForLinuxBin(*p.images, p.settings, p.system, in).ok);
    p.settings.SLCLoop = 128;
    std::vector<PortBuildResult> results;
    p.Build(1, &results);
    EXPECT_EQ(results[0].result, 0);
    EXPECT_EQ(results[0].messages.back(), kRdtLoopWrong);
    p.settings.SLCLoop = 127;
    // Build appends to the list, so without clearing it results[0] would still be the refused run
    // with 128.
    results.clear();
    p.Build(1, &results);
    EXPECT_EQ(results[0].result, 1);
}

}  // namespace
}  // namespace fabtool::engine::images

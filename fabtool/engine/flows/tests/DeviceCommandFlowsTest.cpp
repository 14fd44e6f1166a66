// The device-command jobs on simulated drives: the chunked downloads as the drive receives them,
// the firmware pretest end to end with its package choice and firmware codes, the serial change
// on a drive the firmware pretest built, and the SPI ROM, firmware update and SMART clearing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <vector>
#include <string>

#include "ChunkDownloads.h"
#include "DeviceCommandFlows.h"
#include "DeviceJobPorts.h"
#include "results/Sha256.h"

namespace fabtool::engine::testing {
namespace {

constexpr const char* kSmallPart =
    "[FlashPart.Small]\nChannels=2\nCesPerChannel=1\nDiesPerCe=1\nPlanesPerDie=1\nBlocksPerPlane=32\n"
    "PagesPerBlock=8\nPageDataBytes=8192\nSpareBytes=512\nFlashId=F1 A4 64 32 AA 04 00 00\n";
constexpr const char* kWornPart =
    "[FlashPart.Worn]\nChannels=2\nCesPerChannel=1\nDiesPerCe=1\nPlanesPerDie=1\nBlocksPerPlane=64\n"
    "PagesPerBlock=8\nPageDataBytes=8192\nSpareBytes=512\nFlashId=F1 A4 64 32 AA 04 00 00\nFactoryBadPerThousand=100\n";

std::string Drives(const std::vector<std::string>& sections) {
    std::string text = std::string(kSmallPart) + kWornPart;
    int n = 1;
    for (const auto& s : sections) text += "[Drive" + std::to_string(n++) + "]\n" + s + "\n";
    return text;
}

void Fill(std::span<std::uint8_t> bytes, std::uint8_t seed) {
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 13);
}

// ---- chunked downloads -------------------------------------------------------------------------

// A drive on its test firmware, ready for ISP pieces.
void ToMpisp(DeviceJobPorts& ports, int port) {
    std::vector<std::uint8_t> mpisp(4096, 0x5A);
    auto context = ports.Context(port);
    ASSERT_TRUE(DownloadImageByChunks(*context, mpisp.data(), static_cast<std::uint32_t>(mpisp.size())));
    ASSERT_EQ(ports.RunMode(port), kRunModeMpisp);
    ports.Take(port);
}

TEST(ChunkDownloads, IspPiecesAreWholeChunksCountedFromZero) {
    DeviceJobPorts ports(Drives({"FlashPart=Small"}));
    ASSERT_EQ(ports.count, 1) << ports.error;
    ToMpisp(ports, 0);
    struct Case {
        std::int32_t size;
        std::size_t chunks;
    };
    const Case cases[] = {{16384 * 3, 3}, {16384 * 3 + 1, 4}, {5000, 1}, {16384, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<std::uint8_t> image(static_cast<std::size_t>(c.size));
        Fill(image, 7);
        auto context = ports.Context(0);
        std::uint32_t code = 99;
        ASSERT_TRUE(DownloadIspByChunks(*context, image.data(), c.size, code));
        EXPECT_EQ(code, 0u);
        const auto seen = ports.Take(0);
        const auto pieces = OfKind(seen, 0xC1, 0x96);
        ASSERT_EQ(pieces.size(), c.chunks);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i].cdw13, i);
            EXPECT_EQ(pieces[i].cdw10 * 4, 16384u);
        }
        // Every piece is followed by the firmware's debug block.
        EXPECT_EQ(OfKind(seen, 0xC2, 0x88).size(), c.chunks);
    }
}

TEST(ChunkDownloads, EmptyImagesAreRefusedWithoutACommand) {
    DeviceJobPorts ports(Drives({"FlashPart=Small"}));
    ASSERT_EQ(ports.count, 1) << ports.error;
    auto context = ports.Context(0);
    std::uint8_t byte = 0;
    std::uint32_t code = 0;
    EXPECT_FALSE(DownloadIspByChunks(*context, &byte, 0, code));
    EXPECT_FALSE(DownloadImageByChunks(*context, &byte, 0));
    EXPECT_TRUE(ports.Take(0).empty());
}

TEST(ChunkDownloads, FirmwareCodeStopsTheIspDownload) {
    DeviceJobPorts ports(Drives({"FlashPart=Small"}));
    ASSERT_EQ(ports.count, 1) << ports.error;
    ToMpisp(ports, 0);
    simdrive::FaultSettings faults;
    faults.debugCode = 0x1E05;
    faults.debugCodeOn = {0xC1, 0x96};
    // The second piece is answered with the code: command, debug read, then the piece.
    faults.afterCommands = ports.drive(0).CommandsRun() + 2;
    ports.drive(0).SetFaults(faults);
    std::vector<std::uint8_t> image(16384 * 4);
    auto context = ports.Context(0);
    std::uint32_t code = 0;
    EXPECT_FALSE(DownloadIspByChunks(*context, image.data(), static_cast<std::int32_t>(image.size()), code));
    EXPECT_EQ(code, 0x1E05u);
    EXPECT_EQ(OfKind(ports.Take(0), 0xC1, 0x96).size(), 2u);
}

TEST(ChunkDownloads, FirmwareImageTailIsPaddedToWholeSectors) {
    DeviceJobPorts ports(Drives({"FlashPart=Small"}));
    ASSERT_EQ(ports.count, 1) << ports.error;
    struct Case {
        std::uint32_t size;
        std::vector<std::uint32_t> bytes;   // per piece
    };
    const Case cases[] = {{32768 * 2, {32768, 32768}}, {32768 + 100, {32768, 512}}, {700, {1024}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        std::vector<std::uint8_t> image(c.size, 0x33);
        auto context = ports.Context(0);
        ASSERT_TRUE(DownloadImageByChunks(*context, image.data(), c.size));
        const auto pieces = OfKind(ports.Take(0), 0xC1, 0x88);
        ASSERT_EQ(pieces.size(), c.bytes.size());
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i].cdw10 * 4, c.bytes[i]);
            const bool last = i + 1 == pieces.size();
            EXPECT_EQ(pieces[i].cdw13, static_cast<std::uint32_t>(i * 64) | (last ? 0x80000000u : 0u));
        }
        EXPECT_EQ(ports.RunMode(0), kRunModeMpisp);
        ASSERT_EQ(ports.device(0).ResetCpu(true), kVendorOk);
        ports.Take(0);
    }
}

std::string Padded(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

// ---- firmware pretest ----------------------------------------------------------------------------

constexpr std::int32_t kCore1 = 16384;
constexpr std::int32_t kCore0 = 65536 + 100;

// The run data Start would give a port, made by hand: images whose sizes tell them apart.
void PrepareFirmwarePretest(PortRunRecord& r) {
    Fill(std::span(r.mpispImage).first(40000), 1);
    r.mpispImageSize = 40000;
    Fill(std::span(r.mpisp2Image).first(4096), 2);
    r.mpisp2ImageSize = 4096;
    for (int k = 0; k < 4; ++k) {
        Fill(std::span(r.bootIspImages[static_cast<std::size_t>(k)]).first(4096), static_cast<std::uint8_t>(10 + k));
        r.bootIspSizes[static_cast<std::size_t>(k)] = 1024 * (k + 1);
    }
    Fill(std::span(r.ispPackageImage).first(kCore0 + kCore1), 3);
    r.ispCore0Size = kCore0;
    r.ispCore1Size = kCore1;
    std::memcpy(r.mpInfoRecord.data(), "MPINFO", 6);
    std::memcpy(r.mpInfoRecord.data() + 4608, "FWPT00000001", 12);
    std::memcpy(r.mpInfoRecord.data() + 4640, "PRETEST MODEL", 13);
    std::memcpy(r.mpInfoRecord.data() + 4936, "0700", 4);
    CopyText(r.fwRevisionText, "FWREV001");
    r.doQc = 0;
}

// Bad FBlocks as the firmware's pretest counts them: a block index bad anywhere.
unsigned BadFBlocks(const simdrive::SimulatedDrive& drive) {
    std::set<int> blocks;
    for (const auto& a : drive.BadBlocks()) blocks.insert(a.block);
    return static_cast<unsigned>(blocks.size());
}

TEST(FwPretestInitialFlow, BringsARomDriveUpToItsFinalFirmware) {
    DeviceJobPorts ports(Drives({"FlashPart=Worn"}));
    ASSERT_EQ(ports.count, 1) << ports.error;
    PortRunRecord& r = ports.record(0);
    PrepareFirmwarePretest(r);
    auto context = ports.Context(0);
    ASSERT_TRUE(FwPretestInitialFlow(*context)) << context->worker.flowErrorText;

    const unsigned bad = BadFBlocks(ports.drive(0));
    EXPECT_GT(bad, 0u);
    EXPECT_EQ(context->worker.flowErrorText, "Pass! Firmware : FWREV001 , Pretest Total FBlock Bad:" + std::to_string(bad));
    EXPECT_EQ(r.flowOutcome, FlowOutcome::Passed);
    EXPECT_EQ(ports.RunMode(0), kRunModeIsp);
    const auto seen = ports.Take(0);
    // The pretest ran once with its 1,024-byte answer; the package went out in 6 pieces.
    const auto pretest = OfKind(seen, 0xC2, 0x90);
    ASSERT_EQ(pretest.size(), 1u);
    EXPECT_EQ(pretest[0].cdw10 * 4, 1024u);
    EXPECT_EQ(OfKind(seen, 0xC1, 0x96).size(), 6u);
    const auto ram = OfKind(seen, 0xC1, 0x80);
    ASSERT_EQ(ram.size(), 2u);
    EXPECT_EQ(ram[0].cdw13, 0u);
    EXPECT_EQ(ram[1].cdw13, 0x40180000u);
    // The drive takes the record the flow sent as its identity.
    std::array<std::uint8_t, 4096> identify{};
    ASSERT_EQ(ports.device(0).IdentifyNvme(identify, 0, true), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(identify.data() + 4), 12), "FWPT00000001");
    EXPECT_FALSE(r.buffers.allocated());
}

// The per-port record and the serial change write the model at 4640 without marking it in the
// field flags; the configuration half's model at 296 names a drive whose record has none there.
TEST(FwPretestInitialFlow, TheDriveTakesItsModelFromTheRecord) {
    struct Case {
        const char* name;
        const char* at4640;
        const char* at296;
        std::uint8_t flags;   // record byte 4628
        const char* model;
    };
    const Case cases[] = {
        {"per-port model, flags clear", "PORT MODEL", "", 0x01, "PORT MODEL"},
        {"exported model in both places", "EXPORT MODEL", "EXPORT MODEL", 0x03, "EXPORT MODEL"},
        {"configuration half only", "", "TEMPLATE MODEL", 0x02, "TEMPLATE MODEL"},
        {"no model anywhere", "", "", 0x00, "VX4810QT SIM"},
    };
    DeviceJobPorts ports(Drives(std::vector<std::string>(std::size(cases), "FlashPart=Small")));
    ASSERT_EQ(ports.count, static_cast<int>(std::size(cases))) << ports.error;
    int port = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PortRunRecord& r = ports.record(port);
        PrepareFirmwarePretest(r);
        std::fill_n(r.mpInfoRecord.begin() + 4640, 40, std::uint8_t{0});
        std::memcpy(r.mpInfoRecord.data() + 4640, c.at4640, std::strlen(c.at4640));
        std::memcpy(r.mpInfoRecord.data() + 296, c.at296, std::strlen(c.at296));
        r.mpInfoRecord[4628] = c.flags;
        auto context = ports.Context(port);
        ASSERT_TRUE(FwPretestInitialFlow(*context)) << context->worker.flowErrorText;
        std::array<std::uint8_t, 4096> identify{};
        ASSERT_EQ(ports.device(port).IdentifyNvme(identify, 0, true), 1);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(identify.data() + 24), 40), Padded(c.model, 40));
        ++port;
    }
}

TEST(FwPretestInitialFlow, TakesTheBootIspOfTheDrivesOwnRom) {
    DeviceJobPorts ports(Drives({"FlashPart=Small\nRomTag=4810ROM:SVN00235", "FlashPart=Small\nRomTag=4810ROM:SVN00350",
                                 "FlashPart=Small\nRomTag=4810ROM:SVN02777", "FlashPart=Small\nRomTag=4810ROM:SVN09650"}));
    ASSERT_EQ(ports.count, 4) << ports.error;
    for (int port = 0; port < 4; ++port) {
        SCOPED_TRACE(port);
        PortRunRecord& r = ports.record(port);
        PrepareFirmwarePretest(r);
        r.romPackage = 3 - port;   // left by an earlier run on another drive
        auto context = ports.Context(port);
        ASSERT_TRUE(FwPretestInitialFlow(*context)) << context->worker.flowErrorText;
        EXPECT_EQ(r.romPackage, port);
        EXPECT_EQ(r.firstRomVersion, port == 0 ? 1 : 0);
        const auto boot = OfKind(ports.Take(port), 0xC1, 0x95);
        ASSERT_EQ(boot.size(), 1u);
        EXPECT_EQ(boot[0].cdw10 * 4, 1024u * static_cast<unsigned>(port + 1));
    }
}

TEST(FwPretestInitialFlow, FailuresNameTheirStepAndCode) {
    struct Case {
        const char* name;
        std::uint8_t opcode, sub;
        std::uint16_t debugCode;     // 0: the command fails instead
        const char* text;
    };
    const Case cases[] = {
        {"pretest code", 0xC2, 0x90, 0x1234, "Pretest error code:(1234)"},
        {"MPISP2 code", 0xC1, 0x80, 0x00AB, "Write MPISP2 fail(00AB)"},
        {"MP information code", 0xC1, 0x97, 0x0F01, "Write MPInfo error code:(0F01)"},
        {"index block code", 0xC0, 0x04, 0x0002, "Write Index block error code:(0002)"},
        {"boot ISP", 0xC1, 0x95, 0, "Download BootISP_A2 fail"},
        {"index block", 0xC0, 0x04, 0, "Write Index block fail"},
        // A reset command that fails is a failure, not a drive left quietly in its test firmware.
        {"reset", 0xC0, 0x01, 0, "Reset Device fail!"},
    };
    DeviceJobPorts ports(Drives(std::vector<std::string>(7, "FlashPart=Small")));
    ASSERT_EQ(ports.count, 7) << ports.error;
    int port = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        simdrive::FaultSettings faults;
        if (c.debugCode) {
            faults.debugCode = c.debugCode;
            faults.debugCodeOn = {c.opcode, c.sub};
        } else {
            faults.errorStatus = 0x0006;
            faults.errorOn = {c.opcode, c.sub};
        }
        ports.drive(port).SetFaults(faults);
        PrepareFirmwarePretest(ports.record(port));
        auto context = ports.Context(port);
        EXPECT_FALSE(FwPretestInitialFlow(*context));
        EXPECT_EQ(context->worker.flowErrorText, c.text);
        EXPECT_EQ(ports.record(port).flowOutcome, FlowOutcome::Failed);
        ++port;
    }
}

TEST(FwPretestInitialFlow, FormatThatDidNotHappenFailsThePort) {
    DeviceJobPorts ports(Drives({"FlashPart=Small"}));
    ASSERT_EQ(ports.count, 1) << ports.error;
    ports.settings.usbBridgeMode = true;
    ports.settings.form.formatChecked = true;
    ports.settings.form.formatVisible = true;
    PrepareFirmwarePretest(ports.record(0));
    auto context = ports.Context(0);
    EXPECT_FALSE(FwPretestInitialFlow(*context));
    EXPECT_EQ(context->worker.flowErrorText, "Format Target device fail!");
}

// ---- serial-number change --------------------------------------------------------------------------

// The parameter table a drive built by MP runs with: the MP-information block at flat index 2
// (FBlock 1 of channel 0), 16 data sectors a page, 8 pages.
std::array<std::uint8_t, 1024> ParameterTable() {
    std::array<std::uint8_t, 1024> t{};
    std::memcpy(t.data(), "VX4810PARA", 10);
    t[19] = 1;
    t[20] = 2;
    t[22] = 2;
    t[23] = 1;
    t[34] = 2;
    t[67] = 16;
    t[72] = 8;
    return t;
}

// A drive through the firmware pretest, on its final firmware, ready for a serial change.
void BuildDrive(DeviceJobPorts& ports, int port) {
    PrepareFirmwarePretest(ports.record(port));
    auto context = ports.Context(port);
    ASSERT_TRUE(FwPretestInitialFlow(*context)) << context->worker.flowErrorText;
    const auto table = ParameterTable();
    ports.drive(port).SetParameterTable(table);
    ports.Take(port);
}

void SetRow(FlowSettings& settings, int port, const char* serial, const char* model) {
    auto& row = settings.snIndicatorTable[static_cast<std::size_t>(port)];
    row = {};
    std::strncpy(row.serialNumber, serial, 20);
    std::strncpy(row.modelName, model, 40);
}

TEST(SnChangerFlow, FullPassChangesWhatTheDriveReports) {
    DeviceJobPorts ports(Drives({"FlashPart=Small"}));
    ASSERT_EQ(ports.count, 1) << ports.error;
    BuildDrive(ports, 0);
    SetRow(ports.settings, 0, "NEWSN0000042", "NEW MODEL");
    auto& row = ports.settings.snIndicatorTable[0];
    for (int i = 0; i < 16; ++i) row.nguid[i] = static_cast<std::uint8_t>(0xA0 + i);
    for (int i = 0; i < 8; ++i) row.eui64[i] = static_cast<std::uint8_t>(0x10 + i);
    std::memcpy(ports.record(0).mpispImage.data(), "MPISP", 5);

    auto context = ports.Context(0);
    ASSERT_TRUE(SnChangerFlow(*context)) << context->worker.flowErrorText;
    EXPECT_EQ(context->worker.statusText,
              "SN=" + Padded("NEWSN0000042", 20) + ",ModelName=" + Padded("NEW MODEL", 40) + " \rset accomplished");
    EXPECT_EQ(ports.record(0).resultWord, kResultPassed);
    EXPECT_EQ(ports.RunMode(0), kRunModeIsp);
    EXPECT_EQ(context->worker.deviceLabel,
              "[Port0]FW Rev:SIM1.0  \rMN:" + Padded("NEW MODEL", 40) + "\rSN:" + Padded("NEWSN0000042", 20));

    // The record written to flash: the new identities, the EUI-64 over the NGUID's first half.
    std::array<std::uint8_t, 8192> mpInfo{};
    ASSERT_EQ(ports.device(0).ReadMpInfo(mpInfo), kVendorOk);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mpInfo.data() + 4608)), "NEWSN0000042");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mpInfo.data() + 4640)), "NEW MODEL");
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(mpInfo[static_cast<std::size_t>(4704 + i)], i < 8 ? 0x10 + i : 0xA0 + i) << i;
    // Format 0700 is past the change command's last format: only the block was rewritten.
    const auto seen = ports.Take(0);
    EXPECT_TRUE(OfKind(seen, 0xC1, 0x97).empty());
    EXPECT_EQ(OfKind(seen, 0xC1, 0x83).size(), 8u);
}

TEST(SnChangerFlow, ChangeRecordCarriesItsDigestAndTheDriveTakesIt) {
    DeviceJobPorts ports(Drives({"FlashPart=Small"}));
    ASSERT_EQ(ports.count, 1) << ports.error;
    std::memcpy(ports.record(0).mpInfoRecord.data() + 4936, "0640", 4);
    PrepareFirmwarePretest(ports.record(0));
    std::memcpy(ports.record(0).mpInfoRecord.data() + 4936, "0640", 4);
    auto pretest = ports.Context(0);
    ASSERT_TRUE(FwPretestInitialFlow(*pretest));
    const auto table = ParameterTable();
    ports.drive(0).SetParameterTable(table);
    ports.Take(0);

    ChangeRecord record{};
    ASSERT_TRUE(BuildChangeRecord("SERIAL42", "MODEL42", record));
    EXPECT_EQ(record[0], 0x06);
    ChangeRecord zeroed = record;
    std::fill(zeroed.begin() + 992, zeroed.end(), std::uint8_t{0});
    const auto digest = Sha256(zeroed);
    ASSERT_TRUE(digest);
    EXPECT_TRUE(std::equal(digest->begin(), digest->end(), record.begin() + 992));

    SetRow(ports.settings, 0, "SERIAL42", "MODEL42");
    auto context = ports.Context(0);
    ASSERT_TRUE(SnChangerFlow(*context)) << context->worker.flowErrorText;
    EXPECT_EQ(OfKind(ports.Take(0), 0xC1, 0x97).size(), 1u);
    std::array<std::uint8_t, 4096> identify{};
    ASSERT_EQ(ports.device(0).IdentifyNvme(identify, 0, true), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(identify.data() + 4), 20), Padded("SERIAL42", 20));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(identify.data() + 24), 40), Padded("MODEL42", 40));
}

TEST(SnChangerFlow, ClearsSmartWhenTheStationAsks) {
    DeviceJobPorts ports(Drives({"FlashPart=Small\nIspVersion=1030", "FlashPart=Small"}));
    ASSERT_EQ(ports.count, 2) << ports.error;
    ports.settings.system.ENCLEARSMART = 1;
    for (int port : {0, 1}) {
        SCOPED_TRACE(port);
        BuildDrive(ports, port);
        SetRow(ports.settings, port, "SMARTSN1", "SMART MODEL");
        auto context = ports.Context(port);
        const bool supported = port == 0;
        EXPECT_EQ(SnChangerFlow(*context), supported) << context->worker.flowErrorText;
        const auto seen = ports.Take(port);
        EXPECT_EQ(!OfKind(seen, 0xC0, 0x0E).empty(), supported);
        if (supported) {
            EXPECT_EQ(context->worker.statusText, "SN=" + Padded("SMARTSN1", 20) + ",ModelName=" + Padded("SMART MODEL", 40) +
                                                      " \rset accomplished");
            EXPECT_EQ(ports.record(port).majorCode, 0x70);
        } else {
            // Firmware 0100 has no SMART clearing.
            EXPECT_EQ(context->worker.flowErrorText, "Clear SMART Fail!");
            EXPECT_EQ(ports.record(port).subCode, 0x2F);
        }
    }
}

bool WritesSomething(const std::vector<SeenCommand>& seen) {
    return !OfKind(seen, 0xC1, 0x97).empty() || !OfKind(seen, 0xC1, 0x83).empty() || !OfKind(seen, 0xC0, 0x03).empty();
}

TEST(SnChangerFlow, DefaultRowAndDrivesOutsideIspWriteNothing) {
    DeviceJobPorts ports(Drives({"FlashPart=Small", "FlashPart=Small\nRunMode=MPISP"}));
    ASSERT_EQ(ports.count, 2) << ports.error;
    BuildDrive(ports, 0);
    SetRow(ports.settings, 0, "DEFAULT", "");
    auto context = ports.Context(0);
    ASSERT_TRUE(SnChangerFlow(*context)) << context->worker.flowErrorText;
    EXPECT_EQ(context->worker.statusText, "sn is default, no change anything");
    EXPECT_FALSE(WritesSomething(ports.Take(0)));
    std::array<std::uint8_t, 4096> identify{};
    ASSERT_EQ(ports.device(0).IdentifyNvme(identify, 0, true), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(identify.data() + 4), 12), "FWPT00000001");

    SetRow(ports.settings, 1, "NEWSN1", "M");
    auto other = ports.Context(1);
    EXPECT_FALSE(SnChangerFlow(*other));
    EXPECT_EQ(other->worker.flowErrorText, "SN Changer have to device start from ISP mode!");
    EXPECT_EQ(ports.record(1).subCode, 0x1E);
    EXPECT_FALSE(WritesSomething(ports.Take(1)));
}

TEST(SnChangerFlow, FailedChangeCommandDoesNotRewriteTheRecord) {
    DeviceJobPorts ports(Drives({"FlashPart=Small"}));
    ASSERT_EQ(ports.count, 1) << ports.error;
    PrepareFirmwarePretest(ports.record(0));
    std::memcpy(ports.record(0).mpInfoRecord.data() + 4936, "0600", 4);
    auto pretest = ports.Context(0);
    ASSERT_TRUE(FwPretestInitialFlow(*pretest));
    const auto table = ParameterTable();
    ports.drive(0).SetParameterTable(table);
    simdrive::FaultSettings faults;
    faults.errorStatus = 0x0006;
    faults.errorOn = {0xC1, 0x97};
    ports.drive(0).SetFaults(faults);
    ports.Take(0);
    SetRow(ports.settings, 0, "NEWSN2", "M2");
    auto context = ports.Context(0);
    EXPECT_FALSE(SnChangerFlow(*context));
    EXPECT_EQ(context->worker.flowErrorText, "LS Change Command Fail!");
    EXPECT_EQ(ports.record(0).subCode, 0x4E);
    const auto seen = ports.Take(0);
    EXPECT_TRUE(OfKind(seen, 0xC1, 0x83).empty());
    EXPECT_TRUE(OfKind(seen, 0xC0, 0x01).empty()) << "the drive stays on its firmware";
}

// ---- SPI ROM, firmware update, SMART clearing ---------------------------------------------------------

TEST(FwDownloadSpi, ProgramsTheRomOnTheTestFirmwareAndLeavesIt) {
    DeviceJobPorts ports(Drives({"FlashPart=Small", "FlashPart=Small\nRunMode=FinalFW"}));
    ASSERT_EQ(ports.count, 2) << ports.error;
    for (int port : {0, 1}) {
        SCOPED_TRACE(port);
        PortRunRecord& r = ports.record(port);
        Fill(std::span(r.mpispImage).first(5000), 4);
        r.mpispImageSize = 5000;
        Fill(std::span(r.spiRomImage).first(1000), 5);
        r.spiRomImageSize = 1000;
        auto context = ports.Context(port);
        ASSERT_TRUE(FwDownloadSpi(*context)) << context->worker.flowErrorText;
        EXPECT_EQ(context->worker.statusText, "Download SPI Pass......");
        const auto seen = ports.Take(port);
        // A drive already in its ROM is not reset into it.
        EXPECT_EQ(OfKind(seen, 0xC0, 0x01).size(), port == 0 ? 1u : 2u);
        const auto program = OfKind(seen, 0xC1, 0x94);
        ASSERT_EQ(program.size(), 1u);
        EXPECT_EQ(program[0].cdw10 * 4, 1024u);
        // The test firmware is gone after the closing reset; the ROM boots what the system area
        // holds: nothing on the blank drive, its final firmware on the finished one.
        EXPECT_EQ(ports.RunMode(port), port == 0 ? kRunModeRom : kRunModeIsp);
    }
}

TEST(FwDownloadSpi, FailuresAreItsText) {
    struct Case {
        std::uint8_t opcode, sub;
        const char* text;
    };
    const Case cases[] = {{0xC2, 0x40, "Download SPI Read Flash ID fail!"},
                          {0xC1, 0x88, "Download SPI Download MPISP fail"},
                          {0xC1, 0x94, "Download SPI Program ROM fail"}};
    DeviceJobPorts ports(Drives({"FlashPart=Small", "FlashPart=Small", "FlashPart=Small"}));
    ASSERT_EQ(ports.count, 3) << ports.error;
    int port = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        simdrive::FaultSettings faults;
        faults.errorStatus = 0x0006;
        faults.errorOn = {c.opcode, c.sub};
        ports.drive(port).SetFaults(faults);
        PortRunRecord& r = ports.record(port);
        r.mpispImageSize = 4096;
        r.spiRomImageSize = 512;
        auto context = ports.Context(port);
        EXPECT_FALSE(FwDownloadSpi(*context));
        EXPECT_EQ(context->worker.statusText, c.text);
        EXPECT_EQ(r.flowOutcome, FlowOutcome::Failed);
        ++port;
    }
}

constexpr std::int32_t kFfuCore0 = 0x4000 + 100;
constexpr std::int32_t kFfuCore1 = 0x4000;

void WriteMicroCode(DeviceJobPorts& ports, std::size_t bytes) {
    std::filesystem::create_directories(ports.folder() / "File For Linux Tool");
    std::vector<char> data(bytes);
    for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<char>(i * 3);
    std::ofstream(ports.folder() / "File For Linux Tool" / "MicroCodePatch.bin", std::ios::binary).write(data.data(),
                                                                                                   static_cast<std::streamsize>(bytes));
}

TEST(FfuFlow, SendsTheMicroCodeInPiecesAndCommitsIt) {
    DeviceJobPorts ports(Drives({"FlashPart=Small\nRunMode=FinalFW"}));
    ASSERT_EQ(ports.count, 1) << ports.error;
    ports.settings.core0Length = kFfuCore0;
    ports.settings.core1Length = kFfuCore1;
    WriteMicroCode(ports, kFfuCore0 + kFfuCore1);
    auto context = ports.Context(0);
    ASSERT_TRUE(FfuFlow(*context)) << context->worker.flowErrorText;
    EXPECT_EQ(context->worker.statusText, "FFU Pass");
    const auto seen = ports.Take(0);
    const auto pieces = OfKind(seen, 0x11);
    ASSERT_EQ(pieces.size(), 3u);
    const std::uint32_t sizes[] = {0x4000, 0x4000, 100};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(pieces[i].cdw11 * 4, i * 0x4000);
        EXPECT_EQ((pieces[i].cdw10 + 1) * 4, sizes[i]);
    }
    const auto commit = OfKind(seen, 0x10);
    ASSERT_EQ(commit.size(), 1u);
    EXPECT_EQ(commit[0].cdw10, 1u | 3u << 3);
    std::array<std::uint8_t, 512> ram{};
    ASSERT_EQ(ports.device(0).ReadRam(ram, 0x20000), kVendorOk);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(ram[static_cast<std::size_t>(0x58 + i)], i);
}

TEST(FfuFlow, FailuresStopBeforeTheDriveIsChanged) {
    struct Case {
        const char* name;
        std::size_t fileBytes;           // 0: no file
        std::uint8_t faultOpcode, faultSub;
        const char* text;
        bool ramPatched;
    };
    const Case cases[] = {
        {"no file", 0, 0, 0, "Read MicroCodePatch.bin fail", false},
        {"short file", kFfuCore0 + kFfuCore1 - 1, 0, 0, "Read MicroCodePatch.bin fail", false},
        {"long file", kFfuCore0 + kFfuCore1 + 1, 0, 0, "Read MicroCodePatch.bin fail", false},
        {"RAM read", kFfuCore0 + kFfuCore1, 0xC2, 0x52, "Patch RAM 0x20058 fail(Read RAM)", false},
        {"image piece", kFfuCore0 + kFfuCore1, 0x11, 0, "Download FW Image Fail", true},
        {"commit", kFfuCore0 + kFfuCore1, 0x10, 0, "FW Active Fail", true},
    };
    DeviceJobPorts ports(Drives(std::vector<std::string>(std::size(cases), "FlashPart=Small\nRunMode=FinalFW")));
    ASSERT_EQ(ports.count, static_cast<int>(std::size(cases))) << ports.error;
    ports.settings.core0Length = kFfuCore0;
    ports.settings.core1Length = kFfuCore1;
    int port = -1;
    for (const auto& c : cases) {
        ++port;
        SCOPED_TRACE(c.name);
        std::filesystem::remove(ports.folder() / "File For Linux Tool" / "MicroCodePatch.bin");
        if (c.fileBytes) WriteMicroCode(ports, c.fileBytes);
        if (c.faultOpcode) {
            simdrive::FaultSettings faults;
            faults.errorStatus = 0x0006;
            faults.errorOn = {c.faultOpcode, c.faultOpcode == 0xC2 ? c.faultSub : -1};
            ports.drive(port).SetFaults(faults);
        }
        auto context = ports.Context(port);
        EXPECT_FALSE(FfuFlow(*context));
        EXPECT_EQ(context->worker.flowErrorText, c.text);
        const auto seen = ports.Take(port);
        EXPECT_EQ(!OfKind(seen, 0xC1, 0x80).empty(), c.ramPatched);
        if (c.fileBytes != static_cast<std::size_t>(kFfuCore0 + kFfuCore1)) {
            EXPECT_TRUE(seen.empty());
        }
        EXPECT_FALSE(ports.record(port).buffers.allocated());
    }
}

TEST(ClearSmartFlow, ClearsAndFormatsOnlyASupportedIspFirmware) {
    struct Case {
        const char* drive;
        std::uint8_t faultOpcode, faultSub;
        std::uint8_t sub;
    };
    const Case cases[] = {
        {"RunMode=FinalFW\nIspVersion=1027", 0, 0, 0x00},
        {"RunMode=FinalFW\nIspVersion=1026", 0, 0, 0x2F},
        {"RunMode=ROM\nIspVersion=1030", 0, 0, 0x1E},
        {"RunMode=FinalFW\nIspVersion=1030", 0xC2, 0x40, 0x30},
        {"RunMode=FinalFW\nIspVersion=1030", 0xC2, 0x87, 0x25},
        {"RunMode=FinalFW\nIspVersion=1030", 0xC0, 0x0E, 0x2E},
        {"RunMode=FinalFW\nIspVersion=1030", 0x80, 0x00, 0x31},
    };
    std::string drives = std::string(kSmallPart) + kWornPart;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        drives += "[Drive" + std::to_string(i + 1) + "]\nFlashPart=Small\n" + cases[i].drive + "\n";
    DeviceJobPorts ports(drives);
    ASSERT_EQ(ports.count, static_cast<int>(std::size(cases))) << ports.error;
    int port = -1;
    for (const auto& c : cases) {
        ++port;
        SCOPED_TRACE(std::string(c.drive) + " fault " + std::to_string(c.faultOpcode));
        if (c.faultOpcode) {
            simdrive::FaultSettings faults;
            faults.errorStatus = 0x0006;
            faults.errorOn = {c.faultOpcode, c.faultOpcode == 0x80 ? -1 : c.faultSub};
            ports.drive(port).SetFaults(faults);
        }
        auto context = ports.Context(port);
        EXPECT_EQ(ClearSmartFlow(*context), c.sub == 0);
        EXPECT_EQ(ports.record(port).majorCode, 0x70);
        EXPECT_EQ(ports.record(port).subCode, c.sub);
        const auto seen = ports.Take(port);
        const bool cleared = !OfKind(seen, 0xC0, 0x0E).empty();
        EXPECT_EQ(cleared, c.sub == 0 || c.sub == 0x2E || c.sub == 0x31);
        EXPECT_EQ(!OfKind(seen, 0x80).empty(), c.sub == 0 || c.sub == 0x31);
        EXPECT_FALSE(context->worker.statusText.empty());
    }
}

}  // namespace
}  // namespace fabtool::engine::testing

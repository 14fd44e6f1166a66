/*
 * Checks ApplyOptionsToMpInfo by setting a few fields, running it on a record in memory and
 * comparing the bytes at literal offsets. Single settings go through one table of cases. The
 * remaining tests cover what happens with ModifyISPCID off: the untouched record, the RDT block,
 * the forced power clock and the thermal panel. Since the offsets are plain numbers and not the
 * layout constants, a field that moves shows up as a failure.
 */
#include "ApplyOptionsToMpInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "MpInfo.h"

namespace fabtool::engine::images {
namespace {

using settings::SYSTEM_INI;
using settings::TestProcedureStruct;

struct Fixture {
    TestProcedureStruct t;
    SYSTEM_INI s;
    MpInfoControls controls;
    MpInfo record;
    // Both switches are on so that the configuration half is written; tests of the other routes
    // turn ModifyISPCID off again. The record starts at zero unless a test refills it.
    Fixture() {
        record.fill(0);
        t.ModifyISPCID = 1;
        s.ShowModifyISPCID = 1;
    }
    void Apply() { ApplyOptionsToMpInfo(t, s, controls, record); }
};

// One setting, the bytes it must leave in the record.
struct FieldCase {
    const char* name;
    std::function<void(Fixture&)> set;
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
    // Fill for the whole record before the settings apply. A nonzero value lets a case show bits
    // that are kept or cleared: from 0xFF, the lane and speed case must end at 0xC3, with only
    // bits 2 to 5 cleared.
    std::uint8_t before = 0;
};

TEST(ApplyOptionsToMpInfo, SettingsLandInTheirBytesAndBits) {
    // Temperatures are stored in kelvin: 81 + 273 = 354 = 0x0162, hence 62 01. MT1 is stored as
    // the low byte of value + 50: 30 gives 80, and 2147483647 ends in 0xFF, so 0xFF + 0x32 = 0x131
    // leaves 0x31. Hex ids are stored low byte first, "1E5B" becoming 5B 1E. Cases that keep the
    // template expect the fill value back.
    const FieldCase cases[] = {
        {"UART bit", [](Fixture& f) { f.t.EnOutputUART = 1; }, 386, {0x01}},
        {"UART cleared keeps other bits", [](Fixture& f) { f.t.EnOutputUART = 0; }, 386, {0xFE}, 0xFF},
        {"erase-count threshold shown",
         [](Fixture& f) { f.s.ShowFixModeEraseCntTH = 1; f.t.FixModeEraseCntTH = 0x1234; }, 464, {0x34, 0x12}},
        {"erase-count threshold hidden keeps template", [](Fixture& f) { f.t.FixModeEraseCntTH = 0x1234; }, 464,
         {0x77, 0x77}, 0x77},
        {"PCI vendor id hex text", [](Fixture& f) { std::strcpy(f.t.PCIVendorID, "1E5B"); }, 512, {0x5B, 0x1E}},
        {"PCI device id", [](Fixture& f) { std::strcpy(f.t.PCIDeviceID, "4810"); }, 514, {0x10, 0x48}},
        {"lanes 4 speed 3 over 0xFF", [](Fixture& f) { f.t.PCIeLaneIndex = 2; f.t.PCIeSpeedIndex = 2; }, 532, {0xC3},
         0xFF},
        {"ASPM support", [](Fixture& f) { f.t.ASPMSupport = 3; }, 533, {0x0C}},
        {"ASPM L1.2 and L1.1", [](Fixture& f) { f.t.ASPM_L1_2 = 1; f.t.ASPM_L1_1 = 1; }, 544, {0x0C}},
        {"subsystem ids", [](Fixture& f) { std::strcpy(f.t.PCISubsystemVendorID, "ABCD"); }, 560, {0xCD, 0xAB}},
        {"NPSS 5 is four power states", [](Fixture& f) { f.t.NPSS = 5; }, 583, {4}},
        {"NPSS beyond the list keeps the template", [](Fixture& f) { f.t.NPSS = 9; }, 583, {0x33}, 0x33},
        {"warning temperature 81 C", [](Fixture& f) { f.s.ShowWarningTemp = 1; f.t.WarningTemp = 81; }, 586,
         {0x62, 0x01}},
        {"critical temperature", [](Fixture& f) { f.s.ShowCriticalTemp = 1; f.t.CriticalTemp = 85; }, 588,
         {0x66, 0x01}},
        {"NVMe vendor id", [](Fixture& f) { std::strcpy(f.t.NVMeVendorID, "1B4B"); }, 618, {0x4B, 0x1B}},
        {"IEEE OUI little-endian", [](Fixture& f) { std::strcpy(f.t.IEEE, "ACDE48"); }, 653, {0x48, 0xDE, 0xAC}},
        {"IEEE OUI left alone with Eui64ByNvme",
         [](Fixture& f) { f.s.Eui64ByNvme = 1; std::strcpy(f.t.IEEE, "ACDE48"); }, 653, {0x11, 0x11, 0x11}, 0x11},
        {"EUI-64", [](Fixture& f) { std::strcpy(f.t.EUI64, "0011223344556677"); }, 672,
         {0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00}},
        {"HMB, namespaces, IRST bits",
         [](Fixture& f) { f.t.DisableHMB = 1; f.t.MultiNameSpace = 0; f.t.EnabledIrstPassthrough = 1; }, 695, {0x05}},
        {"BDG scan shown, FNA format hidden",
         [](Fixture& f) { f.s.ShowEnableBdgScan = 1; f.t.EnableBdgScan = 1; f.t.EnableFNAFormat = 0; }, 1008, {0x08}},
        {"FNA format hidden keeps template bit", [](Fixture& f) { f.t.EnableFNAFormat = 0; }, 623, {0x01}, 0x01},
        {"security 0 clears the byte", [](Fixture& f) { f.s.ShowSecurity = 1; f.t.Security = 0; }, 768, {0x00},
         0xFF},
        {"security 2", [](Fixture& f) { f.s.ShowSecurity = 1; f.t.Security = 2; }, 768, {0xEB}, 0xFF},
        {"security 3 flag", [](Fixture& f) { f.s.ShowSecurity = 1; f.t.Security = 3; }, 772, {0x00}, 0x09},
        {"security 1 flag", [](Fixture& f) { f.s.ShowSecurity = 1; f.t.Security = 1; }, 772, {0x01}, 0x09},
        {"firmware authentication", [](Fixture& f) { f.t.EnableFWAuth = 1; }, 773, {0x01}},
        {"MT1 + 50", [](Fixture& f) { f.t.MT1 = 30; }, 915, {80}},
        {"MT1 at the top of its range wraps", [](Fixture& f) { f.t.MT1 = 2147483647; }, 915, {0x31}},
        {"PS0 clocks", [](Fixture& f) { f.t.PS0SysClock = 12; }, 928, {25, 0}},
        {"PS0 flash clock", [](Fixture& f) { f.t.PS0FlashClock = 3; }, 932, {200, 0}},
        {"flash clock beyond the list keeps template", [](Fixture& f) { f.t.PS0FlashClock = 11; }, 932, {9, 9}, 9},
        {"SMART offsets", [](Fixture& f) { f.s.ShowSmartTemperatureOffset = 1; f.t.SmartTemperatureOffsetA[5] = 7; },
         971, {7}},
        {"SMART value decimal text",
         [](Fixture& f) { f.s.ShowSmartTemperature = 1; std::strcpy(f.t.SmartTemperatureValue, "85"); }, 973, {85}},
        {"VDT levels", [](Fixture& f) { f.t.ModifyVDT = 1; f.t.VDT27_23Enable = 1; f.t.VDT23Level = 3; }, 1282, {3}},
        {"VDT enables", [](Fixture& f) { f.t.ModifyVDT = 1; f.t.VDT12Enable = 1; }, 1280, {0x08}},
        {"idle GC both bits", [](Fixture& f) { f.s.ShowIdleGC = 1; f.t.EnabledIdleGC = 1; }, 1438, {0x03}},
        {"cache program", [](Fixture& f) { f.t.CacheProgram = 1; }, 1438, {0x04}},
        {"WD variant thermal", [](Fixture& f) { f.s.Vornick = 1; f.t.MT2 = 20; }, 1442, {70}},
        {"WD variant keeps 915", [](Fixture& f) { f.s.Vornick = 1; f.t.MT1 = 20; }, 915, {0x42}, 0x42},
        {"WD variant shutdown", [](Fixture& f) { f.s.Vornick = 1; f.t.AsicShutdown = 60; }, 1445, {110}},
    };
    for (const auto& c : cases) {
        // A new fixture for each case keeps settings from leaking into the next. The refill has to
        // come before Apply, whose result depends on the old bytes where it changes single bits.
        Fixture f;
        f.record.fill(c.before);
        c.set(f);
        f.Apply();
        const std::vector<std::uint8_t> got(f.record.begin() + static_cast<std::ptrdiff_t>(c.offset),
                                            f.record.begin() + static_cast<std::ptrdiff_t>(c.offset + c.bytes.size()));
        EXPECT_EQ(got, c.bytes) << c.name;
    }
}

TEST(ApplyOptionsToMpInfo, WithoutModifyIspCidTheConfigurationHalfIsUntouched) {
    Fixture f;
    f.t.ModifyISPCID = 0;
    f.t.NPSS = 3;
    f.t.EnOutputUART = 1;
    std::strcpy(f.t.PCIVendorID, "1E5B");
    f.record.fill(0x5A);
    // The copy covers all 8,192 bytes, so the comparison after the first Apply also holds the
    // MP-information half to no change.
    const MpInfo before = f.record;
    f.Apply();
    EXPECT_EQ(f.record, before);
    // The RDT block still follows its settings.
    f.t.ProgramRDT = 1;
    // The RDT loop count sits at 3584, inside the configuration half, and is written even with
    // ModifyISPCID off, while NPSS at 583 still is not.
    f.t.SLCLoop = 12;
    f.Apply();
    EXPECT_EQ(f.record[3584], 12);
    EXPECT_EQ(f.record[583], 0x5A);
}

TEST(ApplyOptionsToMpInfo, ForcedPs0ClockOverridesLdpcAndFlashButNotSystemClock) {
    Fixture f;
    f.t.ModifyISPCID = 0;
    f.controls.powerClockVisible = true;
    f.s.ForcePS0Clock = 300;
    f.t.PS0SysClock = 0;
    f.t.PS0LDPCClock = 0;
    f.t.PS0FlashClock = 10;
    f.Apply();
    // System clock index 0 gives 575, which the forced 300 does not replace; LDPC and flash both
    // give up their own index for it.
    EXPECT_EQ(GetU16(f.record, 928), 575);
    EXPECT_EQ(GetU16(f.record, 930), 300);
    EXPECT_EQ(GetU16(f.record, 932), 300);
}

TEST(ApplyOptionsToMpInfo, ThermalPanelWritesSixteenBitThresholds) {
    Fixture f;
    f.t.ModifyISPCID = 0;
    f.controls.thermalThrottleVisible = true;
    f.controls.enThermalThrottleChecked = true;
    f.t.MT1Value = 0x0155;
    f.t.MT2Value = 0x0160;
    f.t.MT3Value = 0x0170;
    f.Apply();
    EXPECT_EQ(f.record[912] & 1, 1);
    // Unlike the one-byte MT1 of the case table, the panel's value takes two bytes, 0x55 at 915
    // and 0x01 at 916, so MT2Value starts at 917.
    EXPECT_EQ(GetU16(f.record, 915), 0x0155);
    EXPECT_EQ(GetU16(f.record, 917), 0x0160);
    EXPECT_EQ(GetU16(f.record, 919), 0x0170);
    // The second Apply starts from the record of the first, so the check shows that the enable bit
    // is cleared and not merely left unset.
    f.controls.enThermalThrottleChecked = false;
    f.Apply();
    EXPECT_EQ(f.record[912] & 1, 0);
    EXPECT_EQ(GetU16(f.record, 915), 0x0155);
}

TEST(ApplyOptionsToMpInfo, RdtBlock) {
    Fixture f;
    f.t.ModifyISPCID = 0;
    f.t.ProgramRDT = 1;
    f.t.SLCLoop = 5;
    f.t.TLCLoop = 2;
    f.t.Erase = f.t.Read = 1;
    f.t.ReadWriteSeq = 1;
    // A threshold of 0 is expected as 255, while 40 goes in unchanged.
    f.t.SLCECCBitTH = 0;
    f.t.TLCECCBitTH = 40;
    f.t.TotalFailTH = 0x0102;
    f.s.ShowRDTDisableThermalThrottle = 1;
    f.s.EnRDTCHCETH = 1;
    // Values 0x100 to 0x12F show the cut to one byte: the first is stored as 0 and the last as
    // 0x2F, which is 47.
    for (int i = 0; i < 48; ++i) f.t.RdtCeChFailCntTh[i] = 0x100 + i;
    f.Apply();
    EXPECT_EQ(f.record[3584], 5);
    EXPECT_EQ(f.record[3616], 2);
    EXPECT_EQ(f.record[3585], 0x85);
    EXPECT_EQ(f.record[3589], 255);
    EXPECT_EQ(f.record[3590], 40);
    EXPECT_EQ(GetU16(f.record, 3592), 0x0102);
    EXPECT_EQ(f.record[3601], 1);
    EXPECT_EQ(f.record[3605], 90);
    EXPECT_EQ(f.record[3712], 0);
    EXPECT_EQ(f.record[3712 + 47], 47);
}

}  // namespace
}  // namespace fabtool::engine::images

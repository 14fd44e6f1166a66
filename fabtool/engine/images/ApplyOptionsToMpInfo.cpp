/*
 * Translates settings into bytes of an MP-information record in layers, where a later layer
 * overwrites an earlier one. ApplyOptionsToMpInfo decides which layers run: StageA for the
 * configuration half, then the values of panels visible on the form, then StageRdt for the RDT
 * block. Many writes touch single bits or depend on a Show flag, so the record must already hold
 * the template, whose value stays wherever nothing is written.
 */
#include "ApplyOptionsToMpInfo.h"

#include <array>
#include <cassert>
#include <cstring>
#include <optional>
#include <string_view>

#include "GenericHelpers.h"
#include "MpInfo.h"

namespace fabtool::engine::images {
namespace {

using settings::SYSTEM_INI;
using settings::TestProcedureStruct;
using Record = std::span<std::uint8_t>;

constexpr std::array<std::uint8_t, 6> kPowerStates{0, 1, 2, 3, 4, 4};
constexpr std::array<std::uint16_t, 13> kSysClocks{575, 550, 525, 500, 475, 450, 400, 350, 325, 250, 100, 50, 25};
constexpr std::array<std::uint16_t, 11> kLdpcFlashClocks{400, 325, 266, 200, 166, 133, 100, 83, 66, 40, 33};

// Index 2 of kSysClocks gives 525. An index outside the table, such as 13 or a negative one, gives
// no value, and the callers then skip the write.
template <class T, std::size_t N>
std::optional<T> Lookup(const std::array<T, N>& table, std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= N) return std::nullopt;
    return table[static_cast<std::size_t>(index)];
}

// Setting plus an offset in unsigned arithmetic: a hand-edited value near the top of the range
// wraps like the stored field instead of overflowing.
std::uint32_t Plus(std::int32_t setting, std::uint32_t offset) { return static_cast<std::uint32_t>(setting) + offset; }

// strnlen stops at the capacity, so a field filled to its last character needs no terminator. The
// view points into the settings and must not outlive them.
std::string_view Text(const char* field, std::size_t capacity) {
    return {field, strnlen(field, capacity)};
}
template <std::size_t N>
std::string_view Text(const char (&field)[N]) {
    return Text(field, N);
}

void PutHexId16(Record r, std::size_t offset, std::string_view digits) {
    PutU16(r, offset, static_cast<std::uint32_t>(HexIdValue(digits.substr(0, 4))));
}

void PutClock(Record r, std::size_t offset, std::optional<std::uint16_t> mhz) {
    if (mhz) PutU16(r, offset, *mhz);
}

// Used by StageA and again for the visible power panel. ASPMSupport lands in bits 2 and 3 of byte
// 533 and the other bits stay: with a setting of 3, a byte of 0x42 becomes 0x4E.
void PutPowerClockLinkBits(const TestProcedureStruct& t, Record r) {
    r[533] = static_cast<std::uint8_t>((r[533] & ~0x0C) | ((t.ASPMSupport << 2) & 0x0C));
    SetBit(r, 534, 2, t.ClockPowerManagement != 0);
    SetBit(r, 544, 2, t.ASPM_L1_2 != 0);
    SetBit(r, 544, 3, t.ASPM_L1_1 != 0);
}

void PutPs0Clocks(const TestProcedureStruct& t, Record r) {
    PutClock(r, 928, Lookup(kSysClocks, t.PS0SysClock));
    PutClock(r, 930, Lookup(kLdpcFlashClocks, t.PS0LDPCClock));
    PutClock(r, 932, Lookup(kLdpcFlashClocks, t.PS0FlashClock));
}

// A negative temperature is stored as its two's complement byte: -5 becomes 0xFB.
std::uint8_t SmartTemperatureValue(const TestProcedureStruct& t) {
    return static_cast<std::uint8_t>(ParseSignedDec(Text(t.SmartTemperatureValue), 3));
}

void StageA(const TestProcedureStruct& t, const SYSTEM_INI& s, Record r) {
    const bool wd = IsWdVariant(s);
    // 384
    SetBit(r, 386, 0, t.EnOutputUART != 0);
    if (s.ShowFixModeEraseCntTH) PutU16(r, 464, static_cast<std::uint32_t>(t.FixModeEraseCntTH));
    if (s.ShowPeCycle) PutU16(r, 468, static_cast<std::uint32_t>(t.PeCycle));
    // 512
    PutHexId16(r, 512, Text(t.PCIVendorID));
    PutHexId16(r, 514, Text(t.PCIDeviceID));
    // The low four bits hold the index plus one, so index 2 is stored as 3; the high four are kept
    // for the lane bits set next.
    r[532] = static_cast<std::uint8_t>((r[532] & 0xF0) | (Plus(t.PCIeSpeedIndex, 1) & 0x0F));
    r[532] = static_cast<std::uint8_t>((r[532] & ~0x70) | (((1u << (t.PCIeLaneIndex & 0x7)) << 4) & 0xF0));
    PutPowerClockLinkBits(t, r);
    PutHexId16(r, 560, Text(t.PCISubsystemVendorID));
    PutHexId16(r, 562, Text(t.PCISubSystemID));
    // 576
    if (auto n = Lookup(kPowerStates, t.NPSS)) r[583] = *n;
    if (s.ShowEnableAPSTA) SetBit(r, 584, 0, t.EnableAPSTA != 0);
    // The setting is in Celsius and the field in kelvin: 70 becomes 343.
    if (s.ShowWarningTemp) PutU16(r, 586, Plus(t.WarningTemp, 273));
    if (s.ShowCriticalTemp) PutU16(r, 588, Plus(t.CriticalTemp, 273));
    PutHexId16(r, 618, Text(t.NVMeVendorID));
    PutHexId16(r, 620, Text(t.NVMeSSVID));
    if (!s.Eui64ByNvme) {
        // The ids are written lowest byte first, so the IEEE text 123456 is stored as 56 34 12.
        // With Eui64ByNvme set, both fields keep the template's bytes.
        PutLittleEndian(r, 653, HexIdValue(Text(t.IEEE).substr(0, 6)), 3);
        PutLittleEndian(r, 672, HexIdValue(Text(t.EUI64).substr(0, 16)), 8);
    }
    SetBit(r, 694, 0, t.EnPreCR != 0);
    SetBit(r, 695, 0, t.DisableHMB != 0);
    SetBit(r, 695, 1, t.MultiNameSpace != 0);
    SetBit(r, 695, 2, t.EnabledIrstPassthrough != 0);
    if (s.ShowPs4MaxPower) PutU16(r, 680, static_cast<std::uint32_t>(t.PS4MaxPower));
    if (s.ShowFNAFormat) SetBit(r, 623, 0, t.EnableFNAFormat != 0);
    if (s.ShowFNAErase) SetBit(r, 623, 1, t.EnableFNAErase != 0);
    // 768
    if (s.ShowSecurity) {
        // Bits 0, 1, 2 and 4 are cleared before the choice; then 1 stores 0x01, 2 stores 0x03, 3
        // stores 0x05, and 0 clears the whole byte. Bit 4 is the ATA pass-through switch, so its
        // own write has to come after this block.
        r[768] = static_cast<std::uint8_t>(r[768] & ~0x17);
        switch (t.Security) {
            case 0: r[768] = 0; break;
            case 1: r[768] |= 0x01; break;
            case 2: r[768] |= 0x03; break;
            case 3: r[768] |= 0x05; break;
            default: break;
        }
    }
    if (s.ShowSupportRPMB) SetBit(r, 769, 0, t.SupportRPMB != 0);
    if (s.ShowATAPassThrough) SetBit(r, 768, 4, t.SupportATAPassthrough != 0);
    if (s.ShowSecurity) {
        if (t.Security == 1 || t.Security == 2) r[772] = 1;
        else if (t.Security == 3) r[772] = 0;
    }
    SetBit(r, 773, 0, t.EnableFWAuth != 0);
    // 896
    SetBit(r, 912, 0, t.EnThermalThrottle != 0);
    SetBit(r, 912, 3, t.FFUKeepCID != 0);
    // The limits are stored as the setting plus 50, so 20 gives 70. The WD variant has them at
    // 1440, 1442 and 1443 instead, written further down.
    if (!wd) {
        PutU8(r, 915, Plus(t.MT1, 50));
        PutU8(r, 917, Plus(t.MT2, 50));
        PutU8(r, 919, Plus(t.MT3, 50));
    }
    PutPs0Clocks(t, r);
    if (s.ShowSmartTemperature && !s.Vornick) {
        PutU8(r, 972, static_cast<std::uint32_t>(t.SmartTemperatureOption));
        r[973] = SmartTemperatureValue(t);
    }
    if (s.ShowSmartTemperatureOffset)
        for (std::size_t i = 0; i < 6; ++i)
            PutU8(r, 961 + 2 * i, static_cast<std::uint32_t>(t.SmartTemperatureOffsetA[i]));
    // 992
    if (s.ShowEnableWriteProtect) SetBit(r, 1008, 2, t.EnableWriteProtect != 0);
    if (s.ShowEnableBdgScan) SetBit(r, 1008, 3, t.EnableBdgScan != 0);
    // 1280
    if (t.ModifyVDT) {
        // Both enable bits are written either way, but a level only while its enable is set;
        // otherwise the template's level stays.
        SetBit(r, 1280, 2, t.VDT27_23Enable != 0);
        SetBit(r, 1280, 3, t.VDT12Enable != 0);
        if (t.VDT27_23Enable) {
            PutU8(r, 1281, static_cast<std::uint32_t>(t.VDT27Level));
            PutU8(r, 1282, static_cast<std::uint32_t>(t.VDT23Level));
        }
        if (t.VDT12Enable) PutU8(r, 1284, static_cast<std::uint32_t>(t.VDT12Level));
    }
    // 1296
    if (s.ShowBypassExtPwrDn) SetBit(r, 1437, 0, t.BypassExtPwrDn != 0);
    if (!s.SecondFirmwareLayout) SetBit(r, 1438, 2, t.CacheProgram != 0);
    if (s.ShowSeqReadTH) PutU8(r, 1439, static_cast<std::uint32_t>(t.SeqReadTH));
    if (wd) {
        // Bits 0 and 1 of byte 1438 have separate settings here, whereas the other branch drives
        // both from EnabledIdleGC.
        r[1436] = t.WatchDog ? 1 : 0;
        SetBit(r, 1438, 0, t.BackgroundGC != 0);
        SetBit(r, 1438, 1, t.CacheRead != 0);
        SetBit(r, 1438, 3, t.ReadScrub != 0);
        PutU8(r, 1440, Plus(t.MT1, 50));
        PutU8(r, 1442, Plus(t.MT2, 50));
        PutU8(r, 1443, Plus(t.MT3, 50));
        PutU8(r, 1445, Plus(t.AsicShutdown, 50));
    } else if (s.ShowIdleGC) {
        SetBit(r, 1438, 0, t.EnabledIdleGC != 0);
        SetBit(r, 1438, 1, t.EnabledIdleGC != 0);
    }
}

// Some bytes get a fixed value instead of keeping the template's. An option that is shown but
// switched off stores 2 at 3604 or 90 at 3605; a hidden option stores 1 at 3601 or 0 at 3602.
void StageRdt(const TestProcedureStruct& t, const SYSTEM_INI& s, Record r) {
    PutU8(r, 3584, static_cast<std::uint32_t>(t.SLCLoop));
    SetBit(r, 3585, 0, t.Erase != 0);
    SetBit(r, 3585, 1, t.Program != 0);
    SetBit(r, 3585, 2, t.Read != 0);
    SetBit(r, 3585, 4, t.RdtTestModeB4 != 0);
    if (s.ShowRdtTestMode) {
        SetBit(r, 3585, 5, t.RdtTestMode != 0);
        PutU8(r, 3604, t.RdtTestMode ? static_cast<std::uint32_t>(t.RdtTestModeLoop) : 2u);
    }
    if (s.ShowRDTDisableThermalThrottle) {
        SetBit(r, 3585, 6, t.DisableThermalThrottle != 0);
        PutU8(r, 3605,
              t.DisableThermalThrottle ? static_cast<std::uint32_t>(t.DisableThermalThrottleTemperature) : 90u);
    }
    SetBit(r, 3585, 7, t.ReadWriteSeq == 1);
    if (s.ShowRdtReadWriteSeqCnt) PutU8(r, 3640, static_cast<std::uint32_t>(t.ReadWriteSeqCnt));
    PutU8(r, 3588, static_cast<std::uint32_t>(t.RefMode));
    // A threshold of 0 is stored as 255, the largest value a byte can hold.
    PutU8(r, 3589, t.SLCECCBitTH == 0 ? 255u : static_cast<std::uint32_t>(t.SLCECCBitTH));
    PutU8(r, 3590, t.TLCECCBitTH == 0 ? 255u : static_cast<std::uint32_t>(t.TLCECCBitTH));
    PutU8(r, 3591, static_cast<std::uint32_t>(t.TemperatureTH));
    PutU16(r, 3592, static_cast<std::uint32_t>(t.TotalFailTH));
    PutU16(r, 3594, static_cast<std::uint32_t>(t.EraseFailTH));
    PutU16(r, 3596, static_cast<std::uint32_t>(t.ProgramFailTH));
    PutU16(r, 3598, static_cast<std::uint32_t>(t.ReadFailTH));
    PutU8(r, 3601, s.ShowRDTReadLoopTH ? static_cast<std::uint32_t>(t.ReadLoopTH) : 1u);
    PutU16(r, 3602,
           s.ShowRDTDebugSetting ? static_cast<std::uint32_t>(ParseSignedDec(Text(t.TestBlockCnt), 8)) : 0u);
    if (s.ShowRDTEraseDisturbance) SetBit(r, 3606, 1, t.EraseDisturbance != 0);
    if (s.ShowRDTLedMode) PutU8(r, 3607, static_cast<std::uint32_t>(t.RDTLedMode));
    PutU8(r, 3616, static_cast<std::uint32_t>(t.TLCLoop));
    if (s.ShowRdtRetryEnable) r[3617] = t.RdtRetryEnable ? 1 : 0;
    if (s.ShowRdtNandDelayMin) {
        PutU16(r, 3622, static_cast<std::uint32_t>(t.RdtSlcDelayMin));
        PutU16(r, 3624, static_cast<std::uint32_t>(t.RdtTlcDelayMin));
    }
    if (s.ShowTProg) {
        // Byte 3648 is shared with the TBers group below, which has bits 2 and 3; single-bit
        // writes let either group be shown without touching the other's switches.
        SetBit(r, 3648, 0, t.TLCTProgEnable != 0);
        SetBit(r, 3648, 1, t.SLCTProgEnable != 0);
        PutU16(r, 3652, static_cast<std::uint32_t>(t.TLCBlockNum));
        PutU16(r, 3654, static_cast<std::uint32_t>(t.SLCBlockNum));
        PutU16(r, 3656, static_cast<std::uint32_t>(t.SLCTProgTH));
        PutU16(r, 3658, static_cast<std::uint32_t>(t.TLCTProgTH));
    }
    if (s.ShowTBers) {
        SetBit(r, 3648, 2, t.TLCTBersEnable != 0);
        SetBit(r, 3648, 3, t.SLCTBersEnable != 0);
        PutU16(r, 3660, static_cast<std::uint32_t>(t.SLCTProgBersTH));
        PutU16(r, 3662, static_cast<std::uint32_t>(t.TLCTProgBersTH));
    }
    if (s.ShowProgTimeOutRatio) PutU8(r, 3664, static_cast<std::uint32_t>(t.RdtProgTimeOutRatio));
    if (s.ShowBserTimeOutRatio) PutU8(r, 3665, static_cast<std::uint32_t>(t.RdtBserTimeOutRatio));
    if (s.EnRDTCHCETH)
        for (std::size_t i = 0; i < 48; ++i)
            PutU8(r, mpinfo::kRdtChCeThresholds + i, static_cast<std::uint32_t>(t.RdtCeChFailCntTh[i]));
}

}  // namespace

// Decides where StageA puts the thermal limits and, in CopyImages, whether a port receives the WD
// MPISP image, so a change here affects both.
bool IsWdVariant(const SYSTEM_INI& system) {
    return system.Vornick && !system.Ravenx && !system.TypeFolderFound;
}

void ApplyOptionsToMpInfo(const TestProcedureStruct& t, const SYSTEM_INI& s, const MpInfoControls& controls,
                          std::span<std::uint8_t> r) {
    // The writes below go to fixed offsets, and assert is absent from builds with NDEBUG, so the
    // caller must provide the full size.
    assert(r.size() >= kMpInfoBytes);
    const bool stageA = (t.ModifyISPCID && s.ShowModifyISPCID) ||
                        (s.EditLightSwitch && t.ProgramRDT && !s.RDTUseISPLightSwitch);
    if (stageA) StageA(t, s, r);
    // These two bits go in for a run without RDT even when StageA was skipped; after StageA they
    // repeat the same values.
    if (s.EditLightSwitch && !t.ProgramRDT) {
        SetBit(r, 773, 0, t.EnableFWAuth != 0);
        SetBit(r, 912, 3, t.FFUKeepCID != 0);
    }
    if (controls.powerClockVisible) {
        PutPowerClockLinkBits(t, r);
        PutPs0Clocks(t, r);
        // A forced clock is written as it stands, not looked up, and must follow PutPs0Clocks to
        // win. It replaces the LDPC and flash clocks; the system clock at 928 stays.
        if (s.ForcePS0Clock > 0) {
            PutU16(r, 930, static_cast<std::uint32_t>(s.ForcePS0Clock));
            PutU16(r, 932, static_cast<std::uint32_t>(s.ForcePS0Clock));
        }
    }
    if (controls.thermalThrottleVisible) {
        // The panel's check box wins over t.EnThermalThrottle. Its limits are 16-bit values
        // without the added 50 and go over the bytes StageA wrote at the same offsets; with the
        // box clear, those bytes stay.
        SetBit(r, 912, 0, controls.enThermalThrottleChecked);
        if (controls.enThermalThrottleChecked) {
            PutU16(r, 915, static_cast<std::uint32_t>(t.MT1Value));
            PutU16(r, 917, static_cast<std::uint32_t>(t.MT2Value));
            PutU16(r, 919, static_cast<std::uint32_t>(t.MT3Value));
        }
    }
    // Needs both controls visible and, unlike StageA, writes these bytes in Vornick mode too.
    if (controls.smartTemperatureOffsetVisible && controls.smartTemperatureVisible) {
        PutU8(r, 972, static_cast<std::uint32_t>(t.SmartTemperatureOption));
        r[973] = SmartTemperatureValue(t);
    }
    if (t.ProgramRDT) StageRdt(t, s, r);
}

}  // namespace fabtool::engine::images

/*
 * Binds the controls of the Parameter page to fields of the test record through one table of rows.
 * UpdateParameterPage walks the table to fill the page from a record, and CollectParameterPage
 * walks it again to write the page back, so a control added as a row works in both directions. A
 * row may carry a gate on the station settings, which decides at collection whether the page
 * value, a fixed value or the stored value ends up in the record. Controls that do not map one to
 * one onto a field are handled by name after each walk.
 */
#include "ParameterTable.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "GenericHelpers.h"
#include "ParameterValidation.h"

namespace fabtool::ui::parameter {

namespace {
using settings::Field;
using settings::ElementField;
using S = settings::SYSTEM_INI;
using T = settings::TestProcedureStruct;

// Makes a gate function out of a settings member, so a row can name its option without a
// hand-written function for it.
template <auto Member>
bool On(const S& s) { return s.*Member != 0; }
// Either option is enough to offer the control, which is why the one-member gate On does not serve
// here.
bool DisableOdtOffered(const S& s) { return s.ShowDisableODT || s.ShowRWODTAlwaysOn; }
bool SmartTemperatureOffered(const S& s) { return s.ShowSmartTemperature; }

// Both ends are included and position i stands for from + i: Numbered(50, 115, "%d C") gives 66
// items, and position 10 reads "60 C". The stored field holds the position, so changing the start
// shifts the meaning of saved records.
std::vector<std::string> Numbered(int from, int to, const char* format) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) {
        char text[24];
        std::snprintf(text, sizeof text, format, i);
        out.emplace_back(text);
    }
    return out;
}
std::vector<std::string> Clocks(std::initializer_list<int> mhz) {
    std::vector<std::string> out;
    for (int m : mhz) {
        char text[16];
        // The width of 3 pads short numbers, so 50 becomes " 50 Mhz" with a leading blank. Code
        // that compares these item texts has to expect it.
        std::snprintf(text, sizeof text, "%3d Mhz", m);
        out.emplace_back(text);
    }
    return out;
}

// Sets what each row needs and leaves the rest at the defaults of ParameterRow. The helpers below
// take a row by value and return it changed, so they can be nested around this call in one
// expression.
ParameterRow Row(const char* control, settings::FieldRef<T> field, ControlKind kind) {
    ParameterRow r;
    r.control = control;
    r.field = field;
    r.kind = kind;
    return r;
}
// The fixed value matters with OffRule::Fixed alone; CollectParameterPage does not read it under
// the other rules.
ParameterRow Gated(ParameterRow r, OptionGate option, OffRule off, std::int32_t fixed = 0) {
    r.option = option;
    r.off = off;
    r.fixedValue = fixed;
    return r;
}
// The hint is written maximum first, as in "9999,1". Hint and length are data for the edit:
// CollectParameterPage applies neither, so a page filled by other means is not limited by them.
ParameterRow Ranged(ParameterRow r, const char* hint, int maxLength) {
    r.hint = hint;
    r.maxLength = maxLength;
    return r;
}
ParameterRow Listed(ParameterRow r, std::vector<std::string> items) {
    r.items = std::move(items);
    return r;
}
ParameterRow Admits(ParameterRow r, int maxLength) {
    r.maxLength = maxLength;
    return r;
}

// For Index rows the record stores the position in the list, not the text. Inserting, removing or
// reordering items therefore changes what existing records mean, and a new item belongs at the
// end. Control names must be unique, because they are the keys of the page map.
std::vector<ParameterRow> BuildRows() {
    using K = ControlKind;
    std::vector<ParameterRow> t;
    auto add = [&t](ParameterRow r) { t.push_back(std::move(r)); };
    // The clocks run from fast to slow, so position 0 is 575 Mhz and position 12 is 25 Mhz. The
    // PS0, PS1, PS2 and PS5 rows share these two lists, and the flash clocks use the second one as
    // well.
    const auto sys = Clocks({575, 550, 525, 500, 475, 450, 400, 350, 325, 250, 100, 50, 25});
    const auto ldpc = Clocks({400, 325, 266, 200, 166, 133, 100, 83, 66, 40, 33});

    add(Admits(Row("Edit_FailTimeOut", Field<&T::FailTimeOut>(), K::Text), 6));
    add(Row("CB_DoPretest", Field<&T::DoPretest>(), K::Box));
    add(Listed(Row("ComboBox_PretestOption", Field<&T::PretestOption>(), K::Index),
               {"0. Reference Original Bad", "1. Don't Reference Original Bad", "2. Reference Runtime Bad",
                "3. Reference RDT Bad"}));
    add(Row("CB_DisableTranAdj", Field<&T::DisableTranAdj>(), K::Box));
    add(Listed(Row("ComboBox_FormFactor", Field<&T::FormFactor>(), K::Index),
               {"2.5 Inch", "EVB", "HalfSlim", "BGA", "M.2", "CFexpress"}));
    add(Listed(Row("ComboBox_FlashClock", Field<&T::FlashClock>(), K::Index),
               {"Default", "50 Mhz(DDR-100)", "100 Mhz(DDR-200)", "200 Mhz(DDR-400)", "266 Mhz(DDR-533)",
                "325 Mhz(DDR-650)", "333 Mhz(DDR-666)", "400 Mhz(DDR-800)"}));
    add(Row("CB_ChCeMap", Field<&T::EnableChCeMap>(), K::Box));
    static const char* const kCh[] = {"CB_CH0", "CB_CH1", "CB_CH2", "CB_CH3"};
    static const char* const kCe[] = {"CB_CE0", "CB_CE1", "CB_CE2", "CB_CE3"};
    // The same i picks the name and the array element, so "CB_CH2" is bound to CHSelect[2]. The
    // name arrays must stay in element order.
    for (std::size_t i = 0; i < 4; ++i) add(Row(kCh[i], ElementField<&T::CHSelect>(i), K::Box));
    for (std::size_t i = 0; i < 4; ++i) add(Row(kCe[i], ElementField<&T::CESelect>(i), K::Box));
    add(Ranged(Row("EDT_StaticSlcCnt", Field<&T::StaticSlcCnt>(), K::Decimal), "255", 3));
    add(Listed(Row("ComboBox_ScanBadCount", Field<&T::ScanBadCount>(), K::Index),
               {"Disable", "0x40", "0x80", "0x100", "0x200", "0x400"}));
    add(Row("CB_ManualDriving", Field<&T::ManualDriving>(), K::Box));
    add(Row("CheckBox_TestWritePerformance", Field<&T::TestWritePerformance>(), K::Box));
    add(Admits(Row("Edit_WritePerformanceRequire", Field<&T::MinProgSpeed>(), K::Text), 3));
    add(Row("CheckBox_EnableE2E", Field<&T::EnableEndToEnd>(), K::Box));
    add(Row("CheckBox_KeepRDTResult", Field<&T::KeepRDTResult>(), K::Box));
    add(Row("CB_AutoSaveRDTResult", Field<&T::AutoSaveRDTResult>(), K::Box));
    add(Row("CB_CheckFlashId", Field<&T::CheckFlashId>(), K::Box));
    add(Row("CheckBox_Enable4KChunk", Field<&T::Enable4KChunk>(), K::Box));
    add(Row("CheckBox_WholeCardSLC", Field<&T::EnableWholeCardSLC>(), K::Box));
    add(Gated(Row("CheckBox_DisableODT", Field<&T::DisableODT>(), K::Box), DisableOdtOffered, OffRule::Fixed, 0));
    add(Gated(Row("CheckBox_EnableCER", Field<&T::EnableCER>(), K::Box), On<&S::ShowEnableCER>, OffRule::Fixed, 0));
    add(Row("CheckBox_EnChkSMART", Field<&T::EnableCheckSMART>(), K::Box));
    add(Row("CB_ProgramIsp", Field<&T::ProgramISP>(), K::Box));
    add(Row("CB_DownloadSPI", Field<&T::DownloadSPI>(), K::Box));
    add(Row("CB_RDT", Field<&T::ProgramRDT>(), K::Box));
    add(Row("CB_ChkRDTMode", Field<&T::CheckRDTResult>(), K::Box));
    add(Row("CheckBox_QC", Field<&T::DoQC>(), K::Box));
    add(Row("CheckBox_DoCopyCompare", Field<&T::DoCopyCompare>(), K::Box));
    add(Row("CheckBox_CheckPCIeLane", Field<&T::CheckPCIeLane>(), K::Box));
    add(Row("CB_CheckTProg", Field<&T::CheckTProg>(), K::Box));
    add(Row("CB_SlcTProgSorting", Field<&T::SlcTProgSorting>(), K::Box));
    add(Ranged(Row("EDT_SlcTprog", Field<&T::SLCTProgTime>(), K::Decimal), "9999,1", 5));
    add(Row("CB_TlcTProgSorting", Field<&T::TlcTProgSorting>(), K::Box));
    add(Ranged(Row("EDT_TlcTprog", Field<&T::TLCTProgTime>(), K::Decimal), "9999,1", 5));
    add(Row("CB_SlcNsPercentage", Field<&T::SlcNsPercentageCheck>(), K::Box));
    add(Row("CheckBox_DownloadWDMPISP", Field<&T::DownloadWDMPISP>(), K::Box));
    add(Admits(Row("EDT_ModelName", Field<&T::ModelName>(), K::Text), 40));
    add(Listed(Row("CMB_UpdateSN", Field<&T::SNRULE>(), K::Index), {"20 Bytes", "No Increase", "Keep SN", "Random SN"}));
    add(Admits(Row("EDT_SNStart", Field<&T::SERIALBEGIN>(), K::Text), 20));
    add(Admits(Row("EDT_SNEnd", Field<&T::SERIALEND>(), K::Text), 20));
    add(Admits(Row("EDT_SNMask", Field<&T::SERIALMASK>(), K::Text), 20));
    // Position 0 means a length of 4. CollectParameterPage adds that 4 back to fill SNLength, so
    // the two must change together.
    add(Listed(Row("ComboBox_SNLength", Field<&T::SNINDEX>(), K::Index), Numbered(4, 20, "%d")));
    add(Row("CheckBox_AutoDateMask", Field<&T::EnableAutoDateMask>(), K::Box));
    add(Admits(Row("Edit_MaskStartPos", Field<&T::MaskStartPos>(), K::Text), 2));
    add(Admits(Row("Edit_MaskEndPos", Field<&T::MaskEndPos>(), K::Text), 2));
    add(Admits(Row("Edit_HexChar", Field<&T::HexChar>(), K::Text), 3));
    add(Admits(Row("Edit_FWRevision", Field<&T::FWRevision>(), K::Text), 8));
    // The positions are the method numbers that CapacitySectors64 switches on: IDEMA has to stay
    // at 1, Manual at 2 and Manual IDEMA at 3.
    add(Listed(Row("ComboBox_CapacityMethod", Field<&T::CapacityMethod>(), K::Index),
               {"Default", "IDEMA", "Manual", "Manual IDEMA"}));
    // Ten characters hold the 32-bit limit 4294967295 but also larger numbers up to 9999999999, so
    // the length alone does not keep a size in range and CapacityRangeError is still needed.
    add(Admits(Row("Edit_ManualCapacitySectors", Field<&T::ManualSize>(), K::Text), 10));
    add(Row("CB_InternalIntv", Field<&T::EnableInternalIntlv>(), K::Box));
    // The stored position is not the factor itself: "4" is stored as 3.
    add(Listed(Row("ComboBox_InternalIntv", Field<&T::InternalIntlvIndex>(), K::Index), {"Auto", "1", "2", "4"}));
    add(Row("CB_ExternalIntv", Field<&T::EnableExternalIntlv>(), K::Box));
    add(Listed(Row("ComboBox_ExternalIntv", Field<&T::ExternalIntlvIndex>(), K::Index), {"Auto", "1", "2", "4"}));
    // With the option off, collection stores position 0, which is "1/4".
    add(Gated(Listed(Row("ComboBox_SpareRatio", Field<&T::SpareRatioIndex>(), K::Index),
                     {"1/4", "1/8", "1/16", "1/32", "1/64", "1/96"}),
              On<&S::ShowSpareRatio>, OffRule::Fixed, 0));
    add(Ranged(Row("EDT_SpareRatio", Field<&T::SpareRatio>(), K::Decimal), "999,4", 3));
    add(Listed(Row("ComboBox_PCIeSpeed", Field<&T::PCIeSpeedIndex>(), K::Index), {"Gen 1", "Gen 2", "Gen 3"}));
    // The lane count is 1 shifted left by the position, so "X4" is stored as 2.
    add(Listed(Row("ComboBox_PCIeLane", Field<&T::PCIeLaneIndex>(), K::Index), {"X1", "X2", "X4"}));
    // OffRule::Fixed writes a number through SetInt. This text field uses Kept instead, and its
    // stored text survives a Save while the option is off.
    add(Gated(Admits(Row("EDT_VemoComponentId", Field<&T::VemoComponentID>(), K::Text), 8),
              On<&S::ShowVemoComponentId>, OffRule::Kept));
    add(Admits(Row("EDT_Guid", Field<&T::GUID>(), K::Text), 32));
    add(Row("CB_Format", Field<&T::FormatSet>(), K::Box));
    add(Row("CheckBox_Update_OUISN", Field<&T::EnableUpdateOui>(), K::Box));
    add(Admits(Row("Edit_NGUIDSN", Field<&T::OuiNGUID>(), K::Text), 32));
    add(Admits(Row("Edit_EUI64SN", Field<&T::OuiEUI64>(), K::Text), 16));
    add(Admits(Row("Edit_OUISN", Field<&T::Oui>(), K::Text), 6));
    add(Row("CB_OutputUART", Field<&T::EnOutputUART>(), K::Box));
    // The position can be read as two bits, L0s as 1 and L1 as 2, which makes "L0s & L1" equal to
    // 3. Reordering the items would break that.
    add(Listed(Row("ComboBox_ASPMSupport", Field<&T::ASPMSupport>(), K::Index), {"No", "L0s", "L1", "L0s & L1"}));
    add(Row("CB_ASPM_L11Support", Field<&T::ASPM_L1_1>(), K::Box));
    add(Row("CB_ASPM_L12Support", Field<&T::ASPM_L1_2>(), K::Box));
    add(Row("CheckBox_KeepCID", Field<&T::FFUKeepCID>(), K::Box));
    add(Admits(Row("Edit_PciVID", Field<&T::PCIVendorID>(), K::Text), 4));
    add(Admits(Row("Edit_PciDID", Field<&T::PCIDeviceID>(), K::Text), 4));
    add(Admits(Row("Edit_PciSSVID", Field<&T::PCISubsystemVendorID>(), K::Text), 4));
    add(Admits(Row("Edit_PciSSID", Field<&T::PCISubSystemID>(), K::Text), 4));
    add(Gated(Row("CheckBox_PreCR", Field<&T::EnPreCR>(), K::Box), On<&S::ShowPreCR>, OffRule::Fixed, 0));
    add(Listed(Row("ComboBox_PS0SysClock", Field<&T::PS0SysClock>(), K::Index), sys));
    add(Listed(Row("ComboBox_PS0LDPCClock", Field<&T::PS0LDPCClock>(), K::Index), ldpc));
    add(Listed(Row("ComboBox_PS0FlashClock", Field<&T::PS0FlashClock>(), K::Index), ldpc));
    add(Listed(Row("ComboBox_PS1SysClock", Field<&T::PS1SysClock>(), K::Index), sys));
    add(Listed(Row("ComboBox_PS1LDPCClock", Field<&T::PS1LDPCClock>(), K::Index), ldpc));
    add(Listed(Row("ComboBox_PS1FlashClock", Field<&T::PS1FlashClock>(), K::Index), ldpc));
    add(Listed(Row("ComboBox_PS2SysClock", Field<&T::PS2SysClock>(), K::Index), sys));
    add(Listed(Row("ComboBox_PS2LDPCClock", Field<&T::PS2LDPCClock>(), K::Index), ldpc));
    add(Listed(Row("ComboBox_PS2FlashClock", Field<&T::PS2FlashClock>(), K::Index), ldpc));
    add(Listed(Row("ComboBox_PS5SysClock", Field<&T::PS5SysClock>(), K::Index), sys));
    add(Listed(Row("ComboBox_PS5LDPCClock", Field<&T::PS5LDPCClock>(), K::Index), ldpc));
    add(Listed(Row("ComboBox_PS5FlashClock", Field<&T::PS5FlashClock>(), K::Index), ldpc));
    add(Row("CB_EnThermalThrottle", Field<&T::EnThermalThrottle>(), K::Box));
    // Each MT limit has two fields, a list position counted from 50 and a value in the edits
    // below. A limit of 60 is position 10 in MT1 but 60 in MT1Value. Collection stores both as
    // they stand and does not derive one from the other.
    add(Listed(Row("ComboBox_MT1", Field<&T::MT1>(), K::Index), Numbered(50, 115, "%d C")));
    add(Listed(Row("ComboBox_MT2", Field<&T::MT2>(), K::Index), Numbered(50, 120, "%d C")));
    add(Listed(Row("ComboBox_MT3", Field<&T::MT3>(), K::Index), Numbered(50, 130, "%d C")));
    add(Ranged(Row("EDT_MT1", Field<&T::MT1Value>(), K::Decimal), "115,50", 3));
    add(Ranged(Row("EDT_MT2", Field<&T::MT2Value>(), K::Decimal), "120,50", 3));
    add(Ranged(Row("EDT_MT3", Field<&T::MT3Value>(), K::Decimal), "130,50", 3));
    // This list starts at 0, so position and value are the same number, and the fixed 0 reads the
    // same either way.
    add(Gated(Listed(Row("ComboBox_NPSS", Field<&T::NPSS>(), K::Index), Numbered(0, 4, "%d")), On<&S::EnModifyNPSS>,
              OffRule::Fixed, 0));
    add(Admits(Row("Edit_NVMeVID", Field<&T::NVMeVendorID>(), K::Text), 4));
    add(Admits(Row("Edit_NVMeSSVID", Field<&T::NVMeSSVID>(), K::Text), 4));
    add(Gated(Listed(Row("ComboBox_SmartTemperature", Field<&T::SmartTemperatureOption>(), K::Index),
                     {"Default", "Fix", "Clamp"}),
              SmartTemperatureOffered, OffRule::Kept));
    add(Gated(Admits(Row("Edit_SmartTemperatureValue", Field<&T::SmartTemperatureValue>(), K::Text), 3),
              SmartTemperatureOffered, OffRule::Kept));
    static const char* const kOffsets[] = {"EDT_TemperatureOffsetA1", "EDT_TemperatureOffsetA2", "EDT_TemperatureOffsetA3",
                                           "EDT_TemperatureOffsetA4", "EDT_TemperatureOffsetA5", "EDT_TemperatureOffsetA6"};
    // The control names count from 1 and the array from 0: "EDT_TemperatureOffsetA1" is element 0
    // and "EDT_TemperatureOffsetA6" is element 5.
    for (std::size_t i = 0; i < 6; ++i)
        add(Gated(Ranged(Row(kOffsets[i], ElementField<&T::SmartTemperatureOffsetA>(i), K::Decimal), "255", 3),
                  On<&S::ShowSmartTemperatureOffset>, OffRule::Kept));
    // The fixed value is 1 here, as for CacheProgram and EnableAPSTA below: hiding the control
    // turns the setting on at collection. The other fixed rows store 0.
    add(Gated(Row("CheckBox_ModifyISPCID", Field<&T::ModifyISPCID>(), K::Box), On<&S::ShowModifyISPCID>, OffRule::Fixed, 1));
    add(Gated(Row("CheckBox_EnableNameSpace", Field<&T::MultiNameSpace>(), K::Box), On<&S::ShowMultiNameSpace>, OffRule::Fixed, 0));
    add(Gated(Row("CheckBox_DisableHMB", Field<&T::DisableHMB>(), K::Box), On<&S::ShowDisableHMB>, OffRule::Fixed, 0));
    add(Gated(Row("CheckBox_ModifyVDT", Field<&T::ModifyVDT>(), K::Box), On<&S::ShowModifyVDT>, OffRule::Fixed, 0));
    add(Row("CheckBox_ClockPowerManagement", Field<&T::ClockPowerManagement>(), K::Box));
    add(Gated(Row("CheckBox_CacheProgram", Field<&T::CacheProgram>(), K::Box), On<&S::ShowCacheProgram>, OffRule::Fixed, 1));
    // Five rows hang on the Vornick option, from here to AsicShutdown. They are Kept, so switching
    // the option off leaves the values of a loaded record untouched.
    add(Gated(Row("CheckBox_WatchDog", Field<&T::WatchDog>(), K::Box), On<&S::Vornick>, OffRule::Kept));
    add(Gated(Row("CheckBox_BackgroundGC", Field<&T::BackgroundGC>(), K::Box), On<&S::Vornick>, OffRule::Kept));
    add(Gated(Row("CheckBox_CacheRead", Field<&T::CacheRead>(), K::Box), On<&S::Vornick>, OffRule::Kept));
    add(Gated(Row("CheckBox_ReadScrub", Field<&T::ReadScrub>(), K::Box), On<&S::Vornick>, OffRule::Kept));
    add(Gated(Listed(Row("ComboBox_ASIC_Level_SD", Field<&T::AsicShutdown>(), K::Index), Numbered(50, 135, "%d C")),
              On<&S::Vornick>, OffRule::Kept));
    add(Gated(Listed(Row("ComboBox_OEMSecurity", Field<&T::Security>(), K::Index), {"Non TCG", "Opal", "eDrive", "Pyrite"}),
              On<&S::ShowSecurity>, OffRule::Fixed, 0));
    add(Gated(Row("CheckBox_SupportRPMB", Field<&T::SupportRPMB>(), K::Box), On<&S::ShowSupportRPMB>, OffRule::Fixed, 0));
    add(Gated(Row("CB_EnableAPSTA", Field<&T::EnableAPSTA>(), K::Box), On<&S::ShowEnableAPSTA>, OffRule::Fixed, 1));
    add(Gated(Row("CB_SupportATAPassThrough", Field<&T::SupportATAPassthrough>(), K::Box), On<&S::ShowATAPassThrough>, OffRule::Fixed, 0));
    add(Gated(Row("CB_IrstCmdEnable", Field<&T::EnabledIrstPassthrough>(), K::Box), On<&S::ShowIrstPassthrough>, OffRule::Fixed, 0));
    add(Gated(Row("CB_IdleGC", Field<&T::EnabledIdleGC>(), K::Box), On<&S::ShowIdleGC>, OffRule::Fixed, 0));
    add(Gated(Row("CB_WriteProtect", Field<&T::EnableWriteProtect>(), K::Box), On<&S::ShowEnableWriteProtect>, OffRule::Fixed, 0));
    add(Gated(Row("CB_BdbScan", Field<&T::EnableBdgScan>(), K::Box), On<&S::ShowEnableBdgScan>, OffRule::Fixed, 0));
    // Count rows are shown like Decimal rows but parsed back with ParseDec32 instead of
    // ParseSignedDec. Choose the kind by whether the field may hold a signed number.
    add(Gated(Admits(Row("EDT_FixModeEraseCntTH", Field<&T::FixModeEraseCntTH>(), K::Count), 4), On<&S::ShowFixModeEraseCntTH>, OffRule::Kept));
    add(Gated(Listed(Row("CMB_SeqReadTH", Field<&T::SeqReadTH>(), K::Index), {"0:64KB", "1:32KB"}), On<&S::ShowSeqReadTH>, OffRule::Kept));
    add(Gated(Ranged(Row("EDT_PeCycle", Field<&T::PeCycle>(), K::Count), "65535,1", 5), On<&S::ShowPeCycle>, OffRule::Kept));
    add(Gated(Ranged(Row("EDT_WarningTemp", Field<&T::WarningTemp>(), K::Count), "150,1", 3), On<&S::ShowWarningTemp>, OffRule::Kept));
    add(Gated(Ranged(Row("EDT_CriticalTemp", Field<&T::CriticalTemp>(), K::Count), "150,1", 3), On<&S::ShowCriticalTemp>, OffRule::Kept));
    add(Gated(Admits(Row("EDT_PS4MaxPower", Field<&T::PS4MaxPower>(), K::Count), 4), On<&S::ShowPs4MaxPower>, OffRule::Kept));
    add(Gated(Row("CB_BypassExtPwrDn", Field<&T::BypassExtPwrDn>(), K::Box), On<&S::ShowBypassExtPwrDn>, OffRule::Fixed, 0));
    // One option gates the three key boxes, so with it off a single collection clears them
    // together, whatever the record held before.
    add(Gated(Row("CB_DownloadEfuseKey", Field<&T::DownloadEfuseKey>(), K::Box), On<&S::ShowEfuseSecurity>, OffRule::Fixed, 0));
    add(Gated(Row("CB_ProgramEfuseKey", Field<&T::ProgramEfuseKey>(), K::Box), On<&S::ShowEfuseSecurity>, OffRule::Fixed, 0));
    add(Gated(Row("CB_ProgramProductionKey", Field<&T::ProgramProductionKey>(), K::Box), On<&S::ShowEfuseSecurity>, OffRule::Fixed, 0));
    add(Row("CB_EnFWAuthentication", Field<&T::EnableFWAuth>(), K::Box));
    add(Row("CheckBox_CCCleanCopyCompare", Field<&T::ClearCopyCompare>(), K::Box));
    add(Listed(Row("ComboBox_CCPattern", Field<&T::Pattern>(), K::Index),
               {"0~255", "0x00", "0xFF", "0x55", "0xAA", "0x5A", "0xA5", "Random"}));
    // A track bar is handled as an Index row, its position being the stored number. Both bars are
    // collected whichever range button is selected; RangeType records the selection.
    add(Row("TrackBar_CCRangeByPercent", Field<&T::Percentage>(), K::Index));
    add(Row("TrackBar_CCRangeByMB", Field<&T::MB>(), K::Index));
    return t;
}

std::string Decimal(std::int64_t v) { return std::to_string(v); }

}  // namespace

std::span<const ParameterRow> ParameterRows() {
    // Built on the first call and not changed afterwards, so the span returned here and the
    // pointers from FindParameterRow stay valid while the program runs.
    static const std::vector<ParameterRow> rows = BuildRows();
    return rows;
}

const ParameterRow* FindParameterRow(std::string_view control) {
    // An exact, case-sensitive search from the front. Controls handled by name outside the table,
    // such as "ComboBox_DiskSize", give a null pointer, so callers must test the result.
    for (const auto& r : ParameterRows())
        if (control == r.control) return &r;
    return nullptr;
}

PageValues UpdateParameterPage(const T& record, const S& s) {
    PageValues page;
    for (const auto& row : ParameterRows()) {
        // A fresh value for each row: the member that matches the row's kind is filled and the
        // others keep their defaults. CollectParameterPage must read the same member back.
        ControlValue v;
        switch (row.kind) {
            // Any non-zero number shows as checked, but collection writes 1. A stored 2 therefore
            // becomes 1 after a load and a Save.
            case ControlKind::Box: v.checked = settings::GetInt(row.field, record) != 0; break;
            case ControlKind::Index: v.index = static_cast<int>(settings::GetInt(row.field, record)); break;
            case ControlKind::Text: v.text = settings::GetText(row.field, record); break;
            case ControlKind::Decimal:
            case ControlKind::Count: v.text = Decimal(settings::GetInt(row.field, record)); break;
        }
        // Cache program is stored as 1 while its option is off; the box shows that.
        if (row.off == OffRule::Fixed && row.option && !row.option(s) && std::string_view(row.control) == "CheckBox_CacheProgram")
            v.checked = true;
        page[row.control] = std::move(v);
    }
    // The option picks which edits carry the IEEE text: "EDT_Oui" with two extension edits, or
    // "Edit_IEEE" alone. CollectParameterPage must branch on the same option, or it would read
    // edits that were not filled.
    if (s.Eui64ByNvme) {
        page["EDT_Oui"].text = record.IEEE;
        // Without ManualExtID the edit shows an extension derived from the first serial number
        // instead of the stored one. Collection stores what the edit holds, so the derived text
        // replaces the old ExtID on Save.
        page["EDT_ExtId"].text = s.ManualExtID ? std::string(record.ExtID) : ExtIdFromBeginSn(record.SERIALBEGIN);
        page["EDT_VsExtId"].text = record.VsExtID;
    } else {
        page["Edit_IEEE"].text = record.IEEE;
    }
    // EUI64 is collected in every case, so its edit holds it even while it is not shown.
    page["Edit_EUI64"].text = record.EUI64;
    page["RB_FAT32"].checked = record.FormatFS == 0;
    page["RB_NTFS"].checked = record.FormatFS == 1;
    // The three conditions cover each number once, so exactly one button is checked. A stored 5
    // shows as exFAT and is collected as 2.
    page["RB_exFAT"].checked = record.FormatFS != 0 && record.FormatFS != 1;
    page["RadioButton_CCRangeByPercent"].checked = record.RangeType == 0;
    page["RadioButton_CCRangeByMB"].checked = record.RangeType != 0;
    // The record holds the bare number: 5 is shown as "5%", and PercentFromText takes it back on
    // collection.
    page["CMB_SlcNsPercentage"].text = std::to_string(record.SlcNsPercentage) + "%";
    return page;
}

// Expects a page with its controls filled in. The record is updated in place, and fields that
// neither a row nor the lines after the loop touch keep their values.
void CollectParameterPage(const PageValues& page, const S& s, bool thermalPanelVisible, T& record) {
    auto at = [&page](std::string_view name) -> ControlValue {
        auto it = page.find(name);
        // A control missing from the page counts as a default value and is not skipped, so it
        // overwrites its field. A partly filled page would lose settings this way.
        return it == page.end() ? ControlValue{} : it->second;
    };
    for (const auto& row : ParameterRows()) {
        if (row.option && !row.option(s)) {
            // With the gate closed, Fixed stores its value and Kept stores nothing, and both then
            // skip the page. Always goes on and collects the control as if the gate were open.
            if (row.off == OffRule::Fixed) settings::SetInt(row.field, record, row.fixedValue);
            if (row.off != OffRule::Always) continue;
        }
        ControlValue v = at(row.control);
        switch (row.kind) {
            case ControlKind::Box: settings::SetInt(row.field, record, v.checked ? 1 : 0); break;
            case ControlKind::Index: settings::SetInt(row.field, record, v.index); break;
            case ControlKind::Text: settings::SetText(row.field, record, v.text); break;
            case ControlKind::Decimal:
                settings::SetInt(row.field, record, ParseSignedDec(v.text, static_cast<int>(v.text.size())));
                break;
            case ControlKind::Count:
                settings::SetInt(row.field, record, ParseDec32(v.text, static_cast<int>(v.text.size())));
                break;
        }
    }
    // Must follow the loop, which has just refreshed SNINDEX. Position 16 gives a length of 20.
    record.SNLength = record.SNINDEX + 4;
    // The position refers to the list offered for the current method. For method 4 it selects the
    // sector count directly, so 2 means "325GB" and 634909968 sectors.
    record.DiskSizeIndex = at("ComboBox_DiskSize").index;
    // Also depends on the loop, for EnThermalThrottle. A hidden panel forces ThermalThrottleOn to
    // 0 while EnThermalThrottle keeps the state of its box, so the two can differ.
    record.ThermalThrottleOn = (thermalPanelVisible && record.EnThermalThrottle) ? 1 : 0;
    auto setText = [&record](auto field, const std::string& text, std::size_t width) {
        // Text beyond the width is cut without a message: a seven-character IEEE entry loses its
        // last character. Taking the smaller length leaves shorter text whole.
        settings::SetText(field, record, text.substr(0, std::min(text.size(), width)));
    };
    // With the option off, ExtID and VsExtID are not written and keep what the record had.
    if (s.Eui64ByNvme) {
        setText(Field<&T::IEEE>(), at("EDT_Oui").text, 6);
        setText(Field<&T::ExtID>(), at("EDT_ExtId").text, 10);
        setText(Field<&T::VsExtID>(), at("EDT_VsExtId").text, 16);
    } else {
        setText(Field<&T::IEEE>(), at("Edit_IEEE").text, 6);
    }
    setText(Field<&T::EUI64>(), at("Edit_EUI64").text, 16);
    // Tested in order, so a page with neither FAT32 nor NTFS checked stores 2, the exFAT value,
    // even if no button is checked at all.
    record.FormatFS = at("RB_FAT32").checked ? 0 : at("RB_NTFS").checked ? 1 : 2;
    // Likewise, a page without the percent button checked stores 1, the range by MB.
    record.RangeType = at("RadioButton_CCRangeByPercent").checked ? 0 : 1;
    record.SlcNsPercentage = PercentFromText(at("CMB_SlcNsPercentage").text);
}

}  // namespace fabtool::ui::parameter

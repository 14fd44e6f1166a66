/*
 * Turns the system options into a description of the option page: which controls are visible or
 * ticked, which captions and layout flags apply, and which handler names go with them. A table
 * pairs conditions with control names, and DependSystemIniToUpdateUIorOption walks it before
 * settling the cases that need more than a condition. The work is done on a copy of the options,
 * which goes back in the result with the run options of boxes not offered set to zero and the
 * time-out normalised. Controls are only named here, not touched.
 */
#include "OptionControls.h"

namespace fabtool::settings {

namespace {

using S = SYSTEM_INI;

// Makes a plain function out of one option member, with the signature the lambdas in the table
// also have. Any nonzero value counts as on, not just 1.
template <auto Member>
bool On(const S& s) { return s.*Member != 0; }

// Shared by two table rows, the time-out rule and the oneButtonRdtAtTop570 flag, so a change here
// moves all four together.
bool OneButtonRdt(const S& s) { return s.ShowOneButtonShowRDTResult || s.GribbeltMPMode; }

// Built on the first call and kept until the program ends, so references and spans to the rows
// stay valid. A control may stand in several rows: CheckBox_RDTResultSaveAll has two HideOnly
// rows, and either condition alone hides it. With a ShowOrHide row for the same control, the later
// row would overwrite the earlier result.
const std::vector<OptionControlRow>& Rows() {
    static const std::vector<OptionControlRow> rows = {
        {On<&S::ShowGUID>, {"PL_Guid"}},
        {On<&S::TesterSetting>, {"PL_TesterSet"}, ControlRule::ShowOnly},
        {On<&S::ShowTesterDebug>, {"GroupBox_TesterDebugSection"}, ControlRule::ShowOnly},
        {On<&S::ShowOneSlotTesterDebug>, {"GroupBox_OneSlot582Tester"}, ControlRule::ShowOnly},
        {On<&S::ShowDoNotPowerOff>, {"CB_DoNotPowerOff"}},
        {[](const S& s) { return s.ENABLEBARCODE || s.AutoBarCode; }, {"Button_ShowBarcodeInput"}},
        {On<&S::ShowRepeatMP>, {"CheckBox_RepeatMP"}},
        {On<&S::ShowDisableTranAdj>, {"CB_DisableTranAdj"}},
        {On<&S::ShowCHCEMap>, {"GroupBoxCHCEMap"}},
        {On<&S::EditLightSwitch>, {"BTN_LsEditor"}},
        {On<&S::Eui64ByNvme>, {"PL_Eui64ByNvme"}},
        {[](const S& s) { return !s.Eui64ByNvme; }, {"PL_IEEE"}},
        {On<&S::ShowVemoComponentId>, {"PL_VemoComponentId"}},
        {On<&S::ShowMostUsedCID>,
         {"Label_PCIeSpeed", "ComboBox_PCIeSpeed", "ComboBox_PCIeLane", "Label_IEEE", "Edit_IEEE", "Label_IEEE_Length",
          "GroupBox_CID"}},
        {On<&S::ShowSpareRatio>, {"Label_SpareRatio"}},
        {[](const S& s) { return s.ShowSpareRatio && s.ManualSpareRatio; }, {"EDT_SpareRatio", "LB_SpareRatio2"}},
        {[](const S& s) { return s.ShowSpareRatio && !s.ManualSpareRatio; }, {"ComboBox_SpareRatio"}},
        {On<&S::FWAuthentication>, {"Button_FWAuthentication", "CB_EnFWAuthentication"}},
        {On<&S::ReadRDTThenPowerOff>, {"CheckBox_RDTResultSaveAll"}, ControlRule::HideOnly},
        {On<&S::ShowTestTester>, {"CheckBox_StopTestTester", "Button_TestTester", "Button_TestRDTPowerOnOff"}},
        {[](const S& s) { return !s.EnProductionMode; }, {"CB_ChkRDTMode"}},
        {OneButtonRdt, {"Button_OneButtonRDTResult"}},
        {OneButtonRdt,
         {"GroupBox_PCIeTesterPowerRDTPage", "CheckBox_RDTResultSaveAll", "Button_SaveRDTResult", "Button_ShowRDTResult"},
         ControlRule::HideOnly},
        {On<&S::EnCheckProgTime>,
         {"CheckBox_TestWritePerformance", "Label_MinSpeed", "Edit_WritePerformanceRequire", "Label_MBPerSecond"}},
        {On<&S::ShowStaticSlcCnt>, {"PL_StaticSlcCnt"}},
        {On<&S::ShowScanBadCount>, {"Label_ScanBadCount", "ComboBox_ScanBadCount"}},
        {On<&S::ShowFFU>, {"Button_FFU"}},
        {On<&S::ShowCheckTProg>, {"CB_CheckTProg"}},
        {On<&S::ShowSlcTProgSorting>, {"CB_SlcTProgSorting", "EDT_SlcTprog", "LB_SlcTprog2"}},
        {On<&S::ShowTlcTProgSorting>, {"CB_TlcTProgSorting", "EDT_TlcTprog", "LB_TlcTprog2"}},
        {On<&S::ShowSlcNsPercentage>, {"CB_SlcNsPercentage", "CMB_SlcNsPercentage"}},
        {On<&S::ShowCheckPCIeLane>, {"CheckBox_CheckPCIeLane"}},
        {On<&S::MpNoResetCPU>, {"CB_MpNoResetCPU"}},
        {On<&S::ShowDownloadSPI>, {"CB_DownloadSPI"}},
        {On<&S::ShowEfuseSecurity>, {"CB_DownloadEfuseKey", "CB_ProgramEfuseKey", "CB_ProgramProductionKey"}},
        {On<&S::ShowAutoSaveRDTResult>, {"CB_AutoSaveRDTResult"}},
        {On<&S::ShowMultiNameSpace>, {"CheckBox_EnableNameSpace"}},
        {[](const S& s) { return s.Show4KChunk && !s.SecondFirmwareLayout; }, {"CheckBox_Enable4KChunk"}},
        {On<&S::ShowCacheProgram>, {"CheckBox_CacheProgram"}},
        {On<&S::ShowModifyISPCID>, {"CheckBox_ModifyISPCID"}},
        {On<&S::ShowDisableHMB>, {"CheckBox_DisableHMB"}},
        {On<&S::ShowPowerClock>, {"PL_PowerClock"}},
        {On<&S::ShowThermalThrottle>, {"PL_ThermalThrottle"}},
        {On<&S::ShowSmartTemperature>, {"PL_SmartTemperatureOffset"}},
        {On<&S::ShowSmartTemperatureOffset>, {"BTN_TemperatureOffsetSet"}},
        {[](const S& s) { return s.ShowThermalThrottle || s.ShowSmartTemperature || s.ShowSmartTemperatureOffset; },
         {"PL_SmartThermal"}},
        {On<&S::ENABLENETCONNECT>, {"GroupBox_TCPIP"}},
        {On<&S::ShowEraseWholeCard>, {"CB_EraseWholeCard"}},
        {On<&S::ShowWholeCardSLC>, {"CheckBox_WholeCardSLC"}},
        {On<&S::ShowModifyVDT>, {"CheckBox_ModifyVDT", "Button_SetVDT"}},
        {On<&S::ShowPreCR>, {"CheckBox_PreCR"}},
        {[](const S& s) { return s.ShowDisableODT || s.ShowRWODTAlwaysOn; }, {"CheckBox_DisableODT"}},
        {On<&S::ShowSecurity>, {"Label_OEMSecurity", "ComboBox_OEMSecurity"}},
        {On<&S::ShowSupportPSID>, {"BTN_SetPSID"}},
        {On<&S::EnableLoadPSID>, {"CB_PsidFromFile"}},
        {On<&S::ShowSupportRPMB>, {"CheckBox_SupportRPMB"}},
        {On<&S::ShowEnableAPSTA>, {"CB_EnableAPSTA"}},
        {On<&S::ShowATAPassThrough>, {"CB_SupportATAPassThrough"}},
        {On<&S::ShowIrstPassthrough>, {"CB_IrstCmdEnable"}},
        {On<&S::ShowIdleGC>, {"CB_IdleGC"}},
        {On<&S::ShowEnableWriteProtect>, {"CB_WriteProtect"}},
        {On<&S::ShowEnableBdgScan>, {"CB_BdbScan"}},
        {On<&S::ShowFixModeEraseCntTH>, {"PL_FixModeEraseCntTH"}},
        {On<&S::ShowSeqReadTH>, {"PL_SeqReadTH"}},
        {On<&S::ShowPeCycle>, {"PL_PeCycle"}},
        {On<&S::ShowWarningTemp>, {"PL_WarningTemp"}},
        {On<&S::ShowCriticalTemp>, {"PL_CriticalTemp"}},
        {On<&S::ShowPs4MaxPower>, {"PL_PS4MaxPower"}},
        {On<&S::ShowBypassExtPwrDn>, {"CB_BypassExtPwrDn"}},
        {On<&S::FixPortEnable>, {"BTN_FixPort"}},
        {On<&S::FormatEnable>, {"GB_FormatDisk", "CB_Format", "LB_FormatLabel", "EDT_FormatLabel"}},
        {On<&S::ManualMagTable>, {"CB_MagTableFile", "EDT_MagTableFile", "BTN_LoadMagTable"}},
        {On<&S::ShowEnableCER>, {"CheckBox_EnableCER"}},
        {On<&S::ShowUpdateOUI>, {"PL_SNGUID"}},
    };
    return rows;
}

// A box offered by its Show option and ticked by its run option; when not offered, the run
// option is cleared so that no hidden control can switch a run mode on.
void OfferedBox(OptionControlState& st, bool offered, const char* control, std::int32_t& option) {
    st.visible[control] = offered;
    // The option is a reference into the result's own options, so clearing it changes what the
    // caller gets back. An offered option of 3 ticks the box and stays 3; one not offered becomes
    // 0 and gets no checked entry.
    if (offered) st.checked[control] = option != 0;
    else option = 0;
}

}  // namespace

std::span<const OptionControlRow> OptionControlRows() { return Rows(); }

// Zero selects the mode's default and too small a value is replaced by 150, negative ones
// included. The limits differ by mode: 35 stays 35 in one-button mode but becomes 150 otherwise.
// Applying the rule again in the same mode changes nothing.
std::int32_t NormalisedForceCutOffTimeOut(const SYSTEM_INI& s) {
    std::int32_t t = s.ForceCutOffTimeOut;
    if (OneButtonRdt(s)) return t == 0 ? 60 : (t < 30 ? 150 : t);
    return t == 0 ? 600 : (t < 40 ? 150 : t);
}

OptionControlState DependSystemIniToUpdateUIorOption(const SYSTEM_INI& options) {
    OptionControlState st;
    // Copied first, so the clearing and normalising below leave the caller's options as they were.
    st.options = options;
    S& s = st.options;
    for (const auto& row : Rows()) {
        bool on = row.condition(s);
        for (const char* control : row.controls) {
            // ShowOrHide writes an entry either way, while the other two rules write one only when
            // the condition holds. With EditLightSwitch at 0, BTN_LsEditor is set to false; with
            // TesterSetting at 0, PL_TesterSet gets no entry at all.
            if (row.rule == ControlRule::ShowOrHide) st.visible[control] = on;
            else if (on) st.visible[control] = row.rule == ControlRule::ShowOnly;
        }
    }
    if (s.ShowTesterDebug || s.ShowOneSlotTesterDebug) st.clientWidth = 1330;
    st.testerSetPlaced = s.TesterSetting != 0;
    // Only ever ticks: with SaveLogFile at 0 there is no entry, which is not the same as an entry
    // of false.
    if (s.SaveLogFile) st.checked["CB_EnableLog"] = true;
    st.eui64PanelToFront = s.Eui64ByNvme != 0;
    // With Eui64ByNvme on, ManualExtID is what keeps the field editable; with it off, the flag is
    // false whatever ManualExtID holds.
    st.extIdReadOnly = s.Eui64ByNvme && !s.ManualExtID;
    st.oneButtonRdtAtTop570 = OneButtonRdt(s);

    // From here on OfferedBox may zero run options. The table conditions were evaluated before
    // that, so they saw the options as passed in.
    OfferedBox(st, s.ENABLECLEARSMARTFEATURE || s.ENABLECLEARSMARTTOOL, "CheckBox_ClearSmart", s.DoClearSmart);
    // Cleared whether offered or not: a hidden box must not leave a write-speed test switched on.
    st.checked["CheckBox_TestWritePerformance"] = false;
    // Added unconditionally, whereas the next two handler names depend on their Show or ENABLE
    // option. Names are appended in this order.
    st.handlers.emplace_back("CheckBox_TestWritePerformanceClick");
    OfferedBox(st, s.ShowUseInboxDriver != 0, "CheckBox_SupportInboxDiver", s.UseInboxDriver);
    if (s.ShowUseInboxDriver) st.handlers.emplace_back("CheckBox_SupportInboxDiverClick");
    // Set when the thermal-throttle panel is hidden but at least one of the two temperature
    // options still shows something in PL_SmartThermal.
    st.smartPanelsMoveUp = !s.ShowThermalThrottle && (s.ShowSmartTemperature || s.ShowSmartTemperatureOffset);
    // True just when the table shows PL_SmartTemperatureOffset but hides BTN_TemperatureOffsetSet.
    st.offsetPanelMovesLeft = !s.ShowSmartTemperatureOffset && s.ShowSmartTemperature;
    if (s.ENABLENETCONNECT) st.handlers.emplace_back("TCPIPInit");
    OfferedBox(st, s.ShowEraseSystemBlock != 0, "CheckBox_EraseSysBlock", s.DoEraseSysBlock);
    OfferedBox(st, s.ShowDumpSysBlock != 0, "CB_DumpSystemBlock", s.DoDumpSysBlock);
    // OfferedBox leaves out the checked entry when a box is not offered; this box gets an explicit
    // false instead.
    if (!s.ShowDumpSysBlock) st.checked["CB_DumpSystemBlock"] = false;
    OfferedBox(st, s.ShowOnlyCheckB1xMix != 0, "CheckBox_OnlyCheckIfSameGrade", s.OnlyCheckB1xSameGrade);
    st.visible["Label_DoNotCheckB1xMix"] = s.ShowOnlyCheckB1xMix && !s.CheckB1xMix;

    // The firmware line's own boxes are offered exactly when the configuration reader reads
    // their settings, so no box shows a value that a save would not keep.
    bool ownFirmware = s.Vornick && !s.Ravenx && !s.TypeFolderFound;
    // Needs all three conditions, while the four boxes below depend on Vornick alone and so stay
    // visible with Ravenx or TypeFolderFound set.
    st.visible["CheckBox_DownloadWDMPISP"] = ownFirmware;
    for (const char* control : {"CheckBox_WatchDog", "CheckBox_BackgroundGC", "CheckBox_CacheRead", "CheckBox_ReadScrub"})
        st.visible[control] = s.Vornick != 0;
    // Writes only true; when the condition fails, the label and its combo box get no entry from
    // here.
    if (ownFirmware) st.visible["Label_ASIC_Level_SD"] = st.visible["ComboBox_ASIC_Level_SD"] = true;
    // Cannot hold together with ownFirmware, since the two need opposite Ravenx values. Only the
    // caption changes: whether the box is visible was settled by its table row.
    if (s.Vornick && s.Ravenx && !s.TypeFolderFound) st.captions["CheckBox_Enable4KChunk"] = "Enable Raid";

    // Stored in the returned options, so a caller reading them gets the normalised value, for
    // example 600 for a 0 outside one-button mode.
    s.ForceCutOffTimeOut = NormalisedForceCutOffTimeOut(s);
    st.copyConfigFromPath = s.IsLoadConfigFrom != 0;
    return st;
}

}  // namespace fabtool::settings

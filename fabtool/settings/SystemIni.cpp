/*
 * Loads and saves the station options of System.ini and FlashSet.ini from tables that tie a
 * section and key to a field of SYSTEM_INI. ReadSystemIni walks the table in order, and that order
 * matters: the firmware folder choice runs in the middle of it, and later rows take defaults or
 * gates from what it found. Rules between options are applied after the last key, then
 * FlashSet.ini and the flash database version are added, and the finished copies replace the
 * caller's record and extras. The writers walk the same tables; two setters change one option
 * each.
 */
#include "SystemIni.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "FlashDatabase.h"
#include "GenericHelpers.h"
#include "SettingsPaths.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

namespace fabtool::settings {
namespace fs = std::filesystem;
using platform::Expected;
using platform::IniFile;
using platform::MakeError;

namespace {

// Defaults that depend on the firmware layout the folder choice found.
std::int32_t DefaultRdtResultSize(const SYSTEM_INI& r) { return r.SecondFirmwareLayout ? 3424 : 320; }
// A dynamic default replaces the row's fixed one, yet it is still just a default: ShowDisableHMB=0
// in the file wins even with the second layout. These functions read SecondFirmwareLayout, so a
// row that names one has to stand after the row at which ReadSystemIni runs ChooseFirmwareFolder;
// placed earlier it would see the initial zero and, for RDTResultSize, give 320 where 3424
// applies.
std::int32_t DefaultShowDisableHmb(const SYSTEM_INI& r) { return r.SecondFirmwareLayout ? 1 : 0; }
std::int32_t DefaultShowMultiNameSpace(const SYSTEM_INI& r) {
    return (r.SecondFirmwareLayout && !r.ChannelFW2) ? 1 : 0;
}
std::int32_t DefaultShowWriteProtectOrBdgScan(const SYSTEM_INI& r) {
    // With the second layout both are offered, whether or not the channel-type firmware is in use.
    return r.SecondFirmwareLayout ? 1 : 0;
}
// While ShowCheckTProg is off, the two sorting keys are neither read nor written: a
// ShowSlcTProgSorting=1 in the file has no effect and the field keeps its zero. The gate looks at
// the record being filled, so the ShowCheckTProg row must stay above the rows that use it.
bool GateCheckTProg(const SYSTEM_INI& r) { return r.ShowCheckTProg != 0; }
bool GateSecondLayout(const SYSTEM_INI& r) { return r.SecondFirmwareLayout != 0; }

// Row order is part of the logic. Rows are read from top to bottom, the ENLINUXDEBUG row triggers
// the folder choice, and the four kSysFolderChoice rows below it are skipped by the loop because
// ChooseFirmwareFolder reads them itself, in an order that depends on their values. Those four
// carry kSysNotWritten as well: the folder choice may overrule them, and a save would turn its
// finding into a configured value. A plain new key needs just a row here and a field in SYSTEM_INI
// to be loaded and saved.
const std::vector<SystemIniKey>& SystemTable() {
    // Built on first use and kept for the life of the program, which lets SystemIniKeys and
    // FindSystemIniKey hand out views and pointers into it. It is const, so no later change can
    // move the rows.
    static const std::vector<SystemIniKey> table = {
        {"FUNCTION", "ReadRDTByMP", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ReadRDTByMP>()},
        {"OPTION", "ShowAutoSaveRDTResult", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowAutoSaveRDTResult>()},
        {"FUNCTION", "EnableFWPretest", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::EnableFWPretest>()},
        {"FUNCTION", "EnabledPemuLog", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::EnabledPemuLog>()},
        {"FUNCTION", "ForcePS0Clock", KeyKind::Int, 0, "", Field<&SYSTEM_INI::ForcePS0Clock>()},
        {"FUNCTION", "ENLINUXDEBUG", KeyKind::Int, 0, "", Field<&SYSTEM_INI::ENLINUXDEBUG>()},
        {"OPTION", "Ravenx", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::Ravenx>(), nullptr, nullptr, kSysNotWritten | kSysFolderChoice},
        {"OPTION", "Vornick2", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::Vornick2>(), nullptr, nullptr, kSysNotWritten | kSysFolderChoice},
        {"OPTION", "Vornick", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::Vornick>(), nullptr, nullptr, kSysNotWritten | kSysFolderChoice},
        {"OPTION", "ChannelFW2", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ChannelFW2>(), nullptr, nullptr, kSysNotWritten | kSysFolderChoice},
        {"INITIAL", "IniName", KeyKind::Text, 0, "", Field<&SYSTEM_INI::IniName>()},
        {"INITIAL", "IsLoadConfigFrom", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::IsLoadConfigFrom>()},
        {"INITIAL", "LoadConfigName", KeyKind::Text, 0, "", Field<&SYSTEM_INI::LoadConfigName>()},
        {"INITIAL", "ConfigFromPath", KeyKind::Text, 0, "", Field<&SYSTEM_INI::ConfigFromPath>()},
        {"RS232", "ComportIndex", KeyKind::Int, 0, "", Field<&SYSTEM_INI::ComportIndex>()},
        {"RS232", "EnableUART", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::EnableUART>()},
        {"RS232", "RS232Parity", KeyKind::Int, 2, "", Field<&SYSTEM_INI::RS232Parity>()},
        {"RS232", "ComportDevice", KeyKind::Text, 0, "", Field<&SYSTEM_INI::ComportDevice>(), nullptr, nullptr, kSysNotWritten},
        {"TCP/IP", "IPHigh", KeyKind::Int, 127, "", Field<&SYSTEM_INI::IPHigh>()},
        {"TCP/IP", "IPMid1", KeyKind::Int, 0, "", Field<&SYSTEM_INI::IPMid1>()},
        {"TCP/IP", "IPMid2", KeyKind::Int, 0, "", Field<&SYSTEM_INI::IPMid2>()},
        {"TCP/IP", "IPLow", KeyKind::Int, 1, "", Field<&SYSTEM_INI::IPLow>()},
        {"TCP/IP", "Port", KeyKind::Int, 20000, "", Field<&SYSTEM_INI::Port>()},
        {"TCP/IP", "ServerListenAddress", KeyKind::Text, 0, "", Field<&SYSTEM_INI::ServerListenAddress>(), nullptr, nullptr, kSysNotWritten},
        {"FUNCTION", "ENABLENEWPSD", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ENABLENEWPSD>()},
        {"FUNCTION", "NEWPASSWORDSTR", KeyKind::Text, 0, "", Field<&SYSTEM_INI::NEWPASSWORDSTR>()},
        {"FUNCTION", "ShowTesterDebug", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowTesterDebug>()},
        {"FUNCTION", "ShowOneSlotTesterDebug", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowOneSlotTesterDebug>()},
        {"FUNCTION", "SetPMIC", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::SetPMIC>()},
        {"FUNCTION", "ENABLEBARCODE", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ENABLEBARCODE>()},
        {"FUNCTION", "SaveSHA256", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::SaveSHA256>()},
        {"FUNCTION", "ENABLECLEARSMARTFEATURE", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ENABLECLEARSMARTFEATURE>()},
        {"FUNCTION", "UseInboxDriver", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::UseInboxDriver>()},
        {"FUNCTION", "EnableDebugLog", KeyKind::Bool, 1, "", Field<&SYSTEM_INI::EnableDebugLog>()},
        {"FUNCTION", "ENABLENETCONNECT", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ENABLENETCONNECT>()},
        {"FUNCTION", "AUTOCONNECTNET", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::AUTOCONNECTNET>()},
        {"FUNCTION", "DoEraseSysBlock", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::DoEraseSysBlock>()},
        {"FUNCTION", "OnlyCheckB1xSameGrade", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::OnlyCheckB1xSameGrade>()},
        {"FUNCTION", "BetaPackage", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::BetaPackage>()},
        {"FUNCTION", "EnableRestoreInfo", KeyKind::Bool, 1, "", Field<&SYSTEM_INI::EnableRestoreInfo>()},
        {"FUNCTION", "CheckMPInfoAndInfoBlockData", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::CheckMPInfoAndInfoBlockData>()},
        {"FUNCTION", "DownloadMPISP", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::DownloadMPISP>()},
        {"FUNCTION", "TesterSetting", KeyKind::Int, 0, "", Field<&SYSTEM_INI::TesterSetting>()},
        {"FUNCTION", "TesterFixed", KeyKind::Int, 0, "", Field<&SYSTEM_INI::TesterFixed>()},
        {"FUNCTION", "SwapMode", KeyKind::Int, 0, "", Field<&SYSTEM_INI::SwapMode>()},
        {"FUNCTION", "EnableBrisvelTcpIp", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::EnableBrisvelTcpIp>()},
        {"FUNCTION", "StartPortIndex", KeyKind::Int, 0, "", Field<&SYSTEM_INI::StartPortIndex>()},
        {"OPTION", "PS0FlashClockChk", KeyKind::Int, 0, "", Field<&SYSTEM_INI::PS0FlashClockChk>()},
        {"OPTION", "SubNqnDomainName", KeyKind::Text, 0, "vantrel", Field<&SYSTEM_INI::SubNqnDomainName>(), nullptr, nullptr, kSysDefaultWithoutFile},
        {"OPTION", "EnRDTCHCETH", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::EnRDTCHCETH>()},
        {"OPTION", "RdtChCeThInMPInfo", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::RdtChCeThInMPInfo>()},
        {"OPTION", "EnableReadFlashUidInRDT", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::EnableReadFlashUidInRDT>()},
        {"OPTION", "EnableReadTProgInRDT", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::EnableReadTProgInRDT>()},
        {"OPTION", "AutoFlash", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::AutoFlash>()},
        {"OPTION", "ManualSpareRatio", KeyKind::Int, 0, "", Field<&SYSTEM_INI::ManualSpareRatio>()},
        {"OPTION", "ShowStaticSlcCnt", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowStaticSlcCnt>()},
        {"OPTION", "SN16", KeyKind::Int, 0, "", Field<&SYSTEM_INI::SN16>()},
        {"OPTION", "NSPercentageForCFX", KeyKind::Int, 0, "", Field<&SYSTEM_INI::NSPercentageForCFX>()},
        {"OPTION", "SaveLogFile", KeyKind::Bool, 1, "", Field<&SYSTEM_INI::SaveLogFile>()},
        {"OPTION", "ShowPeCycle", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowPeCycle>()},
        {"OPTION", "ShowWarningTemp", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowWarningTemp>()},
        {"OPTION", "ShowCriticalTemp", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowCriticalTemp>()},
        {"OPTION", "ShowDoNotPowerOff", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowDoNotPowerOff>()},
        {"OPTION", "ShowRDTDebugSetting", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowRDTDebugSetting>()},
        {"OPTION", "UseLightSwitchPage", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::UseLightSwitchPage>()},
        {"OPTION", "ShowRepeatMP", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowRepeatMP>()},
        {"OPTION", "ShowDisableTranAdj", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowDisableTranAdj>()},
        {"OPTION", "DoNotEraseBad", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::DoNotEraseBad>()},
        {"OPTION", "ShowCHCEMap", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowCHCEMap>()},
        {"OPTION", "ShowMostUsedCID", KeyKind::Bool, 1, "", Field<&SYSTEM_INI::ShowMostUsedCID>()},
        {"OPTION", "DoNotCheckFlashConfiguration", KeyKind::Bool, 1, "", Field<&SYSTEM_INI::DoNotCheckFlashConfiguration>()},
        {"OPTION", "FWAuthentication", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::FWAuthentication>()},
        {"OPTION", "EditLightSwitch", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::EditLightSwitch>()},
        {"OPTION", "PowerOnTimeOut", KeyKind::Int, 0, "", Field<&SYSTEM_INI::PowerOnTimeOut>()},
        {"OPTION", "ReadRDTThenPowerOff", KeyKind::Bool, 1, "", Field<&SYSTEM_INI::ReadRDTThenPowerOff>()},
        {"OPTION", "ShowTestTester", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowTestTester>()},
        {"OPTION", "RDTTurnOnStop", KeyKind::Bool, 1, "", Field<&SYSTEM_INI::RDTTurnOnStop>()},
        {"OPTION", "DoClearSmart", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::DoClearSmart>()},
        {"OPTION", "SaveProductionModeBin", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::SaveProductionModeBin>()},
        {"OPTION", "ForceCutOffTimeOut", KeyKind::Int, 0, "", Field<&SYSTEM_INI::ForceCutOffTimeOut>()},
        {"OPTION", "EnCheckProgTime", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::EnCheckProgTime>()},
        {"OPTION", "AlwaysSimplePowerOn", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::AlwaysSimplePowerOn>()},
        {"OPTION", "EnShallowEraseChk", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::EnShallowEraseChk>()},
        {"OPTION", "ShowScanBadCount", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowScanBadCount>()},
        {"OPTION", "EnModifyNPSS", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::EnModifyNPSS>()},
        {"OPTION", "ShowUseInboxDriver", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowUseInboxDriver>()},
        {"OPTION", "ShowCheckPCIeLane", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowCheckPCIeLane>()},
        {"OPTION", "FixedMPTitle", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::FixedMPTitle>()},
        {"OPTION", "ShowDownloadSPI", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowDownloadSPI>()},
        {"OPTION", "Show4KChunk", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::Show4KChunk>()},
        {"OPTION", "ShowSpareRatio", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowSpareRatio>()},
        {"OPTION", "RDTResultSize", KeyKind::Int, 0, "", Field<&SYSTEM_INI::RDTResultSize>(), nullptr, DefaultRdtResultSize, kSysDefaultWithoutFile},
        {"OPTION", "ShowDisableHMB", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowDisableHMB>(), nullptr, DefaultShowDisableHmb},
        {"OPTION", "ShowMultiNameSpace", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowMultiNameSpace>(), nullptr, DefaultShowMultiNameSpace},
        {"OPTION", "ShowModifyISPCID", KeyKind::Bool, 1, "", Field<&SYSTEM_INI::ShowModifyISPCID>()},
        {"OPTION", "ShowEraseSystemBlock", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowEraseSystemBlock>()},
        {"OPTION", "CheckB1xMix", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::CheckB1xMix>()},
        {"OPTION", "ShowOnlyCheckB1xMix", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowOnlyCheckB1xMix>()},
        {"OPTION", "AutoBarCode", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::AutoBarCode>()},
        {"OPTION", "ShowWholeCardSLC", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowWholeCardSLC>()},
        {"OPTION", "ENABLECLEARSMARTTOOL", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ENABLECLEARSMARTTOOL>()},
        {"OPTION", "ShowModifyVDT", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowModifyVDT>()},
        {"OPTION", "ShowPreCR", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowPreCR>()},
        {"OPTION", "LoadA2", KeyKind::Bool, 1, "", Field<&SYSTEM_INI::LoadA2>()},
        {"OPTION", "ShowSLCModeSize", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowSLCModeSize>()},
        {"OPTION", "UseLightSwitch4810Bin", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::UseLightSwitch4810Bin>()},
        {"OPTION", "ShowDisableODT", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowDisableODT>()},
        {"OPTION", "BridgePowerOnDelay", KeyKind::Int, 0, "", Field<&SYSTEM_INI::BridgePowerOnDelay>()},
        {"OPTION", "FormatPowerOnDelay", KeyKind::Int, 0, "", Field<&SYSTEM_INI::FormatPowerOnDelay>(), nullptr, nullptr, kSysDefaultWithoutFile},
        {"OPTION", "RepeatMPFailStop", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::RepeatMPFailStop>()},
        {"OPTION", "ShowRWODTAlwaysOn", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowRWODTAlwaysOn>()},
        {"OPTION", "USBRDTResultDoNotPowerOff", KeyKind::Bool, 1, "", Field<&SYSTEM_INI::USBRDTResultDoNotPowerOff>()},
        {"OPTION", "BypassB16SpecialID", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::BypassB16SpecialID>()},
        {"OPTION", "ShowSupportRPMB", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowSupportRPMB>()},
        {"OPTION", "ShowEnableAPSTA", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowEnableAPSTA>()},
        {"OPTION", "ShowATAPassThrough", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowATAPassThrough>()},
        {"OPTION", "ShowIrstPassthrough", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowIrstPassthrough>()},
        {"OPTION", "ShowEnableWriteProtect", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowEnableWriteProtect>(), nullptr, DefaultShowWriteProtectOrBdgScan},
        {"OPTION", "ShowEnableBdgScan", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowEnableBdgScan>(), nullptr, DefaultShowWriteProtectOrBdgScan},
        {"OPTION", "ShowBadBlockByPlane", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowBadBlockByPlane>()},
        {"OPTION", "ShowFNAFormat", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowFNAFormat>()},
        {"OPTION", "ShowFNAErase", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowFNAErase>()},
        {"OPTION", "ShowIdleGC", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowIdleGC>()},
        {"OPTION", "ShowFixModeEraseCntTH", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowFixModeEraseCntTH>()},
        {"OPTION", "ShowSeqReadTH", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowSeqReadTH>()},
        {"OPTION", "ShowPs4MaxPower", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowPs4MaxPower>()},
        {"OPTION", "ShowBypassExtPwrDn", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowBypassExtPwrDn>()},
        {"OPTION", "ShowEfuseSecurity", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowEfuseSecurity>()},
        {"OPTION", "FixPortEnable", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::FixPortEnable>()},
        {"OPTION", "FormatEnable", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::FormatEnable>()},
        {"OPTION", "ManualMagTable", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ManualMagTable>()},
        {"OPTION", "ShowCheckTProg", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowCheckTProg>()},
        {"OPTION", "ShowSlcTProgSorting", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowSlcTProgSorting>(), GateCheckTProg},
        {"OPTION", "ShowTlcTProgSorting", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowTlcTProgSorting>(), GateCheckTProg},
        {"OPTION", "ShowSlcNsPercentage", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowSlcNsPercentage>(), GateSecondLayout},
        {"OPTION", "EnablePPID", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::EnablePPID>()},
        {"OPTION", "ShowGUID", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowGUID>()},
        {"OPTION", "ShowCacheProgram", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowCacheProgram>()},
        {"OPTION", "ShowEraseWholeCard", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowEraseWholeCard>()},
        {"OPTION", "Eui64ByNvme", KeyKind::Bool, 1, "", Field<&SYSTEM_INI::Eui64ByNvme>()},
        {"OPTION", "ManualExtID", KeyKind::Bool, 1, "", Field<&SYSTEM_INI::ManualExtID>()},
        {"OPTION", "UseEui64Ver1", KeyKind::Bool, 1, "", Field<&SYSTEM_INI::UseEui64Ver1>()},
        {"OPTION", "VendorID", KeyKind::Text, 0, "", Field<&SYSTEM_INI::VendorID>()},
        {"OPTION", "SizeOfPPID", KeyKind::Int, 32, "", Field<&SYSTEM_INI::SizeOfPPID>()},
        {"OPTION", "ShowVemoComponentId", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowVemoComponentId>()},
        {"OPTION", "MpNoResetCPU", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::MpNoResetCPU>()},
        {"FUNCTION", "DoDumpSysBlock", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::DoDumpSysBlock>()},
        {"OPTION", "ShowDumpSysBlock", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowDumpSysBlock>()},
        {"OPTION", "NotPaddingSpace", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::NotPaddingSpace>()},
        {"OPTION", "SlcPercentage", KeyKind::Int, 0, "", Field<&SYSTEM_INI::SlcPercentage>()},
        {"OPTION", "StatusBinSize", KeyKind::Int, -1, "", Field<&SYSTEM_INI::StatusBinSize>()},
        {"OPTION", "FlashIdCheckLen", KeyKind::Int, 6, "", Field<&SYSTEM_INI::FlashIdCheckLen>(), nullptr, nullptr, kSysDefaultWithoutFile},
        {"OPTION", "EnScanGenLinuxFile", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::EnScanGenLinuxFile>()},
        {"OPTION", "ShowEnableCER", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowEnableCER>()},
        {"OPTION", "GetNewRetryTable", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::GetNewRetryTable>()},
        {"OPTION", "ShowRDTReadLoopTH", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowRDTReadLoopTH>()},
        {"OPTION", "EatDefaultBin", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::EatDefaultBin>()},
        {"OPTION", "RDTUseISPLightSwitch", KeyKind::Bool, 1, "", Field<&SYSTEM_INI::RDTUseISPLightSwitch>()},
        {"OPTION", "SaveBrisvelLog", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::SaveBrisvelLog>()},
        {"OPTION", "SaveOqunLog", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::SaveOqunLog>()},
        {"OPTION", "ForceEndToEnd", KeyKind::Bool, 1, "", Field<&SYSTEM_INI::ForceEndToEnd>()},
        {"OPTION", "EnableBootISPA4", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::EnableBootISPA4>()},
        {"OPTION", "SaveQENLog", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::SaveQENLog>()},
        {"OPTION", "EnableQIVQRCode", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::EnableQIVQRCode>()},
        {"OPTION", "EnProductionMode", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::EnProductionMode>()},
        {"OPTION", "ForceShowPowerOnOff", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ForceShowPowerOnOff>()},
        {"OPTION", "ShowPowerClock", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowPowerClock>()},
        {"OPTION", "ShowThermalThrottle", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowThermalThrottle>()},
        {"OPTION", "ShowSmartTemperature", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowSmartTemperature>()},
        {"OPTION", "ShowSmartTemperatureOffset", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowSmartTemperatureOffset>()},
        {"OPTION", "NoRandomAuthentication", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::NoRandomAuthentication>()},
        {"OPTION", "ShowChangeDeviceDialog", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowChangeDeviceDialog>()},
        {"OPTION", "ShowOneButtonShowRDTResult", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowOneButtonShowRDTResult>()},
        {"OPTION", "GribbeltMPMode", KeyKind::Int, 0, "", Field<&SYSTEM_INI::GribbeltMPMode>()},
        {"OPTION", "ShowWDBIST", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowWDBIST>()},
        {"OPTION", "ShowFFU", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowFFU>()},
        {"OPTION", "ShowSecurity", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowSecurity>()},
        {"OPTION", "ShowSupportPSID", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowSupportPSID>()},
        {"OPTION", "EnableLoadPSID", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::EnableLoadPSID>()},
        {"OPTION", "ZovMPMode", KeyKind::Int, 0, "", Field<&SYSTEM_INI::ZovMPMode>()},
        {"OPTION", "ShowTProg", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowTProg>()},
        {"OPTION", "ShowTBers", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowTBers>()},
        {"OPTION", "BarcodeSNRightJustify", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::BarcodeSNRightJustify>()},
        {"OPTION", "ShowUpdateOUI", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowUpdateOUI>()},
        {"OPTION", "SaveSNIni", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::SaveSNIni>()},
        {"OPTION", "ShowRDTDisableThermalThrottle", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowRDTDisableThermalThrottle>()},
        {"OPTION", "ShowRDTEraseDisturbance", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowRDTEraseDisturbance>()},
        {"OPTION", "FlashChipODTOff", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::FlashChipODTOff>()},
        {"OPTION", "ShowRdtTestMode", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowRdtTestMode>()},
        {"OPTION", "ShowRdtTestModeB4", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowRdtTestModeB4>()},
        {"OPTION", "ShowRdtRetryEnable", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowRdtRetryEnable>()},
        {"OPTION", "ShowRdtNandDelayMin", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowRdtNandDelayMin>()},
        {"OPTION", "ShowProgTimeOutRatio", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowProgTimeOutRatio>()},
        {"OPTION", "ShowBserTimeOutRatio", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowBserTimeOutRatio>()},
        {"OPTION", "ShowRdtReadWriteSeqCnt", KeyKind::Bool, 0, "", Field<&SYSTEM_INI::ShowRdtReadWriteSeqCnt>()},
        {"OPTION", "ShowRDTLedMode", KeyKind::Bool, 1, "", Field<&SYSTEM_INI::ShowRDTLedMode>()},
        {"OPTION", "EnableProductLevel", KeyKind::Int, 0, "", Field<&SYSTEM_INI::EnableProductLevel>()},
        {"OPTION", "DebugFlag", KeyKind::Int, 0, "", Field<&SYSTEM_INI::DebugFlag>()},
        {"SECURITY", "EditConfigCodeA", KeyKind::Text, 0, "7305", Field<&SYSTEM_INI::EditConfigCodeA>(), nullptr, nullptr, kSysDefaultWithoutFile | kSysNotWritten},
        {"SECURITY", "EditConfigCodeB", KeyKind::Text, 0, "qmz", Field<&SYSTEM_INI::EditConfigCodeB>(), nullptr, nullptr, kSysDefaultWithoutFile | kSysNotWritten},
        {"SECURITY", "EditConfigCodePlain", KeyKind::Text, 0, "", Field<&SYSTEM_INI::EditConfigCodePlain>(), nullptr, nullptr, kSysDefaultWithoutFile | kSysNotWritten},
        {"SECURITY", "DefaultPSIDInfo", KeyKind::Text, 0, "KWNVKWNVKWNVKWNVKWNVKWNVKWNVKWNV", Field<&SYSTEM_INI::DefaultPSIDInfo>(), nullptr, nullptr, kSysDefaultWithoutFile | kSysNotWritten},
        {"SECURITY", "DefaultMSIDInfo", KeyKind::Text, 0, "TQHJTQHJTQHJTQHJ", Field<&SYSTEM_INI::DefaultMSIDInfo>(), nullptr, nullptr, kSysDefaultWithoutFile | kSysNotWritten},
    };
    return table;
}

// Four channels repeat the same four keys, with the channel number both in the key name and as the
// index given to Field; the two have to agree. Of these keys the two driving values are hex text
// and the ODT and Schmitt values are decimal integers, so 10 means sixteen in DataDrivingCH0 but
// ten in ControllerODTCH0. No row has a gate or a flag.
const std::vector<SystemIniKey>& FlashSetTable() {
    static const std::vector<SystemIniKey> table = {
        {"FlashDrivingSet", "FlashODT", KeyKind::Int, 0, "", Field<&SYSTEM_INI::FlashODT>()},
        {"FlashDrivingSet", "FlashDriving", KeyKind::Int, 0, "", Field<&SYSTEM_INI::FlashDriving>()},
        {"FlashDrivingSet", "ControlIODrivingCH0", KeyKind::HexText, 0, "0", Field<&SYSTEM_INI::ControlIODrivingCH, 0>()},
        {"FlashDrivingSet", "DataDrivingCH0", KeyKind::HexText, 0, "0", Field<&SYSTEM_INI::DataDrivingCH, 0>()},
        {"FlashDrivingSet", "ControllerODTCH0", KeyKind::Int, 0, "", Field<&SYSTEM_INI::ControllerODTCH, 0>()},
        {"FlashDrivingSet", "SchmittWindowCH0", KeyKind::Int, 0, "", Field<&SYSTEM_INI::SchmittWindowCH, 0>()},
        {"FlashDrivingSet", "ControlIODrivingCH1", KeyKind::HexText, 0, "0", Field<&SYSTEM_INI::ControlIODrivingCH, 1>()},
        {"FlashDrivingSet", "DataDrivingCH1", KeyKind::HexText, 0, "0", Field<&SYSTEM_INI::DataDrivingCH, 1>()},
        {"FlashDrivingSet", "ControllerODTCH1", KeyKind::Int, 0, "", Field<&SYSTEM_INI::ControllerODTCH, 1>()},
        {"FlashDrivingSet", "SchmittWindowCH1", KeyKind::Int, 0, "", Field<&SYSTEM_INI::SchmittWindowCH, 1>()},
        {"FlashDrivingSet", "ControlIODrivingCH2", KeyKind::HexText, 0, "0", Field<&SYSTEM_INI::ControlIODrivingCH, 2>()},
        {"FlashDrivingSet", "DataDrivingCH2", KeyKind::HexText, 0, "0", Field<&SYSTEM_INI::DataDrivingCH, 2>()},
        {"FlashDrivingSet", "ControllerODTCH2", KeyKind::Int, 0, "", Field<&SYSTEM_INI::ControllerODTCH, 2>()},
        {"FlashDrivingSet", "SchmittWindowCH2", KeyKind::Int, 0, "", Field<&SYSTEM_INI::SchmittWindowCH, 2>()},
        {"FlashDrivingSet", "ControlIODrivingCH3", KeyKind::HexText, 0, "0", Field<&SYSTEM_INI::ControlIODrivingCH, 3>()},
        {"FlashDrivingSet", "DataDrivingCH3", KeyKind::HexText, 0, "0", Field<&SYSTEM_INI::DataDrivingCH, 3>()},
        {"FlashDrivingSet", "ControllerODTCH3", KeyKind::Int, 0, "", Field<&SYSTEM_INI::ControllerODTCH, 3>()},
        {"FlashDrivingSet", "SchmittWindowCH3", KeyKind::Int, 0, "", Field<&SYSTEM_INI::SchmittWindowCH, 3>()},
    };
    return table;
}

// Vendor firmware folders, tried in this order outside the customer lines.
constexpr std::array<std::string_view, 15> kVendorFolders = {
    "Firmware\\WD\\BiCS3\\",  "Firmware\\WD\\BiCS4\\", "Firmware\\TSB\\BiCS4\\", "Firmware\\TSB\\BiCS3\\",
    "Firmware\\SamsungV4\\",  "Firmware\\SamsungV5\\", "Firmware\\SamsungV3\\",  "Firmware\\YMTC\\",
    "Firmware\\HYNIX\\V6\\",  "Firmware\\HYNIX\\V7\\", "Firmware\\SamsungV6\\",  "Firmware\\YMTC\\TAS\\",
    "Firmware\\WD\\BiCS5\\",  "Firmware\\YMTC\\X2\\",  "Firmware\\WD\\BiCS5_128Gb\\"};
// Channel-type firmware folders, tried when no vendor folder exists.
constexpr std::array<std::string_view, 11> kChannelFolders = {
    "Firmware\\B17\\",  "Firmware\\B16\\",  "Firmware\\B27A\\", "Firmware\\B27B\\",
    "Firmware\\B37R\\", "Firmware\\N18\\",  "Firmware\\N28\\",  "Firmware\\B36R\\",
    "Firmware\\B47R\\", "Firmware\\N48R\\", "Firmware\\Z38E\\"};

// ChooseFirmwareFolder asks for single rows by name, ahead of the table loop. The four names it
// passes must go on matching a row, so renaming one of those keys in the table means changing the
// literal there as well.
const SystemIniKey& KeyOf(std::string_view name) {
    const SystemIniKey* k = FindSystemIniKey(name);
    return *k;  // only called with names of the table
}

// The gate comes first, so a gated-off key keeps what the field already holds and its dynamic
// default is not asked for. The default is worked out from the record as it stands at this moment,
// not from the finished one. It serves the Bool and Int kinds; Text and the hex kinds take
// defaultText, so a dynamic default on such a row would have no effect.
void ReadKey(const IniFile& ini, const SystemIniKey& k, SYSTEM_INI& r) {
    if (k.gate && !k.gate(r)) return;
    std::int32_t def = k.dynamicDefault ? k.dynamicDefault(r) : k.defaultValue;
    switch (k.kind) {
        case KeyKind::Bool: SetInt(k.field, r, ini.ReadBool(k.section, k.key, def != 0) ? 1 : 0); break;
        case KeyKind::Int: SetInt(k.field, r, ini.ReadInteger(k.section, k.key, def)); break;
        case KeyKind::Text: SetText(k.field, r, ini.ReadString(k.section, k.key, k.defaultText)); break;
        case KeyKind::HexText:
        case KeyKind::HexByte: {
            std::string text = ini.ReadString(k.section, k.key, k.defaultText);
            // The digit count passed is the length of the text, so the whole string is parsed:
            // "1F" gives 31.
            SetInt(k.field, r, ParseHex32(text, static_cast<int>(text.size())));
            break;
        }
    }
}

// Counterpart of ReadKey by kind, but without its gate: WriteSystemIni tests gates and flags
// before calling, and FlashSetTable has none to test. Whoever adds a gate to a FlashSetTable row
// has to add the test to WriteFlashSetIni. A failing write is handed back so that the caller can
// stop.
Expected<void> WriteKey(IniFile& ini, const SystemIniKey& k, const SYSTEM_INI& r) {
    switch (k.kind) {
        case KeyKind::Bool: return ini.WriteBool(k.section, k.key, GetInt(k.field, r) != 0);
        case KeyKind::Int: return ini.WriteInteger(k.section, k.key, GetInt(k.field, r));
        case KeyKind::Text: return ini.WriteString(k.section, k.key, GetText(k.field, r));
        case KeyKind::HexText:
        case KeyKind::HexByte:
            return ini.WriteHex(k.section, k.key, static_cast<std::uint32_t>(GetInt(k.field, r)));
    }
    return {};
}

bool FolderExists(const fs::path& toolFolder, std::string_view stored) {
    // With the error code overload a missing or unreachable folder answers false instead of
    // throwing, so the search simply moves on to the next candidate.
    std::error_code ec;
    return fs::is_directory(ToolPath(toolFolder, stored), ec);
}

// Which firmware line the station makes and where its firmware lies.
void ChooseFirmwareFolder(const IniFile& ini, const fs::path& toolFolder, SYSTEM_INI& r,
                          SystemIniExtras& extras) {
    // The lines are tried by precedence: Ravenx, then Vornick2, then Vornick, then the folders
    // found on disk. A customer line settles the folder by option alone, without looking whether
    // it exists, and leaves TypeFolderFound and ChannelFW2 at zero. The record must arrive with
    // these fields cleared, because the search below takes a zero TypeFolderFound as the sign that
    // no vendor folder was found. CurrentFirmwareFolder is therefore a choice, not a promise that
    // the folder is there.
    std::string_view folder;
    ReadKey(ini, KeyOf("Ravenx"), r);
    if (r.Ravenx) {
        // Ravenx implies Vornick and rules out Vornick2; the file's values for those two keys are
        // then not looked at.
        r.Vornick = 1;
        r.Vornick2 = 0;
        folder = "Firmware\\TSB\\BiCS4\\";
    } else {
        ReadKey(ini, KeyOf("Vornick2"), r);
        // Vornick2 implies Vornick; the file's own Vornick value is read when Vornick2 is off.
        // With Vornick2=1 and Vornick=0 in the file the record ends with both at 1.
        if (r.Vornick2) r.Vornick = 1;
        else ReadKey(ini, KeyOf("Vornick"), r);
        if (r.Vornick) {
            folder = "Firmware\\WD\\BiCS3\\";
        } else {
            // The first folder present wins, so the order of kVendorFolders decides on a station
            // that holds several: with the second and the fifth entry on disk, the second is
            // taken. TypeFolderFound records the hit and keeps the channel folders below from
            // being tried.
            for (auto candidate : kVendorFolders) {
                if (FolderExists(toolFolder, candidate)) {
                    folder = candidate;
                    r.TypeFolderFound = 1;
                    break;
                }
            }
            if (!r.TypeFolderFound) {
                // ChannelFW2 is read just for stations that reach this point. What the file said
                // is kept apart in configured, because the search may set the field itself: with
                // Firmware\B17 on disk and the key absent, the record still ends with ChannelFW2
                // at 1.
                ReadKey(ini, KeyOf("ChannelFW2"), r);
                bool configured = r.ChannelFW2 != 0;
                bool found = false;
                for (auto candidate : kChannelFolders) {
                    folder = candidate;  // the last one tried stays when none exists
                    if (FolderExists(toolFolder, candidate)) {
                        r.ChannelFW2 = 1;
                        found = true;
                        break;
                    }
                }
                // The second layout is inferred when the station asks for channel-type firmware
                // while none of the known folders exists. ChannelFW2=1 and no folder sets
                // SecondFirmwareLayout, and the default of RDTResultSize becomes 3424 instead of
                // 320. Without ChannelFW2=1 in the file both flags stay zero. In either case
                // folder is Firmware\Z38E, the last candidate.
                if (!found && configured) r.SecondFirmwareLayout = 1;
            }
        }
    }
    extras.CurrentFirmwareFolder = ToolPath(toolFolder, folder);
}

std::string Upper(std::string text) {
    // The cast matters: toupper is undefined for negative char values, which bytes above 0x7F have
    // where char is signed.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The rules that tie options together once every key is read.
void ApplyDependentOptions(SYSTEM_INI& r, SystemIniExtras& extras) {
    // AUTOCONNECTNET overrules two other keys: with StartPortIndex=4 in the file the record ends
    // with 1, and ENABLENETCONNECT is switched on even when the file turns it off.
    if (r.AUTOCONNECTNET) {
        r.StartPortIndex = 1;
        r.ENABLENETCONNECT = 1;
    }
    // The else matters: EditLightSwitch also leaves ShowModifyISPCID at 0, but the group caption
    // changes just when the file itself has switched that option off. ShowModifyISPCID defaults to
    // 1, so a missing key does not change the caption.
    if (r.EditLightSwitch) {
        r.ShowModifyISPCID = 0;
        r.ShowMostUsedCID = 0;
    } else if (r.ShowModifyISPCID == 0) {
        extras.cidGroupCaption = " CID(Lightswitch) Setting ";
    }
    if (!r.VendorID.empty()) {
        // Upper case makes the comparison independent of how the file spells the name, and the
        // record keeps the upper-case form, which a later save writes back. An unknown name is
        // kept too, but it selects no radio button and leaves AutoBarCode as configured; a known
        // one switches AutoBarCode on whatever the file says.
        r.VendorID = Upper(r.VendorID);
        if (r.VendorID == "MORVEK" || r.VendorID == "TALUP") {
            extras.showVendorId = true;
            extras.vendorRadio = r.VendorID == "MORVEK" ? "RB_Morvek" : "RB_Talup";
            r.AutoBarCode = 1;
        }
    }
    // Just the upper end is limited: 40 becomes 32, while 20 stays. ReadSystemIni puts the 32 back
    // into the file as well.
    if (r.SizeOfPPID > 32) r.SizeOfPPID = 32;
    // An option whose control is not offered must not stay on. DoDumpSysBlock stands above
    // ShowDumpSysBlock in the table, so a gate on its row would test a value not yet read.
    if (r.ShowDumpSysBlock == 0) r.DoDumpSysBlock = 0;
    // A floor, not a default: an absent key reads as 0 and becomes 8000, as does 5000, while 12000
    // is kept.
    if (r.FormatPowerOnDelay < 8000) r.FormatPowerOnDelay = 8000;
}

// FlashSet.ini is optional. A missing or unreadable file is reported through FlashSetIniLoaded,
// not as an error, so ReadSystemIni still succeeds and the driving fields stay as they were in the
// fresh record. Code that uses those fields has to look at FlashSetIniLoaded to tell a configured
// 0 from a value that was not loaded.
void ReadFlashSetIni(const fs::path& toolFolder, SYSTEM_INI& r) {
    fs::path path = platform::HostPath(toolFolder, "FlashSet.ini");
    std::error_code ec;
    IniFile ini(path);
    if (!fs::is_regular_file(path, ec) || ini.loadFailed()) {
        r.FlashSetIniLoaded = 0;
        return;
    }
    for (const auto& k : FlashSetTable()) ReadKey(ini, k, r);
    r.FlashSetIniLoaded = 1;
}

}  // namespace

std::span<const SystemIniKey> SystemIniKeys() { return SystemTable(); }
std::span<const SystemIniKey> FlashSetIniKeys() { return FlashSetTable(); }

// Searches the main table first, then the flash table, and compares the key name without its
// section. Were the same name used in two sections, the earlier row would be the one found. The
// pointer refers to a static row and need not be released; a name in neither table gives null.
const SystemIniKey* FindSystemIniKey(std::string_view key) {
    for (const auto* table : {&SystemTable(), &FlashSetTable()})
        for (const auto& k : *table)
            if (platform::EqualsIgnoreCase(k.key, key)) return &k;
    return nullptr;
}

fs::path SystemIniPath(const fs::path& toolFolder) {
    return platform::HostPath(toolFolder, "System.ini");
}

// Works on fresh copies and moves them out at the end, so an error return leaves the caller's
// record and extras as they were. The one error is a System.ini that exists but cannot be loaded;
// a missing one is a normal case with its own defaults. Since the record starts fresh, a key
// removed from the file since the last read goes back to its default instead of keeping the old
// value.
Expected<void> ReadSystemIni(const fs::path& toolFolder, SYSTEM_INI& record, SystemIniExtras& extras) {
    SYSTEM_INI r;
    SystemIniExtras x;
    x.DoNotPowerOff = extras.DoNotPowerOff;  // lives outside the record and is not cleared
    fs::path path = SystemIniPath(toolFolder);
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) {
        IniFile ini(path);
        if (ini.loadFailed()) return MakeError(ini.loadError());
        x.systemIniFound = true;
        for (const auto& k : SystemTable()) {
            // A marker for a place in the sequence: the folder choice runs right after this key.
            // Rows above cannot depend on its result, rows below may. Renaming or removing the row
            // would drop the folder choice, and with it SecondFirmwareLayout and the firmware
            // folder.
            if (platform::EqualsIgnoreCase(k.key, "ENLINUXDEBUG")) {
                ReadKey(ini, k, r);
                ChooseFirmwareFolder(ini, toolFolder, r, x);
                continue;
            }
            // Already settled by ChooseFirmwareFolder; reading them again would put the file's
            // value over the derived one, for instance Vornick=0 over the 1 that Ravenx implied.
            if (k.flags & kSysFolderChoice) continue;
            ReadKey(ini, k, r);
        }
        // These settings have no row in SystemTable because they live in the extras. With a file,
        // its DoNotPowerOff value, or off when the key is absent, replaces the one carried over
        // above.
        x.DoNotPowerOff = ini.ReadBool("FUNCTION", "DoNotPowerOff", false) ? 1 : 0;
        x.show8PortRdtTab = ini.ReadBool("FUNCTION", "ENABL8PortRDT", false);
        x.showPemuStation = r.EnabledPemuLog != 0;
        // The station name and log path are read just when EnabledPemuLog is on; the path then
        // falls back to MES_Log in the tool folder.
        if (x.showPemuStation) {
            x.pemuStation = ini.ReadString("INITIAL", "PemuStation", "");
            x.pemuLogPath = ini.ReadString("INITIAL", "PemuLogPath", (toolFolder / "MES_Log").string());
        }
        // Asks the file rather than the record, which says 32 after ApplyDependentOptions whether
        // the file held 32 or 40. With 40 the key is rewritten; with 32 or less the file is not
        // touched.
        bool ppidTooLong = ini.ReadInteger("OPTION", "SizeOfPPID", 32) > 32;
        ApplyDependentOptions(r, x);
        if (ppidTooLong) {
            // The record already holds 32; a failed write-back is tried again at the next start.
            IniFile writable(path);
            (void)writable.WriteInteger("OPTION", "SizeOfPPID", 32);
        }
    } else {
        // No System.ini: the record stays zero, except where a zero would make a later step
        // plainly wrong; those keys take their defaults.
        for (const auto& k : SystemTable()) {
            // Without the flag a key stays 0 here even if its table default is 1: SaveLogFile is
            // on for a System.ini that lacks the key, but off when the file itself is missing.
            // RDTResultSize gets 320, because no folder choice has run and SecondFirmwareLayout is
            // still zero; FlashIdCheckLen gets 6. A new key that must not be zero without a file
            // needs kSysDefaultWithoutFile in its row.
            if (!(k.flags & kSysDefaultWithoutFile)) continue;
            if (k.kind == KeyKind::Text) SetText(k.field, r, k.defaultText);
            else SetInt(k.field, r, k.dynamicDefault ? k.dynamicDefault(r) : k.defaultValue);
        }
        // ApplyDependentOptions does not run on this path, so the floor is repeated; the table
        // default of 0 becomes 8000.
        if (r.FormatPowerOnDelay < 8000) r.FormatPowerOnDelay = 8000;
    }
    ReadFlashSetIni(toolFolder, r);
    int version = GetFlashDatabaseVersion(toolFolder);
    r.BetaFlashDatabase = version != 1 ? 1 : 0;
    x.showBetaLabel = version != 1;
    record = std::move(r);
    extras = std::move(x);
    return {};
}

// Takes the path of the file itself, unlike ReadSystemIni, which takes the tool folder. The
// existing content is loaded first and the new values are put over it in one batch, so the file is
// saved once at EndUpdate rather than per key. DoNotPowerOff arrives as a parameter because it
// lives in the extras; the other settings held there are not saved here.
Expected<void> WriteSystemIni(const fs::path& path, const SYSTEM_INI& record, std::uint8_t doNotPowerOff) {
    IniFile ini(path);
    if (ini.loadFailed()) return MakeError(ini.loadError());
    ini.BeginUpdate();
    for (const auto& k : SystemTable()) {
        // Gates are tested against the record being saved: with ShowCheckTProg at 0 the two
        // sorting keys are skipped. Keys marked kSysNotWritten, among them the folder choice,
        // ComportDevice and the SECURITY section, are read by the program but not put back.
        if ((k.flags & kSysNotWritten) || (k.gate && !k.gate(record))) continue;
        // On a failed key the batch is dropped unsaved: the file keeps its old content.
        if (auto w = WriteKey(ini, k, record); !w) return w;
    }
    if (auto w = ini.WriteBool("FUNCTION", "DoNotPowerOff", doNotPowerOff != 0); !w) return w;
    return ini.EndUpdate();
}

// FlashSetIniLoaded is not consulted: the fields are written as they stand, whether they came from
// a file or not, so the caller decides when a save makes sense. As in WriteSystemIni, a failed key
// returns before EndUpdate.
Expected<void> WriteFlashSetIni(const fs::path& path, const SYSTEM_INI& record) {
    IniFile ini(path);
    if (ini.loadFailed()) return MakeError(ini.loadError());
    ini.BeginUpdate();
    for (const auto& k : FlashSetTable())
        if (auto w = WriteKey(ini, k, record); !w) return w;
    return ini.EndUpdate();
}

// Changes one key without saving the rest of the record, so no batch is opened. A missing
// System.ini gives success with nothing written, which means an ok result does not prove that the
// setting will be there at the next start. The key needs no row in SystemTable; DoNotPowerOff has
// none.
Expected<void> WriteSystemIniBool(const fs::path& toolFolder, std::string_view section,
                                  std::string_view key, bool value) {
    fs::path path = SystemIniPath(toolFolder);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return {};  // neither writer creates a missing file
    IniFile ini(path);
    return ini.WriteBool(section, key, value);
}

// The record changes before the file and is not rolled back, so the new setting holds for the
// running program even when the write fails. The section and key repeat the SaveLogFile row of
// SystemTable and must stay in step with it.
Expected<void> SetSaveLogFile(const fs::path& toolFolder, SYSTEM_INI& record, bool on) {
    record.SaveLogFile = on ? 1 : 0;
    return WriteSystemIniBool(toolFolder, "OPTION", "SaveLogFile", on);
}

// Same order as SetSaveLogFile, but the value goes to the extras. ReadSystemIni and WriteSystemIni
// use the same section and key, so the three places have to agree on the names. Without a
// System.ini the value set here still survives a new read, because ReadSystemIni carries it over.
Expected<void> SetDoNotPowerOff(const fs::path& toolFolder, SystemIniExtras& extras, bool on) {
    extras.DoNotPowerOff = on ? 1 : 0;
    return WriteSystemIniBool(toolFolder, "FUNCTION", "DoNotPowerOff", on);
}

}  // namespace fabtool::settings

/*
 * Loads and saves the configuration INI through one table, whose rows give a key's section, kind,
 * record field, default, gate and write rule. A read takes the flash part number first, uses it to
 * find and measure the firmware folder, and then reads the other rows with the layout flags that
 * this sets. It works on copies of the system options and the record, and hands them to the caller
 * only when nothing has failed. A save walks the same table under the write rules as one batch,
 * and also updates the caller's record only on success. Defaults can be applied from the table
 * without a file, under the same gates.
 */
#include "ConfigIni.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "CapacitySectors.h"
#include "FlashDatabase.h"
#include "PortInfoIni.h"
#include "SettingsPaths.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"

namespace fabtool::settings {
namespace fs = std::filesystem;
using platform::Expected;
using platform::IniFile;
using platform::MakeError;
using S = SYSTEM_INI;
using T = TestProcedureStruct;

// ---- builders ----
ConfigKey ConfigKey::When(ConfigGate g) const { auto k = *this; k.gate = g; return k; }
// Makes a closed gate store this number and ignore the file. Without it, a closed gate leaves the
// field as it was before the read. Like the other builders it returns a changed copy, so calls
// chain on a temporary row and the returned row is the one to use.
ConfigKey ConfigKey::Else(std::int32_t fixed) const {
    auto k = *this;
    k.fixedWhenOff = true;
    k.fixedValue = fixed;
    return k;
}
// Same as Else, but the value is worked out from the system options when the row is read. FixedOf
// prefers the function, so a fixedValue on the same row is ignored.
ConfigKey ConfigKey::ElseFn(ConfigDefault fixed) const {
    auto k = *this;
    k.fixedWhenOff = true;
    k.fixedFn = fixed;
    return k;
}
// Takes precedence over defaultValue and is evaluated at read time, so it sees layout flags set
// earlier in the same read. Only number and flag rows consult it; text rows get their default from
// DefaultTextOf.
ConfigKey ConfigKey::DefaultFn(ConfigDefault def) const { auto k = *this; k.defaultFn = def; return k; }
// The writer calls the gate of OwnGate and ZeroUnless without a null test, so a row using either
// rule must pass one. This gate is separate from the one set by When, so a key can be read under
// one condition and written under another.
ConfigKey ConfigKey::Write(ConfigWrite rule, ConfigGate g) const {
    auto k = *this;
    k.write = rule;
    k.writeGate = g;
    return k;
}
// The limits matter to Clamp alone. Adjustments run while a key is read; neither the writer nor
// ApplyConfigDefaults applies them.
ConfigKey ConfigKey::Adjust(ConfigAdjust rule, std::int32_t lo, std::int32_t hi) const {
    auto k = *this;
    k.adjust = rule;
    k.low = lo;
    k.high = hi;
    return k;
}
// Keeps the row out of both reading and writing here. ApplyConfigDefaults does not look at
// readHere, so the field still receives its default there.
ConfigKey ConfigKey::DialogOnly() const {
    auto k = *this;
    k.readHere = false;
    k.write = ConfigWrite::Never;
    return k;
}
ConfigKey ConfigKey::Quoted() const { auto k = *this; k.quoted = true; return k; }
// The writer then takes the text from the page argument instead of the record, even when the row
// also has a record field.
ConfigKey ConfigKey::FromPage(PageSource source) const { auto k = *this; k.page = source; return k; }

namespace {

constexpr const char* TP = "TESTPROCEDURE";

// Sets only the basic parts; gate, write rule, adjustment and page source stay at the ConfigKey
// defaults until a builder changes them. A HexByte row needs both defaults in agreement: the
// reader parses defText, while ApplyConfigDefaults stores def.
ConfigKey Make(const char* section, std::string key, KeyKind kind, FieldRef<T> field, std::int32_t def,
               std::string defText) {
    ConfigKey k;
    k.section = section;
    k.key = std::move(key);
    k.kind = kind;
    k.field = field;
    k.defaultValue = def;
    k.defaultText = std::move(defText);
    return k;
}
ConfigKey Flag(const char* section, std::string key, FieldRef<T> field, std::int32_t def = 0) {
    return Make(section, std::move(key), KeyKind::Bool, field, def, "");
}
ConfigKey Int(const char* section, std::string key, FieldRef<T> field, std::int32_t def = 0) {
    return Make(section, std::move(key), KeyKind::Int, field, def, "");
}
ConfigKey Text(const char* section, std::string key, FieldRef<T> field, std::string def = "") {
    return Make(section, std::move(key), KeyKind::Text, field, 0, std::move(def));
}

// A System.ini option as a gate.
template <auto Member>
bool On(const S& s, const T&) { return s.*Member != 0; }

bool DisableOdtOffered(const S& s, const T&) { return s.ShowDisableODT || s.ShowRWODTAlwaysOn; }
// Narrower than the read gate of Enable4KChunk, which tests Show4KChunk alone. With Show4KChunk
// and Ravenx both on, the key is read but a save leaves it in the file as it is.
bool FourKChunkWritten(const S& s, const T&) { return !s.SecondFirmwareLayout && s.Show4KChunk && !s.Ravenx; }
bool WdMpispOffered(const S& s, const T&) { return s.Vornick && !s.Ravenx && !s.TypeFolderFound; }
bool SmartTemperatureOffered(const S& s, const T&) { return s.ShowSmartTemperature && !s.Vornick; }
bool Eui64Written(const S& s, const T&) { return !s.Eui64ByNvme; }

// Supplies the value stored while Show4KChunk is off, not the default for a missing key. With the
// option on, a missing key reads as 0.
std::int32_t RaidChunkDefault(const S& s) { return (s.Vornick && s.Ravenx && !s.TypeFolderFound) ? 1 : 0; }
// The power-state clocks of the second firmware layout on the vendor-type flash.
bool SecondLayoutVendor(const S& s) { return s.SecondFirmwareLayout && !s.ChannelFW2; }
// Serves both the LDPC and the flash clock of PS2. SecondFirmwareLayout may be switched on by
// MeasureFirmware during the same read, so the answer is right only after the firmware has been
// measured.
std::int32_t Ps2LdpcDefault(const S& s) { return SecondLayoutVendor(s) ? 6 : 5; }
std::int32_t Ps5SysDefault(const S& s) { return SecondLayoutVendor(s) ? 11 : 12; }
// Shared by the PS5 LDPC and flash clocks: 7 with the second layout and ChannelFW2 off, otherwise
// 5.
std::int32_t Ps5LdpcDefault(const S& s) { return SecondLayoutVendor(s) ? 7 : 5; }
// Thermal thresholds of the customer line on its own firmware.
bool VornickOwnFirmware(const S& s) { return s.Vornick && !s.Ravenx && !s.TypeFolderFound; }
// With Vornick on and both Ravenx and TypeFolderFound off, the three defaults are 33, 38 and 55;
// in any other combination they are 31, 35 and 40. They apply only when the key is missing.
std::int32_t Mt1Default(const S& s) { return VornickOwnFirmware(s) ? 33 : 31; }
std::int32_t Mt2Default(const S& s) { return VornickOwnFirmware(s) ? 38 : 35; }
std::int32_t Mt3Default(const S& s) { return VornickOwnFirmware(s) ? 55 : 40; }

// Row order is the order of reading and of writing. Two places depend on it: the first row, and
// EraseDisturbance, which needs Erase and Read before it.
std::vector<ConfigKey> BuildTable() {
    std::vector<ConfigKey> t;
    auto add = [&t](ConfigKey k) { t.push_back(std::move(k)); };

    // Must stay the first row. ReadConfigIni reads keys.front() on its own to choose the firmware
    // folder and starts its main loop at index 1.
    add(Text(TP, "FlashPartNum", Field<&T::FlashPartNum>()));
    // [PSID]: written by the PSID panel, never by the configuration writer.
    add(Flag("PSID", "PSIDCheck", Field<&T::PSIDCheck>()).Write(ConfigWrite::Never));
    // The default of this row and of MSIDInfo comes from DefaultTextOf, which compares section and
    // key names exactly. Renaming either key here without changing it there would lose the station
    // default.
    add(Text("PSID", "PSIDInfo", Field<&T::PSIDInfo>()).Write(ConfigWrite::Never));
    add(Text("PSID", "MSIDInfo", Field<&T::MSIDInfo>()).Write(ConfigWrite::Never));
    add(Flag("PSID", "PSIDFromFile", Field<&T::PSIDFromFile>()).Write(ConfigWrite::Never));

    add(Text(TP, "FailTimeOut", Field<&T::FailTimeOut>(), "0"));
    add(Flag(TP, "DoPretest", Field<&T::DoPretest>()));
    // In production mode the value is forced to 0 whatever the file holds; the same goes for
    // CheckRDTResult below.
    add(Int(TP, "PretestOption", Field<&T::PretestOption>()).Adjust(ConfigAdjust::ZeroInProductionMode));
    add(Flag(TP, "DisableTranAdj", Field<&T::DisableTranAdj>()));
    add(Int(TP, "FormFactor", Field<&T::FormFactor>()));
    // A negative number in the file, such as -1, becomes 0; there is no upper limit here.
    add(Int(TP, "FlashClock", Field<&T::FlashClock>()).Adjust(ConfigAdjust::NegativeToZero));
    add(Flag(TP, "EnableChCeMap", Field<&T::EnableChCeMap>()));
    // Keys CHSelect0 to CHSelect3 fill elements 0 to 3. A missing channel key reads as 1, while a
    // missing CESelect key reads as 0.
    for (int i = 0; i < 4; ++i) add(Int(TP, "CHSelect" + std::to_string(i), ElementField<&T::CHSelect>(i), 1));
    for (int i = 0; i < 4; ++i) add(Int(TP, "CESelect" + std::to_string(i), ElementField<&T::CESelect>(i)));
    add(Int(TP, "StaticSlcCnt", Field<&T::StaticSlcCnt>()));
    // Read whether or not the station shows the option, but written only when it does. A value
    // already in the file therefore stays in effect and survives saves on a station that hides the
    // control.
    add(Int(TP, "ScanBadCount", Field<&T::ScanBadCount>(), 1)
            .Write(ConfigWrite::OwnGate, On<&S::ShowScanBadCount>));
    add(Flag(TP, "ManualDriving", Field<&T::ManualDriving>()));
    add(Flag(TP, "AllCH", Field<&T::AllCH>()));
    add(Int(TP, "FlashDriving", Field<&T::FlashDriving>()));
    add(Int(TP, "FlashODT", Field<&T::FlashODT>()));
    for (int i = 0; i < 4; ++i)
        add(Int(TP, "ControlIODrivingCH" + std::to_string(i), ElementField<&T::ControlIODrivingCH>(i)));
    for (int i = 0; i < 4; ++i)
        add(Int(TP, "DataDrivingCH" + std::to_string(i), ElementField<&T::DataDrivingCH>(i)));
    for (int i = 0; i < 4; ++i)
        add(Int(TP, "ControllerODTCH" + std::to_string(i), ElementField<&T::ControllerODTCH>(i)));
    for (int i = 0; i < 4; ++i)
        add(Int(TP, "SchmittWindowCH" + std::to_string(i), ElementField<&T::SchmittWindowCH>(i)));
    add(Flag(TP, "TestWritePerformance", Field<&T::TestWritePerformance>())
            .Write(ConfigWrite::OwnGate, On<&S::EnCheckProgTime>));
    add(Text(TP, "MinProgSpeed", Field<&T::MinProgSpeed>(), "50").Write(ConfigWrite::OwnGate, On<&S::EnCheckProgTime>));
    add(Flag(TP, "EnableEndToEnd", Field<&T::EnableEndToEnd>()));
    add(Flag(TP, "KeepRDTResult", Field<&T::KeepRDTResult>()));
    add(Flag(TP, "AutoSaveRDTResult", Field<&T::AutoSaveRDTResult>()));
    // Option-gated flags: a control the station does not offer stores a fixed value.
    add(Flag(TP, "Enable4KChunk", Field<&T::Enable4KChunk>())
            .When(On<&S::Show4KChunk>).ElseFn(RaidChunkDefault).Write(ConfigWrite::OwnGate, FourKChunkWritten));
    add(Flag(TP, "EnableWholeCardSLC", Field<&T::EnableWholeCardSLC>()).When(On<&S::ShowWholeCardSLC>).Else(0));
    add(Flag(TP, "DisableODT", Field<&T::DisableODT>()).When(DisableOdtOffered).Else(0));
    add(Flag(TP, "EnableCER", Field<&T::EnableCER>()).When(On<&S::ShowEnableCER>).Else(0));
    add(Flag(TP, "EnableCheckSMART", Field<&T::EnableCheckSMART>()));
    add(Flag(TP, "ProgramISP", Field<&T::ProgramISP>()));
    add(Flag(TP, "DownloadSPI", Field<&T::DownloadSPI>()));
    add(Flag(TP, "ProgramRDT", Field<&T::ProgramRDT>()));
    add(Flag(TP, "CheckRDTResult", Field<&T::CheckRDTResult>()).Adjust(ConfigAdjust::ZeroInProductionMode));
    add(Flag(TP, "CheckFlashId", Field<&T::CheckFlashId>()));
    add(Flag(TP, "DoQC", Field<&T::DoQC>()));
    add(Flag(TP, "DoCopyCompare", Field<&T::DoCopyCompare>()));
    add(Flag(TP, "CheckPCIeLane", Field<&T::CheckPCIeLane>()).When(On<&S::ShowCheckPCIeLane>).Else(0));
    add(Flag(TP, "CheckTProg", Field<&T::CheckTProg>()).When(On<&S::ShowCheckTProg>).Else(0));
    add(Flag(TP, "SlcTProgSorting", Field<&T::SlcTProgSorting>()).When(On<&S::ShowSlcTProgSorting>).Else(0));
    // A missing key gives 1 while the option is on, but the option being off gives 0, so the two
    // cases stay distinct in the record. TLCTProgTime works the same way.
    add(Int(TP, "SLCTProgTime", Field<&T::SLCTProgTime>(), 1).When(On<&S::ShowSlcTProgSorting>).Else(0));
    add(Flag(TP, "TlcTProgSorting", Field<&T::TlcTProgSorting>()).When(On<&S::ShowTlcTProgSorting>).Else(0));
    add(Int(TP, "TLCTProgTime", Field<&T::TLCTProgTime>(), 1).When(On<&S::ShowTlcTProgSorting>).Else(0));
    add(Flag(TP, "SlcNsPercentageCheck", Field<&T::SlcNsPercentageCheck>()).When(On<&S::ShowSlcNsPercentage>).Else(0));
    // Unlike the flags around it, this number falls back to 50 and not to 0 when the option is
    // off, the same value a missing key gives.
    add(Int(TP, "SlcNsPercentage", Field<&T::SlcNsPercentage>(), 50).When(On<&S::ShowSlcNsPercentage>).Else(50));
    add(Flag(TP, "DownloadWDMPISP", Field<&T::DownloadWDMPISP>()).When(WdMpispOffered).Else(0));

    add(Text(TP, "ModelName", Field<&T::ModelName>()));
    // The begin, end and mask defaults share one shape: two fixed letters, then digits in the
    // first two and # at those same positions in the mask. Change them together.
    add(Text(TP, "SERIALBEGIN", Field<&T::SERIALBEGIN>(), "AA000000000000000001"));
    add(Text(TP, "SERIALEND", Field<&T::SERIALEND>(), "AA999999999999999999"));
    add(Text(TP, "SERIALMASK", Field<&T::SERIALMASK>(), "AA##################"));
    add(Int(TP, "SNRULE", Field<&T::SNRULE>()));
    // -1 marks a configuration from before SNINDEX; the reader migrates it from SNLEN.
    add(Int(TP, "SNINDEX", Field<&T::SNINDEX>(), -1));
    add(Flag(TP, "EnableAutoDateMask", Field<&T::EnableAutoDateMask>()));
    add(Text(TP, "MaskStartPos", Field<&T::MaskStartPos>(), "1"));
    add(Text(TP, "MaskEndPos", Field<&T::MaskEndPos>(), "20"));
    add(Text(TP, "HexChar", Field<&T::HexChar>()));
    add(Text(TP, "FWRevision", Field<&T::FWRevision>()));
    add(Int(TP, "CapacityMethod", Field<&T::CapacityMethod>()));
    // Read into the record but written from the page text. ReadConfigIni copies the value into
    // result.page, and a save must be given a page that carries it, or the key is overwritten with
    // whatever the page holds.
    add(Text(TP, "DiskSize", Field<&T::DiskSize>()).FromPage(PageSource::DiskSize));
    add(Text(TP, "ManualSize", Field<&T::ManualSize>()));
    add(Flag(TP, "EnableInternalIntlv", Field<&T::EnableInternalIntlv>()));
    add(Int(TP, "InternalIntlvIndex", Field<&T::InternalIntlvIndex>()));
    add(Flag(TP, "EnableExternalIntlv", Field<&T::EnableExternalIntlv>()));
    add(Int(TP, "ExternalIntlvIndex", Field<&T::ExternalIntlvIndex>()));
    // When the ratio is not offered, the record gets 0 and the writer stores 0 as well, where an
    // own gate would have left the old key in the file. The 32 applies only to a missing key on a
    // station that offers it.
    add(Int(TP, "SpareRatioIndex", Field<&T::SpareRatioIndex>(), 32)
            .When(On<&S::ShowSpareRatio>).Else(0).Write(ConfigWrite::ZeroUnless, On<&S::ShowSpareRatio>));
    // The ratio is read whatever the option, so it is written as it stands: writing 0 for an
    // unoffered ratio would change the ratio of every run after the first save.
    add(Int(TP, "SpareRatio", Field<&T::SpareRatio>(), 32));
    add(Int(TP, "PCIeSpeedIndex", Field<&T::PCIeSpeedIndex>(), 2));
    add(Int(TP, "PCIeLaneIndex", Field<&T::PCIeLaneIndex>(), 2));
    add(Text(TP, "IEEE", Field<&T::IEEE>(), "000000"));
    add(Text(TP, "ExtID", Field<&T::ExtID>(), "0000000000"));
    add(Text(TP, "VsExtID", Field<&T::VsExtID>(), "0000000000000000"));
    // The default starts with two spaces, which the quotes enclose in the file. Reading deletes
    // every quote character, so "  108739" in the file becomes the bare text in the record, and
    // repeated saves do not pile up quotes. A quote inside the value is lost too.
    add(Text(TP, "VemoComponentID", Field<&T::VemoComponentID>(), "  108739").Adjust(ConfigAdjust::RemoveQuotes).Quoted());
    // Being a text row, the identifier keeps its leading zeros and its width; a number row would
    // turn this default into 1. It is read in any case, but with Eui64ByNvme on a save leaves the
    // key in the file alone.
    add(Text(TP, "EUI64", Field<&T::EUI64>(), "0000000000000001").Write(ConfigWrite::OwnGate, Eui64Written));
    add(Text(TP, "GUID", Field<&T::GUID>(), "00000000000000000000000000000000"));
    add(Flag(TP, "FormatSet", Field<&T::FormatSet>()));
    add(Int(TP, "FormatFS", Field<&T::FormatFS>(), 2));
    // Has no record field: the reader puts the label into the page, the writer takes it from
    // there, and ApplyConfigDefaults skips the row.
    add(Text(TP, "FormatLabel", {}).FromPage(PageSource::FormatLabel));
    add(Flag(TP, "EnableUpdateOui", Field<&T::EnableUpdateOui>()));
    add(Text(TP, "Oui", Field<&T::Oui>(), "000000"));
    add(Text(TP, "OuiEUI64", Field<&T::OuiEUI64>(), "0000000000000000"));
    add(Text(TP, "OuiNGUID", Field<&T::OuiNGUID>(), "0000000000000000"));
    // Holds the path of the port file that ReadConfigIni opens after the last key. With
    // AUTOCONNECTNET off, the field keeps its earlier content, and that later step is skipped as
    // well.
    add(Text(TP, "PORT_INFO", Field<&T::PORT_INFO>()).When(On<&S::AUTOCONNECTNET>).Write(ConfigWrite::Never));

    const char* RDT = "RDT";
    add(Int(RDT, "RefMode", Field<&T::RefMode>()));
    add(Int(RDT, "SLCLoop", Field<&T::SLCLoop>(), 1).Adjust(ConfigAdjust::LoopCount));
    add(Int(RDT, "TLCLoop", Field<&T::TLCLoop>(), 1).Adjust(ConfigAdjust::LoopCount));
    add(Int(RDT, "SLCECCBitTH", Field<&T::SLCECCBitTH>(), 30));
    add(Int(RDT, "TLCECCBitTH", Field<&T::TLCECCBitTH>(), 100));
    add(Int(RDT, "ReadWriteSeq", Field<&T::ReadWriteSeq>()));
    // The gated rows of this section have no Else. With an option off, a read leaves the record's
    // earlier value in place, and only ApplyConfigDefaults puts the default there.
    add(Int(RDT, "ReadWriteSeqCnt", Field<&T::ReadWriteSeqCnt>(), 1).When(On<&S::ShowRdtReadWriteSeqCnt>));
    add(Flag(RDT, "Erase", Field<&T::Erase>(), 1));
    add(Flag(RDT, "Program", Field<&T::Program>(), 1));
    add(Flag(RDT, "Read", Field<&T::Read>(), 1));
    // Must come after Erase and Read, because its adjustment tests those two fields in the record
    // being filled. Placed above them, it would judge by values from before the read. With Read=0
    // in the file, a 1 here becomes 0.
    add(Flag(RDT, "EraseDisturbance", Field<&T::EraseDisturbance>(), 1)
            .When(On<&S::ShowRDTEraseDisturbance>).Adjust(ConfigAdjust::NeedsEraseAndRead).Write(ConfigWrite::Never));
    add(Int(RDT, "TemperatureTH", Field<&T::TemperatureTH>()));
    add(Int(RDT, "TotalFailTH", Field<&T::TotalFailTH>()));
    add(Int(RDT, "EraseFailTH", Field<&T::EraseFailTH>()));
    add(Int(RDT, "ProgramFailTH", Field<&T::ProgramFailTH>()));
    add(Int(RDT, "ReadFailTH", Field<&T::ReadFailTH>()));
    add(Flag(RDT, "EnableWDBIST", Field<&T::EnableWDBIST>()).When(On<&S::ShowWDBIST>));
    add(Text(RDT, "TestBlockCnt", Field<&T::TestBlockCnt>(), "0").When(On<&S::ShowRDTDebugSetting>));
    add(Flag(RDT, "SLCTProgEnable", Field<&T::SLCTProgEnable>()).When(On<&S::ShowTProg>));
    add(Flag(RDT, "TLCTProgEnable", Field<&T::TLCTProgEnable>()).When(On<&S::ShowTProg>));
    add(Int(RDT, "SLCBlockNum", Field<&T::SLCBlockNum>(), 1).When(On<&S::ShowTProg>));
    add(Int(RDT, "TLCBlockNum", Field<&T::TLCBlockNum>(), 1).When(On<&S::ShowTProg>));
    add(Int(RDT, "SLCTProgTH", Field<&T::SLCTProgTH>()).When(On<&S::ShowTProg>));
    add(Int(RDT, "TLCTProgTH", Field<&T::TLCTProgTH>()).When(On<&S::ShowTProg>));
    add(Flag(RDT, "SLCTBersEnable", Field<&T::SLCTBersEnable>()).When(On<&S::ShowTBers>));
    add(Flag(RDT, "TLCTBersEnable", Field<&T::TLCTBersEnable>()).When(On<&S::ShowTBers>));
    add(Int(RDT, "SLCTProgBersTH", Field<&T::SLCTProgBersTH>()).When(On<&S::ShowTBers>));
    add(Int(RDT, "TLCTProgBersTH", Field<&T::TLCTProgBersTH>()).When(On<&S::ShowTBers>));
    add(Flag(RDT, "DisableThermalThrottle", Field<&T::DisableThermalThrottle>())
            .When(On<&S::ShowRDTDisableThermalThrottle>));
    // Out-of-range temperatures move to the nearest limit: 10 becomes 25 and 120 becomes 90.
    add(Int(RDT, "DisableThermalThrottleTemperature", Field<&T::DisableThermalThrottleTemperature>(), 25)
            .When(On<&S::ShowRDTDisableThermalThrottle>).Adjust(ConfigAdjust::Clamp, 25, 90));
    add(Flag(RDT, "RdtTestMode", Field<&T::RdtTestMode>()).When(On<&S::ShowRdtTestMode>));
    add(Int(RDT, "RdtTestModeLoop", Field<&T::RdtTestModeLoop>(), 2)
            .When(On<&S::ShowRdtTestMode>).Adjust(ConfigAdjust::Clamp, 2, 255));
    add(Flag(RDT, "RdtTestModeB4", Field<&T::RdtTestModeB4>()).When(On<&S::ShowRdtTestModeB4>));
    add(Flag(RDT, "RdtRetryEnable", Field<&T::RdtRetryEnable>()).When(On<&S::ShowRdtRetryEnable>));
    add(Int(RDT, "RdtSlcDelayMin", Field<&T::RdtSlcDelayMin>()).When(On<&S::ShowRdtNandDelayMin>));
    add(Int(RDT, "RdtTlcDelayMin", Field<&T::RdtTlcDelayMin>()).When(On<&S::ShowRdtNandDelayMin>));
    add(Int(RDT, "RdtProgTimeOutRatio", Field<&T::RdtProgTimeOutRatio>(), 50).When(On<&S::ShowProgTimeOutRatio>));
    add(Int(RDT, "RdtBserTimeOutRatio", Field<&T::RdtBserTimeOutRatio>(), 50).When(On<&S::ShowBserTimeOutRatio>));
    // The per-CE and per-channel thresholds belong to the RDT dialog, which writes them.
    static const char* const kKinds[] = {"RDTEraseFailCntThCE%dCH%d", "RDTProgramFailCntThCE%dCH%d",
                                         "RDTReadFailCntThCE%dCH%d"};
    for (int ce = 0; ce < 4; ++ce)
        for (int ch = 0; ch < 4; ++ch)
            for (int kind = 0; kind < 3; ++kind) {
                // The longest name, such as RDTProgramFailCntThCE3CH3, has 25 characters, so it
                // fits with its terminator.
                char key[40];
                std::snprintf(key, sizeof key, kKinds[kind], ce, ch);
                // One flat array holds three blocks of 16, for erase, program and read, with four
                // channels per CE. The read threshold of CE1 CH3 is 2 * 16 + 1 * 4 + 3 = 39, and
                // the last index is 47, so the field needs 48 elements.
                std::size_t index = static_cast<std::size_t>(kind * 16 + ce * 4 + ch);
                add(Int(RDT, key, ElementField<&T::RdtCeChFailCntTh>(index)).Write(ConfigWrite::Never));
            }
    add(Int(RDT, "ReadLoopTH", Field<&T::ReadLoopTH>(), 1)
            .When(On<&S::ShowRDTReadLoopTH>).Adjust(ConfigAdjust::Clamp, 1, 255).Write(ConfigWrite::Never));
    add(Int(RDT, "RDTLedMode", Field<&T::RDTLedMode>(), 1).When(On<&S::ShowRDTLedMode>).Write(ConfigWrite::Never));

    const char* CID = "CID";
    add(Flag(CID, "EnThermalThrottle", Field<&T::EnThermalThrottle>(), 1));
    add(Flag(CID, "EnOutputUART", Field<&T::EnOutputUART>(), 1));
    add(Int(CID, "ASPMSupport", Field<&T::ASPMSupport>(), 2));
    add(Flag(CID, "ASPM_L1_1", Field<&T::ASPM_L1_1>(), 1));
    add(Flag(CID, "ASPM_L1_2", Field<&T::ASPM_L1_2>(), 1));
    add(Flag(CID, "FFUKeepCID", Field<&T::FFUKeepCID>(), 1));
    // The PCI and NVMe IDs are plain text rows, so a value that is not hexadecimal is accepted
    // here. Only the HexByte rows make the read fail for that.
    add(Text(CID, "PCIVendorID", Field<&T::PCIVendorID>(), "1E5B"));
    add(Text(CID, "PCIDeviceID", Field<&T::PCIDeviceID>(), "4810"));
    add(Text(CID, "PCISubsystemVendorID", Field<&T::PCISubsystemVendorID>(), "4810"));
    add(Text(CID, "PCISubSystemID", Field<&T::PCISubSystemID>(), "4810"));
    add(Flag(CID, "EnPreCR", Field<&T::EnPreCR>()).When(On<&S::ShowPreCR>).Else(0));
    add(Int(CID, "PS0SysClock", Field<&T::PS0SysClock>()));
    add(Int(CID, "PS0LDPCClock", Field<&T::PS0LDPCClock>(), 1));
    add(Int(CID, "PS0FlashClock", Field<&T::PS0FlashClock>(), 1));
    add(Int(CID, "PS1SysClock", Field<&T::PS1SysClock>(), 9));
    add(Int(CID, "PS1LDPCClock", Field<&T::PS1LDPCClock>(), 3));
    add(Int(CID, "PS1FlashClock", Field<&T::PS1FlashClock>(), 3));
    add(Int(CID, "PS2SysClock", Field<&T::PS2SysClock>(), 10));
    add(Int(CID, "PS2LDPCClock", Field<&T::PS2LDPCClock>()).DefaultFn(Ps2LdpcDefault));
    add(Int(CID, "PS2FlashClock", Field<&T::PS2FlashClock>()).DefaultFn(Ps2LdpcDefault));
    add(Int(CID, "PS5SysClock", Field<&T::PS5SysClock>()).DefaultFn(Ps5SysDefault));
    add(Int(CID, "PS5LDPCClock", Field<&T::PS5LDPCClock>()).DefaultFn(Ps5LdpcDefault));
    add(Int(CID, "PS5FlashClock", Field<&T::PS5FlashClock>()).DefaultFn(Ps5LdpcDefault));
    add(Int(CID, "MT1", Field<&T::MT1>()).DefaultFn(Mt1Default));
    add(Int(CID, "MT2", Field<&T::MT2>()).DefaultFn(Mt2Default));
    add(Int(CID, "MT3", Field<&T::MT3>()).DefaultFn(Mt3Default));
    add(Int(CID, "MT1Value", Field<&T::MT1Value>(), 80));
    add(Int(CID, "MT2Value", Field<&T::MT2Value>(), 85));
    add(Int(CID, "MT3Value", Field<&T::MT3Value>(), 90));
    // The three deltas are neither read nor written by this code; here they only receive their
    // default of 0 from ApplyConfigDefaults.
    add(Int(CID, "MT1Delta", Field<&T::MT1Delta>()).DialogOnly());
    add(Int(CID, "MT2Delta", Field<&T::MT2Delta>()).DialogOnly());
    add(Int(CID, "MT3Delta", Field<&T::MT3Delta>()).DialogOnly());
    add(Int(CID, "NPSS", Field<&T::NPSS>()).When(On<&S::EnModifyNPSS>).Else(0));
    add(Text(CID, "NVMeVendorID", Field<&T::NVMeVendorID>(), "1E5B"));
    add(Text(CID, "NVMeSSVID", Field<&T::NVMeSSVID>(), "4810"));
    add(Int(CID, "SmartTemperatureOption", Field<&T::SmartTemperatureOption>()).When(SmartTemperatureOffered));
    add(Text(CID, "SmartTemperatureValue", Field<&T::SmartTemperatureValue>(), "54").When(SmartTemperatureOffered));
    // Key names count from 1 and elements from 0: SmartTemperatureOffsetA1 fills element 0 and
    // SmartTemperatureOffsetA6 element 5.
    for (int i = 0; i < 6; ++i)
        add(Int(CID, "SmartTemperatureOffsetA" + std::to_string(i + 1), ElementField<&T::SmartTemperatureOffsetA>(i))
                .When(On<&S::ShowSmartTemperatureOffset>));
    // A station without the option holds 1 and, through Always, also writes 1 to the file. If the
    // option is switched on later, the read finds that 1 and not the missing-key default of 0.
    add(Flag(CID, "ModifyISPCID", Field<&T::ModifyISPCID>())
            .When(On<&S::ShowModifyISPCID>).Else(1).Write(ConfigWrite::Always));
    add(Flag(CID, "MultiNameSpace", Field<&T::MultiNameSpace>()).When(On<&S::ShowMultiNameSpace>).Else(0));
    add(Flag(CID, "DisableHMB", Field<&T::DisableHMB>()).When(On<&S::ShowDisableHMB>).Else(0));
    add(Flag(CID, "ModifyVDT", Field<&T::ModifyVDT>()).When(On<&S::ShowModifyVDT>).Else(0));
    add(Flag(CID, "ClockPowerManagement", Field<&T::ClockPowerManagement>(), 1));
    // Stays on when the option is hidden, as EnableAPSTA does below; most other hidden flags in
    // this section are fixed at 0.
    add(Flag(CID, "CacheProgram", Field<&T::CacheProgram>(), 1).When(On<&S::ShowCacheProgram>).Else(1));
    // This flag and the next three read a missing key as 1 when Vornick is on, but are forced to 0
    // when it is off, whatever the file says.
    add(Flag(CID, "WatchDog", Field<&T::WatchDog>(), 1).When(On<&S::Vornick>).Else(0));
    add(Flag(CID, "BackgroundGC", Field<&T::BackgroundGC>(), 1).When(On<&S::Vornick>).Else(0));
    add(Flag(CID, "CacheRead", Field<&T::CacheRead>(), 1).When(On<&S::Vornick>).Else(0));
    add(Flag(CID, "ReadScrub", Field<&T::ReadScrub>(), 1).When(On<&S::Vornick>).Else(0));
    add(Int(CID, "AsicShutdown", Field<&T::AsicShutdown>(), 70).When(On<&S::Vornick>).Else(70));
    add(Int(CID, "Security", Field<&T::Security>()).When(On<&S::ShowSecurity>).Else(0));
    add(Flag(CID, "SupportRPMB", Field<&T::SupportRPMB>()).When(On<&S::ShowSupportRPMB>).Else(0));
    add(Flag(CID, "EnableAPSTA", Field<&T::EnableAPSTA>(), 1).When(On<&S::ShowEnableAPSTA>).Else(1));
    add(Flag(CID, "SupportATAPassthrough", Field<&T::SupportATAPassthrough>()).When(On<&S::ShowATAPassThrough>).Else(0));
    add(Flag(CID, "EnabledIrstPassthrough", Field<&T::EnabledIrstPassthrough>()).When(On<&S::ShowIrstPassthrough>).Else(0));
    add(Flag(CID, "EnabledIdleGC", Field<&T::EnabledIdleGC>()).When(On<&S::ShowIdleGC>).Else(0));
    add(Flag(CID, "EnableWriteProtect", Field<&T::EnableWriteProtect>(), 1).When(On<&S::ShowEnableWriteProtect>).Else(0));
    add(Flag(CID, "EnableBdgScan", Field<&T::EnableBdgScan>(), 1).When(On<&S::ShowEnableBdgScan>).Else(0));
    add(Flag(CID, "EnableFNAFormat", Field<&T::EnableFNAFormat>()).When(On<&S::ShowFNAFormat>).Else(0));
    add(Flag(CID, "EnableFNAErase", Field<&T::EnableFNAErase>()).When(On<&S::ShowFNAErase>).Else(0));
    add(Int(CID, "FixModeEraseCntTH", Field<&T::FixModeEraseCntTH>(), 499).When(On<&S::ShowFixModeEraseCntTH>));
    // Used as a position in a list: after all keys are read, ReadConfigIni resets it to 0 if it
    // lies past the number of items the caller passed.
    add(Int(CID, "SeqReadTH", Field<&T::SeqReadTH>()).When(On<&S::ShowSeqReadTH>));
    add(Int(CID, "PeCycle", Field<&T::PeCycle>(), 7000).When(On<&S::ShowPeCycle>));
    add(Int(CID, "WarningTemp", Field<&T::WarningTemp>(), 81).When(On<&S::ShowWarningTemp>));
    add(Int(CID, "CriticalTemp", Field<&T::CriticalTemp>(), 90).When(On<&S::ShowCriticalTemp>));
    add(Int(CID, "PS4MaxPower", Field<&T::PS4MaxPower>(), 120).When(On<&S::ShowPs4MaxPower>));
    add(Flag(CID, "BypassExtPwrDn", Field<&T::BypassExtPwrDn>()).When(On<&S::ShowBypassExtPwrDn>).Else(0));
    // Voltage detection: its dialog writes these keys. They are read here too, with the dialog's
    // defaults, so that the run uses what the dialog shows for a configuration it never saved.
    add(Flag(CID, "VDT27_23Enable", Field<&T::VDT27_23Enable>(), 1).Write(ConfigWrite::Never));
    add(Int(CID, "VDT27Level", Field<&T::VDT27Level>(), 14).Write(ConfigWrite::Never));
    add(Int(CID, "VDT23Level", Field<&T::VDT23Level>(), 13).Write(ConfigWrite::Never));
    add(Flag(CID, "VDT12Enable", Field<&T::VDT12Enable>(), 1).Write(ConfigWrite::Never));
    add(Int(CID, "VDT12Level", Field<&T::VDT12Level>(), 4).Write(ConfigWrite::Never));
    add(Flag(TP, "DownloadEfuseKey", Field<&T::DownloadEfuseKey>()).When(On<&S::ShowEfuseSecurity>).Else(0));
    add(Flag(TP, "ProgramEfuseKey", Field<&T::ProgramEfuseKey>()).When(On<&S::ShowEfuseSecurity>).Else(0));
    add(Flag(TP, "ProgramProductionKey", Field<&T::ProgramProductionKey>()).When(On<&S::ShowEfuseSecurity>).Else(0));

    add(Flag("FWAuth", "EnableFWAuth", Field<&T::EnableFWAuth>()).When(On<&S::FWAuthentication>));
    // The authentication offsets belong to their dialog, which writes them. A missing key reads
    // as the dialog shows it, offset n at n - 1: thirty-two zeros would put every digest byte at
    // one place, a set the dialog itself refuses.
    for (int i = 0; i < 32; ++i) {
        // Two hexadecimal digits and a terminator; i ends at 31, which prints as 1F, so the text
        // fits exactly.
        char def[3];
        std::snprintf(def, sizeof def, "%02X", i);
        // The key number is one above the element number. FWAuthenticationOffset17 fills element
        // 16, with "10" as its text default and 16 as its number; the two must stay equal, since
        // the reader uses one and ApplyConfigDefaults the other.
        add(Make("FWAuth", "FWAuthenticationOffset" + std::to_string(i + 1), KeyKind::HexByte,
                 ElementField<&T::FWAuthenticationOffset>(i), i, def)
                .When(On<&S::FWAuthentication>).Write(ConfigWrite::Never));
    }

    add(Flag("CopyCompare", "ClearCopyCompare", Field<&T::ClearCopyCompare>(), 1));
    add(Int("CopyCompare", "Pattern", Field<&T::Pattern>()));
    add(Flag("CopyCompare", "RangeType", Field<&T::RangeType>(), 1));
    add(Int("CopyCompare", "Percentage", Field<&T::Percentage>(), 1));
    add(Int("CopyCompare", "MB", Field<&T::MB>(), 50));
    add(Int("CAPSORT", "CapLevel1", Field<&T::CapLevel1>(), 64).Write(ConfigWrite::Never));
    add(Int("CAPSORT", "CapLevel2", Field<&T::CapLevel2>(), 32).Write(ConfigWrite::Never));
    // The writer copies the page's path into the record before saving, so the record and the file
    // agree on it after a successful save.
    add(Text(TP, "RDTLogPath", Field<&T::RDTLogPath>()).FromPage(PageSource::RDTLogPath));
    return t;
}

// Built on the first call and never changed afterwards, so the pointers from FindConfigKey and the
// span from ConfigIniKeys stay valid until the program ends.
const std::vector<ConfigKey>& Table() {
    static const std::vector<ConfigKey> table = BuildTable();
    return table;
}

// The PSID and MSID a configuration starts with are station settings (System.ini [SECURITY]).
std::string DefaultTextOf(const ConfigKey& k, const S& s) {
    if (k.section == "PSID" && k.key == "PSIDInfo") return s.DefaultPSIDInfo;
    if (k.section == "PSID" && k.key == "MSIDInfo") return s.DefaultMSIDInfo;
    return k.defaultText;
}

std::int32_t DefaultOf(const ConfigKey& k, const S& s) { return k.defaultFn ? k.defaultFn(s) : k.defaultValue; }
std::int32_t FixedOf(const ConfigKey& k, const S& s) { return k.fixedFn ? k.fixedFn(s) : k.fixedValue; }

// The record passed in is only partly filled, so a rule may look only at fields whose rows come
// earlier in the table. RemoveQuotes concerns text and is handled in ReadKey; here it would leave
// the number as it is.
std::int64_t AdjustValue(const ConfigKey& k, std::int64_t v, const S& s, const T& r) {
    switch (k.adjust) {
        // std::clamp requires low not to exceed high, so a Clamp row must give its limits in that
        // order.
        case ConfigAdjust::Clamp: return std::clamp<std::int64_t>(v, k.low, k.high);
        // Anything outside 0 to 127 is replaced by 1 and not moved to the nearest limit: 200 gives
        // 1, not 127, and 0 is kept.
        case ConfigAdjust::LoopCount: return (v < 0 || v > 127) ? 1 : v;
        case ConfigAdjust::NegativeToZero: return v < 0 ? 0 : v;
        case ConfigAdjust::ZeroInProductionMode: return s.EnProductionMode ? 0 : v;
        case ConfigAdjust::NeedsEraseAndRead: return (r.Erase && r.Read) ? v : 0;
        default: return v;
    }
}

std::string PageText(const ConfigPageTexts& page, PageSource source) {
    switch (source) {
        case PageSource::DiskSize: return page.DiskSize;
        case PageSource::FormatLabel: return page.FormatLabel;
        case PageSource::RDTLogPath: return page.RDTLogPath;
        default: return {};
    }
}

// Reads one key into record (or page); an error names a value that cannot be converted.
Expected<void> ReadKey(const IniFile& ini, const ConfigKey& k, const S& s, T& r, ConfigPageTexts& page) {
    if (!k.readHere) return {};
    // The gate is tested before the file is touched, so a closed gate ignores the key even when it
    // is present, and a bad value in it cannot fail the read.
    if (k.gate && !k.gate(s, r)) {
        if (k.fixedWhenOff && !k.field.empty()) SetInt(k.field, r, FixedOf(k, s));
        return {};
    }
    switch (k.kind) {
        case KeyKind::Bool:
            // The flag is reduced to 0 or 1 before it is adjusted, so the record never takes
            // another number from a flag row.
            SetInt(k.field, r, AdjustValue(k, ini.ReadBool(k.section, k.key, DefaultOf(k, s) != 0) ? 1 : 0, s, r));
            break;
        case KeyKind::Int:
            SetInt(k.field, r, AdjustValue(k, ini.ReadInteger(k.section, k.key, DefaultOf(k, s)), s, r));
            break;
        case KeyKind::Text: {
            std::string text = ini.ReadString(k.section, k.key, DefaultTextOf(k, s));
            if (k.adjust == ConfigAdjust::RemoveQuotes) std::erase(text, '"');
            // Only the label goes to the page here, as it has no record field to be copied from
            // later. The disk size and log path reach the page at the end of ReadConfigIni.
            if (k.page == PageSource::FormatLabel) page.FormatLabel = text;
            if (!k.field.empty()) SetText(k.field, r, text);
            break;
        }
        case KeyKind::HexText:
        case KeyKind::HexByte: {
            // A missing key goes through the same parser as a written one, so the row's default
            // text must itself be valid hexadecimal.
            std::string text = ini.ReadString(k.section, k.key, k.defaultText);
            auto value = platform::ParseIniHex(text);
            if (!value)
                return MakeError("[" + k.section + "] " + k.key + "=" + text + " is not a hexadecimal number");
            SetInt(k.field, r, *value);
            break;
        }
    }
    return {};
}

// Returns 0 for a missing or unreadable file and also for one larger than INT32_MAX bytes, so
// callers cannot tell these from an empty file. The error code is tested first because the size
// means nothing after a failure.
std::int32_t FileLength(const fs::path& folder, std::string_view name) {
    std::error_code ec;
    auto size = fs::file_size(platform::ResolvePathCase(folder / std::string(name)), ec);
    return ec || size > static_cast<std::uintmax_t>(INT32_MAX) ? 0 : static_cast<std::int32_t>(size);
}

// Measures the core images of the configuration's firmware folder and derives the layout flags.
void MeasureFirmware(const fs::path& folder, S& s, ConfigReadResult& result) {
    auto& len = result.lengths;
    len.RdtCore0Length = FileLength(folder, "ISP4810QT_RDT_core0.bin");
    len.RdtCore1Length = FileLength(folder, "ISP4810QT_RDT_core1.bin");
    len.Core1Length = FileLength(folder, "ISP4810QT_core1.bin");
    // More than 0x20000 bytes (131072) counts as large; exactly that size does not. The flag is
    // only ever set here, so a value already in the system options stays.
    if (len.Core1Length > 0x20000) s.LargeCore1Image = 1;
    len.Core0Length = FileLength(folder, "ISP4810QT_core0.bin");
    // The plain name wins; the A1 image and then the A2 image are tried only while the length is
    // still 0.
    if (len.Core0Length == 0) len.Core0Length = FileLength(folder, "ISP4810QT_core0_A1.bin");
    if (len.Core0Length == 0) len.Core0Length = FileLength(folder, "ISP4810QT_core0_A2.bin");
    // Only the part below the tool folder counts: a tool folder that happens to contain "B17"
    // in its own path must not switch the layout.
    bool b17 = folder.filename().string().find("B17") != std::string::npos ||
               folder.parent_path().filename().string().find("B17") != std::string::npos;
    // Needs both a B17 in one of the last two folder names and a core 0 image above 0xA0000 bytes
    // (655360). The large core 1 variant is set only when the layout is switched here; a layout
    // that was already on keeps its flags as they were.
    if (!s.SecondFirmwareLayout && b17 && len.Core0Length > 0xA0000) {
        s.SecondFirmwareLayout = 1;
        if (s.LargeCore1Image) s.SecondLayoutLargeCore1 = 1;
    }
    // Reported only when both images measure 0, and as a message rather than an error: the
    // configuration is still read, with lengths of 0.
    if (len.Core0Length == 0 && len.Core1Length == 0)
        result.messages.push_back("ApplicationFwPath = " + folder.string() +
                                  "\n\rFwCore0 fileLen = 0\n\rFwCore1 fileLen = 0\n\r");
}

}  // namespace

std::span<const ConfigKey> ConfigIniKeys() { return Table(); }

// Searches row by row, ignoring case in both names, and returns the first match or null. The
// section is needed because the key alone does not identify a row.
const ConfigKey* FindConfigKey(std::string_view section, std::string_view key) {
    for (const auto& k : Table())
        if (platform::EqualsIgnoreCase(k.section, section) && platform::EqualsIgnoreCase(k.key, key)) return &k;
    return nullptr;
}

// Differs from reading an empty file in three ways: a closed gate without a fixed value gives the
// default instead of leaving the field, adjustments are not applied, and no firmware is measured,
// so layout-dependent defaults follow the system options as they stand.
void ApplyConfigDefaults(const S& s, T& r) {
    for (const auto& k : Table()) {
        if (k.field.empty()) continue;
        bool off = k.gate && !k.gate(s, r);
        if (off && k.fixedWhenOff) SetInt(k.field, r, FixedOf(k, s));
        else if (k.kind == KeyKind::Text) SetText(k.field, r, DefaultTextOf(k, s));
        else if (k.kind == KeyKind::HexByte) SetInt(k.field, r, k.defaultValue);
        else SetInt(k.field, r, DefaultOf(k, s));
    }
    if (r.SNINDEX < 0) r.SNINDEX = 6;  // what the reader makes of a configuration without SNLEN
    // The length always follows from the index, so both must be updated together; an index of 6
    // gives a length of 10.
    r.SNLength = r.SNINDEX + 4;
}

namespace {

// The INI reader ends lines at LF only and the writer refuses a CR in a value, so a file holding
// a lone CR would load with the CR inside a value and fail every later Save. It is refused whole.
bool HasLoneCarriageReturn(const fs::path& path) {
    // Binary mode matters: in text mode a platform may translate line ends and hide the CR
    // characters this check looks for. A file that cannot be opened yields no characters and so
    // returns false.
    std::ifstream in(path, std::ios::binary);
    char previous = 0;
    for (std::istreambuf_iterator<char> it(in), end; it != end; ++it) {
        if (previous == '\r' && *it != '\n') return true;
        previous = *it;
    }
    // A CR as the very last character has no LF after it and counts as lone too.
    return previous == '\r';
}

}  // namespace

// A missing file is no error: the result comes back with found unset and the caller's records
// untouched. A file that cannot be loaded or has an unreadable hexadecimal value returns an error,
// while lesser problems are collected in messages and the read goes on.
Expected<ConfigReadResult> ReadConfigIni(const fs::path& path, const ConfigIniContext& context, S& system, T& record) {
    ConfigReadResult result;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return result;
    IniFile ini(path);
    if (ini.loadFailed()) return MakeError(ini.loadError());
    if (HasLoneCarriageReturn(path))
        return MakeError("Configuration file " + path.filename().string() + " has a line break inside a value");
    result.found = true;

    // All work is done on these copies, so an error return partway through the table leaves the
    // caller's system options and record as they were.
    S s = system;
    T r = record;
    auto& keys = Table();
    // The part number, the folder and the measurement must come before the other keys. Measured
    // after them, a second layout with ChannelFW2 off would come too late, and a missing
    // PS2LDPCClock would read as 5 instead of 6.
    if (auto read = ReadKey(ini, keys.front(), s, r, result.page); !read) return MakeError(read.error());
    result.CurrentFirmwareFolder = FirmwareFolderOfType(context.toolFolder, GetFlashType(r.FlashPartNum));
    MeasureFirmware(result.CurrentFirmwareFolder, s, result);

    for (std::size_t i = 1; i < keys.size(); ++i)
        if (auto read = ReadKey(ini, keys[i], s, r, result.page); !read)
            return MakeError(path.string() + ": " + read.error());

    // The PSID check needs a PSID of exactly 32 characters and an MSID of exactly 16. With any
    // other length it is switched off here without a message, even if the file asks for it.
    if (r.PSIDInfo.size() != 32 || r.MSIDInfo.size() != 16) r.PSIDCheck = 0;
    // Remembered now because the next line overwrites the -1, and the file is rewritten only
    // further down. An old SNLEN of 4 becomes index 10 and length 14; without SNLEN the index is
    // 6.
    bool migrateSnIndex = r.SNINDEX < 0;
    if (migrateSnIndex) r.SNINDEX = ini.ReadInteger(TP, "SNLEN", 0) + 6;
    r.SNLength = r.SNINDEX + 4;
    // Runs after the loop because it needs the capacity fields from several rows. A failure only
    // adds a message; the text quoted is DiskSize for method 1 and ManualSize for the others.
    if (!ComputeCapacitySectors(r)) {
        std::string size = r.CapacityMethod == 1 ? r.DiskSize : std::string(r.ManualSize);
        result.messages.push_back("Capacity out of range: " + size + " (the sector count must fit 32 bits)");
    }
    // With 5 items the valid positions are 0 to 4, so 5 becomes 0. A negative count from the
    // caller turns the check off.
    if (s.ShowSeqReadTH && context.seqReadThItemCount >= 0 && r.SeqReadTH >= context.seqReadThItemCount)
        r.SeqReadTH = 0;
    result.page.DiskSize = r.DiskSize;
    result.page.RDTLogPath = GetText(Field<&T::RDTLogPath>(), r);
    // Three outcomes: shown when the RDT program is used without the ISP light switch, hidden when
    // ShowPowerClock is off, and otherwise left as the result object started.
    if (r.ProgramRDT && !s.RDTUseISPLightSwitch) result.powerClockVisible = true;
    else if (!s.ShowPowerClock) result.powerClockVisible = false;

    // Everything is read: now the side effects on files, after which the records take the values.
    if (migrateSnIndex) {
        // Both changes go through one batch, and EndUpdate is reached only if both succeeded, so
        // the file is not left with SNLEN gone and no SNINDEX. On failure the migrated index is
        // still used for this run, and the next read tries again.
        IniFile writable(path);
        writable.BeginUpdate();
        auto done = writable.DeleteKey(TP, "SNLEN");
        if (done) done = writable.WriteInteger(TP, "SNINDEX", r.SNINDEX);
        if (done) done = writable.EndUpdate();
        if (!done) result.messages.push_back("Unable to write to " + path.string());
    }
    // Runs after the table because the path is one of its keys, and before the handover because
    // the port file fills the same copies. If it cannot be read, only a message is added.
    if (s.AUTOCONNECTNET && r.PORT_INFO[0] != '\0') {
        fs::path portInfo = platform::ResolvePathCase(fs::path(platform::WindowsToHostPath(r.PORT_INFO)));
        if (auto read = ReadPortInfoIni(portInfo, r, s); !read) result.messages.push_back(read.error());
    }
    system = std::move(s);
    record = std::move(r);
    return result;
}

// Works on a copy of the record and gives it back only after the file has been saved, so a failed
// save leaves the caller's record unchanged. The page supplies the disk size, format label and log
// path.
Expected<void> WriteConfigIni(const fs::path& path, const S& s, T& record, const ConfigPageTexts& page) {
    T r = record;
    SetText(Field<&T::RDTLogPath>(), r, page.RDTLogPath);
    IniFile ini(path);
    if (ini.loadFailed()) return MakeError(ini.loadError());
    ini.BeginUpdate();
    for (const auto& k : Table()) {
        bool zero = false;
        switch (k.write) {
            case ConfigWrite::Never: continue;
            // A skipped key is not deleted: whatever the file holds for it stays, so a station
            // that hides an option does not erase another station's setting.
            case ConfigWrite::SameGate:
                if (k.gate && !k.gate(s, r)) continue;
                break;
            case ConfigWrite::OwnGate:
                if (!k.writeGate(s, r)) continue;
                break;
            // Unlike the gates above, this rule still writes the key, but with 0 in place of the
            // record's value.
            case ConfigWrite::ZeroUnless: zero = !k.writeGate(s, r); break;
            case ConfigWrite::Always: break;
        }
        Expected<void> done;
        // The page must be tested before the kind, since the format label is a text row without a
        // record field to read from.
        if (k.page != PageSource::None) {
            done = ini.WriteString(k.section, k.key, PageText(page, k.page));
        } else if (k.kind == KeyKind::Text) {
            std::string text = GetText(k.field, r);
            done = ini.WriteString(k.section, k.key, k.quoted ? "\"" + text + "\"" : text);
        } else if (k.kind == KeyKind::Bool) {
            done = ini.WriteBool(k.section, k.key, !zero && GetInt(k.field, r) != 0);
        } else {
            done = ini.WriteInteger(k.section, k.key, zero ? 0 : GetInt(k.field, r));
        }
        // A failed key drops the whole batch unsaved: the file keeps its old content.
        if (!done) return MakeError("Unable to write to " + path.string() + ": " + done.error());
    }
    // Until this call succeeds nothing counts as saved, which is why the record is handed back
    // only after it.
    if (auto saved = ini.EndUpdate(); !saved) return saved;
    record = std::move(r);
    return {};
}

// Adds the owner's write permission to an existing file first, so that a read-only configuration
// can be saved; other permission bits are kept. A failure of this step is ignored, and the write
// that follows reports its own error.
Expected<void> SaveConfigIni(const fs::path& path, const S& s, T& record, const ConfigPageTexts& page) {
    std::error_code ec;
    if (fs::exists(path, ec)) fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ec);
    return WriteConfigIni(path, s, record, page);
}

}  // namespace fabtool::settings

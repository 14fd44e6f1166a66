/*
 * Fills one port's run record: copies of the firmware images, the drive setting table, the serial
 * number and the MP-information record. BuildPortMpInfo runs the steps in a fixed order. The
 * record starts from a template file, the serial is chosen next because the name and identifier
 * fields are built from it, and the options go in before the start of the record is copied into
 * the ISP package. SN-indicator rows come last and override earlier fields. Result 1 is set only
 * at the end; an earlier return leaves a message instead.
 */
#include "BuildPortMpInfo.h"

#include <algorithm>
#include <cstring>

#include "LoadFirmwareImages.h"
#include "MpInfo.h"
#include "SaveFileForLinuxBin.h"
#include "platform/FileIo.h"
#include "platform/Paths.h"
#include "results/DriveIdentifiers.h"
#include "results/IdentityRandom.h"

namespace fabtool::engine::images {
namespace {

namespace fs = std::filesystem;
namespace m = mpinfo;
using settings::SYSTEM_INI;
using settings::TestProcedureStruct;

using engine::PortRunRecord;

template <std::size_t N>
std::string_view Text(const char (&field)[N]) {
    return {field, strnlen(field, N)};
}

// The field is cleared before the copy, so text must not point into it. Text of N characters or
// more fills the field without a terminator.
template <std::size_t N>
void SetText(char (&field)[N], std::string_view text) {
    std::fill(std::begin(field), std::end(field), '\0');
    std::copy_n(text.begin(), std::min(text.size(), N), std::begin(field));
}

// Text over a field of width characters filled with pad first.
template <std::size_t N>
void SetPadded(char (&field)[N], std::size_t width, char pad, std::string_view text) {
    // Only the first width characters get the pad; the rest stay NUL. With width 20, a serial of
    // 12 characters is followed by 8 pads.
    std::fill(std::begin(field), std::end(field), '\0');
    std::fill_n(std::begin(field), std::min(width, N), pad);
    std::copy_n(text.begin(), std::min({text.size(), width, N}), std::begin(field));
}

// Copies no more than the shortest of length, source and target. Bytes of the target past that
// keep their earlier content.
void CopyImage(std::span<std::uint8_t> to, std::span<const std::uint8_t> from, std::size_t length) {
    length = std::min({length, to.size(), from.size()});
    std::fill_n(to.begin(), length, 0);
    std::copy_n(from.begin(), length, to.begin());
}

std::string Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

void CopyImages(PortRunRecord& port, const FirmwareImageSet& images, const SYSTEM_INI& system) {
    for (std::size_t i = 0; i < 4; ++i) {
        CopyImage(port.bootIspImages[i], images.BootIspImages[i], kBootIspBytes);
        port.bootIspSizes[i] = images.BootIspSizes[i];
    }
    CopyImage(port.mpispImage, images.MpispImage, kMpispBytes);
    port.mpispImageSize = images.MpispSize;
    CopyImage(port.mpisp2Image, images.Mpisp2Image, kMpispBytes);
    port.mpisp2ImageSize = images.Mpisp2Size;
    if (IsWdVariant(system)) {
        CopyImage(port.wdMpispImage, images.WdMpispImage, kMpispBytes);
        port.wdMpispImageSize = images.WdMpispSize;
    }
    // A negative size would turn into a huge std::size_t, so it is taken as 0.
    CopyImage(port.ispPackageImage, images.IspPackage, static_cast<std::size_t>(std::max(images.IspPackageSize, 0)));
    port.ispCore0Size = images.Core0Size;
    port.ispCore1Size = images.Core1Size;
    port.ispPackageSize = images.IspPackageSize;
    CopyImage(port.spiRomImage, images.SpiImage, kSpiBytes);
    port.spiRomImageSize = images.SpiImageSize;
    CopyImage(port.driveSettingTable, images.DriveSettingFile, kDriveSettingAreaBytes);
    port.driveSettingTableSize = images.DriveSettingFileSize;
}

bool ReadTemplate(PortRunRecord& port, const SYSTEM_INI& system, const fs::path& tool, PortBuildResult& result) {
    port.mpInfoRecord.fill(0);
    const fs::path path = platform::HostPath(
        tool, std::string(kExportFolder) + (port.programRdt ? "\\MPInfo4810QT_RDT.bin" : "\\MPInfo4810QT.bin"));
    if (!fs::exists(path)) {
        // A missing template ends the build only for ENSNINDICATOR 0 and 2. With other values the
        // record starts from the zeros filled in above.
        if (system.ENSNINDICATOR == 0 || system.ENSNINDICATOR == 2) {
            result.messages.push_back(kLoadMpInfoFail);
            return false;
        }
        return true;
    }
    auto bytes = platform::ReadFileBytes(path, kMpInfoBytes);
    if (!bytes || bytes->size() != kMpInfoBytes) {
        result.messages.push_back(kLoadMpInfoFail);
        return false;
    }
    std::copy(bytes->begin(), bytes->end(), port.mpInfoRecord.begin());
    return true;
}

void ChooseSerial(PortRunRecord& port, const TestProcedureStruct& t, const SYSTEM_INI& s, const PortBuildControls& c,
                  const PortBuildServices& services, PortBuildResult& result) {
    const std::size_t length = SerialNumberLength(t);
    const BarcodeTables* barcodes = services.barcodes;
    // A negative port index becomes a huge number here and so fails the row < 12 test like one
    // past the table.
    const auto row = static_cast<std::size_t>(port.portIndex);
    if (barcodes && barcodes->ready && row < 12) {
        // A scanned barcode wins over the panel's PSID and over every SNRULE, and leaves
        // nextSnStart alone.
        SetPadded(port.portSerial, 20, s.NotPaddingSpace ? '\0' : ' ', barcodes->sn[row].substr(0, 20));
        SetPadded(port.psidText, 32, ' ', barcodes->psid[row].substr(0, 32));
        return;
    }
    if (s.ShowSupportPSID) {
        SetPadded(port.psidText, 32, ' ', std::string_view(c.psidSet).substr(0, 32));
        SetText(port.msidText, std::string_view(c.msidSet).substr(0, 32));
    }
    switch (t.SNRULE) {
        case 0:
        case 1: {
            const std::string begin = c.snStart.substr(0, length);
            SetText(port.portSerial, begin);
            // Rule 0 also returns the number that follows this one, but only when the run programs
            // ISP or RDT; rule 1 uses the start number without advancing it.
            if (t.SNRULE == 0 && (t.ProgramISP || t.ProgramRDT))
                result.nextSnStart = WithStandardIncrement(services.incrementSerial)(s.SN16 != 0, begin, c.snMask);
            break;
        }
        case 2: {
            // The serial starts right after the three characters of the mark and is cut to length,
            // so SN:AB123 with length 4 gives AB12. Without the mark the serial is empty.
            const auto at = c.deviceCaption.find("SN:");
            SetText(port.portSerial, at == std::string::npos ? std::string_view()
                                                             : std::string_view(c.deviceCaption).substr(at + 3, length));
            break;
        }
        case 3:
            SetText(port.portSerial, RandomAlnumText(static_cast<int>(length)));
            break;
        default:
            break;
    }
}

void FirmwareRevision(PortRunRecord& port, const PortBuildControls& c) {
    std::fill(std::begin(port.fwRevisionFull), std::end(port.fwRevisionFull), '\0');
    const std::size_t tag = static_cast<std::size_t>(std::max(port.ispCore1Size, 0)) + kVersionTagOffset;
    // Needs CopyImages to have run, as the tag is read from the port's own package copy, behind
    // core 1. An offset that would reach past the buffer leaves the text all NUL.
    if (tag + 16 <= port.ispPackageImage.size())
        std::copy_n(port.ispPackageImage.begin() + static_cast<std::ptrdiff_t>(tag), 16, std::begin(port.fwRevisionFull));
    std::fill(std::begin(port.fwRevisionText), std::end(port.fwRevisionText), '\0');
    if (Trimmed(c.fwRevisionEdit).empty()) {
        std::copy_n(std::begin(port.fwRevisionFull), 8, std::begin(port.fwRevisionText));
    } else {
        // The typed revision takes 8 characters, with spaces for missing ones: V1 is followed by
        // six spaces. fwRevisionFull keeps its characters 9 to 16 from the package.
        std::array<char, 8> revision{};
        std::copy_n(c.fwRevisionEdit.begin(), std::min<std::size_t>(8, c.fwRevisionEdit.size()), revision.begin());
        for (auto& ch : revision)
            if (ch == 0) ch = ' ';
        std::copy(revision.begin(), revision.end(), std::begin(port.fwRevisionText));
        std::copy(revision.begin(), revision.end(), std::begin(port.fwRevisionFull));
    }
    std::copy_n(std::begin(port.fwRevisionText), 8, port.mpInfoRecord.begin() + m::kFwRevision);
    OrU32(port.mpInfoRecord, m::kFieldFlags, m::kFlagRevision);
}

// The PSID panel's (or the scanned) PSID is stored masked, so that a reader takes it back with the
// record's own mask.
void StoreMaskedPsid(MpInfo& record, std::span<const std::uint8_t> psid, bool freshMask) {
    if (freshMask) {
        // The mask has to be in the record before ApplyPsidMask below, which reads it from there.
        const auto mask = engine::IdentityRandom::Process().NextPsidMask();
        std::copy(mask.begin(), mask.end(), record.begin() + m::kPsidMask);
    }
    const auto masked =
        ApplyPsidMask(psid, std::span<const std::uint8_t>(record).subspan(m::kPsidMask, m::kPsidMaskBytes));
    std::copy(masked.begin(), masked.end(), record.begin() + m::kPsid);
}

std::array<std::uint8_t, 32> PsidBytes(std::string_view text) {
    std::array<std::uint8_t, 32> out{};
    std::copy_n(text.begin(), std::min<std::size_t>(32, text.size()), out.begin());
    return out;
}

void DriveIdentifier(PortRunRecord& port, TestProcedureStruct& t, const SYSTEM_INI& s, const PortBuildControls& c,
                     const IdentityBuilders& id) {
    auto& r = port.mpInfoRecord;
    const auto at = std::span<std::uint8_t>(r).subspan(m::kDriveIdentifier);
    const std::string serial(Text(port.portSerial));
    // The visible vendor id comes first, then Eui64ByNvme, then the plain EUI-64. All write at the
    // same offset, and an 8-byte writer leaves the next 8 bytes as the template had them. The OUI
    // builder at the end runs in addition and writes over the result.
    if (c.vendorIdVisible) {
        if (id.buildVendorWwn) id.buildVendorWwn(at.first<8>(), serial);
        if (s.Eui64ByNvme) OrU32(r, m::kFieldFlags, m::kFlagNvmeIdentifier);
    } else if (s.Eui64ByNvme) {
        if (id.buildNguidFromIds) id.buildNguidFromIds(t, at.first<16>());
        OrU32(r, m::kFieldFlags, m::kFlagNvmeIdentifier);
        PutU32(r, m::kIdFromNvme, 1);
    } else if (id.buildEui64FromIds) {
        std::array<std::uint8_t, 3> companyId{};  // the record keeps the template's OUI
        id.buildEui64FromIds(t, companyId, at.first<8>());
    }
    if (s.ShowUpdateOUI && t.EnableUpdateOui && id.buildNguidFromOuiSn) id.buildNguidFromOuiSn(t, serial, at.first<16>());
}

void SnIndicatorRowOverrides(PortRunRecord& port, const SYSTEM_INI& s, const PortBuildServices& services) {
    if (s.ENSNINDICATOR != 2 || !services.snIndicatorTable || port.portIndex < 0 || port.portIndex >= 12) return;
    const SnIndicatorRow& row = (*services.snIndicatorTable)[static_cast<std::size_t>(port.portIndex)];
    // A serial starting with DEFAULT keeps everything the build chose for this port.
    if (row.serial.starts_with("DEFAULT")) return;
    auto& r = port.mpInfoRecord;
    ZeroBytes(r, m::kSerialNumber, m::kSerialNumberBytes);
    PutText(r, m::kSerialNumber, m::kSerialNumberBytes, row.serial);
    if (!row.model.empty()) {
        ZeroBytes(r, m::kModelNameMp, 40);
        PutText(r, m::kModelNameMp, 40, row.model);
        SetText(port.modelNameText, std::string_view(row.model).substr(0, 40));
    }
    // Both identifiers share one offset, and a first byte of 0 means the row has none. With both
    // given, the EUI-64 goes over the start of the NGUID.
    if (row.nguid[0] != 0) std::copy(row.nguid.begin(), row.nguid.end(), r.begin() + m::kDriveIdentifier);
    if (row.eui64[0] != 0) std::copy(row.eui64.begin(), row.eui64.end(), r.begin() + m::kDriveIdentifier);
    // The row's PSID goes in as it stands: the serial-number changer writes it the same way, and
    // the run's PSID file is read back from here.
    if (!row.psid.empty() && row.psid[0] != 0) {
        const auto psid = PsidBytes(row.psid);
        std::copy(psid.begin(), psid.end(), r.begin() + m::kPsid);
    }
}

}  // namespace

// The table's fields can be full to the last character, so strnlen bounds each text at its width.
std::array<SnIndicatorRow, 12> SnIndicatorRowsOf(const settings::SnIndicatorTable& table) {
    std::array<SnIndicatorRow, 12> rows;
    for (std::size_t i = 0; i < rows.size() && i < table.size(); ++i) {
        const settings::SnIndicatorRow& in = table[i];
        SnIndicatorRow& out = rows[i];
        out.serial.assign(in.serialNumber, strnlen(in.serialNumber, 20));
        out.model.assign(in.modelName, strnlen(in.modelName, 40));
        out.psid.assign(in.psid, strnlen(in.psid, 32));
        std::copy_n(in.eui64, out.eui64.size(), out.eui64.begin());
        std::copy_n(in.nguid, out.nguid.size(), out.nguid.begin());
    }
    return rows;
}

// Also changes its inputs: t.SERIALBEGIN takes this port's serial, and the drive setting build can
// reload tables in images. An early return leaves the port partly filled.
PortBuildResult BuildPortMpInfo(PortRunRecord& port, FirmwareImageSet& images, TestProcedureStruct& t, SYSTEM_INI& s,
                                const PortBuildControls& c, const PortBuildServices& services) {
    PortBuildResult result;
    const IdentityBuilders identity = WithStandardBuilders(services.identity, s, c.wwnSerialReading);
    CopyImages(port, images, s);
    auto built = BuildDriveSettingTable(port.driveSettingTable, images, t, s, c.driveSetting, services.toolFolder);
    result.messages = std::move(built.messages);
    if (s.EnProductionMode)
        WriteAutoDriveSettingTable(ReadPortFirmwareState(services.firmwareState), port.driveSettingTable,
                                   port.pretestOption, s, services.toolFolder, port.portIndex);
    // The seed table is taken after the build reloaded it for this port's flash.
    CopyImage(port.seedTable, images.SeedTable, kSeedTableBytes);
    port.seedTableSize = images.SeedTableSize;
    if (s.SetPMIC) CopyImage(port.i2cTable, images.I2cTable, kI2cTableBytes);
    std::fill(port.paramTable.begin(), port.paramTable.end(), 0);
    std::fill(port.infoBlockParams.begin(), port.infoBlockParams.end(), 0);
    std::fill(std::begin(port.writePerfLimitText), std::end(port.writePerfLimitText), '\0');
    std::copy_n(t.MinProgSpeed, 4, std::begin(port.writePerfLimitText));
    // Returns before ChooseSerial, so nextSnStart is not advanced for a port whose template could
    // not be read.
    if (!ReadTemplate(port, s, services.toolFolder, result)) return result;

    // Without a barcode, an SNRULE outside 0 to 3 writes no serial; this clearing then leaves it
    // empty instead of keeping an earlier one.
    std::fill(std::begin(port.portSerial), std::end(port.portSerial), '\0');
    ChooseSerial(port, t, s, c, services, result);
    const std::size_t length = SerialNumberLength(t);
    std::string slot = SerialSlotText(s, t.ProgramRDT != 0, images.Core0Length, Text(port.portSerial));
    // Cut or filled with NUL to exactly length characters, the count PutText is given.
    slot.resize(length, '\0');
    PutText(port.mpInfoRecord, m::kSerialSlot, length, slot);

    FirmwareRevision(port, c);
    // The name is made from the serial, so this must follow ChooseSerial. Clearing all 256 bytes
    // keeps template text from showing behind a shorter name.
    std::fill_n(port.mpInfoRecord.begin() + m::kSubsystemNqn, 256, 0);
    PutText(port.mpInfoRecord, m::kSubsystemNqn, 256, identity.buildSubsystemNqn(Text(port.portSerial)));
    OrU32(port.mpInfoRecord, m::kFieldFlags, m::kFlagNqn);
    TestProcedureStruct optionsCopy = t;
    ApplyOptionsToMpInfo(optionsCopy, s, c.mpInfo, port.mpInfoRecord);

    if (!t.ProgramRDT) {
        // The light switch lies a fixed distance before the end of core 0, which follows core 1 in
        // the package. With 100,000 bytes of core 1 and 300,000 of core 0 it starts at 400,000
        // minus kLightSwitchAreaFromEnd. The sum is made in 64 bits so that it cannot overflow,
        // and the test requires a start inside core 0 and an end inside the package.
        const std::int64_t at = std::int64_t{images.Core1Length} + images.Core0Length - std::int64_t{kLightSwitchAreaFromEnd};
        if (at < images.Core1Length || at + std::int64_t{kLightSwitchBytes} > port.ispPackageSize) {
            result.messages.push_back("ISP core sizes " + std::to_string(images.Core1Length) + " + " +
                                      std::to_string(images.Core0Length) +
                                      " do not place the light switch inside the ISP package");
            return result;
        }
        // The package takes the record as it is now, with template, revision and options. Fields
        // written below, such as PPID, PSID and drive identifier, do not reach this copy.
        std::copy_n(port.mpInfoRecord.begin(), kLightSwitchBytes,
                    port.ispPackageImage.begin() + static_cast<std::ptrdiff_t>(at));
    } else if (port.mpInfoRecord[m::kRdtSlcLoop] > 127 || port.mpInfoRecord[m::kRdtTlcLoop] > 127) {
        // A loop count of 127 passes and 128 is refused. The check has to follow
        // ApplyOptionsToMpInfo, which fills the RDT block.
        result.messages.push_back(kRdtLoopWrong);
        return result;
    }

    std::copy_n(std::begin(port.portSerial), m::kSerialNumberBytes, port.mpInfoRecord.begin() + m::kSerialNumber);
    std::fill(std::begin(t.SERIALBEGIN), std::end(t.SERIALBEGIN), 0);
    std::copy_n(std::begin(port.portSerial), m::kSerialNumberBytes, t.SERIALBEGIN);
    OrU32(port.mpInfoRecord, m::kFieldFlags, m::kFlagSerial);

    const BarcodeTables* barcodes = services.barcodes;
    const auto row = static_cast<std::size_t>(port.portIndex);
    if (barcodes && barcodes->ready && s.EnablePPID && row < 12) {
        const std::string ppid = barcodes->ppid[row].substr(0, 32);
        SetPadded(port.ppidText, 32, ' ', ppid);
        // kPpid gets the bare text, kPpidCopy the same text padded with spaces to 32 characters.
        PutText(port.mpInfoRecord, m::kPpid, ppid.size(), ppid);
        std::copy_n(std::begin(port.ppidText), 32, port.mpInfoRecord.begin() + m::kPpidCopy);
        OrU32(port.mpInfoRecord, m::kFieldFlags, m::kFlagPpid);
    }
    if (s.ShowSupportPSID) {
        // A scanned PSID is taken unpadded from the table, so PsidBytes fills it up with zeros,
        // while the panel's text carries the spaces SetPadded gave it.
        const bool scanned = barcodes && barcodes->ready && row < 12;
        StoreMaskedPsid(port.mpInfoRecord, PsidBytes(scanned ? barcodes->psid[row] : std::string(Text(port.psidText))),
                        true);
    }
    DriveIdentifier(port, t, s, c, identity);
    // The model the drive will name itself by: the configuration's, or the port's SN-indicator row's.
    SetText(port.modelNameText, Text(t.ModelName).substr(0, 40));
    // Must stay after the masked PSID, the identifier and the model name, since it overwrites them
    // for a port with its own row.
    SnIndicatorRowOverrides(port, s, services);
    result.result = 1;
    return result;
}

}  // namespace fabtool::engine::images

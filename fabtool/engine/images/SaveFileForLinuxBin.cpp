/*
 * Turns one loaded image set into the files of the export folder. The template record in
 * FirmwareImageSet is the shared state: its configuration half is filled first and, for a normal
 * build, copied into the firmware package. The MP-information half follows, because it copies
 * bytes from the configuration half and from the finished drive-setting table. The optional drive
 * stage sits between the two and can end the run early. Files written before an early end stay in
 * place, and ok turns true only after the last step.
 */
#include "SaveFileForLinuxBin.h"

#include <algorithm>
#include <cstring>

#include "IspPackages.h"
#include "MpInfo.h"
#include "platform/FileIo.h"
#include "platform/Paths.h"

namespace fabtool::engine::images {
namespace {

namespace fs = std::filesystem;
using settings::SYSTEM_INI;
using settings::TestProcedureStruct;
namespace m = mpinfo;

constexpr std::string_view kSnPlaceholder = "SN000000000000000000";
constexpr std::string_view kRdtPlaceholder = "RDT00000000000000000";

template <std::size_t N>
std::string_view Text(const char (&field)[N]) {
    // A field filled to its last byte has no terminator, so the search stops at N.
    return {field, strnlen(field, N)};
}

std::string Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1));
}

fs::path ExportPath(const fs::path& tool, const std::string& name) {
    return platform::HostPath(tool, std::string(kExportFolder) + "\\" + name);
}

void Write(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    (void)platform::WriteFileAtomic(path, bytes);
}

// The serial as it fills a field: the text, then zero bytes to the width.
std::string FieldOf(std::string_view text, std::size_t width) {
    std::string out(width, '\0');
    std::copy_n(text.begin(), std::min(width, text.size()), out.begin());
    return out;
}

// Bytes 8, 268 and 296 of the configuration half.
void LightSwitchFields(FirmwareImageSet& images, TestProcedureStruct& t, const SYSTEM_INI& s, const ExportInputs& in) {
    auto& r = images.MpInfoTemplate;
    PutPaddedText(r, m::kModelName, 40, Text(t.ModelName), s.NotPaddingSpace != 0);
    const std::size_t length = SerialNumberLength(t);
    // Exactly length bytes are written: a shorter serial is followed by zeros, so no template text
    // shows behind it, while slot bytes past length keep the template's value.
    PutText(r, m::kSerialSlot, length,
            FieldOf(SerialSlotText(s, t.ProgramRDT != 0, images.Core0Length, Text(t.SERIALBEGIN)), length));
    // A box that is empty or holds only blanks takes the eight bytes at Core1Size +
    // kVersionTagOffset of the package; if the package ends before tag + 8, the template's
    // revision stays.
    if (Trimmed(in.fwRevisionEdit).empty()) {
        const std::size_t tag = static_cast<std::size_t>(images.Core1Size) + kVersionTagOffset;
        if (tag + 8 <= images.IspPackage.size())
            std::copy_n(images.IspPackage.begin() + static_cast<std::ptrdiff_t>(tag), 8, r.begin() + m::kFwRevision);
    } else {
        for (std::size_t i = 0; i < 8; ++i)
            if (t.FWRevision[i] == 0) t.FWRevision[i] = ' ';
        std::copy_n(t.FWRevision, 8, r.begin() + m::kFwRevision);
    }
}

void IdentifierFields(FirmwareImageSet& images, TestProcedureStruct& t, const SYSTEM_INI& s, const ExportInputs& in) {
    auto& r = images.MpInfoTemplate;
    const auto id = std::span<std::uint8_t>(r).subspan(m::kDriveIdentifier);
    if (in.vendorIdVisible) {
        // Each usable serial is given the same eight-byte destination, in array order. With none
        // usable, the identifier, its source word and the flag bits all stay as they were.
        for (const auto& serial : in.barcodeSerials) {
            if (serial.empty() || serial[0] == ' ' || !in.identity.buildVendorWwn) continue;
            in.identity.buildVendorWwn(id.first<8>(), serial);
            PutU32(r, m::kIdFromNvme, s.Eui64ByNvme ? 1 : 0);
            if (s.Eui64ByNvme) OrU32(r, m::kFieldFlags, m::kFlagNvmeIdentifier);
        }
    } else if (s.Eui64ByNvme) {
        if (in.identity.buildNguidFromIds) in.identity.buildNguidFromIds(t, id.first<16>());
        PutU32(r, m::kIdFromNvme, 1);
        OrU32(r, m::kFieldFlags, m::kFlagNvmeIdentifier);
    } else {
        // Storing 0 instead of skipping the word clears a 1 the template may have brought along.
        PutU32(r, m::kIdFromNvme, 0);
        if (in.identity.buildEui64FromIds)
            in.identity.buildEui64FromIds(t, std::span<std::uint8_t>(r).subspan(m::kIeeeOui).first<3>(), id.first<8>());
    }
    // The builder gets the same 16-byte span as above and runs last, so what it writes replaces
    // the identifier chosen there. It is passed a fixed serial text, not SERIALBEGIN.
    if (s.ShowUpdateOUI && t.EnableUpdateOui && in.identity.buildNguidFromOuiSn)
        in.identity.buildNguidFromOuiSn(t, "A123456789", id.first<16>());
}

void MpInformationFields(FirmwareImageSet& images, TestProcedureStruct& t, const SYSTEM_INI& s,
                         const ExportInputs& in, std::span<const std::uint8_t> driveSetting) {
    auto& r = images.MpInfoTemplate;
    const bool notPadding = s.NotPaddingSpace != 0;
    r[m::kKeepRdtResult] = (in.magTableChosen || t.KeepRDTResult || in.pretestOptionIndex == 3) ? 1 : 0;
    r[m::kCheckB1xMix] = static_cast<std::uint8_t>(s.CheckB1xMix);
    if (s.EnRDTCHCETH)
        for (std::size_t i = 0; i < 48; ++i) r[m::kChCeThresholds + i] = static_cast<std::uint8_t>(t.RdtCeChFailCntTh[i]);
    std::copy_n(reinterpret_cast<const std::uint8_t*>(t.FlashPartNum), 128, r.begin() + m::kFlashPartName);
    if (s.FWAuthentication && t.EnableFWAuth)
        std::copy_n(t.FWAuthenticationOffset, 32, r.begin() + m::kFwAuthOffsets);
    // Two paddings meet here: FieldOf fills to the serial length with zeros, and PutPaddedText
    // fills the rest of the 20 bytes. With SNINDEX 6, serial "ABC" and space padding, the field
    // holds 3 characters, 7 zeros and 10 spaces.
    PutPaddedText(r, m::kSerialNumber, m::kSerialNumberBytes, FieldOf(Text(t.SERIALBEGIN), SerialNumberLength(t)),
                  notPadding);
    PutPaddedText(r, m::kModelNameMp, 40, Text(t.ModelName), notPadding);
    OrU32(r, m::kFieldFlags, m::kFlagSerial | m::kFlagModel);
    IdentifierFields(images, t, s, in);
    std::copy_n(r.begin() + 8, 16, r.begin() + m::kRevisionCopy);
    // These six words come from the configuration half and need ApplyOptionsToMpInfo to have run,
    // or the copies would keep the template's ids. The word at 512, the PCI vendor id, lands at
    // 4736 and the next one at 4738.
    const std::size_t idOffsets[] = {512, 514, 560, 562, 618, 620};
    for (std::size_t i = 0; i < 6; ++i) PutU16(r, m::kIdCopies + 2 * i, GetU16(r, idOffsets[i]));
    OrU32(r, m::kFieldFlags, m::kFlagVersions);
    if (s.EnablePPID) {
        PutText(r, m::kPpid, 32, "PPID0000000000000000000000000000");
        OrU32(r, m::kFieldFlags, m::kFlagPpid);
    }
    if (s.ShowGUID) {
        ZeroBytes(r, m::kGuid, 16);
        const std::string_view guid = Text(t.GUID);
        // Each digit pair is one byte in text order, not little-endian: "1E5B" puts 1E at 4784 and
        // 5B at 4785. Short text leaves the remaining bytes zero from the call above.
        for (std::size_t i = 0; i < 16 && 2 * i < guid.size(); ++i)
            r[m::kGuid + i] = static_cast<std::uint8_t>(HexIdValue(guid.substr(2 * i, 2)));
        OrU32(r, m::kFieldFlags, m::kFlagGuid);
    }
    if (s.ShowVemoComponentId) {
        ZeroBytes(r, m::kComponentId, 8);
        PutText(r, m::kComponentId, 8, Text(t.VemoComponentID));
        OrU32(r, m::kFieldFlags, m::kFlagComponentId);
    }
    std::copy(images.MpispTag.begin(), images.MpispTag.end(), r.begin() + m::kMpispVersion);
    std::copy(images.BootIspA1Tag.begin(), images.BootIspA1Tag.end(), r.begin() + m::kBootIspA1Version);
    std::copy(images.BootIspA2Tag.begin(), images.BootIspA2Tag.end(), r.begin() + m::kBootIspA2Version);
    ZeroBytes(r, m::kLibraryVersion, 16);
    PutText(r, m::kLibraryVersion, 16, in.libraryVersion);
    // Eight bytes are cleared but at most six are text: byte 6 is left for the 'b' mark and byte 7
    // stays zero.
    ZeroBytes(r, m::kToolVersion, 8);
    PutText(r, m::kToolVersion, 6, in.toolVersion);
    if (s.BetaFlashDatabase) r[m::kToolVersion + 6] = 'b';
    // The size is stored as decimal text, not as a number: 524288 bytes give "512".
    PutText(r, m::kCore0SizeKb, 4, std::to_string(images.Core0Size / 1024));
    PutText(r, m::kCore1SizeKb, 4, std::to_string(images.Core1Size / 1024));
    const std::size_t tag = static_cast<std::size_t>(images.Core1Size) + kVersionTagOffset;
    std::copy_n(images.IspPackage.begin() + static_cast<std::ptrdiff_t>(tag), 16, r.begin() + m::kVersionTag);
    if (s.ShowSupportPSID) PutPaddedText(r, m::kMsid, 16, in.msidText, false);
    std::copy_n(driveSetting.begin(), 1024, r.begin() + m::kDriveSettingCopy);
    // Without a builder both the field and its flag stay as they are; the text is cut at 2,048
    // bytes, the space from 6144 to the record's end.
    if (in.identity.buildSubsystemNqn) {
        const std::string nqn = in.identity.buildSubsystemNqn(Text(t.SERIALBEGIN));
        PutText(r, m::kSubsystemNqn, kMpInfoBytes - m::kSubsystemNqn, nqn);
        OrU32(r, m::kFieldFlags, m::kFlagNqn);
    }
}

void WriteBootAndMpispImages(FirmwareImageSet& images, const SYSTEM_INI& s, const ExportInputs& in,
                             std::vector<std::string>& messages) {
    const fs::path& tool = in.load.toolFolder;
    for (std::size_t i = 0; i < 4; ++i) {
        auto& image = images.BootIspImages[i];
        const auto size = static_cast<std::size_t>(std::max(images.BootIspSizes[i], 0));
        // The update gets a writable view, so it runs before PlaceDigest: a digest taken earlier
        // would not cover what it changes.
        UpdatePS4FlashInfo(in.load.flashListText, std::span<std::uint8_t>(image).first(size), images, s);
        const std::string name = "BootISP4810QTA" + std::to_string(i + 1) + ".bin";
        // The length test comes first so that the comparison stays within the image's size; 16,396
        // bytes is the least an image needs to hold the 12-character mark at 16384. Images without
        // the mark are written with no digest step.
        if (size >= 16384 + 12 && std::memcmp(image.data() + 16384, "VX4810AABTAO", 12) == 0)
            PlaceDigest(image, size, name, messages);
        Write(ExportPath(tool, name), std::span<const std::uint8_t>(image).first(size));
    }
    const auto mpisp = static_cast<std::size_t>(std::max(images.MpispSize, 0));
    PlaceDigest(images.MpispImage, mpisp, "MPISP4810QT.bin", messages);
    Write(ExportPath(tool, "MPISP4810QT.bin"), std::span<const std::uint8_t>(images.MpispImage).first(mpisp));
    if (images.Mpisp2Size > 0) {
        const auto n = static_cast<std::size_t>(images.Mpisp2Size);
        PlaceDigest(images.Mpisp2Image, n, "MPISP4810QT_2.bin", messages);
        Write(ExportPath(tool, "MPISP4810QT_2.bin"), std::span<const std::uint8_t>(images.Mpisp2Image).first(n));
    }
    if (IsWdVariant(s))
        Write(ExportPath(tool, "MPISP4810QT_WD.bin"),
              std::span<const std::uint8_t>(images.WdMpispImage).first(static_cast<std::size_t>(std::max(images.WdMpispSize, 0))));
}

}  // namespace

std::size_t SerialNumberLength(const TestProcedureStruct& t) {
    // SNINDEX 6 gives 10; 20 is reached at 16 and held above it, and anything below 0 gives 4.
    return static_cast<std::size_t>(std::clamp(t.SNINDEX + 4, 4, 20));
}

std::string SerialSlotText(const SYSTEM_INI& s, bool programRdt, std::int32_t core0Length, std::string_view serial) {
    // This test comes first, so in that layout the core0 size and the given serial play no part.
    // After it, an RDT build takes the serial whatever its core0 size, a normal build only below
    // kLargeCore0Bytes.
    if (s.SecondFirmwareLayout && !s.ChannelFW2) return std::string(programRdt ? kRdtPlaceholder : kSnPlaceholder);
    if (programRdt || core0Length < kLargeCore0Bytes) return std::string(serial);
    return std::string(kSnPlaceholder);
}

ExportResult SaveFileForLinuxBin(FirmwareImageSet& images, TestProcedureStruct& t, const SYSTEM_INI& s,
                                 const ExportInputs& in) {
    ExportResult result;
    auto& messages = result.messages;
    const fs::path& tool = in.load.toolFolder;
    // These names are removed before the load so that it does not start with files left from an
    // earlier run. A missing file is no error, and the error_code overload keeps a failed removal
    // from throwing.
    for (const char* name : {"ISP4810QT_core0.bin", "ISP4810QT_core0_A1.bin", "ISP4810QT_core0_A2.bin",
                             "ISP4810QT_core0_A3.bin", "ISP4810QT_core0_A4.bin", "ISP4810QT_core1.bin",
                             "ISP4810QT_RDT_core0.bin", "ISP4810QT_RDT_core1.bin"}) {
        std::error_code ec;
        fs::remove(platform::HostPath(tool, std::string("Firmware\\") + name), ec);
    }
    auto loaded = LoadFirmwareImages(images, s, t, in.load);
    messages = loaded.messages;
    if (!loaded.ok) {
        messages.push_back(kLoadBinFileFail);
        return result;
    }
    LightSwitchFields(images, t, s, in);
    ApplyOptionsToMpInfo(t, s, in.mpInfoControls, images.MpInfoTemplate);
    // The area is found by counting back from the end of both cores together. The copy has to
    // follow ApplyOptionsToMpInfo, or the package would carry settings that differ from the
    // exported template. An RDT build skips this copy.
    if (!t.ProgramRDT) {
        // The loader checked that core0 holds its light-switch area and both cores fit.
        const std::size_t at = static_cast<std::size_t>(images.Core1Size + images.Core0Size) - kLightSwitchAreaFromEnd;
        std::copy_n(images.MpInfoTemplate.begin(), kLightSwitchBytes,
                    images.IspPackage.begin() + static_cast<std::ptrdiff_t>(at));
    }
    // The table is built in a zeroed area with the loaded file over its start, and only the first
    // kDriveSettingBytes are exported. driveSetting is a view into this vector, which must
    // therefore not be resized or freed while the view is in use.
    std::vector<std::uint8_t> table(kDriveSettingAreaBytes, 0);
    std::copy(images.DriveSettingFile.begin(), images.DriveSettingFile.end(), table.begin());
    auto built = BuildDriveSettingTable(table, images, t, s, in.driveSettingControls, tool);
    messages.insert(messages.end(), built.messages.begin(), built.messages.end());
    const auto driveSetting = std::span<const std::uint8_t>(table).first(kDriveSettingBytes);
    Write(ExportPath(tool, "DriveSettingTable.bin"), driveSetting);

    std::optional<int> romPackage;
    if (s.EnScanGenLinuxFile && in.driveStage) {
        DriveStageResult stage = in.driveStage(driveSetting);
        // No drive and no confirm callback ends the run just as a refusal does: ok stays false and
        // no message is added for it.
        if (!stage.foundDrive) {
            if (!in.confirm || !in.confirm("No Device, still continue?")) return result;
        } else {
            if (stage.flashIdBlock) Write(ExportPath(tool, "FlashID.bin"), *stage.flashIdBlock);
            if (stage.paramTable) Write(ExportPath(tool, "ParameterTable.bin"), *stage.paramTable);
            romPackage = stage.romPackage;
        }
    }
    MpInformationFields(images, t, s, in, driveSetting);
    Write(ExportPath(tool, t.ProgramRDT ? "MPInfo4810QT_RDT.bin" : "MPInfo4810QT.bin"), images.MpInfoTemplate);
    WriteBootAndMpispImages(images, s, in, messages);
    const PackageInputs packageInputs{tool, in.load.flashListText, in.fwRevisionEdit};
    if (!t.ProgramRDT) {
        SaveIspBinForLinux(images, t, s, packageInputs, messages);
        // The chosen package file has to be in the export folder by now. A value of 2 copies
        // 4810QT_ISP_Package_A3.bin to MicroCode.bin; no value, or one outside 0 to 3, copies
        // nothing.
        if (romPackage && *romPackage >= 0 && *romPackage <= 3) {
            static const char* kPackages[] = {"4810QT_ISP_Package.bin", "4810QT_ISP_Package_A2.bin",
                                              "4810QT_ISP_Package_A3.bin", "4810QT_ISP_Package_A4.bin"};
            std::error_code ec;
            fs::copy_file(ExportPath(tool, kPackages[*romPackage]), ExportPath(tool, "MicroCode.bin"),
                          fs::copy_options::overwrite_existing, ec);
        }
    } else {
        SaveRDTBinForLinux(images, t, s, packageInputs, messages);
    }
    Write(ExportPath(tool, "I2CTable.bin"), images.I2cTable);
    Write(ExportPath(tool, "SeedTab_Final.bin"),
          std::span<const std::uint8_t>(images.SeedTable).first(static_cast<std::size_t>(std::max(images.SeedTableSize, 0))));
    result.ok = true;
    return result;
}

}  // namespace fabtool::engine::images

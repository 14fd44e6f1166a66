#include "RunPreparer.h"

#include <algorithm>
#include <array>
#include <span>

#include "ConfigIni.h"
#include "ConfigList.h"
#include "DeviceList.h"
#include "DriveSettingTable.h"
#include "FlashDatabase.h"
#include "RunOptions.h"
#include "SaveFileForLinuxBin.h"
#include "platform/IniFile.h"

namespace fabtool::engine::control {

DriveRef LibraryDriveAt(const LibraryDrives& drives, VX4810QT& device, bool usbBridgeMode) {
    const std::uint32_t id = PortLocationIdOf(device);
    const int index = usbBridgeMode ? drives.DriveIndexOfPortId(id) : drives.DriveIndexOfLocation(id);
    return index < 0 ? nullptr : drives.DriveRefOf(index);
}

RunPreparer::RunPreparer(RunForm& form, RunDevices& devices, RunReporter& reporter, LibraryDrives& drives,
                         const TestLibraryExports& exports, const PassThroughExports* makerLibrary)
    : form_(form), devices_(devices), reporter_(reporter), drives_(drives), exports_(exports),
      makerLibrary_(makerLibrary), images_(std::make_unique<images::FirmwareImageSet>()) {}

RunPreparer::~RunPreparer() = default;

void RunPreparer::BeginPreparation(const RunStartInputs& request) {
    request_ = request;
    procedure_ = request.preparation.procedure;
    snRows_ = images::SnIndicatorRowsOf(request_.settings.snIndicatorTable);
    databasePart_.reset();
    reservedBegin_.reset();
}

const PreparationInputs& RunPreparer::Request() const { return request_.preparation; }

bool RunPreparer::CheckSerialOverflow() {
    const PreparationInputs& in = Request();
    if (!CheckKeptSettings()) return false;
    // Each Start draws its serials afresh from the range as shown.
    serials_.Begin(in.snStartText, in.snEndText, in.snLength);
    // An earlier run used the range up to its last serial and left no begin serial.
    if (in.snStartText.empty() && SerialsAdvance(procedure_, in.barcodes.ready)) {
        reporter_.ShowMessage({kSerialRangeEndedText, "WARNING", platform::MessageButtons::Ok,
                               platform::MessageIcon::Warning});
        return false;
    }
    // End SN must not lie below Begin SN.
    if (!SerialPassesEnd(in.snStartText, in.snEndText, in.snLength)) return true;
    reporter_.ShowMessage({"SN Overflow!\r\nEnd SN < Begin SN, please check SN setting!", "WARNING",
                           platform::MessageButtons::Ok, platform::MessageIcon::Warning});
    return false;
}

bool RunPreparer::CheckKeptSettings() {
    // The Parameter page keeps a stored value its lists cannot show; a run would take another
    // value than the stored one in its place, so it is refused before any drive is touched.
    const PreparationInputs& in = Request();
    if (in.snLength < kShortestSerial || in.snLength > kLongestSerial) {
        MsgError(reporter_, "SN length " + std::to_string(in.snLength) + " (SNINDEX " + std::to_string(procedure_.SNINDEX) +
                                ") is not one the Parameter page offers (4 to 20): choose the SN length and save "
                                "the configuration before Start");
        return false;
    }
    const int sizeIndex = request_.settings.form.diskSizeIndex;
    if (procedure_.CapacityMethod == kSlcModeMethod && (sizeIndex < 0 || sizeIndex >= kSlcModeSizes)) {
        MsgError(reporter_, "Disk Size " + procedure_.DiskSize +
                                " is not one of the SLC Mode sizes: choose the Disk Size and save the configuration "
                                "before Start");
        return false;
    }
    return true;
}

RunPreparer::Export RunPreparer::PrepareImageSet(images::ImageLoadInputs& load, std::string& error) {
    const PreparationInputs& in = Request();
    const std::string flash = procedure_.FlashPartNum;
    if (flash.empty()) {
        error = "No flash selected\n\r Please checking flash information before initial card";
        return Export::NoFlash;
    }
    // The image lengths and the flash entry come with the configuration; they are read again
    // into copies so that nothing the operator set on the form is replaced.
    settings::SYSTEM_INI system = in.system;
    settings::TestProcedureStruct procedure = procedure_;
    auto read = settings::ReadConfigIni(in.toolFolder / "Config" / (in.configName + ".ini"), {in.toolFolder}, system,
                                        procedure);
    if (!read || !read->found) {
        error = read ? "Load " + in.configName + ".ini Fail" : read.error();
        return Export::Failed;
    }
    images_ = std::make_unique<images::FirmwareImageSet>();
    images_->Core0Length = read->lengths.Core0Length;
    images_->Core1Length = read->lengths.Core1Length;
    images_->FlashDbEntry.partName = flash;
    if (auto entry = settings::ReadFlashDbEntry(in.toolFolder, images_->FlashDbEntry); !entry) {
        error = entry.error();
        return Export::Failed;
    }
    load.toolFolder = in.toolFolder;
    load.flashListText = flash;
    load.configName = in.configName;
    return Export::Written;
}

RunPreparer::Export RunPreparer::LoadImageSet() {
    images::ImageLoadInputs load;
    std::string error;
    if (const Export prepared = PrepareImageSet(load, error); prepared != Export::Written) {
        MsgError(reporter_, error);
        return prepared;
    }
    const images::ImageLoadResult loaded = images::LoadFirmwareImages(*images_, Request().system, procedure_, load);
    if (!loaded.ok) {
        for (const std::string& message : loaded.messages) MsgError(reporter_, message);
        MsgError(reporter_, "Load Bin File Fail");
        return Export::Failed;
    }
    return Export::Written;
}

RunPreparer::Export RunPreparer::WriteExportSet() {
    const PreparationInputs& request = Request();
    images::ExportInputs in;
    std::string error;
    if (const Export prepared = PrepareImageSet(in.load, error); prepared != Export::Written) {
        MsgError(reporter_, error);
        return prepared;
    }
    in.mpInfoControls = request.mpInfoPanels;
    in.driveSettingControls = request.driveSettingPanels;
    in.driveSettingControls.flashListText = in.load.flashListText;
    const MainFormSnapshot& chosen = request_.settings.form;
    in.magTableChosen = chosen.magTableFileChecked && !chosen.magTableFileName.empty();
    in.pretestOptionIndex = request_.pretestOptionIndex;
    in.vendorIdVisible = request_.portOptions.vendorIdVisible;
    in.toolVersion = request_.toolVersion;
    in.fwRevisionEdit = request.fwRevisionText;
    in.msidText = request.msidText;
    in.wwnSerialReading = request.wwnSerialReading;
    // The versions the window's title was made from (MP-information bytes 4912 and 4928).
    in.libraryVersion = request.libraryVersion;
    // The serial-number table as it stands: rows of spaces when nothing was scanned.
    in.barcodeSerials = request.barcodes.sn;
    const images::ExportResult exported = images::SaveFileForLinuxBin(*images_, procedure_, request.system, in);
    if (!exported.ok) {
        for (const std::string& message : exported.messages) MsgError(reporter_, message);
        return Export::Failed;
    }
    return Export::Written;
}

bool RunPreparer::WipeVolumes(const settings::TestProcedureStruct& procedure) {
    bool wiped = false;
    for (int port = 0; port < kPortCount; ++port) {
        if (!devices_.PortHasDevice(port)) continue;
        VX4810QT* device = devices_.DeviceOf(port);
        if (device == nullptr) continue;
        VolumeCandidate candidate;
        candidate.shortName = device->GetShortName();
        std::vector<std::uint8_t> flashId(2048, 0);
        // A drive answers the vendor flash-ID read only when it is the controller under test.
        candidate.recognisedController = device->ReadFlashId(flashId, 0) == kVendorOk;
        const auto storage = device->Device();
        candidate.systemDisk = storage == nullptr || storage->IsSystemDisk();
        if (!ShouldWipeVolume(candidate, procedure)) continue;
        if (WipeVolumeAtLba0(*device)) wiped = true;
    }
    if (wiped) devices_.RestartDisksAfterWipe();
    return wiped;
}

bool RunPreparer::ScanLibraryDrives() {
    ScanOptions options;
    options.usbBridgeMode = request_.settings.usbBridgeMode;
    options.failTimeOut = procedure_.FailTimeOut;
    libraryDriveFound_ = false;
    if (drives_.ScanLibraryDrives(true, options, reporter_) == 0) return false;
    if (drives_.driveCount() == 0) return false;
    libraryDriveFound_ = true;
    return drives_.CheckDLLScanCountSameAsFabTool(drives_.driveCount(), devices_, reporter_) != 0;
}

bool RunPreparer::FlashIdMatches(int port) {
    const PreparationInputs& in = Request();
    // The selected part's ID bytes: as the export set loaded them, or from the database when
    // this run wrote no export set (the serial-number changer).
    const settings::FlashDbRecord* part = &images_->FlashDbEntry;
    if (part->partName != procedure_.FlashPartNum) {
        if (!databasePart_) {
            settings::FlashDbRecord entry;
            entry.partName = procedure_.FlashPartNum;
            if (!settings::ReadFlashDbEntry(in.toolFolder, entry)) return false;
            databasePart_ = std::move(entry);
        }
        part = &*databasePart_;
    }
    const FlashIdRead read = ReadFlashIdBlock(port, 2048);
    // A drive that does not answer the read is not the part this run is for.
    if (!read.ok) return false;
    return FlashIdBytesMatch(read.block, std::span<const std::int32_t>(part->values.data(), kFlashIdBytes),
                             in.system.FlashIdCheckLen);
}

FlashIdRead RunPreparer::ReadFlashIdBlock(int port, std::size_t bytes) {
    FlashIdRead read;
    VX4810QT* device = devices_.DeviceOf(port);
    if (device == nullptr) return read;
    read.block.assign(bytes, 0);
    read.ok = device->ReadFlashId(read.block, 0) == kVendorOk;
    return read;
}

std::optional<DriveIdentity> RunPreparer::IdentifyPort(int port) {
    VX4810QT* device = devices_.DeviceOf(port);
    if (device == nullptr) return std::nullopt;
    std::array<std::uint8_t, 4096> data{};
    if (device->IdentifyNvme(data, 0, true) != 1) return std::nullopt;
    return DriveIdentity{device->GetFirmwareRevision(), device->GetModelName(), device->GetSerialNumber()};
}

images::PortBuildResult RunPreparer::BuildPortRunData(PortRunRecord& record) {
    const PreparationInputs& in = Request();
    const settings::TestProcedureStruct& procedure = procedure_;
    if (!serials_.Started()) serials_.Begin(procedure.SERIALBEGIN, procedure.SERIALEND, procedure.SNINDEX + 4);
    if (SerialsAdvance(procedure, in.barcodes.ready) && !serials_.HasRoom()) {
        images::PortBuildResult ended;
        ended.serialRangeEnded = true;
        return ended;
    }
    images::PortBuildControls controls;
    controls.snStart = serials_.Current();
    controls.snMask = procedure.SERIALMASK;
    controls.psidSet = procedure.PSIDInfo;
    controls.msidSet = procedure.MSIDInfo;
    controls.vendorIdVisible = request_.portOptions.vendorIdVisible;
    controls.wwnSerialReading = in.wwnSerialReading;
    controls.mpInfo = in.mpInfoPanels;
    controls.driveSetting = in.driveSettingPanels;
    controls.driveSetting.flashListText = procedure.FlashPartNum;
    images::PortBuildServices services;
    services.toolFolder = in.toolFolder;
    services.snIndicatorTable = &snRows_;
    services.barcodes = &in.barcodes;
    images::PortBuildResult built = SnapshotPortSettings(record, *images_, procedure, in.system, controls, services);
    if (built.nextSnStart) {
        serials_.Advance(*built.nextSnStart);
        // The page carries the advanced serial; the finish saves it with the configuration, so
        // the next run (of this program or the next) goes on from there. A range that came
        // round has no next serial: the page is left without one, and Start refuses it.
        reservedBegin_ = serials_.CameRound() ? std::string() : serials_.Current();
        form_.ShowSerialStart(*reservedBegin_);
    }
    return built;
}

std::string RunPreparer::ReserveSerials() {
    if (!reservedBegin_) return {};
    const PreparationInputs& in = Request();
    auto path = settings::ConfigIniPath(in.toolFolder, in.configName);
    if (!path) return path.error();
    // SERIALBEGIN alone: the page's other edits wait for the save the finish makes, and every
    // other line of the file stays as it is (the write replaces the file whole, atomically).
    platform::IniFile config(*path);
    if (auto written = config.WriteString("TESTPROCEDURE", "SERIALBEGIN", *reservedBegin_); !written)
        return written.error();
    return {};
}

DriveRef RunPreparer::LibraryDriveOf(int port) {
    VX4810QT* device = devices_.DeviceOf(port);
    if (device == nullptr) return nullptr;
    return LibraryDriveAt(drives_, *device, request_.settings.usbBridgeMode);
}

RdtDirectReadResult RunPreparer::ReadRdtDirect(const RunStartInputs& request, int port, const std::string& serial) {
    RdtDirectReadResult result;
    BeginPreparation(request);
    ScanOptions options;
    options.usbBridgeMode = request_.settings.usbBridgeMode;
    options.failTimeOut = procedure_.FailTimeOut;
    // No library drive: the scan has said what it found; the read ends without a word.
    if (drives_.ScanLibraryDrives(true, options, reporter_) == 0) return result;
    const DriveRef drive = LibraryDriveOf(port);
    if (drive == nullptr) {
        CloseLibraryDrives();
        result.errorText = kRdtNoLibraryDriveText;
        return result;
    }
    form_.PumpMessages();

    // The image set and the drive-setting table as Start builds them for the selected part; the
    // page shows one text for whatever failed.
    images::ImageLoadInputs load;
    std::string error;
    bool loaded = PrepareImageSet(load, error) == Export::Written;
    loaded = loaded && images::LoadFirmwareImages(*images_, Request().system, procedure_, load).ok;
    if (!loaded) {
        CloseLibraryDrives();
        result.errorText = "Load Bin File Fail";
        return result;
    }
    std::vector<std::uint8_t> table(images::kDriveSettingAreaBytes, 0);
    std::copy(images_->DriveSettingFile.begin(), images_->DriveSettingFile.end(), table.begin());
    images::DriveSettingControls controls = Request().driveSettingPanels;
    controls.flashListText = procedure_.FlashPartNum;
    (void)images::BuildDriveSettingTable(table, *images_, procedure_, Request().system, controls, Request().toolFolder);

    RdtLibraryExports library;
    library.readDriveInfo = exports_.dll_VtlDataInVendorCmdReadDriveInfo;
    library.downloadMpisp = exports_.dll_VtlPtestDownloadMpisp;
    library.checkRunMode = exports_.dll_VtlPtestCheckRunMode;
    library.checkGpio = exports_.dll_VtlPtestChkGPIOSetting;
    library.connectivity = exports_.dll_VtlPtestFlashConnectivityTest;
    library.setChCeMap = exports_.dll_VtlPtestSetChCeMap;
    library.buildParamTable = exports_.dll_VtlPtestTranDriveSettingTableToParamTable;
    library.setCardMode = exports_.dll_VtlPtestSetCardMode;
    library.tranAdj = exports_.dll_VtlPtestTranAdj;
    library.checkRdtReport = exports_.dll_VtlPtestCheckRDTReport;
    library.resetDrive = exports_.dll_VtlPtestResetDrive;
    library.closeDrives = exports_.dll_VtlNVMeClosePCIeDrive;

    RdtDirectReadInput input;
    input.drive = drive;
    const auto mpispSize = static_cast<std::size_t>(std::max(images_->MpispSize, 0));
    input.mpispImage =
        std::span<const std::uint8_t>(images_->MpispImage).first(std::min(mpispSize, images_->MpispImage.size()));
    const auto seedSize = static_cast<std::size_t>(std::max(images_->SeedTableSize, 0));
    input.seedTable =
        std::span<const std::uint8_t>(images_->SeedTable).first(std::min(seedSize, images_->SeedTable.size()));
    input.driveSettingTable.assign(table.begin(), table.begin() + images::kDriveSettingFileBytes);
    input.toolFolder = Request().toolFolder;
    input.serial = serial;
    input.pumpMessages = [this] { form_.PumpMessages(); };
    return fabtool::ReadRdtResultByDll(library, input);
}

}  // namespace fabtool::engine::control

#pragma once
// Start's preparation of a run from its request alone: the serial range checked, the image set
// loaded and the export set written, the LBA-0 wipe of mounted volumes, the library's drives
// reopened and matched to the ports, the flash-ID check and each port's run data with the
// serials this Start hands out. What it needs of the station's devices comes through
// RunDevices; the boxes go to the reporter and the advanced begin serial to the form.
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BuildPortMpInfo.h"
#include "FirmwareImageSet.h"
#include "LibraryDrives.h"
#include "LoadFirmwareImages.h"
#include "RunControl.h"
#include "SerialRange.h"

namespace fabtool::engine::control {

// The station's ports as the preparation reaches them (on the UI thread).
class RunDevices : public ToolDevices {
public:
    // The port's device object; nullptr when no device sits there.
    virtual VX4810QT* DeviceOf(int port) = 0;
    // A device sits on the port, attached and not "No Card".
    virtual bool PortHasDevice(int port) = 0;
    // After an LBA-0 wipe that took: the disks restarted and the devices rescanned.
    virtual void RestartDisksAfterWipe() = 0;
};

// The library drive at a device's location id (its bridge port id in USB-bridge mode); nullptr
// when no open drive is there.
DriveRef LibraryDriveAt(const LibraryDrives& drives, VX4810QT& device, bool usbBridgeMode);

class RunPreparer final : public RunPreparation {
public:
    RunPreparer(RunForm& form, RunDevices& devices, RunReporter& reporter, LibraryDrives& drives,
                const TestLibraryExports& exports, const PassThroughExports* makerLibrary);
    ~RunPreparer() override;
    RunPreparer(const RunPreparer&) = delete;
    RunPreparer& operator=(const RunPreparer&) = delete;

    void BeginPreparation(const RunStartInputs& request) override;
    // Also refuses an SN length or SLC-mode size the Parameter page kept without showing it.
    bool CheckSerialOverflow() override;
    std::string ReserveSerials() override;
    Export WriteExportSet() override;
    Export LoadImageSet() override;
    bool WipeVolumes(const settings::TestProcedureStruct& procedure) override;
    bool ScanLibraryDrives() override;
    bool PortHasDevice(int port) override { return devices_.PortHasDevice(port); }
    bool FlashIdMatches(int port) override;
    images::PortBuildResult BuildPortRunData(PortRunRecord& record) override;
    VX4810QT* DeviceOf(int port) override { return devices_.DeviceOf(port); }
    DriveRef LibraryDriveOf(int port) override;
    const TestLibraryExports& Exports() override { return exports_; }
    void CloseLibraryDrives() override { drives_.CloseLibraryDrives(reporter_); }
    std::vector<std::uint8_t> ManufacturingKey() override { return images_->ManufacturingKey; }
    CoreLengths ImageCoreLengths() override {
        return {images_->Core0Length, images_->Core1Length, images_->Core0VariantSizes};
    }
    bool LibraryDriveFound() override { return libraryDriveFound_; }
    const PassThroughExports* MakerLibrary() override { return makerLibrary_; }
    FlashIdRead ReadFlashIdBlock(int port, std::size_t bytes) override;
    std::optional<DriveIdentity> IdentifyPort(int port) override;
    RdtDirectReadResult ReadRdtDirect(const RunStartInputs& request, int port, const std::string& serial) override;

    // The image set the last Start loaded.
    const images::FirmwareImageSet& Images() const { return *images_; }

private:
    // The flash choice checked and a fresh image set with the configuration's core lengths and
    // the flash part's database entry, ready for the loader; error says why when it is not.
    Export PrepareImageSet(images::ImageLoadInputs& load, std::string& error);
    const PreparationInputs& Request() const;
    // The SN length and the SLC-mode size are ones the page offers.
    bool CheckKeptSettings();
    static constexpr int kShortestSerial = 4;
    static constexpr int kLongestSerial = 20;
    static constexpr int kSlcModeMethod = 4;
    static constexpr int kSlcModeSizes = 4;

    RunForm& form_;
    RunDevices& devices_;
    RunReporter& reporter_;
    LibraryDrives& drives_;
    const TestLibraryExports& exports_;
    const PassThroughExports* makerLibrary_;
    // The request of the last Start, as it stood when the preparation began: the preparation
    // and the checks after the run read nothing else, even once the run itself is gone.
    RunStartInputs request_{};
    // The configuration this Start builds from: the request's copy, which the export set
    // completes (a firmware revision typed shorter than eight characters is padded with spaces)
    // before the ports' run data read it.
    settings::TestProcedureStruct procedure_{};
    std::unique_ptr<images::FirmwareImageSet> images_;
    SerialCursor serials_;   // the serials this Start hands out
    std::optional<std::string> reservedBegin_;   // the begin serial the page shows after this Start's ports
    // The request's SN-indicator rows, as the port builder reads them.
    std::array<images::SnIndicatorRow, 12> snRows_{};
    // The selected part as the flash database gives it, read once a Start when no export set
    // loaded it (the serial-number changer).
    std::optional<settings::FlashDbRecord> databasePart_;
    bool libraryDriveFound_ = true;
};

}  // namespace fabtool::engine::control

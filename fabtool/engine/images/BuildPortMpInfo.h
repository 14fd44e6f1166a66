#pragma once
// Everything one port's worker needs from the images and settings, prepared on the UI thread
// before the worker exists: copies of the images, the port's drive-setting table, its serial
// number, PSID, MSID and PPID, and its MP-information record built from the exported template.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ApplyOptionsToMpInfo.h"
#include "DriveSettingTable.h"
#include "FirmwareImageSet.h"
#include "IdentityBuilders.h"

namespace fabtool::engine::images {

// The fields of the port's run record that the builder fills, named as in the run record. The
// run engine's record takes them over; the builder reads portIndex, programRdt and
// pretestOption (set by the option copy before it runs).
struct PortRunData {
    int portIndex = 0;
    std::int32_t programRdt = 0;
    std::int32_t pretestOption = 0;
    std::array<std::vector<std::uint8_t>, 4> bootIspImages{
        std::vector<std::uint8_t>(kBootIspBytes, 0), std::vector<std::uint8_t>(kBootIspBytes, 0),
        std::vector<std::uint8_t>(kBootIspBytes, 0), std::vector<std::uint8_t>(kBootIspBytes, 0)};
    std::array<std::int32_t, 4> bootIspSizes{};
    std::vector<std::uint8_t> mpispImage = std::vector<std::uint8_t>(kMpispBytes, 0);
    std::int32_t mpispImageSize = 0;
    std::vector<std::uint8_t> mpisp2Image = std::vector<std::uint8_t>(kMpispBytes, 0);
    std::int32_t mpisp2ImageSize = 0;
    std::vector<std::uint8_t> wdMpispImage = std::vector<std::uint8_t>(kMpispBytes, 0);
    std::int32_t wdMpispImageSize = 0;
    std::vector<std::uint8_t> ispPackageImage = std::vector<std::uint8_t>(kIspBufferBytes, 0);
    std::int32_t ispCore0Size = 0, ispCore1Size = 0, ispPackageSize = 0;
    std::vector<std::uint8_t> spiRomImage = std::vector<std::uint8_t>(kSpiBytes, 0);
    std::int32_t spiRomImageSize = 0;
    std::vector<std::uint8_t> seedTable = std::vector<std::uint8_t>(kSeedTableBytes, 0);
    std::int32_t seedTableSize = 0;
    std::vector<std::uint8_t> driveSettingTable = std::vector<std::uint8_t>(kDriveSettingAreaBytes, 0);
    std::int32_t driveSettingTableSize = 0;
    std::vector<std::uint8_t> i2cTable = std::vector<std::uint8_t>(kI2cTableBytes, 0);
    std::vector<std::uint8_t> paramTable = std::vector<std::uint8_t>(1024, 0);
    std::vector<std::uint8_t> infoBlockParams = std::vector<std::uint8_t>(256, 0);
    std::array<char, 4> writePerfLimitText{};
    MpInfo mpInfoRecord{};
    std::array<char, 64> portSerial{}, psidText{}, msidText{}, ppidText{};
    std::array<char, 9> fwRevisionText{};
    std::array<char, 17> fwRevisionFull{};
};

// One row of the SN-indicator table (Setting.set): "DEFAULT" as the serial means none.
struct SnIndicatorRow {
    std::string serial;  // 20 characters
    std::string model;   // 40 characters
    std::array<std::uint8_t, 8> eui64{};
    std::string psid;    // 32 characters
    std::array<std::uint8_t, 16> nguid{};
};

// Scanned barcodes, one row per port.
struct BarcodeTables {
    bool ready = false;  // BarcodeReady
    std::array<std::string, 12> sn, psid, ppid;
};

// The control texts the builder reads, taken at Start.
struct PortBuildControls {
    std::string snStart;         // EDT_SNStart: the begin serial, advanced port by port
    std::string snMask;          // EDT_SNMask
    std::string psidSet;         // EDT_PsidSet
    std::string msidSet;         // EDT_MsidSet
    std::string fwRevisionEdit;  // Edit_FWRevision
    bool vendorIdVisible = false;  // GB_VendorID
    std::string deviceCaption;   // LB_Device<n> of the port
    MpInfoControls mpInfo;
    DriveSettingControls driveSetting;
};

struct PortBuildServices {
    std::filesystem::path toolFolder;
    IdentityBuilders identity;
    // IncrementSerial of the identifier module: (hexadecimal, serial, mask) -> next serial.
    std::function<std::string(bool hexadecimal, std::string_view serial, std::string_view mask)> incrementSerial;
    // Production mode: the reads that tell which firmware the port's drive runs.
    FirmwareStateReads firmwareState;
    const BarcodeTables* barcodes = nullptr;
    const std::array<SnIndicatorRow, 12>* snIndicatorTable = nullptr;
};

struct PortBuildResult {
    int result = 0;                        // 1: ready; 0: the port does not start
    std::vector<std::string> messages;     // for the error box, in order
    std::optional<std::string> nextSnStart;  // the advanced begin serial for EDT_SNStart
};

inline constexpr const char* kLoadMpInfoFail = "Load MPINFO4810QT.bin Fail";
inline constexpr const char* kRdtLoopWrong = "SLC/TLC RDT Loop was wrong, Please check the RDT setting";

// settings and system are the port's copies; the builder may change them (SERIALBEGIN).
PortBuildResult BuildPortMpInfo(PortRunData& port, FirmwareImageSet& images, settings::TestProcedureStruct& settings,
                                settings::SYSTEM_INI& system, const PortBuildControls& controls,
                                const PortBuildServices& services);

}  // namespace fabtool::engine::images

#pragma once
// Everything one port's worker needs from the images and settings, prepared on the UI thread
// before the worker exists, straight into the port's run record: copies of the images, the
// port's drive-setting table, its serial number, PSID, MSID and PPID, and its MP-information
// record built from the exported template.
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
#include "PortRunRecord.h"
#include "SettingSet.h"

namespace fabtool::engine::images {

// One row of the SN-indicator table (Setting.set): "DEFAULT" as the serial means none.
struct SnIndicatorRow {
    std::string serial;  // 20 characters
    std::string model;   // 40 characters
    std::array<std::uint8_t, 8> eui64{};
    std::string psid;    // 32 characters
    std::array<std::uint8_t, 16> nguid{};
};

// The rows of Setting.set as it was read, each text up to its field's width.
std::array<SnIndicatorRow, 12> SnIndicatorRowsOf(const settings::SnIndicatorTable& table);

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
    WwnSerialReading wwnSerialReading = WwnSerialReading::Hexadecimal;  // Decimal when RB_Morvek is ticked
    std::string deviceCaption;   // LB_Device<n> of the port
    MpInfoControls mpInfo;
    DriveSettingControls driveSetting;
};

struct PortBuildServices {
    std::filesystem::path toolFolder;
    // Empty builders and an empty counter are the identifier module's own (tests may replace them).
    IdentityBuilders identity;
    SerialIncrement incrementSerial;
    // Production mode: the reads that tell which firmware the port's drive runs.
    FirmwareStateReads firmwareState;
    const BarcodeTables* barcodes = nullptr;
    const std::array<SnIndicatorRow, 12>* snIndicatorTable = nullptr;
};

struct PortBuildResult {
    int result = 0;                        // 1: ready; 0: the port does not start
    std::vector<std::string> messages;     // for the error box, in order
    std::optional<std::string> nextSnStart;  // the advanced begin serial for EDT_SNStart
    bool serialRangeEnded = false;         // not built: the port's serial would pass the End SN
};

inline constexpr const char* kLoadMpInfoFail = "Load MPINFO4810QT.bin Fail";
inline constexpr const char* kRdtLoopWrong = "SLC/TLC RDT Loop was wrong, Please check the RDT setting";

// settings and system are the port's copies; the builder may change them (SERIALBEGIN). The
// builder reads the record's portIndex, programRdt and pretestOption (set by the option copy
// before it runs).
PortBuildResult BuildPortMpInfo(PortRunRecord& port, FirmwareImageSet& images, settings::TestProcedureStruct& settings,
                                settings::SYSTEM_INI& system, const PortBuildControls& controls,
                                const PortBuildServices& services);

}  // namespace fabtool::engine::images

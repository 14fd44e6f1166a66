#pragma once
// Pieces of Start and of the finish handling that stand on their own: the per-port command logs
// of the driver's debug level, the flash-ID check of a port against the selected part, the ISP
// bring-up left to the end of an MP-no-reset run, the halt file of an unattended "/noClose" run
// and the choice of what the operator is shown when the run is over.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "BoundExports.h"
#include "PortRunRecord.h"
#include "SystemIni.h"
#include "platform/Clock.h"

namespace fabtool {
class VX4810QT;
}

namespace fabtool::engine::control {

class RunForm;
class RunPreparation;
class RunStation;

// ---- command logs ----
// The library copies its port's entry out of a table of twelve fixed 260-character paths.
inline constexpr std::size_t kCmdLogPathChars = 260;
using CmdLogPathTable = std::array<std::array<char, kCmdLogPathChars>, kPortCount>;

// "Port%d_CMD_%04d-%02d-%02d_%02d-%02d-%02d.log" in the tool folder's log folder.
std::filesystem::path PortCmdLogPath(const std::filesystem::path& toolFolder, int portIndex,
                                     const platform::LocalTime& now);

// Creates the port's command log empty, enters it into the table and hands the table to the
// maker library (when the port's drive is known and the export bound) and to the device's
// command trace.
// false when the path does not fit the table or the file cannot be created.
bool OpenPortCommandLog(CmdLogPathTable& table, const std::filesystem::path& toolFolder, int port, int level,
                        DriveRef drive, const PassThroughExports* makerLibrary, VX4810QT* device,
                        const platform::LocalTime& now);

// ---- flash-ID check ----
// The bytes from 48 on of a port's 2,048-byte flash-ID block against the selected part's ID
// bytes, checkLength of them. The database holds six ID bytes per part, so a longer check
// compares six; a block too short to hold them does not match.
inline constexpr std::size_t kFlashIdOffset = 48;
inline constexpr int kFlashIdBytes = 6;
bool FlashIdBytesMatch(std::span<const std::uint8_t> block, std::span<const std::int32_t> partIdBytes,
                       int checkLength);

// ---- texts ----
// The pass text of a port whose drive came up in its ISP (and of a formatted drive).
std::string PortPassText(const PortRunRecord& record);

// ---- deferred ISP bring-up ----
struct FlashIdRead {
    bool ok = false;
    std::vector<std::uint8_t> block;
};
struct DriveIdentity {
    std::string firmwareRevision;
    std::string modelName;
    std::string serialNumber;
};
inline constexpr std::uint8_t kRunModeIsp = 2;   // byte 4 of the flash-ID block: the ISP runs

// The codes of a port whose ISP did not come up: "Check ISP Mode", with "Read Flash ID" when the
// drive did not answer (or did not come back) and "Not ISP Mode" when it runs something else.
inline constexpr std::uint8_t kCheckIspModeMajor = 0x61;
inline constexpr std::uint8_t kReadFlashIdSub = 0x30;
inline constexpr std::uint8_t kNotIspModeSub = 0x1E;
using PortSubCodes = std::array<std::uint8_t, kPortCount>;

// In MP-no-reset mode the drives of these ports were left on their MPISP: one power cycle brings
// their ISP up, then each port is asked for its flash-ID block (kept as "Port%d_ReadFlashID.bin")
// and shows whether the ISP runs. Returns per port the sub code of a failed bring-up (0: the ISP
// runs, or the port was not asked).
PortSubCodes DeferredIspBringUp(std::uint32_t ports, const std::filesystem::path& toolFolder,
                                 const PortRunRecords& records, const settings::SYSTEM_INI& system, RunForm& form,
                                 RunPreparation& preparation, RunStation& station);

// ---- unattended end ----
// "/s ... /noClose": the run leaves "HaltOnError.dbg" in the tool folder and waits, two seconds
// at a time with the messages pumped, until someone deletes it. false when the file could not be
// made (then there is no wait).
bool WaitHaltOnErrorFile(const std::filesystem::path& toolFolder, const std::function<void()>& pumpMessages);

// ---- power after an RDT read-out ----
// What the station is like when an RDT read-out ends.
struct RdtReadPowerState {
    bool fixtureReady = false;     // the PCIe tester fixture answers
    bool oneButton = false;        // the read came from the RDT page's one-button read
    bool powerOnPending = false;   // the tester was powered on for this read (RDTTurnOnStop)
};

// How the slots' power is left.
enum class RdtPowerStep : std::uint8_t {
    Leave,                 // as it is
    PowerOffButton,        // the Power Off button's sequence
    TesterOffRescan,       // drivers stopped, tester off, device buttons reset, devices rescanned
    TesterOffKeepPanels,   // drivers stopped, device buttons reset, tester off; panels as drawn
};

// The power step and the buttons given back at the end of an RDT read-out.
struct RdtReadPowerPlan {
    RdtPowerStep step = RdtPowerStep::Leave;
    bool showPowerButtons = false;       // power group and buttons, the RDT page's Power On, FFU
    bool enableRdtPowerOff = false;      // the RDT page's Power Off
    bool enableShowResult = false;       // Show Result
    bool enableStartAndPowerOff = false; // Start and Power Off (the one-button read)
    bool operator==(const RdtReadPowerPlan&) const = default;
};

// The end of a read-out that ran; powerOff is false when no port ran or the slots are to stay
// powered ([FUNCTION] DoNotPowerOff).
RdtReadPowerPlan PowerAfterRdtRead(const settings::SYSTEM_INI& system, bool usbBridgeMode,
                                   const RdtReadPowerState& state, bool powerOff);
// A read-out whose Start found no library drive.
RdtReadPowerPlan PowerAfterRdtReadFoundNoDrive(const settings::SYSTEM_INI& system, const RdtReadPowerState& state);

// What the operator is shown when a normal run is over.
enum class FinishPrompt : std::uint8_t {
    RestartStop,    // BTN_Restart and BTN_Stop (and the Zov pair in Zov mode)
    ChangeDevice,   // the modal change-device prompt; its answer runs Stop or Restart
    PowerOnButton,  // BTN_Stop alone, captioned "Power On."
};
FinishPrompt FinishPromptOf(const settings::SYSTEM_INI& system, bool commandLineRun);

}  // namespace fabtool::engine::control

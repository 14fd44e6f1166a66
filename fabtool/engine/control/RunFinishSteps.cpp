#include "RunFinishSteps.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "FlowContext.h"
#include "NvmeController.h"
#include "RunControl.h"
#include "platform/FileIo.h"

namespace fabtool::engine::control {

namespace fs = std::filesystem;

fs::path PortCmdLogPath(const fs::path& toolFolder, int portIndex, const platform::LocalTime& now) {
    char name[96];
    std::snprintf(name, sizeof name, "Port%d_CMD_%04d-%02d-%02d_%02d-%02d-%02d.log", portIndex, now.year, now.month,
                  now.day, now.hour, now.minute, now.second);
    // The same folder as the run logs: on the station's file system the two spellings of its
    // name were one folder.
    return toolFolder / "Log File" / name;
}

bool OpenPortCommandLog(CmdLogPathTable& table, const fs::path& toolFolder, int port, int level, DriveRef drive,
                        const PassThroughExports* makerLibrary, VX4810QT* device, const platform::LocalTime& now) {
    if (port < 0 || port >= kPortCount) return false;
    const std::string path = PortCmdLogPath(toolFolder, port, now).string();
    auto& entry = table[static_cast<std::size_t>(port)];
    entry.fill('\0');
    // A path the library's fixed entry cannot hold would reach it cut: it gets none.
    if (path.size() >= entry.size()) return false;
    std::copy(path.begin(), path.end(), entry.begin());
    std::error_code ignored;
    fs::create_directories(fs::path(path).parent_path(), ignored);
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) return false;
    std::fclose(file);

    // The drive number is the low byte of the port's drive-table entry.
    const int driveIndex = drive != nullptr ? static_cast<int>(*static_cast<const std::uint8_t*>(drive)) - 1 : -1;
    if (drive != nullptr && makerLibrary != nullptr && makerLibrary->dll_VTLSetCmdLogPath != nullptr)
        (void)makerLibrary->dll_VTLSetCmdLogPath(driveIndex, port, level, table[0].data());
    if (device != nullptr) {
        std::vector<std::string> paths;
        for (const auto& row : table) paths.emplace_back(row.data());
        (void)device->SetCommandTrace(driveIndex, static_cast<std::uint32_t>(port), static_cast<std::uint32_t>(level),
                                      paths);
    }
    return true;
}

bool FlashIdBytesMatch(std::span<const std::uint8_t> block, std::span<const std::int32_t> partIdBytes,
                       int checkLength) {
    const auto length = static_cast<std::size_t>(std::clamp(checkLength, 0, kFlashIdBytes));
    if (partIdBytes.size() < length || block.size() < kFlashIdOffset + length) return false;
    for (std::size_t i = 0; i < length; ++i)
        if (block[kFlashIdOffset + i] != static_cast<std::uint8_t>(partIdBytes[i])) return false;
    return true;
}

std::string PortPassText(const PortRunRecord& record) {
    char text[160];
    std::snprintf(text, sizeof text, "Pass! Firmware : %.8s \r\nPretest Total FBlock Bad:%d, Spare FBlock:%d",
                  record.fwRevisionFull, record.totalFBlockBad, record.spareFBlock);
    return text;
}

PortSubCodes DeferredIspBringUp(std::uint32_t ports, const fs::path& toolFolder, const PortRunRecords& records,
                                const settings::SYSTEM_INI& system, RunForm& form, RunPreparation& preparation,
                                RunStation& station) {
    station.PowerCycleForDeferredIsp(ports);
    PortSubCodes failed{};
    for (int port = 0; port < kPortCount; ++port) {
        if ((ports >> port & 1u) == 0) continue;
        // A drive that did not come back after the power cycle has no ISP to show either.
        const FlashIdRead read =
            preparation.PortHasDevice(port) ? preparation.ReadFlashIdBlock(port, 4096) : FlashIdRead{};
        if (!read.ok) {
            form.ShowPortStatus(port, "Read Flash ID fail", kColourRed, 100);
            station.SetSlotLight(port + 1, false);
            failed[static_cast<std::size_t>(port)] = kReadFlashIdSub;
            continue;
        }
        char name[48];
        std::snprintf(name, sizeof name, "Port%d_ReadFlashID.bin", port);
        const std::size_t kept = std::min<std::size_t>(read.block.size(), 2048);
        (void)platform::WriteFileAtomic(toolFolder / name, std::span<const std::uint8_t>(read.block.data(), kept));
        if (read.block.size() <= 4 || read.block[4] != kRunModeIsp) {
            form.ShowPortStatus(port, "Fail! ISP can not bring up", kColourRed, 100);
            station.SetSlotLight(port + 1, false);
            failed[static_cast<std::size_t>(port)] = kNotIspModeSub;
            continue;
        }
        form.ShowPortStatus(port, PortPassText(records[static_cast<std::size_t>(port)]), kColourGreen, 100);
        // The drive now names itself from its ISP: the panel shows what it answers now.
        DeviceInformationView view;
        view.port = port;
        if (const auto identity = preparation.IdentifyPort(port)) {
            char label[256];
            // Labelled as the device scan labels the port (index + StartPortIndex), so the panel
            // keeps its number when the drive comes back in its ISP.
            std::snprintf(label, sizeof label, "[Port%d]FW Rev:%.8s\rMN:%s\rSN:%s", port + system.StartPortIndex,
                          identity->firmwareRevision.c_str(), identity->modelName.c_str(),
                          identity->serialNumber.c_str());
            view.deviceLabel = label;
        }
        view.modeText = "ISP";
        view.modeBackground = kColourBlack;
        view.modeFont = kColourWhite;
        form.ShowDeviceInformation(view);
        station.SetSlotLight(port + 1, true);
    }
    return failed;
}

bool WaitHaltOnErrorFile(const fs::path& toolFolder, const std::function<void()>& pumpMessages) {
    const fs::path marker = toolFolder / "HaltOnError.dbg";
    std::FILE* file = std::fopen(marker.c_str(), "wb");
    if (file == nullptr) return false;
    std::fclose(file);
    std::error_code ec;
    while (fs::exists(marker, ec) && !ec) {
        if (pumpMessages) pumpMessages();
        platform::CurrentClock().SleepMs(2000);
    }
    return true;
}

FinishPrompt FinishPromptOf(const settings::SYSTEM_INI& system, bool commandLineRun) {
    // An unattended run closes the program right after this step: a prompt would only hold it
    // up, and its answer would never be acted on.
    if (system.ShowChangeDeviceDialog != 0 && !commandLineRun) return FinishPrompt::ChangeDevice;
    if (system.GribbeltMPMode != 0) return FinishPrompt::PowerOnButton;
    return FinishPrompt::RestartStop;
}

RdtReadPowerPlan PowerAfterRdtRead(const settings::SYSTEM_INI& system, bool usbBridgeMode,
                                   const RdtReadPowerState& state, bool powerOff) {
    RdtReadPowerPlan plan;
    if ((state.fixtureReady && !state.oneButton) || system.ForceShowPowerOnOff) {
        if (powerOff) {
            if (system.UseInboxDriver) plan.step = RdtPowerStep::PowerOffButton;
            // With the turn-on-stop option the fixture stays off until the RDT page's power-on:
            // the port table follows the drives, the panels keep what the read drew.
            else if (system.RDTTurnOnStop && state.powerOnPending) plan.step = RdtPowerStep::TesterOffRescan;
            else plan.step = RdtPowerStep::TesterOffKeepPanels;
        }
        plan.showPowerButtons = true;
    } else if (usbBridgeMode) {
        if (system.USBRDTResultDoNotPowerOff) {
            plan.enableRdtPowerOff = true;
            plan.enableShowResult = true;
        } else if (!state.oneButton) {
            if (powerOff) plan.step = RdtPowerStep::PowerOffButton;
            plan.showPowerButtons = true;
        }
    } else {
        plan.enableShowResult = true;
    }
    if (state.oneButton) {
        plan.enableStartAndPowerOff = true;
        plan.enableRdtPowerOff = true;
        plan.enableShowResult = true;
    }
    return plan;
}

RdtReadPowerPlan PowerAfterRdtReadFoundNoDrive(const settings::SYSTEM_INI& system, const RdtReadPowerState& state) {
    RdtReadPowerPlan plan;
    if (state.fixtureReady) {
        plan.step = system.RDTTurnOnStop && state.powerOnPending ? RdtPowerStep::TesterOffRescan
                                                                : RdtPowerStep::TesterOffKeepPanels;
        plan.showPowerButtons = true;
    } else {
        plan.enableShowResult = true;
    }
    return plan;
}

}  // namespace fabtool::engine::control

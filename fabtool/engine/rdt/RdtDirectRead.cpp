/*
 * Runs the production-test library through a fixed series of calls on one drive and returns the
 * RDT record, the firmware version or one failure text. The calls share buffers: the drive-setting
 * table feeds the checks, the CH/CE map and the parameter table, and the parameter table then
 * feeds card mode, the adjustment and the report read, so their order matters. A failed step ends
 * the series, but the reset and the close still run after it. Missing exports or a missing drive
 * return before the library is called at all.
 */
#include "RdtDirectRead.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "RdtTexts.h"
#include "RdtReportFiles.h"
#include "RdtResult.h"
#include "platform/FileIo.h"
#include "platform/Paths.h"

namespace fabtool {
namespace {

constexpr std::size_t kStatusBytes = 1024000;
constexpr std::size_t kWorkBytes = 0x40000;
constexpr std::size_t kDriveInfoBytes = 2048;
constexpr std::size_t kParamTableBytes = 1024;
constexpr std::size_t kMaxSeedBytes = 8192;
// Room for the parameter table and the largest seed table: 1024 + 8192 = 9216 bytes, or 18 sectors
// of 512.
constexpr std::size_t kCardModeBytes = kParamTableBytes + kMaxSeedBytes;
constexpr std::size_t kLocationEntries = 24;

// Needs at least two status bytes. With 0x02 and 0x1F in them, "Tran Adj Fail" becomes "Tran Adj
// Fail(0x02/0x1F)".
std::string WithCodes(const char* text, const std::vector<std::uint8_t>& status) {
    char codes[32];
    std::snprintf(codes, sizeof codes, "(0x%.2X/0x%.2X)", status[0], status[1]);
    return std::string(text) + codes;
}

void WriteDebugFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    (void)platform::WriteFileAtomic(path, bytes);  // a debug copy; the read does not depend on it
}

}  // namespace

// Taking each type from the field itself keeps the lookup and the later call in agreement. A name
// that is not found is caught by complete(), so that check has to come before a field is called.
RdtLibraryExports RdtLibraryExports::Bind(const platform::Module& m) {
    RdtLibraryExports e;
    e.readDriveInfo = m.Function<decltype(e.readDriveInfo)>("VtlDataInVendorCmdReadDriveInfo");
    e.downloadMpisp = m.Function<decltype(e.downloadMpisp)>("VtlPtestDownloadMpisp");
    e.checkRunMode = m.Function<decltype(e.checkRunMode)>("VtlPtestCheckRunMode");
    e.checkGpio = m.Function<decltype(e.checkGpio)>("VtlPtestChkGPIOSetting");
    e.connectivity = m.Function<decltype(e.connectivity)>("VtlPtestFlashConnectivityTest");
    e.setChCeMap = m.Function<decltype(e.setChCeMap)>("VtlPtestSetChCeMap");
    e.buildParamTable = m.Function<decltype(e.buildParamTable)>("VtlPtestTranDriveSettingTableToParamTable");
    e.setCardMode = m.Function<decltype(e.setCardMode)>("VtlPtestSetCardMode");
    e.tranAdj = m.Function<decltype(e.tranAdj)>("VtlPtestTranAdj");
    e.checkRdtReport = m.Function<decltype(e.checkRdtReport)>("VtlPtestCheckRDTReport");
    e.resetDrive = m.Function<decltype(e.resetDrive)>("VtlPtestResetDrive");
    e.closeDrives = m.Function<decltype(e.closeDrives)>("VtlNVMeClosePCIeDrive");
    return e;
}

bool RdtLibraryExports::complete() const {
    return readDriveInfo && downloadMpisp && checkRunMode && checkGpio && connectivity && setChCeMap &&
           buildParamTable && setCardMode && tranAdj && checkRdtReport && resetDrive && closeDrives;
}

std::optional<int> LibraryDriveOfLocation(std::span<const std::int32_t> locations, std::int32_t locationId) {
    // Entries past the 24th are not searched: with 30 locations and the id at index 26, the answer
    // is empty. Shorter lists are searched whole, and the first of several equal ids wins.
    const auto searched = locations.first(std::min(locations.size(), kLocationEntries));
    const auto at = std::find(searched.begin(), searched.end(), locationId);
    if (at == searched.end()) return std::nullopt;
    return static_cast<int>(at - searched.begin());
}

RdtDirectReadResult ReadRdtResultByDll(const RdtLibraryExports& library, const RdtDirectReadInput& input) {
    RdtDirectReadResult result;
    if (!library.complete()) {
        result.errorText = "Load DLL API fail";
        return result;
    }
    if (!input.drive) {
        result.errorText = kRdtNoLibraryDriveText;
        return result;
    }
    const auto pump = [&] {
        if (input.pumpMessages) input.pumpMessages();
    };
    std::vector<std::uint8_t> status(kStatusBytes, 0);
    std::vector<std::uint8_t> work(kWorkBytes, 0);
    std::vector<std::uint8_t> setting(input.driveSettingTable);
    // Grows a short table with zeros to 2048 bytes; a longer one keeps its length. The copy also
    // gives the library a writable buffer apart from the caller's input.
    setting.resize(std::max<std::size_t>(setting.size(), 2048), 0);
    std::vector<std::uint8_t> info(kDriveInfoBytes, 0);
    std::vector<std::uint8_t> gpio(512, 0);
    std::vector<std::uint8_t> connectMap(1024, 0);
    std::vector<std::uint8_t> cardMode(kCardModeBytes, 0);  // the ParamTable, then the seed table
    std::vector<std::uint8_t> adjust(4608, 0);
    // From here on even a failed read returns a record of full size, while the two early returns
    // above leave it empty.
    result.record.assign(kRdtDisplaySize, 0);
    // Points into cardMode, so the steps that fill the parameter table also fill the front of the
    // card-mode data. cardMode must not be resized from here on, or this pointer would dangle.
    std::uint8_t* const param = cardMode.data();
    const std::filesystem::path dbg = platform::HostPath(input.toolFolder, "RDT File\\DBG");

    pump();
    // The steps in order; each returns the failure text, or nothing to go on.
    bool lastStepFailed = false;
    // The library call is evaluated as the argument, before this body runs, so the status bytes
    // put into the text are those the failing call left.
    const auto step = [&](bool passed, const char* text) -> std::optional<std::string> {
        lastStepFailed = !passed;
        if (passed) return std::nullopt;
        return WithCodes(text, status);
    };
    // Called on the spot, so that a return inside ends the series of steps and not the whole
    // function; the reset and close below depend on that.
    const std::optional<std::string> failure = [&]() -> std::optional<std::string> {
        DriveRef d = input.drive;
        if (auto f = step(library.readDriveInfo(d, info.data(), 4, status.data()) != 0, "Read Drive Info Fail")) return f;
        std::vector<std::uint8_t> image(input.mpispImage.begin(), input.mpispImage.end());
        // Rounded up to whole sectors and padded with zeros: an image of 1000 bytes goes out as 2
        // sectors, 1024 bytes.
        const auto sectors = static_cast<std::uint32_t>((image.size() + 511) / 512);
        image.resize(static_cast<std::size_t>(sectors) * 512, 0);
        if (auto f = step(library.downloadMpisp(d, image.data(), sectors, status.data()) != 0, "Download MPISP Fail"))
            return f;
        // Starts at 0 because the call's own result is ignored: if the call writes no mode, the
        // value is still not 1 and the read stops here.
        std::uint8_t mode = 0;
        (void)library.checkRunMode(d, &mode, status.data());
        lastStepFailed = mode != 1;
        if (mode != 1) return std::string("Not MPISP mode");
        if (auto f = step(library.checkGpio(d, setting.data(), gpio.data(), 1, status.data()) != 0,
                          "Check GPIO Setting Fail"))
            return f;
        if (auto f = step(library.connectivity(d, setting.data(), connectMap.data(), 2, status.data()) != 0,
                          "Check Flash Connectivity Fail"))
            return f;
        if (auto f = step(library.setChCeMap(d, setting.data(), connectMap.data(), param, status.data()) != 0,
                          "Gen CH/CE Map Fail"))
            return f;
        if (auto f = step(library.buildParamTable(d, setting.data(), param, status.data()) != 0,
                          "Gen Database to Parameter Fail"))
            return f;
        pump();
        // Caps the copy at the space behind the parameter table. A seed of 100 bytes gives (100 +
        // 1024 + 511) / 512 = 3 sectors, and the largest gives 18, the whole buffer.
        const std::size_t seedBytes = std::min(input.seedTable.size(), kMaxSeedBytes);
        std::copy_n(input.seedTable.begin(), seedBytes, cardMode.begin() + kParamTableBytes);
        const auto cardSectors = static_cast<std::uint32_t>((seedBytes + kParamTableBytes + 511) / 512);
        if (auto f = step(library.setCardMode(d, cardMode.data(), cardSectors, status.data()) != 0, "Set Card Mode Fail"))
            return f;
        if (auto f = step(library.tranAdj(d, adjust.data(), param, setting.data(), status.data()) != 0, "Tran Adj Fail"))
            return f;
        WriteDebugFile(dbg / "Param.bin", std::span(cardMode).first(kParamTableBytes));
        WriteDebugFile(dbg / "CardMode.bin", cardMode);
        result.record[0] = 0;  // report mode
        // The cast is there because the export takes a non-const pointer. The caller's own seed
        // table is passed, not the capped copy in cardMode.
        if (library.checkRdtReport(d, result.record.data(), work.data(), param,
                                   const_cast<std::uint8_t*>(input.seedTable.data()), status.data()) == 0) {
            lastStepFailed = true;
            return RdtReadErrorText(status[1]);
        }
        lastStepFailed = false;
        WriteDebugFile(platform::HostPath(input.toolFolder, "RDT File") / (RdtSerialForFileName(input.serial) + "_RDT.bin"),
                       std::span(result.record).first(kRdtResultSize));
        result.firmwareVersion.assign(reinterpret_cast<const char*>(info.data() + 512), 8);
        // Cuts the text at its first zero byte, so "AB12" followed by four zeros ends up 4
        // characters long; eight characters without a zero stay whole.
        result.firmwareVersion.resize(std::strlen(result.firmwareVersion.c_str()));
        return std::nullopt;
    }();
    result.ok = !failure;
    if (failure) result.errorText = *failure;

    pump();
    // Runs after success and failure alike. A failed reset replaces an earlier step's text, and
    // turns a good read into a failed one although the record stays filled.
    if (library.resetDrive(input.drive, 0, status.data()) == 0) {
        result.ok = false;
        result.errorText = WithCodes("Reset CPU Fail", status);
    }
    // lastStepFailed reflects the steps above and not the reset, so a good read followed by a
    // failed reset is still written to Status.bin.
    WriteDebugFile(lastStepFailed ? dbg / (RdtSerialForFileName(input.serial) + "_Fail_Status.bin") : dbg / "Status.bin",
                   status);
    // Last, because the reset still needs the drive open. Its text overrides the others, so the
    // page shows the latest failure, not the first.
    if (library.closeDrives() == 0) {
        result.ok = false;
        result.errorText = "VtlNVMeClosePCIeDrive Fail";
    }
    return result;
}

}  // namespace fabtool

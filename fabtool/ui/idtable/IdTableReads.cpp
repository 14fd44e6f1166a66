/*
 * Reads one table from a drive into a ViewData and turns it into list rows. ReadIdTableView picks
 * the read by view and ReadForBinarySave by save kind; both lead to shared helpers that size the
 * buffer first and return either all of it or a failure. DecodeIdTableView then picks the printer
 * by the view stored in the data. MP information has a second route, which runs the MPISP firmware
 * and restarts the controller. Success codes differ between the device calls: IdentifyNvme and
 * ReadPhysicalPage answer 1, the other checked ones 0.
 */
#include "IdTableReads.h"

#include <cstring>
#include <string_view>

#include "GenericHelpers.h"
#include "IdentifyDecoders.h"
#include "MpInfoDecoder.h"
#include "NvmeController.h"
#include "UsageDecoders.h"
#include "platform/Clock.h"
#include "platform/Paths.h"

namespace fabtool::idtable {
namespace {

// The NVMe broadcast namespace id: the log is asked for the controller as a whole, not for one
// namespace.
constexpr std::uint32_t kAllNamespaces = 0xFFFFFFFF;
constexpr std::size_t kMpInfoDriveInfoBytes = 2048;
constexpr std::uint8_t kMpInfoPageMode = 0xC1;
constexpr std::uint32_t kRestartWaitMs = 2000;

// Starts from a fresh ViewData, so the bytes of a failed read never travel with the failure.
ViewData Failed(IdTableView view, std::string text, std::string caption = "Command Error") {
    ViewData data;
    data.view = view;
    data.failure = ReadFailure{std::move(text), std::move(caption)};
    return data;
}

// Passes 0 for the controller structure and 1 for the namespace one, so the namespace view
// describes namespace 1 only. The buffer is sized before the call because the fixed-size span
// needs exactly kIdentifyBytes behind it.
ViewData Identify(VX4807& device, IdTableView view, bool controller, const char* failure) {
    ViewData data;
    data.view = view;
    data.bytes.assign(kIdentifyBytes, 0);
    if (device.IdentifyNvme(std::span<std::uint8_t, kIdentifyBytes>(data.bytes.data(), kIdentifyBytes),
                            controller ? 0 : 1, controller) != 1)
        return Failed(view, failure);
    return data;
}

ViewData LogPage(VX4807& device, IdTableView view, std::uint8_t logId, std::size_t bytes, const char* failure) {
    ViewData data;
    data.view = view;
    data.bytes.assign(bytes, 0);
    if (device.GetLogPage(data.bytes.data(), logId, static_cast<std::uint32_t>(bytes), kAllNamespaces) != 0)
        return Failed(view, failure);
    return data;
}

// The flash-id block must say that the drive runs its ISP firmware: only that firmware keeps
// the erase-count table.
std::optional<ViewData> RequireIspMode(VX4807& device, IdTableView view) {
    // The result is inverted: a value is the refusal to hand on, nothing means the caller may
    // continue.
    std::vector<std::uint8_t> flashId(flashid::kBytes, 0);
    if (device.ReadFlashId(flashId, 0) != 0) return Failed(view, "Read Flash ID command fail!");
    if (flashId[flashid::kRunModeAt] != kRunModeIsp) return Failed(view, "It's not ISP mode!", "FW Mode Error");
    return std::nullopt;
}

// The run mode is checked before the table is read. The view also asks for the block count, which
// EraseCountPrint takes; the binary save writes only the bytes, so it skips that read and
// blockCount stays 0.
ViewData EraseCount(VX4807& device, const char* eraseFailure, bool readBlockCount) {
    const IdTableView view = IdTableView::EraseCount;
    if (auto refused = RequireIspMode(device, view)) return *refused;
    ViewData data;
    data.view = view;
    if (readBlockCount) {
        std::vector<std::uint8_t> driveInfo(1024, 0);
        if (device.ReadDriveInfo(driveInfo) != 0) return Failed(view, "Read Drive Info command fail!");
        // Little-endian: 0x34 at 50 and 0x12 at 51 give 0x1234, or 4660 blocks. The shift binds
        // tighter than the OR.
        data.blockCount = static_cast<std::uint16_t>(driveInfo[50] | driveInfo[51] << 8);
    }
    data.bytes.assign(kEraseCountBytes, 0);
    if (device.ReadGlobalEraseCount(data.bytes) != 0) return Failed(view, eraseFailure);
    return data;
}

ViewData MpInfo(VX4807& device, const std::filesystem::path& toolFolder) {
    const IdTableView view = IdTableView::MpInfo;
    ViewData data;
    data.view = view;
    data.bytes.assign(kMpInfoBytes, 0);
    // A window onto data.bytes, so either route below fills the result directly. Resizing the
    // vector after this point could leave the span dangling.
    std::span<std::uint8_t, kMpInfoBytes> record(data.bytes.data(), kMpInfoBytes);
    std::vector<std::uint8_t> driveInfo(kMpInfoDriveInfoBytes, 0);
    // When the drive information cannot be read this is false, and the plain ReadMpInfo command is
    // tried. The mark is compared as three raw bytes, with no terminator expected.
    const bool rdtFirmware = device.ReadDriveInfo(driveInfo) == 0 &&
                             std::memcmp(driveInfo.data() + driveinfo::kRdtMarkAt, "RDT", 3) == 0;
    if (rdtFirmware) {
        if (ReadMpInfoViaMpisp(&device, record, true, toolFolder) != MpInfoReadStatus::Read)
            return Failed(view, "Read MP Info command fail!");
    } else if (device.ReadMpInfo(record) != 0) {
        return Failed(view, "Read MP Info command fail!");
    }
    return data;
}

}  // namespace

ViewData ReadIdTableView(VX4807& device, IdTableView view, const std::filesystem::path& toolFolder) {
    switch (view) {
        case IdTableView::IdentifyController:
            return Identify(device, view, true, "Read Identify Controller command fail!");
        case IdTableView::IdentifyNamespace:
            return Identify(device, view, false, "Read Identify Namespace command fail!");
        case IdTableView::Health: return LogPage(device, view, 0x02, kHealthLogBytes, "Read Smart command fail!");
        case IdTableView::C6Page: return LogPage(device, view, 0xC6, kC6PageBytes, "Read C6 Page command fail!");
        case IdTableView::EraseCount: return EraseCount(device, "Read Global Erase Count command fail!", true);
        case IdTableView::MpInfo: return MpInfo(device, toolFolder);
        case IdTableView::None: break;
    }
    return Failed(view, "");
}

IdTableRows DecodeIdTableView(const ViewData& data) {
    IdTableRows rows;
    if (!data.ok()) return rows;
    // Taking first<N>() needs at least N bytes behind the span. The readers above meet this, since
    // a good ViewData has the full buffer size of its view.
    const std::span<const std::uint8_t> bytes(data.bytes);
    switch (data.view) {
        case IdTableView::IdentifyController:
            IdentifyControllerPrint(bytes.first<kIdentifyBytes>(), rows);
            break;
        case IdTableView::IdentifyNamespace:
            IdentifyNameSpacePrint(bytes.first<kIdentifyBytes>(), rows);
            break;
        case IdTableView::Health: SmartDataPrint(bytes.first<kHealthLogBytes>(), rows); break;
        case IdTableView::C6Page: C6PageDataPrint(bytes.first<kC6PageBytes>(), rows); break;
        case IdTableView::EraseCount: EraseCountPrint(bytes, data.blockCount, rows); break;
        case IdTableView::MpInfo:
            // Only this part of the record becomes rows; the dump is made from all of data.bytes.
            MPInfoDataPrint(bytes.subspan(kMpInfoShownFrom).first<kMpInfoShownBytes>(), rows);
            break;
        case IdTableView::None: break;
    }
    return rows;
}

ViewData ReadForBinarySave(VX4807& device, SaveKind kind) {
    switch (kind) {
        case SaveKind::IdentifyController:
            return Identify(device, IdTableView::IdentifyController, true, "Read Identify Controller command fail!");
        case SaveKind::IdentifyNamespace:
            return Identify(device, IdTableView::IdentifyNamespace, false, "Read Identify Namespace command fail!");
        case SaveKind::Health: return LogPage(device, IdTableView::Health, 0x02, kHealthLogBytes, "Read Smart command fail!");
        case SaveKind::EraseCount: return EraseCount(device, "Read Erase Count command fail!", false);
        case SaveKind::C6Page: return LogPage(device, IdTableView::C6Page, 0xC6, kC6PageBytes, "Read Page C6 command fail!");
    }
    return Failed(IdTableView::None, "");
}

IdTableView ViewOfSaveKind(SaveKind kind) {
    switch (kind) {
        case SaveKind::IdentifyController: return IdTableView::IdentifyController;
        case SaveKind::IdentifyNamespace: return IdTableView::IdentifyNamespace;
        case SaveKind::Health: return IdTableView::Health;
        case SaveKind::EraseCount: return IdTableView::EraseCount;
        case SaveKind::C6Page: return IdTableView::C6Page;
    }
    return IdTableView::None;
}

MpInfoReadStatus ReadMpInfoViaMpisp(VX4807* device, std::span<std::uint8_t, 8192> out, bool download,
                                    const std::filesystem::path& toolFolder) {
    // The checks down to the image read return before any restart. After the first ResetCpu there
    // is no early return, and adding one would skip the closing restart.
    if (!device) return MpInfoReadStatus::NoController;
    std::vector<std::uint8_t> driveInfo(kMpInfoDriveInfoBytes, 0);
    if (device->ReadDriveInfo(driveInfo) != 0) return MpInfoReadStatus::DriveInfoFailed;
    if (std::string_view(reinterpret_cast<const char*>(driveInfo.data()), driveinfo::kTag.size()) != driveinfo::kTag)
        return MpInfoReadStatus::NoParameterTable;
    // The image is read even without a download: a station without it cannot restart the
    // drive afterwards, so it reads nothing at all.
    const std::string imagePath = platform::HostPath(toolFolder, "Firmware\\MPISP4810.bin").string();
    const int size = GetFileLengthStr(imagePath);
    if (size <= 0 || static_cast<std::size_t>(size) > kMpispImageMaxBytes) return MpInfoReadStatus::NoMpispImage;
    std::vector<std::uint8_t> image(static_cast<std::size_t>(size));
    if (ReadWholeFile(imagePath, image.data(), static_cast<int>(kMpispImageMaxBytes)) != size)
        return MpInfoReadStatus::NoMpispImage;
    if (download) {
        (void)device->ResetCpu(true);
        (void)device->DownloadMpispInChunks(image);
    }
    // Each step first sets the status its own failure would leave, so falling out of the nested
    // blocks reports the last step reached.
    MpInfoReadStatus status = MpInfoReadStatus::NoFlashAddress;
    if (auto place = SplitFlashBlockIndex(driveInfo[driveinfo::kMpInfoBlockAt], driveInfo)) {
        std::vector<std::uint8_t> page(kMpInfoPageReadBytes, 0);
        status = MpInfoReadStatus::PageReadFailed;
        if (device->ReadPhysicalPage(page, static_cast<std::uint16_t>(place->fblock), 0,
                                     static_cast<std::uint8_t>(place->plane), 0, static_cast<std::uint8_t>(place->channel),
                                     static_cast<std::uint8_t>(place->ce), static_cast<std::uint8_t>(place->die),
                                     kMpInfoPageMode) == 1) {
            // Only the head of the page is handed out: 8192 of the 0x4200 (16896) bytes read.
            std::memcpy(out.data(), page.data(), out.size());
            status = MpInfoReadStatus::Read;
        }
    }
    // Also reached when no flash address was found, since the download was already done by then.
    // The sleep holds the calling thread for 2000 ms before the status is returned.
    if (download) {
        (void)device->ResetCpu(false);
        platform::CurrentClock().SleepMs(kRestartWaitMs);
    }
    return status;
}

}  // namespace fabtool::idtable

/*
 * Turns a list item such as "Port 3" into a port, reads that port's drive and keeps the result
 * either as decoded rows or as dump lines. ChoosePort gates every call that takes an item: it
 * yields a device, a box to show, or nothing for an empty item. Good reads meant for the page go
 * through Show, which replaces the shown contents and records the view that SetRawMode later
 * repeats. The flash map goes by port index instead and checks the port itself.
 */
#include "IdTablePageModel.h"

#include "GenericHelpers.h"
#include "DeviceInfoText.h"
#include "HexDump.h"
#include "NvmeController.h"

namespace fabtool::idtable {

IdTablePageModel::IdTablePageModel(IdTablePorts& ports, std::filesystem::path toolFolder)
    : ports_(ports), toolFolder_(std::move(toolFolder)) {}

// With 12 fixture slots and a StartPortIndex of 13, port 0 is listed as "Port 13". ChoosePort
// hands the same two settings to PortIndexFromItem, so the numbering here and the parsing there
// must change together.
std::vector<std::string> IdTablePageModel::PortItems() const {
    std::vector<std::string> items;
    const bool fixture = ports_.FixtureSlotCount() == 12;
    for (int port = 0; port < kIdTablePortCount; ++port)
        if (ports_.DeviceOf(port)) items.push_back("Port " + std::to_string(fixture ? port + ports_.StartPortIndex() : port));
    return items;
}

std::optional<IdTablePageModel::PortChoice> IdTablePageModel::ChoosePort(const std::string& item) const {
    if (item.empty()) return std::nullopt;
    PortChoice choice;
    const auto port = PortIndexFromItem(item, ports_.FixtureSlotCount(), ports_.StartPortIndex());
    // The list can name a port the table does not have (a changed StartPortIndex, a stale
    // list): such an index never reaches the port table.
    if (!port || *port < 0 || *port >= kIdTablePortCount || !ports_.DeviceOf(*port)) {
        choice.refusal = PageMessage{kDiskNullText, kDiskNullCaption};
        return choice;
    }
    // Asked only after the range check above, so the port table sees indexes 0 to 11 only.
    if (ports_.InRun(*port)) {
        choice.refusal = PageMessage{kPortInRunText, kPortInRunCaption};
        return choice;
    }
    choice.port = *port;
    choice.device = ports_.DeviceOf(*port);
    return choice;
}

bool IdTablePageModel::PortUsable(const std::string& item) const {
    const auto choice = ChoosePort(item);
    return choice && !choice->refusal;
}

// Both holders are cleared first, so only the one for the current mode is filled. Called only
// after a good read, which is why a failed one leaves the contents and the last view alone.
void IdTablePageModel::Show(const ViewData& data) {
    lastView_ = data.view;
    rows_.clear();
    dump_.clear();
    if (raw_) dump_ = HexDumpLines(data.bytes);
    else rows_ = DecodeIdTableView(data);
}

std::optional<PageMessage> IdTablePageModel::ShowView(const std::string& item, IdTableView view) {
    const auto choice = ChoosePort(item);
    if (!choice) return std::nullopt;
    if (choice->refusal) return choice->refusal;
    const ViewData data = ReadIdTableView(*choice->device, view, toolFolder_);
    if (!data.ok()) return data.failure;
    Show(data);
    return std::nullopt;
}

std::optional<PageMessage> IdTablePageModel::SetRawMode(const std::string& item, bool raw) {
    // Set before the read, because Show picks rows or dump by this flag.
    raw_ = raw;
    if (lastView_ == IdTableView::None) return std::nullopt;
    return ShowView(item, lastView_);
}

SaveKind IdTablePageModel::KindOfChoice(bool identifyController, bool identifyNamespace, bool health, bool eraseCount) {
    if (identifyController) return SaveKind::IdentifyController;
    if (identifyNamespace) return SaveKind::IdentifyNamespace;
    if (health) return SaveKind::Health;
    if (eraseCount) return SaveKind::EraseCount;
    return SaveKind::C6Page;
}

std::optional<std::string> IdTablePageModel::ProposedName(const std::string& item, SaveKind kind) const {
    const auto choice = ChoosePort(item);
    if (!choice || choice->refusal) return std::nullopt;
    return ProposedSaveName(kind, choice->device->GetSerialNumber());
}

std::optional<PageMessage> IdTablePageModel::SaveBinary(const std::string& item, SaveKind kind,
                                                        const std::filesystem::path& path) {
    const auto choice = ChoosePort(item);
    if (!choice) return std::nullopt;
    if (choice->refusal) return choice->refusal;
    // Unlike SaveText, this does not call Show, so the page keeps its contents and its last view.
    const ViewData data = ReadForBinarySave(*choice->device, kind);
    if (!data.ok()) return data.failure;
    if (WriteBinaryFile(path.string(), data.bytes.data(), static_cast<int>(data.bytes.size())) != 1)
        return PageMessage{kSaveFailedText, "Error"};
    return PageMessage{kSaveSuccessText, kSaveSuccessCaption};
}

std::optional<PageMessage> IdTablePageModel::SaveText(const std::string& item, SaveKind kind,
                                                      const std::filesystem::path& path) {
    const auto choice = ChoosePort(item);
    if (!choice) return std::nullopt;
    if (choice->refusal) return choice->refusal;
    const ViewData data = ReadIdTableView(*choice->device, ViewOfSaveKind(kind), toolFolder_);
    // A failed fresh read writes nothing: the rows still on screen belong to another read.
    if (!data.ok()) return data.failure;
    // Done before the write, so the page shows the freshly read view even when the file cannot be
    // written.
    Show(data);
    // The file holds the decoded rows even while the page shows the dump.
    if (!SaveListViewString(path, DecodeIdTableView(data))) return PageMessage{kSaveFailedText, "Error"};
    return PageMessage{kSaveSuccessText, kSaveSuccessCaption};
}

// With buttons 2 and 5 down and port 2 in a run, the loop moves on and can return 5.
std::optional<int> IdTablePageModel::FlashMapPort() const {
    for (int port = 0; port < kIdTablePortCount; ++port) {
        if (!ports_.PortButtonDown(port)) continue;
        VX4810QT* device = ports_.DeviceOf(port);
        if (device && device->IsAttached() && !ports_.InRun(port)) return port;
    }
    return std::nullopt;
}

std::optional<std::array<std::vector<std::string>, 4>> IdTablePageModel::ReadFlashMap(int port) {
    if (port < 0 || port >= kIdTablePortCount || ports_.InRun(port)) return std::nullopt;
    VX4810QT* device = ports_.DeviceOf(port);
    if (!device) return std::nullopt;
    std::vector<std::uint8_t> flashIdBlock(kFlashIdBlockBytes, 0);
    std::vector<std::uint8_t> driveInfo(kDriveInfoBytes, 0);
    // Both calls report success as 0. One failure gives up the whole map, so no channel is built
    // from half the data.
    if (device->ReadFlashId(flashIdBlock, 1) != 0 || device->ReadDriveInfo(driveInfo) != 0) return std::nullopt;
    std::array<std::vector<std::string>, 4> lines;
    for (int channel = 0; channel < 4; ++channel)
        lines[static_cast<std::size_t>(channel)] = FlashMapLines(flashIdBlock, driveInfo, channel);
    return lines;
}

}  // namespace fabtool::idtable

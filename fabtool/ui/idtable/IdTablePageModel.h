#pragma once
// What the ID Table page does, without its widgets: the port list, the port choice, the views
// and their two display modes, and "Save File". The page's widgets show what this model holds.
//
// The main window tells the page which ports hold a device and which are in a run through
// IdTablePorts. A port in a run is never read: the worker owns its controller object then,
// and the MP-information read-out would restart the controller under it.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "IdTableReads.h"
#include "IdTableRows.h"
#include "IdTableSaveFile.h"

namespace fabtool {
class VX4810QT;
}

namespace fabtool::idtable {

inline constexpr int kIdTablePortCount = 12;

class IdTablePorts {
public:
    virtual ~IdTablePorts() = default;
    // The port's controller object; null when the port holds no device.
    virtual VX4810QT* DeviceOf(int port) = 0;
    virtual bool InRun(int port) const = 0;
    virtual int FixtureSlotCount() const = 0;   // 12 with the 12-slot fixture
    virtual int StartPortIndex() const = 0;     // the setting StartPortIndex
    // The flash map follows the port panel's device buttons, not the page's list.
    virtual bool PortButtonDown(int /*port*/) const { return false; }
    // While the flash map is open the main window keeps its pages, port panel and
    // configuration list disabled.
    virtual void SetMainControlsEnabled(bool /*enabled*/) {}
};

// A box the page shows: text and caption.
using PageMessage = ReadFailure;

inline constexpr const char* kDiskNullText = "Disk is null, maybe disconnect, please rescan again";
inline constexpr const char* kDiskNullCaption = "Disk Null Error";
inline constexpr const char* kPortInRunText = "The port is running, its drive cannot be read now";
inline constexpr const char* kPortInRunCaption = "Port Busy";
inline constexpr const char* kSaveSuccessText = "Save File Success";
inline constexpr const char* kSaveSuccessCaption = "Success";
inline constexpr const char* kSaveFailedText = "Save File Fail";
inline constexpr const char* kNoDeviceSelectedText = "No device selected !!";

class IdTablePageModel {
public:
    IdTablePageModel(IdTablePorts& ports, std::filesystem::path toolFolder);

    // ShowIDTableInit: "Port %d" for every port with a device, numbered from StartPortIndex
    // with the 12-slot fixture and from 0 otherwise.
    std::vector<std::string> PortItems() const;

    // The port an item names, or the box to show. Nothing at all for an empty item (an empty
    // list returns at once without a message).
    struct PortChoice {
        VX4810QT* device = nullptr;
        int port = -1;
        std::optional<PageMessage> refusal;
    };
    std::optional<PortChoice> ChoosePort(const std::string& item) const;
    // Whether the page may act on the port an item names (false for a port in a run).
    bool PortUsable(const std::string& item) const;

    // A view button: reads the chosen port; on success the view is shown (rows or dump lines,
    // by the raw mode), on failure the previous contents stay and the box is returned.
    std::optional<PageMessage> ShowView(const std::string& item, IdTableView view);
    // CB_Rawdata: the last view read again in the new mode; nothing before any view.
    std::optional<PageMessage> SetRawMode(const std::string& item, bool raw);

    IdTablePorts& Ports() const { return ports_; }
    IdTableView LastView() const { return lastView_; }
    bool RawMode() const { return raw_; }
    const IdTableRows& Rows() const { return rows_; }                 // the list (empty in raw mode)
    const std::vector<std::string>& DumpLines() const { return dump_; }  // the memo (raw mode)

    // The save kind of the first checked box (Identify Controller, Identify Namespace, health,
    // erase count), else the C6 page.
    static SaveKind KindOfChoice(bool identifyController, bool identifyNamespace, bool health, bool eraseCount);
    std::optional<std::string> ProposedName(const std::string& item, SaveKind kind) const;
    // "Save File" after the dialog named the path: binary (the raw bytes of a fresh read) or
    // text (the rows of a fresh read, whatever mode the page shows). The box to show: success,
    // a read failure (nothing written) or a write failure.
    std::optional<PageMessage> SaveBinary(const std::string& item, SaveKind kind, const std::filesystem::path& path);
    std::optional<PageMessage> SaveText(const std::string& item, SaveKind kind, const std::filesystem::path& path);

    // The flash map's port: the first pressed port button whose port holds an attached device
    // and is not in a run; nothing when there is none ("No device selected !!").
    std::optional<int> FlashMapPort() const;
    // The four channels' lines of the flash map, or nothing when a read failed.
    std::optional<std::array<std::vector<std::string>, 4>> ReadFlashMap(int port);

private:
    void Show(const ViewData& data);

    IdTablePorts& ports_;
    std::filesystem::path toolFolder_;
    IdTableView lastView_ = IdTableView::None;
    bool raw_ = false;
    IdTableRows rows_;
    std::vector<std::string> dump_;
};

}  // namespace fabtool::idtable

#pragma once
// The reads behind the ID Table page's views and its binary save, through a port's controller
// object. They run on the UI thread outside any run; the page never calls them for a port in a
// run (the MP-information read-out restarts the controller).
//
// A read either brings the whole buffer or a failure with the text and caption the page shows:
// a failed read is never shown or saved as a record.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "IdTableRows.h"
#include "IdTableSaveFile.h"
#include "results/FlashBlockIndex.h"

namespace fabtool {
class VX4807;
}

namespace fabtool::idtable {

// The views, numbered as the page remembers the last one shown (2 is not used).
enum class IdTableView : int {
    None = 0,
    IdentifyController = 1,
    Health = 3,
    C6Page = 4,
    IdentifyNamespace = 5,
    EraseCount = 6,
    MpInfo = 7,
};

struct ReadFailure {
    std::string text;
    std::string caption;
    bool operator==(const ReadFailure&) const = default;
};

struct ViewData {
    IdTableView view = IdTableView::None;
    std::vector<std::uint8_t> bytes;   // the whole buffer the view reads, as the dump shows it
    std::uint16_t blockCount = 0;      // erase count: the number of blocks the drive names
    std::optional<ReadFailure> failure;
    bool ok() const { return !failure; }
};

// The tool folder the MP-information read-out takes the MPISP image from.
ViewData ReadIdTableView(VX4807& device, IdTableView view, const std::filesystem::path& toolFolder);
// The rows of a view read successfully.
IdTableRows DecodeIdTableView(const ViewData& data);
// The bytes the binary save writes for a kind (the erase count as many as its view reads).
ViewData ReadForBinarySave(VX4807& device, SaveKind kind);
// The view whose rows a text save of this kind writes.
IdTableView ViewOfSaveKind(SaveKind kind);

// ---- MP-information read-out over the MPISP firmware ----
enum class MpInfoReadStatus {
    Read,
    NoController,
    DriveInfoFailed,
    NoParameterTable,     // the drive information does not begin with the parameter tag
    NoMpispImage,         // "Firmware\MPISP4810.bin" missing, too large or unreadable
    NoFlashAddress,       // the parameter table cannot place the MP-information block
    PageReadFailed,
};
inline constexpr std::size_t kMpispImageMaxBytes = 0x40000;
inline constexpr std::size_t kMpInfoPageReadBytes = 0x4200;

// Reads the record from the first page of the MP-information block. With download, the
// controller is restarted into its ROM, given the MPISP image and restarted into its own
// firmware afterwards (2 s wait), also when the page read failed. The output is written only
// when the page was read.
MpInfoReadStatus ReadMpInfoViaMpisp(VX4807* device, std::span<std::uint8_t, 8192> out, bool download,
                                    const std::filesystem::path& toolFolder);

// The parameter table's block list is split by the engine's one rule.
using FlashBlockPlace = engine::SystemBlockPlace;
using engine::SplitFlashBlockIndex;

}  // namespace fabtool::idtable

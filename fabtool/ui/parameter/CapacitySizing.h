#pragma once
// Capacity and namespace sizes for the Parameter page. Everything here works in 64 bits: the
// record's capacity field holds 32, and a size that does not fit it is refused at Save instead
// of wrapping into a smaller drive than the one asked for.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CapacitySectors.h"
#include "TestProcedureStruct.h"

namespace fabtool::ui::parameter {

// The IDEMA and SLC-split rules are the settings' (the run uses them too).
using settings::IdemaSectors64;
using settings::IdemaGigabytes;
using settings::SlcNamespaceSectors;
using settings::TlcNamespaceSectors;
using settings::NamespaceSplit;
using settings::SplitCapacityBySlcPercent;

// The capacity the method names, or nothing where it names no size (the capacity stays as it
// was): 0 Default, 1 IDEMA from the disk-size text, 2 Manual sectors, 3 Manual IDEMA, 4 SLC Mode.
std::optional<std::uint64_t> CapacitySectors64(std::int32_t method, std::string_view diskSize,
                                               std::string_view manualSize, std::int32_t diskSizeIndex);

// Save refuses a manual size (methods "Manual" and "Manual IDEMA") that is empty, not a number
// or 0; the text names the field.
std::optional<std::string> ManualSizeError(const settings::TestProcedureStruct& r);
// Save refuses an IDEMA size (method "IDEMA") exactly where the configuration reader would call it
// out of range: no number, 0, negative, or past the 32-bit sector count (2,198 GB); the text
// names the field.
std::optional<std::string> DiskSizeError(const settings::TestProcedureStruct& r);
// The Save-time check: an error text when the chosen capacity does not fit the 32-bit field.
std::optional<std::string> CapacityRangeError(const settings::TestProcedureStruct& record);

// The IDEMA disk-size list of System.ini [DISKSIZE]: values DISKCAP0..63 as read (empty when
// missing) and DISKCAPCHK. Without a valid list the built-in one is offered.
struct DiskSizeList {
    std::vector<std::string> items;
    std::optional<std::string> sealToWrite;  // DISKCAPCHK to write (the list was unsealed)
    bool sealBroken = false;                 // "DiskSize define in system.ini was invalid"; list empty
};
DiskSizeList BuildDiskSizeList(bool sectionFound, const std::vector<std::string>& diskCap, std::string_view seal);
const std::vector<std::string>& BuiltInDiskSizes();
std::vector<std::string> DiskSizeItemsForMethod(std::int32_t method, const DiskSizeList& idema);

// The [SLCNSSET] list: the accepted values and whether a bad one ended it.
struct SlcPercentList {
    std::vector<std::string> items;
    bool badEntry = false;  // "SLC Namespace Percentage Setting in System.ini Fail"
};
SlcPercentList BuildSlcPercentList(const std::vector<std::string>& values);  // "NN" ends the list

// The hidden namespace re-creation (a double click on a caption-less label of the port bar).
// It changes drives at once, so it asks first, needs the editing lock open and never runs while
// a run is under way.
class RunActivity {
public:
    virtual ~RunActivity() = default;
    virtual bool RunActive() const = 0;
};
enum class RecreateOutcome : std::uint8_t { Done, RefusedLocked, RefusedRunning, Cancelled };
struct RecreateResult {
    RecreateOutcome outcome = RecreateOutcome::Done;
    std::vector<std::string> messages;  // "setSlcNSPercentage Fail: %d" per failing port
};
// confirm: asked once; apply(port, percent): the namespace set-up of one port, true on success.
template <class Confirm, class Apply>
RecreateResult RecreateSlcNamespaces(const RunActivity& run, bool editingUnlocked, std::uint32_t portMask,
                                     int percent, Confirm confirm, Apply apply) {
    RecreateResult r;
    if (run.RunActive()) { r.outcome = RecreateOutcome::RefusedRunning; return r; }
    if (!editingUnlocked) { r.outcome = RecreateOutcome::RefusedLocked; return r; }
    if (!confirm(percent)) { r.outcome = RecreateOutcome::Cancelled; return r; }
    for (int port = 0; port < 12; ++port)
        if ((portMask >> port) & 1u)
            if (!apply(port, percent)) r.messages.push_back("setSlcNSPercentage Fail: " + std::to_string(port));
    return r;
}

}  // namespace fabtool::ui::parameter

#include "SlcNamespaceSplit.h"

#include <array>
#include <cstdint>
#include <vector>

#include "FlowSteps.h"
#include "NamespaceCommands.h"
#include "NvmeController.h"
#include "CapacitySectors.h"

namespace fabtool::engine {

namespace {

constexpr std::size_t kAlignUnitAt = 76;   // drive-information block: the namespace alignment unit

std::uint64_t Le(const std::uint8_t* p, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

struct Planned {
    std::uint64_t blocks = 0;
    bool slc = false;
};

// The namespaces as the drive has them now (1 and 2), to put back when a rebuild fails.
std::vector<Planned> CurrentLayout(VX4810QT& device) {
    std::vector<Planned> layout;
    std::array<std::uint8_t, 4096> page{};
    for (std::uint32_t nsid : {1u, 2u}) {
        if (device.IdentifyNvme(page, nsid, false) != 1) continue;
        const std::uint64_t size = Le(page.data(), 8);
        if (size != 0) layout.push_back({size, page[kNamespaceSlcByteAt] == 1});
    }
    return layout;
}

// Creates and attaches the namespaces in order (ids 1, 2, ...); false at the first refusal.
bool Build(VX4810QT& device, const std::vector<Planned>& layout, std::string& why) {
    std::array<std::uint8_t, kNamespaceDataBytes> data{};
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const auto nsid = static_cast<std::uint32_t>(i + 1);
        BuildNamespaceData(data, layout[i].blocks, layout[i].slc);
        if (!CreateNamespace(device, nsid, data)) {
            why = "CreateNamespace " + std::to_string(nsid) + " fail";
            return false;
        }
    }
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const auto nsid = static_cast<std::uint32_t>(i + 1);
        if (!AttachNamespace(device, nsid)) {
            why = "AttachNamespace " + std::to_string(nsid) + " fail";
            return false;
        }
    }
    return true;
}

void Clear(VX4810QT& device) {
    (void)FormatAllNamespaces(device);
    (void)DetachNamespace(device, 1);
    (void)DetachNamespace(device, 2);
}

}  // namespace

SlcSplitOutcome SetSlcNamespacePercentageOnDevice(VX4810QT& device, const settings::SYSTEM_INI& system, int percent) {
    SlcSplitOutcome outcome;
    if (!device.IsAttached()) {
        outcome.why = "no drive attached";
        return outcome;
    }
    if (percent < 0 || percent > 100) {
        outcome.why = "SLC percentage " + std::to_string(percent) + " is not 0 to 100";
        return outcome;
    }
    std::array<std::uint8_t, 4096> page{};
    if (device.IdentifyNvme(page, 1, false) != 1) {
        outcome.why = "Identify namespace 1 fail";
        return outcome;
    }
    // The whole drive: its total capacity where the controller reports it, so a second split
    // does not take the SLC namespace of the first for the whole drive.
    std::uint64_t total = Le(page.data() + 8, 4);
    if (device.IdentifyNvme(page, 0, true) == 1) {
        const std::uint64_t capacityBytes = Le(page.data() + 280, 8);
        if (capacityBytes / 512 != 0) total = capacityBytes / 512;
    }

    SlcSplit split;
    if (system.NSPercentageForCFX != 0) {
        std::array<std::uint8_t, 4096> info{};
        if (device.ReadDriveInfo(info) != 0) {
            outcome.why = "ReadDriveInfo fail";
            return outcome;
        }
        const auto align = static_cast<std::uint32_t>(Le(info.data() + kAlignUnitAt, 4));
        if (align == 0) {
            outcome.why = "the drive reports no namespace alignment unit";
            return outcome;
        }
        split = SplitSlcNamespace(total, static_cast<std::uint32_t>(percent), align);
    } else {
        const auto sizes = settings::SplitCapacityBySlcPercent(total, static_cast<std::uint32_t>(percent));
        split = SlcSplit{sizes.slc, sizes.tlc};
    }

    // Only the namespaces that have a size: 0 % is one TLC namespace, 100 % one SLC namespace.
    std::vector<Planned> layout;
    if (split.slc != 0) layout.push_back({split.slc, true});
    if (split.tlc != 0) layout.push_back({split.tlc, false});
    if (layout.empty()) {
        outcome.why = "the drive's capacity gives no namespace at " + std::to_string(percent) + "%";
        return outcome;
    }
    if (!SendVendorC0Setting(device, static_cast<std::uint8_t>(percent))) {
        outcome.why = "SendVendorC0Setting fail";
        return outcome;
    }

    const std::vector<Planned> previous = CurrentLayout(device);
    Clear(device);
    if (!DeleteAllNamespaces(device)) {
        outcome.why = "DeleteAllNamespaces fail";
        for (std::size_t i = 0; i < previous.size(); ++i) (void)AttachNamespace(device, static_cast<std::uint32_t>(i + 1));
        return outcome;
    }
    if (!Build(device, layout, outcome.why)) {
        // Put the drive back as it was; the split still fails.
        std::string ignored;
        Clear(device);
        (void)DeleteAllNamespaces(device);
        if (!previous.empty() && !Build(device, previous, ignored)) outcome.why += "; the previous layout did not come back";
        return outcome;
    }
    outcome.done = true;
    return outcome;
}

bool SetSlcNamespacePercentage(FlowContext& context, int percent) {
    if (!context.record.device) {
        context.worker.flowErrorText = "setSlcNSPercentage: no drive";
        return false;
    }
    const auto outcome = SetSlcNamespacePercentageOnDevice(*context.record.device, context.settings.system, percent);
    if (!outcome.done) {
        context.worker.flowErrorText = "setSlcNSPercentage: " + outcome.why;
        context.Trace("setSlcNSPercentage(" + std::to_string(percent) + ") fail: " + outcome.why + "\r\n");
    }
    return outcome.done;
}

}  // namespace fabtool::engine

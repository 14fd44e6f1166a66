/*
 * Fills NVMe command images dword by dword and passes them through one sender that reduces the
 * controller's answer to success or failure. Apart from that, it computes the two block counts of
 * an SLC split and lays out the data block that namespace creation sends.
 */
#include "NamespaceCommands.h"

#include <algorithm>
#include <array>
#include <vector>

#include "NvmeController.h"

namespace fabtool::engine {

namespace {

constexpr std::uint8_t kNamespaceManagement = 0x0D;
constexpr std::uint8_t kNamespaceAttachment = 0x15;
constexpr std::uint8_t kFormatNvm = 0x80;
constexpr std::uint8_t kVendorNoData = 0xC0;
constexpr std::uint32_t kSlcPercentageSub = 0x13;

bool Send(VX4807& device, std::uint8_t opcode, std::uint32_t nsid, std::uint32_t cdw10, std::uint32_t cdw12,
          std::uint8_t* data, std::uint32_t length) {
    NvmeCommandImage image;
    image.dw[0] = opcode;
    image.dw[1] = nsid;
    image.dw[10] = cdw10;
    image.dw[12] = cdw12;
    return device.SendVendorCommandFull(data, length, image, true) == 0;
}

// The controller list of attach and detach: one controller, id 0.
bool SendAttachment(VX4807& device, std::uint32_t nsid, std::uint32_t select) {
    std::vector<std::uint8_t> list(kNamespaceDataBytes, 0);
    // The first two bytes are the number of ids, low byte first; the one id follows in bytes 2 and
    // 3 and stays 0.
    list[0] = 1;
    return Send(device, kNamespaceAttachment, nsid, select, 0, list.data(), static_cast<std::uint32_t>(list.size()));
}

}  // namespace

bool FormatAllNamespaces(VX4807& device) { return Send(device, kFormatNvm, kAllNamespacesId, 0, 0, nullptr, 0); }

// The select value in dword 10 decides the direction: 1 detaches, 0 attaches.
bool DetachNamespace(VX4807& device, std::uint32_t nsid) { return SendAttachment(device, nsid, 1); }

bool AttachNamespace(VX4807& device, std::uint32_t nsid) { return SendAttachment(device, nsid, 0); }

bool DeleteAllNamespaces(VX4807& device) {
    std::vector<std::uint8_t> zeros(kNamespaceDataBytes, 0);
    // Select 1 in dword 10 means delete; CreateNamespace sends the same opcode with 0.
    return Send(device, kNamespaceManagement, kAllNamespacesId, 1, 0, zeros.data(),
                static_cast<std::uint32_t>(zeros.size()));
}

bool CreateNamespace(VX4807& device, std::uint32_t nsid, std::span<const std::uint8_t> data) {
    // Send takes a writable pointer, so the caller's const data is copied first.
    std::vector<std::uint8_t> copy(data.begin(), data.end());
    return Send(device, kNamespaceManagement, nsid, 0, 0, copy.data(), static_cast<std::uint32_t>(copy.size()));
}

bool SendVendorC0Setting(VX4807& device, std::uint8_t value) {
    return Send(device, kVendorNoData, 0, value, kSlcPercentageSub, nullptr, 0);
}

void BuildNamespaceData(std::span<std::uint8_t, kNamespaceDataBytes> out, std::uint64_t blocks, bool slc) {
    std::fill(out.begin(), out.end(), 0);
    // Size and capacity, whole 64-bit fields: a drive past 2 TB keeps its high half.
    for (std::size_t field : {std::size_t{0}, std::size_t{8}})
        for (int i = 0; i < 8; ++i) out[field + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(blocks >> (8 * i));
    if (slc) out[kNamespaceSlcByteAt] = 1;
}

SlcSplit SplitSlcNamespace(std::uint64_t total, std::uint32_t percent, std::uint32_t align) {
    if (percent == 0) return {0, total};
    // Also keeps 100 - percent below from wrapping around, as it is unsigned.
    if (percent >= 100) return {total / 3, 0};
    // Dividing first leaves the remainder of total / 100 to the SLC side. Example: total
    // 1,000,000, percent 30, align 4096 gives tlc 70 * 10,000 = 700,000 and slc 300,000 / 3 =
    // 100,000, rounded down to 98,304.
    const std::uint64_t tlc = (100 - percent) * (total / 100);
    std::uint64_t slc = (total - tlc) / 3;
    // With align above slc the remainder would be slc itself and leave nothing, so such a size
    // stays unrounded.
    if (align != 0 && align < slc) slc -= slc % align;
    return {slc, tlc - tlc % 8};
}

}  // namespace fabtool::engine

/*
 * Turns the capacity choice of a test record into a sector count, checks it before Save and builds
 * the lists that the size controls offer. CapacitySectors64 returns nothing when the choice names
 * no size, and the largest 64-bit value when the number is too big to compute. CapacityRangeError
 * relies on that difference: it lets an absent size pass, which DiskSizeError reports for the
 * IDEMA method, and refuses the largest value like any other oversized one.
 */
#include "CapacitySizing.h"

#include <cstdio>

#include "GenericHelpers.h"

namespace fabtool::ui::parameter {

namespace {
constexpr std::uint64_t kPerGigabyte = 1953504u;

std::optional<std::uint64_t> Units(std::string_view text, int n) {
    std::int32_t v = ParseSignedDec(text, n);
    // A negative number is refused before the cast, which would turn -1 into a huge unsigned size.
    if (v < 0) return std::nullopt;
    return static_cast<std::uint64_t>(v);
}

}  // namespace

std::optional<std::uint64_t> CapacitySectors64(std::int32_t method, std::string_view diskSize,
                                               std::string_view manualSize, std::int32_t diskSizeIndex) {
    // Entries pair by position with the four labels DiskSizeItemsForMethod returns for method 4,
    // so both lists must keep the same order and length.
    static constexpr std::uint64_t kSlcMode[4] = {159231744u, 317465568u, 634909968u, 1269798768u};
    switch (method) {
        case 0: return 0;
        case 1:
            if (diskSize.find("TB") != std::string_view::npos) {
                auto n = Units(diskSize, 3);
                // A TB counts as 1024 GB: "1TB" gives 1024 * 1953504 + 21168 = 2000409264 sectors,
                // more than the 1953525168 of "1000GB".
                if (n) return IdemaSectors64(1024 * *n);
                return std::nullopt;
            }
            if (diskSize.find("GB") != std::string_view::npos) {
                auto n = Units(diskSize, 5);
                if (n) return IdemaSectors64(*n);
            }
            return std::nullopt;
        case 2:
        case 3: {
            bool overflow = false;
            std::uint64_t n = ParseDec64(manualSize, static_cast<int>(manualSize.size()), &overflow);
            // An overflow must not come back as nothing, because CapacityRangeError would then let
            // the size through.
            if (overflow) return UINT64_MAX;
            if (method == 2) return n;
            // Tests by division, since the product itself could wrap: above roughly 9.44 million
            // million GB the 64-bit result no longer fits.
            if (n > (UINT64_MAX - 21168u) / kPerGigabyte) return UINT64_MAX;
            return IdemaSectors64(n);
        }
        case 4:
            if (diskSizeIndex >= 0 && diskSizeIndex < 4) return kSlcMode[diskSizeIndex];
            return std::nullopt;
        default: return std::nullopt;
    }
}

std::optional<std::string> CapacityRangeError(const settings::TestProcedureStruct& r) {
    auto sectors = CapacitySectors64(r.CapacityMethod, r.DiskSize, r.ManualSize, r.DiskSizeIndex);
    if (!sectors || *sectors <= UINT32_MAX) return std::nullopt;
    // Methods 0 and 4 stay below the limit (the largest SLC entry is 1269798768), so the text
    // comes from the IDEMA size or the manual one.
    std::string size = r.CapacityMethod == 1 ? r.DiskSize : std::string(r.ManualSize);
    return "Capacity " + size + " is too large: the drive's sector count must not exceed 4294967295";
}

std::optional<std::string> DiskSizeError(const settings::TestProcedureStruct& r) {
    if (r.CapacityMethod != 1) return std::nullopt;
    // The computed capacity is dropped and the range flag alone decides, which keeps this check in
    // step with the settings' own rule.
    bool outOfRange = false;
    (void)settings::ComputeCapacitySectors(r.CapacityMethod, r.DiskSize, r.ManualSize, r.DiskSizeIndex, 0, &outOfRange);
    if (!outOfRange) return std::nullopt;
    return "Disk Size " + (r.DiskSize.empty() ? std::string("(empty)") : r.DiskSize) +
           " is out of range: an IDEMA size is 1 GB up to 2198 GB, please modify setting!";
}

std::optional<std::string> ManualSizeError(const settings::TestProcedureStruct& r) {
    if (r.CapacityMethod != 2 && r.CapacityMethod != 3) return std::nullopt;
    // Read as a number, an empty or non-numeric size would be 0 sectors, or 0 GB, which the
    // IDEMA formula turns into 21,168 sectors: a drive no one asked for.
    const std::string_view text(r.ManualSize);
    bool number = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    // One non-zero digit proves the value is above 0 without parsing it: "010" passes, "000" does
    // not. A number too long for 64 bits passes here and is left to CapacityRangeError.
    if (number && text.find_first_not_of('0') != std::string_view::npos) return std::nullopt;
    if (r.CapacityMethod == 2) return std::string("Manual Capacity must be a number of sectors above 0, please modify setting!");
    return std::string("Manual IDEMA must be a number of GB above 0, please modify setting!");
}

const std::vector<std::string>& BuiltInDiskSizes() {
    static const std::vector<std::string> list = {
        "24GB",  "30GB",  "32GB",  "48GB",  "50GB",  "56GB",  "60GB",  "64GB",  "80GB",
        "100GB", "120GB", "125GB", "128GB", "240GB", "250GB", "256GB", "400GB", "480GB",
        "500GB", "512GB", "720GB", "750GB", "768GB", "960GB", "1000GB", "1TB"};
    return list;
}

DiskSizeList BuildDiskSizeList(bool sectionFound, const std::vector<std::string>& diskCap, std::string_view seal) {
    DiskSizeList out;
    std::uint16_t crc = 0;
    bool given = false;
    if (sectionFound) {
        for (const auto& v : diskCap) {
            if (v.empty()) continue;
            // The checksum covers each non-empty value, even one without a unit that is not
            // offered, so editing such a value also breaks the seal.
            crc = Crc16Update(v.data(), static_cast<int>(v.size()), crc);
            if (v.find("GB") != std::string::npos || v.find("TB") != std::string::npos) {
                out.items.push_back(v);
                given = true;
            }
        }
        if (seal.empty()) {
            char text[8];
            std::snprintf(text, sizeof text, "%04X", crc);
            out.sealToWrite = text;
        } else if (ParseHex32(seal, 4) != crc) {
            out.sealBroken = true;
            // Returning here keeps the list empty; falling through would offer the built-in sizes
            // in place of the broken list.
            out.items.clear();
            return out;
        }
    }
    // Reached with no section or with no value naming GB or TB. A found section without a seal
    // still gets one, "0000" if its values are empty.
    if (!given) out.items = BuiltInDiskSizes();
    return out;
}

std::vector<std::string> DiskSizeItemsForMethod(std::int32_t method, const DiskSizeList& idema) {
    if (method == 1) return idema.items;
    if (method == 4) return {"81.25GB", "162.5GB", "325GB", "650GB"};
    return {"Auto"};
}

SlcPercentList BuildSlcPercentList(const std::vector<std::string>& values) {
    SlcPercentList out;
    for (const auto& v : values) {
        // Values after the end mark are not checked, so a bad one there does not set badEntry. A
        // bad one before it stops the list but keeps those already accepted.
        if (v == "NN") break;
        if (!IsValidPercentText(v)) {
            out.badEntry = true;
            break;
        }
        out.items.push_back(v);
    }
    return out;
}

}  // namespace fabtool::ui::parameter

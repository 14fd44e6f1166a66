/*
 * Keeps three space-filled code tables and copies each out whole, as one block of port rows, to a
 * caller that first learns the size it needs.
 */
#include "BarcodeQiv.h"

#include <cstring>

namespace fabtool::stations {

namespace {

template <std::size_t N>
int CopyTable(const std::array<std::array<char, N>, kStationPortCount>& table, char* target, int length) {
    constexpr int size = static_cast<int>(N) * kStationPortCount;
    // The single memcpy relies on the rows lying back to back without padding.
    static_assert(sizeof(table) == static_cast<std::size_t>(size));
    // A null target also gets the size, so a caller can ask first: 12 x 21 = 252 bytes for the
    // serial numbers.
    if (target == nullptr || length < size) return size;
    std::memcpy(target, table.data(), static_cast<std::size_t>(size));
    return 0;
}

}  // namespace

// PSID comes before PPID here, the reverse of the scan order in BarcodeEntryModel.
std::vector<std::string> QivColumns(const BarcodeOptions& options) {
    std::vector<std::string> columns = {"Port Number", "Serial Number"};
    if (options.psidColumn) columns.push_back("PSID");
    if (options.ppidColumn) columns.push_back("PPID");
    return columns;
}

std::string QivModeText(const BarcodeOptions& options) {
    std::string text = "Input [SN]";
    if (options.psidColumn) text += "/[PSID]";
    if (options.ppidColumn) text += "/[PPID]";
    return text;
}

// The terminator places become spaces too.
void BarcodeQivModel::Reset() {
    for (auto& row : sn) row.fill(' ');
    for (auto& row : psid) row.fill(' ');
    for (auto& row : ppid) row.fill(' ');
    ready_ = false;
}

int BarcodeQivModel::GotBarcodeSN(char* target, int length) const { return CopyTable(sn, target, length); }
int BarcodeQivModel::GotBarcodePSID(char* target, int length) const { return CopyTable(psid, target, length); }
int BarcodeQivModel::GotBarcodePPID(char* target, int length) const { return CopyTable(ppid, target, length); }

}  // namespace fabtool::stations

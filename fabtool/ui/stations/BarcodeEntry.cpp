/*
 * Collects scanned codes row by row and turns them into fixed, space-padded tables indexed by
 * port. Open builds the rows and puts the cursor, nextRow_ and column_, at the start; Scan checks
 * a code, stores it at the cursor or in the row chosen by mode, and moves on. The codes stay in
 * rows_ until Finish has accepted every row and writes them to tables_, from where
 * GetBarcodeTables copies them out. Whatever changes column_ must call FollowColumn afterwards, or
 * the prompt and length limit describe the wrong cell.
 */
#include "BarcodeEntry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace fabtool::stations {

namespace {

// True for an empty text too; a tab or other white space does not count as blank.
bool Blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' '; });
}

// The format must hold exactly one %d; a result over 63 characters is cut.
std::string Format(const char* format, int value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The last character, the terminator's place, becomes a space as well, so a freshly filled row is
// not a C string.
template <std::size_t N>
void FillSpaces(std::array<std::array<char, N>, kStationPortCount>& table) {
    for (auto& row : table) row.fill(' ');
}

}  // namespace

void BarcodeTables::Reset() {
    FillSpaces(sn);
    FillSpaces(ppid);
    FillSpaces(psid);
    ready = false;
}

// A row outside the tables is ignored. At most 20 characters are written, so the terminator's
// place is never touched, and places beyond a shorter serial keep what they held.
void BarcodeTables::StoreSerial(int row, std::string_view serial20) {
    if (row < 0 || row >= kStationPortCount) return;
    auto& target = sn[static_cast<std::size_t>(row)];
    std::size_t n = std::min(serial20.size(), kBarcodeSnLength);
    std::copy_n(serial20.begin(), n, target.begin());
    ready = true;
}

void BarcodeEntryModel::Open(const BarcodeOptions& options) {
    // The PPID and PSID columns, once added, stay for the program's life.
    bool ppid = options_.ppidColumn || options.ppidColumn;
    bool psid = options_.psidColumn || options.psidColumn;
    // The kept column flags are read above because this assignment overwrites them.
    options_ = options;
    options_.ppidColumn = ppid;
    options_.psidColumn = psid;

    rows_.clear();
    // A guard left set by the last Enter of an earlier input would swallow the first key release
    // of this one.
    enterGuard_ = false;
    column_ = 0;
    nextRow_ = 0;
    done_ = false;
    psidSet_ = false;
    FillSpaces(tables_.sn);
    FillSpaces(tables_.ppid);
    FollowColumn();

    std::string first = "Input [Serial Number]";
    if (options_.ppidColumn) first += "/[PPID]";
    if (options_.psidColumn) first += "/[PSID]";
    // Item 0 fills the rows in order. Each later item is added together with its row, so item i
    // belongs to rows_[i - 1] even where ports are skipped: with ports 1 and 3 offered, item 2 is
    // port 3 in rows_[1].
    modeItems_ = {first};
    for (int port = 0; port < kStationPortCount; ++port) {
        std::uint32_t bit = 1u << port;
        if (!(offeredMask_ & bit)) continue;
        if (options_.usbBridgeMode && !(options_.capacityMask & bit)) continue;
        modeItems_.push_back(Format("Update Port %d", port));
        // Only the caption is shifted; the row keeps the 0-based port, which Finish uses as the
        // table index.
        int shown = port + (options_.twelveSlotFixture ? options_.startPortIndex : 0);
        rows_.push_back({port, Format("Port %d", shown), {}, {}, {}});
    }
    mode_ = 0;
}

// Column 1 is the PPID if that column is on and otherwise the PSID, so the PSID sits in column 1
// or 2.
BarcodeEntryModel::Cell BarcodeEntryModel::CurrentCell() const {
    if (column_ == 0) return Cell::Sn;
    if (column_ == 1 && options_.ppidColumn) return Cell::Ppid;
    return Cell::Psid;
}

std::string& BarcodeEntryModel::CellOf(BarcodeRow& row, Cell cell) const {
    switch (cell) {
        case Cell::Sn: return row.sn;
        case Cell::Ppid: return row.ppid;
        case Cell::Psid: return row.psid;
    }
    return row.sn;
}

// SN and PPID have no limit in the edit, so that Scan sees the full text and can refuse a wrong
// length with a message.
void BarcodeEntryModel::FollowColumn() {
    switch (CurrentCell()) {
        case Cell::Sn: prompt_ = "SN:"; maxLength_ = 0; break;
        case Cell::Ppid: prompt_ = "PPID:"; maxLength_ = 0; break;
        case Cell::Psid: prompt_ = "PSID:"; maxLength_ = static_cast<int>(kBarcodeIdLength); break;
    }
}

std::optional<std::string> BarcodeEntryModel::KeyReleased(bool enter, std::string_view text) {
    // Tested before enter, so the next release of any key uses the guard up: of three Enters in a
    // row the first and third scan.
    if (enterGuard_) {
        enterGuard_ = false;
        return std::nullopt;
    }
    if (!enter) return std::nullopt;
    enterGuard_ = true;
    return Scan(text);
}

// Each refusal returns before anything is stored or moved, so the same cell waits for the next
// scan.
std::optional<std::string> BarcodeEntryModel::Scan(std::string_view text) {
    if (Blank(text)) return "Please Input Value, It Cannot be Empty!!";
    Cell cell = CurrentCell();
    if (cell == Cell::Sn && text.size() > kBarcodeSnLength) return "SN Length can't over 20";
    if (cell == Cell::Ppid && static_cast<int>(text.size()) != options_.sizeOfPpid)
        return Format("PPID length should be %d", options_.sizeOfPpid);
    // The PSID edit takes 32 characters; a longer paste is cut where the edit would cut it.
    if (cell == Cell::Psid && text.size() > kBarcodeIdLength) text = text.substr(0, kBarcodeIdLength);

    int target = mode_ > 0 ? mode_ - 1 : nextRow_;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        // The target row is left out, so scanning the same code into its own cell again is no
        // duplicate.
        if (static_cast<int>(r) == target) continue;
        if (CellOf(rows_[r], cell) == text) {
            switch (cell) {
                case Cell::Sn: return "Input SN was Already in List!!";
                case Cell::Ppid: return "Input PPID was Already in List!!";
                case Cell::Psid: return "Input PSID was Already in List!!";
            }
        }
    }
    if (cell == Cell::Ppid) {
        // Here the target row is included: a port's PPID may not equal its own SN either.
        for (const auto& row : rows_)
            if (row.sn == text) return "Input PPID and SN can't be same value!";
    }
    // nextRow_ equals the row count once the rows are full, so this check must come before the
    // index below.
    if (target >= static_cast<int>(rows_.size())) return "Input SN is Over Port Number";
    CellOf(rows_[static_cast<std::size_t>(target)], cell) = std::string(text);

    if (!options_.ppidColumn && !options_.psidColumn) {
        ++nextRow_;
    } else if (++column_ >= ColumnCount()) {
        column_ = 0;
        ++nextRow_;
    }
    FollowColumn();
    return std::nullopt;
}

// All rows are checked before the first is written, so a refusal leaves tables_ as they were.
std::optional<std::string> BarcodeEntryModel::Finish() {
    for (const auto& row : rows_) {
        if (Blank(row.sn)) return "Please Check Whether Inputted SN!!";
        if (options_.ppidColumn && Blank(row.ppid)) return "Please Check Whether Inputted PPID!!";
        if (options_.psidColumn) {
            if (Blank(row.psid)) return "Please Check Whether Inputted PSID!!";
            // Scan cuts a longer PSID to 32, so together the two let only exactly 32 characters
            // through.
            if (row.psid.size() < kBarcodeIdLength) return "Please Check PSID Length!!";
        }
        // Right-justified, a serial longer than the configured length would start before its
        // row; it is refused rather than cut, as an over-long scan is.
        if (options_.rightJustify) {
            int length = options_.serialLength;
            // A configured length outside 1 to 20 counts as 20; the copying loop must use the same
            // rule, or its subtraction could go below zero.
            if (length < 1 || length > static_cast<int>(kBarcodeSnLength)) length = static_cast<int>(kBarcodeSnLength);
            if (static_cast<int>(row.sn.size()) > length) return Format("SN Length can't over %d", length);
        }
    }
    for (const auto& row : rows_) {
        auto& sn = tables_.sn[static_cast<std::size_t>(row.port)];
        std::size_t n = std::min(row.sn.size(), kBarcodeSnLength);
        std::size_t at = 0;
        if (options_.rightJustify) {
            int length = options_.serialLength;
            if (length < 1 || length > static_cast<int>(kBarcodeSnLength)) length = static_cast<int>(kBarcodeSnLength);
            // With length 20 a serial of 5 characters starts at 15; with length 16 it starts at 11
            // and places 16 to 19 stay spaces.
            at = static_cast<std::size_t>(length) - n;  // n <= length, checked above
        }
        std::copy_n(row.sn.begin(), n, sn.begin() + static_cast<std::ptrdiff_t>(at));
        sn[kBarcodeSnLength] = '\0';
        if (options_.ppidColumn) {
            auto& ppid = tables_.ppid[static_cast<std::size_t>(row.port)];
            // A PPID under 32 characters keeps the trailing spaces Open put there.
            std::copy_n(row.ppid.begin(), std::min(row.ppid.size(), kBarcodeIdLength), ppid.begin());
            ppid[kBarcodeIdLength] = '\0';
        }
        if (options_.psidColumn) {
            auto& psid = tables_.psid[static_cast<std::size_t>(row.port)];
            // Open does not clear this table, but the PSID is 32 characters long here and replaces
            // the old one completely.
            std::copy_n(row.psid.begin(), std::min(row.psid.size(), kBarcodeIdLength), psid.begin());
            psid[kBarcodeIdLength] = '\0';
            psidSet_ = true;
        }
    }
    column_ = 0;
    FollowColumn();
    done_ = true;
    return std::nullopt;
}

// The scanned rows and nextRow_ stay; it is the next Open that discards them.
void BarcodeEntryModel::Cancel() {
    done_ = false;
    column_ = 0;
    FollowColumn();
}

// Copies every port's row, offered or not, and leaves the target's ready flag as it is.
void BarcodeEntryModel::GetBarcodeTables(BarcodeTables& target) const {
    for (std::size_t i = 0; i < kStationPortCount; ++i) {
        std::copy_n(tables_.sn[i].begin(), kBarcodeSnLength, target.sn[i].begin());
        std::copy_n(tables_.ppid[i].begin(), kBarcodeIdLength, target.ppid[i].begin());
        std::copy_n(tables_.psid[i].begin(), kBarcodeIdLength, target.psid[i].begin());
    }
}

}  // namespace fabtool::stations

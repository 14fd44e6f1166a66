#pragma once
// The customer variant of the barcode entry: its own serial-number, PSID and PPID tables,
// handed out by copy to a caller whose buffer is large enough. BarcodeQivModel is
// TFM_BarcodeQiv without its widgets.
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "BarcodeEntry.h"

namespace fabtool::stations {

inline constexpr int kQivSnTableBytes = kStationPortCount * static_cast<int>(kBarcodeSnLength + 1);  // 12 x 21
inline constexpr int kQivIdTableBytes = kStationPortCount * static_cast<int>(kBarcodeIdLength + 1);  // 12 x 33

// The list's columns: "Port Number", "Serial Number", then "PSID" and "PPID" by the same
// options as the barcode dialog.
std::vector<std::string> QivColumns(const BarcodeOptions& options);
// The mode text: "Input [SN]" with "/[PSID]" and "/[PPID]" as the columns are present.
std::string QivModeText(const BarcodeOptions& options);

class BarcodeQivModel {
public:
    BarcodeQivModel() { Reset(); }
    // Reset: every table row spaces, not ready.
    void Reset();
    // OK: the tables are offered.
    void Accept() { ready_ = true; }
    bool isSnReady() const { return ready_; }

    // Each copies its whole table into target when length is at least the table's size and
    // then answers 0; a shorter buffer is left alone and the answer is the size it needs.
    int GotBarcodeSN(char* target, int length) const;
    int GotBarcodePSID(char* target, int length) const;
    int GotBarcodePPID(char* target, int length) const;

    std::array<BarcodeSnRow, kStationPortCount> sn;
    std::array<BarcodeIdRow, kStationPortCount> psid;
    std::array<BarcodeIdRow, kStationPortCount> ppid;

private:
    bool ready_ = false;
};

}  // namespace fabtool::stations

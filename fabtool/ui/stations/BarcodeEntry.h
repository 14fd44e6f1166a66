#pragma once
// Barcode entry: the operator scans each offered port's serial number (and, where the product
// needs them, its PPID and PSID); the codes are checked as they come and handed over in three
// fixed tables that the run reads when it builds each port's identity. BarcodeEntryModel is
// TFM_Barcode without its widgets.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "StationSeam.h"

namespace fabtool::stations {

inline constexpr std::size_t kBarcodeSnLength = 20;
inline constexpr std::size_t kBarcodeIdLength = 32;  // PPID and PSID

using BarcodeSnRow = std::array<char, kBarcodeSnLength + 1>;
using BarcodeIdRow = std::array<char, kBarcodeIdLength + 1>;

// BarcodeSnTable, BarcodePpidTable, BarcodePsidTable and BarcodeReady.
struct BarcodeTables {
    std::array<BarcodeSnRow, kStationPortCount> sn;
    std::array<BarcodeIdRow, kStationPortCount> ppid;
    std::array<BarcodeIdRow, kStationPortCount> psid;
    bool ready = false;

    BarcodeTables() { Reset(); }
    // All rows spaces, not ready: the state at main-form construction.
    void Reset();
    // The station server's serial-number command: 20 characters into row, ready set.
    void StoreSerial(int row, std::string_view serial20);
};

struct BarcodeOptions {
    bool ppidColumn = false;          // [OPTION] EnablePPID
    bool psidColumn = false;          // [OPTION] ShowSupportPSID and an OEM security choice above 0
    int sizeOfPpid = 32;              // [OPTION] SizeOfPPID
    bool rightJustify = false;        // [OPTION] BarcodeSNRightJustify
    int serialLength = 20;            // [TESTPROCEDURE] SNINDEX + 4
    int startPortIndex = 0;           // [FUNCTION] StartPortIndex, shown on a 12-slot fixture
    bool twelveSlotFixture = false;
    bool usbBridgeMode = false;       // offered only where the device reports a capacity
    std::uint32_t capacityMask = 0;   // ports whose device reports a capacity above 0
};

struct BarcodeRow {
    int port = 0;         // 0-based port index, the table row
    std::string caption;  // "Port %d"
    std::string sn, ppid, psid;
};

class BarcodeEntryModel {
public:
    // GetDeviceList.
    void SetOfferedPorts(std::uint32_t mask) { offeredMask_ = mask; }
    // FormShow + OptionInit: a new input over the offered ports. The PSID table is kept.
    void Open(const BarcodeOptions& options);
    // Forgets the PPID and PSID columns kept since earlier openings: the next opening takes
    // them from its options alone.
    void ClearCodeKinds() {
        options_.ppidColumn = false;
        options_.psidColumn = false;
    }

    const std::vector<BarcodeRow>& Rows() const { return rows_; }
    const std::vector<std::string>& ModeItems() const { return modeItems_; }
    void SelectMode(int item) { mode_ = item; }
    int Mode() const { return mode_; }
    const std::string& Prompt() const { return prompt_; }
    int MaxLength() const { return maxLength_; }  // 0: no limit

    // A key released in the edit holding text. An Enter runs UpdateStringToListView; the key
    // release right after it only clears the guard, so a scanner's doubled Enter adds nothing.
    // Returns the message to show (a refusal or a warning); the caller then clears the edit.
    std::optional<std::string> KeyReleased(bool enter, std::string_view text);
    // UpdateStringToListView: one scanned code.
    std::optional<std::string> Scan(std::string_view text);

    // Button_InputFinishClick: the message of the first incomplete row (the dialog stays
    // open), or nothing when every row is complete: the tables are filled and done is set.
    std::optional<std::string> Finish();
    void Cancel();

    bool IsBarcodeInputDone() const { return done_; }
    bool PsidSetChecked() const { return psidSet_; }  // Finish ticks CB_PsidSet

    // GetBarcodeSnTable / GetBarcodePpidTable / GetBarcodePsidTable: 20 or 32 characters of
    // each row; the target's terminators are left alone.
    void GetBarcodeTables(BarcodeTables& target) const;

private:
    int ColumnCount() const { return 1 + (options_.ppidColumn ? 1 : 0) + (options_.psidColumn ? 1 : 0); }
    enum class Cell { Sn, Ppid, Psid };
    Cell CurrentCell() const;
    std::string& CellOf(BarcodeRow& row, Cell cell) const;
    void FollowColumn();

    std::uint32_t offeredMask_ = 0;
    BarcodeOptions options_;
    std::vector<BarcodeRow> rows_;
    std::vector<std::string> modeItems_;
    int mode_ = 0;
    int nextRow_ = 0;
    int column_ = 0;
    bool done_ = false;
    bool psidSet_ = false;
    bool enterGuard_ = false;
    std::string prompt_ = "SN:";
    int maxLength_ = 0;
    BarcodeTables tables_;  // the dialog's own tables
};

}  // namespace fabtool::stations

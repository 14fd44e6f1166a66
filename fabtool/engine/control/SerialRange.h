#pragma once
// The serial numbers one Start hands out: the begin serial the Parameter page shows, advanced
// port by port under the advancing rule, never past the End SN and never round again.
#include <string>
#include <string_view>

#include "TestProcedureStruct.h"

namespace fabtool::engine::control {

inline constexpr const char* kSerialRangeEndedText =
    "SN Overflow! Serial number passes End SN, please check SN setting!";

// Rule 0 with ProgramISP or ProgramRDT gives each port the next serial; the other rules (and
// scanned barcodes) do not draw from the range.
bool SerialsAdvance(const settings::TestProcedureStruct& procedure, bool barcodeReady);

// End SN against a serial over the SN length, character by character: true when the serial
// lies beyond it.
bool SerialPassesEnd(std::string_view serial, std::string_view endSn, int length);

class SerialCursor {
public:
    // A new Start: the range as the page shows it.
    void Begin(std::string beginSn, std::string endSn, int length);
    bool Started() const { return started_; }
    const std::string& Current() const { return current_; }
    // false when the current serial lies beyond the End SN or the range has come round.
    bool HasRoom() const;
    // The serial a port took was followed by next.
    void Advance(std::string next);
    // The last advance passed the highest serial the length holds: there is no next serial.
    bool CameRound() const { return cameRound_; }

private:
    std::string current_;
    std::string end_;
    int length_ = 0;
    bool started_ = false;
    bool cameRound_ = false;
};

}  // namespace fabtool::engine::control

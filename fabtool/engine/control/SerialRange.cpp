#include "SerialRange.h"

#include <utility>

namespace fabtool::engine::control {

namespace {

// -1, 0, 1 as a is below, equal to or above b over the first length characters.
int CompareSerials(std::string_view a, std::string_view b, int length) {
    for (int i = 0; i < length; ++i) {
        auto at = [i](std::string_view t) {
            return i < static_cast<int>(t.size()) ? static_cast<unsigned char>(t[static_cast<std::size_t>(i)]) : 0;
        };
        if (at(a) != at(b)) return at(a) < at(b) ? -1 : 1;
    }
    return 0;
}

}  // namespace

bool SerialsAdvance(const settings::TestProcedureStruct& procedure, bool barcodeReady) {
    return !barcodeReady && procedure.SNRULE == 0 && (procedure.ProgramISP != 0 || procedure.ProgramRDT != 0);
}

bool SerialPassesEnd(std::string_view serial, std::string_view endSn, int length) {
    return CompareSerials(serial, endSn, length) > 0;
}

void SerialCursor::Begin(std::string beginSn, std::string endSn, int length) {
    current_ = std::move(beginSn);
    end_ = std::move(endSn);
    length_ = length;
    started_ = true;
    cameRound_ = false;
}

bool SerialCursor::HasRoom() const { return !cameRound_ && !SerialPassesEnd(current_, end_, length_); }

void SerialCursor::Advance(std::string next) {
    // A carry past the leftmost digit drops out and the serial starts from zero again: the
    // serials from there were handed out before.
    if (CompareSerials(next, current_, length_) <= 0) cameRound_ = true;
    current_ = std::move(next);
}

}  // namespace fabtool::engine::control

#pragma once
// The pretest's "Check Same Grade" step: for the Micron B-series parts the library reads the die
// grade of every channel/CE, and a drive with dies of mixed grades fails.
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "BoundExports.h"

namespace fabtool::engine::images {

struct SameGradeResult {
    bool pass = true;
    std::uint8_t subCode = 0;    // 0x38 grade read, 0x25 drive information, 0x39 mixed grades
    std::uint8_t apiCode = 0;    // 0x27 or 0x1D when a library call failed
    bool keepDllStatus = false;  // the report block holds the failed call's status
    std::vector<std::uint8_t> gradeDump;  // the 2,048 bytes for "B1xGrade.bin"; empty when not read
};

struct SameGradeInputs {
    std::string_view partNumber;  // FlashPartNum
    bool ravenx = false;          // [OPTION] Ravenx
    std::uint8_t flashMakerId = 0;  // byte 512 of the port's drive-setting table
    std::uint8_t* paramTable = nullptr;  // the port's ParamTable
    std::uint8_t* report = nullptr;      // the port's report block
    std::function<void(std::string_view)> trace;  // the port's trace log; may be empty
};

// b1xGrade: the port's 256-byte grade table, cleared first and filled by the check.
SameGradeResult CheckSameGrade(const TestLibraryExports& exports, DriveRef drive, const SameGradeInputs& in,
                               std::span<std::uint8_t> b1xGrade);

}  // namespace fabtool::engine::images

/*
 * Clears the port's grade table, then, for flash types that need it, reads die grades and drive
 * information through the library and lets FillB1xGrade fill the table and judge it. Each failure
 * ends the check with its own sub code.
 */
#include "CheckSameGrade.h"

#include <algorithm>

#include "FlashTypeFromName.h"

namespace fabtool::engine::images {

SameGradeResult CheckSameGrade(const TestLibraryExports& exports, DriveRef drive, const SameGradeInputs& in,
                               std::span<std::uint8_t> b1xGrade) {
    SameGradeResult result;
    std::fill(b1xGrade.begin(), b1xGrade.end(), 0);
    if (!NeedsSameGradeCheck(FlashTypeFromName(in.partNumber, in.ravenx))) return result;

    if (in.trace) in.trace("       <13-1>VtlPtestDistinguishGrade()");
    std::vector<std::uint8_t> grades(kGradeBufferBytes, 0);
    // An export the library lacks counts as a failed call. gradeDump is still empty on this
    // return.
    if (!exports.dll_VtlPtestDistinguishGrade ||
        exports.dll_VtlPtestDistinguishGrade(drive, grades.data(), 4, 0, in.report) != 1) {
        return {false, 0x38, 0x27, true, {}};
    }
    result.gradeDump = grades;
    std::vector<std::uint8_t> info(kDriveInfoBytes, 0);
    if (!exports.dll_VtlPtestReadDriveInfo || exports.dll_VtlPtestReadDriveInfo(drive, info.data(), 2, in.report) != 1) {
        result.pass = false;
        result.subCode = 0x25;
        result.apiCode = 0x1D;
        result.keepDllStatus = true;
        return result;
    }
    // No library call failed here, so apiCode stays 0.
    if (!FillB1xGrade(grades, info, in.flashMakerId, b1xGrade)) {
        result.pass = false;
        result.subCode = 0x39;
    }
    return result;
}

}  // namespace fabtool::engine::images

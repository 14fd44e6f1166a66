#pragma once
// Small pieces every bring-up step writes its report with: the fail and exit lines and the
// step result area of the report block (bytes 512..16895), which a step writes only inside
// the caller's block.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fabprobe/FabprobeLayout.h"
#include "frame/Report.h"

namespace fabprobe {

// "Fail!(ErrorCode=" + the sub code as two upper-case hex digits + ")".
inline std::string FailLine(std::uint8_t subCode) { return "Fail!(ErrorCode=" + getHexString(subCode, 2) + ")"; }

// "Exit " + name + ", uStatus = " + the result in decimal.
inline std::string ExitLine(std::string_view step, std::uint8_t result) {
    return "Exit " + std::string(step) + ", uStatus = " + getDecString(result);
}

// Byte offset of the step result area; nothing without a report or past the block.
inline std::uint8_t* StepResultByte(LogCtx* ctx, std::size_t offset) {
    if (!ctx || !ctx->status || offset >= status::kStepResultAreaSize) return nullptr;
    const std::size_t at = status::kStepResultArea + offset;
    return at < ctx->size ? ctx->status + at : nullptr;
}

inline void SetStepResultByte(LogCtx* ctx, std::size_t offset, std::uint8_t value) {
    if (std::uint8_t* p = StepResultByte(ctx, offset)) *p = value;
}

}  // namespace fabprobe

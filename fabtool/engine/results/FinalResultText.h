#pragma once
// The one line of text a port ends with: built from the port's codes when its flow has ended,
// shown in the port's panel and kept as the record's FinalResultText, which the run logs, the
// customer station log and the station server read.
#include <array>
#include <cstdint>
#include <string>

#include "results/PortOutcome.h"

namespace fabtool::engine {

// What the text is built from: the run record's fields of the same names, the configuration's
// PCIe lane index and the run conditions the main form decides at the end of the flow.
struct FinalResultInput {
    FlowOutcome Outcome = FlowOutcome::Failed;
    std::uint8_t MajorCode = 0;
    std::uint8_t SubCode = 0;
    std::uint8_t ApiCode = 0;
    std::uint8_t LibFailSubCode = 0;   // byte 1 of the port's report block
    std::uint8_t TProgFlags = 0;       // 1 SLC, 2 TLC, other both
    bool ProgramRdt = false;
    std::array<std::uint8_t, 16> StepResult{};  // one failure byte per channel x 4 + CE
    std::string FwRevision;            // 8 characters shown
    std::uint16_t PretestBad = 0;
    std::uint16_t PretestSpare = 0;
    std::uint8_t PcieLaneCode = 0;     // lane width found by the PCIe-lane check
    std::int32_t PCIeLaneIndex = 0;    // [TESTPROCEDURE] PCIeLaneIndex: 2^index lanes wanted
    // CB_Format checked and visible outside USB-bridge mode: the drive is formatted after the
    // run, which shows its own result.
    bool FormatAfterRun = false;
    // MP-no-reset mode (the option or CB_MpNoResetCPU) with DeferredIspPortMask not 0: the
    // deferred ISP bring-up shows its own result.
    bool IspBringUpDeferred = false;
};

enum class FinalResultStyle : std::uint8_t {
    None,  // nothing is shown
    Pass,  // green, 100 %
    Fail,  // red, 0 %
};

struct FinalResult {
    FinalResultStyle style = FinalResultStyle::None;
    std::string text;
    bool storeText = false;  // whether FinalResultText takes the text (the short pass texts leave it)

    int Percent() const { return style == FinalResultStyle::Pass ? 100 : 0; }
};

FinalResult BuildFinalResult(const FinalResultInput& input);

// The two halves of a failure text.
std::string MajorFailText(std::uint8_t majorCode);
std::string SubFailText(const FinalResultInput& input);

}  // namespace fabtool::engine

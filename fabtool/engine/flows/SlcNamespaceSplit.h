#pragma once
// Rebuilding a drive's namespaces with an SLC share (the flows' "set SLC Namespace percentage"
// and the main form's hidden action): one SLC namespace and one TLC namespace, or a single one
// at 0 % and 100 %.
//
// The drive is never left without a namespace by a request that cannot work: the sizes, the
// drive's alignment unit and the percentage the controller must take are all settled before
// anything is deleted, and a create or attach that fails afterwards puts the previous layout
// back and fails the split.
#include <string>

#include "SystemIni.h"

namespace fabtool {
class VX4810QT;
}

namespace fabtool::engine {

struct SlcSplitOutcome {
    bool done = false;
    std::string why;   // what failed, for the trace and the caller's message
};

// percent 0..100; system: [OPTION] NSPercentageForCFX picks the sizing rule.
SlcSplitOutcome SetSlcNamespacePercentageOnDevice(VX4810QT& device, const settings::SYSTEM_INI& system, int percent);

}  // namespace fabtool::engine

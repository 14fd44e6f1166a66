#pragma once
// The export set's drive stage over the test library: what the library steps on the first ready
// drive gave, in the form the export writes. The step codes, the ROM code and the sub/API codes
// stay with the caller, which puts them into the ready port's run record.
#include "ExportDriveStage.h"
#include "SaveFileForLinuxBin.h"

namespace fabtool::engine::images {

DriveStageResult ToDriveStageResult(const ExportDriveStageOutcome& outcome);

}  // namespace fabtool::engine::images

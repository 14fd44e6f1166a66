#include "LibraryDriveStage.h"

namespace fabtool::engine::images {

DriveStageResult ToDriveStageResult(const ExportDriveStageOutcome& outcome) {
    DriveStageResult result;
    result.foundDrive = outcome.foundDrive;
    result.flashIdBlock = outcome.flashIdBlock;
    if (outcome.steps) {
        // The table is written whatever the steps gave; "MicroCode.bin" only for a told ROM.
        result.paramTable = outcome.steps->paramTable;
        if (outcome.steps->romPackage >= 0) result.romPackage = outcome.steps->romPackage;
    }
    return result;
}

}  // namespace fabtool::engine::images

#pragma once
// Builds the controller's parameter table from the program's drive-setting table: geometry and
// its shifts, the ECC choice, the NAND command bytes, F2H and TLC bank sizes, the minimum static
// SLC count, the per-channel interface records and the flash id.
#include <cstdint>

#include "fabprobe/FabprobeLayout.h"
#include "frame/Report.h"

namespace fabprobe {

inline constexpr std::uint8_t kParamTableErrorCode = 0x12;

std::uint8_t PtestTranDriveSettingTableToParamTable(DriveRef drive, std::uint8_t* driveSettingTable,
                                                    std::uint8_t notRead1, std::uint8_t* paramTable,
                                                    std::uint8_t notRead2, LogCtx* ctx);

// Sector count of a drive of G decimal gigabytes, 32-bit unsigned: 97,696,368 + 1,953,504 x (G - 50).
std::uint32_t IdemaSectors(std::uint32_t gigabytes);
// 1 when sectors is the IDEMA count of 16, 32, ..., 8192 GB; 0 for 0.
std::uint8_t isIdemaCapacity(std::uint32_t sectors);
// 1 when sectors is the IDEMA count of 250, 500 or 1000 GB; 0 for 0.
std::uint8_t isIdemaCapacity2(std::uint32_t sectors);

void fillParamTableFromSetting(std::uint8_t* paramTable, std::uint8_t* driveSettingTable);
std::uint8_t chkParamTableCorrectness(std::uint8_t* paramTable);

// The page and column lists of the original bad-block scan in read-page mode, and its flags.
struct ScanSettingLists {
    std::uint16_t pages[4] = {};
    std::uint8_t pageCount = 0;
    std::uint16_t columns[5] = {};
    std::uint8_t columnCount = 0;
};
void getSettingValueLists(std::uint8_t* driveSettingTable, ScanSettingLists* lists,
                          std::uint8_t* readMode, std::uint8_t* byteValue, std::uint8_t* word166Flag);

}  // namespace fabprobe

#pragma once
// The small flash-type code that the test library receives in word 29 of the drive-setting
// table and that selects the B1x grade check. It is not the code of the firmware type folders
// (GetFlashType): the two numberings differ and each stays with its own callers.
#include <cstdint>
#include <span>
#include <string_view>

namespace fabtool::engine::images {

// Substring tests on the part number, case-sensitive, first match wins; 0 when none matches.
// ravenx: [OPTION] Ravenx, which moves BiCS4 onto code 10.
std::uint8_t FlashTypeFromName(std::string_view partNumber, bool ravenx);

// Hynix V6 or V7 parts (codes 17 and 22).
bool IsHynixV6OrV7Flash(std::string_view partNumber, bool ravenx);

// Codes of the Micron B-series parts whose dies must all be of one grade.
bool NeedsSameGradeCheck(std::uint8_t code);

inline constexpr std::size_t kB1xGradeBytes = 256;
inline constexpr std::size_t kGradeBufferBytes = 2048;
inline constexpr std::size_t kDriveInfoBytes = 1024;

// The grade table of one drive: slot channel x 4 + CE (16 bytes each) holds the die grade
// entry read by the library (8 bytes for Intel flash, maker id 0x89, else 16) or 'X' bytes for
// an absent channel or CE. False when two present dies differ in grade; every slot is filled.
bool FillB1xGrade(std::span<const std::uint8_t> gradeBuffer, std::span<const std::uint8_t> driveInfo,
                  std::uint8_t flashMakerId, std::span<std::uint8_t> b1xGrade);

}  // namespace fabtool::engine::images

#pragma once
// Identify Controller (CNS 1) and Identify Namespace (CNS 0) data as rows of the ID Table page:
// one row per field with its byte range, name and abbreviation, followed by rows that spell
// out single bits. Every power-state descriptor and LBA format is listed, whatever NPSS and
// NLBAF say, so a drive that fills more than it announces is still seen whole.
#include <cstdint>
#include <span>
#include <string>

#include "IdTableRows.h"

namespace fabtool::idtable {

inline constexpr std::size_t kIdentifyBytes = 4096;

void IdentifyControllerPrint(std::span<const std::uint8_t, kIdentifyBytes> data, IdTableRows& rows);
void IdentifyNameSpacePrint(std::span<const std::uint8_t, kIdentifyBytes> data, IdTableRows& rows);

// "0x" and the eight 32-bit words of a 32-byte descriptor, the last word first, each
// followed by a blank.
std::string PowerStateRawValuePrint(std::span<const std::uint8_t, 32> descriptor);
void PowerStateDetailPrint(std::span<const std::uint8_t, 32> descriptor, IdTableRows& rows);
void LBAFormatDetailPrint(std::span<const std::uint8_t, 4> descriptor, IdTableRows& rows);

}  // namespace fabtool::idtable

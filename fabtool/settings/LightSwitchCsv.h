#pragma once
// Light-switch CSV documents. Plain single-byte text, lines ending in CR LF (LF alone is read
// too), fields separated by commas, never quoted, each followed by a comma. Two header forms:
// the version line ("VTL..." or "CUS..." followed by ",,,"), which ends the file with a CRC line,
// and the header block (a line beginning "000-0000" and five more lines), which has none.
// After the header: table lines ("name,item count,offset h,") each followed by its item lines
// ("state,name,value,type,offset h,bit start,bit length,UI kind,option count,option...,").
//
// The reader refuses what it cannot hold or would misread, naming the line: a document read
// whole or not at all is never written back with items missing.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Expected.h"
#include "settings/LightSwitchImage.h"

namespace fabtool {

inline constexpr std::size_t kLightSwitchMaxLineLength = 16384;

// The file's lines without their line ends (CR LF or LF), bounded in file size and line length.
platform::Expected<std::vector<std::string>> ReadLightSwitchLines(const std::filesystem::path& path);

// Fields of a line cut at every comma; empty fields are kept ("a,,b," -> a, "", b, "").
std::vector<std::string> SplitLightSwitchFields(std::string_view line);

// "line 12: " + reason, the form every reader error takes.
platform::Error LightSwitchLineError(std::size_t lineNumber, std::string_view reason);

// Reads a whole document (either header form).
platform::Expected<LIGHT_SWITCH_CSV> LoadLightSwitchCsv(const std::filesystem::path& path);

// The document as CSV text, ending with its CRC line in the version-line form (the file CRC of
// the text before it and the image CRC from the low half of the CRC word). Fails when a text
// field holds a comma or a line end, which would shift every later field of its line.
platform::Expected<std::string> LightSwitchCsvText(const LIGHT_SWITCH_CSV& document);

// Writes the document whole, or not at all.
platform::Expected<void> SaveLightSwitchCsv(const std::filesystem::path& path, const LIGHT_SWITCH_CSV& document);

}  // namespace fabtool

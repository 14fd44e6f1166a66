#pragma once
// What "Save File" of the ID Table page writes: the list as text (each row's item left-aligned
// in 79 columns, cut to 79, then its description and CR LF), or the raw bytes of a fresh read.
// Both are written whole or not at all.
#include <filesystem>
#include <string>
#include <string_view>

#include "IdTableRows.h"
#include "platform/Expected.h"

namespace fabtool::idtable {

// The views the page can save, in the order the save boxes are looked at.
enum class SaveKind { IdentifyController, IdentifyNamespace, Health, EraseCount, C6Page };

std::string ListViewText(const IdTableRows& rows);
// SaveListViewString: the list as text, written whole; fails when the file cannot be written.
platform::Expected<void> SaveListViewString(const std::filesystem::path& path, const IdTableRows& rows);

// The proposed file name for a kind: "%s_IdentifyControl", "%s_IdentifyNameSpace", "%s_Smart",
// "%s_EraseCount" or "%s_C6Page", with the serial number as the drive keeps it.
std::string ProposedSaveName(SaveKind kind, std::string_view serial);

}  // namespace fabtool::idtable

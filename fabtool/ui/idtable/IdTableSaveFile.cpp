/*
 * Lays the row list out as fixed-column text, passes it to the file layer in one piece, and builds
 * a proposed file name from the view's kind and the drive's serial.
 */
#include "IdTableSaveFile.h"

#include "platform/FileIo.h"

namespace fabtool::idtable {

namespace {
constexpr std::size_t kItemColumn = 79;
}

std::string ListViewText(const IdTableRows& rows) {
    std::string text;
    for (const IdTableRow& row : rows) {
        // Cutting first and padding afterwards makes every item exactly 79 bytes, so the
        // descriptions start in one column.
        std::string item = row.item.substr(0, kItemColumn);
        item.resize(kItemColumn, ' ');
        text += item;
        text += row.description;
        text += "\r\n";
    }
    return text;
}

platform::Expected<void> SaveListViewString(const std::filesystem::path& path, const IdTableRows& rows) {
    return platform::WriteFileAtomic(path, std::string_view(ListViewText(rows)));
}

std::string ProposedSaveName(SaveKind kind, std::string_view serial) {
    // The serial is the drive's text: a separator in it would point the name at another folder.
    std::string name;
    // Without the cast, bytes above 0x7F would be negative where char is signed and would count as
    // control characters.
    for (char c : serial) name += (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) ? '_' : c;
    switch (kind) {
        case SaveKind::IdentifyController: return name + "_IdentifyControl";
        case SaveKind::IdentifyNamespace: return name + "_IdentifyNameSpace";
        case SaveKind::Health: return name + "_Smart";
        case SaveKind::EraseCount: return name + "_EraseCount";
        case SaveKind::C6Page: return name + "_C6Page";
    }
    return name;
}

}  // namespace fabtool::idtable

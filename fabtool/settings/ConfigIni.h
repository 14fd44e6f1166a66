#pragma once
// The configuration INI of one product (Config\<name>.ini) and TestProcedureStruct. Every key
// is one row of ConfigIniKeys(): its section and default, the System.ini option that decides
// whether the Parameter page offers it (a key that is not offered is not read: the record gets
// a fixed value or keeps what it held) and whether the writer writes it, skips it or leaves it
// to a dialog. The reader and writer are loops over that table.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "FieldRef.h"
#include "SystemIni.h"
#include "TestProcedureStruct.h"
#include "platform/Expected.h"

namespace fabtool::settings {

// The three page texts that the writer takes from the Parameter page rather than from the
// record, and that the reader hands back to the page.
struct ConfigPageTexts {
    std::string DiskSize;     // ComboBox_DiskSize
    std::string FormatLabel;  // EDT_FormatLabel (no field in the record)
    std::string RDTLogPath;   // EDT_RDTLogPath

    friend bool operator==(const ConfigPageTexts&, const ConfigPageTexts&) = default;
};

// Byte lengths of the core images in the current firmware folder.
struct FirmwareImageLengths {
    std::int32_t Core0Length = 0, Core1Length = 0, RdtCore0Length = 0, RdtCore1Length = 0;
};

struct ConfigReadResult {
    bool found = false;  // false: the file does not exist and nothing was changed
    std::filesystem::path CurrentFirmwareFolder;
    FirmwareImageLengths lengths;
    ConfigPageTexts page;
    // PL_PowerClock: shown, hidden, or left as it is.
    std::optional<bool> powerClockVisible;
    // Texts for the error box, in order (the reading goes on after them).
    std::vector<std::string> messages;
};

using ConfigGate = bool (*)(const SYSTEM_INI&, const TestProcedureStruct&);
using ConfigDefault = std::int32_t (*)(const SYSTEM_INI&);

enum class ConfigWrite : std::uint8_t {
    SameGate,    // written when the read gate holds (always when there is none)
    Always,      // written whatever the gate
    OwnGate,     // written when writeGate holds
    ZeroUnless,  // written always, as 0 when writeGate does not hold
    Never,       // left to the dialog that edits it, or not meant to be rewritten
};

enum class ConfigAdjust : std::uint8_t {
    None,
    Clamp,                 // into [low, high]
    LoopCount,             // outside [0, 127] becomes 1
    NegativeToZero,
    ZeroInProductionMode,  // 0 while [OPTION] EnProductionMode is set
    NeedsEraseAndRead,     // 0 unless the RDT erase and read steps are both on
    RemoveQuotes,          // every double quote removed
};

enum class PageSource : std::uint8_t { None, DiskSize, FormatLabel, RDTLogPath };

struct ConfigKey {
    std::string section;
    std::string key;
    KeyKind kind = KeyKind::Int;
    std::int32_t defaultValue = 0;
    std::string defaultText;
    FieldRef<TestProcedureStruct> field;
    PageSource page = PageSource::None;
    ConfigGate gate = nullptr;
    bool fixedWhenOff = false;  // false: a key that is not read keeps the record's value
    std::int32_t fixedValue = 0;
    ConfigDefault fixedFn = nullptr;
    ConfigDefault defaultFn = nullptr;
    ConfigWrite write = ConfigWrite::SameGate;
    ConfigGate writeGate = nullptr;
    ConfigAdjust adjust = ConfigAdjust::None;
    std::int32_t low = 0, high = 0;
    bool readHere = true;  // false: only the dialogs read it (they share the default)
    bool quoted = false;   // written inside double quotes so that leading blanks survive

    // Builders for the table.
    ConfigKey When(ConfigGate g) const;
    ConfigKey Else(std::int32_t fixed) const;
    ConfigKey ElseFn(ConfigDefault fixed) const;
    ConfigKey DefaultFn(ConfigDefault def) const;
    ConfigKey Write(ConfigWrite rule, ConfigGate g = nullptr) const;
    ConfigKey Adjust(ConfigAdjust rule, std::int32_t lo = 0, std::int32_t hi = 0) const;
    ConfigKey DialogOnly() const;
    ConfigKey Quoted() const;
    ConfigKey FromPage(PageSource source) const;
};

// Every key of the configuration INI, in reading order.
std::span<const ConfigKey> ConfigIniKeys();
const ConfigKey* FindConfigKey(std::string_view section, std::string_view key);

// Fills record with every key's default as the reader would give it under system (what a new
// configuration starts from, and what the dialogs offer).
void ApplyConfigDefaults(const SYSTEM_INI& system, TestProcedureStruct& record);

struct ConfigIniContext {
    std::filesystem::path toolFolder;
    // Items of CMB_SeqReadTH: SeqReadTH at or above it becomes 0; negative: no bound.
    int seqReadThItemCount = -1;
};

// Reads the configuration at path into record. The firmware folder of its flash part is
// measured, and SYSTEM_INI's SecondFirmwareLayout, SecondLayoutLargeCore1 and LargeCore1Image
// (and with AUTOCONNECTNET the station address from the port-info INI) are updated in system.
// A file that cannot be read, or a key that does not convert, is an error and changes nothing:
// neither the records nor any file.
platform::Expected<ConfigReadResult> ReadConfigIni(const std::filesystem::path& path,
                                                   const ConfigIniContext& context, SYSTEM_INI& system,
                                                   TestProcedureStruct& record);

// Writes record (with the page's texts) into the configuration at path, created when missing,
// in one replacement of the file. Keys the writer skips, and lines it does not know, stay.
// RDTLogPath of the page is also copied into the record.
platform::Expected<void> WriteConfigIni(const std::filesystem::path& path, const SYSTEM_INI& system,
                                        TestProcedureStruct& record, const ConfigPageTexts& page);
// Makes a read-only file writable first, then WriteConfigIni.
platform::Expected<void> SaveConfigIni(const std::filesystem::path& path, const SYSTEM_INI& system,
                                       TestProcedureStruct& record, const ConfigPageTexts& page);

}  // namespace fabtool::settings

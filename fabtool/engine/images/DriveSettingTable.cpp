/*
 * Builds a port's drive-setting table, an array of 32-bit words, in two layers: words 128-255 are
 * copied from the flash database entry, then the lower words are derived from the settings, the
 * firmware images and those flash words, so the flash layer has to come first.
 * BuildDriveSettingTable runs both layers, loads the seed table that suits the flash and saves a
 * copy of the result. For a drive whose firmware state was read from the drive itself,
 * WriteAutoDriveSettingTable then overrides a few words of a table already filled.
 */
#include "DriveSettingTable.h"

#include <array>
#include <cassert>
#include <cstring>

#include "FlashTypeFromName.h"
#include "GenericHelpers.h"
#include "platform/FileIo.h"
#include "platform/Paths.h"

namespace fabtool::engine::images {
namespace {

using settings::SYSTEM_INI;
using settings::TestProcedureStruct;
using Table = std::span<std::uint8_t>;

// These tables turn a list position from the settings into the value stored in the table: form
// factor 2 becomes code 5, spare ratio position 2 becomes 16.
constexpr std::array<std::uint32_t, 6> kFormFactorCodes{0, 1, 5, 6, 7, 4};
constexpr std::array<std::uint32_t, 6> kSpareRatios{4, 8, 16, 32, 64, 96};
constexpr std::array<std::uint32_t, 6> kScanBlockCounts{0, 64, 128, 256, 512, 1024};
constexpr std::array<std::uint32_t, 13> kDrivingCodes{0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99,
                                                      0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
// Words 170-173 of the flash layer: under, default, over and super driving.
constexpr std::size_t kFlashDrivingWords = 170;
constexpr std::int32_t kDefaultDriving = 1;

template <std::size_t N>
bool InTable(const std::array<std::uint32_t, N>&, std::int32_t index) {
    return index >= 0 && static_cast<std::size_t>(index) < N;
}
// Does no range check of its own, so callers test the index with InTable first; for a six-entry
// table that refuses -1 and 6.
template <std::size_t N>
std::uint32_t At(const std::array<std::uint32_t, N>& table, std::int32_t index) {
    return table[static_cast<std::size_t>(index)];
}

// bit is a mask, not a bit number. The word's other bits are kept, so a SetWord on the same word
// has to come before these calls.
void SetBitOfWord(Table t, std::size_t word, std::uint32_t bit, bool on) {
    const std::uint32_t w = GetWord(t, word);
    SetWord(t, word, on ? (w | bit) : (w & ~bit));
}

// The Ravenx setting counts only while no type folder was found.
bool RavenxEdition(const SYSTEM_INI& s) { return s.Ravenx && !s.TypeFolderFound; }

// A FlashDriving setting picks one of the four driving words of the flash entry; a value
// outside them (a hand-edited file) takes the entry's default driving instead of reading a
// word of another field.
std::uint32_t FlashDrivingWord(Table t, std::int32_t index) {
    if (index < 0 || index > 3) index = kDefaultDriving;
    return GetWord(t, kFlashDrivingWords + static_cast<std::size_t>(index));
}

std::uint32_t EraseCount(const SYSTEM_INI& s) { return s.DoNotEraseBad ? 0 : 64; }

// Word 7: a shown manual ratio is stored as it is, Ravenx looks the position up, and otherwise the
// position itself is stored. Position 2 thus gives 16 under Ravenx and 2 without it. With the
// control hidden, Ravenx still looks it up and others get 0.
void RuleA(Table t, const TestProcedureStruct& p, const SYSTEM_INI& s) {
    std::uint32_t v = 0;
    const bool ravenx = RavenxEdition(s);
    if (s.ShowSpareRatio) {
        if (s.ManualSpareRatio) v = static_cast<std::uint32_t>(p.SpareRatio);
        else if (ravenx) v = InTable(kSpareRatios, p.SpareRatioIndex) ? At(kSpareRatios, p.SpareRatioIndex) : 0;
        else v = static_cast<std::uint32_t>(p.SpareRatioIndex);
    } else if (ravenx) {
        v = InTable(kSpareRatios, p.SpareRatioIndex) ? At(kSpareRatios, p.SpareRatioIndex) : 0;
    }
    SetWord(t, 7, v);
}

// Option 3 stores 64 in word 13 even when DoNotEraseBad would make it 0. Words 25 and 26 are only
// set here, never cleared, so for the other options they keep what the caller's table held.
void RuleB(Table t, const TestProcedureStruct& p, const SYSTEM_INI& s) {
    const std::uint32_t e = EraseCount(s);
    SetWord(t, 16, p.PretestOption == 1 ? 0 : 1);
    SetWord(t, 13, p.PretestOption == 3 ? 64 : e);
    if (p.PretestOption != 1) SetWord(t, 25, 1);
    if (p.PretestOption == 2) SetWord(t, 26, 1);
}

// Driving and ODT values come from the first source that applies: the manual settings, the loaded
// flash-set values, or the flash entry itself. Word 22 is 1 for the first two and 0 for the last.
void RuleC(Table t, const TestProcedureStruct& p, const SYSTEM_INI& s) {
    if (p.ManualDriving) {
        SetWord(t, 22, 1);
        // The ODT goes into bits 4-7 above the driving word: ODT 3 with driving word 2 gives 0x32.
        // The mask drops ODT bits that do not fit.
        SetWord(t, 23, static_cast<std::uint32_t>((p.FlashODT << 4) & 0xF0) + FlashDrivingWord(t, p.FlashDriving));
        for (std::size_t c = 0; c < 4; ++c) {
            // A position outside the list leaves the channel's word as the caller passed it in.
            if (InTable(kDrivingCodes, p.ControlIODrivingCH[c]))
                SetWord(t, 32 + c, At(kDrivingCodes, p.ControlIODrivingCH[c]));
            if (InTable(kDrivingCodes, p.DataDrivingCH[c])) SetWord(t, 36 + c, At(kDrivingCodes, p.DataDrivingCH[c]));
            SetWord(t, 40 + c, static_cast<std::uint32_t>(p.ControllerODTCH[c]));
            SetWord(t, 44 + c, static_cast<std::uint32_t>(p.SchmittWindowCH[c]));
        }
        return;
    }
    if (s.FlashSetIniLoaded) {
        SetWord(t, 22, 1);
        std::uint32_t w = FlashDrivingWord(t, s.FlashDriving);
        if (s.SecondFirmwareLayout) w += static_cast<std::uint32_t>((s.FlashODT << 4) & 0xF0);
        SetWord(t, 23, w);
        for (std::size_t c = 0; c < 4; ++c) {
            // Unlike the manual settings, these values are stored directly and not looked up in
            // kDrivingCodes.
            SetWord(t, 32 + c, static_cast<std::uint32_t>(s.ControlIODrivingCH[c]));
            SetWord(t, 36 + c, static_cast<std::uint32_t>(s.DataDrivingCH[c]));
            SetWord(t, 40 + c, static_cast<std::uint32_t>(s.ControllerODTCH[c]));
            SetWord(t, 44 + c, static_cast<std::uint32_t>(s.SchmittWindowCH[c]));
        }
        return;
    }
    SetWord(t, 22, 0);
    // Word 182 packs two fields: bits 0-1 choose the driving word, bits 2-3 the Schmitt window. A
    // value of 9 selects word 171 and window 2. Word 196 holds the flash ODT in bits 0-3 and the
    // controller ODT in bits 4-7.
    const std::uint32_t w182 = GetWord(t, 182), w196 = GetWord(t, 196);
    const std::uint32_t d = w182 & 3, sw = (w182 >> 2) & 3;
    const bool odtOff = p.FormFactor == 3 || p.FormFactor == 5 || s.FlashChipODTOff;
    const std::uint32_t f = odtOff ? 0 : (w196 & 0xF), o = odtOff ? 0 : ((w196 >> 4) & 0xF);
    SetWord(t, 23, (f << 4) | GetWord(t, kFlashDrivingWords + d));
    // k is the first word of a pair, control driving then data driving, that all four channels
    // share. With word 168 equal to 3 and form factor 4, k is 193 and the pair is words 193 and
    // 194.
    std::size_t k = GetWord(t, 168) == 3 ? 189 : 183;
    if (p.FormFactor == 3 || p.FormFactor == 5) k += 2;
    else if (p.FormFactor == 4) k += 4;
    for (std::size_t c = 0; c < 4; ++c) {
        SetWord(t, 32 + c, GetWord(t, k) & 0xFF);
        SetWord(t, 36 + c, GetWord(t, k + 1) & 0xFF);
        SetWord(t, 40 + c, o);
        SetWord(t, 44 + c, sw);
    }
}

// Word 27 is rebuilt from a base value first and its flag bits are then set one by one; storing
// the base later would wipe them.
void RuleD(Table t, const TestProcedureStruct& p, const SYSTEM_INI& s, const FirmwareImageSet& images) {
    std::uint32_t w = 0;
    if (s.ChannelFW2) {
        w = 0xE;
    } else {
        w = 6;
        // With 4K chunks the base 6 becomes 0x1E for Ravenx and 0x0E otherwise.
        if (p.Enable4KChunk) w |= RavenxEdition(s) ? 0x18 : 0x08;
        else w &= ~0x08u;
    }
    SetWord(t, 27, w);
    SetBitOfWord(t, 27, 0x1, p.EnableEndToEnd != 0);
    const auto lightSwitch = images.LightSwitch();
    // An edited light switch overrides the settings for this flag and for 0x2000 below. Otherwise
    // a Security value outside 0-3 leaves the bit clear, as the base value never contains it.
    if (s.EditLightSwitch) {
        SetBitOfWord(t, 27, 0x20, (lightSwitch[768] & 1) != 0);
    } else if (s.ShowSecurity) {
        if (p.Security == 0) SetBitOfWord(t, 27, 0x20, false);
        else if (p.Security >= 1 && p.Security <= 3) SetBitOfWord(t, 27, 0x20, true);
    }
    if (s.EditLightSwitch) SetBitOfWord(t, 27, 0x2000, (lightSwitch[769] & 1) != 0);
    else if (s.ShowSupportRPMB) SetBitOfWord(t, 27, 0x2000, p.SupportRPMB != 0);
    SetBitOfWord(t, 27, 0x4000, s.LargeCore1Image != 0);
    SetBitOfWord(t, 27, 0x8000, s.SecondLayoutLargeCore1 != 0);
    // The second size is used when present, else the first. The flag needs more than 20480 bytes:
    // a 24576-byte image sets it, one of exactly 20480 does not.
    const std::int32_t boot = images.BootIspSizes[1] > 0 ? images.BootIspSizes[1] : images.BootIspSizes[0];
    SetBitOfWord(t, 27, 0x10000, boot > 0x5000);
}

// Ravenx edition: 120 for flash with more than 1024 blocks per plane. An entry with no planes
// has no such count; it takes the smaller value rather than dividing by zero.
void RuleE(Table t, const TestProcedureStruct& p, const SYSTEM_INI& s, DriveSettingResult& result) {
    if (RavenxEdition(s)) {
        const std::uint32_t planes = GetWord(t, 142);
        if (planes == 0) {
            result.messages.push_back("Flash database entry has 0 planes: blocks per plane taken as at most 1024");
            SetWord(t, 30, 60);
        } else {
            // The division drops the remainder: 4099 blocks on 4 planes count as 1024 and give 60,
            // while 4100 give 1025 and so 120.
            SetWord(t, 30, GetWord(t, 139) / planes > 1024 ? 120 : 60);
        }
    } else if (!s.EnableFWPretest) {
        SetBitOfWord(t, 30, 1, true);
    }
    // Adds bit 0 to whatever word 30 holds by now, so a Ravenx value of 60 becomes 61.
    if (s.EnableFWPretest && p.KeepRDTResult) SetBitOfWord(t, 30, 1, true);
}

// Writes only words below 128 and reads the flash layer above them. Words 28, 30, 31 and 48 can be
// changed bit by bit, so bits not touched here survive from the table passed in.
void SettingsLayer(Table t, FirmwareImageSet& images, const TestProcedureStruct& p, const SYSTEM_INI& s,
                   const DriveSettingControls& controls, DriveSettingResult& result) {
    // With the clock control hidden, the clock is the 16-bit value at byte 932 of the light-switch
    // image.
    if (controls.powerClockVisible)
        SetWord(t, 0, static_cast<std::uint32_t>(ParseSignedDec(controls.ps0FlashClockText, 4)));
    else
        SetWord(t, 0, GetU16(images.LightSwitch(), 932));
    if (InTable(kFormFactorCodes, p.FormFactor)) SetWord(t, 2, At(kFormFactorCodes, p.FormFactor));
    SetWord(t, 3, 0x80000000u);
    SetWord(t, 4, 0x80000000u);
    SetWord(t, 5, p.CapacitySectors);
    SetWord(t, 6, static_cast<std::uint32_t>(p.PretestOption));
    RuleA(t, p, s);
    SetWord(t, 8, 0);
    SetWord(t, 12, 0);
    SetWord(t, 9, 0);
    SetWord(t, 10, 0);
    // Words 9 and 10 were zeroed above, so a disabled map leaves both 0. Selecting channels 0 and
    // 2 gives 5 in word 9.
    if (s.ShowCHCEMap && p.EnableChCeMap) {
        for (std::uint32_t i = 0; i < 4; ++i) {
            SetBitOfWord(t, 9, 1u << i, p.CHSelect[i] != 0);
            SetBitOfWord(t, 10, 1u << i, p.CESelect[i] != 0);
        }
    }
    RuleB(t, p, s);
    SetWord(t, 52, s.ShowStaticSlcCnt ? static_cast<std::uint32_t>(p.StaticSlcCnt) : 0);
    std::uint32_t scan = 64;
    if (s.ShowScanBadCount) scan = InTable(kScanBlockCounts, p.ScanBadCount) ? At(kScanBlockCounts, p.ScanBadCount) : 64;
    // Option 1 stores 0 whatever count was chosen; for the others a position outside the list
    // falls back to 64.
    SetWord(t, 15, p.PretestOption == 1 ? 0 : scan);
    SetWord(t, 17, (GetWord(t, 166) & 0x10) ? 0 : 1);
    SetWord(t, 21, s.ShowDisableTranAdj ? static_cast<std::uint32_t>(p.DisableTranAdj) : 0);
    RuleC(t, p, s);
    RuleD(t, p, s, images);
    SetBitOfWord(t, 28, 1, p.EnableWholeCardSLC != 0);
    // strnlen bounds the name to its array, so a part number that fills the field without a
    // terminator is still read within it.
    SetWord(t, 29, FlashTypeFromName({p.FlashPartNum, strnlen(p.FlashPartNum, sizeof p.FlashPartNum)}, s.Ravenx != 0));
    RuleE(t, p, s, result);
    if (p.DisableODT && (s.ShowDisableODT || s.ShowRWODTAlwaysOn)) SetBitOfWord(t, 31, 1, true);
    if (s.BypassB16SpecialID) SetBitOfWord(t, 48, 0x1, true);
    if (controls.flashListText.find("10QT_S2") != std::string::npos) SetBitOfWord(t, 48, 0x4, true);
    if (s.SecondFirmwareLayout || s.EnableFWPretest) {
        SetWord(t, 49, 0);
        // Image lengths are stored in 512-byte units, so 262144 bytes become 512. When neither
        // setting is on, words 49-51 keep their earlier contents.
        SetWord(t, 50, static_cast<std::uint32_t>(images.Core0Length / 512));
        SetWord(t, 51, static_cast<std::uint32_t>(images.Core1Length / 512));
    }
    SetWord(t, 53, s.ShowEnableCER ? (p.EnableCER ? 1u : 0u) : 0u);
}

}  // namespace

// Word n starts at byte 4n, so word 53 is bytes 212-215. The assert disappears in builds with
// NDEBUG, so callers must keep the word inside the table.
std::uint32_t GetWord(std::span<const std::uint8_t> table, std::size_t word) {
    assert(4 * word + 4 <= table.size());
    return GetU32(table, 4 * word);
}

void SetWord(std::span<std::uint8_t> table, std::size_t word, std::uint32_t value) {
    assert(4 * word + 4 <= table.size());
    PutU32(table, 4 * word, value);
}

// Values the entry lacks become 0, so nothing from an earlier flash part stays behind; values past
// the 128th are ignored.
void CopyFlashLayer(const settings::FlashDbRecord& entry, std::span<std::uint8_t> table) {
    for (std::size_t w = 128; w < 256; ++w) {
        const std::size_t i = w - 128;
        SetWord(table, w, i < entry.values.size() ? static_cast<std::uint32_t>(entry.values[i]) : 0);
    }
}

// The listed flash codes take the 2304 table whatever their block size. Others go by the low 16
// bits of the page count: 1536 pages still take the 1536 table, 1537 the larger one.
std::string SeedTableFileName(std::uint32_t code, std::uint32_t pagesPerBlock) {
    switch (code) {
        case 0: case 1: case 12: case 13: case 14: case 16: case 17: case 20: case 22: case 24: case 28:
            return "Tables\\SeedTable2304.bin";
        default:
            return (pagesPerBlock & 0xFFFF) > 0x600 ? "Tables\\SeedTable2304.bin" : "Tables\\SeedTable1536.bin";
    }
}

// The size is zeroed before the read, so after a failure it is 0 although the old bytes are still
// in the buffer. Clearing the buffer before the copy keeps a shorter file from leaving old bytes
// at its end.
std::optional<std::string> ReloadSeedTable(const std::filesystem::path& toolFolder, const std::string& name,
                                           FirmwareImageSet& images) {
    images.SeedTableSize = 0;
    const auto path = platform::HostPath(toolFolder, name);
    auto bytes = platform::ReadFileBytes(path, kSeedTableBytes);
    if (!bytes) return "Cannot Open " + path.string();
    std::fill(images.SeedTable.begin(), images.SeedTable.end(), 0);
    std::copy(bytes->begin(), bytes->end(), images.SeedTable.begin());
    images.SeedTableSize = static_cast<std::int32_t>(bytes->size());
    return std::nullopt;
}

DriveSettingResult BuildDriveSettingTable(std::span<std::uint8_t> table, FirmwareImageSet& images,
                                          const TestProcedureStruct& settings, const SYSTEM_INI& system,
                                          const DriveSettingControls& controls,
                                          const std::filesystem::path& toolFolder) {
    assert(table.size() >= kDriveSettingBytes);
    DriveSettingResult result;
    CopyFlashLayer(images.FlashDbEntry, table);
    SettingsLayer(table, images, settings, system, controls, result);
    // The page count in word 138 comes from the flash layer copied above. A seed table that cannot
    // be read adds a message, and the table is still saved.
    if (auto message = ReloadSeedTable(
            toolFolder, SeedTableFileName(images.SelectedFlashType, GetWord(table, 138)), images))
        result.messages.push_back(*message);
    (void)platform::WriteFileAtomic(platform::HostPath(toolFolder, "DriveSetting\\DriveSettingTable_modify.bin"),
                                    table.first(kDriveSettingBytes));
    return result;
}

// Returns 4, 2, or 0 when the flash ID is missing, too short or has another value in byte 4. Drive
// information is read only when that byte is 2, and "RDT" at bytes 518-520 turns the answer into
// 4; if that read fails, it stays 2.
int ReadPortFirmwareState(const FirmwareStateReads& reads) {
    const auto flashId = reads.readFlashId ? reads.readFlashId() : std::nullopt;
    if (!flashId || flashId->size() < 5) return 0;
    if ((*flashId)[4] == 4) return 4;
    if ((*flashId)[4] != 2) return 0;
    const auto info = reads.readDriveInfo ? reads.readDriveInfo() : std::nullopt;
    if (info && info->size() >= 521 && std::memcmp(info->data() + 518, "RDT", 3) == 0) return 4;
    return 2;
}

// Expects a table already built, since word 6 and the words not named here keep their contents.
// Only state 4 changes the caller's pretestOption, to 3; states 2 and 0 share the other branch and
// differ in words 26 and 6.
void WriteAutoDriveSettingTable(int state, std::span<std::uint8_t> table, std::int32_t& pretestOption,
                                const SYSTEM_INI& system, const std::filesystem::path& toolFolder, int portIndex) {
    SetBitOfWord(table, 6, 0x80000000u, true);
    if (state == 4) {
        pretestOption = 3;
        SetWord(table, 6, GetWord(table, 6) | 3);
        SetWord(table, 16, 1);
        SetWord(table, 13, 0);
        SetWord(table, 25, 1);
    } else {
        SetWord(table, 16, 1);
        SetWord(table, 13, EraseCount(system));
        SetWord(table, 15, 64);
        SetWord(table, 25, 1);
        if (state == 2) {
            SetWord(table, 26, 1);
            SetWord(table, 6, GetWord(table, 6) | 2);
        }
    }
    // The port number in the name keeps ports from overwriting each other's file; a failed write
    // is ignored.
    if (system.SaveProductionModeBin)
        (void)platform::WriteFileAtomic(
            platform::HostPath(toolFolder,
                               "DriveSetting\\DriveSettingTable_Auto_Port" + std::to_string(portIndex) + ".bin"),
            table.first(kDriveSettingBytes));
}

}  // namespace fabtool::engine::images

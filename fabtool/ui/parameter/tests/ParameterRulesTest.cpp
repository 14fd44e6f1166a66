// The Parameter page's plain rules: ranged edits, Save checks, capacity and namespace sizes,
// the serial mask, the Edit Config password, the warning blink and the panel checks.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "CapacitySizing.h"
#include "EditLock.h"
#include "ParameterValidation.h"
#include "RangedEdit.h"
#include "SecurityWarningBlink.h"
#include "SerialMask.h"

using namespace fabtool::ui::parameter;
using fabtool::settings::SYSTEM_INI;
using fabtool::settings::TestProcedureStruct;

namespace {

// A hint reads as "maximum,minimum", so "999,4" means 4 to 999. A lone number is the maximum with
// 0 as minimum, and a lone negative number gives a range on both sides of zero: "-20" allows -20
// to 20. While the operator types, an empty text or a lone "-" under "-20" has to pass, because it
// may be the start of a valid number. A text that is already over the maximum, such as "1000"
// under "999,4", is refused at once.
TEST(RangedEdit, TextsAllowedWhileTypingOrPasting) {
    struct Case { const char* hint; const char* text; bool allowed; };
    const Case cases[] = {
        {"999,4", "995", true},   {"999,4", "1000", false}, {"9999,1", "5", true},
        {"255", "256", false},    {"255", "", true},        {"255", "12a", false},  // pasted text
        {"255", "-1", false},     {"-20", "-20", true},     {"-20", "20", true},
        {"-20", "21", false},     {"-20", "-21", false},    {"-20", "-", true},
        {"-20", "1-", false},     {"-20", "--1", false},    {"65535,1", "99999999999", false},
    };
    // The hint and text are printed on failure because the loop would otherwise not show which row
    // broke.
    for (const auto& c : cases) EXPECT_EQ(RangedTextAllowed(c.hint, c.text), c.allowed) << c.hint << " " << c.text;
}

// The minimum can't be enforced per keystroke, since "2" may become "25", so it is applied when
// the edit loses focus. Texts without a number, such as "", "-" or "+", become the minimum: 1
// under "65535,1" and -20 under "-20". A readable number is also rewritten in plain form, so "007"
// becomes "7".
TEST(RangedEdit, LeavingTheEditRaisesToTheMinimum) {
    struct Case { const char* hint; const char* text; const char* result; };
    const Case cases[] = {
        {"999,4", "2", "4"}, {"255", "", "0"},     {"65535,1", "", "1"}, {"65535,1", "-", "1"},
        {"255", "007", "7"}, {"90,25", "10", "25"}, {"-20", "+", "-20"}, {"9999,1", "9999", "9999"},
    };
    for (const auto& c : cases) EXPECT_EQ(ClampRangedText(c.hint, c.text), c.result) << c.hint << " " << c.text;
    // These two pin the parsing itself: the number before the comma is the maximum, and a negative
    // hint is its own minimum.
    EXPECT_EQ(ParseRangeHint("9999,1").max, 9999);
    EXPECT_EQ(ParseRangeHint("-20").min, -20);
}

// Hex texts take both letter cases. The decimal check refuses even a trailing blank, so callers
// have to pass text without padding.
TEST(RangedEdit, HexAndDecimalTexts) {
    EXPECT_TRUE(IsHexText("1e5B"));
    EXPECT_FALSE(IsHexText("1G"));
    EXPECT_TRUE(IsDecimalText("0123456789"));
    EXPECT_FALSE(IsDecimalText("12 "));
    EXPECT_FALSE(IsDecimalText("A"));
}

// Shared starting settings for the password cases. The plain code and the station password are
// left at their defaults, so a test has to set them to bring them into play.
SYSTEM_INI Codes() {
    SYSTEM_INI s;
    s.EditConfigCodeA = "7305";
    s.EditConfigCodeB = "qmz";
    return s;
}

// The first flag of a result says whether the entry unlocks the edit, and the other two give the
// level that comes with it. Code A sets the second flag and code B the third. Code B matches in
// all lower or all upper case, but a mixed spelling is refused. With ENABLENEWPSD at 1 the station
// password replaces both codes, and it unlocks without a level.
TEST(EditLock, PasswordLevels) {
    SYSTEM_INI stock = Codes();
    SYSTEM_INI plain = Codes();
    plain.EditConfigCodePlain = "zz";
    SYSTEM_INI station = Codes();
    station.ENABLENEWPSD = 1;
    station.NEWPASSWORDSTR = "line7";
    // Copied from station after ENABLENEWPSD was set, so the new-password mode stays on in this
    // one too.
    SYSTEM_INI emptyStation = station;
    emptyStation.NEWPASSWORDSTR = "";
    struct Case { const SYSTEM_INI* s; const char* entry; PasswordResult expected; };
    const Case cases[] = {
        {&stock, "7305", {true, true, false}},   {&stock, "qmz", {true, false, true}},
        {&stock, "QMZ", {true, false, true}},    {&stock, "Qmz", {}},
        {&stock, "", {}},                        // the plain code is not set: nothing unlocks without a level
        {&plain, "zz", {true, false, false}},    {&station, "7305", {}},
        {&station, "QMZ", {}},                   {&station, "line7", {true, false, false}},
        {&emptyStation, "", {true, false, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(EvaluatePassword(c.entry, *c.s), c.expected) << c.entry;
}

// Accept has to overwrite the level flags rather than add to them. If it merged them, the first
// entry's version summary would still be active on a Save made after the second entry.
TEST(EditLock, AnEntryWithoutLevelClearsAnEarlierLevel) {
    EditLevelFlags flags;
    flags.Accept({true, true, false});
    EXPECT_TRUE(flags.VersionSummaryOnSave);
    flags.Accept({true, false, false});
    EXPECT_FALSE(flags.VersionSummaryOnSave);
    EXPECT_FALSE(flags.BundleEatDefaultBin);
}

// Sizes in GB follow the IDEMA formula 97,696,368 + 1,953,504 * (GB - 50). For 480GB that is
// 97,696,368 + 430 * 1,953,504 = 937,703,088 sectors. A TB counts as 1024 GB here, which is why
// 1TB and 1000GB differ.
TEST(Capacity, IdemaSizesAndTheSaveCheck) {
    struct Case { int method; const char* disk; const char* manual; int index; std::optional<std::uint64_t> sectors; };
    // The method picks which input counts: 1 reads the disk size text, 2 takes the manual text as
    // sectors, 3 takes it as GB, and 4 uses the index. Method 0 gives 0 sectors, which is a value,
    // while "Auto" or an index of 7 gives no value at all.
    const Case cases[] = {
        {1, "480GB", "", 0, 937703088u},     {1, "1TB", "", 0, 2000409264u},  {1, "1000GB", "", 0, 1953525168u},
        {3, "", "50", 0, 97696368u},         {2, "", "1234", 0, 1234u},       {0, "480GB", "", 0, 0u},
        {4, "", "", 1, 317465568u},          {4, "", "", 7, std::nullopt},    {1, "Auto", "", 0, std::nullopt},
        {1, "4TB", "", 0, 8001573552u},      {3, "", "4000", 0, 7814037168u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CapacitySectors64(c.method, c.disk, c.manual, c.index), c.sectors) << c.disk << c.manual;

    // The Save check compares the sector count with the 32-bit maximum of 4,294,967,295. 4TB comes
    // to 8,001,573,552 sectors and is refused.
    TestProcedureStruct r;
    r.CapacityMethod = 1;
    r.DiskSize = "2TB";  // 4,000,797,360 sectors: fits
    EXPECT_FALSE(CapacityRangeError(r));
    r.DiskSize = "4TB";
    EXPECT_TRUE(CapacityRangeError(r));
    // DiskSize still holds "4TB" from the step above. Passing with 4294967295 therefore also shows
    // that method 2 ignores it, and that the limit itself is still allowed.
    r.CapacityMethod = 2;
    std::snprintf(r.ManualSize, sizeof r.ManualSize, "%s", "4294967296");
    EXPECT_TRUE(CapacityRangeError(r));
    std::snprintf(r.ManualSize, sizeof r.ManualSize, "%s", "4294967295");
    EXPECT_FALSE(CapacityRangeError(r));
}

TEST(Capacity, DiskSizeListAndItsSeal) {
    // With no stored seal the list is accepted, and the seal that belongs to these entries is
    // handed back for the caller to write.
    auto fresh = BuildDiskSizeList(true, {"480GB", "960GB"}, "");
    EXPECT_EQ(fresh.items, (std::vector<std::string>{"480GB", "960GB"}));
    EXPECT_EQ(fresh.sealToWrite, "9A69");
    // A stored seal that doesn't match the entries empties the whole list, so a list edited by
    // hand offers no sizes. The matching seal brings both back.
    auto broken = BuildDiskSizeList(true, {"480GB", "960GB"}, "1234");
    EXPECT_TRUE(broken.sealBroken);
    EXPECT_TRUE(broken.items.empty());
    EXPECT_EQ(BuildDiskSizeList(true, {"480GB", "960GB"}, "9A69").items.size(), 2u);
    // Neither "480", which has no unit, nor "big" is a usable size, so the built-in sizes take
    // over instead of an empty list.
    EXPECT_EQ(BuildDiskSizeList(true, {"480", "big"}, "").items, BuiltInDiskSizes());
    EXPECT_EQ(BuildDiskSizeList(false, {}, "").items.size(), 26u);

    // Reading stops at the first bad entry: "00%" is refused, and "40%" after it is left out
    // although it is well formed. The entries before it are kept.
    auto slc = BuildSlcPercentList({"0%", "30%", "00%", "40%"});
    EXPECT_EQ(slc.items, (std::vector<std::string>{"0%", "30%"}));
    EXPECT_TRUE(slc.badEntry);
    EXPECT_TRUE(BuildSlcPercentList({"101%"}).badEntry);
    // Neither "NN" nor the text after it counts as a bad entry.
    EXPECT_FALSE(BuildSlcPercentList({"50%", "NN", "zz"}).badEntry);
}

// Stands in for the real run state, so a test can start and stop a run by flipping the flag
// between calls.
struct FakeRun : RunActivity {
    bool active = false;
    bool RunActive() const override { return active; }
};

// The guards are tried one at a time, with the other conditions met: a running test, a missing
// lock, then a "no" from the operator. Each has its own outcome, and none may reach apply.
TEST(Capacity, NamespaceRecreationAsksNeedsTheLockAndNeverRunsDuringARun) {
    FakeRun run;
    std::vector<int> applied;
    // The port is recorded before the result is returned, so a failing port still shows up in the
    // list. Port 3 is the one that fails.
    auto apply = [&applied](int port, int) { applied.push_back(port); return port != 3; };
    auto yes = [](int) { return true; };
    auto no = [](int) { return false; };
    run.active = true;
    EXPECT_EQ(RecreateSlcNamespaces(run, true, 0xFFF, 30, yes, apply).outcome, RecreateOutcome::RefusedRunning);
    run.active = false;
    EXPECT_EQ(RecreateSlcNamespaces(run, false, 0xFFF, 30, yes, apply).outcome, RecreateOutcome::RefusedLocked);
    EXPECT_EQ(RecreateSlcNamespaces(run, true, 0xFFF, 30, no, apply).outcome, RecreateOutcome::Cancelled);
    // Checked after all three refusals, so a single call to apply from any of them would show
    // here.
    EXPECT_TRUE(applied.empty());
    // Each set bit of the mask is a port number: 0b1010 has bits 1 and 3 set. Port 1 succeeds and
    // leaves no message; port 3 fails and is named in one.
    auto done = RecreateSlcNamespaces(run, true, 0b1010, 30, yes, apply);
    EXPECT_EQ(applied, (std::vector<int>{1, 3}));
    EXPECT_EQ(done.messages, (std::vector<std::string>{"setSlcNSPercentage Fail: 3"}));
}

// A fixed time keeps the expected serials stable. tm_year counts from 1900 and tm_mon from 0, so
// 11 is December. Month 12 also gives a hex letter, "0C", which a month below 10 would not.
std::tm December14() {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 14;
    t.tm_hour = 9;
    t.tm_min = 5;
    return t;
}

// The date letters are replaced inside the window from start to end, counted from 1 with both ends
// included. In "AAYYMMDD" the window 3 to 8 covers all six date letters, while 3 to 6 leaves "DD"
// as it is. Letters named in hexLetters are written in hex, so with "M" December becomes "0C"
// while the day stays "14".
TEST(SerialMask, Expansion) {
    struct Case {
        const char* serial; const char* mask; int length, start, end; bool autoDate; char fill; const char* hex;
        bool sn16; const char* expected;
    };
    // A "#" takes the serial's character at the same place if it is a digit, or the fill if not:
    // "AB1x" under "AA##" gives "AA10". With sn16 set, hex letters count as digits too, so in
    // "AAGC" the G becomes the fill F and the C stays.
    const Case cases[] = {
        {"AA000000000000000001", "AAYYMMDD############", 20, 3, 8, true, '0', "M", false, "AA260C14000000000001"},
        {"AA000000000000000001", "AAYYMMDD############", 20, 3, 8, false, '0', "M", false, "AAYYMMDD000000000001"},
        {"AA000000000000000001", "AAYYMMDD############", 20, 3, 6, true, '0', "", false, "AA2612DD000000000001"},
        {"AB1x", "AA##", 4, 1, 4, false, '0', "", false, "AA10"},
        {"AAGC", "AA##", 4, 1, 4, false, 'F', "", true, "AAFC"},
        {"AA1", "AA##", 4, 1, 4, false, '9', "", false, "AA19"},  // past the serial's end: the fill
        // A window past the serial length is clamped to it instead of counting unreachable letters.
        {"AA00", "AAYY", 4, 0, 99, true, '0', "", false, "AA26"},
        {"AA00", "AAYY", 4, 3, 99, true, '0', "", false, "AA26"},
    };
    for (const auto& c : cases) {
        SerialMaskInput in;
        in.mask = c.mask;
        in.snLength = c.length;
        in.start = c.start;
        in.end = c.end;
        in.autoDate = c.autoDate;
        in.fill = c.fill;
        in.hexLetters = c.hex;
        in.sn16 = c.sn16;
        in.now = December14();
        EXPECT_EQ(UpdateMaskSerialNumber(c.serial, in), c.expected) << c.mask << " " << c.serial;
    }
    // The C letters take the end of the counter text: four of them turn "port7-0042" into "0042",
    // and the port prefix is dropped.
    SerialMaskInput counter;
    counter.mask = "CCCC";
    counter.snLength = 4;
    counter.end = 4;
    counter.autoDate = true;
    counter.counterText = "port7-0042";
    EXPECT_EQ(UpdateMaskSerialNumber("0000", counter), "0042");
}

// A mask that is too long loses its end, and one that is too short is filled up with "#", so its
// fixed letters at the front stay in place.
TEST(SerialMask, FitToLength) {
    EXPECT_EQ(FitMaskToLength("AA##########", 4), "AA##");
    EXPECT_EQ(FitMaskToLength("AA", 6), "AA####");
}

TEST(SecurityWarningBlink, OneThirdOfEachPeriodBlinksAndMovesOn) {
    SecurityWarningBlink blink;
    std::vector<WarningFrame> frames;
    // Ninety ticks are two full periods of 45, each made of three thirds of 15 ticks. The first
    // argument stands for the B1x label being shown, the second for the warning being active.
    for (int i = 0; i < 90; ++i) frames.push_back(blink.Tick(false, true));
    // Period 0: ticks 0..14 blink (toggle), 15..44 steady.
    EXPECT_TRUE(frames[0].visible);
    EXPECT_FALSE(frames[1].visible);
    EXPECT_TRUE(frames[2].visible);
    for (int i = 15; i < 45; ++i) EXPECT_TRUE(frames[static_cast<std::size_t>(i)].visible) << i;
    // The colour depends on the third, not on the blinking: it is already different at ticks 15
    // and 30, where the text is steady.
    EXPECT_EQ(frames[15].colour, WarningColour::Maroon);
    EXPECT_EQ(frames[30].colour, WarningColour::Purple);
    // Period 1: the second third blinks.
    EXPECT_TRUE(frames[45].visible && frames[46].visible);
    // Ticks 60 to 74 are the second third of period 1 (45 + 15 = 60). Comparing two neighbours
    // proves the blinking without fixing which of them is the visible one.
    EXPECT_NE(frames[60].visible, frames[61].visible);

    // The B1x label in its place: nothing changes and the count stands still.
    auto n = blink.ticks();
    EXPECT_FALSE(blink.Tick(true, true).changed);
    EXPECT_EQ(blink.ticks(), n);
    // Inactive: hidden within a tick.
    auto off = blink.Tick(false, false);
    // The last active tick, 89, lies in a steady third and was visible, so hiding the label is a
    // real change that the page has to draw.
    EXPECT_TRUE(off.changed);
    EXPECT_FALSE(off.visible);
}

TEST(PanelChecks, PsidTemperatureOffsetsAndAuthenticationOffsets) {
    // When both lengths are wrong, one message names both, so the operator doesn't have to save
    // twice to learn of the second.
    EXPECT_EQ(PsidLengthError(std::string(31, 'P'), std::string(15, 'M')),
              "PSID have to be 32 characters and \n\rMSID have to be 16 characters");
    EXPECT_EQ(PsidLengthError(std::string(32, 'P'), std::string(15, 'M')), "MSID have to be 16 characters");
    EXPECT_FALSE(PsidLengthError(std::string(32, 'P'), std::string(16, 'M')));

    // The six offsets may stay equal or fall from A1 to A6, but never rise. Each is compared with
    // its neighbour: in the next case A6 is 10 against 9 for A5, although it equals A1.
    EXPECT_FALSE(TemperatureOffsetOrderError({10, 10, 9, 9, 9, 0}));
    EXPECT_EQ(TemperatureOffsetOrderError({10, 9, 9, 9, 9, 10}),
              "Normalization A6 Theta Jc can't greater than Normalization A5 Theta Jc");
    EXPECT_EQ(TemperatureOffsetOrderError({1, 2, 2, 2, 2, 2}),
              "Normalization A2 Theta Jc can't greater than Normalization A1 Theta Jc");

    std::vector<std::string> offsets;
    // Slots count from 1 but the default text is the slot less one in hex, so slot 32 gives "1F"
    // and all 32 defaults differ.
    for (int n = 1; n <= 32; ++n) offsets.push_back(DefaultAuthOffsetText(n));
    EXPECT_EQ(offsets.front(), "00");
    EXPECT_EQ(offsets.back(), "1F");
    EXPECT_FALSE(FindDuplicateOffset(offsets));
    // "A5" lies outside the defaults 00 to 1F, so these two slots are the sole pair. Indexes 2 and
    // 6 are reported as offsets 3 and 7, the later one first.
    offsets[2] = "A5";
    offsets[6] = "A5";
    auto pair = FindDuplicateOffset(offsets);
    ASSERT_TRUE(pair);
    EXPECT_EQ(DuplicateOffsetMessage(*pair), "Offset 7 and 3 is the same, please modify it!");
    offsets[6] = "a5";  // read as typed: the same byte
    EXPECT_TRUE(FindDuplicateOffset(offsets));
}

// The OUI's bytes are reversed and set in upper case at the end of the EUI-64: a1 b2 c3 becomes
// C3B2A1 after ten zeros. The NGUID is that text followed by sixteen zeros.
TEST(Identifiers, OuiAndExtensionIdentifier) {
    auto id = DeriveFromOui("a1b2c3");
    EXPECT_EQ(id.eui64, "0000000000C3B2A1");
    EXPECT_EQ(id.nguid, "0000000000C3B2A10000000000000000");
    // The result is "010000" and the last four characters of the Begin SN. A shorter serial goes
    // in whole, so "AB1" gives nine characters instead of ten.
    EXPECT_EQ(ExtIdFromBeginSn("AA000000000000000001"), "0100000001");
    EXPECT_EQ(ExtIdFromBeginSn("AB1"), "010000AB1");
}

// The clock is stored at bytes 932 and 933, low byte first: 400 is 0x0190, so 0x90 goes to 932 and
// 0x01 to 933.
std::vector<std::uint8_t> ImageWithClock(unsigned mhz) {
    std::vector<std::uint8_t> image(4096, 0);
    image[932] = static_cast<std::uint8_t>(mhz & 0xFF);
    image[933] = static_cast<std::uint8_t>(mhz >> 8);
    return image;
}

// At 400 MHz a bics3 or Hynix V4 part is refused while bics4 passes. DebugFlag 2, a 266 MHz image
// or no image at all lets bics3 through. The SMART temperature has to be a number from 0 to 100,
// and is checked just when its option is shown.
TEST(ValidateParameters, FlashClockSmartTemperatureAndCapacity) {
    auto fast = ImageWithClock(400);
    auto slow = ImageWithClock(266);
    struct Case { const char* part; const std::vector<std::uint8_t>* image; int debug; const char* smart; int showSmart;
                  bool refused; };
    const Case cases[] = {
        {"Toshiba bics4 512Gb", &fast, 0, "54", 0, false}, {"Toshiba bics3 512Gb", &fast, 0, "54", 0, true},
        {"Toshiba bics3 512Gb", &fast, 2, "54", 0, false}, {"Toshiba bics3 512Gb", &slow, 0, "54", 0, false},
        {"Toshiba bics3", nullptr, 0, "54", 0, false},     {"Hynix V4", &fast, 0, "54", 0, true},
        {"Toshiba Hynix V4", &fast, 0, "54", 0, false},    // the first vendor named decides
        {"x", &slow, 0, "101", 1, true},                   {"x", &slow, 0, "100", 1, false},
        {"x", &slow, 0, "0", 1, false},                    {"x", &slow, 0, "-1", 1, true},
        {"x", &slow, 0, "", 1, true},                      {"x", &slow, 0, "101", 0, false},
    };
    for (const auto& c : cases) {
        TestProcedureStruct r;
        std::snprintf(r.FlashPartNum, sizeof r.FlashPartNum, "%s", c.part);
        std::snprintf(r.SmartTemperatureValue, sizeof r.SmartTemperatureValue, "%s", c.smart);
        SYSTEM_INI s;
        s.DebugFlag = c.debug;
        s.ShowSmartTemperature = c.showSmart;
        std::optional<std::span<const std::uint8_t>> image;
        // A null image in the table leaves the optional empty, which means no image was loaded,
        // not an image of zero bytes.
        if (c.image) image = std::span<const std::uint8_t>(*c.image);
        EXPECT_EQ(ValidateParameters(r, s, image).has_value(), c.refused) << c.part << " " << c.smart;
    }
    // With default settings and no image, the capacity is what gets refused here, and the message
    // has to name the chosen size so the operator knows what to change.
    TestProcedureStruct r;
    r.CapacityMethod = 1;
    r.DiskSize = "4TB";
    auto refusal = ValidateParameters(r, SYSTEM_INI{}, std::nullopt);
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->text.find("4TB"), std::string::npos);
}

}  // namespace

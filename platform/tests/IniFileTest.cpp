/*
 * Pins down how IniFile parses, edits and saves text. Some tests parse a string with FromText and
 * look only at memory; the others bind an IniFile to a path, where each write outside a batch goes
 * to disk through the atomic writer. Files are read back raw or through a second IniFile, so a
 * value that lives only in memory can't pass for a saved one. The later tests cover the cases
 * where a write must be refused or rolled back.
 */
#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "TempDir.h"
#include "platform/FileIo.h"
#include "TestFiles.h"

namespace {

using fabtest::ReadAll;

using platform::IniFile;

// Goes around IniFile and uses binary mode, so line ends and NUL bytes reach the disk exactly as
// given.
void WriteRaw(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

TEST(IniFile, ReadsWithProfileSemantics) {
    const std::string text =
        "\xEF\xBB\xBF; leading comment\r\n"
        "orphan=before any section\r\n"
        "[Option]\r\n"
        "  Speed =  40  \r\n"
        "speed=99\r\n"
        "Name=\"quoted value\"\r\n"
        "Single='x'\r\n"
        "Empty=\r\n"
        "garbage line without equals\r\n"
        "=no key\r\n"
        ";Commented=1\r\n"
        "Hex=0x1F\r\n"
        "Dollar=$20\r\n"
        "Neg=-12\r\n"
        "Big=4294967296\r\n"
        "Mask=fF\r\n"
        "Flag=1\r\n"
        "Off=0\r\n"
        "Word=abc\r\n"
        "[OPTION]\r\n"
        "Late=from the duplicate section\r\n"
        "[Other]\n"
        "Speed=7";
    IniFile ini = IniFile::FromText(text);

    struct Case { const char* section; const char* key; const char* expected; };
    const Case strings[] = {
        {"option", "SPEED", "40"},            // case-insensitive, trimmed, first key wins
        {"Option", "Name", "quoted value"},   // one pair of quotes removed
        {"Option", "Single", "x"},
        {"Option", "Empty", ""},
        {"Option", "Commented", "<none>"},    // comments are not keys
        {"Option", "orphan", "<none>"},
        {"Option", "Late", "<none>"},         // the first section of a name wins
        {"other", "speed", "7"},              // LF lines and no final newline
        {"Missing", "Speed", "<none>"},
    };
    for (const auto& c : strings) {
        EXPECT_EQ(ini.ReadString(c.section, c.key, "<none>"), c.expected) << c.section << "/" << c.key;
    }

    struct IntCase { const char* key; std::int32_t expected; };
    const IntCase ints[] = {
        {"Speed", 40}, {"Hex", 0x1F}, {"Dollar", 0x20}, {"Neg", -12},
        {"Big", -5},   // out of 32 bits: the fallback
        {"Word", -5},  {"Empty", -5}, {"Missing", -5},
    };
    // Hex values need a 0x or $ prefix here, so "abc" gives -5. The fallback is a number that no
    // key in the text holds.
    for (const auto& c : ints) EXPECT_EQ(ini.ReadInteger("Option", c.key, -5), c.expected) << c.key;

    // ReadHex needs no prefix: "fF" is 0xFF and "abc" is 0xABC, although ReadInteger refuses the
    // latter. "quoted value" is not hex, so the fallback 7 comes back.
    EXPECT_EQ(ini.ReadHex("Option", "Mask", 0), 0xFFu);
    EXPECT_EQ(ini.ReadHex("Option", "Hex", 0), 0x1Fu);
    EXPECT_EQ(ini.ReadHex("Option", "Word", 7), 0xABCu);
    EXPECT_EQ(ini.ReadHex("Option", "Name", 7), 7u);
    // For Flag and Off the fallback is the opposite of the stored value, so only a real read can
    // pass.
    EXPECT_TRUE(ini.ReadBool("Option", "Flag", false));
    EXPECT_FALSE(ini.ReadBool("Option", "Off", true));
    EXPECT_TRUE(ini.ReadBool("Option", "Word", true));

    // "[OPTION]" is not listed again; the spelling of the first header stands for both.
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Option", "Other"}));
    auto keys = ini.ReadSectionKeys("OPTION");
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.front(), "Speed");
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "speed"), 0);  // duplicate key listed once
}

TEST(IniFile, WriteChangesOnlyItsLineAndKeepsTheRest) {
    TempDir dir;
    auto file = dir / "Setting.ini";
    const std::string original =
        "; keep me\r\n[Main]\r\nA = 1   ; not a comment to the profile API\r\nweird line\r\n\r\n[Tail]\r\nZ=9\r\n";
    WriteRaw(file, original);

    IniFile ini(file);
    ASSERT_FALSE(ini.loadFailed());
    // A new key goes after the last non-blank line of its section, so "b" lands below "weird line"
    // and above the empty line.
    ASSERT_TRUE(ini.WriteString("main", "b", "two"));
    // Everything after the equals sign is the value, so the text after the semicolon is replaced
    // together with the 1, and the spaces around the sign go too.
    ASSERT_TRUE(ini.WriteInteger("MAIN", "a", 5));
    // The 4 is the minimum number of digits: 0x3C is stored as 003C. The missing section is added
    // at the end after a blank line.
    ASSERT_TRUE(ini.WriteHex("New", "Mask", 0x3C, 4));
    ASSERT_TRUE(ini.WriteBool("Tail", "Flag", true));

    EXPECT_EQ(ReadAll(file),
              "; keep me\r\n[Main]\r\nA=5\r\nweird line\r\nb=two\r\n\r\n[Tail]\r\nZ=9\r\nFlag=1\r\n"
              "\r\n[New]\r\nMask=003C\r\n");

    IniFile again(file);
    EXPECT_EQ(again.ReadInteger("Main", "A", 0), 5);
    EXPECT_EQ(again.ReadString("main", "B", ""), "two");
    EXPECT_EQ(again.ReadHex("new", "mask", 0), 0x3Cu);
}

TEST(IniFile, RoundTripWithoutChangesKeepsTheBytes) {
    // The last text is built with an explicit length because the plain constructor would stop at
    // the NUL.
    const std::string texts[] = {
        "[A]\nx=1\n; comment\n\n[B]\ny = 2",          // LF, no final newline
        "\xEF\xBB\xBF[A]\r\nx=1\r\n",                  // BOM kept
        std::string("[A]\r\nbin=a\0b\r\n", 15),        // a NUL byte stays
    };
    for (const auto& text : texts) EXPECT_EQ(IniFile::FromText(text).Text(), text);
}

TEST(IniFile, DeleteKeyAndEraseSection) {
    IniFile ini = IniFile::FromText("[A]\nx=1\ny=2\n[B]\nz=3\n[a]\nw=4\n");
    ASSERT_TRUE(ini.DeleteKey("a", "X"));
    // Deleting a key that does not exist counts as success.
    ASSERT_TRUE(ini.DeleteKey("a", "missing"));
    EXPECT_FALSE(ini.ValueExists("A", "x"));
    // Erasing takes every section of that name in any case, so both [A] and the later [a] go.
    ASSERT_TRUE(ini.EraseSection("A"));
    EXPECT_EQ(ini.Text(), "[B]\nz=3\n");
}

TEST(IniFile, RejectsWritesThatWouldBreakTheStructure) {
    IniFile ini = IniFile::FromText("[A]\nx=1\n");
    const std::string before = ini.Text();
    // Each of these names or values would read back as something else: a new line and section,
    // another key, a cut header, a line without a key or a comment.
    EXPECT_FALSE(ini.WriteString("A", "x", "1\r\n[Injected]\r\nk=v"));
    EXPECT_FALSE(ini.WriteString("A", "k=v", "1"));
    EXPECT_FALSE(ini.WriteString("A]", "k", "1"));
    EXPECT_FALSE(ini.WriteString("A", "", "1"));
    EXPECT_FALSE(ini.WriteString("A", ";k", "1"));
    EXPECT_EQ(ini.Text(), before);
}

TEST(IniFile, HostileFilesReadWithoutHarm) {
    TempDir dir;
    std::string huge(100 * 1024, 'v');
    std::string text = "[S]\r\nlong=" + huge + "\r\n";
    text += std::string("\0\0\0garbage\xFF\xFE\r\n", 14);
    text += "[S]\r\nlong=second\r\nkey=last";
    auto file = dir / "bad.ini";
    WriteRaw(file, text);

    IniFile ini(file);
    EXPECT_FALSE(ini.loadFailed());
    EXPECT_EQ(ini.ReadString("S", "long", "").size(), huge.size());
    EXPECT_EQ(ini.ReadString("S", "key", "none"), "none");  // in the second [S]: never seen
    // The key goes into the first [S], the one that reads look at, so a fresh IniFile finds it.
    ASSERT_TRUE(ini.WriteString("S", "key", "1"));
    EXPECT_EQ(IniFile(file).ReadString("S", "key", ""), "1");
    EXPECT_NE(ReadAll(file).find("garbage"), std::string::npos);
}

TEST(IniFile, MissingFileReadsEmptyAndFirstWriteCreatesIt) {
    TempDir dir;
    auto file = dir / "new.ini";
    IniFile ini(file);
    // A missing file is an empty configuration, not a load failure, so writing stays allowed.
    EXPECT_FALSE(ini.loadFailed());
    EXPECT_EQ(ini.ReadInteger("A", "b", 3), 3);
    ASSERT_TRUE(ini.WriteInteger("A", "b", 4));
    EXPECT_EQ(ReadAll(file), "[A]\r\nb=4\r\n");
}

TEST(IniFile, UnreadableFileIsNeverReplaced) {
    TempDir dir;
    auto folderNamedLikeAFile = dir / "config.ini";
    // A folder exists under the name but can't be read as a file. That is a load failure, and it
    // blocks later writes.
    std::filesystem::create_directory(folderNamedLikeAFile);
    IniFile ini(folderNamedLikeAFile);
    EXPECT_TRUE(ini.loadFailed());
    EXPECT_FALSE(ini.WriteString("A", "b", "c"));
    EXPECT_TRUE(std::filesystem::is_directory(folderNamedLikeAFile));
}

TEST(IniFile, BatchedWritesSaveOnce) {
    TempDir dir;
    auto file = dir / "batch.ini";
    IniFile ini(file);
    ini.BeginUpdate();
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(ini.WriteInteger("S", "K" + std::to_string(i), i));
    // Until EndUpdate the changes live in memory alone, so not even the file exists yet.
    EXPECT_FALSE(std::filesystem::exists(file));
    ASSERT_TRUE(ini.EndUpdate());
    EXPECT_EQ(IniFile(file).ReadInteger("S", "k49", 0), 49);
}

TEST(IniFile, FailedWriteLeavesFileAndMemoryUnchanged) {
    TempDir dir;
    auto file = dir / "keep.ini";
    WriteRaw(file, "[A]\r\nx=1\r\n");
    IniFile ini(file);
    platform::SetAtomicWriteFailureAfterForTest(3);
    auto result = ini.WriteString("A", "x", "2");
    platform::SetAtomicWriteFailureAfterForTest(-1);
    EXPECT_FALSE(result);
    EXPECT_EQ(ReadAll(file), "[A]\r\nx=1\r\n");
    // Memory must go back to the old value too, or later reads would disagree with the disk.
    EXPECT_EQ(ini.ReadString("A", "x", ""), "1");
}

TEST(IniFile, ParseIniIntegerBounds) {
    struct Case { const char* text; std::optional<std::int32_t> expected; };
    // Decimal text must fit a signed 32-bit value, while hex may use all 32 bits and wraps, so
    // 0xFFFFFFFF is -1. A prefix without digits or a doubled sign is no number.
    const Case cases[] = {
        {"2147483647", 2147483647}, {"2147483648", std::nullopt}, {"-2147483648", INT32_MIN},
        {"0xFFFFFFFF", -1}, {"0x100000000", std::nullopt}, {" 12 ", 12}, {"12a", std::nullopt},
        {"", std::nullopt}, {"+7", 7}, {"--1", std::nullopt}, {"0x", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::ParseIniInteger(c.text), c.expected) << c.text;
}

}  // namespace

// The format label check, the check of a formatted disk on its first sectors, and the split of
// the namespace sizes.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "FormatLabel.h"
#include "Formatter.h"
#include "TempDir.h"
#include "NamespaceCommands.h"
#include "VerifyFormat.h"

namespace fabtool::engine {
namespace {

// Pins the length limits from both sides: 11 characters pass and 12 fail for FAT32, 32 pass and 33
// fail for NTFS. An empty label is accepted with a known file system, so the last row fails for
// its file system alone.
TEST(CheckFormatLabel, RefusesWhatWouldReachTheToolsBroken) {
    struct Case {
        int fileSystem;
        std::string label;
        bool ok;
    };
    const Case cases[] = {
        {kFormatFat32, "", true},
        {kFormatFat32, "DATA 01", true},
        {kFormatFat32, "ABCDEFGHIJK", true},
        {kFormatFat32, "ABCDEFGHIJKL", false},              // 12 characters
        {kFormatExfat, "ABCDEFGHIJKL", false},
        {kFormatNtfs, std::string(32, 'N'), true},
        {kFormatNtfs, std::string(33, 'N'), false},
        {kFormatNtfs, "A\r\nB", false},                     // line break
        {kFormatFat32, "A\tB", false},
        {kFormatFat32, "-n", false},                        // looks like an option
        {kFormatFat32, "A/B", false},
        {kFormatFat32, "A\"B", false},
        {kFormatFat32, "A*B", false},
        {kFormatFat32, "caf\xC3\xA9", false},               // not ASCII
        {3, "", false},                                     // unknown file system
    };
    // CheckFormatLabel returns a value when it refuses, hence the negation against ok.
    for (const auto& c : cases)
        EXPECT_EQ(!CheckFormatLabel(c.fileSystem, c.label).has_value(), c.ok) << c.fileSystem << " \"" << c.label << "\"";
}

TEST(FormatDiskWithTools, RefusedRequestsTouchNeitherTheDriveNorTheScript) {
    TempDir dir;
    struct Case {
        int fileSystem;
        std::string label;
    };
    // One request with an unknown file system, one with a line break in the label and one with a
    // label over the NTFS limit; each must be refused before the identity is asked.
    for (const Case& c : {Case{3, ""}, Case{kFormatFat32, "TWO\nLINES"}, Case{kFormatNtfs, std::string(40, 'L')}}) {
        FormatJob job;
        job.fileSystem = c.fileSystem;
        job.label = c.label;
        job.scriptPath = dir / "Port0_format.txt";
        // With the script kept, its absence below means it was not written, rather than removed
        // after use.
        job.keepScript = true;
        bool identityAsked = false;
        FormatDisk disk;
        disk.devicePath = "/dev/null";
        disk.backingPath = "/dev/null";
        disk.confirmIdentity = [&]() -> platform::Expected<void> {
            identityAsked = true;
            return {};
        };
        // Tools that would fail loudly if they ever ran.
        FormatTools tools{"/nonexistent/sfdisk", "/nonexistent/mkfs.vfat", "/nonexistent/mkfs.ntfs", "/nonexistent/mkfs.exfat"};
        EXPECT_FALSE(FormatDiskWithTools(disk, job, tools).ok());
        EXPECT_FALSE(identityAsked);
        EXPECT_FALSE(std::filesystem::exists(job.scriptPath));
    }
}

// The request itself is acceptable here, so the identity check is what stops it. Its error text
// must come back unchanged, and no script may exist by then.
TEST(FormatDiskWithTools, ADiskThatIsNotTheDriveUnderTestIsRefusedBeforeTheScript) {
    TempDir dir;
    FormatJob job;
    job.scriptPath = dir / "Port0_format.txt";
    FormatDisk disk;
    disk.devicePath = "/dev/null";
    disk.confirmIdentity = []() -> platform::Expected<void> { return platform::MakeError("another drive"); };
    const auto result = FormatDiskWithTools(disk, job, FormatTools{"/nonexistent/sfdisk", "", "", ""});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "another drive");
    EXPECT_FALSE(std::filesystem::exists(job.scriptPath));
}

// A disk image of a few sectors, by LBA.
struct Disk {
    // A sector that was not set reads as zeros, so a test fills in only the sectors it cares
    // about.
    std::map<std::uint32_t, std::array<std::uint8_t, 512>> sectors;
    int failReads = 0;   // the first reads that fail
    // Counts failed reads too, which lets a test check the number of tries.
    int reads = 0;
    // Creates a zeroed sector on first use. References stay valid when further sectors are added,
    // as map entries do not move.
    std::array<std::uint8_t, 512>& At(std::uint32_t lba) { return sectors[lba]; }
    // The reader holds a pointer to this object, so the Disk must outlive it, and reads through
    // any copy advance the same counter.
    SectorReader Reader() {
        return [this](std::uint32_t lba, std::uint32_t count, std::uint8_t* out) {
            // With failReads 2, the reads numbered 0 and 1 fail and the third succeeds.
            if (reads++ < failReads) return false;
            for (std::uint32_t i = 0; i < count; ++i) {
                auto it = sectors.find(lba + i);
                if (it == sectors.end()) std::memset(out + i * 512, 0, 512);
                else std::memcpy(out + i * 512, it->second.data(), 512);
            }
            return true;
        };
    }
};

void Sign(std::array<std::uint8_t, 512>& s) {
    s[510] = 0x55;
    s[511] = 0xAA;
}

// Copies the text without its terminator, leaving the bytes after it as they were.
void Put(std::array<std::uint8_t, 512>& s, std::size_t at, const char* text) { std::memcpy(s.data() + at, text, std::strlen(text)); }

// Fills the first table entry at 446: the type goes to 446 + 4 and the start to 446 + 8, lowest
// byte first. A start of 2048 is stored as 00 08 00 00. The signature is needed too, or
// VerifyFormat stops before it looks at the entry.
void Partition(Disk& disk, std::uint8_t type, std::uint32_t start) {
    auto& mbr = disk.At(0);
    Sign(mbr);
    mbr[446] = 0x00;
    mbr[450] = type;
    for (int i = 0; i < 4; ++i) mbr[454 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(start >> (8 * i));
}

TEST(VerifyFormat, ReadsTheFileSystemOfTheFirstPartition) {
    struct Case {
        const char* name;
        std::uint8_t type;
        std::size_t at;
        const char* text;
        std::uint8_t fsCode;
        int fileSystem;
    };
    // The exFAT text starts at 3, which puts "XFAT" at 4, where VerifyFormat looks for it.
    const Case cases[] = {
        {"FAT32", 0x0C, 82, "FAT32   ", kFsCodeFat32, kFormatFat32},
        {"NTFS", 0x07, 3, "NTFS    ", kFsCodeNtfs, kFormatNtfs},
        {"exFAT", 0x07, 3, "EXFAT   ", kFsCodeExfat, kFormatExfat},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Disk disk;
        Partition(disk, c.type, 2048);
        Sign(disk.At(2048));
        Put(disk.At(2048), c.at, c.text);
        // VerifyFormat reads the count at byte 1000 of its two-sector buffer, which is byte 488 of
        // sector 2049. The value is set in each case but checked only for FAT32, the one branch
        // that reads it.
        disk.At(2049)[1000 - 512] = 0x34;   // the FSInfo free count of FAT32
        const FormatCheck check = VerifyFormat(disk.Reader(), [](int) {});
        EXPECT_EQ(check.result, kVerifyPassed);
        EXPECT_EQ(check.fsCode, c.fsCode);
        EXPECT_EQ(check.partitionStart, 2048u);
        EXPECT_EQ(check.partitionType, c.type);
        EXPECT_EQ(FormatMatches(check, c.fileSystem), kVerifyPassed);
        if (c.fsCode == kFsCodeFat32) {
            EXPECT_EQ(check.fat32FreeClusters, 0x34u);
        }
    }
}

// Byte 446 is 0x00 and the type is a known one, so both would pass for an entry; the FAT text at
// 82 is what makes VerifyFormat skip the table. FormatMatches then leaves the partition type out,
// because the start is 0.
TEST(VerifyFormat, AVolumeWithoutPartitionTableIsFoundAtSectorZero) {
    Disk disk;
    Sign(disk.At(0));
    disk.At(0)[450] = 0x0C;   // what a FAT boot sector happens to hold there is no partition entry
    Put(disk.At(0), 82, "FAT32   ");
    const FormatCheck check = VerifyFormat(disk.Reader(), [](int) {});
    EXPECT_EQ(check.result, kVerifyPassed);
    EXPECT_EQ(check.partitionStart, 0u);
    EXPECT_EQ(check.fsCode, kFsCodeFat32);
    EXPECT_EQ(FormatMatches(check, kFormatFat32), kVerifyPassed);
}

TEST(VerifyFormat, WrongFileSystemOrPartitionTypeIsABadLayout) {
    Disk ntfs;
    Partition(ntfs, 0x07, 2048);
    Sign(ntfs.At(2048));
    Put(ntfs.At(2048), 3, "NTFS    ");
    // The check itself passes with the NTFS code; the refusal comes from FormatMatches, which
    // expects the FAT32 code.
    EXPECT_EQ(FormatMatches(VerifyFormat(ntfs.Reader(), [](int) {}), kFormatFat32), kVerifyBadLayout);

    // exFAT in a partition typed FAT32: a host would not mount it.
    Disk mistyped;
    Partition(mistyped, 0x0C, 2048);
    Sign(mistyped.At(2048));
    Put(mistyped.At(2048), 3, "EXFAT   ");
    // Here the file-system code agrees, so the type alone decides: 0x0C where exFAT needs 0x07.
    EXPECT_EQ(FormatMatches(VerifyFormat(mistyped.Reader(), [](int) {}), kFormatExfat), kVerifyBadLayout);

    Disk blank;   // never formatted: no signature
    EXPECT_EQ(VerifyFormat(blank.Reader(), [](int) {}).result, kVerifyBadLayout);

    // Table and signatures are in order, but no file-system text is present, so VerifyFormat falls
    // through to its last branch.
    Disk unknown;
    Partition(unknown, 0x07, 2048);
    Sign(unknown.At(2048));
    EXPECT_EQ(VerifyFormat(unknown.Reader(), [](int) {}).result, kVerifyBadLayout);
}

TEST(VerifyFormat, ReadsSectorZeroThreeTimesAHundredMillisecondsApart) {
    Disk disk;
    Partition(disk, 0x0C, 2048);
    Sign(disk.At(2048));
    Put(disk.At(2048), 82, "FAT32   ");
    std::vector<int> waits;
    // Two failures use up the first two tries of sector 0. The third succeeds, and the read at
    // 2048 is the fourth. Waits come only before a repeated try, hence two of them.
    disk.failReads = 2;
    EXPECT_EQ(VerifyFormat(disk.Reader(), [&](int ms) { waits.push_back(ms); }).result, kVerifyPassed);
    EXPECT_EQ(waits, (std::vector<int>{100, 100}));

    Disk dead;
    // More failures than there are tries; exactly three reads also shows that the partition start
    // is not read after sector 0 fails.
    dead.failReads = 100;
    EXPECT_EQ(VerifyFormat(dead.Reader(), [](int) {}).result, kVerifyReadFailed);
    EXPECT_EQ(dead.reads, 3);
}

TEST(SplitSlcNamespace, SizesOfTheFirstMethod) {
    struct Case {
        std::uint64_t total;
        std::uint32_t percent;
        std::uint32_t align;
        SlcSplit expected;
    };
    // The first size follows from a third of the percentage share: 25% of 2000000 is 500000, a
    // third is 166666, and 40 whole units of 4096 make 163840. The second size there is the
    // remaining 1500000. In the first row the third is 100, cut to 96 by the unit of 8, and the
    // remaining 700 becomes 696. At 100 percent the first size stays 666666, which is no multiple
    // of 4096.
    const Case cases[] = {
        {1000, 30, 8, {96, 696}},
        {2000000, 25, 4096, {163840, 1500000}},
        {2000000, 0, 4096, {0, 2000000}},
        {2000000, 100, 4096, {666666, 0}},
        {2000000, 25, 1000000, {166666, 1500000}},   // a unit larger than the SLC part leaves it
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitSlcNamespace(c.total, c.percent, c.align), c.expected) << c.total << " " << c.percent;
}

}  // namespace
}  // namespace fabtool::engine

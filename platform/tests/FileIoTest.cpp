/*
 * Checks that an atomic write either replaces a file completely or leaves the old content alone,
 * and that a bounded read refuses anything over its limit. Each test works in its own TempDir, so
 * counting the folder's entries also shows whether a temporary file stayed behind.
 */
#include "platform/FileIo.h"

#include <gtest/gtest.h>

#include <fstream>

#include "TempDir.h"
#include "TestFiles.h"

namespace {

using fabtest::ReadAll;

TEST(WriteFileAtomic, ReplacesWholeFile) {
    TempDir dir;
    auto file = dir / "result.bin";
    // Longer than the second text on purpose: an overwrite without truncation would leave a tail
    // after "second".
    ASSERT_TRUE(platform::WriteFileAtomic(file, std::string_view("first version, longer")));
    ASSERT_TRUE(platform::WriteFileAtomic(file, std::string_view("second")));
    EXPECT_EQ(ReadAll(file), "second");
    // No temporary files are left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(WriteFileAtomic, InterruptedWriteLeavesTheOldFile) {
    TempDir dir;
    auto file = dir / "result.bin";
    ASSERT_TRUE(platform::WriteFileAtomic(file, std::string_view("old content")));
    platform::SetAtomicWriteFailureAfterForTest(4);
    auto result = platform::WriteFileAtomic(file, std::string_view("new content that is cut"));
    // The failure setting outlives the call, so it is switched off before anything else writes.
    platform::SetAtomicWriteFailureAfterForTest(-1);
    EXPECT_FALSE(result);
    EXPECT_NE(result.error().find("interrupted"), std::string::npos);
    EXPECT_EQ(ReadAll(file), "old content");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(WriteFileAtomic, MissingFolderIsAClearError) {
    TempDir dir;
    auto result = platform::WriteFileAtomic(dir / "no/such/folder/x.bin", std::string_view("x"));
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("x.bin"), std::string::npos);
}

TEST(ReadFileBytes, RefusesFilesOverTheBound) {
    TempDir dir;
    auto file = dir / "big.bin";
    // The temporary stream closes at the end of this statement, so all 101 bytes are on disk
    // before the reads. The bound is inclusive.
    std::ofstream(file, std::ios::binary) << std::string(101, 'a');
    EXPECT_FALSE(platform::ReadFileBytes(file, 100));
    auto ok = platform::ReadFileBytes(file, 101);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->size(), 101u);
    EXPECT_FALSE(platform::ReadFileBytes(dir / "missing.bin", 100));
}

}  // namespace

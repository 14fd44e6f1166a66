/*
 * Checks that the file helpers resolve relative names against gWorkingDirectory and not against
 * the process's current directory. The fixture keeps two scratch folders, one recorded as the
 * directory of init and one that is current while the test runs, so a file in the wrong place is
 * noticed. Results are read back as raw bytes, and failures are expected as a return of 0.
 */
#include "frame/FileHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/MessageService.h"
#include "TestSupport.h"

namespace fabprobe {
namespace {

// Binary mode keeps carriage returns visible; a file that cannot be opened reads as an empty
// string.
std::string Read(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Relative files stay in the directory of init even after the process moved elsewhere, and
// the helpers never move the process's current directory themselves.
class FileHelpers : public ::testing::Test {
protected:
    void SetUp() override {
        gWorkingDirectory = initFolder_.path().string();
        // Created second, so this folder and not initFolder_ is the current directory during the
        // test.
        elsewhere_ = std::make_unique<test::ScratchFolder>();
    }
    void TearDown() override {
        elsewhere_.reset();
        // The directory is a global, so it is cleared to keep this folder's path out of later
        // tests.
        gWorkingDirectory.clear();
    }
    test::ScratchFolder initFolder_;
    std::unique_ptr<test::ScratchFolder> elsewhere_;
};

TEST_F(FileHelpers, RelativePathsHangOffTheDirectoryOfInit) {
    const std::string text = "DgISP";
    ASSERT_EQ(saveBinFile("DgISP.bin", reinterpret_cast<const std::uint8_t*>(text.data()), 5), 1);
    EXPECT_EQ(Read(initFolder_.path() / "DgISP.bin"), "DgISP");
    EXPECT_FALSE(std::filesystem::exists(elsewhere_->path() / "DgISP.bin"));
    EXPECT_EQ(std::filesystem::current_path(), elsewhere_->path());

    EXPECT_EQ(chkFileExists("DgISP.bin"), 1);
    EXPECT_EQ(chkPathExists("DgISP.bin"), 1);
    std::uint32_t size = 0;
    EXPECT_EQ(getSizeOfFile("DgISP.bin", &size), 1);
    EXPECT_EQ(size, 5u);
    std::vector<std::uint8_t> loaded(8, 0xAA);
    // Skipping 2 of the 5 bytes leaves 3, fewer than the 8 asked for, and the call still succeeds.
    EXPECT_EQ(loadFile(loaded.data(), "DgISP.bin", 2, 8), 1);
    EXPECT_EQ(std::string(loaded.begin(), loaded.begin() + 3), "ISP");
    EXPECT_EQ(loaded[3], 0xAA) << "a shorter file fills only what it has";
}

TEST_F(FileHelpers, MissingFilesAnswerZeroWithoutABox) {
    platform::RecordingMessageSink boxes;
    std::uint32_t size = 0;
    std::vector<std::uint8_t> buffer(4);
    EXPECT_EQ(chkFileExists("missing.bin"), 0);
    EXPECT_EQ(loadFile(buffer.data(), "missing.bin", 0, 4), 0);
    EXPECT_EQ(getSizeOfFile("missing.bin", &size), 0);
    // A missing parent folder makes the save fail; it is not created.
    EXPECT_EQ(saveBinFile("NoSuchFolder\\x.bin", buffer.data(), 4), 0);
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(FileHelpers, TextFilesEndLinesWithCarriageReturns) {
    const std::string text = "a\nb\n";
    // The length counts the bytes before conversion: 4 go in and 6 reach the disk.
    ASSERT_EQ(saveTextFile("t.txt", reinterpret_cast<const std::uint8_t*>(text.data()), 4), 1);
    EXPECT_EQ(Read(initFolder_.path() / "t.txt"), "a\r\nb\r\n");
    EXPECT_EQ(appendTextFile("t.txt", "c"), 1);
    EXPECT_EQ(Read(initFolder_.path() / "t.txt"), "a\r\nb\r\nc");
}

TEST_F(FileHelpers, LogDumpsAreTimeStampedUnderLog) {
    platform::FakeClock clock(platform::LocalTime{2019, 3, 5, 14, 7, 9, 0, 2});
    platform::ScopedClock installed(clock);
    // Single-digit parts are padded to two digits, so 14:07:09 on 5 March becomes 0305140709 after
    // the year.
    EXPECT_EQ(LogBinPath("PtestStatus"), ".\\LOG\\PtestStatus20190305140709.bin");
    const std::uint8_t bytes[] = {1, 2, 3};
    EXPECT_EQ(saveLogBin("PtestStatus", bytes, 3), 0) << "the LOG folder is not created";
    std::filesystem::create_directory(initFolder_.path() / "LOG");
    EXPECT_EQ(saveLogBin("PtestStatus", bytes, 3), 1);
    EXPECT_EQ(Read(initFolder_.path() / "LOG" / "PtestStatus20190305140709.bin"), "\x01\x02\x03");
}

}  // namespace
}  // namespace fabprobe

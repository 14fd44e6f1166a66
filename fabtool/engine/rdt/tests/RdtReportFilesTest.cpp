/*
 * Checks where RDT reports are written, how they are named and when nothing is written. Records
 * from the golden builder go through WriteRdtReport, and the file read back is compared with the
 * text that the formatting functions give for the same record. Path functions are also called
 * alone, which tests naming without touching the disk. The fixture creates the report folder
 * first, because a missing folder makes a write fail.
 */
#include "RdtReportFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "RdtRecordFixture.h"
#include "TempDir.h"

namespace fabtool {
namespace {

using testing::GoldenRecord;

// Binary mode keeps the "\r\n" line ends as they are in the file. A file that cannot be opened
// yields an empty string.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class RdtReportFiles : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(tool.path() / "RDT File"); }
    TempDir tool;
};

TEST_F(RdtReportFiles, WorkerFileNamesByOptionWithThePortIndex) {
    const auto record = GoldenRecord(25, 25, 0x0082).bytes();
    struct Case { RdtWorkerReportOptions options; const char* name; bool flashLine; };
    const Case cases[] = {
        {{.saveBrisvelLog = true, .enabledPemuLog = true}, "Port0_RDT_Brisvel.txt", false},
        {{.enabledPemuLog = true}, "Port0_RDT_Pemu.txt", false},
        {{}, "SN 01  _RDT.txt", true},
    };
    // The first case sets both options and still expects the Brisvel name, so that option wins
    // over the Pemu one. With neither set, the serial names the file and its trailing spaces are
    // kept.
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteRdtReport(tool.path(), c.options, 0, "SN 01  ", record, "B47R-TEST")) << c.name;
        const std::string text = ReadFile(tool.path() / "RDT File" / c.name);
        EXPECT_EQ(text.find("B47R-TEST") != std::string::npos, c.flashLine) << c.name;
        EXPECT_NE(text.find("\r\nHighest Recoreded Temperature = 61'C\r\n"), std::string::npos);
    }
    // The Brisvel file is the plain layout; only the Pemu log leaves out the flash part.
    EXPECT_EQ(ReadFile(tool.path() / "RDT File" / "Port0_RDT_Brisvel.txt"),
              RdtWorkerReportText(DecodeRdtRecord(record), "B47R-TEST", true));
    EXPECT_EQ(RdtWorkerReportPath(tool.path(), {.saveBrisvelLog = true}, 11, "")->filename(), "Port11_RDT_Brisvel.txt");
}

TEST_F(RdtReportFiles, AnExistingReportIsReplacedWhole) {
    const auto path = tool.path() / "RDT File" / "A1_RDT.txt";
    // The old content is made far longer than a report, so a write that did not truncate would
    // leave a tail of x and fail the comparison.
    std::ofstream(path) << std::string(100000, 'x');
    ASSERT_TRUE(WriteRdtReport(tool.path(), {}, 3, "A1", GoldenRecord(0, 0, 0).bytes(), std::nullopt));
    EXPECT_EQ(ReadFile(path), RdtWorkerReportText(DecodeRdtRecord(GoldenRecord(0, 0, 0).bytes()), std::nullopt, false));
    EXPECT_FALSE(WriteRdtReport(tool.path(), {}, 3, "A1", {}, std::nullopt));  // no record: nothing written
}

TEST_F(RdtReportFiles, OqunReportGoesToTheLogFolderOnlyWhenItExists) {
    RdtWorkerReportOptions options{.saveOqunLog = true, .rdtLogPath = (tool.path() / "Oqun").string()};
    // A missing log folder yields no path at all, and the write then returns false instead of
    // creating the folder. Once the folder exists, the file is the serial plus ".txt", without the
    // "_RDT" ending.
    EXPECT_FALSE(RdtWorkerReportPath(tool.path(), options, 0, "S1"));
    EXPECT_FALSE(WriteRdtReport(tool.path(), options, 0, "S1", GoldenRecord(0, 0, 0).bytes(), std::nullopt));
    std::filesystem::create_directories(tool.path() / "Oqun");
    ASSERT_TRUE(WriteRdtReport(tool.path(), options, 0, "S1", GoldenRecord(0, 0, 0).bytes(), std::nullopt));
    EXPECT_TRUE(std::filesystem::exists(tool.path() / "Oqun" / "S1.txt"));
    // The Oqun folder still exists here, so it is the empty setting alone that leaves the report
    // without a path.
    options.rdtLogPath.clear();
    EXPECT_FALSE(RdtWorkerReportPath(tool.path(), options, 0, "S1"));
}

TEST_F(RdtReportFiles, DriveSerialsCannotLeaveTheReportFolder) {
    struct Case { std::string serial; std::string name; };
    // Dots, slashes, backslashes, colons and control characters each become one underscore:
    // "..\..\" turns into six. A NUL ends the serial, which is why that case passes its length of
    // 5 explicitly, and anything after 20 characters is cut.
    const Case cases[] = {
        {"..\\..\\Config\\X", "______Config_X_RDT.txt"},
        {"../../etc/passwd", "______etc_passwd_RDT.txt"},
        {"C:AUX\x01\x7F", "C_AUX___RDT.txt"},
        {std::string("AB\0CD", 5), "AB_RDT.txt"},
        {"123456789012345678901234", "12345678901234567890_RDT.txt"},
        {"SN 01  ", "SN 01  _RDT.txt"},  // trailing spaces stay
    };
    for (const Case& c : cases) {
        const auto path = RdtPageReportPath(tool.path(), c.serial);
        EXPECT_EQ(path.filename().string(), c.name) << c.serial;
        // The parent is compared as well, since a separator left in the name would move the file
        // to another folder.
        EXPECT_EQ(path.parent_path(), tool.path() / "RDT File");
    }
}

TEST_F(RdtReportFiles, PageReportWritesWhatThePageShowsAndAMissingFolderIsSkipped) {
    RdtPageView page;
    ShowRdtError(page, "Cannot Find RDT Block");
    ASSERT_TRUE(SaveRdtReportText(tool.path(), "P7", page));
    EXPECT_EQ(ReadFile(tool.path() / "RDT File" / "P7_RDT.txt"), RdtPageReportText(page));
    // With the folder removed, saving reports false and does not fall back to another place.
    std::filesystem::remove_all(tool.path() / "RDT File");
    EXPECT_FALSE(SaveRdtReportText(tool.path(), "P7", page));
}

}  // namespace
}  // namespace fabtool

/*
 * Follows a port's stored read result into the page view. A status with an error must leave just a
 * red text on the page, while a good one shows the record and the version from the status. The
 * sort tests then reorder the detail lines and go back to the stored order, which shows that
 * sorting works on a copy. Each test fills its own RdtPortTables, so none depends on another.
 */
#include "RdtPageFlow.h"

#include <gtest/gtest.h>

#include <cstring>

#include "RdtRecordFixture.h"

namespace fabtool {
namespace {

// Builds a port status: code in byte 0, library code in byte 1, version from byte 2 and message
// from byte 11. "Q0100_RDT" has nine characters and fills bytes 2 to 10 exactly; a longer version
// would run into the message.
std::vector<std::uint8_t> Status(int code, int library, const char* version, const char* message) {
    std::vector<std::uint8_t> s(kRdtPortStatusSize, 0);
    s[0] = static_cast<std::uint8_t>(code);
    s[1] = static_cast<std::uint8_t>(library);
    std::memcpy(&s[2], version, std::strlen(version));
    std::memcpy(&s[11], message, std::strlen(message));
    return s;
}

TEST(RdtPageFlow, AFailedReadShowsOnlyItsRedText) {
    struct Case { int code, library; const char* message; const char* text; };
    // With code 32 the text comes from the library code, and an unknown one such as 9 is shown in
    // hex. With code 5 it is the status message itself.
    const Case cases[] = {
        {32, 2, "", "Cannot Find RDT Block"},
        {32, 9, "", "(0x09) : Unknown Fail"},
        {5, 0, "Read Drive Info Fail", "Read Drive Info Fail"},
    };
    for (const Case& c : cases) {
        RdtPortTables tables;
        // The stored record has entries and the status a version, so the empty fields checked
        // below show that the error keeps both off the page.
        tables.Store(7, testing::GoldenRecord(25, 25, 0).bytes(), {}, Status(c.code, c.library, "Q0100", c.message));
        RdtPageView page;
        ShowStoredPortRdtResult(page, tables, 7, {});
        EXPECT_EQ(page.result, c.text);
        EXPECT_EQ(page.resultColour, RdtTextColour::Red);
        EXPECT_TRUE(page.settingRows.empty());
        EXPECT_TRUE(page.badInfoLines.empty());
        EXPECT_EQ(page.firmwareVersion, "");
    }
}

TEST(RdtPageFlow, ARecordWithTheWorkersVersionAndItsSortedDetail) {
    RdtPortTables tables;
    tables.Store(3, testing::GoldenRecord(25, 25, 0).bytes(), {}, Status(0, 0, "Q0100_RDT", ""));
    RdtPageView page;
    ShowStoredPortRdtResult(page, tables, 3, {});
    EXPECT_EQ(page.result, "RDT Pass");
    EXPECT_EQ(page.firmwareVersion, "Q0100_RDT");
    // Searches again on each call, because a sort rewrites the lines. It finds the rule of 112
    // characters that starts with dashes and returns the line below it, so both must be there.
    const auto firstEntry = [&] {
        const auto at = std::find_if(page.badInfoLines.begin(), page.badInfoLines.end(),
                                     [](const std::string& l) { return l.rfind("----------", 0) == 0 && l.size() == 112; });
        return *(at + 1);
    };
    // The 23 characters cover the fail type and, right-aligned in columns 19 to 22, the entry's
    // running number.
    EXPECT_EQ(firstEntry().substr(0, 23), "Erase Fail 1          1");

    // "Sort by Fail Type": the program failures (type 1) follow all erase failures.
    ASSERT_TRUE(SortStoredPortRdtDetail(page, tables, 3, 1, {}));
    EXPECT_EQ(firstEntry().substr(0, 23), "Erase Fail 1          1");
    const auto program = std::find_if(page.badInfoLines.begin(), page.badInfoLines.end(),
                                      [](const std::string& l) { return l.rfind("Program Fail 1", 0) == 0; });
    ASSERT_NE(program, page.badInfoLines.end());
    EXPECT_EQ(program->substr(19, 4), "  22");  // the 21 erase failures come first
    // "No Sorting" shows the stored order again; the stored copy itself never moved.
    ASSERT_TRUE(SortStoredPortRdtDetail(page, tables, 3, 0, {}));
    const auto again = std::find_if(page.badInfoLines.begin(), page.badInfoLines.end(),
                                    [](const std::string& l) { return l.rfind("Program Fail 1", 0) == 0; });
    // Back in second place, where the stored record has it; after the sort it stood at 22.
    EXPECT_EQ(again->substr(19, 4), "   2");

    // A direct read's own copy sorts the same way.
    const auto record = testing::GoldenRecord(25, 25, 0).bytes();
    // Here the record is passed in directly and is const, so the sort cannot reorder the caller's
    // bytes.
    ASSERT_TRUE(SortRdtDetail(page, record, 1, {}));
    EXPECT_EQ(std::find_if(page.badInfoLines.begin(), page.badInfoLines.end(),
                           [](const std::string& l) { return l.rfind("Program Fail 1", 0) == 0; })->substr(19, 4),
              "  22");

    // The sort goes by the count shown on the page: with "0" there it refuses, though the stored
    // record still has its 25 entries.
    page.entryCountText = "0";
    EXPECT_FALSE(SortStoredPortRdtDetail(page, tables, 3, 5, {}));
}

}  // namespace
}  // namespace fabtool

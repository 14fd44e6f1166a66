/*
 * Compares the error code texts character for character, spelling and line ends included, since
 * the strings themselves are the result. Step and sub-code lines come from a one-byte code, and a
 * library section needs an API code and a detail byte. A section also names the table that belongs
 * under it, so both parts of the result are checked. The reference lists are tested from the other
 * side: the full range of 256 codes is walked to prove which ones have a description.
 */
#include "ErrorCodeTexts.h"

#include <gtest/gtest.h>

namespace fabtool {
namespace {

TEST(ErrorCodeTexts, StepLinesKeepTheirOwnFormsAndFallBack) {
    struct Case { std::uint8_t code; const char* line; };
    // The rows cover the different spellings of the code, with and without 0x and with and without
    // a space before the bracket. A code without a row falls back to one shared text that still
    // shows its value.
    const Case cases[] = {
        {0x01, "STEP : Init Memory Fail (0x01)\r\n"},
        {0x31, "STEP : Check RDT Result Fail (0x31)\r\n"},
        {0x51, "STEP : Write MPInfo Fail (51)\r\n"},             // no "0x" in this one
        {0x52, "STEP : Download eFuse Fail(52)\r\n"},
        {0x70, "STEP : Clear Smart (0x70)\r\n"},
        {0xF0, "STEP : TimeOut Fail (0xF0)\r\n"},
        {0x00, "STEP : Unkown Fail (0x00)\r\n"},               // before the first step
        {0x67, "STEP : Unkown Fail (0x67)\r\n"},               // the format step has no row
        {0xAB, "STEP : Unkown Fail (0xAB)\r\n"},
    };
    // The cast makes a failure message print the code as a number; a uint8_t would be streamed as
    // a character.
    for (const Case& c : cases) EXPECT_EQ(MajorStepLine(c.code), c.line) << int(c.code);
}

TEST(ErrorCodeTexts, SubLinesWithFallbackAndCodesWithoutLine) {
    struct Case { std::uint8_t code; std::uint8_t flags; const char* line; };
    // An unlisted code such as 0xFF still gives a line with its number, while 0x42 to 0x44 give an
    // empty text, so a caller can tell the two apart. For 0x41 the flags choose the wording: 1 is
    // SLC, 2 is TLC, and both 3 and 0 give the combined text. 0xFD has low bits 01 and therefore
    // reads as SLC.
    const Case cases[] = {
        {0x00, 0, "ERROR : (0x00)"},
        {0x08, 0, "ERROR : Flash Connect Fail (0x08)"},
        {0x29, 0, "ERROR : Device is Not 4CH Fail (0x29)\r\nCurrent Only Support 4Ch 1Way/2Way/4Way Configuration!"},
        {0x2C, 0, "ERROR : RDT Result no exist(No RDT Signature)(0x2C)"},
        {0x41, 1, "/(41)RDT Check SLC tProg Fail"},
        {0x41, 2, "/(41)RDT Check TLC tProg Fail"},
        {0x41, 3, "/(41)RDT Check TLC & SLC tProg Fail"},
        {0x41, 0, "/(41)RDT Check TLC & SLC tProg Fail"},
        {0x41, 0xFD, "/(41)RDT Check SLC tProg Fail"},  // only the low two bits count
        {0x42, 0, ""}, {0x43, 0, ""}, {0x44, 0, ""},
        {0x46, 0, "ERROR : MPInfo Block Singature Mismatch(0x46)"},
        {0xA1, 0, "ERROR : Read Secotr Fail(0xA1)"},
        {0xE1, 0, "ERROR : RDT TLC test loop over max value(0xE1)"},
        {0xFF, 0, "ERROR : (0xFF)"},
    };
    for (const Case& c : cases) EXPECT_EQ(SubCodeLine(c.code, c.flags), c.line) << int(c.code);
}

TEST(ErrorCodeTexts, LibrarySectionsByDetailByte) {
    struct Case { std::uint8_t api, detail; const char* text; DllApiTable table; };
    // The first line follows from the API code, the rest from the detail byte. What an unlisted
    // detail gives depends on the API: 0x01 prints Unknown Fail, 0x02 leaves an empty line and
    // 0x1E adds nothing after its header.
    const Case cases[] = {
        {0x01, 0x02, "(0x01) : _VtlPtestCheckRunMode Report Fail\r\n(0x02) : Issue Read Drive Info Vendor Command Fail\r\n",
         DllApiTable::None},
        {0x01, 0x09, "(0x01) : _VtlPtestCheckRunMode Report Fail\r\n(0x09) : Unknown Fail\r\n", DllApiTable::None},
        {0x02, 0x33, "(0x02) : _VtlDataInVendorCmdReadGlobEraseCnt Report Fail\r\n\r\n", DllApiTable::None},
        {0x07, 0x12, "(0x07) : _VtlPtestFlashConnectivityTest Report Fail\r\n(0x12) : Flash ID is Different with Flash Database\r\n",
         DllApiTable::DieMap},
        {0x07, 0x03, "(0x07) : _VtlPtestFlashConnectivityTest Report Fail\r\n(0x03) : Dll Not Support the Nand Now, Please inform the DLL RD\r\n",
         DllApiTable::None},
        {0x08, 0x0D, "(0x08) : _VtlPtestSetChCeMap Report Fail\r\n(0x0D) :CE Location per CH is different\r\n",
         DllApiTable::DieMap},
        {0x08, 0x10, "(0x08) : _VtlPtestSetChCeMap Report Fail\r\n(0x10) : The Number of CH or CE is Zero\r\nPlease Check Flash ID CH/CE Map",
         DllApiTable::None},
        {0x09, 0x02, "(0x09) : _VtlPtestTranDriveSettingTableToParamTable Report Fail\r\n(0x02) : Calculate SLC Bank Error\r\n",
         DllApiTable::None},
        {0x0B, 0x05, "(0x0B) : _VtlPtestTranRTC Report Fail\r\n\r\n\r\nNotice:Controller issue, need to remount controller or send back to analyze\r\n",
         DllApiTable::None},
        {0x0D, 0x42, "(0x0D) : _VtlPtestTranAdj Report Fail\r\n(0x42) : Unknown Fail\r\n", DllApiTable::DieMap},
        {0x0E, 0x06, "(0x0E) : _VtlPtestCheckRDTReport Report Fail\r\n(0x06) : Read Ram Fail in Step3\r\n", DllApiTable::None},
        {0x0F, 0x07, "(0x0F) : _VtlPtestScanEraseBadBlock Report Fail\r\n\r\n", DllApiTable::None},
        {0x15, 0x02, "(0x15) : _VtlPtestSetDiskCapacity Report Fail\r\n(0x02) : (Sector Per FBlock * MaxDataFBlock) < Total Data Sector\r\n         Disk Size is not Enough to Meet the Required Capacity",
         DllApiTable::GoodBlocksAndBadTables},
        {0x15, 0x77, "(0x15) : _VtlPtestSetDiskCapacity Report Fail\r\n(0x77) : Unknown Fail\r\n",
         DllApiTable::GoodBlocksAndBadTables},
        {0x19, 0x04, "(0x19) : _VtlPtestSaveInfoBlock Report Fail\r\n(0x04) : Erase Block(Index) Fail\r\n", DllApiTable::None},
        {0x1E, 0x01, "(0x1E) : _VtlDataOutVendorCmdProgSpiRom Report Fail\r\n", DllApiTable::None},
        {0x23, 0x01, "(0x23) : _VtlPtestShallowEraseFix Report Fail\r\n(0x01) : Shallow Erase Fix Vendor Command Fail\r\n",
         DllApiTable::None},
        {0x23, 0x03, "(0x23) : _VtlPtestShallowEraseFix Report Fail\r\n(0x03) : Page Read Fail\r\n", DllApiTable::ShallowErase},
        {0x3A, 0x01, "(0x3A) : _VtlPtestCalBadBlockCnt2 Report Fail\r\n(0x01) : Bad Blocks Per Plane Over Threshold\r\n",
         DllApiTable::None},
        // header-only codes, listed and unlisted
        {0x22, 0x01, "", DllApiTable::None}, {0x24, 0x00, "", DllApiTable::None}, {0x2A, 0x00, "", DllApiTable::None},
        {0x2B, 0x00, "", DllApiTable::None}, {0x99, 0x01, "", DllApiTable::None},
    };
    for (const Case& c : cases) {
        // One call supplies both values, so the text and the table are checked for the same pair
        // of codes.
        const DllApiLines lines = DllApiSection(c.api, c.detail);
        EXPECT_EQ(lines.text, c.text) << int(c.api) << "/" << int(c.detail);
        EXPECT_EQ(lines.table, c.table) << int(c.api) << "/" << int(c.detail);
    }
}

TEST(ErrorCodeTexts, ReferenceListsNameExactlyTheirCodes) {
    // Returns the codes that have a description, in ascending order, and checks on the way that
    // row n carries the caption of code n. Rows without a description still have to exist, because
    // the list is indexed by code.
    auto named = [](ErrorCodeList list) {
        std::vector<int> codes;
        const auto rows = ErrorCodeReferenceRows(list);
        EXPECT_EQ(rows.size(), 256u);
        for (int code = 0; code < 256; ++code) {
            // A caption such as 0x0A takes four characters and a terminator, so eight bytes are
            // enough.
            char caption[8];
            std::snprintf(caption, sizeof caption, "0x%.2X", code);
            EXPECT_EQ(rows[static_cast<std::size_t>(code)].code, caption);
            if (!rows[static_cast<std::size_t>(code)].description.empty()) codes.push_back(code);
        }
        return codes;
    };
    // The vectors are compared whole, so the expected codes must be added in ascending order. An
    // extra description fails the test just as a missing one does.
    std::vector<int> expectedSub;
    for (int c = 0x01; c <= 0x3B; ++c) expectedSub.push_back(c);
    expectedSub.insert(expectedSub.end(), {0x40, 0x41});
    for (int c = 0x50; c <= 0x73; ++c) expectedSub.push_back(c);
    expectedSub.insert(expectedSub.end(), {0x90, 0xA0, 0xA1, 0xA2, 0xA3});
    EXPECT_EQ(named(ErrorCodeList::Sub), expectedSub);

    std::vector<int> expectedApi;
    for (int c = 0x01; c <= 0x2A; ++c) expectedApi.push_back(c);
    EXPECT_EQ(named(ErrorCodeList::DllApi), expectedApi);

    // The format step 0x67 has no entry here either, which agrees with the fallback line expected
    // for it in the step test.
    const std::vector<int> expectedMajor = {0x01, 0x10, 0x20, 0x30, 0x31, 0x40, 0x50, 0x51, 0x52, 0x53, 0x54,
                                            0x60, 0x61, 0x62, 0x63, 0x64, 0x66, 0x70, 0x71, 0x72, 0xF0};
    EXPECT_EQ(named(ErrorCodeList::Major), expectedMajor);

    EXPECT_EQ(ErrorCodeDescription(ErrorCodeList::Major, 0x64), "Copy Compare");
    EXPECT_EQ(ErrorCodeDescription(ErrorCodeList::Major, 0x66), "Set PSID/MSID");
    // The reference wording is independent of the line printed for the same code, where 0x08 reads
    // Flash Connect Fail. For 0x41 there is one description, since this lookup takes no flags.
    EXPECT_EQ(ErrorCodeDescription(ErrorCodeList::Sub, 0x08), "DLL not Support the Nand Now or DataBase Mismatch");
    EXPECT_EQ(ErrorCodeDescription(ErrorCodeList::Sub, 0x6B), "QC Num of Power State Fai");
    EXPECT_EQ(ErrorCodeDescription(ErrorCodeList::Sub, 0x41), "RDT check tProg Fail");
    EXPECT_EQ(ErrorCodeDescription(ErrorCodeList::DllApi, 0x1D), "Reset Drive Info");
    // 0x3A lies past the last described API code, 0x2A, and gives an empty description, even
    // though the section lookup has a header for it.
    EXPECT_EQ(ErrorCodeDescription(ErrorCodeList::DllApi, 0x3A), "");
    EXPECT_EQ(ErrorCodeClassName(ErrorCodeList::Major), "Major Procedure");
    EXPECT_EQ(ErrorCodeClassName(ErrorCodeList::Sub), "Sub Error");
    EXPECT_EQ(ErrorCodeClassName(ErrorCodeList::DllApi), "DLL API");
}

}  // namespace
}  // namespace fabtool

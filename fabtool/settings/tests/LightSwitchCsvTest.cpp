/*
 * Exercises loading, saving and packing of light switch CSV documents, which hold a header, tables
 * with a declared item count, and item lines with their options. Most tests write a text to a
 * temporary folder, load it, and compare the parsed document or the saved bytes with what went in.
 * Packing places the item values in a binary image and hands the image CRC to the document, so it
 * has to run before the save that should carry that CRC. The remaining tests feed in malformed
 * text or unwritable documents and expect an error.
 */
#include <gtest/gtest.h>

#include "LightSwitchTestSupport.h"
#include "settings/LightSwitchCsv.h"

namespace fabtool {
namespace {

using testing::ReadText;
using testing::TempFolder;
using testing::WriteText;

// Every kind of item: drop, check and text; hex, decimal and string; shown and hidden; an empty
// value.
const std::string kDocumentBody =
    "VTL-4810-01,,,\r\n"
    "PCIe,4,100h,\r\n"
    "1,Maximum Link Speed,3h,hex,010h,0,4,drop,4,1h/Gen1,2h/Gen2,3h/Gen3,4h/Gen4,\r\n"
    "0,OutputUART,1h,hex,011h,2,1,check,2,0h/Disable,1h/Enable,\r\n"
    "1,Model,ABC,str,020h,0,64,text,0,\r\n"
    "1,Empty,,str,030h,0,32,text,0,\r\n"
    "Power,2,200h,\r\n"
    "1,Idle Time,250,dec,004h,8,16,text,0,\r\n"
    "1,Level,2,0,006h,0,3,1,3,0/Low,1/Mid,2/High,\r\n";

// The text CRC is computed from the body, so the line stays valid if the body is edited; only the
// image CRC is chosen by the caller.
std::string VersionLineDocument(std::uint16_t imageCrc = 0x1234) {
    return kDocumentBody + testing::CrcLineFor(kDocumentBody, imageCrc);
}

TEST(LightSwitchCsv, VersionLineDocumentRoundTripsByteForByte) {
    TempFolder folder;
    WriteText(folder / "in.csv", VersionLineDocument());
    auto document = LoadLightSwitchCsv(folder / "in.csv");
    ASSERT_TRUE(document) << document.error();
    EXPECT_EQ(document->version, "VTL-4810-01");
    ASSERT_EQ(document->tables.size(), 2u);
    EXPECT_EQ(document->tables[0].offset, 0x100u);
    const auto& uart = document->tables[0].items[1];
    // The leading 0 of the OutputUART line marks a hidden item, which is still loaded and must be
    // written back.
    EXPECT_EQ(uart.state, 0u);
    EXPECT_EQ(uart.offset, 0x11u);
    EXPECT_EQ(uart.bitStart, 2u);
    EXPECT_EQ(uart.options, (std::vector<std::string>{"0h/Disable", "1h/Enable"}));
    EXPECT_EQ(document->tables[0].items[3].value, "");
    // The low 16 bits of crcWord hold the image CRC, the second number of the CRC line.
    EXPECT_EQ(document->crcWord & 0xFFFF, 0x1234u);

    ASSERT_TRUE(SaveLightSwitchCsv(folder / "out.csv", *document));
    // Nothing was packed in between, so the image CRC read from the input has to be written back
    // as it was.
    EXPECT_EQ(ReadText(folder / "out.csv"), VersionLineDocument());
}

TEST(LightSwitchCsv, HeaderBlockDocumentRoundTripsWithoutCrcLine) {
    TempFolder folder;
    // Six header lines precede the first table in this form, and there is no CRC line.
    const std::string text =
        "000-0000 Light switch\r\nh1\r\nh2,x\r\nh3\r\nh4\r\nh5\r\n"
        "T,1,000h,\r\n"
        "1,x,1h,hex,000h,0,8,text,0,\r\n";
    WriteText(folder / "in.csv", text);
    auto document = LoadLightSwitchCsv(folder / "in.csv");
    ASSERT_TRUE(document) << document.error();
    EXPECT_EQ(document->headerForm, LIGHT_SWITCH_CSV::HeaderBlock);
    // The opening line is not part of headerLines, so index 0 is "h1" and index 1 is "h2,x".
    // Header lines are kept whole, not split at commas.
    EXPECT_EQ(document->headerLines[1], "h2,x");
    ASSERT_TRUE(SaveLightSwitchCsv(folder / "out.csv", *document));
    EXPECT_EQ(ReadText(folder / "out.csv"), text);
}

TEST(LightSwitchCsv, LineFeedOnlyFileReadsLikeCrLf) {
    TempFolder folder;
    std::string text = VersionLineDocument();
    std::string lf;
    for (char c : text) {
        if (c != '\r') lf += c;
    }
    WriteText(folder / "crlf.csv", text);
    WriteText(folder / "lf.csv", lf);
    auto a = LoadLightSwitchCsv(folder / "crlf.csv");
    auto b = LoadLightSwitchCsv(folder / "lf.csv");
    ASSERT_TRUE(a && b);
    // The file name is part of the comparison and is the one field expected to differ, so it is
    // made equal first.
    b->fileName = a->fileName;
    EXPECT_EQ(*a, *b);
}

TEST(LightSwitchCsv, PackedImageCrcReachesTheCrcLine) {
    TempFolder folder;
    // Starting from an image CRC of 0 means a nonzero value in the saved file can only come from
    // packing.
    WriteText(folder / "in.csv", VersionLineDocument(0));
    auto document = LoadLightSwitchCsv(folder / "in.csv");
    ASSERT_TRUE(document);
    LightSwitchImage image{};
    EXPECT_TRUE(PackLightSwitchImage(*document, image).empty());
    // An item's address is the table offset plus its own offset: 100h + 010h = 0x110 here, and
    // 100h + 020h = 0x120 for the Model text below.
    EXPECT_EQ(image[0x110], 0x03);  // Maximum Link Speed
    EXPECT_EQ(std::string(image.begin() + 0x120, image.begin() + 0x123), "ABC");
    ASSERT_TRUE(SaveLightSwitchCsv(folder / "out.csv", *document));
    auto reread = LoadLightSwitchCsv(folder / "out.csv");
    ASSERT_TRUE(reread);
    // The image stores its CRC low byte first: byte 32 is the low half and byte 33 the high half.
    EXPECT_EQ(reread->crcWord & 0xFF, image[32]);
    EXPECT_EQ((reread->crcWord >> 8) & 0xFF, image[33]);
}

TEST(LightSwitchCsv, MalformedDocumentsAreRefusedWithTheLine) {
    struct Case {
        const char* what;
        std::string text;
        const char* expected;
    };
    const std::string head = "VTL-1,,,\r\n";
    // A surplus item is reported at its own line, but a shortage at the table line that declared
    // the count. Among the range cases, a bit start of 64, 65 options and 101 items are each one
    // step into the refused range.
    const Case cases[] = {
        {"fewer options than the count", head + "T,1,000h,\r\n1,x,1h,hex,000h,0,8,drop,3,0h/a,1h/b,\r\n",
         "line 3: the line has fewer options"},
        {"more fields than the option count", head + "T,1,000h,\r\n1,x,1h,hex,000h,0,8,drop,1,0h/a,1h/b,\r\n",
         "line 3: the line has more fields"},
        {"missing ninth field", head + "T,1,000h,\r\n1,x,1h,hex,000h,0,8,drop\r\n", "line 3: an item line needs"},
        {"item before any table", head + "1,x,1h,hex,000h,0,8,text,0,\r\n", "line 2: an item line before"},
        {"more items than declared", head + "T,1,000h,\r\n1,x,1h,hex,000h,0,8,text,0,\r\n1,y,1h,hex,001h,0,8,text,0,\r\n",
         "line 4: more item lines"},
        {"fewer items than declared", head + "T,2,000h,\r\n1,x,1h,hex,000h,0,8,text,0,\r\n",
         "line 2: the table declares 2 items but 1 follow"},
        {"bit start beyond the word", head + "T,1,000h,\r\n1,x,1h,hex,000h,64,8,text,0,\r\n", "line 3: the bit start"},
        {"offset not hexadecimal", head + "T,1,000h,\r\n1,x,1h,hex,0G0h,0,8,text,0,\r\n", "line 3: the item offset"},
        {"too many options", head + "T,1,000h,\r\n1,x,1h,hex,000h,0,8,drop,65," + std::string(65 * 2, ',') + "\r\n",
         "line 3: the option count"},
        {"too many items in a table", head + "T,101,000h,\r\n", "line 2: the item count"},
        {"table line without offset", head + "T,1\r\n", "line 2: a table line needs"},
        {"field too long", head + "T,1,000h,\r\n1," + std::string(600, 'n') + ",1h,hex,000h,0,8,text,0,\r\n",
         "line 3: field 2 is longer"},
        {"line too long", head + "T,1,000h,\r\n1,x," + std::string(20000, '1') + "\r\n", "line 3: the line is longer"},
        {"broken CRC line", head + "T,0,000h,\r\nCRC,12\r\n", "line 3: the CRC line"},
        {"no table", head, "no table"},
        {"no header", "T,0,000h,\r\n", "no version line"},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteText(folder / "bad.csv", c.text);
        auto document = LoadLightSwitchCsv(folder / "bad.csv");
        ASSERT_FALSE(document);
        // Only a fragment is searched for, so the rest of the message may change without breaking
        // the test.
        EXPECT_NE(document.error().find(c.expected), std::string::npos) << document.error();
    }
    std::string tables = head;
    for (int i = 0; i < 21; ++i) tables += "T" + std::to_string(i) + ",0,000h,\r\n";
    WriteText(folder / "bad.csv", tables);
    auto document = LoadLightSwitchCsv(folder / "bad.csv");
    ASSERT_FALSE(document);
    EXPECT_NE(document.error().find("line 22: more than 20 tables"), std::string::npos) << document.error();
}

TEST(LightSwitchCsv, WriterRefusesWhatWouldShiftFieldsAndReportsFailedWrites) {
    TempFolder folder;
    WriteText(folder / "in.csv", VersionLineDocument());
    auto document = LoadLightSwitchCsv(folder / "in.csv");
    ASSERT_TRUE(document);
    // The change is made to a copy because the last check needs a document that is still valid.
    auto withComma = *document;
    withComma.tables[0].items[2].value = "A,B";
    EXPECT_FALSE(SaveLightSwitchCsv(folder / "out.csv", withComma));
    // The comma would split one value into two fields on reading. The refusal comes before the
    // output file is created, so nothing is left behind.
    EXPECT_FALSE(std::filesystem::exists(folder / "out.csv"));
    // The document is valid here; the save fails because the parent folder does not exist and is
    // not created.
    EXPECT_FALSE(SaveLightSwitchCsv(folder / "no" / "such" / "folder.csv", *document));
}

}  // namespace
}  // namespace fabtool

/*
 * Exercises the barcode entry model without its dialog: most tests open a model on a port mask,
 * scan codes into it and read back its rows, prompt or tables, while the last one works on the
 * tables alone. Scan, KeyReleased and Finish hand back an optional message, so EXPECT_FALSE on
 * them means nothing was refused, and a value is the text of the refusal.
 */
#include "BarcodeEntry.h"

#include <gtest/gtest.h>

namespace fabtool::stations {
namespace {

// The length is given because the array is longer than its text and padded with spaces; the
// padding stays in the result, so expected values must spell it out.
std::string Row(const BarcodeSnRow& row) { return std::string(row.data(), kBarcodeSnLength); }
std::string Row(const BarcodeIdRow& row) { return std::string(row.data(), kBarcodeIdLength); }
std::string Psid(char c) { return std::string(kBarcodeIdLength, c); }

// Bit n of mask offers port n: 0b1010 gives two rows, for ports 1 and 3.
BarcodeEntryModel Opened(std::uint32_t mask, BarcodeOptions options) {
    BarcodeEntryModel model;
    model.SetOfferedPorts(mask);
    model.Open(options);
    return model;
}

TEST(BarcodeEntry, ThreeScansFillOneRowAndTheFourthStartsTheNext) {
    BarcodeOptions options;
    options.ppidColumn = options.psidColumn = true;
    // "PPID-A0001" below has exactly these 10 characters; another length would be refused at the
    // scan.
    options.sizeOfPpid = 10;
    auto model = Opened(0b1010, options);
    ASSERT_EQ(model.Rows().size(), 2u);
    EXPECT_EQ(model.Rows()[0].caption, "Port 1");
    // Item 0 is the running entry and the others follow the rows, so a mode index is a row's place
    // plus one, not a port number: here index 2 updates port 3.
    EXPECT_EQ(model.ModeItems(), (std::vector<std::string>{"Input [Serial Number]/[PPID]/[PSID]", "Update Port 1", "Update Port 3"}));

    EXPECT_EQ(model.Prompt(), "SN:");
    EXPECT_FALSE(model.Scan("SN-A"));
    EXPECT_EQ(model.Prompt(), "PPID:");
    EXPECT_FALSE(model.Scan("PPID-A0001"));
    EXPECT_EQ(model.Prompt(), "PSID:");
    EXPECT_EQ(model.MaxLength(), 32);
    EXPECT_FALSE(model.Scan(Psid('a')));
    EXPECT_EQ(model.Prompt(), "SN:");
    EXPECT_FALSE(model.Scan("SN-B"));

    const auto& rows = model.Rows();
    EXPECT_EQ(rows[0].sn, "SN-A");
    EXPECT_EQ(rows[0].ppid, "PPID-A0001");
    EXPECT_EQ(rows[0].psid, Psid('a'));
    EXPECT_EQ(rows[1].sn, "SN-B");
}

TEST(BarcodeEntry, SecondEnterRightAfterAProcessedOneAddsNothing) {
    auto model = Opened(0b111, {});
    EXPECT_FALSE(model.KeyReleased(true, "SN-1"));
    // Taken as a scan, this would go to the second row and be refused as a duplicate of the first.
    EXPECT_FALSE(model.KeyReleased(true, "SN-1"));  // the scanner's doubled Enter: ignored
    // The release of another key ends the guard, so the Enter after it counts as a scan again.
    EXPECT_FALSE(model.KeyReleased(false, "S"));
    EXPECT_FALSE(model.KeyReleased(true, "SN-2"));
    EXPECT_EQ(model.Rows()[0].sn, "SN-1");
    EXPECT_EQ(model.Rows()[1].sn, "SN-2");
    EXPECT_EQ(model.Rows()[2].sn, "");
}

TEST(BarcodeEntry, RefusedScansStoreNothing) {
    BarcodeOptions options;
    options.ppidColumn = true;
    options.sizeOfPpid = 4;
    // Each case runs on two ports with a serial and a 4-character PPID, so codes accepted in mode
    // 0 alternate between the two. After SN1, PP01 and SN2 the next code is the second row's PPID;
    // after four codes both rows are full and a fifth is over the port number.
    struct Case {
        std::vector<std::pair<int, std::string>> before;  // (mode, code) accepted first
        int mode;
        std::string code;
        std::string message;
    } cases[] = {
        {{}, 0, "", "Please Input Value, It Cannot be Empty!!"},
        {{}, 0, "   ", "Please Input Value, It Cannot be Empty!!"},
        {{}, 0, std::string(21, 'S'), "SN Length can't over 20"},
        {{{0, "SN1"}}, 0, "PP1234", "PPID length should be 4"},
        {{{0, "SN1"}, {0, "PP01"}}, 0, "SN1", "Input SN was Already in List!!"},
        {{{0, "SN1"}, {0, "PP01"}, {0, "SN2"}}, 0, "PP01", "Input PPID was Already in List!!"},
        {{{0, "ABCD"}}, 0, "ABCD", "Input PPID and SN can't be same value!"},
        {{{0, "SN1"}, {0, "PP01"}, {0, "SN2"}, {0, "PP02"}}, 0, "SN3", "Input SN is Over Port Number"},
    };
    for (const auto& c : cases) {
        auto model = Opened(0b11, options);
        for (const auto& [mode, code] : c.before) {
            model.SelectMode(mode);
            ASSERT_FALSE(model.Scan(code)) << code;
        }
        // auto makes a copy of the rows here, so the comparison below is with the state before the
        // refused scan.
        auto before = model.Rows();
        // The prompt is read before SelectMode, so the last check also requires that choosing mode
        // 0 again leaves the entry position where it was.
        std::string prompt = model.Prompt();
        model.SelectMode(c.mode);
        // The fallback text matches no expected message, so a code wrongly accepted fails the case
        // and shows up as such.
        EXPECT_EQ(model.Scan(c.code).value_or("(accepted)"), c.message) << c.code;
        for (std::size_t r = 0; r < before.size(); ++r) {
            EXPECT_EQ(model.Rows()[r].sn, before[r].sn);
            EXPECT_EQ(model.Rows()[r].ppid, before[r].ppid);
        }
        EXPECT_EQ(model.Prompt(), prompt);
    }
}

TEST(BarcodeEntry, DuplicateSerialRefusedInAnotherRowButAcceptedForTheSamePort) {
    auto model = Opened(0b11, {});
    ASSERT_FALSE(model.Scan("SN-1"));
    model.SelectMode(2);  // "Update Port 1"
    EXPECT_EQ(model.Scan("SN-1").value_or(""), "Input SN was Already in List!!");
    model.SelectMode(1);  // "Update Port 0" with its own serial again
    // The row being updated is not held against itself, so rescanning a port's own label passes.
    EXPECT_FALSE(model.Scan("SN-1"));
    EXPECT_EQ(model.Rows()[0].sn, "SN-1");
}

TEST(BarcodeEntry, FinishChecksEveryRowAndPsidLength) {
    BarcodeOptions options;
    options.psidColumn = true;
    auto model = Opened(0b1, options);
    // Serial and PSID are both missing here; the serial is the one reported first.
    EXPECT_EQ(model.Finish().value_or(""), "Please Check Whether Inputted SN!!");
    ASSERT_FALSE(model.Scan("SN-1"));
    EXPECT_EQ(model.Finish().value_or(""), "Please Check Whether Inputted PSID!!");
    // A PSID one character short is accepted by the scan, unlike a PPID of the wrong length, and
    // is refused only by Finish.
    ASSERT_FALSE(model.Scan(std::string(31, 'p')));
    EXPECT_EQ(model.Finish().value_or(""), "Please Check PSID Length!!");
    EXPECT_FALSE(model.IsBarcodeInputDone());

    model.SelectMode(1);  // "Update Port 0": its serial again, then the full PSID
    ASSERT_FALSE(model.Scan("SN-1"));
    ASSERT_FALSE(model.Scan(Psid('p')));
    EXPECT_FALSE(model.Finish());
    EXPECT_TRUE(model.IsBarcodeInputDone());
    EXPECT_TRUE(model.PsidSetChecked());

    BarcodeTables tables;
    model.GetBarcodeTables(tables);
    EXPECT_EQ(Row(tables.sn[0]), "SN-1" + std::string(16, ' '));
    EXPECT_EQ(Row(tables.psid[0]), Psid('p'));
    // Port 1 was not offered, so its row keeps the spaces it started with.
    EXPECT_EQ(Row(tables.sn[1]), std::string(20, ' '));
    EXPECT_EQ(tables.sn[0][20], ' ') << "the hand-over copies 20 characters, never the target's last byte";
}

TEST(BarcodeEntry, RightJustifyEndsAtTheSerialLengthAndStaysInsideItsRow) {
    // The serial ends at the configured length and spaces fill the rest of the 20: for length 16
    // and 12 characters, 16 - 12 = 4 spaces go before it and 4 after. Lengths 40 and -4 both act
    // as 20, which puts "ABC" after 17 spaces. Length 8 with 10 characters would start at -2.
    struct Case {
        int serialLength;
        std::string serial;
        std::string stored;   // the 20 characters of the row, or empty when Finish refuses
        std::string message;
    } cases[] = {
        {16, "ABCDEFGHIJKL", "    ABCDEFGHIJKL    ", ""},
        {20, "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST", ""},
        // A configured length past the row ends at the row's end, not beyond it.
        {40, "ABC", std::string(17, ' ') + "ABC", ""},
        {-4, "ABC", std::string(17, ' ') + "ABC", ""},
        // Longer than the configured length: it would start before the row, so it is refused.
        {8, "ABCDEFGHIJ", "", "SN Length can't over 8"},
    };
    for (const auto& c : cases) {
        BarcodeOptions options;
        options.rightJustify = true;
        options.serialLength = c.serialLength;
        auto model = Opened(0b100, options);
        // The scan applies only the limit of 20 characters, so even the serial too long for its
        // configured length gets in and is left for Finish to refuse.
        ASSERT_FALSE(model.Scan(c.serial));
        auto refused = model.Finish();
        BarcodeTables tables;
        // The tables are fetched after a refusal too, to show that the refused serial never
        // reaches its row.
        model.GetBarcodeTables(tables);
        if (c.stored.empty()) {
            EXPECT_EQ(refused.value_or(""), c.message) << c.serialLength;
            EXPECT_EQ(Row(tables.sn[2]), std::string(20, ' '));
        } else {
            EXPECT_FALSE(refused) << c.serialLength;
            EXPECT_EQ(Row(tables.sn[2]), c.stored) << c.serialLength;
            // The rows on either side stay blank, which would fail if justifying wrote outside row
            // 2.
            EXPECT_EQ(Row(tables.sn[1]), std::string(20, ' '));
            EXPECT_EQ(Row(tables.sn[3]), std::string(20, ' '));
        }
    }
}

TEST(BarcodeEntry, OfferedPortsCaptionsAndReopening) {
    BarcodeOptions options;
    options.twelveSlotFixture = true;
    options.startPortIndex = 1;
    options.usbBridgeMode = true;
    // Bits 1 and 2 leave ports 1 and 2 of the all-ones offer, hence two rows.
    options.capacityMask = 0b0110;
    auto model = Opened(0xFFFF'FFFF, options);  // bits past port 11 offer nothing
    ASSERT_EQ(model.Rows().size(), 2u);
    // The caption adds startPortIndex to the port, 1 + 1 = 2, while the mode item below names the
    // bare port 1.
    EXPECT_EQ(model.Rows()[0].caption, "Port 2");
    EXPECT_EQ(model.Rows()[0].port, 1);
    EXPECT_EQ(model.ModeItems()[1], "Update Port 1");

    ASSERT_FALSE(model.Scan("X1"));
    model.Cancel();
    EXPECT_FALSE(model.IsBarcodeInputDone());
    // Opening again starts from empty rows, so the cancelled "X1" must not come back.
    model.Open(options);
    EXPECT_EQ(model.Rows()[0].sn, "");
}

TEST(BarcodeEntry, TablesStartAsSpacesAndTakeStationSerials) {
    BarcodeTables tables;
    EXPECT_EQ(Row(tables.sn[0]), std::string(20, ' '));
    tables.StoreSerial(11, "SN0123456789ABCDEFGH");
    // 12 and -1 lie just outside the rows 0 to 11; both must be ignored, and row 11 next to them
    // must keep its full 20 characters.
    tables.StoreSerial(12, "OUTSIDE");
    tables.StoreSerial(-1, "OUTSIDE");
    EXPECT_TRUE(tables.ready);
    EXPECT_EQ(Row(tables.sn[11]), "SN0123456789ABCDEFGH");
}

}  // namespace
}  // namespace fabtool::stations

// The customer variant's barcode tables: a getter copies only into a buffer that holds the
// whole table, otherwise it answers the size it needs and leaves the buffer alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "BarcodeQiv.h"

namespace fabtool::stations {
namespace {

using Getter = int (BarcodeQivModel::*)(char*, int) const;

// Checks the barcode model's three getters and the two helpers that turn options into column
// titles and mode text. One table of cases drives each getter through a member pointer with a
// claimed length and compares both the answer and the bytes; marker characters set in the model
// then show where a row and column land in the flat copy.
TEST(BarcodeQiv, GettersCopyOnlyIntoABufferThatHoldsTheWholeTable) {
    BarcodeQivModel model;
    model.sn[0][0] = 'S';
    model.psid[11][32] = 'P';
    model.ppid[5][7] = 'Q';
    struct Case {
        const char* name;
        Getter get;
        int length;
        int answer;
        bool copied;
    } cases[] = {
        {"SN exact", &BarcodeQivModel::GotBarcodeSN, 252, 0, true},
        {"SN larger", &BarcodeQivModel::GotBarcodeSN, 400, 0, true},
        {"SN one short", &BarcodeQivModel::GotBarcodeSN, 251, 252, false},
        {"SN none", &BarcodeQivModel::GotBarcodeSN, 0, 252, false},
        {"PSID exact", &BarcodeQivModel::GotBarcodePSID, 396, 0, true},
        {"PSID of SN size", &BarcodeQivModel::GotBarcodePSID, 252, 396, false},
        {"PPID exact", &BarcodeQivModel::GotBarcodePPID, 396, 0, true},
        {"PPID negative", &BarcodeQivModel::GotBarcodePPID, -1, 396, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 512 bytes exceed every claimed length, so the '#' fill still shows a write past the
        // table, and index 396 can be read.
        std::vector<char> buffer(512, '#');
        EXPECT_EQ((model.*c.get)(buffer.data(), c.length), c.answer);
        if (!c.copied) {
            EXPECT_EQ(std::count(buffer.begin(), buffer.end(), '#'), 512) << "left alone";
            continue;
        }
        // The claimed length can't serve here: "SN larger" passes 400, yet only 12 * 21 = 252
        // bytes may change, so index 251 is overwritten and 252 keeps its '#'.
        const int size = c.answer == 0 && c.get == &BarcodeQivModel::GotBarcodeSN ? 252 : 396;
        EXPECT_EQ(buffer[static_cast<std::size_t>(size)], '#') << "nothing past the table";
        EXPECT_NE(buffer[static_cast<std::size_t>(size - 1)], '#');
    }
    std::vector<char> table(396);
    ASSERT_EQ(model.GotBarcodePSID(table.data(), 396), 0);
    // 11 * 33 + 32 = 395, the last byte of the 396.
    EXPECT_EQ(table[11 * 33 + 32], 'P') << "rows of 33 in port order";
    ASSERT_EQ(model.GotBarcodePPID(table.data(), 396), 0);
    EXPECT_EQ(table[5 * 33 + 7], 'Q');
    EXPECT_EQ(model.GotBarcodeSN(nullptr, 252), 252) << "no buffer: nothing copied";
}

TEST(BarcodeQiv, ColumnsAndModeFollowTheOptionsPsidFirst) {
    BarcodeOptions options;
    EXPECT_EQ(QivModeText(options), "Input [SN]");
    EXPECT_EQ(QivColumns(options).size(), 2u);
    // With both set, PSID comes before PPID in text and columns alike.
    options.ppidColumn = options.psidColumn = true;
    EXPECT_EQ(QivModeText(options), "Input [SN]/[PSID]/[PPID]");
    EXPECT_EQ(QivColumns(options), (std::vector<std::string>{"Port Number", "Serial Number", "PSID", "PPID"}));
}

}  // namespace
}  // namespace fabtool::stations

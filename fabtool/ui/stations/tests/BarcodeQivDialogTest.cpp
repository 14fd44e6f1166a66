// The customer variant's barcode form: caption, columns by the options, OK offers the tables
// and Reset clears them.
#include <gtest/gtest.h>

#include "QtTestApp.h"
#include "TFM_BarcodeQiv.h"

namespace fabtool::stations {
namespace {

TEST(BarcodeQivDialog, OkOffersTheTablesAndResetClearsThem) {
    testing::EnsureApp();
    TFM_BarcodeQiv form;
    EXPECT_EQ(form.windowTitle(), "Barcode Qiv");
    EXPECT_EQ(form.objectName(), "FM_BarcodeQiv");
    BarcodeOptions options;
    options.psidColumn = true;
    form.SetOptions(options);
    EXPECT_EQ(form.ListView_Barcode->columnCount(), 3);
    EXPECT_EQ(form.ListView_Barcode->headerItem()->text(2), "PSID");
    EXPECT_EQ(form.Label_Mode->text(), "Input [SN]/[PSID]");

    EXPECT_FALSE(form.isSnReady());
    form.Model().sn[3][0] = 'X';
    form.Button_OK->click();
    EXPECT_TRUE(form.isSnReady());
    char sn[252];
    ASSERT_EQ(form.GotBarcodeSN(sn, sizeof sn), 0);
    EXPECT_EQ(sn[3 * 21], 'X');

    form.Button_Reset->click();
    EXPECT_FALSE(form.isSnReady());
    ASSERT_EQ(form.GotBarcodeSN(sn, sizeof sn), 0);
    EXPECT_EQ(sn[3 * 21], ' ');
}

}  // namespace
}  // namespace fabtool::stations

/*
 * Compares the panel texts with literal strings, so the unusual \n\r and lone \r breaks are held
 * fixed along with the wording. The cases sit at the points where a function changes its result,
 * such as a capacity of 999 against 1,000. The colours are checked through ModeLabelOf.
 */
#include "PortPanelText.h"

#include <gtest/gtest.h>

namespace fabtool::ui {
namespace {

TEST(PortPanelText, ButtonCaptions) {
    struct Case {
        std::uint64_t bytes;
        const char* caption;
    };
    // Eight trillion bytes stay in GB, since there is no larger unit.
    const Case cases[] = {
        {512110190592ull, "VX4810QT SSD 512\n\rDisk3:512GB\n\r "},
        {0, "VX4810QT SSD 512\n\rDisk3:0MB\n\r "},
        {999, "VX4810QT SSD 512\n\rDisk3:999MB\n\r "},
        {1000, "VX4810QT SSD 512\n\rDisk3:0GB\n\r "},
        {8000000000000ull, "VX4810QT SSD 512\n\rDisk3:8000GB\n\r "},
    };
    for (const auto& c : cases) EXPECT_EQ(PortButtonCaption("VX4810QT SSD 512", 3, c.bytes), c.caption);
    // The identify field as the drive pads it: the model whole, without the padding.
    EXPECT_EQ(PortButtonCaption("VX4810QT Demo SSD                       ", 0, 1000), "VX4810QT Demo SSD\n\rDisk0:0GB\n\r ");
}

TEST(PortPanelText, SuffixesAndIdentity) {
    // The lower-case letter is raised and the id loses its top byte, while a name without a colon
    // keeps all eight digits.
    EXPECT_EQ(BridgeCaptionSuffix("e:", 0x80A50403), "E:A50403");
    EXPECT_EQ(BridgeCaptionSuffix("PHYSICALDRIVE3", 0x80A50403), "Port:80A50403 ");
    EXPECT_EQ(DriveLetterSuffix("PHYSICALDRIVE3"), "");
    // Index 0 with a start index of 1 is shown as port 1, and the ten-character revision is cut to
    // eight.
    EXPECT_EQ(IdentityText(ShownPortNumber(0, 1), "ABCDEFGHIJ", "MODEL", "SN1"), "[Port1]FW Rev:ABCDEFGH\rMN:MODEL\rSN:SN1");
    EXPECT_EQ(EmptyIdentityText(ShownPortNumber(0, 0)), "[Port0]");
    EXPECT_EQ(NoCardIdentityText(4), "[Port4]FW Rev:\rMN:\rSN:");
}

TEST(PortPanelText, ModeLabels) {
    struct Case {
        int mode;
        bool rdt;
        const char* text;
        PanelColour background;
    };
    // Mode 2 appears twice because the flag changes both its text and background; mode 3 stands
    // for values without a case.
    const Case cases[] = {
        {0, false, "ROM", PanelColour::Grey},   {1, false, "MPISP", PanelColour::Grey},
        {2, false, "ISP", PanelColour::Black},  {2, true, "RDT", PanelColour::Blue},
        {4, false, "RDT", PanelColour::Blue},   {10, false, "No Card", PanelColour::ButtonFace},
        {3, false, "", PanelColour::ButtonFace},
    };
    for (const auto& c : cases) {
        const ModeLabel label = ModeLabelOf(c.mode, c.rdt);
        EXPECT_EQ(label.text, c.text) << c.mode;
        EXPECT_EQ(label.background, c.background) << c.mode;
    }
    const ModeLabel noCard = ModeLabelOf(10, false);
    EXPECT_EQ(noCard.font, PanelColour::Red);
    EXPECT_EQ(noCard.fontSize, 10);
    EXPECT_EQ(noCard.statusText, "No Card: Please Check the Device Connection!");
}

}  // namespace
}  // namespace fabtool::ui

// The ID Table page's views, saves and the MP-information read-out on simulated drives, through
// the program's device layer.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "IdTableSimHost.h"
#include "IdTableTestSupport.h"

namespace fabtool::idtable {
namespace {

using test::DescriptionOf;
using test::IdTableSimHost;

// Checks the page model without widgets: port choice, views, raw dumps, saves and the
// MP-information read-out. Tests that need drives build an IdTableSimHost and put an
// IdTablePageModel on its ports; the model then keeps the rows or dump lines and the last view
// between calls. ShowView and SetRawMode return an empty optional when there is nothing to report,
// whereas a save also returns a message on success. This helper decodes the shown part of a record
// directly, giving the rows a view of that record must equal.
IdTableRows Decoded(const std::vector<std::uint8_t>& record) {
    IdTableRows rows;
    MPInfoDataPrint(std::span<const std::uint8_t>(record).subspan(kMpInfoShownFrom).first<kMpInfoShownBytes>(), rows);
    return rows;
}

// Opens in binary mode so that zero bytes and line ends arrive unchanged. A file that cannot be
// opened gives an empty string, not an error.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(IdTablePorts, ListAndChoiceByFixtureAndRun) {
    IdTableSimHost host;
    IdTablePageModel page(host.ports, host.dir.path());
    EXPECT_EQ(page.PortItems(), (std::vector<std::string>{"Port 0", "Port 1", "Port 2"}));
    host.ports.slotCount = 12;
    // With a fixture of 12 slots and a start of 1 the labels shift by one: the device at index 0
    // becomes "Port 1", and "Port 3" leads to objects[2].
    host.ports.start = 1;
    EXPECT_EQ(page.PortItems(), (std::vector<std::string>{"Port 1", "Port 2", "Port 3"}));
    EXPECT_EQ(page.ChoosePort("Port 3")->device, &host.objects[2]);

    const PageMessage diskNull{kDiskNullText, kDiskNullCaption};
    struct Case {
        const char* item;
        std::optional<PageMessage> refusal;
    };
    // The running set holds port indexes, not labels, so index 1 is the item "Port 2" here.
    host.ports.running = {1};
    const Case cases[] = {
        {"Port 0", diskNull},                                  // index -1 with StartPortIndex 1
        {"Port 13", diskNull},                                 // index 12: past the table
        {"Port 4", diskNull},                                  // no device
        {"Port x", diskNull},
        {"Port 2", PageMessage{kPortInRunText, kPortInRunCaption}},
        {"Port 1", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto choice = page.ChoosePort(c.item);
        // A choice is returned even for a refused port, with the reason inside it. The assertion
        // guards the dereference below.
        ASSERT_TRUE(choice) << c.item;
        EXPECT_EQ(choice->refusal, c.refusal) << c.item;
        // PortUsable must agree with ChoosePort: true exactly where no refusal is expected.
        EXPECT_EQ(page.PortUsable(c.item), !c.refusal) << c.item;
    }
    // An empty item yields no choice at all, which is different from a choice that carries a
    // refusal.
    EXPECT_FALSE(page.ChoosePort(""));
    // A refused port is never read: the view reports the refusal and shows nothing.
    EXPECT_EQ(page.ShowView("Port 2", IdTableView::IdentifyController), (PageMessage{kPortInRunText, kPortInRunCaption}));
    // A refused view does not become the last view, so a later switch to raw mode has nothing to
    // read again.
    EXPECT_EQ(page.LastView(), IdTableView::None);
}

TEST(IdTableViews, EveryViewOfAnIspDrive) {
    IdTableSimHost host;
    // Marks a block of FBlock 5 as bad before the first view, so that the erase-count list has a
    // bad entry to show.
    host.simulation->Drive(0)->AddGrownBadBlock(1, 0, 0, 1, 5);
    IdTablePageModel page(host.ports, host.dir.path());

    EXPECT_FALSE(page.ShowView("Port 0", IdTableView::IdentifyController));
    EXPECT_EQ(page.LastView(), IdTableView::IdentifyController);
    // The field is 20 bytes wide and the drive pads its ten-character serial with blanks, which
    // the row keeps.
    EXPECT_EQ(DescriptionOf(page.Rows(), "Byte 23-4 Serial Number(SN)"), "SIMISP0001          ");

    EXPECT_FALSE(page.ShowView("Port 0", IdTableView::IdentifyNamespace));
    EXPECT_EQ(page.Rows()[0].item, "Byte 7-0 Namespace Size(NSZE)");

    EXPECT_FALSE(page.ShowView("Port 0", IdTableView::Health));
    EXPECT_EQ(page.Rows().size(), 25u);
    // The temperature is a 16-bit value in kelvins, shown in hexadecimal and decimal: 0x0134 is
    // 256 + 52 = 308.
    EXPECT_EQ(DescriptionOf(page.Rows(), "Byte 2-1 Composite Temperature"), "0x0134 (308)");

    EXPECT_FALSE(page.ShowView("Port 0", IdTableView::C6Page));
    EXPECT_EQ(page.Rows().size(), 10u);
    // The MP-information block was erased once; the grown bad block's FBlock is left out.
    EXPECT_EQ(DescriptionOf(page.Rows(), "Max Erase Count"), "0x00000000 00000001");

    EXPECT_FALSE(page.ShowView("Port 0", IdTableView::EraseCount));
    ASSERT_EQ(page.Rows().size(), static_cast<std::size_t>(test::kFBlocks));
    EXPECT_EQ(page.Rows()[5], (IdTableRow{"Block 5", "Marked Bad or no exist"}));
    // Erased once by the host when it wrote the record to FBlock 11; its neighbour 12 was left
    // alone and stays at 0.
    EXPECT_EQ(page.Rows()[11], (IdTableRow{"Block 11", "1"}));
    EXPECT_EQ(page.Rows()[12], (IdTableRow{"Block 12", "0"}));

    // What the run wrote on the MP-information block, read by the ISP firmware.
    EXPECT_FALSE(page.ShowView("Port 0", IdTableView::MpInfo));
    EXPECT_EQ(page.LastView(), IdTableView::MpInfo);
    // The mark '0' is part of the record, so the record of another drive would give different
    // rows.
    EXPECT_EQ(page.Rows(), Decoded(test::MpInfoRecord('0')));
}

TEST(IdTableViews, AFailedReadKeepsWhatThePageShowed) {
    IdTableSimHost host;
    IdTablePageModel page(host.ports, host.dir.path());
    ASSERT_FALSE(page.ShowView("Port 1", IdTableView::Health));
    const IdTableRows before = page.Rows();
    // Port 1 runs the test firmware; the erase-count view needs the ISP firmware and reports that.
    EXPECT_EQ(page.ShowView("Port 1", IdTableView::EraseCount), (PageMessage{"It's not ISP mode!", "FW Mode Error"}));
    EXPECT_EQ(page.Rows(), before);
    EXPECT_EQ(page.LastView(), IdTableView::Health);
    // Slot 2 is the drive behind "Port 1". Without power its commands fail, and each view reports
    // its own command by name.
    host.simulation->SetSlotPower(2, false);
    EXPECT_EQ(page.ShowView("Port 1", IdTableView::C6Page), (PageMessage{"Read C6 Page command fail!", "Command Error"}));
    EXPECT_EQ(page.ShowView("Port 1", IdTableView::MpInfo), (PageMessage{"Read MP Info command fail!", "Command Error"}));
    // After three failures in a row the health rows of the first read are still in place.
    EXPECT_EQ(page.Rows(), before);
}

TEST(IdTableViews, RawModeReadsTheLastViewAgainAsADump) {
    IdTableSimHost host;
    IdTablePageModel page(host.ports, host.dir.path());
    // The mode is stored even though nothing is read: the health view below comes out as a dump
    // without another SetRawMode call.
    EXPECT_FALSE(page.SetRawMode("Port 0", true));   // before any view: nothing read
    EXPECT_TRUE(page.DumpLines().empty());
    EXPECT_EQ(page.LastView(), IdTableView::None);
    ASSERT_FALSE(page.ShowView("Port 0", IdTableView::Health));
    // Rows and dump lines exclude each other; the mode decides which of the two a read fills.
    EXPECT_TRUE(page.Rows().empty());
    // 512 bytes of health data at 16 bytes a line make 32 lines.
    ASSERT_EQ(page.DumpLines().size(), 32u);
    // Fourteen characters are the four-digit offset with its blank and three bytes of three
    // characters each. The bytes are the critical warning 00 and the temperature 0x0134, low byte
    // first.
    EXPECT_EQ(page.DumpLines()[0].substr(0, 14), "0000 00 34 01 ");
    // Leaving raw mode reads the last view again and decodes it, so the caller need not call
    // ShowView.
    ASSERT_FALSE(page.SetRawMode("Port 0", false));
    EXPECT_EQ(page.Rows().size(), 25u);
    EXPECT_TRUE(page.DumpLines().empty());
}

TEST(IdTableViews, MpInfoOfAnRdtDriveComesOverTheMpispFirmware) {
    IdTableSimHost host;
    IdTablePageModel page(host.ports, host.dir.path());
    // States the starting point, so that the same check after the read shows a return to this
    // firmware and not a drive that began elsewhere.
    ASSERT_EQ(host.simulation->Drive(2)->runMode(), simdrive::RunMode::Rdt);
    EXPECT_FALSE(page.ShowView("Port 2", IdTableView::MpInfo));
    EXPECT_EQ(page.Rows(), Decoded(test::MpInfoRecord('2')));
    // The controller went through its ROM and the MPISP firmware and restarted its own.
    EXPECT_EQ(host.simulation->Drive(2)->runMode(), simdrive::RunMode::Rdt);
    // The host clears the recorded sleeps after its own boot, so this single wait of 2000 belongs
    // to the firmware switch.
    EXPECT_EQ(host.clock.Sleeps(), std::vector<std::uint32_t>{2000});

    // Without the MPISP image nothing is read, and the failure is shown instead of a record.
    std::filesystem::remove(host.dir.path() / "Firmware" / "MPISP4810.bin");
    const IdTableRows before = page.Rows();
    EXPECT_EQ(page.ShowView("Port 2", IdTableView::MpInfo), (PageMessage{"Read MP Info command fail!", "Command Error"}));
    // The rows are those of the successful read above; the failed one left them alone.
    EXPECT_EQ(page.Rows(), before);
}

TEST(MpInfoReadOut, StatusesAndAnUntouchedBuffer) {
    IdTableSimHost host;
    // Filled with a pattern that differs from the record, so a write to the buffer by a failing
    // read would show.
    std::vector<std::uint8_t> out(kMpInfoBytes, 0xA5);
    // A fixed-size view of the same memory: what the read-out stores through it is compared
    // through out.
    std::span<std::uint8_t, 8192> record(out.data(), 8192);
    EXPECT_EQ(ReadMpInfoViaMpisp(nullptr, record, true, host.dir.path()), MpInfoReadStatus::NoController);

    // Without the download the RDT firmware reads the page itself.
    EXPECT_EQ(ReadMpInfoViaMpisp(&host.objects[2], record, false, host.dir.path()), MpInfoReadStatus::Read);
    EXPECT_EQ(out, test::MpInfoRecord('2'));
    // The direct read switches no firmware, so there is no wait for a restart.
    EXPECT_TRUE(host.clock.Sleeps().empty());

    // An image over 256 KB is not read, so nothing is downloaded and the drive keeps running.
    std::ofstream(host.dir.path() / "Firmware" / "MPISP4810.bin", std::ios::binary) << std::string(0x40001, 'M');
    // The direct read above left the record in the buffer; the pattern is restored for the next
    // check.
    std::fill(out.begin(), out.end(), 0xA5);
    EXPECT_EQ(ReadMpInfoViaMpisp(&host.objects[2], record, true, host.dir.path()), MpInfoReadStatus::NoMpispImage);
    EXPECT_EQ(out, std::vector<std::uint8_t>(kMpInfoBytes, 0xA5));
    EXPECT_EQ(host.simulation->Drive(2)->runMode(), simdrive::RunMode::Rdt);

    // A drive without its parameter table.
    host.simulation->Drive(2)->SetParameterTable(std::vector<std::uint8_t>(16, 0));
    // The oversized image is still in the folder, yet the status names the parameter table, so the
    // table is checked before the image.
    EXPECT_EQ(ReadMpInfoViaMpisp(&host.objects[2], record, true, host.dir.path()), MpInfoReadStatus::NoParameterTable);
    EXPECT_EQ(out, std::vector<std::uint8_t>(kMpInfoBytes, 0xA5));
}

TEST(MpInfoReadOut, AFailedPageReadStillRestartsTheController) {
    IdTableSimHost host;
    // A table that places the block past the flash: the page read fails.
    auto table = test::ParameterTable();
    // An FBlock spans 2 planes times 2 channels, so the flat index is divided by 4: the usual 45
    // gives FBlock 11 and channel 1, while 200 gives FBlock 50.
    table[34] = 200;   // FBlock 50: past the 32 blocks of the part
    host.simulation->Drive(2)->SetParameterTable(table);
    std::vector<std::uint8_t> out(kMpInfoBytes, 0x5A);
    EXPECT_EQ(ReadMpInfoViaMpisp(&host.objects[2], std::span<std::uint8_t, 8192>(out.data(), 8192), true, host.dir.path()),
              MpInfoReadStatus::PageReadFailed);
    EXPECT_EQ(out, std::vector<std::uint8_t>(kMpInfoBytes, 0x5A));
    // The read fails after the other firmware was loaded, so the restart must happen on this path
    // too, with the same single wait as after a successful read.
    EXPECT_EQ(host.simulation->Drive(2)->runMode(), simdrive::RunMode::Rdt);
    EXPECT_EQ(host.clock.Sleeps(), std::vector<std::uint32_t>{2000});
}

TEST(IdTableSave, BinaryFilesHoldAFreshRead) {
    IdTableSimHost host;
    IdTablePageModel page(host.ports, host.dir.path());
    const PageMessage success{kSaveSuccessText, kSaveSuccessCaption};
    struct Case {
        SaveKind kind;
        std::size_t bytes;
    };
    // The erase-count file holds as many entries as its view lists.
    for (const Case c : {Case{SaveKind::IdentifyController, 4096}, Case{SaveKind::IdentifyNamespace, 4096},
                         Case{SaveKind::Health, 512}, Case{SaveKind::EraseCount, 8192}, Case{SaveKind::C6Page, 1024}}) {
        const auto path = host.dir.path() / ProposedSaveName(c.kind, "S");
        // Nothing was shown beforehand, so the data must come from a read made by the save itself.
        EXPECT_EQ(page.SaveBinary("Port 0", c.kind, path), success);
        EXPECT_EQ(std::filesystem::file_size(path), c.bytes);
    }
    // An entry takes two bytes, low byte first, so block 11 starts at offset 22 and its count of 1
    // is 01 00. The explicit length keeps the zero byte, at which a plain literal would end.
    EXPECT_EQ(ReadFile(host.dir.path() / "S_EraseCount").substr(22, 2), std::string("\x01\x00", 2));
    EXPECT_EQ(page.ProposedName("Port 0", SaveKind::Health), "SIMISP0001          _Smart");

    const auto refused = host.dir.path() / "refused.bin";
    EXPECT_EQ(page.SaveBinary("Port 1", SaveKind::EraseCount, refused), (PageMessage{"It's not ISP mode!", "FW Mode Error"}));
    // The refusal comes before the file is created, so no empty file remains.
    EXPECT_FALSE(std::filesystem::exists(refused));
}

TEST(IdTableSave, TextFilesNeverHoldAnotherReadsRows) {
    IdTableSimHost host;
    IdTablePageModel page(host.ports, host.dir.path());
    const PageMessage success{kSaveSuccessText, kSaveSuccessCaption};

    const auto health = host.dir.path() / "health.txt";
    EXPECT_EQ(page.SaveText("Port 0", SaveKind::Health, health), success);
    // The save leaves its rows in the page, and the file is the text form of exactly those rows.
    EXPECT_EQ(ReadFile(health), ListViewText(page.Rows()));
    EXPECT_EQ(page.LastView(), IdTableView::Health);

    // A failed fresh read writes nothing, although the list still holds the health rows.
    const auto erase = host.dir.path() / "erase.txt";
    EXPECT_EQ(page.SaveText("Port 1", SaveKind::EraseCount, erase), (PageMessage{"It's not ISP mode!", "FW Mode Error"}));
    EXPECT_FALSE(std::filesystem::exists(erase));

    // While the page shows the dump, the file still gets the decoded rows of the fresh read.
    ASSERT_FALSE(page.SetRawMode("Port 0", true));
    const auto c6 = host.dir.path() / "c6.txt";
    EXPECT_EQ(page.SaveText("Port 0", SaveKind::C6Page, c6), success);
    // Saving as text does not leave raw mode: the page itself holds the new dump, 1024 bytes in 64
    // lines, while the decoded rows go to the file alone.
    EXPECT_TRUE(page.Rows().empty());
    EXPECT_EQ(page.DumpLines().size(), 64u);
    const std::string text = ReadFile(c6);
    EXPECT_EQ(text.substr(0, 24), "Reallocated Sector Count");
    // Ten rows with one line end each, the last row included.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10);

    // The folder "no" does not exist, so the file cannot be opened. The read succeeds, and the
    // message reports the save.
    EXPECT_EQ(page.SaveText("Port 0", SaveKind::Health, host.dir.path() / "no" / "such.txt"),
              (PageMessage{kSaveFailedText, "Error"}));
}

TEST(IdTablePorts, WithoutDevicesEverythingReturnsAtOnce) {
    // None of these objects is attached to a device, so DeviceOf returns null for each port.
    std::array<VX4810QT, kPortCount> none;
    test::Ports ports(none);
    IdTablePageModel page(ports, {});
    EXPECT_TRUE(page.PortItems().empty());
    EXPECT_FALSE(page.ShowView("", IdTableView::Health));
    // The empty result here means that nothing was done; a completed save would return the success
    // message.
    EXPECT_FALSE(page.SaveBinary("", SaveKind::C6Page, "unused"));
    EXPECT_FALSE(page.SaveText("", SaveKind::C6Page, "unused"));
    EXPECT_FALSE(page.FlashMapPort());
    EXPECT_EQ(page.LastView(), IdTableView::None);
}

TEST(IdTableChoice, FirstCheckedBoxElseTheC6Page) {
    EXPECT_EQ(IdTablePageModel::KindOfChoice(false, false, false, false), SaveKind::C6Page);
    // With the second and third boxes both checked the earlier one decides, so the order of the
    // arguments is the order of precedence.
    EXPECT_EQ(IdTablePageModel::KindOfChoice(false, true, true, false), SaveKind::IdentifyNamespace);
    EXPECT_EQ(IdTablePageModel::KindOfChoice(false, false, false, true), SaveKind::EraseCount);
}

}  // namespace
}  // namespace fabtool::idtable

// The ID Table page on a drive the normal MP flow built: a port's worker runs the demo product's
// flow through the real Fabprobe.dll on a simulated drive, then the page reads that drive through
// the program's device layer. Every view reads, and the MP-information view shows the record the
// run wrote, by the plain read and by the read-out over the MPISP firmware.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <QApplication>
#include <QTreeWidget>

#include "FlowDispatch.h"
#include "IdTablePage.h"
#include "IdTablePageModel.h"
#include "IdTableReads.h"
#include "MpInfo.h"
#include "MpInfoDecoder.h"
#include "OffscreenApplication.h"
#include "PortWorker.h"
#include "SimulatedPorts.h"
#include "platform/MessageService.h"

namespace fabtool::engine::testing {
namespace {

using idtable::IdTablePage;
using idtable::IdTablePageModel;
using idtable::IdTablePorts;
using idtable::IdTableRows;
using idtable::IdTableView;
using idtable::MpInfoReadStatus;
using idtable::PageMessage;
using idtable::ReadIdTableView;
using idtable::ReadMpInfoViaMpisp;
using idtable::ViewData;
constexpr std::size_t kRecordBytes = idtable::kMpInfoBytes;

constexpr int kPort = 4;

class KitPorts final : public IdTablePorts {
public:
    explicit KitPorts(SimulatedPorts& kit) : kit_(kit) {}
    VX4810QT* DeviceOf(int port) override {
        if (port < 0 || port >= idtable::kIdTablePortCount) return nullptr;
        VX4810QT& device = kit_.device(port);
        return device.IsAttached() ? &device : nullptr;
    }
    bool InRun(int port) const override { return port == running; }
    int FixtureSlotCount() const override { return 0; }
    int StartPortIndex() const override { return 0; }
    int running = -1;

private:
    SimulatedPorts& kit_;
};

bool RunNormalFlow(SimulatedPorts& kit, PortRunRecord& record, std::string& why) {
    RunMasks masks;
    const SimulatedPorts::WorkerRun run = kit.RunOnWorker(record, kPort, masks);
    why = run.flowError;
    return run.passed;
}

IdTableRows DecodedRecord(std::span<const std::uint8_t> record) {
    IdTableRows rows;
    idtable::MPInfoDataPrint(record.subspan(idtable::kMpInfoShownFrom).first<idtable::kMpInfoShownBytes>(), rows);
    return rows;
}

std::string Text(std::span<const std::uint8_t> bytes) {
    std::string text(bytes.begin(), bytes.end());
    text = text.substr(0, text.find('\0'));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The twelve simulated drives with the demo flow run on kPort.
class IdTableOnAnMpRunDrive : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = SimulatedPorts::Open();
        ASSERT_TRUE(opened) << opened.error();
        kitHolder = std::move(*opened);
        kitHolder->settings().form.formatChecked = true;   // formatting is the run finish's, not the flow's
        std::string why;
        ASSERT_TRUE(kitHolder->PreparePort(record(), kPort, &why)) << why;
        ASSERT_TRUE(RunNormalFlow(*kitHolder, record(), why)) << TextOf(record().finalText) << " " << why;
    }
    PortRunRecord& record() { return (*records)[kPort]; }

    platform::FakeClock clock;
    platform::ScopedClock scoped{clock};
    std::unique_ptr<SimulatedPorts> kitHolder;
    std::unique_ptr<PortRunRecords> records = MakePortRunRecords();
};

TEST_F(IdTableOnAnMpRunDrive, EveryViewReadsAndTheMpInformationIsWhatTheRunWrote) {
    SimulatedPorts& kit = *kitHolder;
    PortRunRecord& record = this->record();
    const std::span<const std::uint8_t> written(record.mpInfoRecord.data(), kRecordBytes);
    const std::string serial = Text(written.subspan(images::mpinfo::kSerialNumber, 20));
    ASSERT_FALSE(serial.empty());

    KitPorts ports(kit);
    IdTablePageModel page(ports, kit.toolFolder());
    const std::string item = "Port " + std::to_string(kPort);
    ASSERT_NE(std::find(page.PortItems().begin(), page.PortItems().end(), item), page.PortItems().end());

    // Each view of the port reads and shows rows; a dump in raw mode.
    for (IdTableView view : {IdTableView::IdentifyController, IdTableView::IdentifyNamespace, IdTableView::Health,
                             IdTableView::C6Page, IdTableView::EraseCount, IdTableView::MpInfo}) {
        SCOPED_TRACE(static_cast<int>(view));
        const auto box = page.ShowView(item, view);
        ASSERT_FALSE(box) << box->text;
        EXPECT_EQ(page.LastView(), view);
        EXPECT_FALSE(page.Rows().empty());
        ASSERT_FALSE(page.SetRawMode(item, true));
        EXPECT_FALSE(page.DumpLines().empty());
        ASSERT_FALSE(page.SetRawMode(item, false));
    }

    // The identify data names the drive as the run's record does.
    VX4810QT& device = kit.device(kPort);
    const ViewData identify = ReadIdTableView(device, IdTableView::IdentifyController, kit.toolFolder());
    ASSERT_TRUE(identify.ok());
    EXPECT_EQ(Text(std::span<const std::uint8_t>(identify.bytes).subspan(4, 20)), serial);

    // The MP-information view: the record the run wrote, byte for byte, decoded as the page shows it.
    const ViewData mpInfo = ReadIdTableView(device, IdTableView::MpInfo, kit.toolFolder());
    ASSERT_TRUE(mpInfo.ok()) << mpInfo.failure->text;
    EXPECT_TRUE(std::equal(mpInfo.bytes.begin(), mpInfo.bytes.end(), written.begin()));
    ASSERT_FALSE(page.ShowView(item, IdTableView::MpInfo));
    EXPECT_EQ(page.Rows(), DecodedRecord(written));

    // The read-out over the MPISP firmware takes the record from the first page of its block and
    // restarts the drive into the firmware the run left it with.
    std::vector<std::uint8_t> out(kRecordBytes, 0);
    EXPECT_EQ(ReadMpInfoViaMpisp(&device, std::span<std::uint8_t, kRecordBytes>(out.data(), kRecordBytes), true,
                                 kit.toolFolder()),
              MpInfoReadStatus::Read);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), written.begin()));
    std::vector<std::uint8_t> flashId(2048, 0);
    ASSERT_EQ(device.ReadFlashId(flashId, 0), 0);
    EXPECT_EQ(flashId[4], 2);   // ISP firmware again
    std::array<std::uint8_t, 4096> again{};
    ASSERT_EQ(device.IdentifyNvme(again, 0, true), 1);
    EXPECT_EQ(Text(std::span<const std::uint8_t>(again).subspan(4, 20)), serial);

    // While the port is in a run the page reads nothing.
    ports.running = kPort;
    EXPECT_FALSE(page.PortUsable(item));
    EXPECT_EQ(page.ShowView(item, IdTableView::MpInfo), (PageMessage{idtable::kPortInRunText, idtable::kPortInRunCaption}));
}

// The page's widgets, offscreen: the list shows what the model decoded, the MP-information rows
// those of the run's record, and no read failed.
TEST_F(IdTableOnAnMpRunDrive, ThePageShowsEveryViewOffscreen) {
    fabtool::testing::OffscreenApplication();
    platform::RecordingMessageSink messages;
    KitPorts ports(*kitHolder);
    IdTablePage page(ports, kitHolder->toolFolder());
    page.ComboBox_DiskIndex->setCurrentText(QString("Port %1").arg(kPort));
    ASSERT_EQ(page.ComboBox_DiskIndex->currentText().toStdString(), "Port " + std::to_string(kPort));
    EXPECT_TRUE(page.SpeedButton_IdentifyController->isEnabled());

    for (void (IdTablePage::*handler)() :
         {&IdTablePage::SpeedButton_IdentifyControllerClick, &IdTablePage::SpeedButton_IdentifyNamespaceClick,
          &IdTablePage::SpeedButton_GetSmartClick, &IdTablePage::SpeedButton_GetC6PageClick,
          &IdTablePage::SpeedButton_GetEraseCntClick, &IdTablePage::Button_GetMPInfoClick}) {
        (page.*handler)();
        ASSERT_EQ(messages.Count(), 0u) << messages.Messages()[0].text;
        const auto& rows = page.Model().Rows();
        ASSERT_EQ(page.ListView_IDTable->topLevelItemCount(), static_cast<int>(rows.size()));
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(page.ListView_IDTable->topLevelItem(0)->text(0).toStdString(), rows[0].item);
    }
    const IdTableRows expected = DecodedRecord(std::span<const std::uint8_t>(record().mpInfoRecord.data(), kRecordBytes));
    ASSERT_EQ(page.ListView_IDTable->topLevelItemCount(), static_cast<int>(expected.size()));
    for (int i = 0; i < static_cast<int>(expected.size()); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(page.ListView_IDTable->topLevelItem(i)->text(0).toStdString(), expected[static_cast<std::size_t>(i)].item);
        EXPECT_EQ(page.ListView_IDTable->topLevelItem(i)->text(1).toStdString(),
                  expected[static_cast<std::size_t>(i)].description);
    }
}

}  // namespace
}  // namespace fabtool::engine::testing

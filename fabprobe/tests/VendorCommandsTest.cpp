// Every vendor command against the simulated drives, through the real VX4807QTDLL.dll: what
// the drive was handed (each field given a value of its own, so swapped arguments show) and
// what it answered.
#include "commands/VendorCommands.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "commands/VendorCommand.h"
#include "SimulatedDrives.h"

namespace fabprobe {
namespace {

using test::SeenCommand;

constexpr const char* kOneDrive = "[Drive1]\nRunMode=MPISP\n";

struct PackingCase {
    const char* name;
    std::function<std::uint8_t()> send;
    std::uint8_t opcode;
    std::uint32_t cdw10, cdw12, cdw13, cdw14, cdw15;
};

class VendorCommands : public test::SimulatedDrives {
protected:
    void SetUp() override { Start(kOneDrive, 1); }

    // Runs each case and checks the command the drive was handed (found by its opcode and
    // sub-operation, so a set-up command before it does not matter) and that it succeeded.
    void Check(const std::vector<PackingCase>& cases) {
        for (const PackingCase& c : cases) {
            SCOPED_TRACE(c.name);
            Forget();
            EXPECT_EQ(c.send(), 1);
            const auto seen = Seen();
            const SeenCommand* command = nullptr;
            for (const auto& s : seen)
                if (s.Opcode() == c.opcode && s.SubOp() == (c.cdw12 & 0xFF)) command = &s;
            ASSERT_NE(command, nullptr);
            EXPECT_EQ(command->Dword(10), c.cdw10);
            EXPECT_EQ(command->Dword(12), c.cdw12);
            EXPECT_EQ(command->Dword(13), c.cdw13);
            EXPECT_EQ(command->Dword(14), c.cdw14);
            EXPECT_EQ(command->Dword(15), c.cdw15);
            EXPECT_EQ(command->dataBytes, c.cdw10 * 4u);
            for (std::size_t dword = 1; dword <= 9; ++dword) EXPECT_EQ(command->Dword(dword), 0u) << dword;
            EXPECT_EQ(command->Dword(11), 0u);
        }
        EXPECT_EQ(test::Texts(boxes_), std::vector<std::string>{});
    }

    std::vector<std::uint8_t> buf_ = std::vector<std::uint8_t>(64 * 512);
    std::vector<std::uint8_t> dbg_ = std::vector<std::uint8_t>(512);
    std::vector<std::uint8_t> report_ = std::vector<std::uint8_t>(status::kDefaultBlockSize);
    ReportContext context_{report_.data()};
    LogCtx* ctx() { return context_.get(); }
};

TEST_F(VendorCommands, DataInFamilyPacksEveryField) {
    const DriveRef d = Drive(0);
    std::uint8_t* b = buf_.data();
    std::uint8_t* g = dbg_.data();
    const std::uint8_t rec[5] = {1, 2, 3, 4, 5};
    std::vector<std::uint8_t> setting(2048, 0);
    setting[512] = 0x21;
    setting[584] = 0x10;
    setting[212] = 5;
    std::vector<std::uint8_t> scanParameters(512, 0);
    scanParameters[2] = 9;   // FBlocks 0..9
    std::uint32_t mapped = 0;
    Check({
        {"ReadDriveInfo", [&] { return dataInVendorCmdReadDriveInfo(d, b, 2, g, 1, ctx()); }, 0xC2, 256, 0x87, 0, 0, 0},
        {"ReadFlashId", [&] { return dataInVendorCmdReadFlashId(d, b, 4, g, 1, ctx(), 2); }, 0xC2, 512, 0x40, 2, 0, 0},
        {"ReadMemory", [&] { return dataInVendorCmdReadMemory(d, b, 1, 0x40041234, g, 1, ctx()); }, 0xC2, 128, 0x52,
         0x40041234, 0, 0},
        {"FlashConnectivityTest", [&] { return dataInVendorCmdFlashConnectivityTest(d, b, 2, 0x12, 0x34, g, 1, ctx()); },
         0xC2, 256, 0x80, 0x3412, 0, 0},
        {"ReadPhysicalPage",
         [&] { return dataInVendorCmdReadPhysicalPage(d, b, 9, g, 1, 0x2B, 7, 2, 3, 1, 0x80, 0x5A, 0xC5, ctx()); }, 0xC2,
         9 * 128, 0x0001C54E, 0x0007002B, 0x015A0032, 0},
        {"ScanOrgBadBlock",
         [&] {
             dataOutVendorCmdSetScanOrgBadBlParam(d, scanParameters.data(), 1, g, 1, ctx());
             return dataInVendorCmdScanOrgBadBlock(d, b, 2, g, 1, ctx());
         },
         0xC2, 256, 0x85, 0, 0, 0},
        {"ScanEraseBadBlock", [&] { return dataInVendorCmdScanEraseBadBlock(d, b, 1, 3, 6, 0x01, 4, g, 1, ctx()); }, 0xC2,
         128, 0x0183, 0x00060003, 4, 0},
        {"ReadFlashPage", [&] { return dataInVendorCmdReadFlashPage(d, b, 2, g, 1, 0x11112222, 0x33334444, 0x55, 0x66); },
         0xC2, 384, 0x664D, 0x33332222, 0x00554444, 0},
        {"TranAdj", [&] { return dataInVendorCmdTranAdj(d, b, 5, 0x1234, 0x56, 0x78, g, 1, 0x9A, rec, ctx()); }, 0xC2,
         640, 0x9A81, 0x56781234, 0x04030201, 5},
        {"InfoCheckSum",
         [&] { return dataInVendorCmdInfoCheckSum(d, 3, b, 9, g, 1, 0x2B, 2, 3, 1, 0x01, 0x5A, 0x7B, 0x8D, ctx()); },
         0xC2, 9 * 128, 0x8D82, 0x0003002B, 0x015A0132, 0x7B},
        {"ProgramAll", [&] { return dataInVendorCmdProgramAll(d, b, 1, 0x0102, 0x0304, 0x0506, 0x0708, 0x09, g, 1); },
         0xC2, 256, 0x0984, 0x03040102, 0x07080506, 0},
        {"SramTest", [&] { return dataInVendorCmdSramTest(d, b, 1, g, 1, ctx()); }, 0xC2, 128, 0x86, 0, 0, 0},
        {"DumpEraseCnt", [&] { return dataInVendorCmdDumpEraseCnt(d, b, 2, g, 1); }, 0xC2, 384, 0x48, 0, 0, 0},
        {"GetRuntimeBadBlock", [&] { return dataInVendorCmdGetRuntimeBadBlock(d, b, 1, g, 1); }, 0xC2, 256, 0x41, 0, 0,
         0},
        {"ReadDistribution",
         [&] { return dataInVendorCmdReadDistribution(d, b, 1, g, 1, 0x2B, 7, 2, 3, 1, 0x82, 0x44, ctx()); }, 0xC2, 128,
         0x4477, 0x0007002B, 0x01008232, 0},
        {"Lba2Pba", [&] { return dataInVendorCmdLba2Pba(d, 0xCAFE1234, b, 1, g, 1, ctx()); }, 0xC2, 128, 0x78,
         0xCAFE1234, 0, 0},
        {"Pba2Lba", [&] { return dataInVendorCmdPba2Lba(d, &mapped, 0x2B, 7, 2, 3, 1, 0x82, 0x11); }, 0xC2, 256, 0x054E,
         0x0007002B, 0x01118232, 0},
        {"ChkGPIOSetting", [&] { return dataInVendorCmdChkGPIOSetting(d, setting.data(), b, 1, g, 1, ctx()); }, 0xC2,
         128, 0x89, 0x00010121, 0, 0},
        {"ReadGlobEraseCnt", [&] { return dataInVendorCmdReadGlobEraseCnt(d, b, 3, g, 1, ctx()); }, 0xC2, 384, 0x53, 0,
         0, 0},
        {"ReadWproPage", [&] { return dataInVendorCmdReadWproPage(d, b, 1, 0x12, 0x34, g, 1, ctx()); }, 0xC2, 128, 0x5B,
         0x12, 0x34, 0},
        {"ReadPhysicalPageForRDT",
         [&] { return dataInVendorCmdReadPhysicalPageForRDT(d, b, 9, g, 1, 0x2B, 7, 2, 3, 1, 0x80, 0x5A, 0xC5, ctx()); },
         0xC2, 9 * 128, 0xC58A, 0x0007002B, 0x015A8032, 0},
        {"TranRTC", [&] { return dataInVendorCmdTranRTC(d, b, 1, g, 1, ctx()); }, 0xC2, 128, 0x8B, 0, 0, 0},
        {"SetPMIC", [&] { return dataInVendorCmdSetPMIC(d, b, 1, g, 1, ctx()); }, 0xC2, 128, 0x8C, 0, 0, 0},
        {"ReadGlobReadCnt", [&] { return dataInVendorCmdReadGlobReadCnt(d, b, 2, g, 1, ctx()); }, 0xC2, 256, 0x54, 0, 0,
         0},
        {"ShallowEraseFix", [&] { return dataInVendorCmdShallowEraseFix(d, b, 2, g, 1, ctx()); }, 0xC2, 256, 0x8F, 0, 0,
         0},
        {"ChkProgTime", [&] { return dataInVendorCmdChkProgTime(d, b, 2, 0xBEEF, g, 1, ctx()); }, 0xC2, 256, 0x8E,
         0xBEEF, 0, 0},
        {"BlkGetDiffAddr", [&] { return dataInVendorCmdBlkGetDiffAddr(d, b, 1, g, 1, ctx(), 0x1357); }, 0xC2, 128, 0x55,
         0x1357, 0, 0},
        {"ReadHmbInfo", [&] { return dataInVendorCmdReadHmbInfo(d, b); }, 0xC2, 1792, 0x8D, 0, 0, 0},
        {"DistinguishGrade", [&] { return dataInVendorCmdDistinguishGrade(d, b, 1, g, 1, ctx()); }, 0xC2, 128, 0x7F, 0,
         0, 0},
        {"ChangeId", [&] { return dataInVendorCmdChangeId(d, b, 1, g, 1, ctx()); }, 0xC2, 128, 0x30, 0, 0, 0},
        {"IdReadRetryTab", [&] { return DataInVendorCmdIdReadRetryTab(d, b, 1, g, 1, ctx(), 1, 2, 3, 4); }, 0xC2, 128,
         0x68, 0x04030201, 0, 0},
    });
    EXPECT_EQ(mapped, 0xFFFFFFFFu) << "a page the firmware maps to nothing";
}

TEST_F(VendorCommands, DataOutAndNonDataFamiliesPackEveryField) {
    const DriveRef d = Drive(0);
    std::uint8_t* b = buf_.data();
    std::uint8_t* g = dbg_.data();
    Check({
        {"DownloadFirmware", [&] { return dataOutVendorCmdDownloadFirmware(d, b, 64, 0x80, 0x40, 0x80, ctx()); }, 0xC1,
         8192, 0x80000088, 0x80000040, 0, 0},
        {"WritePhysicalPage",
         [&] { return dataOutVendorCmdWritePhysicalPage(d, b, 9, g, 1, 0x2C, 0, 2, 3, 1, 0x81, 0x5A, 0xC5, ctx()); },
         0xC1, 9 * 128, 0x0001C583, 0x0000002C, 0x01000132, 0},
        {"SetCardMode", [&] { return dataOutVendorCmdSetCardMode(d, b, 3, g, 1, ctx()); }, 0xC1, 384, 0x90, 0, 0, 0},
        {"WriteRam", [&] { return dataOutVendorCmdWriteRam(d, b, 1, 0x40040000, g, 1, ctx()); }, 0xC1, 128, 0x80,
         0x40040000, 1, 0},
        {"SetScanOrgBadBlParam", [&] { return dataOutVendorCmdSetScanOrgBadBlParam(d, b, 1, g, 1, ctx()); }, 0xC1, 128,
         0x91, 0, 0, 0},
        {"SetRefBadBlock", [&] { return dataOutVendorCmdSetRefBadBlock(d, b, 2, g, 1, ctx()); }, 0xC1, 256, 0x92, 0, 0, 0},
        {"SetSprInfo", [&] { return dataOutVendorCmdSetSprInfo(d, b, 1, g, 1, ctx()); }, 0xC1, 128, 0x93, 0, 0, 0},
        {"ProgSpiRom", [&] { return dataOutVendorCmdProgSpiRom(d, b, 2, g, 1, ctx()); }, 0xC1, 256, 0x94, 0xA000, 0, 0},
        {"ErasePhysicalBlock",
         [&] { return nonDataVendorCmdErasePhysicalBlock(d, g, 1, 0x2D, 2, 3, 1, 0x81, 0x85, ctx()); }, 0xC0, 0,
         0x00018503, 0x2D, 0x01000132, 0},
        {"EraseBlock", [&] { return nonDataVendorCmdEraseBlock(d, 0x2E); }, 0xC0, 0, 0x03, 0x2E, 0, 0},
        {"JumpCode", [&] { return nonDataVendorCmdJumpCode(d, 0x12345678); }, 0xC0, 0, 0x02, 0x12345678, 0, 0},
    });
}

TEST_F(VendorCommands, GreyBoxFamilyTakesItsParametersFromTheBuffer) {
    const DriveRef d = Drive(0);
    std::vector<std::uint8_t> box(4096, 0);
    box[1] = 5;
    box[2] = 6;
    box[4] = 4, box[5] = 3, box[6] = 2, box[7] = 1;
    std::uint8_t* x = box.data();
    Check({
        {"GreyBoxPre", [&] { return dataInVendorCmdGreyBoxPre(d, x, 8); }, 0xC2, 1024, 0xC1, 5, 6, 0x01020304},
        {"GreyBoxTrig in",
         [&] {
             box[1] = 5, box[2] = 6, box[4] = 4, box[5] = 3, box[6] = 2, box[7] = 1;
             return dataInVendorCmdGreyBoxTrig(d, x, 8);
         },
         0xC2, 1024, 0xC2, 5, 6, 0x01020304},
        {"GreyBoxDone", [&] { return dataInVendorCmdGreyBoxDone(d, x, 8); }, 0xC2, 1024, 0xC3, 5, 6, 0x01020304},
        {"GreyBoxTrig out",
         [&] {
             box[1] = 7, box[2] = 8;
             return dataOutVendorCmdGreyBoxTrig(d, x, 8);
         },
         0xC1, 1024, 0xC4, 7, 8, 0},
        {"GreyBoxInit", [&] { return dataInVendorCmdGreyBoxInit(d, 0x33); }, 0xC2, 1024, 0xC5, 0x33, 0, 0},
        {"GreyBoxDeepErase", [&] { return dataInVendorCmdGreyBoxDeepErase(d); }, 0xC2, 1024, 0xC6, 0, 0, 0},
    });
}

TEST_F(VendorCommands, APageReadsBackAsProgrammedAndErasedAfterTheErase) {
    const DriveRef d = Drive(0);
    std::vector<std::uint8_t> page(kSectorBytes * test::kTestPageSectors);
    for (std::size_t i = 0; i < page.size(); ++i) page[i] = static_cast<std::uint8_t>(i * 13 + 7);
    std::vector<std::uint8_t> back(page.size());
    ASSERT_EQ(VtlNonDataVendorCmdErasePhysicalBlock(d, 0x21, 1, 2, 1, 0x83, 0x84, report_.data()), 1);
    ASSERT_EQ(VtlDataOutVendorCmdWritePhysicalPage(d, page.data(), test::kTestPageSectors, 0x21, 4, 1, 2, 1, 0x83, 0,
                                                   0xC5, report_.data()),
              1);
    ASSERT_EQ(VtlDataInVendorCmdReadPhysicalPage(d, back.data(), test::kTestPageSectors, 0x21, 4, 1, 2, 1, 0x83, 0,
                                                 0xC5, report_.data()),
              1);
    EXPECT_EQ(back, page);
    std::fill(back.begin(), back.end(), 0);
    ASSERT_EQ(VtlDataInVendorCmdReadPhysicalPageForRDT(d, back.data(), test::kTestPageSectors, 0x21, 4, 1, 2, 1, 0x83,
                                                       0, 0xCD, report_.data()),
              1);
    EXPECT_EQ(back, page) << "the RDT read takes the plane as a whole byte, bit 7 set";

    // The drive's checksum over the first five pages is the byte sum of what they hold: four
    // erased pages and the one programmed.
    std::uint32_t sum = 4u * static_cast<std::uint32_t>(page.size()) * 0xFFu;
    for (std::uint8_t byte : page) sum += byte;
    std::vector<std::uint8_t> answer(9 * 512);
    ASSERT_EQ(dataInVendorCmdInfoCheckSum(d, 5, answer.data(), 9, dbg_.data(), 1, 0x21, 1, 2, 1, 3, 0, 0, 0x8D, ctx()),
              1);
    EXPECT_EQ(answer[0] | answer[1] << 8 | answer[2] << 16 | static_cast<std::uint32_t>(answer[3]) << 24, sum);

    ASSERT_EQ(VtlNonDataVendorCmdErasePhysicalBlock(d, 0x21, 1, 2, 1, 0x83, 0x84, report_.data()), 1);
    ASSERT_EQ(VtlDataInVendorCmdReadPhysicalPage(d, back.data(), test::kTestPageSectors, 0x21, 4, 1, 2, 1, 0x83, 0,
                                                 0xC5, report_.data()),
              1);
    EXPECT_EQ(back, std::vector<std::uint8_t>(page.size(), 0xFF));
}

TEST_F(VendorCommands, TheEraseScanErasesItsPartAndAReadFindsItErased) {
    const DriveRef d = Drive(0);
    std::vector<std::uint8_t> page(kSectorBytes * test::kTestPageSectors, 0x3C), back(page.size());
    ASSERT_EQ(nonDataVendorCmdErasePhysicalBlock(d, dbg_.data(), 1, 5, 0, 0, 0, 0x80, 0x84, ctx()), 1);
    ASSERT_EQ(dataOutVendorCmdWritePhysicalPage(d, page.data(), test::kTestPageSectors, dbg_.data(), 1, 5, 2, 0, 0, 0,
                                                0x80, 0, 0xC5, ctx()),
              1);
    std::vector<std::uint8_t> entries(512, 0xEE);
    ASSERT_EQ(dataInVendorCmdScanEraseBadBlock(d, entries.data(), 1, 4, 6, 0, 8, dbg_.data(), 1, ctx()), 1);
    EXPECT_EQ(dbg_[17], 1) << "entries valid";
    ASSERT_EQ(dataInVendorCmdReadPhysicalPage(d, back.data(), test::kTestPageSectors, dbg_.data(), 1, 5, 2, 0, 0, 0,
                                              0x80, 0, 0xC5, ctx()),
              1);
    EXPECT_EQ(back, std::vector<std::uint8_t>(page.size(), 0xFF));
}

TEST_F(VendorCommands, CombinedCommandsPutTheDebugInformationInItsBuffer) {
    std::vector<std::uint8_t> debug(512, 0x66);
    ASSERT_EQ(dataInVendorCmdDumpEraseCnt(Drive(0), buf_.data(), 2, debug.data(), 1), 1);
    EXPECT_EQ(std::string(debug.begin(), debug.begin() + 14), "VNDRCMDDBGINFO");
    EXPECT_EQ(debug[16], 1) << "MPISP";
    EXPECT_EQ(debug[21], 0x48) << "the block describes this command";
}

TEST_F(VendorCommands, ArgumentsThatWouldOverrunAreRefusedBeforeAnythingIsSent) {
    std::uint32_t out = 0x5A5A5A5A;
    EXPECT_EQ(dataInVendorCmdPba2Lba(Drive(0), &out, 1, 1, 0, 0, 0, 0x80, 255), 0);
    EXPECT_EQ(out, 0x5A5A5A5Au);
    EXPECT_EQ(dataOutVendorCmdDownloadFirmware(Drive(0), buf_.data(), 64, 0x80, 0x01000000, 0, ctx()), 0);
    EXPECT_EQ(dataInVendorCmdTranAdj(Drive(0), buf_.data(), 1, 0, 0, 0, dbg_.data(), 1, 0, nullptr, ctx()), 0);
    EXPECT_EQ(dataInVendorCmdChkGPIOSetting(Drive(0), nullptr, buf_.data(), 1, dbg_.data(), 1, ctx()), 0);
    EXPECT_EQ(Seen().size(), 0u);
}

TEST_F(VendorCommands, ExportsHandTheCommandsResultOn) {
    // A NULL report: the command runs, nothing is logged anywhere.
    EXPECT_EQ(VtlDataInVendorCmdReadDriveInfo(Drive(0), buf_.data(), 2, nullptr), 1);
    // The rep of the differential-address read is the 4th argument, the block the 5th.
    Forget();
    EXPECT_EQ(VtlDataInVendorCmdBlkGetDiffAddr(Drive(0), buf_.data(), 1, report_.data(), 0x0246), 1);
    ASSERT_FALSE(Seen().empty());
    EXPECT_EQ(Seen()[0].Dword(13), 0x0246u);
    Forget();
    EXPECT_EQ(VtlDataInVendorCmdReadFlashId(Drive(0), buf_.data(), 4, report_.data()), 1);
    EXPECT_EQ(Seen()[0].Dword(13), 0u) << "always id index 0";
    // The SPI-ROM export answers the firmware's completion flag.
    EXPECT_EQ(VtlDataOutVendorCmdProgSpiRom(Drive(0), buf_.data(), 2, report_.data()), 1);
    simdrive::FaultSettings faults;
    faults.errorStatus = 0x02;
    faults.errorOn.opcode = 0xC1;
    faults.errorOn.subOperation = 0x94;
    simulation_->Drive(0)->SetFaults(faults);
    EXPECT_EQ(VtlDataOutVendorCmdProgSpiRom(Drive(0), buf_.data(), 2, report_.data()), 0);
    EXPECT_EQ(report_[0], 0) << "no failure code is recorded by a command export";
}

}  // namespace
}  // namespace fabprobe

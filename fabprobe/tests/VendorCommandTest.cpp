#include "commands/VendorCommand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fabprobe/FabprobeLayout.h"
#include "TestSupport.h"

namespace fabprobe {
namespace {

using test::BoundToStub;
using test::DebugBlock;

using test::LogOf;

// The sub-operation fills the low byte of CDW12 and the mode the next one, so 0x4E and 0xC5 give
// 0xC54E. CDW13 takes the first address word in its low half and the second in its high half. In
// CDW14 the fourth field's low nibble sits above the third's: 0x13 and 0x25 give 0x53. A split
// plane moves its top bit to CDW12 bit 16 and keeps the other seven in CDW14.
TEST(VendorCommandPacking, FlashAddressFieldsLandInTheirBits) {
    struct Case {
        const char* what;
        FlashAddress address;
        PlaneForm planeForm;
        ExtraByte extra;
        std::uint8_t mode;
        std::uint32_t cdw12, cdw13, cdw14;
    };
    const Case cases[] = {
        {"every field distinct, whole plane, extra carried",
         {0x1234, 0x5678, 0x02, 0x03, 0x9A, 0x41, 0xBC}, PlaneForm::Whole, ExtraByte::Carried, 0xC5,
         0x0000C54E, 0x56781234, 0x9ABC4132},
        {"extra dropped where the row does not list it",
         {0x1234, 0x5678, 0x02, 0x03, 0x9A, 0x41, 0xBC}, PlaneForm::Whole, ExtraByte::Dropped, 0xC5,
         0x0000C54E, 0x56781234, 0x9A004132},
        {"only the low nibbles of CH and CE travel",
         {0x0001, 0x0002, 0x13, 0x25, 0x00, 0x00, 0x00}, PlaneForm::Whole, ExtraByte::Dropped, 0x00,
         0x0000004E, 0x00020001, 0x00000053},
        {"split plane 0x81: flag in CDW12 bit 16, 1 in CDW14",
         {0x0000, 0x0000, 0x00, 0x00, 0x00, 0x81, 0x00}, PlaneForm::Split, ExtraByte::Dropped, 0x00,
         0x0001004E, 0x00000000, 0x00000100},
        {"whole plane 0x81: the byte in CDW14, no flag",
         {0x0000, 0x0000, 0x00, 0x00, 0x00, 0x81, 0x00}, PlaneForm::Whole, ExtraByte::Dropped, 0x00,
         0x0000004E, 0x00000000, 0x00008100},
        {"split plane 0x7F: no flag, bit 15 stays clear",
         {0xFFFF, 0xFFFF, 0x0F, 0x0F, 0xFF, 0x7F, 0xFF}, PlaneForm::Split, ExtraByte::Carried, 0x84,
         0x0000844E, 0xFFFFFFFF, 0xFFFF7FFF},
    };
    for (const Case& c : cases) {
        const NvmeVendorCommand command = BuildVendorCommand(
            kOpcodeDataIn, 0x4E, 1, FlashAddressParams(c.address, c.planeForm, c.extra, c.mode));
        SCOPED_TRACE(c.what);
        EXPECT_EQ(command.Dword(NvmeVendorCommand::kCdw12), c.cdw12);
        EXPECT_EQ(command.Dword(NvmeVendorCommand::kCdw13), c.cdw13);
        EXPECT_EQ(command.Dword(NvmeVendorCommand::kCdw14), c.cdw14);
    }
}

// CDW10 counts dwords, 128 per 512-byte sector: 2 sectors give 256 and 64 give 8192. A non-data
// command carries 0 whatever sector count it is given.
TEST(VendorCommandPacking, BlockWordsByDirection) {
    struct Case {
        std::uint8_t opcode;
        std::uint32_t sectors;
        std::uint32_t cdw10;
    };
    const Case cases[] = {{kOpcodeDataIn, 2, 256}, {kOpcodeDataOut, 64, 8192}, {kOpcodeNonData, 5, 0}};
    VendorParams params;
    params.flag = 0xF1;
    params.cdw15 = 0xDEADBEEF;
    for (const Case& c : cases) {
        const NvmeVendorCommand command = BuildVendorCommand(c.opcode, 0x33, c.sectors, params);
        EXPECT_EQ(command.bytes[0], c.opcode);
        EXPECT_EQ(command.Dword(NvmeVendorCommand::kCdw10), c.cdw10);
        // The flag goes to the top byte of CDW12 and the sub-operation to the bottom one.
        EXPECT_EQ(command.Dword(NvmeVendorCommand::kCdw12), 0xF1000033u);
        EXPECT_EQ(command.Dword(NvmeVendorCommand::kCdw15), 0xDEADBEEFu);
        // Dwords the packing does not use have to stay zero; dword 0 is covered by the opcode
        // check and the byte check after this loop.
        for (std::size_t dword : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 11u}) {
            EXPECT_EQ(command.Dword(dword), 0u) << "dword " << dword;
        }
        EXPECT_EQ(command.bytes[1] | command.bytes[2] | command.bytes[3], 0);
    }
}

// A block without the tag is not an error: the call still returns 1 but reports mode 0. As mode
// holds 1 from the first call, the final check also proves that the old value is overwritten.
TEST(VendorCommandPacking, RunModeNeedsTheTag) {
    std::uint8_t mode = 0xAA;
    auto block = DebugBlock(1);
    EXPECT_EQ(getDriveRunMode(block.data(), &mode), 1);
    EXPECT_EQ(mode, 1);
    block[3] = 'x';
    EXPECT_EQ(getDriveRunMode(block.data(), &mode), 1);
    EXPECT_EQ(mode, 0);
}

class VendorCommandFrame : public BoundToStub {
protected:
    // A read followed by its own debug read, with failures written to the report log, where the
    // tests can compare them.
    static constexpr VendorCommandRow kReadRow{"dataInVendorCmdTestRead", kOpcodeDataIn, 0x87,
                                               DebugRead::Separate, ShowIn::Log, ShowIn::Log};
    std::vector<std::uint8_t> report_ = std::vector<std::uint8_t>(status::kDefaultBlockSize, 0);
};

TEST_F(VendorCommandFrame, CommandThenItsDebugRead) {
    std::vector<std::uint8_t> answer(1024);
    // Neighbouring bytes differ, so data copied from the wrong offset would show up in the
    // comparison below.
    for (std::size_t i = 0; i < answer.size(); ++i) answer[i] = static_cast<std::uint8_t>(i * 7);
    stub().SetDataAnswer(answer);
    stub().SetDebugAnswer(DebugBlock(1));
    std::vector<std::uint8_t> data(1024, 0x55), debug(512, 0);
    ReportContext context(report_.data());

    VendorParams params;
    params.cdw13 = 0x01020304;
    ASSERT_EQ(SendVendorCommand(&drive2_, kReadRow, params, {data.data(), 2, debug.data(), 1}, context.get()), 1);

    ASSERT_EQ(stub().CallCount(), 2);
    const auto command = stub().CallAt(0);
    // Drive numbers count from 1 and the driver's index from 0, so drive 2 is index 1.
    EXPECT_EQ(command.index, 1);
    EXPECT_EQ(command.length, 1024u);
    EXPECT_EQ(command.command[0], 0xC2);
    EXPECT_EQ(command.Dword(10), 256u);
    EXPECT_EQ(command.Dword(12), 0x87u);
    EXPECT_EQ(command.Dword(13), 0x01020304u);
    // The debug read is a second, independent command: one sector (128 dwords), sub-operation
    // 0x88, and none of the first command's parameters, so CDW13 is 0 again.
    const auto debugRead = stub().CallAt(1);
    EXPECT_EQ(debugRead.index, 1);
    EXPECT_EQ(debugRead.length, 512u);
    EXPECT_EQ(debugRead.command[0], 0xC2);
    EXPECT_EQ(debugRead.Dword(10), 128u);
    EXPECT_EQ(debugRead.Dword(12), 0x88u);
    EXPECT_EQ(debugRead.Dword(13), 0u);

    EXPECT_EQ(data, answer);
    EXPECT_EQ(debug, DebugBlock(1));
    EXPECT_EQ(LogOf(report_), "");
}

// Covers a failure of either command. By default only the low byte of the status decides, so 0x100
// passes and 0x01 does not. When the debug read fails, the log gets the inner function's line
// first and then the line of the command that asked for it.
TEST_F(VendorCommandFrame, FailuresLeaveTheCallersBuffersAlone) {
    struct Case {
        const char* what;
        std::int32_t commandStatus;
        std::int32_t debugStatus;
        bool taggedDebug;
        std::uint8_t result;
        std::string log;
    };
    const Case cases[] = {
        {"status low byte set", 0x01, 0, true, 0, "\nNvmePassThrough Fail in dataInVendorCmdTestRead\n"},
        {"status 0x100 is success", 0x100, 0, true, 1, ""},
        {"debug read fails", 0, 0x02, true, 0,
         "\nNvmePassThrough Fail in dataInVendorCmdReadVendorCmdDebugInfo\n"
         "dataInVendorCmdReadVendorCmdDebugInfo Fail in dataInVendorCmdTestRead\n"},
        // A boot ROM answers its debug read without the tag: still an answer.
        {"debug block without its tag", 0, 0, false, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stub().Reset();
        std::fill(report_.begin(), report_.end(), 0);
        stub().SetDataAnswer(std::vector<std::uint8_t>(512, 0x77));
        auto debugAnswer = DebugBlock(1);
        if (!c.taggedDebug) debugAnswer[0] = 0;
        stub().SetDebugAnswer(debugAnswer);
        // Planned statuses are used up in the order of the calls: the first one answers the
        // command, the second its debug read.
        stub().PlanPassThruStatus(c.commandStatus);
        stub().PlanPassThruStatus(c.debugStatus);
        std::vector<std::uint8_t> data(512, 0x55), debug(512, 0x66);
        ReportContext context(report_.data());
        EXPECT_EQ(SendVendorCommand(&drive1_, kReadRow, {}, {data.data(), 1, debug.data(), 1}, context.get()),
                  c.result);
        EXPECT_EQ(LogOf(report_), c.log);
        EXPECT_EQ(report_[0], 0) << "command functions record no failure code";
        if (c.result == 0) {
            // This holds even where only the debug read failed and the command itself had already
            // delivered 0x77 bytes: data reaches the caller only once both have succeeded.
            EXPECT_EQ(data, std::vector<std::uint8_t>(512, 0x55));
            EXPECT_EQ(debug, std::vector<std::uint8_t>(512, 0x66));
        }
    }
}

TEST_F(VendorCommandFrame, NonDataAndDataOutCommands) {
    const VendorCommandRow erase{"nonDataVendorCmdTestErase", kOpcodeNonData, 0x03, DebugRead::Separate,
                                 ShowIn::Log, ShowIn::Log};
    const VendorCommandRow write{"dataOutVendorCmdTestWrite", kOpcodeDataOut, 0x83, DebugRead::None,
                                 ShowIn::Box, ShowIn::Box};
    stub().SetDebugAnswer(DebugBlock(1));
    std::vector<std::uint8_t> debug(512), out(64 * 512, 0x42);
    // The buffer and the count of 4 are passed on purpose; a non-data row must ignore them and
    // transfer nothing.
    ASSERT_EQ(SendVendorCommand(&drive1_, erase, {}, {out.data(), 4, debug.data(), 1}, nullptr), 1);
    EXPECT_EQ(stub().CallAt(0).length, 0u);
    EXPECT_EQ(stub().CallAt(0).Dword(10), 0u);
    ASSERT_EQ(SendVendorCommand(&drive1_, write, {}, {out.data(), 64, nullptr, 0}, nullptr), 1);
    // Two calls belong to the erase, the command and its debug read, and one to the write.
    EXPECT_EQ(stub().CallCount(), 3) << "no debug read after a row without one";
    EXPECT_EQ(stub().Last().length, 64u * 512);
    EXPECT_EQ(stub().Last().Dword(10), 8192u);
}

// Status 0x100 has a zero low byte and passes for an ordinary row; a WholeStatus row fails on it.
TEST_F(VendorCommandFrame, WholeStatusRowsRejectAnyBit) {
    const VendorCommandRow greyBox{"dataOutVendorCmdTestGreyBox", kOpcodeDataOut, 0x10, DebugRead::None,
                                   ShowIn::Box, ShowIn::Box, SuccessTest::WholeStatus};
    stub().PlanPassThruStatus(0x100);
    std::vector<std::uint8_t> out(4096, 1);
    EXPECT_EQ(SendVendorCommand(&drive1_, greyBox, {}, {out.data(), 8, nullptr, 0}, nullptr), 0);
    // The box text has no surrounding line breaks, unlike the same message in the log.
    EXPECT_EQ(test::Texts(boxes_), std::vector<std::string>{"NvmePassThrough Fail in dataOutVendorCmdTestGreyBox"});
}

TEST_F(VendorCommandFrame, BadDriveOrBufferSendsNothing) {
    std::vector<std::uint8_t> data(512), debug(512);
    const std::int32_t notOpen = 3, zero = 0;
    // Two drives are open, so 3 is past the end; 0 lies below the first number, and the last entry
    // refers to no drive at all.
    for (DriveRef drive : {static_cast<DriveRef>(&notOpen), static_cast<DriveRef>(&zero), DriveRef{}}) {
        EXPECT_EQ(SendVendorCommand(drive, kReadRow, {}, {data.data(), 1, debug.data(), 1}, nullptr), 0);
    }
    EXPECT_EQ(SendVendorCommand(&drive1_, kReadRow, {}, {nullptr, 1, debug.data(), 1}, nullptr), 0);
    EXPECT_EQ(dataInVendorCmdReadVendorCmdDebugInfo(&drive1_, nullptr, 1, nullptr), 0);
    // 0x01000000 sectors x 512 is 2^33 bytes, more than the 32-bit transfer length can hold, so
    // the command has to be refused before it is sent.
    EXPECT_EQ(SendVendorCommand(&drive1_, kReadRow, {}, {data.data(), 0x01000000, debug.data(), 1}, nullptr), 0);
    EXPECT_EQ(stub().CallCount(), 0);
}

// Debug information and data travel in one command here, and the tag at the start of the answer
// decides which of the two comes first.
TEST_F(VendorCommandFrame, CombinedTransferSplitsByRunMode) {
    const VendorCommandRow row{"dataInVendorCmdTestCombined", kOpcodeDataIn, 0x4F, DebugRead::None,
                               ShowIn::Box, ShowIn::Box};
    std::vector<std::uint8_t> payload(1024);
    // Every byte is 0x80 or above, so the payload can never be mistaken for the ASCII tag. The
    // period of 61 does not divide 512, which makes a shift by a whole sector visible.
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(0x80 + i % 61);

    // MPISP test firmware: the debug information leads the transfer.
    auto leading = DebugBlock(1);
    leading.insert(leading.end(), payload.begin(), payload.end());
    stub().SetDataAnswer(leading);
    std::vector<std::uint8_t> data(1024, 0), debug(512, 0x66);
    ASSERT_EQ(SendCombinedDataIn(&drive1_, row, {}, {data.data(), 2, debug.data(), 1}), 1);
    EXPECT_EQ(stub().CallCount(), 1);
    // Two data sectors plus one debug sector make a single transfer of 3 x 512 bytes.
    EXPECT_EQ(stub().Last().length, 3u * 512);
    EXPECT_EQ(stub().Last().Dword(10), 3u * 128);
    EXPECT_EQ(data, payload);
    EXPECT_EQ(debug, DebugBlock(1));

    // Any other firmware (no tag at the start): the data starts the transfer.
    std::vector<std::uint8_t> trailing = payload;
    // The sector after the payload is filler; the check on debug below shows that it is not handed
    // out as debug information.
    trailing.resize(1536, 0x99);
    stub().SetDataAnswer(trailing);
    std::fill(debug.begin(), debug.end(), 0x66);
    ASSERT_EQ(SendCombinedDataIn(&drive1_, row, {}, {data.data(), 2, debug.data(), 1}), 1);
    EXPECT_EQ(data, payload);
    EXPECT_EQ(debug, std::vector<std::uint8_t>(512, 0x66));

    // A failed transfer shows its box and changes neither buffer.
    stub().PlanPassThruStatus(0x05);
    std::fill(data.begin(), data.end(), 0x11);
    EXPECT_EQ(SendCombinedDataIn(&drive1_, row, {}, {data.data(), 2, debug.data(), 1}), 0);
    EXPECT_EQ(data, std::vector<std::uint8_t>(1024, 0x11));
    EXPECT_EQ(test::Texts(boxes_), std::vector<std::string>{"NvmePassThrough Fail in dataInVendorCmdTestCombined"});
}

}  // namespace
}  // namespace fabprobe

// The simulated drives as the test library and the program see them: through the exported
// functions of VX4807QTDLL.dll, with command blocks packed as the library packs them.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "SimulationFixture.h"
#include "platform/MessageService.h"

namespace {

// Takes exactly size bytes, zeros included, so an absent tag can be compared with a string of zero
// bytes. The range must lie inside the vector.
std::string Text(const std::vector<unsigned char>& bytes, std::size_t at, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(bytes.data()) + at, size);
}
// Reads a little-endian word. Each byte is widened to unsigned before the shift, since a byte of
// 0x80 or more shifted by 24 would reach the sign bit of an int. Needs four bytes from at.
std::uint32_t U32(const std::vector<unsigned char>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// One drive for each way of attaching: no Transport line means a plain slot. The bus, device and
// port values here are the ones the location test expects back.
constexpr const char* kThreeDrives = R"(
[Drive1]
[Drive2]
Transport=Switch
PciBus=0x21
PciDevice=3
[Drive3]
Transport=USB
UsbPortWord=0x80A60007
)";

// Library indexes count from 0 and the drive sections from 1, so index 0 carries the serial number
// ending in 1.
TEST_F(SimulationTest, OpenNumbersDrivesAndIdentifiesThem) {
    StartSimulation(kThreeDrives, 3);
    for (int i = 0; i < 3; ++i) {
        std::vector<unsigned char> id(4096);
        ASSERT_EQ(lib_.Identify(i, id.data(), 0, 1), 1u) << "identify is 1 on success";
        EXPECT_EQ(Text(id, 4, 12), "SIM00000000" + std::to_string(i + 1));
        EXPECT_EQ(Text(id, 64, 3), "ROM");
        EXPECT_EQ(U32(id, 516), 4u) << "up to four namespaces";
        ASSERT_EQ(lib_.Identify(i, id.data(), 1, 0), 1u);
        EXPECT_EQ(U32(id, 0), 0u) << "no namespace before the final firmware runs";
        std::vector<unsigned char> health(512);
        EXPECT_EQ(lib_.ReadPfa(i, health.data()), 0u);
        EXPECT_EQ(health[3], 100);
    }
    std::vector<unsigned char> id(4096);
    // With three drives the valid indexes are 0 to 2, so 3 is the first one that must be refused.
    EXPECT_EQ(lib_.Identify(3, id.data(), 0, 1), 0u);
    EXPECT_EQ(lib_.Identify(0, id.data(), 2, 0), 0u) << "namespace 2 does not exist";
}

// Asks each transport for what it has and for what it lacks: the location word comes from the
// switch drive, the port word from the USB drive, and the slot drive has no port to report.
TEST_F(SimulationTest, LocationPortAndAttributeFollowTheTransport) {
    StartSimulation(kThreeDrives, 3);
    std::uint32_t word = 0;
    ASSERT_EQ(lib_.Ioctl(1, &word, 4, 0xE0001C00), 0);
    EXPECT_EQ(word, 0x210003u);   // bus in byte 2, device in byte 0
    EXPECT_EQ(lib_.Ioctl(1, &word, 4, 0x12345678), -1);
    EXPECT_EQ(lib_.Ioctl(7, &word, 4, 0xE0001C00), -1);
    unsigned port = 0;
    EXPECT_EQ(lib_.PortInfo(0, &port), -1);
    ASSERT_EQ(lib_.PortInfo(2, &port), 0);
    EXPECT_EQ(port, 0x80A60007u);
    EXPECT_EQ(lib_.PhysicalId(2), 2);
    // Compared as a whole word, so any further attribute bit would fail the test as well.
    EXPECT_EQ(lib_.Attribute(0), 1u << 30) << "a slot drive needs the driver restarted after a reset";
    EXPECT_EQ(lib_.Attribute(2), 1u << 29) << "a bridge brings its drive back itself";
}

// The order of the cases matters. The download and the reset after it start the test firmware, and
// the page read that follows would be refused by the ROM. The last case is a command that fails,
// to show that failures are described too.
TEST_F(SimulationTest, DebugInformationDescribesEachCommand) {
    StartSimulation("[Drive1]\n", 1);
    std::vector<unsigned char> chunk(64 * 512, 0x5A);
    struct Case {
        const char* name;
        Block block;
        std::size_t bytes;
        std::uint8_t opcode;
        std::uint8_t sub;
        bool ok;
    } cases[] = {
        {"drive information", DriveInfoRead(), 1024, 0xC2, 0x87, true},
        {"flash id", FlashIdRead(), 2048, 0xC2, 0x40, true},
        {"memory", MemoryRead(0x9FF0), 512, 0xC2, 0x52, true},
        {"download", DownloadChunk(0, false), chunk.size(), 0xC1, 0x88, true},
        {"reset", ResetCpu(), 0, 0xC0, 0x01, true},
        {"page read in MPISP", PageRead({}, kDataSectors), kDataSectors * 512, 0xC2, 0x4E, true},
        {"unknown sub-operation", Block(0xC2, 1, 0x99), 512, 0xC2, 0x99, false},
    };
    // End time of the previous command. Each command has to start no earlier than that and end no
    // earlier than it started, so the recorded times never run backwards across the table.
    std::uint32_t lastEnd = 0;
    for (auto& c : cases) {
        std::vector<unsigned char> data(c.bytes ? c.bytes : 0);
        // Opcode 0xC1 sends data, so the zeroed buffer is replaced by the chunk, which has the
        // same size.
        if (c.opcode == 0xC1) data = chunk;
        const unsigned status = Send(0, c.block, c.bytes ? &data : nullptr);
        // Success is judged by the low byte of the status alone, as everywhere the tests mask with
        // 0xFF.
        EXPECT_EQ((status & 0xFF) == 0, c.ok) << c.name;
        const auto info = Debug(0);
        // The boot ROM answers without the tag; the test firmware with it.
        EXPECT_EQ(Text(info, 0, 14), info[16] == 0 ? std::string(14, '\0') : "VNDRCMDDBGINFO") << c.name;
        EXPECT_EQ(info[17], c.ok ? 1 : 0) << c.name;
        EXPECT_EQ(info[20], c.opcode) << c.name;
        EXPECT_EQ(info[21], c.sub) << c.name;
        EXPECT_GE(U32(info, 52), U32(info, 48)) << c.name;
        EXPECT_GE(U32(info, 48), lastEnd) << c.name;
        lastEnd = U32(info, 52);
        // A second read describes the same command: the read itself is not described.
        EXPECT_EQ(Debug(0), info) << c.name;
    }
}

TEST_F(SimulationTest, RomTagAndRunModes) {
    // The tag is 16 characters long, exactly what the memory read at 0x9FF0 below compares.
    StartSimulation("[Drive1]\nRomTag=4810ROM:SVN02777\n", 1);
    std::vector<unsigned char> memory(512);
    ASSERT_EQ(Send(0, MemoryRead(0x9FF0), &memory), 0u);
    EXPECT_EQ(Text(memory, 0, 16), "4810ROM:SVN02777");
    EXPECT_EQ(RunMode(0), 0);
    EXPECT_EQ(Debug(0)[16], 0);

    std::vector<unsigned char> page(kDataSectors * 512);
    // Sent before the download on purpose: the same command succeeds further down, so the run mode
    // is what makes the difference.
    EXPECT_NE(Send(0, PageRead({}, kDataSectors), &page) & 0xFF, 0u) << "the ROM has no flash commands";

    // Leaves the drive in run mode 1, which the drive information and byte 16 of the debug
    // information both have to show.
    BringUpMpisp(0);
    std::vector<unsigned char> info(1024);
    ASSERT_EQ(Send(0, DriveInfoRead(), &info), 0u);
    EXPECT_EQ(Text(info, 529, 5), "MPISP");
    EXPECT_EQ(Debug(0)[16], 1);
    EXPECT_EQ(Send(0, PageRead({}, kDataSectors), &page), 0u);

    // A reset without a new download boots from the system blocks: none yet, so the ROM.
    ASSERT_EQ(Send(0, ResetCpu()), 0u);
    EXPECT_EQ(RunMode(0), 0);
}

TEST_F(SimulationTest, ResetFlowStopsAndRecoversTheDriver) {
    StartSimulation("[Drive1]\n", 1);
    ASSERT_EQ(lib_.Attribute(0) & (1u << 30), 1u << 30);
    // Stop, recover, bus change is the order of a reset on a slot drive. Commands fail after the
    // first step and have to work again after the last.
    ASSERT_EQ(lib_.StopDriver(0), 0u);
    std::vector<unsigned char> info(1024);
    EXPECT_NE(Send(0, DriveInfoRead(), &info) & 0xFF, 0u) << "no commands while the driver is stopped";
    ASSERT_EQ(lib_.RecoverDriver(0), 0u);
    ASSERT_EQ(lib_.BusChanged(0), 0u);
    EXPECT_EQ(Send(0, DriveInfoRead(), &info), 0u);
}

TEST_F(SimulationTest, ProgrammedPageReadsBackWithItsSpareSlot) {
    StartSimulation("[Drive1]\n", 1);
    BringUpMpisp(0);
    // Each field but the die differs from its default, so an address part lost in packing or
    // decoding would show up. The die stays 0 because the small part has one die per CE.
    FlashAddress a{.block = 7, .page = 3, .ch = 1, .ce = 1, .die = 0, .plane = 0x81};
    ASSERT_EQ(Send(0, BlockErase(a)), 0u);

    // Eight data sectors and one for the spare area: 9 * 512 = 4608 bytes.
    std::vector<unsigned char> write((kDataSectors + 1) * 512);
    for (std::size_t i = 0; i < kDataSectors * 512; ++i) write[i] = static_cast<unsigned char>(i * 7 + 1);
    unsigned char* spare = write.data() + kDataSectors * 512;
    // In the buffer to be written, the slot of plane 1 starts at 32 and that of plane 0 at 0. The
    // two marks at 32 and 48 come back at 0 and 16, and spare[37] comes back as back[5].
    spare[32] = 0xE1;       // the slot of plane 1
    spare[33] = 0x06;
    spare[37] = 3;
    spare[48] = 0xE1;
    spare[0] = 0x77;        // another plane's slot: not kept
    ASSERT_EQ(Send(0, PageProgram(a, kDataSectors + 1), &write), 0u);
    EXPECT_EQ(Debug(0)[17], 1);

    // Filled with 0xCC so that bytes the read leaves untouched cannot pass for the zeros expected
    // below.
    std::vector<unsigned char> read((kDataSectors + 1) * 512, 0xCC);
    ASSERT_EQ(Send(0, PageRead(a, kDataSectors + 1), &read), 0u);
    EXPECT_TRUE(std::equal(read.begin(), read.begin() + kDataSectors * 512, write.begin()));
    const unsigned char* back = read.data() + kDataSectors * 512;
    // Had the slot of plane 0 been kept and returned, this would be 0x77.
    EXPECT_EQ(back[0], 0xE1) << "the page's own slot comes first";
    EXPECT_EQ(back[1], 0x06);
    EXPECT_EQ(back[5], 3);
    EXPECT_EQ(back[16], 0xE1);
    EXPECT_EQ(back[32], 0) << "ECC flags: read clean";
    EXPECT_EQ(back[33], 0);
    // The rest of the spare sector has to be written as zeros, from byte 34 to its end.
    EXPECT_TRUE(std::all_of(back + 34, back + 512, [](unsigned char b) { return b == 0; }));

    // Data only: a shorter read returns the first sectors.
    std::vector<unsigned char> two(2 * 512);
    ASSERT_EQ(Send(0, PageRead(a, 2), &two), 0u);
    EXPECT_TRUE(std::equal(two.begin(), two.end(), write.begin()));

    // A programmed page is not programmed again until its block is erased.
    EXPECT_NE(Send(0, PageProgram(a, kDataSectors + 1), &write) & 0xFF, 0u);
    // Byte 18 gives the reason for a failure; 0xE2 is the one for a page that is already
    // programmed.
    EXPECT_EQ(Debug(0)[18], 0xE2);
    ASSERT_EQ(Send(0, BlockErase(a)), 0u);
    ASSERT_EQ(Send(0, PageRead(a, kDataSectors + 1), &read), 0u);
    // An erased page reads as 0xFF throughout, spare sector included, so the slot and the ECC flag
    // bytes are no exception.
    EXPECT_TRUE(std::all_of(read.begin(), read.end(), [](unsigned char b) { return b == 0xFF; })) << "erased";
    EXPECT_EQ(Send(0, PageProgram(a, kDataSectors + 1), &write), 0u);
}

// Follows one drive through both outcomes of a plain reset: with a page programmed in block 2 it
// boots into run mode 2, and with that block erased it falls back to the ROM.
TEST_F(SimulationTest, SystemBlocksDecideWhereAResetBoots) {
    StartSimulation("[Drive1]\n", 1);
    BringUpMpisp(0);
    // Channel, CE, die and plane keep their defaults, so this is plane 0, whose slot starts at
    // byte 0 of the spare sector.
    FlashAddress info{.block = 2, .page = 0};
    std::vector<unsigned char> page((kDataSectors + 1) * 512, 0);
    page[kDataSectors * 512] = 0xE1;   // info-block page 0, plane 0 slot
    ASSERT_EQ(Send(0, BlockErase(info)), 0u);
    ASSERT_EQ(Send(0, PageProgram(info, kDataSectors + 1), &page), 0u);
    // Flags 0 let the controller boot from flash. With bit 0 set it would stay in the ROM and the
    // programmed page would have no effect.
    ASSERT_EQ(Send(0, ResetCpu()), 0u);
    std::vector<unsigned char> driveInfo(1024);
    ASSERT_EQ(Send(0, DriveInfoRead(), &driveInfo), 0u);
    EXPECT_EQ(driveInfo[528], 2);
    EXPECT_EQ(Text(driveInfo, 529, 3), "ISP");

    // Works although the system block is still programmed, because the bring-up resets with bit 0
    // set and so stays in the ROM for the download.
    BringUpMpisp(0);
    ASSERT_EQ(Send(0, BlockErase(info)), 0u);
    ASSERT_EQ(Send(0, ResetCpu()), 0u);
    EXPECT_EQ(RunMode(0), 0) << "system blocks erased: the ROM";
}

TEST_F(SimulationTest, BadInputFailsAndWritesNothingOutsideTheTransfer) {
    StartSimulation("[Drive1]\n", 1);
    BringUpMpisp(0);
    // The limits come from the small part: 64 blocks, 16 pages, 2 channels, 2 CEs, 1 die and 2
    // planes, counted from 0, so block 64 is the first one outside. DriveInfoRead(4) asks for 2048
    // bytes with a buffer of 1024, and a sector read at 0xFFFFFF00 would end beyond 4 GB. A new
    // part geometry means new numbers here.
    struct Case {
        const char* name;
        Block block;
        std::size_t bufferBytes;
    } cases[] = {
        {"unknown sub-operation", Block(0xC2, 1, 0x7E), 512},
        {"unknown non-data sub-operation", Block(0xC0, 0, 0x66), 0},
        {"length in dwords not whole sectors", [] { Block b = DriveInfoRead(); b.Put(10, 100); return b; }(), 512},
        {"transfer longer than the buffer", DriveInfoRead(4), 1024},
        {"page read longer than page and spare", PageRead({}, kDataSectors + 2), (kDataSectors + 2) * 512},
        {"block beyond the plane", PageRead({.block = 64}, 1), 512},
        {"page beyond the block", PageRead({.page = 16}, 1), 512},
        {"missing channel", PageRead({.ch = 3}, 1), 512},
        {"die beyond the CE", PageRead({.die = 1}, 1), 512},
        {"plane beyond the die", PageRead({.plane = 0x82}, 1), 512},
        {"erase beyond the geometry", BlockErase({.block = 0xFFFF}), 0},
        {"program beyond the geometry", PageProgram({.ce = 2}, 1), 512},
        {"flash id index", FlashIdRead(9), 2048},
        {"memory read past 4 GB", MemoryRead(0xFFFFFF00u, 1), 512},
        {"download past the image area", DownloadChunk(0x10000, false), 64 * 512},
        {"whole-image download not at sector 0", Block(0xC1, 64, 0x88, 0x40), 64 * 512},
        {"download of more than a chunk", Block(0xC1, 65, 0x88u | 0x80u << 24, 0), 65 * 512},
    };
    for (auto& c : cases) {
        // The buffer the host passes is the transfer; guard bytes behind it must stay.
        std::vector<unsigned char> buffer(c.bufferBytes + 64, 0xAB);
        // Calls the library directly, because Send would report the whole vector as the transfer
        // and so count the guard bytes in.
        const unsigned status = lib_.PassThru(0, c.bufferBytes ? buffer.data() : nullptr,
                                              static_cast<unsigned>(c.bufferBytes), c.block.bytes.data());
        EXPECT_NE(status & 0xFF, 0u) << c.name;
        EXPECT_TRUE(std::all_of(buffer.end() - 64, buffer.end(), [](unsigned char b) { return b == 0xAB; })) << c.name;
        // A refused command also has to be recorded as failed; a result left over from an earlier
        // success would show 1.
        EXPECT_EQ(Debug(0)[17], 0) << c.name;
    }
    // Addresses the firmware knows report why in the debug information.
    std::vector<unsigned char> one(512);
    // The status is ignored here, since the table has checked it already. What counts is that a
    // block outside the plane and a missing channel give different reason codes.
    Send(0, PageRead({.block = 64}, 1), &one);
    EXPECT_EQ(Debug(0)[18], 0xFE);
    Send(0, PageRead({.ch = 3}, 1), &one);
    EXPECT_EQ(Debug(0)[18], 0xFF);

    Block block = DriveInfoRead();
    EXPECT_NE(lib_.PassThru(5, one.data(), 512, block.bytes.data()) & 0xFF, 0u) << "drive index out of range";
    EXPECT_NE(lib_.PassThru(-1, one.data(), 512, block.bytes.data()) & 0xFF, 0u);
    EXPECT_NE(lib_.PassThru(0, one.data(), 512, nullptr) & 0xFF, 0u) << "no command block";
    // The length matches the 1024 bytes the block asks for, so the null buffer is what has to be
    // refused.
    EXPECT_NE(lib_.PassThru(0, nullptr, 1024, block.bytes.data()) & 0xFF, 0u) << "no buffer";
    // Run mode 1 also shows that none of the refused commands reset the drive or replaced its
    // firmware.
    EXPECT_EQ(RunMode(0), 1) << "the drive is still fine";
}

TEST_F(SimulationTest, InjectedFaults) {
    // One fault per drive keeps them from mixing, and DriveN is index N - 1 below. Commands are
    // named by opcode and sub-operation: C2/87 is DriveInfoRead, C1/83 is PageProgram. In
    // FaultSilentCes, 1:0 stands for channel 1, CE 0.
    StartSimulation(R"(
[Drive1]
FaultTimeout=C2/87
[Drive2]
FaultErrorStatus=0x281
FaultErrorOn=C1/83
[Drive3]
FaultVanish=1
FaultAfterCommands=2
[Drive4]
FaultSilentCes=1:0
[Drive5]
FaultCorruptDebugInfo=1
)", 5);
    std::vector<unsigned char> info(1024);

    // Time-out: the host waits its time-out on the clock, then the command fails.
    ASSERT_EQ(lib_.SetTimeout(0, 15), 0u);
    // Forgets earlier sleeps, so the total below belongs to this one command: 15 s are 15000 ms.
    // The fake clock means the test does not really wait.
    clock_.ClearSleeps();
    EXPECT_NE(Send(0, DriveInfoRead(), &info) & 0xFF, 0u);
    EXPECT_EQ(clock_.TotalSleptMs(), 15000u);
    EXPECT_EQ(Debug(0)[17], 0) << "the command never completed";
    std::vector<unsigned char> id(2048);
    EXPECT_EQ(Send(0, FlashIdRead(), &id), 0u) << "other commands still run";

    // Error status on page programs only.
    BringUpMpisp(1);
    std::vector<unsigned char> page((kDataSectors + 1) * 512, 0x11);
    // The whole status is compared, not just its low byte, so the configured value has to arrive
    // unchanged.
    EXPECT_EQ(Send(1, PageProgram({}, kDataSectors + 1), &page), 0x281u);
    // The read has another sub-operation, C2/4E, and must not be caught by the fault.
    EXPECT_EQ(Send(1, PageRead({}, kDataSectors + 1), &page), 0u);

    // The drive drops off the bus after two commands and is gone from the next scan.
    EXPECT_EQ(Send(2, DriveInfoRead(), &info), 0u);
    EXPECT_EQ(Send(2, DriveInfoRead(), &info), 0u);
    EXPECT_NE(Send(2, DriveInfoRead(), &info) & 0xFF, 0u);
    EXPECT_EQ(lib_.Identify(2, id.data(), 0, 1), 0u);

    // A CE that does not answer: empty id slot and flash operations time out inside the drive.
    BringUpMpisp(3);
    ASSERT_EQ(Send(3, FlashIdRead(), &id), 0u);
    // Slots are 8 bytes long and ordered by CE, then channel, with four channels to a CE: channel
    // 1 on CE 0 is at 48 + 1 * 8 = 56, on CE 1 at 48 + 5 * 8 = 88. 0xF1 is the first byte of the
    // part's FlashId.
    EXPECT_EQ(id[48 + (0 * 4 + 1) * 8], 0) << "ch 1, CE 0";
    EXPECT_EQ(id[48 + (1 * 4 + 1) * 8], 0xF1) << "ch 1, CE 1";
    EXPECT_NE(Send(3, PageRead({.ch = 1, .ce = 0}, 1), &page) & 0xFF, 0u);
    // A silent CE has its own reason code, apart from the ones for addresses outside the geometry.
    EXPECT_EQ(Debug(3)[18], 0xE0);
    EXPECT_EQ(Send(3, PageRead({.ch = 1, .ce = 1}, 1), &page), 0u);

    // A corrupt debug block: the read works, the tag does not.
    EXPECT_EQ(Send(4, DriveInfoRead(), &info), 0u);
    // Debug itself expects the read to succeed, so this line shows that a good status can come
    // with a damaged block.
    EXPECT_NE(Text(Debug(4), 0, 14), "VNDRCMDDBGINFO");

    // A new scan of the five configured drives, one of which has dropped off the bus.
    EXPECT_EQ(lib_.OpenLib(), 4u) << "the vanished drive is not found again";
}

TEST_F(SimulationTest, SlotPowerRemovesAndReturnsADrive) {
    StartSimulation("[Drive1]\n[Drive2]\n[Drive3]\n", 3);
    // Puts the drive into run mode 1 first, so that the ROM found after power returns proves the
    // firmware was lost with the power.
    BringUpMpisp(1);
    // Slots are numbered from 1, while DrivePresent counts from 0: slot 2 is drive 1.
    simulation_->SetSlotPower(2, false);
    EXPECT_FALSE(simulation_->DrivePresent(1));
    std::vector<unsigned char> info(1024);
    // Until the next OpenLib, index 1 still means the drive that was switched off. The scan closes
    // the gap, so indexes held from before it may then point at another drive.
    EXPECT_NE(Send(1, DriveInfoRead(), &info) & 0xFF, 0u);
    ASSERT_EQ(lib_.OpenLib(), 2u);
    std::vector<unsigned char> id(4096);
    ASSERT_EQ(lib_.Identify(1, id.data(), 0, 1), 1u);
    EXPECT_EQ(Text(id, 4, 12), "SIM000000003") << "drive 3 is now index 1";

    simulation_->SetSlotPower(2, true);
    ASSERT_EQ(lib_.OpenLib(), 3u);
    EXPECT_EQ(RunMode(1), 0) << "power-on boots afresh: no firmware in the system blocks";
}

TEST_F(SimulationTest, NamespaceReadsAndWritesUnderTheFinalFirmware) {
    // The first drive starts in the final firmware with a namespace of 4096 sectors; the second
    // has no settings and stays in the ROM for the refusal below.
    StartSimulation("[Drive1]\nRunMode=FinalFW\nNamespaceSectors=4096\n[Drive2]\n", 2);
    std::vector<unsigned char> out(8 * 512), in(8 * 512);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<unsigned char>(i ^ 0x3C);
    ASSERT_EQ(lib_.WriteLba(0, out.data(), 100, 8, 10000), 0u);
    ASSERT_EQ(lib_.ReadLba(0, in.data(), 100, 8, 10000), 0u);
    EXPECT_EQ(in, out);
    ASSERT_EQ(lib_.ReadSector(0, 104, 1, in.data()), 0u);
    // Sector 104 is the fifth of the eight written from 100 on, so it is compared with offset 4 *
    // 512. This also shows that both kinds of read count sectors alike.
    EXPECT_TRUE(std::equal(in.begin(), in.begin() + 512, out.begin() + 4 * 512));
    // Sectors 4090 to 4097 would be touched, but the last valid one is 4095. Starting inside the
    // namespace is not enough.
    EXPECT_NE(lib_.WriteDiskSector(0, 4090, 8, out.data()) & 0xFF, 0u) << "past the namespace";
    EXPECT_NE(lib_.ReadSector(1, 0, 1, in.data()) & 0xFF, 0u) << "no namespace in the ROM";
    std::vector<unsigned char> id(4096);
    ASSERT_EQ(lib_.Identify(0, id.data(), 1, 0), 1u);
    EXPECT_EQ(U32(id, 0), 4096u);
}

// Drives each one from its own thread and checks that neither data nor debug information crosses
// over between them.
TEST_F(SimulationTest, TwelveDrivesFromTwelveThreads) {
    std::string drives;
    for (int i = 1; i <= 12; ++i) drives += "[Drive" + std::to_string(i) + "]\n";
    StartSimulation(drives, 12);
    // Sized before the threads start. Each thread adds to its own element alone, so no lock is
    // needed.
    std::vector<int> failures(12, 0);
    std::vector<std::thread> threads;
    for (int d = 0; d < 12; ++d) {
        // The drive number is captured by value, as the loop variable moves on while the threads
        // run.
        threads.emplace_back([&, d] {
            std::vector<unsigned char> chunk(64 * 512, static_cast<unsigned char>(d));
            for (std::uint32_t offset = 0; offset < 128; offset += 64)
                failures[d] += Send(d, DownloadChunk(offset, offset == 64), &chunk) != 0;
            for (std::uint16_t block = 1; block < 4; ++block) {
                failures[d] += Send(d, BlockErase({.block = block})) != 0;
                for (std::uint16_t p = 0; p < 16; ++p) {
                    // The fill byte tells drive and page apart: at most 11 * 16 + 15 = 191, so it
                    // fits a byte without wrapping. The line below adds the block number, as the
                    // fill alone would be the same in all three blocks.
                    std::vector<unsigned char> page((kDataSectors + 1) * 512, static_cast<unsigned char>(d * 16 + p));
                    page[block] = static_cast<unsigned char>(block);
                    failures[d] += Send(d, PageProgram({.block = block, .page = p}, kDataSectors + 1), &page) != 0;
                    std::vector<unsigned char> back(kDataSectors * 512);
                    failures[d] += Send(d, PageRead({.block = block, .page = p}, kDataSectors), &back) != 0;
                    failures[d] += !std::equal(back.begin(), back.end(), page.begin());
                    // The last command on this drive was the page read, 0x4E. Debug information
                    // shared between drives could show another thread's erase or program instead.
                    failures[d] += Debug(d)[21] != 0x4E;
                }
            }
        });
    }
    // The lambdas hold references to locals of this test, and the counters may be read only after
    // every thread has ended.
    for (auto& t : threads) t.join();
    for (int d = 0; d < 12; ++d) EXPECT_EQ(failures[d], 0) << "drive " << d;
    // Three blocks of 16 pages make 48; the erases must not be counted, and no page may land on
    // another drive.
    for (int d = 0; d < 12; ++d) EXPECT_EQ(simulation_->Drive(static_cast<std::size_t>(d))->WrittenPages(), 48u);
}

// Without a simulation of its own the library takes the tool folder's Simulation.ini.
TEST(VendorLibraryDefaults, ToolFolderSimulationHoldsTwelveDrives) {
    // Keeps the state of this run in a folder of its own, so that what other runs stored cannot
    // affect the result.
    TempDir state;
    ::unsetenv("FAB_SIMULATION");
    ::setenv("FAB_SIMULATION_STATE", state.path().c_str(), 1);
    // Any simulation installed so far has to go after the environment is set, so that the library
    // opens a new one from these settings.
    simdrive::Simulation::ReplaceProcessSimulationForTest(nullptr);
    VendorLibrary lib;
    lib.Load();
    EXPECT_EQ(lib.OpenLib(), 12u);
    std::vector<unsigned char> id(4096);
    // Index 11 is the last of twelve, which shows that the count and the usable indexes agree.
    EXPECT_EQ(lib.Identify(11, id.data(), 0, 1), 1u);
    lib.CloseLib();
    // Dropped while the state folder's object still exists, and before the next test sets an
    // environment of its own.
    simdrive::Simulation::ReplaceProcessSimulationForTest(nullptr);
    ::unsetenv("FAB_SIMULATION_STATE");
}

TEST(VendorLibraryDefaults, BrokenSimulationFileIsReportedWithItsLine) {
    TempDir dir;
    const auto file = dir / "Broken.ini";
    std::ofstream(file) << "[Simulation]\n[Drive1]\nFlashPart=Nowhere\n";
    ::setenv("FAB_SIMULATION", file.c_str(), 1);
    simdrive::Simulation::ReplaceProcessSimulationForTest(nullptr);
    // Has to exist before the first OpenLib, or the message would be missed and the count below
    // would be 0.
    platform::RecordingMessageSink sink;
    VendorLibrary lib;
    lib.Load();
    EXPECT_EQ(lib.OpenLib(), 0u);
    EXPECT_EQ(lib.OpenLib(), 0u) << "the scan retries; the operator hears of it once";
    // Two failed scans, one message: a repeat on every scan would make this 2.
    ASSERT_EQ(sink.Count(), 1u);
    EXPECT_NE(sink.Messages()[0].text.find(file.string() + " line 3"), std::string::npos) << sink.Messages()[0].text;
    simdrive::Simulation::ReplaceProcessSimulationForTest(nullptr);
    ::unsetenv("FAB_SIMULATION");
}

}  // namespace

/*
 * Binds the library's exported functions to typed pointers and builds the 64-byte command blocks
 * that are sent through its pass-through call. A test calls Load first, then OpenLib, and from
 * then on addresses drives by index. The builder functions turn a FlashAddress or a few plain
 * numbers into a Block, whose bytes go to PassThru together with a buffer as long as the block's
 * sector count says. The layouts here have to match what the library decodes, so a changed shift
 * or mask addresses a different place instead of failing to compile.
 */
#pragma once
// The tests' view of VX4807QTDLL.dll: loaded from the tool folder with platform::Module and
// bound by name, exactly as the test library binds it, with the command blocks packed the way
// the test library packs them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Module.h"
#include "TestPaths.h"

struct VendorLibrary {
    using OpenLibFn = unsigned (*)();
    using CloseLibFn = unsigned (*)();
    using PassThruFn = unsigned (*)(int, unsigned char*, unsigned, unsigned char*);
    using SectorFn = unsigned (*)(int, unsigned, unsigned, unsigned char*);
    using LbaFn = unsigned (*)(int, unsigned char*, unsigned, unsigned, unsigned);
    using IdentifyFn = unsigned (*)(int, unsigned char*, unsigned, unsigned);
    using IndexFn = unsigned (*)(int);
    using TimeoutFn = unsigned (*)(int, unsigned short);
    using PfaFn = unsigned (*)(int, unsigned char*);
    using IoctlFn = int (*)(int, void*, unsigned, unsigned);
    using PhysicalIdFn = int (*)(int);
    using PortInfoFn = int (*)(int, unsigned*);

    // The pointers below lead into this module, so they may be called only while it stays loaded.
    platform::Module module;
    OpenLibFn OpenLib = nullptr;
    // Null until Load has bound it; the fixture's TearDown tests for that before calling, since a
    // test may end before the library was loaded.
    CloseLibFn CloseLib = nullptr;
    PassThruFn PassThru = nullptr;
    // Sector calls take start, count and then the buffer, while the LBA calls below take the
    // buffer right after the drive index.
    SectorFn ReadSector = nullptr;
    SectorFn WriteDiskSector = nullptr;
    LbaFn ReadLba = nullptr;
    LbaFn WriteLba = nullptr;
    // Returns 1 on success and 0 on failure, the reverse of the calls that return a status. The
    // tests pass 0, 1 for the drive's own data and 1, 0 for namespace 1.
    IdentifyFn Identify = nullptr;
    IndexFn StopDriver = nullptr;
    IndexFn RecoverDriver = nullptr;
    IndexFn BusChanged = nullptr;
    IndexFn Attribute = nullptr;
    TimeoutFn SetTimeout = nullptr;
    PfaFn ReadPfa = nullptr;
    IoctlFn Ioctl = nullptr;
    PhysicalIdFn PhysicalId = nullptr;
    PortInfoFn PortInfo = nullptr;

    static std::string Path() { return fabtest::ToolDirText() + "/FabpretestDll/VX4807QTDLL.dll"; }

    // A failed ASSERT returns from this function only; the caller runs on with pointers that may
    // be null.
    void Load() {
        auto loaded = platform::Module::Load(Path());
        ASSERT_TRUE(loaded.ok()) << loaded.error();
        module = std::move(*loaded);
        OpenLib = module.Function<OpenLibFn>("_OpenLib");
        CloseLib = module.Function<CloseLibFn>("_CloseLib");
        PassThru = module.Function<PassThruFn>("_NVMePassThruVendor");
        ReadSector = module.Function<SectorFn>("_ReadSector");
        WriteDiskSector = module.Function<SectorFn>("_WriteDiskSector");
        ReadLba = module.Function<LbaFn>("_NVMeReadLba");
        WriteLba = module.Function<LbaFn>("_NVMeWriteLba");
        Identify = module.Function<IdentifyFn>("_IdentifyDeviceNVMe");
        StopDriver = module.Function<IndexFn>("_StopDeviceDriverNVMe");
        RecoverDriver = module.Function<IndexFn>("_RecoveryDeviceDriverNVMe");
        BusChanged = module.Function<IndexFn>("_BusChangedNVMe");
        Attribute = module.Function<IndexFn>("_GetDeviceAttribute");
        SetTimeout = module.Function<TimeoutFn>("_SetDeviceTimeOutNVMe");
        ReadPfa = module.Function<PfaFn>("_READPFAINFO");
        Ioctl = module.Function<IoctlFn>("_NVMePassThruVendorIOCTL");
        PhysicalId = module.Function<PhysicalIdFn>("_GetPhysicalId");
        PortInfo = module.Function<PortInfoFn>("_readPortInfo2");
        // Checked after everything is bound, so one missing export fails the load here and not
        // later as a call through null.
        ASSERT_TRUE(OpenLib && CloseLib && PassThru && ReadSector && WriteDiskSector && ReadLba && WriteLba &&
                    Identify && StopDriver && RecoverDriver && BusChanged && Attribute && SetTimeout && ReadPfa &&
                    Ioctl && PhysicalId && PortInfo);
    }
};

// A 64-byte command block as the test library fills it.
struct Block {
    std::array<unsigned char, 64> bytes{};
    // CDW10 holds the length in dwords, 128 to a sector: 9 sectors give 1152. Opcode 0xC0 moves no
    // data, so its length is 0 whatever is passed. Words not set here stay zero.
    Block(std::uint8_t opcode, std::uint32_t sectors, std::uint32_t cdw12, std::uint32_t cdw13 = 0,
          std::uint32_t cdw14 = 0, std::uint32_t cdw15 = 0) {
        bytes[0] = opcode;
        Put(10, opcode == 0xC0 ? 0 : sectors * 128);
        Put(12, cdw12);
        Put(13, cdw13);
        Put(14, cdw14);
        Put(15, cdw15);
    }
    // Stores the value low byte first, whatever the host's byte order. The word must be 0 to 15 to
    // stay inside the 64 bytes. Tests also use it to overwrite a word, such as a length that is
    // not whole sectors.
    void Put(int word, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(word * 4 + i)] = static_cast<unsigned char>(value >> (8 * i));
    }
};

struct FlashAddress {
    std::uint16_t block = 0;
    std::uint16_t page = 0;
    std::uint8_t ch = 0;
    std::uint8_t ce = 0;
    std::uint8_t die = 0;
    std::uint8_t plane = 0x80;   // the steps pass the plane with bit 7 set
};

// Split plane form: bit 7 of the plane travels in CDW12 bit 16, the rest in CDW14 bits 8..14.
inline Block PageRead(const FlashAddress& a, std::uint32_t sectors, std::uint8_t mode = 0xC5) {
    // For block 5, page 9, channel 1, CE 0, die 0, plane 0x81 this gives CDW12 0x0001C54E, CDW13
    // 0x00090005 and CDW14 0x00000101. Channel and CE keep four bits each, so 16 would turn into
    // 0.
    return Block(0xC2, sectors, 0x4Eu | mode << 8 | (a.plane >> 7 & 1u) << 16, a.block | static_cast<std::uint32_t>(a.page) << 16,
                 (a.ch & 0xFu) | (a.ce & 0xFu) << 4 | (a.plane & 0x7Fu) << 8 | static_cast<std::uint32_t>(a.die) << 24);
}
// Same address layout as PageRead; opcode 0xC1 sends the buffer to the drive, and the low byte of
// CDW12 selects programming.
inline Block PageProgram(const FlashAddress& a, std::uint32_t sectors, std::uint8_t mode = 0xC5) {
    return Block(0xC1, sectors, 0x83u | mode << 8 | (a.plane >> 7 & 1u) << 16, a.block | static_cast<std::uint32_t>(a.page) << 16,
                 (a.ch & 0xFu) | (a.ce & 0xFu) << 4 | (a.plane & 0x7Fu) << 8 | static_cast<std::uint32_t>(a.die) << 24);
}
inline Block BlockErase(const FlashAddress& a, std::uint8_t mode = 0x84) {
    // CDW13 carries the block alone: an erase covers the whole block, so the page in the address
    // is ignored.
    return Block(0xC0, 0, 0x03u | mode << 8 | (a.plane >> 7 & 1u) << 16, a.block,
                 (a.ch & 0xFu) | (a.ce & 0xFu) << 4 | (a.plane & 0x7Fu) << 8 | static_cast<std::uint32_t>(a.die) << 24);
}
inline Block DebugInfoRead() { return Block(0xC2, 1, 0x88); }
// Two sectors by default, because the run mode at byte 528 and the firmware name after it lie in
// the second one.
inline Block DriveInfoRead(std::uint32_t sectors = 2) { return Block(0xC2, sectors, 0x87); }
inline Block FlashIdRead(std::uint32_t index = 0) { return Block(0xC2, 4, 0x40, index); }
inline Block MemoryRead(std::uint32_t address, std::uint32_t sectors = 1) { return Block(0xC2, sectors, 0x52, address); }
// Bit 0 of the flags makes the controller stay in its boot ROM.
inline Block ResetCpu(std::uint8_t flags = 0) { return Block(0xC0, 0, 0x01, flags); }
// The offset counts sectors, and a chunk is 64 of them. Bit 31 of CDW12 marks a chunked download,
// bit 31 of CDW13 the last chunk: offset 64 as the last gives CDW13 0x80000040.
inline Block DownloadChunk(std::uint32_t offset, bool last) {
    return Block(0xC1, 64, 0x88u | 0x80u << 24, offset | (last ? 0x80u << 24 : 0u));
}

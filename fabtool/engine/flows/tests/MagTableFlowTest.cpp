// The operator's RDT mag table in the normal flow: with the box checked the file "RDT File\<name>"
// of the tool folder reaches the information-block build of the real test library on a
// simulated drive; without it nothing is read, and a name or file the flow cannot use fails the
// step before the library is asked.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "FlowDispatch.h"
#include "PortWorker.h"
#include "SimulatedPorts.h"

namespace fabtool::engine::testing {
namespace {

namespace fs = std::filesystem;

// What the flow handed the information-block build as its mag table.
struct GenCall {
    bool called = false;
    std::vector<std::uint8_t> table;
    std::uint32_t sectors = 0;
    bool nullTable = false;
};
// The library's own export, saved before the test swaps in RecordingGen, which forwards through
// it. It has to be set before a run starts; it lives at file level because an export is a plain
// function pointer and cannot carry state.
decltype(&::VtlPtestGenInfoBlockBuf) g_realGen = nullptr;
GenCall g_call;

// Takes the place of the export in the test's copy of the table: it notes the mag table arguments
// in g_call, then passes the whole argument list on unchanged, so the run continues with a real
// information block and the result is the library's own.
std::uint8_t RecordingGen(uint8_t* dataType, uint8_t* planeStart, uint8_t* image, uint32_t imageSectors,
                          uint8_t* bootIsp, uint32_t bootBytes, uint8_t* paramTable, uint32_t paramSectors,
                          uint8_t* seed, uint32_t seedBytes, uint8_t* org, uint32_t orgSectors, uint8_t* erase,
                          uint32_t eraseSectors, uint8_t* magTable, uint32_t magSectors, uint8_t* total,
                          uint32_t totalSectors, uint8_t* bitmap, uint32_t bitmapSectors, uint8_t* diff,
                          uint32_t diffSectors, uint8_t* opRom, uint32_t opRomSectors, uint8_t* rdt,
                          uint32_t rdtSectors, uint8_t* isp, uint32_t ispSectors, uint8_t* report) {
    g_call.called = true;
    g_call.sectors = magSectors;
    g_call.nullTable = magTable == nullptr;
    // The bytes are copied because the buffer belongs to the caller and may be gone when the test
    // looks. The count is in sectors of 512 bytes, so 2 sectors give 1024 bytes; a null table
    // leaves the copy empty.
    if (magTable) g_call.table.assign(magTable, magTable + std::size_t{magSectors} * 512);
    return g_realGen(dataType, planeStart, image, imageSectors, bootIsp, bootBytes, paramTable, paramSectors, seed,
                     seedBytes, org, orgSectors, erase, eraseSectors, magTable, magSectors, total, totalSectors,
                     bitmap, bitmapSectors, diff, diffSectors, opRom, opRomSectors, rdt, rdtSectors, isp,
                     ispSectors, report);
}

// Hands the worker the changed export table instead of the one the ports opened with; without that
// argument RecordingGen would not be reached.
bool RunPort(SimulatedPorts& ports, const TestLibraryExports& dll, PortRunRecord& record, int port) {
    RunMasks masks;
    return ports.RunOnWorker(record, port, masks, &dll).passed;
}

TEST(MagTableInNormalFlow, TheChosenFileReachesTheInformationBlockBuildAndABadChoiceFailsTheStep) {
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    auto opened = SimulatedPorts::Open();
    ASSERT_TRUE(opened) << opened.error();
    SimulatedPorts& ports = **opened;
    ports.settings().form.formatChecked = true;
    TestLibraryExports dll = ports.dll();
    g_realGen = dll.dll_VtlPtestGenInfoBlockBuf;
    ASSERT_NE(g_realGen, nullptr);
    dll.dll_VtlPtestGenInfoBlockBuf = &RecordingGen;

    // 700 bytes: the build is given whole sectors, the rest zero.
    const fs::path folder = ports.toolFolder() / "RDT File";
    fs::create_directories(folder);
    std::vector<std::uint8_t> table(700);
    // A pattern that differs from byte to byte and ends non-zero (byte 699 is 9088 mod 256 = 128),
    // so a shifted or cut table shows, and so does padding that starts too early.
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint8_t>(i * 13 + 1);
    std::ofstream(folder / "MagTab.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(table.data()), std::ssize(table));
    // Opening the stream creates the file and nothing is written, so it exists with length zero: a
    // different failure from the missing file.
    std::ofstream(folder / "Empty.bin", std::ios::binary).flush();
    std::vector<std::uint8_t> padded = table;
    // 700 bytes need two sectors, 2 x 512 = 1024, so 324 zero bytes follow the data.
    padded.resize(1024, 0);

    struct Case {
        const char* what;
        bool checked;
        std::string name;
        bool passes;
        std::optional<std::vector<std::uint8_t>> passed;  // the table the build got; nothing: none
    };
    // An unticked box and an empty name both mean "no table" and pass. The failing rows cover
    // files without usable content and names that leave the folder, with either kind of separator.
    const Case cases[] = {
        {"box not checked", false, "MagTab.bin", true, std::nullopt},
        {"box checked without a name", true, "", true, std::nullopt},
        {"chosen table", true, "MagTab.bin", true, padded},
        {"missing file", true, "Missing.bin", false, std::nullopt},
        {"empty file", true, "Empty.bin", false, std::nullopt},
        {"name leading out of the folder", true, "../Config/Demo.ini", false, std::nullopt},
        {"windows separator", true, "..\\Config\\Demo.ini", false, std::nullopt},
        {"parent folder itself", true, "..", false, std::nullopt},
    };
    int port = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ports.settings().form.magTableFileChecked = c.checked;
        ports.settings().form.magTableFileName = c.name;
        // Without this reset a call recorded by an earlier row would count for a row whose build
        // is not reached.
        g_call = {};
        auto records = MakePortRunRecords();
        PortRunRecord& record = (*records)[port];
        std::string why;
        ASSERT_TRUE(ports.PreparePort(record, port, &why)) << why;
        const bool passed = RunPort(ports, dll, record, port);
        // Each row takes the next port, 0 to 7, so no row starts from a drive that an earlier row
        // has already programmed.
        ++port;
        EXPECT_EQ(passed, c.passes) << TextOf(record.finalText);
        if (!c.passes) {
            // The step fails with the codes of a failed information-block build, 0x1A and 0x18,
            // though the library was not called; only the recorder can tell the two apart.
            EXPECT_FALSE(g_call.called) << "the build ran without its table";
            EXPECT_EQ(record.subCode, 0x1A);
            EXPECT_EQ(record.apiCode, 0x18);
            continue;
        }
        ASSERT_TRUE(g_call.called);
        if (c.passed) {
            EXPECT_FALSE(g_call.nullTable);
            EXPECT_EQ(g_call.sectors, 2u);
            EXPECT_EQ(g_call.table, *c.passed);
        } else {
            // No table is passed on as a null pointer with zero sectors, not as an empty buffer.
            EXPECT_TRUE(g_call.nullTable);
            EXPECT_EQ(g_call.sectors, 0u);
        }
    }
}

}  // namespace
}  // namespace fabtool::engine::testing

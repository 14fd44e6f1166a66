// A separate process for the persistence test: "write" brings drive 0 onto the test firmware
// and programs a page; "check" (run as a later process) expects to find both.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "VendorLibraryClient.h"

namespace {

// Has to agree with PageDataBytes in the simulation file the helper is given: 4096 / 512 = 8.
// Transfers below take one sector more, and that ninth sector carries the spare bytes.
constexpr std::uint32_t kDataSectors = 8;
const FlashAddress kPage{.block = 5, .page = 9, .ch = 1, .ce = 0, .die = 0, .plane = 0x81};

int Fail(const char* what) {
    std::fprintf(stderr, "persistence helper: %s\n", what);
    return 1;
}

// Computed instead of stored, so the checking process can rebuild the same page without anything
// handed over from the writer. Spare bytes that are not set here stay zero.
std::vector<unsigned char> Pattern() {
    std::vector<unsigned char> page((kDataSectors + 1) * 512);
    for (std::size_t i = 0; i < kDataSectors * 512; ++i) page[i] = static_cast<unsigned char>(i * 13 + 5);
    page[kDataSectors * 512 + 32] = 0xE7;   // plane 1 slot
    page[kDataSectors * 512 + 48] = 0xE7;
    return page;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return Fail("usage: helper <simulation file> <state folder> write|check");
    ::setenv("FAB_SIMULATION", argv[1], 1);
    ::setenv("FAB_SIMULATION_STATE", argv[2], 1);
    const std::string mode = argv[3];
    // Both variables are set before the library is loaded, so it finds them whether it reads them
    // on load or on open.
    auto module = platform::Module::Load(VendorLibrary::Path());
    if (!module) return Fail(module.error().c_str());
    auto open = module->Function<VendorLibrary::OpenLibFn>("_OpenLib");
    auto passThru = module->Function<VendorLibrary::PassThruFn>("_NVMePassThruVendor");
    if (!open || !passThru || open() != 1) return Fail("no drive");
    // The block is taken by value because the library wants a non-const pointer, which a temporary
    // could not give. Commands without data pass null and length 0.
    auto send = [&](Block b, std::vector<unsigned char>* data) {
        return passThru(0, data ? data->data() : nullptr, data ? static_cast<unsigned>(data->size()) : 0, b.bytes.data());
    };
    std::vector<unsigned char> info(1024);
    if (mode == "write") {
        std::vector<unsigned char> chunk(64 * 512, 0x42);
        // The chunk is not flagged as the last one, so it is the reset that starts the image.
        // Erase and program below need that firmware, as the boot ROM has no flash commands.
        if (send(DownloadChunk(0, false), &chunk) || send(ResetCpu(), nullptr)) return Fail("download");
        if (send(BlockErase(kPage), nullptr)) return Fail("erase");
        auto page = Pattern();
        if (send(PageProgram(kPage, kDataSectors + 1), &page)) return Fail("program");
        return 0;
    }
    // Byte 528 is the run mode, and 1 is what the first process left behind. It lies in the second
    // sector, hence the 1024-byte buffer.
    if (send(DriveInfoRead(), &info) || info[528] != 1) return Fail("not in MPISP after the first process");
    std::vector<unsigned char> page((kDataSectors + 1) * 512);
    if (send(PageRead(kPage, kDataSectors + 1), &page)) return Fail("read");
    const auto expected = Pattern();
    if (!std::equal(page.begin(), page.begin() + kDataSectors * 512, expected.begin())) return Fail("data differs");
    // Written at offsets 32 and 48 of the spare sector, the bytes come back at 0 and 16, because a
    // read puts the addressed plane's own slot first.
    if (page[kDataSectors * 512] != 0xE7 || page[kDataSectors * 512 + 16] != 0xE7) return Fail("spare slot differs");
    return 0;
}

// The pretest of the demo product on the twelve simulated drives, through the real Fabprobe.dll
// as the program binds it, one port worker per drive released by one start gate. After the
// pretest each port writes its information block as the normal run does, and the system area
// the drive then reports is compared with what was written.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "DeviceInformation.h"
#include "FlowSteps.h"
#include "PortWorker.h"
#include "Pretest.h"
#include "ReportBlock.h"
#include "SimulatedPorts.h"
#include "platform/MessageService.h"

namespace fabtool::engine::testing {
namespace {

struct PortOutcome {
    bool pretest = false;
    std::string step;     // the first step that did not pass
    bool systemAreaEqual = false;
};

// The information block the normal run writes after the pretest, built from the pretest's
// tables, then the system area read back: parameter table and information block as written.
bool WriteAndReadBackSystemArea(const TestLibraryExports& dll, PortRunRecord& r, std::string& step) {
    std::uint8_t* report = r.buffers.statusBlock();
    std::uint8_t* pt = r.paramTable.data();
    std::vector<std::uint8_t> bootIsp(18432, 0x5B), seed(16384, 0x5E), opRom(80 * 512, 0x0B), isp(1024 * 512, 0x15);
    // The dump takes an information block only with the boot ISP's tag on its first page.
    std::memcpy(bootIsp.data() + 16, "BOOTISP", 7);
    std::array<std::uint8_t, 15> planeStart{};
    std::uint32_t sectors = 0;
    std::uint16_t pages = 0;
    step = "VtlPtestCalculateInfoBlockBufSize";
    if (dll.dll_VtlPtestCalculateInfoBlockBufSize(&sectors, &pages, pt, planeStart.data(), 18432, 2, 16384, 512, 512,
                                                  0, 512, 2, 128, 80, 0, 512, 512, report) != 1)
        return false;
    std::vector<std::uint8_t> image(std::size_t{sectors} * 512, 0), map(pages + 1u, 0);
    auto buf = [&](PortBuffer which) { return r.buffers.Get(which); };
    step = "VtlPtestGenInfoBlockBuf";
    if (dll.dll_VtlPtestGenInfoBlockBuf(map.data(), planeStart.data(), image.data(), sectors, bootIsp.data(), 18432, pt,
                                        2, seed.data(), 16384, buf(PortBuffer::FactoryBadBlockStatus), 512,
                                        buf(PortBuffer::EraseBadBlockStatus), 512, nullptr, 0,
                                        buf(PortBuffer::TotalBlockStatus), 512, buf(PortBuffer::BadBlockBitmap), 2,
                                        buf(PortBuffer::TotalDiffAddrTable), 128, opRom.data(), 80, nullptr, 0,
                                        isp.data(), 1024, report) != 1)
        return false;
    step = "VtlPtestSaveInfoBlock";
    if (dll.dll_VtlPtestSaveInfoBlock(r.libraryDrive, map.data(), image.data(), sectors, pt, report) != 1) return false;
    // The drive boots its test firmware again and reports what it keeps.
    step = "VtlPtestDownloadMpisp";
    if (dll.dll_VtlPtestDownloadMpisp(r.libraryDrive, r.mpispImage.data(),
                                      static_cast<std::uint32_t>(r.mpispImageSize / 512), report) != 1)
        return false;
    std::vector<std::uint8_t> page(1024, 0), dump(kSystemDumpBytes, 0), badInfo(16384, 0);
    std::uint8_t flags = 0;
    step = "VtlPtestDumpSysBlock (read-back)";
    if (dll.dll_VtlPtestDumpSysBlock(r.libraryDrive, page.data(), dump.data(), nullptr, nullptr, badInfo.data(), &flags,
                                     report) != 1 ||
        !(flags & 0x01))
        return false;
    step = "parameter table read back";
    if (std::memcmp(page.data(), pt, 512) != 0) return false;
    step = "information block read back";
    if (std::memcmp(dump.data(), image.data(), image.size()) != 0) {
        std::size_t at = 0;
        while (dump[at] == image[at]) ++at;
        step += " differs at " + std::to_string(at) + " of " + std::to_string(image.size());
        return false;
    }
    step.clear();
    return true;
}

TEST(PretestEndToEnd, TwelvePortsThroughTheBoundLibraryReadBackTheirSystemArea) {
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    platform::RecordingMessageSink boxes;
    auto opened = SimulatedPorts::Open();
    ASSERT_TRUE(opened) << opened.error();
    auto& ports = **opened;
    auto records = MakePortRunRecords();
    for (int port = 0; port < kPortCount; ++port) {
        PortRunRecord& record = (*records)[static_cast<std::size_t>(port)];
        std::string why;
        ASSERT_TRUE(ports.PreparePort(record, port, &why)) << "port " << port << ": " << why;
        record.traceLog = 1;
        auto sizes = PortBufferSizesFor(0, record.rdtResultSizeKb);
        ASSERT_TRUE(sizes.ok());
        ASSERT_TRUE(record.buffers.Allocate(*sizes, SystemBufferAllocator()));
    }

    std::array<PortOutcome, kPortCount> outcomes;
    WorkerEnvironment environment;
    RunMasks masks;
    environment.masks = &masks;
    environment.runFlow = [&](PortWorker& worker, InitFlow) {
        PortRunRecord& r = worker.record();
        PortOutcome& outcome = outcomes[static_cast<std::size_t>(r.portIndex)];
        FlowServices services;
        services.stopRequested = [&worker] { return worker.StopRequested(); };
        auto context = ports.Context(r, services);
        OpenPortTraceLog(*context);
        if (ports.dll().dll_VtlPtestDownloadMpisp(r.libraryDrive, r.mpispImage.data(),
                                                  static_cast<std::uint32_t>(r.mpispImageSize / 512),
                                                  r.buffers.statusBlock()) != 1) {
            outcome.step = "VtlPtestDownloadMpisp";
            return false;
        }
        outcome.pretest = DllDoPretest(*context);
        if (!outcome.pretest) {
            outcome.step = "pretest major " + std::to_string(r.majorCode) + " sub " + std::to_string(r.subCode) +
                           " api " + std::to_string(r.apiCode) + " " + context->worker.flowErrorText;
            return false;
        }
        outcome.systemAreaEqual = WriteAndReadBackSystemArea(ports.dll(), r, outcome.step);
        return outcome.systemAreaEqual;
    };
    {
        StartGate gate;
        std::vector<std::unique_ptr<PortWorker>> workers;
        for (auto& record : *records) {
            workers.push_back(std::make_unique<PortWorker>(record, environment));
            workers.back()->Start(gate);
        }
        gate.Open();
        for (auto& worker : workers) worker->Join();
    }

    for (int port = 0; port < kPortCount; ++port) {
        SCOPED_TRACE("port " + std::to_string(port));
        const PortOutcome& outcome = outcomes[static_cast<std::size_t>(port)];
        const PortRunRecord& record = (*records)[static_cast<std::size_t>(port)];
        EXPECT_TRUE(outcome.pretest) << outcome.step;
        EXPECT_TRUE(outcome.systemAreaEqual) << outcome.step;
        EXPECT_EQ(record.subCode, 0);
        // Each port's trace log holds its own run, from the ROM check to the capacity step.
        const auto trace = PortTraceLogPath(ports.settings().toolFolder, clock.Now(), port);
        std::ifstream in(trace, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_NE(text.str().find(std::string("*** Device SN:") + record.portSerial), std::string::npos);
        EXPECT_NE(text.str().find("       <1>VtlPtestReadRomVersion()\r\n"), std::string::npos);
        EXPECT_NE(text.str().find("       <31>VtlPtestSetDiskCapacity()\r\n"), std::string::npos);
    }
    // Ports run together: their serials and their drives are their own.
    EXPECT_NE(TextOf((*records)[0].portSerial), TextOf((*records)[11].portSerial));
}

}  // namespace
}  // namespace fabtool::engine::testing

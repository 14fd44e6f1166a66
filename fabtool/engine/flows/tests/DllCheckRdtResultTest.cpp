// The RDT read through the real library on a simulated drive that ran its RDT firmware, and
// each RDT read error code once: the step's export answering a failure (with the library's two
// report bytes) in place of the real one, or the drive failing the command.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <tuple>

#include "OneSimulatedPort.h"
#include "RdtReadBack.h"
#include "RdtTestPart.h"
#include "TestFiles.h"

namespace fabtool::engine {
namespace {

using fabtest::ReadFile;

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// One simulated port with the inputs the RDT read needs already in its record: result size, MPISP
// image, seed table and drive settings. The run mode names the firmware the drive is found in when
// the job starts.
struct LibraryRdtPort : testing::OneSimulatedPort {
    explicit LibraryRdtPort(const char* runMode = "RDT")
        : OneSimulatedPort(fabtest::kRdtTestPart, std::string("RunMode=") + runMode + "\nSerial=RDTSN01\n") {
        // 160 KB is 163840 bytes, or 0x28000, the size the dump file must have.
        record->rdtResultSizeKb = 160;
        record->mpispImageSize = 65536;
        // The image and the seed table are plain fill patterns; their sizes are set beside them
        // and must match the filled length.
        std::fill_n(record->mpispImage.begin(), 65536, std::uint8_t{0x4D});
        record->seedTableSize = 4096;
        std::fill_n(record->seedTable.begin(), 4096, std::uint8_t{0x5E});
        fabtest::FillRdtTestPartSettings(record->driveSettingTable);
    }
    fs::path RdtFile(const std::string& name) const { return tool() / "RDT File" / name; }
};

TEST(DllCheckRdtResult, TheLibraryJudgesTheRecordAndTheFilesAreWritten) {
    LibraryRdtPort port;
    FlowContext context = port.Context();
    ASSERT_TRUE(DllCheckRdtResult(context)) << port.record->rdtReadStatus.message << " code "
                                            << int(port.record->rdtReadStatus.errorCode);
    EXPECT_EQ(port.record->flowOutcome, FlowOutcome::Passed);
    EXPECT_EQ(port.record->rdtReadStatus.errorCode, 0);
    EXPECT_EQ(std::memcmp(port.record->rdtResult.data(), "RDT@", 4), 0);
    // The file is named by the drive's serial and must hold the same bytes as the result buffer in
    // the record.
    const Bytes dump = ReadFile(port.RdtFile("RDTSN01_RDT.bin"));
    ASSERT_EQ(dump.size(), 0x28000u);
    EXPECT_TRUE(std::equal(dump.begin(), dump.end(), port.record->rdtResult.begin()));
    EXPECT_TRUE(fs::exists(port.RdtFile("DBG/Status.bin")));
    EXPECT_FALSE(port.record->buffers.allocated()) << "the work buffers are freed";
}

// An export that fails with the library's report bytes 0x12, 0x34.
template <typename F>
struct FailingCall;
// Splitting the pointer type into its result and arguments gives Call exactly the signature of the
// export it replaces, whatever that is.
template <typename R, typename... A>
struct FailingCall<R (*)(A...)> {
    static R Call(A... args) {
        // Relies on the report pointer being the last parameter of the export. The arguments are
        // tied into a tuple so that the last one can be picked by index.
        std::uint8_t* report = std::get<sizeof...(A) - 1>(std::tie(args...));
        // The report pointer may be null, in which case only the result 0 tells of the failure.
        if (report) report[0] = 0x12, report[1] = 0x34;
        return 0;
    }
};
template <typename F>
F FailingExport(F) {
    // The argument serves only to deduce the type; its value is ignored, so passing the real
    // export in does not call it.
    return &FailingCall<F>::Call;
}

// The run mode the library reads, except that its second reading (after the MPISP download)
// says ISP.
decltype(TestLibraryExports::dll_VtlPtestCheckRunMode) g_realCheckRunMode = nullptr;
// Counts the readings within one case. The case that installs StaysInIsp sets it back to 0, since
// the second reading is the one to be changed.
int g_runModeReads = 0;
std::uint8_t StaysInIsp(DriveRef drive, std::uint8_t* mode, std::uint8_t* report) {
    const std::uint8_t result = g_realCheckRunMode(drive, mode, report);
    // The real library still does the reading; only the reported mode is replaced, so the drive
    // itself really is in the mode the download left it in.
    if (++g_runModeReads == 2) *mode = 2;
    return result;
}

TEST(DllCheckRdtResult, EachErrorCodeOnce) {
    struct Case {
        std::uint8_t code;
        const char* runMode;
        std::function<void(TestLibraryExports&, LibraryRdtPort&)> fail;
        const char* message;
    };
    using E = TestLibraryExports;
    const Case cases[] = {
        {4, "RDT", [](E&, LibraryRdtPort& p) {
             // Here the drive fails the command and the library stays real. No replaced export
             // writes its 0x12/0x34, so the message shows 0x00/0x00.
             simdrive::FaultSettings f;
             f.errorStatus = simdrive::status::kUnrecoveredReadError;
             f.errorOn.opcode = 0xC1;
             f.errorOn.subOperation = 0x88;
             p.drive().SetFaults(f);
         }, "Download MPISP Fail(0x00/0x00)"},
        {5, "RDT", [](E& e, LibraryRdtPort&) {
             // The real export has to be saved before it is replaced, because StaysInIsp calls it.
             g_realCheckRunMode = e.dll_VtlPtestCheckRunMode;
             g_runModeReads = 0;
             e.dll_VtlPtestCheckRunMode = &StaysInIsp;
         }, "Not MPISP Mode"},
        {6, "RDT", [](E& e, LibraryRdtPort&) { e.dll_VtlPtestChkGPIOSetting = FailingExport(e.dll_VtlPtestChkGPIOSetting); },
         "Check GPIO Setting Fail(0x12/0x34)"},
        {8, "RDT", [](E& e, LibraryRdtPort&) {
             e.dll_VtlPtestFlashConnectivityTest = FailingExport(e.dll_VtlPtestFlashConnectivityTest);
         }, "Check Flash Connectivity Fail(0x12/0x34)"},
        {9, "RDT", [](E& e, LibraryRdtPort&) { e.dll_VtlPtestSetChCeMap = FailingExport(e.dll_VtlPtestSetChCeMap); },
         "Gen CH/CE Map Fail(0x12/0x34)"},
        {10, "RDT", [](E& e, LibraryRdtPort&) {
             e.dll_VtlPtestTranDriveSettingTableToParamTable = FailingExport(e.dll_VtlPtestTranDriveSettingTableToParamTable);
         }, "Gen Database to Parameter Fail(0x12/0x34)"},
        {11, "RDT", [](E& e, LibraryRdtPort&) { e.dll_VtlPtestSetCardMode = FailingExport(e.dll_VtlPtestSetCardMode); },
         "Set Card Mode Fail(0x12/0x34)"},
        {12, "RDT", [](E& e, LibraryRdtPort&) { e.dll_VtlPtestTranAdj = FailingExport(e.dll_VtlPtestTranAdj); },
         "Tran Adj Fail(0x12/0x34)"},
        {29, "RDT", [](E& e, LibraryRdtPort&) { e.dll_VtlPtestResetDrive = FailingExport(e.dll_VtlPtestResetDrive); },
         "Reset CPU Fail(0x12/0x34)"},
        {32, "RDT", [](E& e, LibraryRdtPort&) { e.dll_VtlPtestCheckRDTReport = FailingExport(e.dll_VtlPtestCheckRDTReport); },
         ""},
        {37, "FinalFW", [](E& e, LibraryRdtPort&) {
             e.dll_VtlDataInVendorCmdReadDriveInfo = FailingExport(e.dll_VtlDataInVendorCmdReadDriveInfo);
         }, "Read Drive Info Fail(0x12/0x34)"},
        {38, "RDT", [](E& e, LibraryRdtPort&) {
             // The same export fails as in the case before, but the drive starts in RDT instead of
             // its final firmware, and the code becomes 38 instead of 37. A failed system-block
             // dump shares code 38, so only the message tells those two apart.
             e.dll_VtlDataInVendorCmdReadDriveInfo = FailingExport(e.dll_VtlDataInVendorCmdReadDriveInfo);
         }, "Read Drive Info in not ISP mode Fail(0x12/0x34)"},
        {38, "RDT", [](E& e, LibraryRdtPort&) { e.dll_VtlPtestDumpSysBlock = FailingExport(e.dll_VtlPtestDumpSysBlock); },
         "Dump SysBlock Fail(0x12/0x34)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "code " << int(c.code) << ": " << c.message);
        // A new port for each case keeps faults, replaced exports and written files from reaching
        // the next one. The failure is put in place before the context is made and the job runs.
        LibraryRdtPort port(c.runMode);
        c.fail(port.dll, port);
        FlowContext context = port.Context();
        EXPECT_FALSE(DllCheckRdtResult(context));
        EXPECT_EQ(port.record->flowOutcome, FlowOutcome::Failed);
        EXPECT_EQ(port.record->rdtReadStatus.errorCode, c.code);
        EXPECT_EQ(std::string(port.record->rdtReadStatus.message), c.message);
        if (c.code == 32) {
            // The second report byte is kept as the library's sub code; this case has an empty
            // message, so the bytes do not appear in the text.
            EXPECT_EQ(port.record->rdtReadStatus.librarySubCode, 0x34);
        }
        EXPECT_TRUE(fs::exists(port.RdtFile("DBG/RDTSN01_Fail_Status.bin")));
        // Only the reset comes after the record was read.
        EXPECT_EQ(fs::exists(port.RdtFile("RDTSN01_RDT.bin")), c.code == 29);
    }
}

TEST(DllCheckRdtResult, ADriveThatNeverRanItsRdtFirmwareFailsTheLibrarysCheck) {
    LibraryRdtPort port("MPISP");
    FlowContext context = port.Context();
    EXPECT_FALSE(DllCheckRdtResult(context));
    // No export is replaced here: the real library itself rejects the drive's record and supplies
    // a sub code other than zero.
    EXPECT_EQ(port.record->rdtReadStatus.errorCode, kRdtReportCheckFailed);
    EXPECT_NE(port.record->rdtReadStatus.librarySubCode, 0);
}

}  // namespace
}  // namespace fabtool::engine

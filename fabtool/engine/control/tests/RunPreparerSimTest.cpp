// Start's preparation from the run request alone, on the simulated drives through the real
// libraries: no flash part stops Start before any port, the export set carries what the request
// says, each port's run data draws serials until the range ends (the page told the advanced
// serial), the library's drives are matched to the ports, and the LBA-0 wipe restarts the disks
// only after a write the drive took.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "OneSimulatedPort.h"
#include "QuietRunForm.h"
#include "RunControl.h"
#include "RunPreparer.h"
#include "SimulatedPorts.h"
#include "platform/DeviceIo.h"

namespace fabtool::engine::control {
namespace {

namespace fs = std::filesystem;
using testing::SimulatedPorts;

// Compared as a whole string with the box shown, so the wording and the \n\r order must match the
// preparer's text exactly.
constexpr const char* kNoFlashText = "No flash selected\n\r Please checking flash information before initial card";

// Keeps each advanced serial in the order the preparer reports it, so a test can check how often
// the page was told as well as the last value.
struct SerialForm final : QuietRunForm {
    std::vector<std::string> serialStarts;
    void ShowSerialStart(std::string_view next) override { serialStarts.emplace_back(next); }
};

// The station's ports over device objects the test owns.
struct PortDevices final : RunDevices {
    // Left empty, the ports have no device: DeviceOf then returns null instead of calling an empty
    // function, which would throw.
    std::function<VX4810QT*(int)> device;
    int restarts = 0;

    VX4810QT* DeviceOf(int port) override { return device ? device(port) : nullptr; }
    // An object alone is not enough; a port whose device object exists but is not attached counts
    // as having no device.
    bool PortHasDevice(int port) override {
        VX4810QT* d = DeviceOf(port);
        return d != nullptr && d->IsAttached();
    }
    // Counts instead of restarting, so the wipe test can tell one restart from none or several.
    void RestartDisksAfterWipe() override { ++restarts; }
    int CountAttachedDevices() override {
        int count = 0;
        for (int port = 0; port < kPortCount; ++port) count += PortHasDevice(port) ? 1 : 0;
        return count;
    }
    void RescanDevices() override {}
};

// The request the form would build for the demo product over the kit's tool folder.
RunStartInputs RequestOf(SimulatedPorts& ports) {
    // The request holds the system and procedure settings twice, in settings and in preparation. A
    // test that changes one copy leaves the other as it was, so choose the copy that the step
    // under test reads.
    RunStartInputs in;
    in.settings = ports.settings();
    in.pretestOptionIndex = ports.settings().procedure.PretestOption;
    in.toolVersion = "T4.2.7";
    PreparationInputs& p = in.preparation;
    p.toolFolder = ports.toolFolder();
    p.configName = "Demo";
    p.system = ports.settings().system;
    p.procedure = ports.settings().procedure;
    p.libraryVersion = "LIB-7.1.3";
    p.snStartText = p.procedure.SERIALBEGIN;
    p.snEndText = p.procedure.SERIALEND;
    // The settings keep the length as an index that starts at four characters: index 8 gives 12,
    // the length of a serial such as DM0000000001.
    p.snLength = p.procedure.SNINDEX + 4;
    return in;
}

// The member order matters. Members are destroyed in reverse, so the preparer goes first, before
// the reporter, devices, form and ports it was built over.
struct Station {
    std::unique_ptr<SimulatedPorts> ports;
    SerialForm form;
    PortDevices devices;
    RecordingReporter reporter;
    std::unique_ptr<RunPreparer> preparer;

    // The station is made on the heap before the preparer is built, so the form, devices and
    // reporter passed to it keep their addresses when the pointer is returned. When the simulated
    // ports do not open, the error is recorded and null comes back, so callers must assert the
    // result before using it.
    static std::unique_ptr<Station> Open() {
        auto station = std::make_unique<Station>();
        auto opened = SimulatedPorts::Open();
        EXPECT_TRUE(opened) << opened.error();
        if (!opened) return nullptr;
        station->ports = std::move(*opened);
        SimulatedPorts& ports = *station->ports;
        // The lambda holds a reference to the object owned by station->ports, so that object must
        // not be replaced while the devices are in use.
        station->devices.device = [&ports](int port) { return &ports.device(port); };
        station->preparer = std::make_unique<RunPreparer>(station->form, station->devices, station->reporter,
                                                          ports.libraryDrives(), ports.dll(), &ports.makerLibrary());
        return station;
    }

    // Returns the messages since the station was opened, not since the last call. A test with
    // several steps must count the boxes of the earlier steps too.
    std::vector<std::string> Boxes() const {
        std::vector<std::string> texts;
        for (const auto& event : reporter.Events())
            if (event.kind == RecordingReporter::Event::Kind::Message) texts.push_back(event.text);
        return texts;
    }
};

// A file that cannot be opened gives an empty vector rather than an error; TextAt then reports it
// as a short file.
std::vector<std::uint8_t> FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads a fixed-width text field and cuts it at its first NUL. A field of 16 at offset 4912 needs
// at least 4928 bytes; with fewer, the marker text makes the comparison fail instead of reading
// past the end.
std::string TextAt(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t length) {
    if (bytes.size() < at + length) return "<short file>";
    std::string text(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
    return text.substr(0, text.find('\0'));
}

TEST(RunPreparerOnSimulatedDrives, WithoutAFlashPartStartStopsBeforeAnyPort) {
    // The export set (normal mode) and the image set (the serial-number changer) alike.
    for (const int snIndicator : {0, 1}) {
        SCOPED_TRACE("ENSNINDICATOR=" + std::to_string(snIndicator));
        auto station = Station::Open();
        ASSERT_TRUE(station);
        // A reference, not a copy: the controller is given the form and no request of its own, so
        // the edits below have to land in the form's inputs.
        RunStartInputs& request = station->form.inputs;
        request = RequestOf(*station->ports);
        request.settings.system.ENSNINDICATOR = snIndicator;
        // The request is what counts: the flow settings still name the part.
        request.preparation.procedure.FlashPartNum[0] = '\0';
        auto records = MakePortRunRecords();
        IdleRunStation idle;
        RunController controller(*records, station->form, *station->preparer, idle, station->reporter,
                                 station->ports->toolFolder());
        // 0xFFF asks for ports 0 to 11, one bit each. The refusal has to come before the first of
        // them, so the started mask below stays zero.
        EXPECT_FALSE(controller.Start(0xFFF));
        EXPECT_FALSE(controller.Running());
        EXPECT_EQ(controller.LastStartedPorts(), 0u);
        // Comparing the whole list also proves that the box appears once, not once for each
        // requested port.
        EXPECT_EQ(station->Boxes(), std::vector<std::string>{kNoFlashText});
        EXPECT_FALSE(station->form.finishPoll) << "nothing is left for the finish handling";
    }
}

TEST(RunPreparerOnSimulatedDrives, TheExportSetIsWrittenFromTheRequest) {
    auto station = Station::Open();
    ASSERT_TRUE(station);
    const RunStartInputs request = RequestOf(*station->ports);
    const fs::path exportFolder = station->ports->toolFolder() / "File For Linux Tool";
    // The export's file name depends on the product: a nonzero ProgramRDT selects the _RDT name,
    // so the test follows the request instead of fixing one name.
    const fs::path mpInfo = exportFolder / (request.preparation.procedure.ProgramRDT ? "MPInfo4810QT_RDT.bin" : "MPInfo4810QT.bin");
    std::error_code ignored;
    // Removes a file left in the tool folder, so the bytes read later must come from this export.
    // The error code overload keeps a missing file from throwing.
    fs::remove(mpInfo, ignored);

    RunPreparer& preparer = *station->preparer;
    preparer.BeginPreparation(request);
    ASSERT_EQ(preparer.WriteExportSet(), RunPreparation::Export::Written) << ::testing::PrintToString(station->Boxes());
    EXPECT_TRUE(station->Boxes().empty());
    const std::vector<std::uint8_t> bytes = FileBytes(mpInfo);
    // The two version fields lie back to back: 4912 plus 16 is 4928, where the tool version
    // starts. A library version that overran its field would spoil the second check.
    EXPECT_EQ(TextAt(bytes, 4912, 16), "LIB-7.1.3") << "the library version of the request";
    EXPECT_EQ(TextAt(bytes, 4928, 6), "T4.2.7") << "the tool version of the request";
    const RunPreparation::CoreLengths cores = preparer.ImageCoreLengths();
    EXPECT_EQ(cores.core0, station->ports->images().Core0Length);
    EXPECT_EQ(cores.core1, station->ports->images().Core1Length);
    // Without this, two lengths of zero would satisfy the comparisons above.
    EXPECT_GT(cores.core0, 0);

    // A configuration that is not there: the export fails with its box and nothing new is written.
    RunStartInputs missing = request;
    missing.preparation.configName = "NoSuchProduct";
    // Deletes what the first export wrote; otherwise the check at the end would find that older
    // file and say nothing about the failed export.
    fs::remove(mpInfo, ignored);
    // The same preparer is used again, so this also shows that a second BeginPreparation replaces
    // the first request.
    preparer.BeginPreparation(missing);
    EXPECT_EQ(preparer.WriteExportSet(), RunPreparation::Export::Failed);
    EXPECT_EQ(station->Boxes(), std::vector<std::string>{"Load NoSuchProduct.ini Fail"});
    EXPECT_FALSE(fs::exists(mpInfo));
}

TEST(RunPreparerOnSimulatedDrives, PortsDrawSerialsUntilTheRangeEndsAndFindTheirLibraryDrives) {
    auto station = Station::Open();
    ASSERT_TRUE(station);
    RunStartInputs request = RequestOf(*station->ports);
    // The range holds two serials for three ports, so ports 0 and 1 get one each and port 2 meets
    // the end.
    request.preparation.snStartText = "DM0000000001";
    request.preparation.snEndText = "DM0000000002";
    RunPreparer& preparer = *station->preparer;
    // The calls follow the order of a Start: take the request, check the range, write the export
    // set, scan the library's drives, then build the data port by port.
    preparer.BeginPreparation(request);
    ASSERT_TRUE(preparer.CheckSerialOverflow());
    ASSERT_EQ(preparer.WriteExportSet(), RunPreparation::Export::Written);
    ASSERT_TRUE(preparer.ScanLibraryDrives()) << ::testing::PrintToString(station->Boxes());
    EXPECT_TRUE(preparer.LibraryDriveFound());

    auto records = MakePortRunRecords();
    std::vector<std::string> serials;
    for (int port = 0; port < 3; ++port) {
        PortRunRecord& record = (*records)[static_cast<std::size_t>(port)];
        record.portIndex = port;
        record.device = preparer.DeviceOf(port);
        // The port index, device and options are put into the record first, because
        // BuildPortRunData gets nothing but the record.
        FillPortRunOptions(record, request.settings.procedure, request.settings.system, request.portOptions);
        const images::PortBuildResult built = preparer.BuildPortRunData(record);
        if (port < 2) {
            ASSERT_EQ(built.result, 1) << ::testing::PrintToString(built.messages);
            EXPECT_FALSE(built.serialRangeEnded);
            // Just the first 12 characters are compared, the SN length in use; whatever the field
            // holds after them does not matter here.
            serials.emplace_back(std::string(record.portSerial).substr(0, 12));
        } else {
            EXPECT_TRUE(built.serialRangeEnded) << "the third port would pass the End SN";
        }
        // Checked for the third port as well: running out of serials must not cost a port its
        // match with a library drive.
        const DriveRef drive = preparer.LibraryDriveOf(port);
        EXPECT_NE(drive, nullptr);
        EXPECT_EQ(drive, station->ports->libraryDrive(port)) << "port " << port;
    }
    EXPECT_EQ(serials, (std::vector<std::string>{"DM0000000001", "DM0000000002"}));
    // The page is told each advance: the finish saves it, and the next Start goes on from there.
    EXPECT_EQ(station->form.serialStarts, (std::vector<std::string>{"DM0000000002", "DM0000000003"}));
}

TEST(RunPreparerOnSimulatedDrives, TheSerialRangeIsCheckedAsThePageShowsIt) {
    auto station = Station::Open();
    ASSERT_TRUE(station);
    struct Case {
        const char* begin;
        const char* end;
        bool accepted;
        const char* box;
        // The cases that leave this out use full 12-character serials; the cases of length 4 show
        // the cut.
        int length = 12;
    };
    const char* endBelowBegin = "SN Overflow!\r\nEnd SN < Begin SN, please check SN setting!";
    // With length 4, DM00Z and DM00A both read as DM00, an equal pair, which is accepted. DM01
    // against DM00 is still refused. With length 12, an End SN of DM00 reads as DM0000000000,
    // which is below DM0000000005.
    const Case cases[] = {
        {"DM0000000005", "DM0000000009", true, nullptr},
        {"DM0000000005", "DM0000000005", true, nullptr},
        {"DM0000000009", "DM0000000005", false, endBelowBegin},
        {"DM0000000100", "DM0000000099", false, endBelowBegin},
        // Only the SN length's characters count.
        {"DM00Z", "DM00A", true, nullptr, 4},
        {"DM01", "DM00A", false, endBelowBegin, 4},
        // A shorter End SN reads as ending in zeros.
        {"DM0000000005", "DM00", false, endBelowBegin},
        // An earlier run used the range up: no begin serial is left.
        {"", "DM0000000005", false, kSerialRangeEndedText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.begin) + " .. " + c.end);
        // A new reporter and preparer for each case keep one case's box out of the next case's
        // list; the form, devices and simulated ports are shared.
        RecordingReporter reporter;
        RunPreparer preparer(station->form, station->devices, reporter, station->ports->libraryDrives(),
                             station->ports->dll(), &station->ports->makerLibrary());
        RunStartInputs request = RequestOf(*station->ports);
        request.preparation.snStartText = c.begin;
        request.preparation.snEndText = c.end;
        request.preparation.snLength = c.length;
        preparer.BeginPreparation(request);
        EXPECT_EQ(preparer.CheckSerialOverflow(), c.accepted);
        std::vector<std::string> boxes;
        for (const auto& event : reporter.Events())
            if (event.kind == RecordingReporter::Event::Kind::Message) boxes.push_back(event.text);
        // A null box means that no message may appear at all, so an accepted range must also be a
        // silent one.
        EXPECT_EQ(boxes, c.box ? std::vector<std::string>{c.box} : std::vector<std::string>{});
    }
}

// A length or SLC-mode size the Parameter page keeps without showing it is not run: the run
// would take another value in its place.
TEST(RunPreparerOnSimulatedDrives, AnSnLengthOrSlcSizeThePageCannotShowIsRefused) {
    auto station = Station::Open();
    ASSERT_TRUE(station);
    struct Case {
        int snLength;
        int method;
        int sizeIndex;
        const char* named;  // in the refusal; null: accepted
    };
    // Lengths 4 and 20 are the accepted ends, with 3 and 21 just outside. The size index counts
    // under method 4, where 0 and 3 pass while -1 and 4 are refused; under method 1 an index of -1
    // does no harm.
    const Case cases[] = {{12, 1, -1, nullptr}, {4, 4, 0, nullptr},      {20, 4, 3, nullptr},
                          {21, 1, -1, "SN length 21"}, {3, 1, -1, "SN length 3"},
                          {12, 4, -1, "Disk Size 100GB"}, {12, 4, 4, "Disk Size 100GB"}};
    for (const Case& c : cases) {
        SCOPED_TRACE("length " + std::to_string(c.snLength) + " method " + std::to_string(c.method) + " index " +
                     std::to_string(c.sizeIndex));
        RecordingReporter reporter;
        RunPreparer preparer(station->form, station->devices, reporter, station->ports->libraryDrives(),
                             station->ports->dll(), &station->ports->makerLibrary());
        RunStartInputs request = RequestOf(*station->ports);
        request.preparation.snLength = c.snLength;
        // This range is valid at each length tried, so a refusal can come only from the length or
        // the size. At length 4, for example, both ends read as DM00.
        request.preparation.snStartText = "DM0000000005";
        request.preparation.snEndText = "DM0000000009";
        request.preparation.procedure.CapacityMethod = c.method;
        request.preparation.procedure.DiskSize = "100GB";
        // The index comes from the form's settings while the size text sits in the preparation's
        // procedure, so the check needs both halves of the request.
        request.settings.form.diskSizeIndex = c.sizeIndex;
        preparer.BeginPreparation(request);
        EXPECT_EQ(preparer.CheckSerialOverflow(), c.named == nullptr);
        std::vector<std::string> boxes;
        for (const auto& event : reporter.Events())
            if (event.kind == RecordingReporter::Event::Kind::Message) boxes.push_back(event.text);
        if (c.named) {
            // One box is required, but only the part that names the refused value is compared, so
            // the rest of the sentence may change.
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_NE(boxes[0].find(c.named), std::string::npos) << boxes[0];
        } else {
            EXPECT_TRUE(boxes.empty());
        }
    }
}

// The drive opened as a mounted volume: the simulation has no drive letters, so the volume's
// name opens the drive's own disk.
class VolumeBackend final : public platform::DeviceBackend {
public:
    // Shares ownership of the backend it wraps, so that backend stays alive as long as opens are
    // passed on to it.
    explicit VolumeBackend(std::shared_ptr<platform::DeviceBackend> disks) : disks_(std::move(disks)) {}
    platform::DeviceStatus Open(const platform::DeviceName& name, std::unique_ptr<platform::DeviceHandle>& out) override {
        if (name.kind != platform::DeviceNameKind::Volume) return disks_->Open(name, out);
        // The volume's letter is ignored: any volume opens disk 0, which is enough for a test with
        // one simulated port.
        platform::DeviceName disk;
        disk.number = 0;
        return disks_->Open(disk, out);
    }

private:
    std::shared_ptr<platform::DeviceBackend> disks_;
};

// One plane of 16 blocks with 16 pages of 16384 bytes gives 4 MiB of data, room for the 4096
// sectors of 512 bytes (2 MiB) that the drives below ask for.
const char* kSmallPart =
    "[FlashPart.Small]\nChannels=1\nCesPerChannel=1\nDiesPerCe=1\nPlanesPerDie=1\nBlocksPerPlane=16\n"
    "PagesPerBlock=16\nPageDataBytes=16384\nSpareBytes=1024\nFlashId=EC 3A 98 B3 7E 72\n";

TEST(RunPreparerVolumeWipe, TheDisksRestartOnlyAfterAWriteTheDriveTook) {
    struct Case {
        const char* name;
        const char* drive;
        bool asVolume;
        int doPretest;
        bool wiped;
    };
    const Case cases[] = {
        {"a mounted drive on its final firmware", "RunMode=FinalFW\nSerial=WIPE0001\nNamespaceSectors=4096\n", true, 1, true},
        // Chosen for the wipe, but with no namespace to write: no wipe, no restart.
        {"a mounted drive on its test firmware", "RunMode=MPISP\nSerial=WIPE0002\nNamespaceSectors=4096\n", true, 1, false},
        {"a drive that is no volume", "RunMode=FinalFW\nSerial=WIPE0003\nNamespaceSectors=4096\n", false, 1, false},
        {"a run without the pretest", "RunMode=FinalFW\nSerial=WIPE0004\nNamespaceSectors=4096\n", true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::OneSimulatedPort port(kSmallPart, c.drive);
        // A drive on its test firmware has no namespace to hold data.
        std::vector<std::uint8_t> sectors(2 * 512, 0xA5);
        // The write puts a known pattern on the drive and also shows whether there is a namespace
        // to write to. Failure is accepted just for the drive scripted with MPISP.
        const bool holdsData = port.drive().WriteSectors(0, 2, sectors) == simdrive::status::kSuccess;
        ASSERT_TRUE(holdsData || std::string(c.drive).find("MPISP") != std::string::npos);
        // The current backend is read here, after the port was built, so opens of anything but a
        // volume still reach the backend in use by then.
        platform::ScopedDeviceBackend volumes(std::make_shared<VolumeBackend>(platform::CurrentDeviceBackend()));
        if (c.asVolume) {
            const auto storage = port.device().Device();
            ASSERT_TRUE(storage);
            // Gives the device the short name of a volume, which the wipe's guard asks for; a
            // plain disk name is not chosen.
            ASSERT_TRUE(storage->OpenVolume('E'));
            ASSERT_EQ(port.device().GetShortName(), "E:");
        }

        SerialForm form;
        PortDevices devices;
        // Port 0 alone has a device. The other ports return null, and the wipe has to pass over
        // them.
        devices.device = [&port](int index) { return index == 0 ? &port.device() : nullptr; };
        RecordingReporter reporter;
        const PassThroughExports noMakerLibrary{};
        LibraryDrives drives(port.dll, noMakerLibrary);
        RunPreparer preparer(form, devices, reporter, drives, port.dll, nullptr);
        settings::TestProcedureStruct procedure{};
        procedure.DoPretest = c.doPretest;
        // Set in each case, so in the case without the pretest it is DoPretest alone that stops
        // the wipe.
        procedure.ProgramISP = 1;
        EXPECT_EQ(preparer.WipeVolumes(procedure), c.wiped);
        EXPECT_EQ(devices.restarts, c.wiped ? 1 : 0);
        if (!holdsData) continue;
        // The fill differs from both 0 and 0xA5, so a read that left the buffer untouched cannot
        // pass for either result.
        std::vector<std::uint8_t> read(2 * 512, 0xEE);
        ASSERT_EQ(port.drive().ReadSectors(0, 2, read), simdrive::status::kSuccess);
        // Byte 0 is the first of LBA 0 and byte 1023 the last of LBA 1, so the two checks cover
        // both ends of the written sectors.
        EXPECT_EQ(read[0], c.wiped ? 0 : 0xA5) << "LBA 0";
        EXPECT_EQ(read[1023], c.wiped ? 0 : 0xA5) << "LBA 1";
    }
}

}  // namespace
}  // namespace fabtool::engine::control

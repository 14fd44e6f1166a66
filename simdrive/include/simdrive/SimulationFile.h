#pragma once
// The simulation file (an INI): which drives exist, where they sit, what flash they carry, how
// slow they are and which faults they show. Read once per process.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/Expected.h"
#include "simdrive/DebugInfo.h"
#include "simdrive/FlashPart.h"

namespace simdrive {

enum class Transport : std::uint8_t { PcieSlot, SwitchFixture, UsbBridge };
std::string_view TransportName(Transport transport);   // "PCIe", "Switch", "USB"

// Per-operation latencies in microseconds; all zero unless the file sets them.
struct TimingSettings {
    std::uint32_t commandUs = 0;
    std::uint32_t readUs = 0;
    std::uint32_t programUs = 0;
    std::uint32_t eraseUs = 0;
};

// Which commands a fault applies to: an opcode and optionally a sub-operation; -1 = any.
struct CommandFilter {
    int opcode = -1;
    int subOperation = -1;
    bool Matches(std::uint8_t op, std::uint8_t sub) const {
        return (opcode < 0 || opcode == op) && (subOperation < 0 || subOperation == sub);
    }
};

struct ChannelCe {
    int channel = 0;
    int ce = 0;
};

struct FaultSettings {
    // Faults wait until the drive has run this many commands (0 = from the first).
    std::uint64_t afterCommands = 0;
    bool timeout = false;                 // matching commands never complete
    CommandFilter timeoutOn;
    std::uint32_t errorStatus = 0;        // matching commands fail with this status (0 = off)
    CommandFilter errorOn;
    bool vanish = false;                  // the drive drops off the bus
    bool romAfterPowerOn = false;         // after a power cycle the firmware does not start: the boot ROM runs
    bool corruptDebugInfo = false;        // debug information comes back without its tag
    std::vector<ChannelCe> silentCes;     // CEs that stop answering
    // Namespace reads (LBAs of namespace 1): the first read that covers one of readFailOnce
    // fails with an unrecovered read error, the first that covers one of corruptOnce returns
    // that sector with a byte changed, and every read that covers one of corruptAlways does.
    std::vector<std::uint64_t> readFailOnce;
    std::vector<std::uint64_t> corruptOnce;
    std::vector<std::uint64_t> corruptAlways;
    // The firmware's own error code in the debug information of matching vendor commands that
    // otherwise succeeded (byte 18 its low byte, byte 20 its high byte, byte 17 cleared).
    std::uint16_t debugCode = 0;          // 0 = off
    CommandFilter debugCodeOn;
    std::vector<PhysicalAddress> eccFailBlocks;   // blocks whose pages read back with an ECC-failure flag
};

// The reliability-test (RDT) firmware of a drive whose run mode is RDT: what its own flash test
// finds (on top of the part's seeded wear) and where it keeps its result record.
struct RdtSettings {
    int loops = 1;                               // RdtLoops: passes over every block
    std::uint8_t temperatureMax = 40;            // RdtTemperature: highest temperature seen
    std::uint8_t temperatureLimit = 0;           // RdtTemperatureLimit: 0 = no limit
    std::uint16_t totalFailLimit = 0;            // RdtFailLimit: 0 = no limit
    std::uint16_t extraErrorBits = 0;            // RdtErrorBits: result bits the test adds (time-out 0x0002, VDT 0x8000)
    // RdtCrlcLogs: the extended record (byte 2065 = 2): the four channels' CRLC logs, 0xCC000
    // bytes each, follow the record on its save blocks.
    bool crlcLogs = false;
    // RdtSlcTProg, RdtTlcTProg: the slowest SLC and TLC program time (tProg) the test measured;
    // the record's 64 entries of each kind hold it and values a little below it.
    std::uint16_t slcProgramTime = 210;
    std::uint16_t tlcProgramTime = 850;
    // RdtEraseFail, RdtProgramFail, RdtReadFail: blocks as CH:CE:Die:Plane:Block (a program or
    // read failure may add :Page).
    std::vector<PhysicalAddress> eraseFails;
    std::vector<PhysicalAddress> programFails;
    std::vector<PhysicalAddress> readFails;
    // RdtMainBlock, RdtBackupBlock: CH:CE:Die:Plane:Block of the save blocks; unset = the
    // firmware takes the first usable blocks among FBlocks 0 to 7.
    bool placed = false;
    PhysicalAddress mainBlock;
    PhysicalAddress backupBlock;
};

// What the test firmware answers to the bring-up checks, and where those answers show a fault.
struct BringUpSettings {
    std::vector<ChannelCe> flashIdMismatchCes;   // answer an id whose byte 5 differs
    std::vector<int> sramFailGroups;             // 0..3: first flag of group g; 4..7: second flag of g - 4
    std::uint8_t gpioErrorBits = 0;              // debug byte 96: bit 0 toggle pin, bit 1 reliable pin
    std::uint16_t rtcValue = 0x0123;
    std::uint32_t progTimeCount = 100;           // program-time counter of every populated die
    std::uint8_t grade = 1;
    std::uint8_t shallowEraseFlag = 1;           // the flag every way answers
    std::vector<ChannelCe> retryOtpBadCes;       // OTP header without a majority
    int retryOtpOversizeParameter = -1;          // reads with this parameter: 8 sets of 48 registers
    std::vector<int> trainFailChannels;          // no DLL setting without error bits
    std::uint8_t trainFaultPass = 0;             // 1 read, 2 program; 0 = no fault
    std::string trainFault;                      // ProgAll, ReadAll, SyncReset or Interface
    std::vector<ChannelCe> trainFaultCes;        // where the fault is located
};

struct DriveSettings {
    std::string section;                  // "Drive3": where it came from, for messages
    int port = 1;                         // 1..12
    int slot = 1;                         // the power slot that feeds it
    bool powerBoard = false;              // its position carries a one-slot power board
    bool legacyMailbox = false;           // its firmware also answers the LBA mailbox
    bool systemDisk = false;              // the host runs from it: tools must leave it alone
    bool securitySupported = true;        // Security: its firmware answers Security Send/Receive
    Transport transport = Transport::PcieSlot;
    int pciBus = 0;
    int pciDevice = 0;
    int pciFunction = 0;
    std::uint32_t usbPortWord = 0;        // bridge drives: the port word their bridge reports
    std::string flashPart;
    std::uint64_t seed = 1;
    std::string serial;
    std::string model = "VX4810QT SIM";
    std::string romTag = "4810ROM:SVN09650";
    std::string ispVersion = "0100";      // the 4 digits of the final firmware's version text
    RunMode runMode = RunMode::Rom;       // on a fresh state
    std::uint64_t namespaceSectors = 500118192;
    std::vector<int> missingChannels;
    std::vector<ChannelCe> missingCes;
    TimingSettings timing;
    FaultSettings faults;
    RdtSettings rdt;
    BringUpSettings bringUp;
};

// A USB tester board of a switch fixture ([Tester<n>]): its model text (4 slots, or 8 for
// "VX581") and the power slot its slot 1 feeds; its other slots feed the power slots after it.
struct TesterBoardSettings {
    std::string section;
    std::string model = "VX582";
    int slotCount = 4;
    int firstSlot = 1;
    bool statusWithoutSignature = false;   // FaultNoSignature: status replies lack "VTL"
};

struct SimulationSettings {
    std::filesystem::path file;
    std::filesystem::path stateFolder;
    std::map<std::string, FlashPart> flashParts;   // by name, lower case
    std::vector<DriveSettings> drives;             // in drive order
    std::vector<TesterBoardSettings> testerBoards; // in board order, listed after the power boards

    const FlashPart* FindFlashPart(const std::string& name) const;
};

// Reads and checks a simulation file. Every error names the file and, where one is to blame,
// the line: "Simulation.ini line 12: [Drive3] FlashPart: no flash part "X"".
// stateFolderOverride, when not empty, replaces the file's own state folder.
platform::Expected<SimulationSettings> ReadSimulationFile(const std::filesystem::path& file,
                                                          const std::filesystem::path& stateFolderOverride = {});

}  // namespace simdrive

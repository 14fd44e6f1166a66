#pragma once
// Finding out what a device is and how commands reach it: its bus, SCSI address, disk number,
// the NVMe routes that answer, the maker's USB bridges and boards, and its identity. The scan
// (AspiLib) runs one probe per candidate on a free device slot; ScanFlags pick the tests.
#include <cstdint>
#include <span>

#include "StorageDevice.h"

namespace fabtool {

enum ScanFlags : std::uint32_t {
    kScanInquiry = 0x1,            // plain INQUIRY classification on any bus
    kScanSat = 0x2,                // SAT: IDENTIFY DEVICE through ATA PASS-THROUGH(16)
    kScanAtaBus = 0x10,            // ATA, SATA and RAID buses are ATA devices
    kScanMiniport = 0x100,         // NVMe through the miniport; also the SCSI-port sweep
    kScanNative = 0x200,           // the inbox NVMe driver
    kScanBridgeBuffer = 0x400,     // the maker's bridge, WRITE BUFFER/READ BUFFER
    kScanRst = 0x800,              // NVMe behind RST
    kScanGenesys = 0x1000,
    kScanTesterBoard = 0x2000,
    kScanPowerBoard = 0x4000,
    kScanBridgeVariant2 = 0x8000,
    kScanBridgeCdb = 0x10000,
    kScanCsmi = 0x20000,           // the CSMI sweep
};

// What the scan's callers pass.
inline constexpr std::uint32_t kScanFlagsInbox = kScanNative;                                          // 512
inline constexpr std::uint32_t kScanFlagsMakerDriver = kScanMiniport | kScanBridgeBuffer;              // 1280

// Bus type and SCSI address of the open device (port 255 where the bus has none).
bool QueryBusType(StorageDevice& device);
void QueryScsiAddress(StorageDevice& device);
// The disk a drive letter lies on; -1 and false when any step fails.
bool GetVolumeDiskNumber(StorageDevice& device, char letter, int& disk);

bool ProbePhysicalDrive(StorageDevice& device, int disk, std::uint32_t flags);
bool ProbeVolume(StorageDevice& device, char letter, int& disk, std::uint32_t flags);
bool ProbeScsiPort(StorageDevice& device, int port, std::uint32_t flags);
// 2,052 bytes of CSMI phy information come out when the controller answers.
bool ProbeCsmiController(StorageDevice& device, int port, std::span<std::uint8_t, 2052> phyInfo);

// Serial, model and firmware revision from the device's own identify data.
void ReadIdentityStrings(StorageDevice& device);

// The INQUIRY classes the probe tells apart; first match wins.
enum class InquiryClass { None, TesterBoard, PowerBoard, BoardController, BridgeVariant2, BridgeCdb };
InquiryClass ClassifyInquiry(std::span<const std::uint8_t, 56> inquiry);

}  // namespace fabtool

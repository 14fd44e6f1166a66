#pragma once
// How an NVMe command or a driver control request reaches a device. RouteNvmeCommand looks at
// the device's kind flags and hands the packet to one route; the route carries it and leaves
// the completion entry in the packet where it has one (see NvmeRouteFor).
#include <array>
#include <cstdint>
#include <span>

#include "NvmePassThroughPacket.h"
#include "StorageDevice.h"

namespace fabtool {

enum class NvmeRoute {
    ProtocolCommand,      // inbox NVMe driver, storage protocol command (vendor and I/O opcodes)
    FirmwareActivate,     // inbox NVMe driver, firmware activation
    FirmwareDownload,     // inbox NVMe driver, firmware download
    QueryProperty,        // inbox NVMe driver, Identify and Get Log Page
    BridgeCdb,            // the maker's USB bridge, vendor CDBs
    Rst,                  // the RST driver's NVMe pass-through
    BridgeBuffer,         // the maker's USB bridge, WRITE BUFFER/READ BUFFER
    Miniport,             // the NVMe miniport on the SCSI port, and the maker's NVMe driver
    NotCarried,           // ATA devices, and opcodes a route does not carry
};

// The route for a command with this opcode on a device of this kind; first match wins.
NvmeRoute NvmeRouteFor(std::uint32_t kindFlags, std::uint8_t opcode, bool admin);

// Carries the packet (dataLength + metaLength bytes of its data area) to the device. True when
// the transport carried the command; the NVMe status is the caller's to read from the packet.
bool RouteNvmeCommand(StorageDevice& device, NvmePassThroughPacket& packet, std::uint32_t dataLength,
                      std::uint32_t metaLength, bool admin, bool tolerant);

// Identify Controller (controller = true: CNS 1, NSID 0) or Identify Namespace (CNS 0).
bool IdentifyControllerRaw(StorageDevice& device, std::span<std::uint8_t, 4096> out, std::uint32_t nsid,
                           bool controller);
// One control request to the maker's NVMe driver, without data.
bool SendVtlControl(StorageDevice& device, std::uint32_t code);
// The same with a data area that the driver reads and writes (location id, payload size).
bool SendVtlControl(StorageDevice& device, std::uint32_t code, std::span<std::uint8_t> data);

// Pages of the maker's USB bridge.
bool WriteBridgeGpio(StorageDevice& device, std::uint8_t page, std::uint16_t value);
bool ReadBridgeGpioPage(StorageDevice& device, std::uint8_t page, std::span<std::uint8_t, 1024> out);
bool ReadBridgeGpioByte(StorageDevice& device, std::uint8_t page, std::uint8_t& out);
bool WriteBridgePage(StorageDevice& device, std::uint8_t page, std::span<const std::uint8_t, 512> data);
bool ReadBridgePage(StorageDevice& device, std::uint8_t page, std::span<std::uint8_t, 512> out);

}  // namespace fabtool

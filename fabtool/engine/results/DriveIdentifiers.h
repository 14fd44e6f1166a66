#pragma once
// The identities a port's MP-information record gets before its run: a vendor WWN, an NGUID or
// EUI64 for the namespace, the NVMe subsystem NQN, a serial number counted up from the previous
// one or drawn at random, and three small tests on the drive-information block. The builders
// take the configuration from the copy of TestProcedureStruct and the tool-wide options from
// the copy of SYSTEM_INI that the run took at Start.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "SystemIni.h"
#include "TestProcedureStruct.h"

namespace fabtool::engine {

using Identifier8 = std::array<std::uint8_t, 8>;
using Identifier16 = std::array<std::uint8_t, 16>;

// The drive's byte order of an 8-byte identifier: bytes 0..2 reversed and, apart, bytes 3..7
// reversed.
Identifier8 ReorderedIdentifier(const Identifier8& bytes);

// Whether the builders put identifiers in the reordered form: ("Eui64ByNvme" and
// "UseEui64Ver1") or not "ChannelFW2".
bool IdentifiersReordered(const settings::SYSTEM_INI& options);

// Reverses in place the order of the two-character groups of the first length characters
// (rounded down to even, at most 64); the characters within a group keep their order.
void ReverseHexBytePairs(std::string& text, std::size_t length);

// The main form's vendor group: RB_Morvek reads the serial as a decimal number.
enum class WwnSerialReading : std::uint8_t { Hexadecimal, Decimal };

// 50 A1 B2 C0, then four bytes from the serial.
Identifier8 BuildVendorWwn(std::string_view serial, WwnSerialReading reading,
                           const settings::SYSTEM_INI& options);

// IEEE, the extension id and VsExtID as one 32-digit NGUID.
Identifier16 BuildNguidFromIds(const settings::TestProcedureStruct& config, const settings::SYSTEM_INI& options);

struct Eui64Ids {
    std::array<std::uint8_t, 3> companyId{};
    Identifier8 eui64{};
};
Eui64Ids BuildEui64FromIds(const settings::TestProcedureStruct& config, const settings::SYSTEM_INI& options);

// The OuiEUI64 and OuiNGUID templates with the serial's first ten characters in them: the
// EUI64 (8 bytes) followed by bytes 8..15 of the NGUID.
Identifier16 BuildNguidFromOuiSn(const settings::TestProcedureStruct& config, std::string_view serial);

// "nqn.<year>-<month>.com.<domain>:nvm-subsystem-sn-<serial>" with the current clock's local
// year and month.
std::string SubsystemNqnText(std::string_view serial, std::string_view domain);
// Copies the NQN into output, which the caller has zeroed, without a terminator of its own but
// never over output's last byte, so the field stays terminated however long the serial is.
void BuildSubsystemNqn(std::span<char> output, std::string_view serial, std::string_view domain);

// length characters drawn evenly from A..Z and 0..9 by the system's random source (never a
// generator seeded by the time: two ports started in the same second must not get one serial),
// never a text this process handed out before (IdentityRandom).
std::string RandomAlnumText(int length);

enum class SerialDigits : std::uint8_t { Decimal, Hexadecimal };
// Counts the serial up by one at the mask's "#" positions, from the right, with carry; other
// positions stay, a carry past the leftmost "#" is dropped. At most 20 characters are kept.
std::string IncrementSerial(std::string_view serial, std::string_view mask, SerialDigits digits);

// With an MP-information record (its 16 bytes at 5056 hold "RDT"), else by bytes 518..520 of
// the drive-information block. Blocks too short to hold the bytes give false.
bool IsRdtDrive(std::span<const std::uint8_t> driveInfo, std::span<const std::uint8_t> mpInfo = {});
int DriveInfoFlagBit3(std::span<const std::uint8_t> driveInfo);
int DriveInfoFlagBit0(std::span<const std::uint8_t> driveInfo);

}  // namespace fabtool::engine

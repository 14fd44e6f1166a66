#pragma once
// Free functions the whole program leans on: the CRC-16/ARC that guards the light-switch image
// and CSV and the DISKSIZE section of System.ini, the text-to-number parsers with the stopping
// rules the settings files rely on, searches, whole-file reads and writes, folder pieces and
// the wait that keeps the user interface alive. None keeps state between calls, so the UI
// thread and the worker threads call them freely.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// ---- CRC-16/ARC: polynomial 0x8005 reflected (0xA001), initial 0, no final XOR ----
std::uint16_t Crc16Step(std::uint8_t byte, std::uint16_t crc);
// A length of 0 or less returns start unchanged. Continue a CRC across pieces by passing the
// last result as the next start.
std::uint16_t Crc16Update(const void* buffer, int length, std::uint16_t start);
std::uint16_t Crc16(const void* buffer, int length);

// ---- Text-to-number parsers ----
// Each examines at most min(text length, n) characters. Values wrap in their width as the
// settings files have always been read; outOfRange, when given, is set to whether the digits
// did not fit, so a caller can refuse such a value instead of using the wrapped one.
std::uint32_t ParseHex32(std::string_view text, int n, bool* outOfRange = nullptr);
std::uint32_t ParseHex32Alt(std::string_view text, int n, bool* outOfRange = nullptr);
std::uint64_t ParseHex64(std::string_view text, int n, bool* outOfRange = nullptr);
// Digit, "+" or "-" first, else 0. The sign does not count against n.
std::int32_t ParseSignedDec(std::string_view text, int n, bool* outOfRange = nullptr);
// Blanks are skipped only while the value is still 0.
std::uint64_t ParseDec64(std::string_view text, int n, bool* outOfRange = nullptr);
// A digit first, else -1; then as ParseDec64.
std::int32_t ParseDec32(std::string_view text, int n, bool* outOfRange = nullptr);

// ---- Searches ----
int FindNthChar(std::string_view text, int n, int start, char ch, int occurrence);
// Searching for '\0' gives the text's length.
int FindCharIndex(const char* text, char ch);
// Pointer to the first match of pattern at a position p, start <= p <= end - length, or null.
const std::uint8_t* FindBytesInRange(const std::uint8_t* buffer, int end, int start,
                                     const std::uint8_t* pattern, int length);
int FindIntIndex(const std::int32_t* values, int count, std::int32_t key);
// Records of at most 512 bytes; -1 for a count of 0 or less or a larger record size.
int FindRecordIndex(const void* records, int count, const void* record, int recordSize);
bool IsAllSpaces(std::string_view text, int n);

// ---- Small conversions ----
// Two hex characters to a byte; 0-9, A-F and a-f count, anything else counts 0.
int HexPairToByte(const char* pair);
bool IsValidPercentText(std::string_view text);
int PercentFromText(std::string_view text);
// "Port 7" -> 7, less startPortIndex when the fixture has 12 slots. Empty for a text that is
// not a number after its first five characters.
std::optional<int> PortIndexFromItem(std::string_view item, int slotCount, int startPortIndex);
// 0..255 twice, shuffled by n swaps with indices drawn modulo m; writes min(n, 512) bytes.
void ShuffledBytes(int m, int n, std::uint8_t* out);

// ---- File names from outside texts ----
// Serial numbers reach file names from drives, barcodes, Setting.set and station peers. Every
// writer passes such a text through here: path separators, ':', control characters and runs of
// two or more dots become '_', so the part can neither leave its folder nor name a device.
// Only the file name changes; the serial itself is kept as it is everywhere else.
std::string SafeFileNamePart(std::string_view text);

// ---- Files ----
// The writers replace the file whole (temporary file, flush, rename): an interrupted write
// leaves the previous file, never a cut one. Each reports failure of any step.
bool WriteWholeFile(const std::string& path, const void* buffer, int length);
int WriteBinaryFile(const std::string& path, const void* buffer, int length);     // 1/0
int WriteBufferToFile(const std::string& path, const void* buffer, int length);   // length or 0
int WriteBufferToFileStr(const std::string& path, const void* buffer, int length);
int AppendTextToFile(const std::string& path, std::string_view text);              // 1/0
// -1 when the file is missing, the buffer null, or the file larger than capacity (the buffer
// is then untouched); otherwise the size read.
int ReadWholeFile(const std::string& path, void* buffer, int capacity);
int GetFileLength(const std::string& path);
int GetFileLengthStr(const std::string& path);
// The program's folder, ending in a separator.
std::string GetExeDir();

// ---- Folders and path pieces (both '\' and '/' separate) ----
bool CreateFolderPath(const std::string& path);
bool CreateFolderPathSz(const char* path);
std::string FileBaseName(std::string_view path);
std::string LastFolderName(std::string_view folder);
std::string ParentFolderPath(std::string_view folder);
// Deletes the files below folder, depth first, keeping the folders; links are not followed.
void DeleteFolderFiles(const std::string& folder);
// Deletes the files of folder matching pattern and empties the matching folders.
void DeleteFolderFilesByPattern(const std::string& folder, const std::string& pattern);

// ---- Platform queries and waiting ----
bool IsWow64();      // never: the program runs natively
bool IsWindows10();  // never: not that platform
// Asks the kernel to re-enumerate the PCI bus; false when that is refused.
bool RescanDeviceTree();
// Waits until more than ms milliseconds have passed on the current clock, running the
// installed message pump between short sleeps; returns the elapsed milliseconds.
std::uint32_t WaitWithMessages(std::uint32_t ms);
// The GUI installs a pump that processes pending UI events when called on the UI thread.
void SetWaitMessagePump(void (*pump)());

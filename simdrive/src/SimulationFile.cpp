// Reading the simulation file. Values go through the INI reader the rest of the tool uses; a
// scan of the raw lines finds the line of every key so that each complaint names it, and
// catches lines, sections and keys the simulation does not know (a misspelt key would
// otherwise quietly give a default).
#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <set>
#include <sstream>

#include "platform/FileIo.h"
#include "platform/IniFile.h"
#include "simdrive/SimulationFile.h"

namespace simdrive {
namespace {

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes above 0x7F give where char is signed.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The result is a view into the caller's text, so it must not outlive that text.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// Commas, spaces and tabs all separate, and a run of them yields no empty item: "0:1, 2:3" gives
// "0:1" and "2:3". Blank text gives an empty list.
std::vector<std::string> SplitList(std::string_view text) {
    std::vector<std::string> out;
    std::string item;
    for (char c : text) {
        if (c == ',' || c == ' ' || c == '\t') {
            if (!item.empty()) out.push_back(item);
            item.clear();
        } else {
            item.push_back(c);
        }
    }
    if (!item.empty()) out.push_back(item);
    return out;
}

// Accepts decimal or 0x hex and requires the whole text to be used, so "12a", "-1" and anything
// above 64 bits fail. After a failure value may already hold the leading digits, so callers must
// test the result first.
bool ParseU64(std::string_view text, std::uint64_t& value) {
    text = Trim(text);
    int base = 10;
    // Needing more than two characters leaves a bare "0x" to the decimal branch, where it fails at
    // the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty()) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return ec == std::errc() && end == text.data() + text.size();
}

// A key must be listed here before ReadDrive or ReadBringUp can use it, because Layout::Scan
// rejects a file with an unlisted key before any value is read. Case does not matter in the
// comparison.
constexpr std::string_view kDriveKeys[] = {
    "Port", "Slot", "Transport", "PciBus", "PciDevice", "PciFunction", "UsbPortWord", "FlashPart", "Seed",
    "Serial", "Model", "RomTag", "RunMode", "NamespaceSectors", "MissingChannels", "MissingCes",
    "CommandUs", "ReadUs", "ProgramUs", "EraseUs", "FaultAfterCommands", "FaultTimeout",
    "FaultErrorOn", "FaultErrorStatus", "FaultVanish", "FaultRomAfterPowerOn", "FaultCorruptDebugInfo", "FaultSilentCes", "FaultDebugCode",
    "FaultDebugCodeOn", "IspVersion", "PowerBoard", "FaultReadFailOnce", "FaultCorruptReadOnce", "FaultCorruptRead",
    "LegacyMailbox", "SystemDisk", "Security", "FaultEccBlocks",
    "RdtLoops", "RdtTemperature", "RdtTemperatureLimit", "RdtFailLimit", "RdtErrorBits", "RdtEraseFail",
    "RdtProgramFail", "RdtReadFail", "RdtMainBlock", "RdtBackupBlock", "RdtCrlcLogs", "RdtSlcTProg", "RdtTlcTProg",
    // the test firmware's bring-up answers
    "FlashIdMismatchCes", "SramFailGroups", "GpioErrorBits", "RtcValue", "ProgTimeCount", "Grade",
    "ShallowEraseFlag", "RetryOtpBadCes", "RetryOtpOversizeParameter", "TrainFailChannels", "TrainFault", "TrainFaultCes"};
constexpr std::string_view kPartKeys[] = {
    "Channels", "CesPerChannel", "DiesPerCe", "PlanesPerDie", "BlocksPerPlane", "PagesPerBlock",
    "PageDataBytes", "SpareBytes", "FlashId", "FactoryBadPerThousand", "GrownBadPerMillionErases",
    "GrownBadPerMillionPrograms"};
// The four timings here are defaults for the drives; a drive section with the same key overrides
// its own value.
constexpr std::string_view kSimulationKeys[] = {"StateFolder", "CommandUs", "ReadUs", "ProgramUs", "EraseUs"};
constexpr std::string_view kTesterKeys[] = {"Model", "FirstSlot", "FaultNoSignature"};

// Kept in lower case because it is compared with lowered section names. Its length also cuts the
// part's name out of the original spelling.
constexpr std::string_view kPartPrefix = "flashpart.";

// "drive12" gives 12, while "drive", "drive0", "drive65" and "drive1x" are refused. The number may
// be written even when the answer is false, so it counts only after true.
bool IsDriveSection(std::string_view lower, int& number) {
    if (lower.size() < 6 || lower.substr(0, 5) != "drive") return false;
    auto digits = lower.substr(5);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    return ec == std::errc() && end == digits.data() + digits.size() && number >= 1 && number <= 64;
}

// Same rule as for drives, with numbers 1 to 8.
bool IsTesterSection(std::string_view lower, int& number) {
    if (lower.size() < 7 || lower.substr(0, 6) != "tester") return false;
    auto digits = lower.substr(6);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    return ec == std::errc() && end == digits.data() + digits.size() && number >= 1 && number <= 8;
}

// One pass over the raw text: the line of each section and key, and the first problem.
class Layout {
public:
    // Empty means the scan found nothing wrong; otherwise it holds the complaint without file name
    // or line, which ReadSimulationFile adds.
    std::string problem;
    int problemLine = 0;

    // Stops at the first problem, so the line maps are complete only when problem is still empty.
    // Values are not examined here, only the shape of each line and the names of sections and
    // keys.
    void Scan(std::string_view text) {
        std::string section;
        int number = 0;
        std::istringstream in{std::string(text)};
        std::string raw;
        int line = 0;
        while (std::getline(in, raw)) {
            ++line;
            // getline cuts at the newline only, so trimming also drops the carriage return of
            // files with Windows line ends.
            std::string_view t = Trim(raw);
            // A UTF-8 byte order mark would otherwise hide the opening bracket of a section on the
            // first line.
            if (line == 1 && t.size() >= 3 && t.substr(0, 3) == "\xEF\xBB\xBF") t = Trim(t.substr(3));
            if (t.empty() || t[0] == ';' || t[0] == '#') continue;
            if (t.front() == '[') {
                if (t.back() != ']') return Fail(line, "\"" + std::string(t) + "\" is not a section name");
                section = Lower(Trim(t.substr(1, t.size() - 2)));
                // Names are compared lowered and trimmed, so [Drive1] and [ drive1 ] count as the
                // same section. One entry per name also keeps LineOf unambiguous.
                if (sections_.count(section)) return Fail(line, "section [" + std::string(t.substr(1, t.size() - 2)) + "] appears twice");
                sections_[section] = line;
                // number only receives the parsed value here and is not used afterwards.
                if (section != "simulation" && section.rfind(kPartPrefix, 0) != 0 && !IsDriveSection(section, number) &&
                    !IsTesterSection(section, number))
                    return Fail(line, "unknown section " + std::string(t) +
                                          " (expected [Simulation], [FlashPart.<name>], [Drive<n>] or [Tester<n>])");
                continue;
            }
            const auto eq = t.find('=');
            // Only the first equals sign splits the line, so a value may contain more of them. A
            // line that starts with one has no key and is refused.
            if (eq == std::string_view::npos || eq == 0) return Fail(line, "\"" + std::string(t) + "\" is neither a section nor a key=value line");
            if (section.empty()) return Fail(line, "key outside any section");
            const std::string key = Lower(Trim(t.substr(0, eq)));
            if (!Known(section, key)) return Fail(line, "unknown key \"" + std::string(Trim(t.substr(0, eq))) + "\"");
            // A newline can occur in neither name, as getline splits there, so "drive1\nport"
            // cannot collide with another pair. try_emplace keeps the first line when a key is
            // repeated.
            keys_.try_emplace(section + "\n" + key, line);
        }
    }

    // Falls back to the section's line when the key is not in the file, which happens when a
    // missing or default value is the one complained about. Zero means that neither is known; real
    // lines start at 1.
    int LineOf(std::string_view section, std::string_view key) const {
        auto it = keys_.find(Lower(section) + "\n" + Lower(key));
        if (it != keys_.end()) return it->second;
        auto s = sections_.find(Lower(section));
        return s == sections_.end() ? 0 : s->second;
    }

private:
    void Fail(int line, std::string text) {
        if (problem.empty()) {
            problem = std::move(text);
            problemLine = line;
        }
    }
    // Expects both names in lower case. Scan has already refused unknown sections, so whatever is
    // not a simulation, flash part or tester section must be a drive.
    static bool Known(const std::string& section, const std::string& key) {
        auto in = [&](auto& list) {
            return std::any_of(std::begin(list), std::end(list), [&](std::string_view k) { return Lower(k) == key; });
        };
        if (section == "simulation") return in(kSimulationKeys);
        if (section.rfind(kPartPrefix, 0) == 0) return in(kPartKeys);
        int number = 0;
        if (IsTesterSection(section, number)) return in(kTesterKeys);
        return in(kDriveKeys);
    }
    // Lowered section name to the line of its header.
    std::map<std::string, int> sections_;
    // Lowered section, a newline and the lowered key, to the line of that key.
    std::map<std::string, int> keys_;
};

// Typed access to the INI values. A bad value does not stop the reading: the first complaint is
// stored in error and a stand-by value is returned, so callers can read a whole section straight
// through and test error once at the end. Results are meaningful only while error is empty.
class Reader {
public:
    Reader(const std::filesystem::path& file, const platform::IniFile& ini, const Layout& layout)
        : file_(file), ini_(ini), layout_(layout) {}

    std::string error;

    bool Has(const std::string& section, std::string_view key) const { return ini_.ValueExists(section, key); }
    std::string Text(const std::string& section, std::string_view key, std::string_view fallback) const {
        return ini_.ReadString(section, key, fallback);
    }

    // The range, both ends included, applies to values from the file only. The fallback is
    // returned as it is, even when it lies outside.
    std::uint64_t Number(const std::string& section, std::string_view key, std::uint64_t fallback, std::uint64_t min,
                         std::uint64_t max) {
        if (!Has(section, key)) return fallback;
        std::uint64_t value = 0;
        const std::string text = Text(section, key, "");
        if (!ParseU64(text, value) || value < min || value > max) {
            Fail(section, key, "\"" + text + "\" is not a number from " + std::to_string(min) + " to " + std::to_string(max));
            return fallback;
        }
        return value;
    }
    // The bounds must not be negative, since they are converted to unsigned and -1 would become a
    // huge limit. A fallback of -1 does survive, as it converts to unsigned and back to the same
    // int.
    int Int(const std::string& section, std::string_view key, int fallback, int min, int max) {
        return static_cast<int>(Number(section, key, static_cast<std::uint64_t>(fallback), static_cast<std::uint64_t>(min),
                                       static_cast<std::uint64_t>(max)));
    }
    // A missing key is false. Anything but 0 or 1, such as "yes", is an error and not a silent
    // false.
    bool Flag(const std::string& section, std::string_view key) { return Number(section, key, 0, 0, 1) == 1; }

    void Fail(const std::string& section, std::string_view key, const std::string& problem) {
        if (!error.empty()) return;
        const int line = layout_.LineOf(section, key);
        error = file_.string() + (line ? " line " + std::to_string(line) : std::string()) + ": [" + section + "] " +
                std::string(key) + ": " + problem;
    }

    // Turns "C2/4E" into opcode 0xC2 with sub-operation 0x4E, and "C2" into the opcode alone with
    // subOperation left at its default. "any", "*" and a missing key give the untouched default
    // filter.
    CommandFilter Filter(const std::string& section, std::string_view key) {
        CommandFilter filter;
        // Text returns a temporary and Trim a view into it; Lower copies the characters before the
        // statement ends, so nothing dangles.
        std::string text = Lower(Trim(Text(section, key, "any")));
        if (text == "any" || text == "*") return filter;
        const auto slash = text.find('/');
        std::uint64_t op = 0;
        std::uint64_t sub = 0;
        // The prefix makes ParseU64 read hex, so "10" means 0x10. An empty half, as in "/4E",
        // leaves a bare "0x" and fails, and so does an item that brings its own 0x.
        bool ok = ParseU64("0x" + text.substr(0, slash), op) && op <= 0xFF;
        if (ok && slash != std::string::npos) ok = ParseU64("0x" + text.substr(slash + 1), sub) && sub <= 0xFF;
        if (!ok) {
            Fail(section, key, "\"" + text + "\" is not a command such as C2/4E, C2 or ANY");
            return filter;
        }
        filter.opcode = static_cast<int>(op);
        if (slash != std::string::npos) filter.subOperation = static_cast<int>(sub);
        return filter;
    }

    // Reads "0:1 2:3" as channel 0 CE 1 and channel 2 CE 3. The limits are the simulator's
    // maximums and not the geometry of the drive's own flash part. Reading stops at the first bad
    // item, and the error recorded then makes the caller drop the partial list.
    std::vector<ChannelCe> Positions(const std::string& section, std::string_view key) {
        std::vector<ChannelCe> out;
        for (const auto& item : SplitList(Text(section, key, ""))) {
            const auto colon = item.find(':');
            std::uint64_t ch = 0;
            std::uint64_t ce = 0;
            if (colon == std::string::npos || !ParseU64(item.substr(0, colon), ch) || !ParseU64(item.substr(colon + 1), ce) ||
                ch >= kMaxChannels || ce >= kMaxCesPerChannel) {
                Fail(section, key, "\"" + item + "\" is not a channel:CE pair such as 0:1 (each 0 to 3)");
                break;
            }
            out.push_back({static_cast<int>(ch), static_cast<int>(ce)});
        }
        return out;
    }

    // Each LBA may be decimal or 0x hex. A missing key gives an empty list.
    std::vector<std::uint64_t> Lbas(const std::string& section, std::string_view key) {
        std::vector<std::uint64_t> out;
        for (const auto& item : SplitList(Text(section, key, ""))) {
            std::uint64_t lba = 0;
            if (!ParseU64(item, lba)) {
                Fail(section, key, "\"" + item + "\" is not an LBA");
                break;
            }
            out.push_back(lba);
        }
        return out;
    }

    // CH:CE:Die:Plane:Block[:Page] items, each inside the geometry.
    std::vector<PhysicalAddress> Blocks(const std::string& section, std::string_view key, const FlashGeometry& g,
                                        bool withPage) {
        // The geometry must be that of the drive's own flash part, so the drive's part has to be
        // found before this is called.
        std::vector<PhysicalAddress> out;
        for (const auto& item : SplitList(Text(section, key, ""))) {
            std::vector<std::uint64_t> v;
            std::size_t from = 0;
            bool ok = true;
            // Cuts the item at each colon: "0:1:0:2:17" gives 0, 1, 0, 2 and 17. An empty piece,
            // as in "0::1", does not parse and ends the loop. The number pushed for a bad piece is
            // never used, because ok is then false.
            while (ok) {
                const auto colon = item.find(':', from);
                std::uint64_t n = 0;
                ok = ParseU64(item.substr(from, colon == std::string::npos ? std::string::npos : colon - from), n);
                v.push_back(n);
                if (colon == std::string::npos) break;
                from = colon + 1;
            }
            // Five numbers name a block. A sixth, the page, is allowed only where the caller asked
            // for it.
            ok = ok && (v.size() == 5 || (withPage && v.size() == 6));
            PhysicalAddress a;
            if (ok) {
                // Without a sixth number the page is 0.
                a = {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3]),
                     static_cast<int>(v[4]), v.size() == 6 ? static_cast<int>(v[5]) : 0};
                // Compares the 64-bit originals and not the narrowed ints, so a number such as
                // 4294967296 is refused instead of wrapping to 0.
                ok = v[0] < static_cast<std::uint64_t>(g.channels) && v[1] < static_cast<std::uint64_t>(g.cesPerChannel) &&
                     v[2] < static_cast<std::uint64_t>(g.diesPerCe) && v[3] < static_cast<std::uint64_t>(g.planesPerDie) &&
                     v[4] < static_cast<std::uint64_t>(g.blocksPerPlane) &&
                     (v.size() < 6 || v[5] < static_cast<std::uint64_t>(g.pagesPerBlock));
            }
            if (!ok) {
                Fail(section, key, "\"" + item + "\" is not a block CH:CE:Die:Plane:Block" + (withPage ? "[:Page]" : "") +
                                       " of the drive's flash part");
                break;
            }
            out.push_back(a);
        }
        return out;
    }

    // Called first for [Simulation] and then for each drive with that result as fallback, so a
    // drive inherits each timing it does not name. The upper limit of 10,000,000 microseconds is
    // ten seconds.
    TimingSettings Timing(const std::string& section, TimingSettings fallback) {
        TimingSettings t;
        t.commandUs = static_cast<std::uint32_t>(Number(section, "CommandUs", fallback.commandUs, 0, 10'000'000));
        t.readUs = static_cast<std::uint32_t>(Number(section, "ReadUs", fallback.readUs, 0, 10'000'000));
        t.programUs = static_cast<std::uint32_t>(Number(section, "ProgramUs", fallback.programUs, 0, 10'000'000));
        t.eraseUs = static_cast<std::uint32_t>(Number(section, "EraseUs", fallback.eraseUs, 0, 10'000'000));
        return t;
    }

private:
    // The three members are references, so the file path, the INI data and the layout must outlive
    // the reader.
    const std::filesystem::path& file_;
    const platform::IniFile& ini_;
    const Layout& layout_;
};

// Geometry keys left out keep the values the part came with. The result tells whether the reader
// has met any error so far, including one from an earlier section.
bool ReadFlashPart(Reader& r, const std::string& section, FlashPart& part) {
    auto& g = part.geometry;
    g.channels = r.Int(section, "Channels", g.channels, 1, kMaxChannels);
    g.cesPerChannel = r.Int(section, "CesPerChannel", g.cesPerChannel, 1, kMaxCesPerChannel);
    g.diesPerCe = r.Int(section, "DiesPerCe", g.diesPerCe, 1, kMaxDiesPerCe);
    g.planesPerDie = r.Int(section, "PlanesPerDie", g.planesPerDie, 1, kMaxPlanesPerDie);
    g.blocksPerPlane = r.Int(section, "BlocksPerPlane", g.blocksPerPlane, 1, 0x10000);
    g.pagesPerBlock = r.Int(section, "PagesPerBlock", g.pagesPerBlock, 1, 0x10000);
    g.pageDataBytes = r.Int(section, "PageDataBytes", g.pageDataBytes, 512, 65536);
    g.spareBytes = r.Int(section, "SpareBytes", g.spareBytes, 0, 65536);
    // The values are checked together only once each is within its own range, so the message is
    // about their combination. It is reported under PageDataBytes, with the section's line if that
    // key is absent.
    if (r.error.empty() && !ValidateGeometry(g).empty()) r.Fail(section, "PageDataBytes", ValidateGeometry(g));
    part.factoryBadPerThousand = static_cast<std::uint32_t>(r.Number(section, "FactoryBadPerThousand", 0, 0, 1000));
    part.grownBadPerMillionErases = static_cast<std::uint32_t>(r.Number(section, "GrownBadPerMillionErases", 0, 0, 1'000'000));
    part.grownBadPerMillionPrograms = static_cast<std::uint32_t>(r.Number(section, "GrownBadPerMillionPrograms", 0, 0, 1'000'000));
    // There is no default for the ID, so a flash part section without FlashId is refused.
    const auto bytes = SplitList(r.Text(section, "FlashId", ""));
    if (bytes.empty() || bytes.size() > 8) {
        r.Fail(section, "FlashId", "needs 1 to 8 hex bytes such as F1 A4 64 32 AA 04");
    } else {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            std::uint64_t b = 0;
            // Bytes are always hex: "64" is stored as 0x64, which is 100. "1F1" parses but exceeds
            // one byte, so it is refused.
            if (!ParseU64("0x" + bytes[i], b) || b > 0xFF) {
                r.Fail(section, "FlashId", "\"" + bytes[i] + "\" is not a hex byte");
                break;
            }
            part.flashId[i] = static_cast<std::uint8_t>(b);
        }
    }
    return r.error.empty();
}

// List of numbers from 0 to max, both included. Like the reader's own lists it stops at the first
// bad item and leaves the verdict to r.error.
std::vector<int> Numbers(Reader& r, const std::string& section, std::string_view key, int max) {
    std::vector<int> out;
    for (const auto& item : SplitList(r.Text(section, key, ""))) {
        std::uint64_t n = 0;
        if (!ParseU64(item, n) || n > static_cast<std::uint64_t>(max)) {
            r.Fail(section, key, "\"" + item + "\" is not a number from 0 to " + std::to_string(max));
            break;
        }
        out.push_back(static_cast<int>(n));
    }
    return out;
}

// Reports nothing itself; ReadDrive tests r.error after the call. Passing a field as its own
// fallback keeps the default that BringUpSettings starts with.
void ReadBringUp(Reader& r, const std::string& section, BringUpSettings& b) {
    b.flashIdMismatchCes = r.Positions(section, "FlashIdMismatchCes");
    b.sramFailGroups = Numbers(r, section, "SramFailGroups", 7);
    b.gpioErrorBits = static_cast<std::uint8_t>(r.Number(section, "GpioErrorBits", 0, 0, 3));
    b.rtcValue = static_cast<std::uint16_t>(r.Number(section, "RtcValue", b.rtcValue, 0, 0xFFFF));
    b.progTimeCount = static_cast<std::uint32_t>(r.Number(section, "ProgTimeCount", b.progTimeCount, 0, 0xFFFFFFFFu));
    b.grade = static_cast<std::uint8_t>(r.Number(section, "Grade", b.grade, 0, 0xFF));
    b.shallowEraseFlag = static_cast<std::uint8_t>(r.Number(section, "ShallowEraseFlag", b.shallowEraseFlag, 0, 2));
    b.retryOtpBadCes = r.Positions(section, "RetryOtpBadCes");
    // Written only when the key is present, so an absent key leaves the default alone. The -1
    // could come back only from a bad value, and the error then discards the drive.
    if (r.Has(section, "RetryOtpOversizeParameter"))
        b.retryOtpOversizeParameter = r.Int(section, "RetryOtpOversizeParameter", -1, 0, 0xFF);
    // Channel numbers start at 0, hence a maximum of one less than the channel count.
    b.trainFailChannels = Numbers(r, section, "TrainFailChannels", kMaxChannels - 1);
    b.trainFaultCes = r.Positions(section, "TrainFaultCes");
    if (!r.Has(section, "TrainFault")) return;
    // "<pass>:<kind>": pass Read or Program, kind ProgAll, ReadAll, SyncReset or Interface.
    const std::string text = Lower(Trim(r.Text(section, "TrainFault", "")));
    // "Read:ProgAll" becomes pass 1 with kind "ProgAll". With no colon the whole text is taken as
    // the pass and the kind stays empty, which matches nothing and is reported below.
    const auto colon = text.find(':');
    const std::string pass = text.substr(0, colon);
    const std::string kind = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    b.trainFaultPass = pass == "read" ? 1 : pass == "program" ? 2 : 0;
    // Stores the spelling from this list and not the user's, so "progall" and "PROGALL" both end
    // up as "ProgAll".
    for (std::string_view k : {"ProgAll", "ReadAll", "SyncReset", "Interface"})
        if (Lower(k) == kind) b.trainFault = std::string(k);
    if (b.trainFaultPass == 0 || b.trainFault.empty())
        r.Fail(section, "TrainFault", "\"" + text + "\" is not <Read|Program>:<ProgAll|ReadAll|SyncReset|Interface>");
}

bool ReadDrive(Reader& r, const std::string& section, int number, const SimulationSettings& sim,
               const TimingSettings& timing, DriveSettings& d) {
    // sim must already hold all flash parts, because the part is looked up here. d is complete
    // only when the function returns true; after an error the remaining keys are still read, but
    // the drive is to be dropped.
    d.section = section;
    // The port defaults to the section number and the slot to the port: a [Drive3] with neither
    // key sits on port 3 in slot 3.
    d.port = r.Int(section, "Port", number, 1, 12);
    d.slot = r.Int(section, "Slot", d.port, 1, 64);
    d.powerBoard = r.Int(section, "PowerBoard", 0, 0, 1) == 1;
    d.legacyMailbox = r.Int(section, "LegacyMailbox", 0, 0, 1) == 1;
    d.systemDisk = r.Int(section, "SystemDisk", 0, 0, 1) == 1;
    d.securitySupported = r.Int(section, "Security", 1, 0, 1) == 1;
    const std::string transport = Lower(r.Text(section, "Transport", "PCIe"));
    if (transport == "pcie") d.transport = Transport::PcieSlot;
    else if (transport == "switch") d.transport = Transport::SwitchFixture;
    else if (transport == "usb") d.transport = Transport::UsbBridge;
    else r.Fail(section, "Transport", "\"" + transport + "\" is not PCIe, Switch or USB");
    // The default bus differs for each drive number: Drive1 gets 0x11 and Drive2 gets 0x12. Even
    // Drive64 gives 0x50, well within the limit of 255.
    d.pciBus = r.Int(section, "PciBus", 0x10 + number, 0, 255);
    d.pciDevice = r.Int(section, "PciDevice", 0, 0, 31);
    d.pciFunction = r.Int(section, "PciFunction", 0, 0, 7);
    // The default depends on the transport, so it must be read after Transport. A USB drive on
    // port 3 gets 0x80A50003, the others get 0.
    d.usbPortWord = static_cast<std::uint32_t>(
        r.Number(section, "UsbPortWord", d.transport == Transport::UsbBridge ? 0x80A50000u + static_cast<unsigned>(d.port) : 0, 0, 0xFFFFFFFFu));
    std::string part = r.Text(section, "FlashPart", "");
    // A file with a single flash part need not name it in every drive; with several, a drive
    // without FlashPart fails the lookup below.
    if (part.empty() && sim.flashParts.size() == 1) part = sim.flashParts.begin()->second.name;
    if (!sim.FindFlashPart(part)) r.Fail(section, "FlashPart", "no flash part \"" + part + "\" in this file");
    d.flashPart = part;
    // Using the section number as default gives drives without a Seed different seeds that stay
    // the same from run to run.
    d.seed = r.Number(section, "Seed", static_cast<std::uint64_t>(number), 0, ~0ull);
    char serial[32];
    // Drive 3 becomes SIM000000003, twelve characters, well inside the buffer.
    std::snprintf(serial, sizeof serial, "SIM%09d", number);
    // Longer text is cut without complaint. 20 and 40 characters are the sizes of the serial and
    // model fields in NVMe Identify Controller data.
    d.serial = r.Text(section, "Serial", serial).substr(0, 20);
    d.model = r.Text(section, "Model", d.model).substr(0, 40);
    d.romTag = r.Text(section, "RomTag", d.romTag).substr(0, 16);
    const std::string mode = r.Text(section, "RunMode", "ROM");
    if (!ParseRunMode(mode, d.runMode)) r.Fail(section, "RunMode", "\"" + mode + "\" is not ROM, MPISP, FinalFW or RDT");
    d.namespaceSectors = r.Number(section, "NamespaceSectors", d.namespaceSectors, 1, 1ull << 40);
    for (const auto& item : SplitList(r.Text(section, "MissingChannels", ""))) {
        std::uint64_t ch = 0;
        if (!ParseU64(item, ch) || ch >= kMaxChannels) {
            r.Fail(section, "MissingChannels", "\"" + item + "\" is not a channel from 0 to 3");
            break;
        }
        d.missingChannels.push_back(static_cast<int>(ch));
    }
    d.missingCes = r.Positions(section, "MissingCes");
    // timing holds the [Simulation] values, which fill in what this section does not set.
    d.timing = r.Timing(section, timing);
    auto& f = d.faults;
    f.afterCommands = r.Number(section, "FaultAfterCommands", 0, 0, ~0ull);
    // The key's presence arms the fault, and its value says which commands it hits: "C2" for one
    // opcode, "any" for all of them.
    if (r.Has(section, "FaultTimeout")) {
        f.timeout = true;
        f.timeoutOn = r.Filter(section, "FaultTimeout");
    }
    // The status arms this fault, and FaultErrorOn is read only along with it. Left out, the
    // filter matches any command.
    if (r.Has(section, "FaultErrorStatus")) {
        f.errorStatus = static_cast<std::uint32_t>(r.Number(section, "FaultErrorStatus", 0, 1, 0xFFFFFFFFu));
        // The range check alone would pass 0x100, whose low byte is zero; 0x102 is accepted.
        if ((f.errorStatus & 0xFF) == 0) r.Fail(section, "FaultErrorStatus", "a failure status needs a non-zero low byte");
        f.errorOn = r.Filter(section, "FaultErrorOn");
    }
    f.vanish = r.Flag(section, "FaultVanish");
    f.romAfterPowerOn = r.Flag(section, "FaultRomAfterPowerOn");
    f.corruptDebugInfo = r.Flag(section, "FaultCorruptDebugInfo");
    f.silentCes = r.Positions(section, "FaultSilentCes");
    f.readFailOnce = r.Lbas(section, "FaultReadFailOnce");
    f.corruptOnce = r.Lbas(section, "FaultCorruptReadOnce");
    f.corruptAlways = r.Lbas(section, "FaultCorruptRead");
    // Works like the error status: the code arms the fault, and FaultDebugCodeOn narrows it.
    if (r.Has(section, "FaultDebugCode")) {
        f.debugCode = static_cast<std::uint16_t>(r.Number(section, "FaultDebugCode", 0, 1, 0xFFFF));
        f.debugCodeOn = r.Filter(section, "FaultDebugCodeOn");
    }
    d.ispVersion = r.Text(section, "IspVersion", d.ispVersion);
    // Exactly four decimal digits: "0120" passes, "1.20" and "120" do not. The default goes
    // through the same check.
    if (d.ispVersion.size() != 4 || d.ispVersion.find_first_not_of("0123456789") != std::string::npos)
        r.Fail(section, "IspVersion", "\"" + d.ispVersion + "\" is not a 4-digit version");
    // The lists below need the part's geometry. When the part is unknown they are skipped, and the
    // error recorded at the first lookup already fails the drive.
    if (const FlashPart* flash = sim.FindFlashPart(part)) {
        auto& t = d.rdt;
        const auto& g = flash->geometry;
        t.loops = r.Int(section, "RdtLoops", t.loops, 1, 255);
        t.temperatureMax = static_cast<std::uint8_t>(r.Int(section, "RdtTemperature", t.temperatureMax, 0, 255));
        t.temperatureLimit = static_cast<std::uint8_t>(r.Int(section, "RdtTemperatureLimit", 0, 0, 255));
        t.totalFailLimit = static_cast<std::uint16_t>(r.Int(section, "RdtFailLimit", 0, 0, 0xFFFF));
        t.extraErrorBits = static_cast<std::uint16_t>(r.Int(section, "RdtErrorBits", 0, 0, 0xFFFF));
        t.crlcLogs = r.Flag(section, "RdtCrlcLogs");
        t.slcProgramTime = static_cast<std::uint16_t>(r.Int(section, "RdtSlcTProg", t.slcProgramTime, 1, 0xFFFF));
        t.tlcProgramTime = static_cast<std::uint16_t>(r.Int(section, "RdtTlcTProg", t.tlcProgramTime, 1, 0xFFFF));
        // An erase covers a whole block, so its list takes no page, while program and read
        // failures may name one.
        t.eraseFails = r.Blocks(section, "RdtEraseFail", g, false);
        t.programFails = r.Blocks(section, "RdtProgramFail", g, true);
        t.readFails = r.Blocks(section, "RdtReadFail", g, true);
        f.eccFailBlocks = r.Blocks(section, "FaultEccBlocks", g, false);
        // Read as lists so that a second block in either key can be reported instead of being
        // ignored.
        const auto main = r.Blocks(section, "RdtMainBlock", g, false);
        const auto backup = r.Blocks(section, "RdtBackupBlock", g, false);
        if (main.size() > 1) r.Fail(section, "RdtMainBlock", "names one block");
        if (backup.size() > 1) r.Fail(section, "RdtBackupBlock", "names one block");
        // Blames the key that is actually in the file, so the message can give its line: with only
        // the backup named, main is empty and RdtBackupBlock is chosen.
        if (main.size() != backup.size()) r.Fail(section, main.empty() ? "RdtBackupBlock" : "RdtMainBlock",
                                                 "the main and the backup save block are named together");
        // placed is set only when both blocks are named. With neither key present the sizes match
        // at zero, no error arises and placed keeps its default.
        if (main.size() == 1 && backup.size() == 1) {
            t.placed = true;
            t.mainBlock = main[0];
            t.backupBlock = backup[0];
            // The geometry check has already passed here, so this is a tighter limit: block 8 may
            // exist in the part and is still refused.
            if (t.mainBlock.block > 7 || t.backupBlock.block > 7)
                r.Fail(section, "RdtMainBlock", "save blocks lie among FBlocks 0 to 7, where the host looks for them");
            const auto& m = t.mainBlock;
            const auto& b = t.backupBlock;
            // Pages are not compared, because both lists were read without one. The same block
            // number on another plane, die, CE or channel is a different block and is allowed.
            if (m.channel == b.channel && m.ce == b.ce && m.die == b.die && m.plane == b.plane && m.block == b.block)
                r.Fail(section, "RdtMainBlock", "the main and the backup save block are one block");
        }
    }
    ReadBringUp(r, section, d.bringUp);
    return r.error.empty();
}

// A board's model is any five-character text, so a board the tool must refuse can be set up.
bool ReadTesterBoard(Reader& r, const std::string& section, int nextSlot, TesterBoardSettings& t) {
    // nextSlot is the first slot after the previous board, used when this section names no
    // FirstSlot.
    t.section = section;
    t.model = r.Text(section, "Model", t.model);
    if (t.model.size() != 5) r.Fail(section, "Model", "\"" + t.model + "\" is not a five-character model such as VX582 or VX581");
    // Only VX581 has eight slots; any other model, known or not, gets four.
    t.slotCount = t.model == "VX581" ? 8 : 4;
    t.firstSlot = r.Int(section, "FirstSlot", nextSlot, 1, 64);
    t.statusWithoutSignature = r.Flag(section, "FaultNoSignature");
    return r.error.empty();
}

}  // namespace

// Matches in any case, as the map's keys are lowered. The pointer leads into this object's map, so
// it is good only while these settings live and the part stays in the map.
const FlashPart* SimulationSettings::FindFlashPart(const std::string& name) const {
    auto it = flashParts.find(Lower(name));
    return it == flashParts.end() ? nullptr : &it->second;
}

// Works in an order that later steps rely on: the layout scan, flash parts, tester boards, drives,
// checks between drives, and finally the state folder. The first error ends the reading, and no
// partial settings are returned.
platform::Expected<SimulationSettings> ReadSimulationFile(const std::filesystem::path& file,
                                                          const std::filesystem::path& stateFolderOverride) {
    auto bytes = platform::ReadFileBytes(file, platform::IniFile::kMaxFileBytes);
    if (!bytes) return platform::MakeError(file.string() + ": cannot read the simulation file: " + bytes.error());
    const std::string text(bytes->begin(), bytes->end());
    Layout layout;
    // Must come before the reader is used, which takes its line numbers from here.
    layout.Scan(text);
    if (!layout.problem.empty())
        return platform::MakeError(file.string() + " line " + std::to_string(layout.problemLine) + ": " + layout.problem);
    // Made from the same text as the scan, so the lines in messages belong to the values read.
    const platform::IniFile ini = platform::IniFile::FromText(text);
    Reader r(file, ini, layout);

    SimulationSettings sim;
    sim.file = file;
    // An error here does not return at once. It stays in r.error, so the next section read fails
    // with it, or the last check below catches it.
    const TimingSettings timing = r.Timing("Simulation", {});
    // Drives and testers are only noted in this loop, because a drive may stand in the file above
    // the flash part it uses.
    std::vector<std::pair<int, std::string>> drives;
    std::vector<std::pair<int, std::string>> testers;
    for (const auto& section : ini.ReadSections()) {
        const std::string lower = Lower(section);
        int number = 0;
        if (lower.rfind(kPartPrefix, 0) == 0) {
            FlashPart part;
            part.name = section.substr(kPartPrefix.size());
            if (!ReadFlashPart(r, section, part)) return platform::MakeError(r.error);
            // The lowered name is the key for lookups, while part.name keeps the spelling of the
            // section.
            sim.flashParts[Lower(part.name)] = part;
        } else if (IsDriveSection(lower, number)) {
            drives.emplace_back(number, section);
        } else if (IsTesterSection(lower, number)) {
            testers.emplace_back(number, section);
        }
    }
    // Boards are numbered by section and not by place in the file, which matters because each
    // default slot depends on the board before it.
    std::sort(testers.begin(), testers.end());
    int nextSlot = 1;
    for (const auto& [number, section] : testers) {
        TesterBoardSettings t;
        if (!ReadTesterBoard(r, section, nextSlot, t)) return platform::MakeError(r.error);
        // A VX581 starting at slot 1 covers 1 to 8, so the next board starts at 9 by default; a
        // four-slot board there moves it on to 13.
        nextSlot = t.firstSlot + t.slotCount;
        sim.testerBoards.push_back(std::move(t));
    }
    // Pairs compare by number first, so Drive2 comes before Drive10. This order becomes the drive
    // index used by Simulation.
    std::sort(drives.begin(), drives.end());
    std::set<int> ports;
    for (const auto& [number, section] : drives) {
        DriveSettings d;
        if (!ReadDrive(r, section, number, sim, timing, d)) return platform::MakeError(r.error);
        // insert reports false when the port is already in the set. The later drive is blamed, and
        // defaults count too: [Drive2] with no Port clashes with a [Drive1] that says Port=2.
        if (!ports.insert(d.port).second) {
            r.Fail(section, "Port", "port " + std::to_string(d.port) + " is taken by an earlier drive");
            return platform::MakeError(r.error);
        }
        sim.drives.push_back(std::move(d));
    }
    // A one-slot board switches its slot whole: a slot that also fed another port's drive
    // would let one port's power cycle take that drive down.
    for (const auto& boarded : sim.drives) {
        if (!boarded.powerBoard) continue;
        for (const auto& other : sim.drives) {
            // Compared by address, so a drive is not held against itself. Drives may share a slot
            // as long as none of them has a power board.
            if (&other == &boarded || other.slot != boarded.slot) continue;
            r.Fail(boarded.section, "PowerBoard", "slot " + std::to_string(boarded.slot) + " also feeds port " +
                                                      std::to_string(other.port) + " (" + other.section + ")");
            return platform::MakeError(r.error);
        }
    }
    // Needed when no later section was there to report an earlier error, such as a bad ReadUs in
    // [Simulation] of a file without parts or drives.
    if (!r.error.empty()) return platform::MakeError(r.error);

    // The caller's folder wins over StateFolder, and "SimState" is the last resort. A relative
    // path from any of them is taken from the simulation file's folder and not from the working
    // directory.
    std::filesystem::path state = stateFolderOverride;
    if (state.empty()) state = r.Text("Simulation", "StateFolder", "SimState");
    if (state.is_relative()) state = file.parent_path() / state;
    sim.stateFolder = state;
    return sim;
}

}  // namespace simdrive

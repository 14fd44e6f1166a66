/*
 * Keeps the set of namespaces on one drive and answers the admin commands that create, delete,
 * attach, format and identify them. Opening the set loads the layout from an ini file in the
 * drive's folder, then opens one data file per namespace. Changes to the layout are made in memory
 * first, saved as a whole, and taken back if saving fails, so memory and disk stay in step. With
 * an empty folder path nothing is saved, reads give zeros and writes are dropped. The command
 * handler at the end decodes the host's request and turns it into calls on the set.
 */
#include "Namespaces.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

#include "DriveCore.h"
#include "IdentityFromMpInfo.h"
#include "platform/FileIo.h"
#include "platform/IniFile.h"

namespace simdrive {
namespace {

constexpr const char* kLayoutFile = "namespaces.ini";
// Persist spells this section name out in the text it writes, so a change here has to be made
// there too.
constexpr const char* kSection = "Namespaces";
// Byte of the vendor-specific area of the namespace data that asks for an SLC namespace.
constexpr std::size_t kSlcByteAt = 1024;
constexpr std::size_t kStructureBytes = 4096;

// Budget a namespace takes, in sectors. SLC counts triple, so 1000 SLC sectors take 3000. The size
// counts, not the capacity, even when the capacity is smaller.
std::uint64_t Cost(const NamespaceInfo& info) { return info.slc ? info.size * 3 : info.size; }

// Reads a little-endian number by starting at its highest byte: 34 12 with width 2 gives 0x12,
// then 0x1234. There is no bounds check, so callers test the buffer's length first.
std::uint64_t Le(std::span<const std::uint8_t> bytes, std::size_t at, int width) {
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

void PutLe(std::span<std::uint8_t> out, std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Reads "size,capacity,slc,attached" and leaves info untouched on failure. The nsid is not part of
// the text; the caller sets it.
bool ParseEntry(const std::string& text, NamespaceInfo& info) {
    unsigned long long size = 0, capacity = 0;
    int slc = 0, attached = 0;
    char tail = 0;
    // The extra character conversion catches trailing text: "100,100,0,1" converts four fields and
    // passes, "100,100,0,1x" converts five and is refused.
    if (std::sscanf(text.c_str(), "%llu,%llu,%d,%d%c", &size, &capacity, &slc, &attached, &tail) != 4) return false;
    if (size == 0 || capacity == 0 || capacity > size || (slc != 0 && slc != 1) || (attached != 0 && attached != 1))
        return false;
    info.size = size;
    info.capacity = capacity;
    info.slc = slc == 1;
    info.attached = attached == 1;
    return true;
}

}  // namespace

// The default layout is one attached non-SLC namespace over the whole drive. Clearing the folder
// is what turns Persist and OpenData into no-ops.
void NamespaceSet::InitInMemory(std::uint64_t totalSectors) {
    folder_.clear();
    total_ = totalSectors;
    slcPercent_ = 0;
    entries_.clear();
    entries_[1].info = NamespaceInfo{1, totalSectors, totalSectors, false, true};
}

// Starts from the default layout, so a folder without a layout file gets namespace 1 only. The
// layout file is first written when something changes. After an error the set may be partly
// loaded.
platform::Expected<void> NamespaceSet::Open(const std::filesystem::path& folder, std::uint64_t totalSectors) {
    InitInMemory(totalSectors);
    folder_ = folder;
    const auto layoutPath = folder / kLayoutFile;
    std::error_code ec;
    if (std::filesystem::exists(layoutPath, ec)) {
        platform::IniFile ini(layoutPath);
        if (ini.loadFailed()) return platform::MakeError(layoutPath.string() + ": " + ini.loadError());
        const int percent = ini.ReadInteger(kSection, "SlcPercent", 0);
        // Checked before the cast to one byte, which would turn 256 into 0.
        if (percent < 0 || percent > 100)
            return platform::MakeError(layoutPath.string() + ": [Namespaces] SlcPercent is not 0 to 100");
        slcPercent_ = static_cast<std::uint8_t>(percent);
        // Once a layout file exists it replaces the default completely. A file without NS entries
        // means an empty set, so deleting every namespace survives a reopen.
        entries_.clear();
        for (std::uint32_t nsid = 1; nsid <= kMaxNamespaces; ++nsid) {
            const auto text = ini.Find(kSection, "NS" + std::to_string(nsid));
            if (!text) continue;
            NamespaceInfo info;
            if (!ParseEntry(*text, info))
                return platform::MakeError(layoutPath.string() + ": [Namespaces] NS" + std::to_string(nsid) +
                                           " is not size,capacity,slc,attached");
            info.nsid = nsid;
            entries_[nsid].info = info;
        }
    }
    // Data files are opened only after every entry has parsed, so a malformed layout is reported
    // before any of them is touched.
    for (auto& [nsid, entry] : entries_)
        if (auto r = OpenData(entry, false); !r) return r;
    return {};
}

// Namespace 1 has no number in its file name; namespace 2 is in namespace2.img.
std::filesystem::path NamespaceSet::DataPath(std::uint32_t nsid) const {
    return folder_ / (nsid == 1 ? std::string("namespace.img") : "namespace" + std::to_string(nsid) + ".img");
}

// Needs the entry's nsid and size to be set already, since they give the path and the length. The
// entry receives the file only once it has opened.
platform::Expected<void> NamespaceSet::OpenData(Entry& entry, bool fresh) {
    if (folder_.empty()) return {};
    const auto path = DataPath(entry.info.nsid);
    std::error_code ec;
    if (fresh) std::filesystem::remove(path, ec);   // a new namespace starts out reading zeros
    auto file = std::make_unique<NamespaceFile>();
    if (auto r = file->Open(path, entry.info.size); !r) return r;
    entry.file = std::move(file);
    return {};
}

// Writes the whole layout each time, in the form ParseEntry reads, such as NS2=2000,2000,0,1.
// Callers change the entries first and restore them if this fails.
platform::Expected<void> NamespaceSet::Persist() const {
    if (folder_.empty()) return {};
    std::string text = "[Namespaces]\r\nSlcPercent=" + std::to_string(slcPercent_) + "\r\n";
    for (const auto& [nsid, entry] : entries_) {
        const auto& i = entry.info;
        text += "NS" + std::to_string(nsid) + "=" + std::to_string(i.size) + "," + std::to_string(i.capacity) + "," +
                (i.slc ? "1" : "0") + "," + (i.attached ? "1" : "0") + "\r\n";
    }
    return platform::WriteFileAtomic(folder_ / kLayoutFile, std::string_view(text));
}

// Detached namespaces count as well; only deleting one gives its space back.
std::uint64_t NamespaceSet::Used() const {
    std::uint64_t used = 0;
    for (const auto& [nsid, entry] : entries_) used += Cost(entry.info);
    return used;
}

std::uint64_t NamespaceSet::Unallocated() const {
    const std::uint64_t used = Used();
    // Open does not compare the loaded layout with the drive's size, so used can exceed the total.
    // Without this test the unsigned subtraction would wrap to a huge number.
    return used >= total_ ? 0 : total_ - used;
}

// Only stores the percentage; namespaces that already exist keep their SLC flag. At zero, Create
// refuses new SLC namespaces.
std::uint32_t NamespaceSet::SetSlcPercent(std::uint32_t percent) {
    if (percent > 100) return status::kInvalidField;
    const std::uint8_t before = slcPercent_;
    slcPercent_ = static_cast<std::uint8_t>(percent);
    if (!Persist().ok()) {
        slcPercent_ = before;
        return status::kInternalError;
    }
    return status::kSuccess;
}

bool NamespaceSet::Exists(std::uint32_t nsid) const { return entries_.count(nsid) != 0; }

// Null for an unknown id and for a detached namespace alike. The pointer leads into the set's own
// entry, so do not keep it across a Delete.
const NamespaceInfo* NamespaceSet::Active(std::uint32_t nsid) const {
    auto it = entries_.find(nsid);
    return it != entries_.end() && it->second.info.attached ? &it->second.info : nullptr;
}

std::vector<NamespaceInfo> NamespaceSet::Layout() const {
    std::vector<NamespaceInfo> out;
    for (const auto& [nsid, entry] : entries_) out.push_back(entry.info);
    return out;
}

std::filesystem::path NamespaceSet::FilePath(std::uint32_t nsid) const {
    auto it = entries_.find(nsid);
    if (it == entries_.end() || !it->second.file) return {};
    return DataPath(nsid);
}

// The new namespace starts detached, and nsid is written only on success.
std::uint32_t NamespaceSet::Create(std::uint64_t size, std::uint64_t capacity, bool slc, std::uint32_t& nsid) {
    if (size == 0 || capacity == 0 || capacity > size) return status::kInvalidField;
    // The SLC area is set up by the percentage the host sends first.
    if (slc && slcPercent_ == 0) return status::kInvalidField;
    const NamespaceInfo wanted{0, size, capacity, slc, false};
    if (Used() + Cost(wanted) > Budget()) return status::kNamespaceInsufficientCapacity;
    // Takes the lowest free id: with 1 and 3 in use, the new namespace becomes 2.
    std::uint32_t id = 1;
    while (id <= kMaxNamespaces && entries_.count(id)) ++id;
    if (id > kMaxNamespaces) return status::kNamespaceIdUnavailable;
    Entry& entry = entries_[id];
    entry.info = wanted;
    entry.info.nsid = id;
    if (!OpenData(entry, true).ok() || !Persist().ok()) {
        // Erasing the entry closes its data file before the file is removed. The entry reference
        // is dead from here on.
        entries_.erase(id);
        std::error_code ec;
        if (!folder_.empty()) std::filesystem::remove(DataPath(id), ec);
        return status::kInternalError;
    }
    nsid = id;
    return status::kSuccess;
}

std::uint32_t NamespaceSet::Delete(std::uint32_t nsid) {
    // The ids are collected first because the entries are erased afterwards, which must not happen
    // while looping over them.
    std::vector<std::uint32_t> gone;
    if (nsid == kAllNamespaces) {
        for (const auto& [id, entry] : entries_) gone.push_back(id);
    } else {
        if (!entries_.count(nsid)) return status::kInvalidNamespace;
        gone.push_back(nsid);
    }
    // Entries are set aside with their files still open, so Persist writes the layout without them
    // and a failure can put them back intact.
    std::map<std::uint32_t, Entry> removed;
    for (std::uint32_t id : gone) {
        removed[id] = std::move(entries_[id]);
        entries_.erase(id);
    }
    if (!Persist().ok()) {
        for (auto& [id, entry] : removed) entries_[id] = std::move(entry);
        return status::kInternalError;
    }
    // Data is removed only after the shorter layout is saved, so a failed save loses nothing. If a
    // removal fails, Create tries again when it reuses the id.
    removed.clear();   // closes the data files before they go
    std::error_code ec;
    if (!folder_.empty())
        for (std::uint32_t id : gone) std::filesystem::remove(DataPath(id), ec);
    return status::kSuccess;
}

std::uint32_t NamespaceSet::Attach(std::uint32_t nsid) {
    auto it = entries_.find(nsid);
    if (it == entries_.end()) return status::kInvalidNamespace;
    if (it->second.info.attached) return status::kNamespaceAlreadyAttached;
    it->second.info.attached = true;
    if (!Persist().ok()) {
        it->second.info.attached = false;
        return status::kInternalError;
    }
    return status::kSuccess;
}

// Changes only the flag: the data file stays open, the data is kept and the space remains in use.
std::uint32_t NamespaceSet::Detach(std::uint32_t nsid) {
    auto it = entries_.find(nsid);
    if (it == entries_.end()) return status::kInvalidNamespace;
    if (!it->second.info.attached) return status::kNamespaceNotAttached;
    it->second.info.attached = false;
    if (!Persist().ok()) {
        it->second.info.attached = true;
        return status::kInternalError;
    }
    return status::kSuccess;
}

// A single id must be attached. For all namespaces, detached ones are skipped, and having none to
// format still succeeds.
std::uint32_t NamespaceSet::Format(std::uint32_t nsid) {
    if (nsid != kAllNamespaces && !Active(nsid)) return status::kInvalidNamespace;
    for (auto& [id, entry] : entries_) {
        if (nsid != kAllNamespaces && id != nsid) continue;
        if (!entry.info.attached) continue;
        // The first failure ends the loop, and namespaces cleared before it stay cleared. Without
        // a file there is nothing to clear, as reads already give zeros.
        if (entry.file && !entry.file->Clear()) return status::kInternalError;
    }
    return status::kSuccess;
}

// Attachment is not checked here; Active tells a caller whether the host may see the namespace.
bool NamespaceSet::Read(std::uint32_t nsid, std::uint64_t lba, std::uint32_t count, std::uint8_t* out) const {
    auto it = entries_.find(nsid);
    if (it == entries_.end()) return false;
    if (!it->second.file) {
        std::memset(out, 0, static_cast<std::size_t>(count) * kSectorBytes);
        return true;
    }
    return it->second.file->Read(lba, count, out);
}

bool NamespaceSet::Write(std::uint32_t nsid, std::uint64_t lba, std::uint32_t count, const std::uint8_t* in) {
    auto it = entries_.find(nsid);
    if (it == entries_.end()) return false;
    // Without a data file the write succeeds and its data is dropped, which matches the zeros Read
    // returns.
    return !it->second.file || it->second.file->Write(lba, count, in);
}

// False means the command belongs to another handler and out is untouched. True means out holds
// the answer, including when that is an error. Identify is taken only for CNS 0, the namespace
// data.
bool RunNamespaceAdmin(DriveCore& drive, const NvmeCommand& command, std::span<std::uint8_t> data, Completion& out) {
    const std::uint8_t op = command.Opcode();
    if (op != 0x0D && op != 0x15 && op != opcode::kFormatNvm &&
        !(op == opcode::kIdentify && static_cast<std::uint8_t>(command.Cdw10()) == 0))
        return false;
    // Only the firmware that serves the host's data knows namespaces; the boot ROM and the test
    // firmware show none.
    const bool firmware = drive.runMode == RunMode::FinalFirmware || drive.runMode == RunMode::Rdt;
    NamespaceSet& set = drive.namespaces;
    const std::uint32_t nsid = command.Nsid();
    auto done = [&](std::uint32_t status, std::uint32_t result = 0) {
        out = Completion{status, result};
        return true;
    };
    switch (op) {
        case opcode::kIdentify: {
            if (data.size() < kStructureBytes) return done(status::kInvalidField);
            if (nsid == 0 || nsid > kMaxNamespaces) return done(status::kInvalidNamespace);
            auto page = data.first(kStructureBytes);
            std::fill(page.begin(), page.end(), 0);
            // A namespace id that names nothing is refused; an allocated namespace that is not
            // attached answers zeros, as do all of them while no firmware serves the host.
            if (!set.Exists(nsid)) return done(status::kInvalidNamespace);
            const NamespaceInfo* info = firmware ? set.Active(nsid) : nullptr;
            if (info) {
                PutLe(page, 0, info->size, 8);
                PutLe(page, 8, info->capacity, 8);
                // Utilization is reported as the full capacity, since written sectors are not
                // tracked.
                PutLe(page, 16, info->capacity, 8);
                page[kSlcByteAt] = info->slc ? 1 : 0;
            }
            // The sector size is given as a power of two, 2^9 = 512, and is filled in even when
            // info is null.
            page[130] = 9;   // LBA format 0: 512-byte sectors
            // Must follow the zero fill, which would wipe the EUI-64. It acts only under the final
            // firmware, so under RDT the field stays zero.
            if (info && nsid == 1) AnswerIdentityFromMpInfo(drive, 0, page);   // the EUI-64 the run wrote
            return done(status::kSuccess);
        }
        case opcode::kFormatNvm:
            if (!firmware) return done(status::kInvalidNamespace);
            return done(set.Format(nsid));
        case 0x0D: {
            if (!firmware) return done(status::kInvalidOpcode);
            const std::uint32_t select = command.Cdw10() & 0xF;
            // Delete carries no data, so it is handled before the buffer's length is checked.
            if (select == 1) return done(set.Delete(nsid));
            if (select != 0) return done(status::kInvalidField);
            if (data.size() < kStructureBytes) return done(status::kInvalidField);
            std::uint32_t created = 0;
            const std::uint32_t s = set.Create(Le(data, 0, 8), Le(data, 8, 8), data[kSlcByteAt] == 1, created);
            // The command's result carries the new id, or 0 when creation failed.
            return done(s, created);
        }
        case 0x15: {
            if (!firmware) return done(status::kInvalidOpcode);
            if (data.size() < kStructureBytes) return done(status::kInvalidField);
            const std::uint32_t select = command.Cdw10() & 0xF;
            if (select > 1) return done(status::kInvalidField);
            // The controller list names this controller and nothing else.
            const std::uint64_t count = Le(data, 0, 2);
            // The list starts with a two-byte count, followed by two-byte controller ids.
            if (count != 1 || Le(data, 2, 2) != kControllerId) return done(status::kControllerListInvalid);
            // Unlike Delete and Format, attaching and detaching do not accept the id that stands
            // for all namespaces.
            if (nsid == 0 || nsid == kAllNamespaces) return done(status::kInvalidNamespace);
            return done(select == 0 ? set.Attach(nsid) : set.Detach(nsid));
        }
        default:
            return false;
    }
}

}  // namespace simdrive

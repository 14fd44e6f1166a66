#pragma once
// Deliberate faults for the real-device test on QEMU (scripts/qemu/vm-test), which shows that each
// of its checks can fail: built only into the copies of the platform and maker libraries the test
// builds for that purpose (FAB_QEMU_FAULTS), never into the tool folder. There the environment
// variable FAB_QEMU_FAULT names the one fault to make; everywhere else QemuFault is false and
// compiles away.
//   page-cache   the maker library's sector I/O goes through the page cache (pread/pwrite)
//   stop-noop    the maker library's driver stop does nothing and reports success
//   caller-nsid  the device layer's I/O commands carry the caller's NSID, not the namespace's
//   no-port      the disk scan lists nothing and no SCSI port opens, so the program puts no
//                controller on a port
#ifdef FAB_QEMU_FAULTS
#include <cstdlib>
#include <cstring>
#endif

namespace platform {

#ifdef FAB_QEMU_FAULTS
inline bool QemuFault(const char* name) {
    const char* chosen = std::getenv("FAB_QEMU_FAULT");
    return chosen && std::strcmp(chosen, name) == 0;
}
#else
constexpr bool QemuFault(const char*) { return false; }
#endif

}  // namespace platform

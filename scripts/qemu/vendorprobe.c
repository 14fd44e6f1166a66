/* Drives VX4807QTDLL.dll of a tool folder from inside the test VM, as the test library binds it.
 * Usage: vendorprobe <tool folder> <command>...
 *   list                     one line per drive index: index, serial, controller id, row
 *   write <serial> <lba> <sectors> <seed>   write a pattern through the drive with that serial
 *   read <serial> <lba> <sectors> <seed>    read it back and compare
 *   attach|detach <serial> <nsid>           namespace attachment sent through the library
 *   reset <serial>                          the CPU-reset vendor command (0xC0, CDW12 1); its answer is
 *                                           printed, not judged (QEMU's controllers are not the maker's)
 *   stop|recover|buschanged <serial>        _StopDeviceDriverNVMe, _RecoveryDeviceDriverNVMe,
 *                                           _BusChangedNVMe
 *   stopped <serial>                        a sector read and an identify, which must both fail
 *   sh <command>                            a shell command, inside this process's life (the
 *                                           library's state, a stopped driver, lasts as long)
 *   wait <ms>                               a pause
 *   resident <disk> <lba> <sectors>         how many of the pages of those sectors of /dev/<disk>
 *                                           the kernel holds in its page cache (mincore on the
 *                                           mapped device): must be none
 * Every command prints one line; the exit status is non-zero when any failed. */
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

typedef unsigned (*OpenFn)(void);
typedef unsigned (*SectorFn)(int, unsigned, unsigned, unsigned char*);
typedef unsigned (*IdentifyFn)(int, unsigned char*, unsigned, unsigned);
typedef unsigned (*PassFn)(int, unsigned char*, unsigned, unsigned char*);
typedef unsigned (*IndexFn)(int);
typedef int (*PhysFn)(int);

static OpenFn openLib;
static SectorFn readSector, writeSector;
static IdentifyFn identify;
static PassFn passThru;
static IndexFn stopDriver, recoverDriver, busChanged;
static PhysFn physicalId;
static int drives;
static char serials[64][21];
static unsigned cntlids[64];

static void *Bind(void *lib, const char *name) {
    void *f = dlsym(lib, name);
    if (!f) { printf("FAIL bind %s\n", name); exit(2); }
    return f;
}

static void Scan(void) {
    drives = (int)openLib();
    if (drives > 64) drives = 64;
    for (int i = 0; i < drives; ++i) {
        unsigned char id[4096];
        memset(id, 0, sizeof id);
        serials[i][0] = 0;
        cntlids[i] = 0;
        if (!identify(i, id, 0, 1)) continue;
        memcpy(serials[i], id + 4, 20);
        serials[i][20] = 0;
        for (int k = 19; k >= 0 && serials[i][k] == ' '; --k) serials[i][k] = 0;
        cntlids[i] = id[78] | id[79] << 8;
    }
}

static int IndexOf(const char *serial) {
    for (int i = 0; i < drives; ++i)
        if (strcmp(serials[i], serial) == 0) return i;
    return -1;
}

static void Pattern(unsigned char *buffer, size_t bytes, unsigned seed, unsigned lba) {
    uint32_t x = seed * 2654435761u + lba + 1;
    for (size_t i = 0; i < bytes; ++i) {
        x ^= x << 13; x ^= x >> 17; x ^= x << 5;
        buffer[i] = (unsigned char)x;
    }
    /* Each sector names its seed and LBA, so the host can check where it landed. */
    for (size_t s = 0; s < bytes / 512; ++s) snprintf((char *)buffer + s * 512, 32, "FABQEMU %u %u", seed, lba + (unsigned)s);
}

int main(int argc, char **argv) {
    if (argc < 3) { fprintf(stderr, "usage: vendorprobe <tool folder> <command>...\n"); return 2; }
    char path[4096];
    snprintf(path, sizeof path, "%s/FabpretestDll/VX4807QTDLL.dll", argv[1]);
    void *lib = dlopen(path, RTLD_NOW);
    if (!lib) { printf("FAIL load %s\n", dlerror()); return 2; }
    openLib = (OpenFn)Bind(lib, "_OpenLib");
    readSector = (SectorFn)Bind(lib, "_ReadSector");
    writeSector = (SectorFn)Bind(lib, "_WriteDiskSector");
    identify = (IdentifyFn)Bind(lib, "_IdentifyDeviceNVMe");
    passThru = (PassFn)Bind(lib, "_NVMePassThruVendor");
    stopDriver = (IndexFn)Bind(lib, "_StopDeviceDriverNVMe");
    recoverDriver = (IndexFn)Bind(lib, "_RecoveryDeviceDriverNVMe");
    busChanged = (IndexFn)Bind(lib, "_BusChangedNVMe");
    physicalId = (PhysFn)Bind(lib, "_GetPhysicalId");
    Scan();
    int failed = 0;
    for (int a = 2; a < argc; ++a) {
        const char *verb = argv[a];
        if (strcmp(verb, "list") == 0) {
            printf("open %d\n", drives);
            for (int i = 0; i < drives; ++i) printf("drive %d %s cntlid %u row %d\n", i, serials[i], cntlids[i], physicalId(i));
            continue;
        }
        if (strcmp(verb, "write") == 0 || strcmp(verb, "read") == 0) {
            if (a + 4 >= argc) { printf("FAIL %s: arguments\n", verb); return 2; }
            const char *serial = argv[a + 1];
            unsigned lba = (unsigned)strtoul(argv[a + 2], 0, 0), count = (unsigned)strtoul(argv[a + 3], 0, 0);
            unsigned seed = (unsigned)strtoul(argv[a + 4], 0, 0);
            a += 4;
            int index = IndexOf(serial);
            size_t bytes = (size_t)count * 512;
            unsigned char *want = malloc(bytes), *got = malloc(bytes);
            Pattern(want, bytes, seed, lba);
            unsigned status;
            if (index < 0) {
                status = 0xFFFFFFFFu;
            } else if (verb[0] == 'w') {
                status = writeSector(index, lba, count, want);
            } else {
                memset(got, 0, bytes);
                status = readSector(index, lba, count, got);
                if (status == 0 && memcmp(want, got, bytes) != 0) status = 0xFFFFFFFEu;
            }
            printf("%s %s %s lba %u sectors %u status 0x%X\n", status ? "FAIL" : "ok", verb, serial, lba, count, status);
            failed |= status != 0;
            free(want);
            free(got);
            continue;
        }
        if (strcmp(verb, "attach") == 0 || strcmp(verb, "detach") == 0) {
            if (a + 2 >= argc) { printf("FAIL %s: arguments\n", verb); return 2; }
            int index = IndexOf(argv[a + 1]);
            unsigned nsid = (unsigned)strtoul(argv[a + 2], 0, 0);
            a += 2;
            unsigned char block[64] = {0}, list[4096] = {0};
            block[0] = 0x15;                       /* Namespace Attachment */
            memcpy(block + 4, &nsid, 4);
            block[40] = verb[0] == 'a' ? 0 : 1;    /* SEL: attach, detach */
            list[0] = 1;
            if (index >= 0) { list[2] = (unsigned char)cntlids[index]; list[3] = (unsigned char)(cntlids[index] >> 8); }
            unsigned status = index < 0 ? 0xFFFFFFFFu : passThru(index, list, 4096, block);
            printf("%s %s %s nsid %u status 0x%X\n", (status & 0xFF) ? "FAIL" : "ok", verb, argv[a - 1], nsid, status);
            failed |= (status & 0xFF) != 0;
            continue;
        }
        if (strcmp(verb, "stop") == 0 || strcmp(verb, "recover") == 0 || strcmp(verb, "buschanged") == 0) {
            if (a + 1 >= argc) { printf("FAIL %s: arguments\n", verb); return 2; }
            int index = IndexOf(argv[++a]);
            IndexFn fn = verb[0] == 's' ? stopDriver : verb[0] == 'r' ? recoverDriver : busChanged;
            unsigned status = index < 0 ? 0xFFFFFFFFu : fn(index);
            printf("%s %s %s status 0x%X\n", status ? "FAIL" : "ok", verb, argv[a], status);
            failed |= status != 0;
            continue;
        }
        if (strcmp(verb, "reset") == 0) {
            if (a + 1 >= argc) { printf("FAIL %s: arguments\n", verb); return 2; }
            int index = IndexOf(argv[++a]);
            unsigned char block[64] = {0};
            block[0] = 0xC0;
            block[48] = 0x01;                      /* CDW12: reset the CPU; CDW13 (flags) 0 */
            unsigned status = index < 0 ? 0xFFFFFFFFu : passThru(index, NULL, 0, block);
            printf("sent reset %s status 0x%X\n", argv[a], status);
            failed |= index < 0;
            continue;
        }
        if (strcmp(verb, "stopped") == 0) {
            if (a + 1 >= argc) { printf("FAIL %s: arguments\n", verb); return 2; }
            int index = IndexOf(argv[++a]);
            unsigned char sector[4096], id[4096];
            unsigned read = index < 0 ? 0 : readSector(index, 0, 8, sector);
            unsigned identified = index < 0 ? 1 : identify(index, id, 0, 1);
            /* _ReadSector: low byte 0 is success; _IdentifyDeviceNVMe: non-zero low byte is. */
            int refused = (read & 0xFF) != 0 && (identified & 0xFF) == 0;
            printf("%s stopped %s: read status 0x%X, identify 0x%X\n", refused ? "ok" : "FAIL", argv[a], read, identified);
            failed |= !refused;
            continue;
        }
        if (strcmp(verb, "sh") == 0) {
            if (a + 1 >= argc) { printf("FAIL %s: arguments\n", verb); return 2; }
            fflush(stdout);
            int status = system(argv[++a]);
            printf("%s sh %s status %d\n", status ? "FAIL" : "ok", argv[a], status);
            failed |= status != 0;
            continue;
        }
        if (strcmp(verb, "wait") == 0) {
            if (a + 1 >= argc) { printf("FAIL %s: arguments\n", verb); return 2; }
            usleep((useconds_t)strtoul(argv[++a], 0, 0) * 1000u);
            continue;
        }
        if (strcmp(verb, "resident") == 0) {
            if (a + 3 >= argc) { printf("FAIL %s: arguments\n", verb); return 2; }
            const char *disk = argv[a + 1];
            unsigned long lba = strtoul(argv[a + 2], 0, 0), count = strtoul(argv[a + 3], 0, 0);
            a += 3;
            char node[256];
            snprintf(node, sizeof node, "/dev/%s", disk);
            long page = sysconf(_SC_PAGESIZE);
            off_t first = (off_t)(lba * 512 / (unsigned long)page) * page;
            size_t length = (size_t)(lba * 512 + count * 512 - (unsigned long)first);
            size_t pages = (length + (size_t)page - 1) / (size_t)page;
            int fd = open(node, O_RDONLY);
            void *map = fd < 0 ? MAP_FAILED : mmap(NULL, length, PROT_READ, MAP_SHARED, fd, first);
            unsigned char vec[256];
            if (map == MAP_FAILED || pages > sizeof vec || mincore(map, length, vec) != 0) {
                printf("FAIL resident %s: cannot map it\n", disk);
                failed = 1;
            } else {
                size_t resident = 0;
                for (size_t p = 0; p < pages; ++p) resident += vec[p] & 1;
                printf("%s resident %s lba %lu sectors %lu: %zu of %zu pages in the page cache\n", resident ? "FAIL" : "ok",
                       disk, lba, count, resident, pages);
                failed |= resident != 0;
            }
            if (map != MAP_FAILED) munmap(map, length);
            if (fd >= 0) close(fd);
            continue;
        }
        printf("FAIL unknown command %s\n", verb);
        return 2;
    }
    return failed;
}

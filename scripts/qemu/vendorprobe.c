/* Drives VX4807QTDLL.dll of a tool folder from inside the test VM, as the test library binds it.
 * Usage: vendorprobe <tool folder> <command>...
 *   list                     one line per drive index: index, serial, controller id, row
 *   write <serial> <lba> <sectors> <seed>   write a pattern through the drive with that serial
 *   read <serial> <lba> <sectors> <seed>    read it back and compare
 *   attach|detach <serial> <nsid>           namespace attachment sent through the library
 *   stop|recover <serial>                   driver stop and recovery
 * Every command prints one line; the exit status is non-zero when any failed. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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
static IndexFn stopDriver, recoverDriver;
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
        if (strcmp(verb, "stop") == 0 || strcmp(verb, "recover") == 0) {
            if (a + 1 >= argc) { printf("FAIL %s: arguments\n", verb); return 2; }
            int index = IndexOf(argv[++a]);
            unsigned status = index < 0 ? 0xFFFFFFFFu : verb[0] == 's' ? stopDriver(index) : recoverDriver(index);
            printf("%s %s %s status 0x%X\n", status ? "FAIL" : "ok", verb, argv[a], status);
            failed |= status != 0;
            continue;
        }
        printf("FAIL unknown command %s\n", verb);
        return 2;
    }
    return failed;
}

/* A stand-in of the outside maker library: the seven functions the program binds, answering
   from tables a test sets. STUB_WITHOUT_PHYSICAL_ID leaves out _GetPhysicalId. */
#include <stdint.h>
#include <string.h>

#define VISIBLE __attribute__((visibility("default")))
#define DRIVES 32

/* As static arrays these start all zero, which differs from the state StubReset leaves: before a
   reset each port read succeeds with word 0, after it each port read fails and each time-out reads
   -1. */
static uint32_t gLocationWord[DRIVES];
static int32_t gLocationResult[DRIVES];
static uint32_t gPortWord[DRIVES];
static int32_t gPortResult[DRIVES];
static int32_t gTimeOut[DRIVES];

VISIBLE void StubReset(void) {
    for (int i = 0; i < DRIVES; ++i) {
        gLocationWord[i] = 0;
        gLocationResult[i] = 0;
        gPortWord[i] = 0;
        gPortResult[i] = -1;
        gTimeOut[i] = -1;
    }
}
/* The index is not checked here, so a test must keep it within 0..31. A result of -1 makes the
   location query fail before the buffer is touched; another value is handed back along with the
   word, so word 0x0300 with result 0 fills the caller's four bytes and returns 0. */
VISIBLE void StubSetLocation(int index, uint32_t word, int32_t result) {
    gLocationWord[index] = word;
    gLocationResult[index] = result;
}
VISIBLE void StubSetPortWord(int index, uint32_t word, int32_t result) {
    gPortWord[index] = word;
    gPortResult[index] = result;
}
VISIBLE int32_t StubTimeOut(int index) { return gTimeOut[index]; }

VISIBLE int32_t _NVMePassThruVendor(int32_t index, uint8_t* buffer, uint32_t length, uint8_t* command) {
    (void)index, (void)buffer, (void)length, (void)command;
    return 0;
}
VISIBLE int32_t _NVMePassThruVendorIOCTL(int32_t index, void* buffer, uint32_t size, uint32_t code) {
    if (index < 0 || index >= DRIVES || size < 4 || code != 0xE0001C00u) return -1;
    if (gLocationResult[index] == -1) return -1;
    memcpy(buffer, &gLocationWord[index], 4);
    return gLocationResult[index];
}
VISIBLE uint32_t _SetDeviceTimeOutNVMe(int32_t index, uint16_t seconds) {
    /* An index outside the table is dropped but still answered with 0, so a test has to look at
       StubTimeOut, not at this return, to see what was set. */
    if (index >= 0 && index < DRIVES) gTimeOut[index] = seconds;
    return 0;
}
VISIBLE uint32_t _SCSICDBPassThru(int32_t index, uint8_t a, uint32_t b, uint8_t c, uint32_t d, uint32_t e) {
    (void)index, (void)a, (void)b, (void)c, (void)d, (void)e;
    return 0xFF;
}
#ifndef STUB_WITHOUT_PHYSICAL_ID
VISIBLE int32_t _GetPhysicalId(int32_t index) { return index; }
#endif
VISIBLE int32_t _readPortInfo2(int32_t index, uint32_t* word) {
    if (index < 0 || index >= DRIVES || gPortResult[index] != 0) return -1;
    *word = gPortWord[index];
    return 0;
}
VISIBLE int32_t _VTLSetCmdLogPath(int32_t index, int32_t port, int32_t level, char* paths) {
    (void)port, (void)level, (void)paths;
    return index >= 0 ? 0 : -1;
}

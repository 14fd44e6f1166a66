/* A stand-in for the maker library used by the library's own tests: it binds under the same 18
 * names (fewer when built with STUB_WITHOUT_*), records what it was called with and answers
 * what the test planned. It is no drive: vendor data-in commands answer with a planned block. */
#include <stdint.h>
#include <string.h>

#define STUB_API __attribute__((visibility("default")))

typedef struct StubCall {
    int function; /* index in the binding order */
    int32_t index;
    uint32_t values[6];
    uint32_t length;
    uint8_t command[64];
} StubCall;

enum { kMaxCalls = 32, kMaxAnswer = 8192 };

static StubCall calls[kMaxCalls];
static int callCount;
static int32_t plannedAnswer;
static int32_t plannedPassThruStatus[kMaxCalls];
static int plannedPassThruCount;
static int passThruSeen;
static uint8_t dataAnswer[kMaxAnswer];
static uint32_t dataAnswerLength;
static uint8_t debugAnswer[512];
static int32_t driveCount = 2;

static StubCall* Record(int function, int32_t index) {
    StubCall* call = &calls[callCount % kMaxCalls];
    memset(call, 0, sizeof *call);
    call->function = function;
    call->index = index;
    ++callCount;
    return call;
}

STUB_API void StubReset(void) {
    memset(calls, 0, sizeof calls);
    callCount = 0;
    plannedAnswer = 0;
    plannedPassThruCount = 0;
    passThruSeen = 0;
    dataAnswerLength = 0;
    memset(debugAnswer, 0, sizeof debugAnswer);
    driveCount = 2;
}
STUB_API void StubSetDriveCount(int32_t count) { driveCount = count; }
STUB_API void StubSetAnswer(int32_t answer) { plannedAnswer = answer; }
/* Statuses of the next pass-through calls, in order; unplanned calls answer 0. */
STUB_API void StubPlanPassThruStatus(int32_t status) {
    if (plannedPassThruCount < kMaxCalls) plannedPassThruStatus[plannedPassThruCount++] = status;
}
STUB_API void StubSetDataAnswer(const uint8_t* bytes, uint32_t length) {
    dataAnswerLength = length < kMaxAnswer ? length : kMaxAnswer;
    memcpy(dataAnswer, bytes, dataAnswerLength);
}
STUB_API void StubSetDebugAnswer(const uint8_t* block) { memcpy(debugAnswer, block, sizeof debugAnswer); }
STUB_API int StubCallCount(void) { return callCount; }
STUB_API const StubCall* StubCallAt(int i) { return i < callCount && i < kMaxCalls ? &calls[i] : 0; }

STUB_API int32_t _OpenLib(void) { Record(0, -1); return driveCount; }
STUB_API int32_t _CloseLib(void) { Record(1, -1); return 0; }

#ifndef STUB_WITHOUT_PASSTHRU
STUB_API int32_t _NVMePassThruVendor(int32_t index, uint8_t* buffer, uint32_t length, uint8_t* command) {
    StubCall* call = Record(2, index);
    call->length = length;
    memcpy(call->command, command, 64);
    int32_t status = passThruSeen < plannedPassThruCount ? plannedPassThruStatus[passThruSeen++] : 0;
    if ((status & 0xFF) == 0 && buffer && (command[0] & 3) == 2) {
        if (command[48] == 0x88) {
            memcpy(buffer, debugAnswer, length < 512 ? length : 512);
        } else {
            memcpy(buffer, dataAnswer, length < dataAnswerLength ? length : dataAnswerLength);
        }
    }
    return status;
}
#endif

STUB_API int32_t _ReadSector(int32_t index, uint32_t lba, uint32_t count, uint8_t* buffer) {
    StubCall* call = Record(3, index);
    call->values[0] = lba;
    call->values[1] = count;
    (void)buffer;
    return plannedAnswer;
}
STUB_API int32_t _WriteDiskSector(int32_t index, uint32_t lba, uint32_t count, uint8_t* buffer) {
    StubCall* call = Record(4, index);
    call->values[0] = lba;
    call->values[1] = count;
    (void)buffer;
    return plannedAnswer;
}
STUB_API int32_t _IdentifyDeviceNVMe(int32_t index, uint8_t* buffer, uint32_t nsid, int32_t controller) {
    StubCall* call = Record(5, index);
    call->values[0] = nsid;
    call->values[1] = (uint32_t)controller;
    (void)buffer;
    return plannedAnswer;
}
STUB_API int32_t _StopDeviceDriverNVMe(int32_t index) { Record(6, index); return plannedAnswer; }
STUB_API int32_t _RecoveryDeviceDriverNVMe(int32_t index) { Record(7, index); return plannedAnswer; }
STUB_API int32_t _SetDeviceTimeOutNVMe(int32_t index, uint16_t timeOut) {
    Record(8, index)->values[0] = timeOut;
    return plannedAnswer;
}
STUB_API int32_t _BusChangedNVMe(int32_t index) { Record(9, index); return plannedAnswer; }
STUB_API int32_t _SCSICDBPassThru(int32_t index, uint8_t a, uint32_t b, uint8_t c, uint32_t d, uint32_t e) {
    StubCall* call = Record(10, index);
    call->values[0] = a;
    call->values[1] = b;
    call->values[2] = c;
    call->values[3] = d;
    call->values[4] = e;
    return plannedAnswer;
}
STUB_API int32_t _PowerManagementDisableNVMe(int32_t index) { Record(11, index); return plannedAnswer; }
STUB_API int32_t _PowerManagementEnableNVMe(int32_t index) { Record(12, index); return plannedAnswer; }
STUB_API int32_t _IssueShutdownNotificationNVMe(int32_t index) { Record(13, index); return plannedAnswer; }
STUB_API int32_t _NVMeReadLba(int32_t index, uint8_t* buffer, uint32_t a, uint32_t b, uint32_t c) {
    StubCall* call = Record(14, index);
    call->values[0] = a;
    call->values[1] = b;
    call->values[2] = c;
    (void)buffer;
    return plannedAnswer;
}
STUB_API int32_t _NVMeWriteLba(int32_t index, uint8_t* buffer, uint32_t a, uint32_t b, uint32_t c) {
    StubCall* call = Record(15, index);
    call->values[0] = a;
    call->values[1] = b;
    call->values[2] = c;
    (void)buffer;
    return plannedAnswer;
}
#ifndef STUB_WITHOUT_ATTRIBUTE_AND_PFA
STUB_API uint32_t _GetDeviceAttribute(int32_t index) { Record(16, index); return (uint32_t)plannedAnswer; }
STUB_API int32_t _READPFAINFO(int32_t index, uint8_t* buffer) {
    Record(17, index);
    (void)buffer;
    return plannedAnswer;
}
#endif

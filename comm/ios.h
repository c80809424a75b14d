// BASEIO: the byte-stream device base. Received bytes pass through a ring buffer; Read serves from it and,
// when it is empty, fetches a block from the device. Used by one thread at a time.
// Pure code: no platform headers.
#pragma once

#include <cstdint>

#include "comm/ringbuffers.h"
#include "core/strings.h"

// Device flags.
#define BASEIO_DEVICE_HAS_READER 0x4          // a reader of its own fills the ring buffer: Read never fetches
#define BASEIO_DEVICE_IS_PACKETBASED 0x8      // packets, not a stream: Read refuses it

#define BASEIO_RINGBUFFER_SIZE 0x100000

class BASEIO {
public:
    RINGBUFFER Ring;
    int IsDead;
    int DeviceFlags;
    STRING OurId;
    STRING CallType;
    STRING Parm;
    int LastError;
    STRING LastErrorString;

    BASEIO(const char* ourid, const char* calltype, const char* parm, int deviceflags);
    BASEIO(const BASEIO&) = delete;
    BASEIO& operator=(const BASEIO&) = delete;

    // The device's own operations.
    virtual int DevRead(char* buffer, int32_t* length, long timeout) = 0;
    virtual int DevWrite(const char* data, int32_t length) = 0;
    virtual int DevGetNumAvail() = 0;
    virtual int DevIsConnected() = 0;
    virtual ~BASEIO();
    virtual int DevIsReady() = 0;
    virtual int MakeCall(const char* destination) = 0;
    virtual int AcceptCall() = 0;
    virtual int DropCall() = 0;
    virtual int HasDataOrConnection();
    virtual void SetCallType(const char* text);
    virtual void SetOurId(const char* text);
    virtual STRING GetProperty(const char* name);
    virtual int SetProperty(const char* name, const char* value);

    // length -1: the text's length. Non-zero when every byte went out.
    int Write(const char* data, int32_t length = -1);
    // Reads up to *length bytes within timeout ms; with until (a zero byte counts too) the read ends after the
    // first such byte. *length receives the count; non-zero when at least one byte came.
    int Read(char* buffer, int32_t* length, long timeout, const char* until = nullptr);
    int Available();
    int ReadDeviceToRingbuffer(long timeout);
    int Feed(const char* data, int32_t length);
    void KillDaemon(int markdead);
};

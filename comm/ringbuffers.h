// RINGBUFFER: the byte queue between a device and its reader. Writer and reader may be different threads.
// Pure code: no platform headers (the semaphores keep their handles opaque).
#pragma once

#include <cstdint>

#include "core/osys_win32.h"

class RINGBUFFER {
public:
    MUTEXSEM Lock;           // guards everything below
    EVENTSEM DataAvailable;  // manual reset: set by Write, reset when the buffer runs empty
    char* Data;
    // Stream positions counted from the last time the buffer was empty; byte n lives at Data[n % Size].
    // Both are pulled back by Size together once the reader has passed it, so they never overflow.
    int32_t WritePos;
    int32_t ReadPos;
    int32_t Size;

    explicit RINGBUFFER(int32_t size);
    ~RINGBUFFER();
    RINGBUFFER(const RINGBUFFER&) = delete;
    RINGBUFFER& operator=(const RINGBUFFER&) = delete;

    // Appends all bytes, waiting in 100 ms steps while there is no room (a reader must drain it).
    // A write larger than the whole buffer can never fit and fails at once.
    int Write(const void* data, int32_t length);
    // Moves up to *length bytes out; waits up to timeout ms (when positive) for data to arrive. With a stop
    // set (a zero byte always counts as one) the read ends just after the first stop byte. *length receives
    // the count; non-zero when at least one byte came.
    int Read(void* destination, int32_t* length, long timeout, const char* stop);
    int32_t Available();
};

// The developer marker file (in the current folder) that turns a long wait of RINGBUFFER::Write into an
// assertion report.
#define RINGBUFFER_DEVELOPER_MARKER "orvexdev.flg"

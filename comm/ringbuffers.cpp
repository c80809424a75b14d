// The ring buffer behind every device's reads.
#include "comm/ringbuffers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <thread>

#include "frame/orvex.h"

namespace {

// Holds a byte stream between a writer and a reader in a fixed block of memory. Write waits for
// room, copies and sets DataAvailable; Read waits on that event, copies out and resets it once the
// buffer is empty. Both positions change only under Lock. They count stream bytes, and the place
// in Data is the position modulo Size, so WritePos - ReadPos is the fill, from 0 to Size.
bool DeveloperMarker()
{
    FILE* f = std::fopen(RINGBUFFER_DEVELOPER_MARKER, "rb");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}


} // namespace

RINGBUFFER::RINGBUFFER(int32_t size) : Lock(false), DataAvailable(false), Data(nullptr), WritePos(0), ReadPos(0), Size(0)
{
    Logit("RINGBUFFER::RINGBUFFER this= %08x\n", (unsigned)(uintptr_t)this);
    if (size > 0)
        Data = static_cast<char*>(std::malloc((size_t)size));
    Assert(Data != nullptr, "this->Data", __FILE__, __LINE__, nullptr, 0);
    // A failed allocation leaves Size at 0 and Data null; Write then refuses, and Read finds no
    // bytes.
    Size = Data ? size : 0;
    Logit("RINGBUFFER::RINGBUFFER done initsize=%d\n", Size);
}

RINGBUFFER::~RINGBUFFER()
{
    Logit("RINGBUFFER::~RINGBUFFER\n");
    // Taking the lock lets a copy in progress finish before its memory is freed.
    Lock.Obtain();
    std::free(Data);
    Data = nullptr;
    Size = 0;
    Lock.Release();
    Logit("RINGBUFFER::~RINGBUFFER done\n");
}

int32_t RINGBUFFER::Available()
{
    Lock.Obtain();
    int32_t n = WritePos - ReadPos;
    Lock.Release();
    return n;
}

int RINGBUFFER::Write(const void* data, int32_t length)
{
    Logit("RINGBUFFER::Write %d\n", length);
    if (!Data || length < 0 || (length > 0 && !data))
        return 0;
    if (length > Size) {
        // No reader can ever make room for this: waiting would never end.
        Logit("RINGBUFFER::Write %d bytes exceed the buffer size %d\n", length, Size);
        return 0;
    }
    if (length == 0)
        return 1;
    int tries = 0;
    for (;;) {
        Lock.Obtain();
        // Leaves the loop with the lock still held, so the room found here cannot be taken before
        // the copy.
        if (Size - (WritePos - ReadPos) >= length)
            break;
        Logit("RINGBUFFER::Write Buffer full -- waiting ...\n");
        // The lock must be free during the sleep, or no reader could make room.
        Lock.Release();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (++tries > 20 && DeveloperMarker())
            Assert(0, "Ringbuffer Write waits more than 2 Sec", __FILE__, __LINE__, nullptr, 0);
    }
    // Up to two block moves: up to the end of Data, then from its start.
    const char* src = static_cast<const char*>(data);
    int32_t at = WritePos % Size;
    // With Size 10, ReadPos 7 and WritePos 9, writing 4 bytes puts 1 at index 9 and 3 at the
    // start; WritePos becomes 13.
    int32_t first = length < Size - at ? length : Size - at;
    std::memcpy(Data + at, src, (size_t)first);
    if (first < length)
        std::memcpy(Data, src + first, (size_t)(length - first));
    WritePos += length;
    DataAvailable.Set();
    int32_t r = ReadPos, w = WritePos;
    Lock.Release();
    Logit("RINGBUFFER::~Write %d (%d, %d)\n", 1, r, w);
    return 1;
}

int RINGBUFFER::Read(void* destination, int32_t* length, long timeout, const char* stop)
{
    int32_t want = length ? *length : 0;
    int32_t avail = Available();
    Logit("RINGBUFFER::Read %d (avail=%d)\n", want, avail);
    if (!length || !destination || want <= 0) {
        if (length)
            *length = 0;
        Logit("RINGBUFFER::~Read %d\n", 0);
        return 0;
    }
    if (avail <= 0) {
        if (timeout <= 0 || !DataAvailable.Wait(timeout)) {
            *length = 0;
            Logit("RINGBUFFER::~Read %d\n", 0);
            return 0;
        }
    }
    // The count is taken again under the lock, since the fill may have changed after the first
    // look; it can be 0 here even after a successful wait.
    Lock.Obtain();
    int32_t count = WritePos - ReadPos;
    if (count > want)
        count = want;
    if (count < 0 || !Data)
        count = 0;
    if (stop && count > 0) {
        // The search walks the stream positions, wrapping exactly like the copy below.
        for (int32_t i = 0; i < count; i++) {
            char c = Data[(ReadPos + i) % Size];
            if (c == 0 || std::strchr(stop, c)) {
                // The stop byte itself is delivered too. Without one, whatever is there goes out,
                // up to the length wanted.
                count = i + 1;
                break;
            }
        }
    }
    if (count > 0) {
        char* dst = static_cast<char*>(destination);
        int32_t at = ReadPos % Size;
        int32_t first = count < Size - at ? count : Size - at;
        std::memcpy(dst, Data + at, (size_t)first);
        if (first < count)
            std::memcpy(dst + first, Data, (size_t)(count - first));
        ReadPos += count;
    }
    // Resetting the event under the same lock as the test keeps a write from slipping in between
    // and losing its signal.
    if (ReadPos == WritePos) {
        ReadPos = WritePos = 0;
        DataAvailable.Reset();
    } else if (ReadPos >= Size) {
        // Lowering both by Size keeps the fill and the places in Data and stops the counters from
        // growing without end: with Size 10, 11 and 13 become 1 and 3.
        ReadPos -= Size;
        WritePos -= Size;
    }
    Lock.Release();
    *length = count;
    Logit("RINGBUFFER::~Read %d\n", count);
    return count > 0;
}

// The device base: reads through the ring buffer, writes straight to the device.
#include "comm/ios.h"

#include <cstring>

#include "frame/orvex.h"

namespace {
// Gives a stream device its buffered input. Read serves the caller from the ring buffer and, for a
// device with no reader of its own, first has ReadDeviceToRingbuffer pull a block through DevRead
// and Feed. Write goes straight to DevWrite and leaves the ring alone. IsDead is the shared end
// mark: KillDaemon or the destructor sets it, and Write, Available, Read and Feed assert that it
// is clear.
unsigned Hx(const void* p) { return (unsigned)(uintptr_t)p; }
}

BASEIO::BASEIO(const char* ourid, const char* calltype, const char* parm, int deviceflags)
    : Ring(BASEIO_RINGBUFFER_SIZE), IsDead(0), DeviceFlags(deviceflags), OurId(ourid ? ourid : ""),
      CallType(calltype ? calltype : ""), Parm(parm ? parm : ""), LastError(0), LastErrorString("<unknown>")
{
    Logit("BASEIO::BASEIO this= %08x, ourid= %s, calltype= %s, parm= %s\n", Hx(this), OurId.Text(), CallType.Text(),
          Parm.Text());
    Logit("BASEIO::BASEIO done\n");
}

// The derived part is already destroyed when this runs, so the Dev operations can no longer be
// called; a device has to close its connection in its own destructor.
BASEIO::~BASEIO()
{
    Logit("BASEIO::~BASEIO this= %08x\n", Hx(this));
    IsDead = 1;
    Logit("BASEIO::~BASEIO done\n");
}

// A dropped connection still counts while received bytes are unread, so Read can drain them before
// it gives up.
int BASEIO::HasDataOrConnection()
{
    return (Available() > 0 || DevIsConnected()) ? 1 : 0;
}

void BASEIO::SetCallType(const char* text)
{
    Logit("ISDNIO::SetCallType old=%s, new=%s\n", CallType.Text(), NullGuard(text));
    CallType = text ? text : "";
}

void BASEIO::SetOurId(const char* text)
{
    Logit("ISDNIO::SetOurId old=%s, new=%s\n", OurId.Text(), NullGuard(text));
    OurId = text ? text : "";
}

STRING BASEIO::GetProperty(const char* name)
{
    return STRING("");
}

int BASEIO::SetProperty(const char* name, const char* value)
{
    return 0;
}

int BASEIO::Write(const char* data, int32_t length)
{
    // A null text with -1 becomes length 0 and is then turned away by the data check below, so
    // DevWrite does not see the null pointer.
    if (length == -1)
        length = data ? (int32_t)std::strlen(data) : 0;
    Logit("BASEIO::Write len %d\n", length);
    Assert(!IsDead, "!this->IsDead", __FILE__, __LINE__, nullptr, 0);
    int ok = (data && length >= 0) ? DevWrite(data, length) : 0;
    Logit("BASEIO::~Write ok %d\n", ok);
    return ok;
}

int BASEIO::Available()
{
    Assert(!IsDead, "!this->IsDead", __FILE__, __LINE__, nullptr, 0);
    return Ring.Available() + DevGetNumAvail();
}

int BASEIO::Read(char* buffer, int32_t* length, long timeout, const char* until)
{
    int32_t requested = length ? *length : 0;
    Logit("BASEIO::Read %d %d\n", requested, (int)timeout);
    Assert(!IsDead, "!this->IsDead", __FILE__, __LINE__, nullptr, 0);
    Assert((DeviceFlags & BASEIO_DEVICE_IS_PACKETBASED) == 0, "(this->DeviceFlags & BASEIO_DEVICE_IS_PACKETBASED)==0",
           __FILE__, __LINE__, nullptr, 0);
    if (!buffer || !length || requested <= 0 || (DeviceFlags & BASEIO_DEVICE_IS_PACKETBASED)) {
        if (length)
            *length = 0;
        return 0;
    }
    int64_t start = OSYS::GetMilliseconds();
    // Waiting in tenths lets the loop look at the clock and the connection in between: 15000 ms
    // gives slices of 1500 ms.
    long slice = timeout / 10;
    int32_t filled = 0;
    int64_t elapsed = 0;
    for (;;) {
        int32_t want = requested - filled;
        long wait = slice;
        if (Ring.Available() <= 0 && (DeviceFlags & BASEIO_DEVICE_HAS_READER) == 0) {
            ReadDeviceToRingbuffer(slice);
            // The slice was already spent waiting in the device, so the ring read that follows
            // must not wait again.
            wait = 0;
        }
        int32_t got = want;
        if (Ring.Read(buffer + filled, &got, wait, until)) {
            filled += got;
            Logit("BASEIO::Read got %d byte packet\n", got);
        }
        elapsed = OSYS::GetMilliseconds() - start;
        Logit("BASEIO::Read loop fill= %d, dura= %d\n", filled, (int)elapsed);
        // The ring read ends right after a stop byte, so the last byte stored is enough to tell
        // whether one came.
        if (filled > 0 && until) {
            char last = buffer[filled - 1];
            if (last == 0 || std::strchr(until, last)) {
                Logit("BASEIO::Read got readuntil byte ... break;\n");
                break;
            }
        }
        if (!(filled < requested && elapsed < timeout && (Available() > 0 || HasDataOrConnection())))
            break;
    }
    *length = filled;
    Logit("BASEIO::~Read done ldone=%d, *plen= %d, dura= %d\n", filled, filled, (int)elapsed);
    return filled > 0;
}

int BASEIO::ReadDeviceToRingbuffer(long timeout)
{
    static const int32_t kChunk = 32768;
    int avail = DevGetNumAvail();
    int32_t n = avail;
    // With nothing reported as waiting, a request still goes out so that DevRead can wait for
    // input: 1 byte for timeout -1, otherwise 128.
    if (n < 1)
        n = timeout == -1 ? 1 : 128;
    Logit("BASEIO::ReadDeviceToRingbuffer numavail %d\n", avail);
    // With 100000 bytes waiting, 32768 are asked for now and the rest is left for later calls.
    if (n >= kChunk)
        n = kChunk;
    char block[kChunk];
    int ok = DevRead(block, &n, timeout);
    if (ok) {
        Logit("BASEIO::ReadDeviceToRingbuffer got %d bytes\n", n);
        if (n > 0)
            Feed(block, n);
    }
    return ok;
}

// The ring's Write blocks while there is too little room, so this call can last until a read has
// freed enough.
int BASEIO::Feed(const char* data, int32_t length)
{
    Assert(!IsDead, "!this->IsDead", __FILE__, __LINE__, nullptr, 0);
    Logit("BASEIO::Feed len %d\n", length);
    if (LogitIf(0x207, "BASEIO::Feed data=\n")) {
        STRING dump;
        for (int32_t i = 0; i < length; i++) {
            if (i % 16 == 0)
                dump.Append("\n     ");
            dump.AppendFormat(" %02x", (unsigned char)data[i]);
        }
        LogitIf(0x207, "%s\n", dump.Text() ? dump.Text() : "");
    }
    int ok = Ring.Write(data, length);
    Logit("BASEIO::~Feed ok %d\n", ok);
    return ok;
}

void BASEIO::KillDaemon(int markdead)
{
    Logit("BASEIO::KillDaemon\n");
    Logit("BASEIO::KillDaemon nothing to do (deamonless device or already killed)\n");
    if (markdead)
        IsDead = 1;
    Logit("BASEIO::KillDaemon done\n");
}

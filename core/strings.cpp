// STRING and BINARY, the buffer pool and NullGuard.
#include "core/strings.h"

#include "frame/orvex.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <share.h>
#else
#include <unistd.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define ORVEX_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature, GCC through the macro tested above. The call
// stands in a nested #if because a preprocessor that does not know __has_feature could not parse
// it within the same condition.
#define ORVEX_ASAN 1
#endif
#endif
#ifdef ORVEX_ASAN
#include <sanitizer/asan_interface.h>
// A block resting in the pool is still allocated as far as malloc is concerned, so the sanitizer
// would not notice a stale pointer into it. Poisoning marks it unusable. Whoever takes a block off
// the stack must unpoison it before using or freeing it.
#define POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define POOL_POISON(p, n) ((void)0)
#define POOL_UNPOISON(p, n) ((void)0)
#endif

// Raises an assertion whose condition is already known to have failed; the information is
// formatted only on this path.
#define FAIL_TEXT(text, info) Assert(0, (text), __FILE__, __LINE__, (info), 0)

namespace {

// The limit applies to the rounded-up allocation and not just to the text, so Reserve works out
// sizes in 64 bits and compares before narrowing to int32_t.
const int32_t kMaxBufLen = 0x7FFFFFF0;   // sizes stay signed 32-bit
// Size of the stack buffer behind Format and AppendFormat. A longer result is cut to 8191
// characters and raises an assertion.
const int kFormatBufSize = 8192;

// ---------------------------------------------------------------------------------------------
// The buffer pool: one-block buffers (96 bytes) are recycled through a small stack, so that the
// many short-lived short strings never reach the heap. Smaller requests (keys with block size 8,
// numbers with 16) are backed by a 96-byte block too, so that they recycle as well.

const int32_t kPoolBlock = STRING_DEFAULT_BLOCKSIZE;
// With 96-byte blocks the pool keeps at most 127 * 96 = 12192 bytes idle; blocks released beyond
// that go back to the heap.
const int kPoolDepth = 127;

// A last-in, first-out stack: slots 0 to Count-1 hold free blocks, and slots from Count upwards
// are null because each pop clears its slot. Touch it only while holding gPoolLock.
struct POOL {
    void* Stack[kPoolDepth];
    int Count;
};
POOL gPool;                                  // zero-initialised before any constructor runs
// Goes from false to true once, in StringPoolShutdown. From then on allocation and release both
// bypass the stack.
std::atomic<bool> gPoolClosed{false};
// Statistics only. No other data is published through them, so relaxed increments are enough.
std::atomic<long long> gHeapAllocs{0}, gHeapFrees{0}, gPoolHits{0}, gPoolReturns{0};

// Held for a few instructions at a time, for nearly every text the program makes: a flag that needs no
// construction (zero before any constructor runs) and no call into the thread library.
class POOLLOCK {
public:
    // The acquire here pairs with the release in unlock, so the next holder sees the finished
    // stack update. The lock is not recursive: a thread that takes it twice spins forever, so
    // nothing that makes or releases a pooled buffer may run while it is held.
    void lock()
    {
        while (Flag.test_and_set(std::memory_order_acquire))
            std::this_thread::yield();
    }
    void unlock() { Flag.clear(std::memory_order_release); }

private:
    std::atomic_flag Flag = ATOMIC_FLAG_INIT;
};
POOLLOCK gPoolLock;

// Only successful allocations are counted, which keeps HeapAllocs minus HeapFrees equal to the
// number of blocks not yet given back. A null result is passed on for the caller to handle.
void* HeapAlloc(int32_t size)
{
    void* p = std::malloc(size_t(size));
    if (p)
        gHeapAllocs.fetch_add(1, std::memory_order_relaxed);
    return p;
}

// Counts without testing for null, so callers must pass a real block; both of them check first.
void HeapFree(void* p)
{
    std::free(p);
    gHeapFrees.fetch_add(1, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------------

std::atomic<int> gFailOnNull{0};

// The thread's scratch byte for failed index checks.
char& ScratchByte()
{
    // One byte per thread, so failed accesses in different threads do not race. It is zeroed on
    // each call so that a value written through an earlier failed access is not read back. Two
    // such references held by one thread name the same byte.
    static thread_local char scratch;
    scratch = 0;
    return scratch;
}

// Only ASCII letters are folded; bytes from 0x80 up pass unchanged, so the result does not depend
// on the locale and multibyte characters stay intact.
inline unsigned char FoldLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
inline unsigned char FoldUpper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }

// strchr also finds the terminator of the set, so without the test for zero a zero byte would
// count as a member of every set.
inline bool InSet(const char* set, char c) { return c != 0 && std::strchr(set, c) != nullptr; }

// vsnprintf returns the length the whole text would have had, not what was stored. A
// 9000-character result leaves 8191 characters in buf and returns 9000, so callers must measure
// buf instead of trusting the return value. Clearing the first byte beforehand leaves an empty
// text if formatting fails.
int FormatInto(char (&buf)[kFormatBufSize], const char* fmt, va_list args)
{
    buf[0] = 0;
    int rc = std::vsnprintf(buf, sizeof(buf), fmt ? fmt : "", args);
    buf[sizeof(buf) - 1] = 0;
    if (rc < 0 || rc >= int(sizeof(buf)) - 1)
        Assert(0, "rc>=0 && rc<sizeof(buf)-1", __FILE__, __LINE__, nullptr, 0);
    return rc;
}

const char* ErrorText(int err)
{
    return err ? std::strerror(err) : "<no error>";
}

// Opens a stream with the sharing that the mode implies: writers deny everybody, readers deny
// writers.
FILE* OpenSharedStream(const char* path, const char* mode)
{
#ifdef _WIN32
    // Mode "rb" lets others read but not write, while "wb", "ab" and "r+b" shut out everybody
    // until the stream is closed.
    bool exclusive = std::strchr(mode, 'w') || std::strchr(mode, 'a') ||
                     (std::strchr(mode, 'r') && std::strchr(mode, '+'));
    return _fsopen(path, mode, exclusive ? _SH_DENYRW : _SH_DENYWR);
#else
    // fopen takes no sharing mode, so here nothing keeps another process from opening the file at
    // the same time.
    return std::fopen(path, mode);
#endif
}

// Returns -1 when the path cannot be examined. Load uses the result for its log line and as a hint
// for the buffer size; how much is read is decided by the read loop alone.
long long FileSize(const char* path)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return -1;
    return (long long)st.st_size;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsXDigit(char c) { return HexValue(c) >= 0; }

// Assertion information quotes at most this much of a text; a cut text ends in "...".
const int AssertInfoMax = 1024;

// Returns text itself when it has at most 1024 characters and would fit in buf, which then stays
// untouched; otherwise buf receives the first 1021 characters and "...", 1024 in all. Use the
// returned pointer, and keep both text and buf alive as long as it is needed.
const char* AssertInfoText(const char* text, char* buf, size_t size)
{
    size_t n = std::strlen(text);
    if (n + 1 <= size && n <= size_t(AssertInfoMax))
        return text;
    std::snprintf(buf, size, "%.*s...", AssertInfoMax - 3, text);
    return buf;
}

// The position of a character is its 6-bit value. ToBase64 indexes this table and FromBase64
// builds its reverse from it, so the order must not change.
const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

// =============================================================================================
// Pool and guard

void* StringPoolAlloc(int32_t size)
{
    if (size <= 0)
        return nullptr;
    // Larger buffers never pass through the pool. StringPoolFree makes the same decision from the
    // size it is given, so both sides must use the same limit.
    if (size > kPoolBlock)
        return HeapAlloc(size);
    if (!gPoolClosed.load(std::memory_order_acquire)) {
        void* p = nullptr;
        bool popped = false;
        {
            // The lock covers just the pop. Unpoisoning and the assertion for an empty slot come
            // after it is released, since an assertion handler that needed a pooled buffer would
            // otherwise spin on the lock.
            std::lock_guard<POOLLOCK> guard(gPoolLock);
            if (gPool.Count > 0) {
                p = gPool.Stack[--gPool.Count];
                gPool.Stack[gPool.Count] = nullptr;
                popped = true;
            }
        }
        if (popped) {
            if (!p) {
                FAIL_TEXT("ptr", nullptr);
            } else {
                POOL_UNPOISON(p, kPoolBlock);
                gPoolHits.fetch_add(1, std::memory_order_relaxed);
                return p;
            }
        }
    }
    // A full block is allocated even for a request of 8 or 16 bytes, because StringPoolFree
    // accepts any buffer of up to 96 bytes and the next user may fill all 96.
    return HeapAlloc(kPoolBlock);
}

void StringPoolFree(void* p, int32_t size)
{
    if (!p)
        return;
    // size must be the size the buffer was requested with: it alone decides between pool and heap.
    // The content is left as it is, so whoever gets the block next has to clear it, as Reserve
    // does.
    if (size <= kPoolBlock && !gPoolClosed.load(std::memory_order_acquire)) {
        std::lock_guard<POOLLOCK> guard(gPoolLock);
        if (gPool.Count < kPoolDepth) {
            // Poisoned while the lock is held and before the block is on the stack; done later, it
            // could hit a block that another thread had already popped and unpoisoned.
            POOL_POISON(p, kPoolBlock);
            gPool.Stack[gPool.Count++] = p;
            gPoolReturns.fetch_add(1, std::memory_order_relaxed);
            return;
        }
    }
    HeapFree(p);
}

void StringPoolShutdown()
{
    // A second call does nothing.
    if (gPoolClosed.load(std::memory_order_acquire))
        return;
    // Only the exiting main thread is left; from here on buffers go straight to the heap.
    std::lock_guard<POOLLOCK> guard(gPoolLock);
    // Blocks are unpoisoned before they are freed, as after any other pop.
    while (gPool.Count > 0) {
        void* p = gPool.Stack[--gPool.Count];
        gPool.Stack[gPool.Count] = nullptr;
        if (p) {
            POOL_UNPOISON(p, kPoolBlock);
            HeapFree(p);
        }
    }
    // Strings destroyed after this point, such as those in static objects, still release properly:
    // their blocks came from malloc and now go straight to free.
    gPoolClosed.store(true, std::memory_order_release);
}

STRINGPOOLSTATS StringPoolStats()
{
    STRINGPOOLSTATS s;
    // The counters are read one after the other and not as one snapshot. When no other thread is
    // busy, HeapAllocs - HeapFrees - Held is the number of buffers in use.
    s.HeapAllocs = gHeapAllocs.load();
    s.HeapFrees = gHeapFrees.load();
    s.PoolHits = gPoolHits.load();
    s.PoolReturns = gPoolReturns.load();
    s.Closed = gPoolClosed.load();
    if (s.Closed) {
        s.Held = 0;
    } else {
        std::lock_guard<POOLLOCK> guard(gPoolLock);
        s.Held = gPool.Count;
    }
    return s;
}

// Gives back a non-null pointer unchanged. For a null one the setting decides: with bit 0 clear
// the caller gets the text "<NULL>", with bit 0 set it gets null and must cope with it. So 0 and 2
// substitute, 1 returns null quietly, and 3 raises an assertion naming the label and then returns
// null.
const char* NullGuard(const char* p, const char* label)
{
    if (p)
        return p;
    // Read anew for each null pointer, so a change to the variable takes effect while the program
    // runs; if it is not set, the last setting stays in force. Non-null pointers never get this
    // far.
    if (const char* env = std::getenv("ORVEXFAILONNULL"))
        gFailOnNull.store(std::atoi(env));
    int setting = gFailOnNull.load();
    if ((setting & 3) == 3)
        Assert(0, "p!=NULL", __FILE__, __LINE__, label ? label : "<none>", 0);
    return (setting & 1) ? nullptr : "<NULL>";
}

// The result has the sign of the first difference after folding to lower case. The direction
// matters for order: '_' (95) sorts before 'a' (97), but would sort after 'A' (65) if letters were
// folded up. Bytes are compared unsigned, so those from 0x80 up sort behind ASCII. Both pointers
// must be non-null.
int StrICmp(const char* a, const char* b)
{
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    for (;; ++x, ++y) {
        int d = int(FoldLower(*x)) - int(FoldLower(*y));
        // Testing *x alone is enough: with d equal to 0, both texts have ended if one has.
        if (d != 0 || *x == 0)
            return d;
    }
}

// =============================================================================================
// BINARY: construction

BINARY::BINARY() : Buffer(nullptr), StrLen(0), BufLen(0), BlockSize(STRING_DEFAULT_BLOCKSIZE), Flags(0) {}

// Null data gives a null string whatever the length says, while non-null data with length 0 gives
// an empty one; the rest of the class keeps the two apart. A negative length counts as 0 and is
// not replaced by a measured one.
BINARY::BINARY(const void* data, STRING_SIZE_T length, int32_t blocksize)
    : Buffer(nullptr), StrLen(0), BufLen(0), BlockSize(blocksize > 0 ? blocksize : STRING_DEFAULT_BLOCKSIZE), Flags(0)
{
    if (data)
        Make(length < 0 ? 0 : length, data);
}

// The copy owns a buffer of its own and stays null if the source is null. Flags and block size are
// set before Make runs, because the terminator size and the rounding depend on them.
BINARY::BINARY(const BINARY& other)
    : Buffer(nullptr), StrLen(0), BufLen(0), BlockSize(other.BlockSize), Flags(other.Flags)
{
    if (other.Buffer)
        Make(other.StrLen, other.Buffer);
}

// The buffer changes owner without being copied. The source is left as a null string that can be
// destroyed or assigned again.
BINARY::BINARY(BINARY&& other) noexcept
    : Buffer(other.Buffer), StrLen(other.StrLen), BufLen(other.BufLen), BlockSize(other.BlockSize), Flags(other.Flags)
{
    other.Buffer = nullptr;
    other.StrLen = 0;
    other.BufLen = 0;
}

BINARY& BINARY::operator=(const BINARY& other)
{
    if (this == &other)
        return *this;
    BlockSize = other.BlockSize;
    // The terminator size follows the source before its content is taken.
    Flags = other.Flags;
    // An existing buffer is reused if it is large enough. A null source has to clear the target,
    // or it would keep its old text.
    if (other.Buffer)
        Make(other.StrLen, other.Buffer);
    else
        Clear();
    return *this;
}

BINARY& BINARY::operator=(BINARY&& other) noexcept
{
    if (this == &other)
        return *this;
    // Frees the buffer held so far before taking over the other one. Without the self test above,
    // this would destroy the very content that is to be moved.
    Clear();
    Buffer = other.Buffer;
    StrLen = other.StrLen;
    BufLen = other.BufLen;
    BlockSize = other.BlockSize;
    Flags = other.Flags;
    other.Buffer = nullptr;
    other.StrLen = 0;
    other.BufLen = 0;
    return *this;
}

BINARY::~BINARY() { Clear(); }

// BufLen has to be the size that was requested from StringPoolAlloc, since the release goes by it.
// BlockSize and Flags survive, so a string that had grown large continues with its large steps.
void BINARY::Clear()
{
    if (Buffer)
        StringPoolFree(Buffer, BufLen);
    Buffer = nullptr;
    StrLen = 0;
    BufLen = 0;
}

// =============================================================================================
// BINARY: growth

bool BINARY::Reserve(STRING_SIZE_T newlength)
{
    if (BlockSize <= 0)
        BlockSize = STRING_DEFAULT_BLOCKSIZE;
    // Checks and settings that Make relies on come first: a negative length is refused, and the
    // block size is already valid, so the division below cannot be by zero.
    if (newlength < 0)
        return false;
    long long need = (long long)newlength + TermSize();
    if (BufLen >= need)
        return true;

    // Rounds up to the next multiple of the block size strictly above need. With 96-byte blocks
    // and a one-byte terminator, 94 characters need 95 bytes and get 96, while 95 characters need
    // exactly 96 and get 192.
    long long newsize = (need / BlockSize + 1) * (long long)BlockSize;
    char* nb = nullptr;
    if (newsize <= kMaxBufLen)
        nb = static_cast<char*>(StringPoolAlloc(int32_t(newsize)));
    // On failure the old buffer, length and block size are untouched and the caller learns of it
    // through false.
    if (!nb) {
        char info[96];
        std::snprintf(info, sizeof(info), "size= %lld, len= %d", newsize, int(StrLen));
        FAIL_TEXT("buffer", info);
        return false;
    }
    // Clearing the whole buffer matters to Make with null data, which sets a length without
    // writing the bytes. The old buffer is released only after its text has been copied.
    std::memset(nb, 0, size_t(newsize));
    if (Buffer) {
        std::memcpy(nb, Buffer, size_t(StrLen < newsize ? StrLen : newsize));
        StringPoolFree(Buffer, BufLen);
    }
    Buffer = nb;
    BufLen = int32_t(newsize);

    if (Flags & STRINGFLAG_DYNABLOCK) {
        // Half the buffer: every reallocation grows the text by half, so n appends cost a
        // logarithmic number of reallocations however large the text gets.
        long long bs = BlockSize > newsize / 2 ? BlockSize : newsize / 2;
        // Worked through with a block size of 32768: a need of 70000 bytes gives a buffer of
        // 98304, and half of it, 49152, becomes the new step. The next overflow, at 98305, then
        // allocates 3 * 49152 = 147456, one and a half times as much.
        if (bs >= 4096)
            bs = (bs + 1023) / 1024 * 1024;
        // The step stops at 512 MiB. With a step of 1 GiB, a text of 1.1 GiB would be rounded up
        // to 2 GiB, beyond kMaxBufLen; with this one it gets 1.5 GiB.
        if (bs > 0x20000000)
            bs = 0x20000000;
        if (bs != BlockSize) {
            BlockSize = int32_t(bs);
            Logit("STRING::Make STRINGFLAG_DYNABLOCK new blocksize %d\n", int(BlockSize));
        }
    } else if (newsize > 32768) {
        // Takes effect from the next reallocation on, as do the smaller steps below; the buffer
        // just allocated keeps its size.
        Flags |= STRINGFLAG_DYNABLOCK;
        if (BlockSize < 32768) {
            BlockSize = 32768;
            Logit("STRING::Make Upgrade String to STRINGFLAG_DYNABLOCK\n");
        }
    } else if (newsize >= 8192) {
        if (BlockSize < 4096) BlockSize = 4096;
    } else if (newsize >= 4096) {
        if (BlockSize < 2048) BlockSize = 2048;
    } else if (newsize >= 1024) {
        // A text appended to piece by piece starts in 96-byte steps. Once a need of 1000 bytes has
        // produced a buffer of 1056, the step becomes 1024, so the next overflow allocates 2048. A
        // larger block size chosen by the caller is never reduced here.
        if (BlockSize < 1024) BlockSize = 1024;
    }
    return true;
}

// Sets the length and, if data is given, copies newlength bytes and clears what was behind them.
// With null data it does not touch the content, so callers such as ToHex and Concat fill in the
// bytes and the terminator themselves. A negative length only settles the block size. On failure
// StrLen keeps its old value, which is how callers notice.
void BINARY::Make(STRING_SIZE_T newlength, const void* data)
{
    if (BlockSize <= 0)
        BlockSize = STRING_DEFAULT_BLOCKSIZE;
    if (newlength < 0)
        return;
    const int extra = TermSize();
    const char* src = static_cast<const char*>(data);

    // Data taken from this very buffer must survive the reallocation.
    BINARY keep;
    // The copy aside is needed only if Reserve will release the buffer that src points into; when
    // the buffer stays, the memmove below copes with the overlap.
    if (src && Buffer && src >= Buffer && src < Buffer + BufLen && BufLen < (long long)newlength + extra) {
        long long avail = (Buffer + BufLen) - src;
        keep.Make(STRING_SIZE_T(avail < newlength ? avail : newlength), src);
        // Fewer bytes than requested remain behind src, so the copy is lengthened with zeros;
        // otherwise the memmove would read past its end.
        if (keep.StrLen < newlength)
            keep.Make(newlength, nullptr);
        src = keep.Buffer;
    }

    STRING_SIZE_T oldlen = StrLen;
    if (!Reserve(newlength))
        return;
    if (src) {
        if (BufLen < (long long)newlength + extra) {
            FAIL_TEXT("this->BufLen>=(l+extra)", nullptr);
            return;
        }
        std::memmove(Buffer, src, size_t(newlength));
        // Clears the terminator and the rest of a longer old text. Going from 10 characters to 3
        // with a one-byte terminator gives a tail of 11, so bytes 3 to 10 become zero.
        STRING_SIZE_T tail = (oldlen > newlength ? oldlen : newlength) + extra;
        if (tail > BufLen)
            tail = BufLen;
        std::memset(Buffer + newlength, 0, size_t(tail - newlength));
    }
    StrLen = newlength;
}

// Needs no check for space, because Reserve always counts the terminator in. Wide content ends in
// two zero bytes.
void BINARY::Terminate()
{
    if (Buffer) {
        Buffer[StrLen] = 0;
        if (Flags & STRINGFLAG_WIDE)
            Buffer[StrLen + 1] = 0;
    }
}

// Turns a null string into an empty one, so that a string is no longer null after an append, even
// if nothing was added.
void BINARY::EnsureBuffer()
{
    if (!Buffer)
        Make(0, "");
}

void BINARY::AppendBytes(const void* data, STRING_SIZE_T n)
{
    if (n < 0)
        return;
    STRING_SIZE_T old = StrLen;
    // Compared in 64 bits, because old + n is passed on as a 32-bit length below and must not
    // overflow.
    if ((long long)old + n > kMaxBufLen) {
        FAIL_TEXT("buffer", "append beyond the largest buffer");
        return;
    }
    const char* src = static_cast<const char*>(data);
    BINARY keep;
    if (src && n > 0 && Buffer && src >= Buffer && src < Buffer + BufLen &&
        BufLen < (long long)old + n + TermSize()) {
        keep.Make(n, src);   // about to move; take the bytes along
        src = keep.Buffer;
    }
    // If the buffer cannot grow, text and length stay as they were. There is no return value: Load
    // detects the failure by comparing StrLen before and after.
    if (!Reserve(old + n))
        return;
    if (src && n > 0) {
        if (n == 1)
            Buffer[old] = *src;
        else
            std::memcpy(Buffer + old, src, size_t(n));
    }
    StrLen = old + n;
    Terminate();
}

void BINARY::Append(const char* text, STRING_SIZE_T n)
{
    // By default a null text appends the six characters "<NULL>". If the setting makes NullGuard
    // return null, nothing is appended, but a null string still becomes an empty one.
    const char* p = NullGuard(text, "STRING::Append op1");
    if (!p) {
        EnsureBuffer();
        return;
    }
    // A substituted "<NULL>" is appended whole, whatever length was asked for.
    if (n < 0 || p != text)
        n = STRING_SIZE_T(std::strlen(p));
    AppendBytes(p, n);
}

void BINARY::Append(const BINARY& s)
{
    // A null BINARY adds nothing, whereas a null char pointer goes through NullGuard. Appending a
    // string to itself works, because AppendBytes saves the source before the buffer moves.
    if (!s.Buffer) {
        EnsureBuffer();
        return;
    }
    AppendBytes(s.Buffer, s.StrLen);
}

// =============================================================================================
// BINARY: access

char& BINARY::At(STRING_SIZE_T i)
{
    // Only positions inside the text are valid here; operator[] also accepts the position of the
    // terminator. A failed check hands out the scratch byte, so a write through the result does
    // not reach the text.
    if (!(i >= 0 && i < StrLen)) {
        char info[600];
        std::snprintf(info, sizeof(info), "i= %d, len= %d, buf= %.500s", int(i), int(StrLen),
                      Buffer ? Buffer : "<NULL>");
        FAIL_TEXT("i>=0 && i<this->StrLen", info);
        return ScratchByte();
    }
    return Buffer[i];
}

char BINARY::At(STRING_SIZE_T i) const
{
    return const_cast<BINARY*>(this)->At(i);
}

char& BINARY::operator[](STRING_SIZE_T i)
{
    if (!(i >= 0 && i <= StrLen)) {
        char info[600];
        std::snprintf(info, sizeof(info), "i= %d, len= %d, buf= %.500s", int(i), int(StrLen),
                      Buffer ? Buffer : "<NULL>");
        FAIL_TEXT("i>=0 && i<=this->StrLen", info);
        return ScratchByte();
    }
    if (!Buffer)   // s[0] of a null string reads as the terminator
        return ScratchByte();
    return Buffer[i];
}

char BINARY::operator[](STRING_SIZE_T i) const
{
    return (*const_cast<BINARY*>(this))[i];
}

// =============================================================================================
// BINARY: search

int BINARY::Pos(const char* str, int start) const
{
    // A start at or behind the end finds nothing, not even an empty search text; a negative start
    // counts as 0.
    if (start >= StrLen)
        return -1;
    if (start < 0)
        start = 0;
    const char* b = NullGuard(Buffer, "Pos Buffer");
    const char* s = NullGuard(str, "Pos str");
    if (!b || !s)
        return -1;
    // strstr works on zero-terminated text, so the search ends at the first zero byte. The result
    // counts from the beginning of the buffer and not from start.
    const char* hit = std::strstr(b + start, s);
    return hit ? int(hit - b) : -1;
}

int BINARY::iPos(const char* str, int start) const
{
    if (start >= StrLen)
        return -1;
    if (start < 0)
        start = 0;
    const char* b = NullGuard(Buffer, "iPos Buffer");
    const char* s = NullGuard(str, "iPos str");
    if (!b || !s)
        return -1;
    long long n = (long long)std::strlen(s);
    // The last position tried is StrLen - n: for a text of 5 and a search text of 3, i runs from 0
    // to 2. A longer search text makes the limit negative and the loop is skipped; 64 bits keep
    // the difference signed.
    for (long long i = start; i <= (long long)StrLen - n; ++i) {
        long long k = 0;
        while (k < n && FoldUpper((unsigned char)b[i + k]) == FoldUpper((unsigned char)s[k]))
            ++k;
        if (k == n)
            return int(i);
    }
    return -1;
}

bool BINARY::Find(const char* str, int* pos_out, int start) const
{
    int p = Pos(str, start);
    // Written in either case, with -1 when there is no match.
    if (pos_out)
        *pos_out = p;
    return p >= 0;
}

bool BINARY::iFind(const char* str, int* pos_out, int start) const
{
    int p = iPos(str, start);
    if (pos_out)
        *pos_out = p;
    return p >= 0;
}

// =============================================================================================
// BINARY: editing

void BINARY::Truncate(STRING_SIZE_T newlength)
{
    if (!(newlength >= 0)) {
        FAIL_TEXT("newlength>=0", nullptr);
        return;
    }
    if (!Buffer)
        return;
    // Removed bytes are zeroed one by one. A newlength beyond the present length changes nothing,
    // and the buffer keeps its size for later growth.
    while (StrLen > newlength) {
        --StrLen;
        Buffer[StrLen] = 0;
    }
}

void BINARY::DeleteLeft(STRING_SIZE_T howmany)
{
    if (!(howmany >= 0)) {
        FAIL_TEXT("howmany>=0", nullptr);
        return;
    }
    if (howmany == 0 || !Buffer)
        return;
    if (howmany >= StrLen) {
        Truncate(0);
        return;
    }
    // Source and target overlap, hence memmove. Removing 2 from "abcdef" first gives "cdefef", and
    // clearing the last two bytes leaves "cdef".
    std::memmove(Buffer, Buffer + howmany, size_t(StrLen - howmany));
    std::memset(Buffer + StrLen - howmany, 0, size_t(howmany));
    StrLen -= howmany;
    Terminate();
}

void BINARY::DeleteRight(STRING_SIZE_T howmany)
{
    if (!(howmany >= 0)) {
        FAIL_TEXT("howmany>=0", nullptr);
        return;
    }
    if (!Buffer)
        return;
    if (howmany >= StrLen) {
        Truncate(0);
        return;
    }
    StrLen -= howmany;
    Terminate();
}

void BINARY::Delete(STRING_SIZE_T howmany, STRING_SIZE_T pos)
{
    if (!(howmany >= 0)) {
        FAIL_TEXT("howmany>=0", nullptr);
        return;
    }
    if (howmany == 0 || pos < 0 || pos >= StrLen || !Buffer)
        return;
    // A range reaching the end is a plain truncation at pos. The sum is taken in 64 bits so that a
    // very large howmany cannot wrap around to a small number.
    if ((long long)pos + howmany >= StrLen) {
        Truncate(pos);
        return;
    }
    // Delete(2, 1) on "abcdef" moves "def" to position 1, giving "adefef"; the two bytes from the
    // new length 4 on are then cleared, which leaves "adef".
    std::memmove(Buffer + pos, Buffer + pos + howmany, size_t(StrLen - pos - howmany));
    STRING_SIZE_T newlen = StrLen - howmany;
    std::memset(Buffer + newlen, 0, size_t(howmany));
    StrLen = newlen;
    Terminate();
}

void BINARY::InsertChars(STRING_SIZE_T howmany, STRING_SIZE_T pos, char ch)
{
    if (!(howmany >= 0)) {
        FAIL_TEXT("howmany>=0", nullptr);
        return;
    }
    // pos must lie on an existing character. At the end of the text nothing is inserted, whereas
    // Insert appends there.
    if (howmany == 0 || pos < 0 || pos >= StrLen)
        return;
    STRING_SIZE_T old = StrLen;
    if ((long long)old + howmany > kMaxBufLen || !Reserve(old + howmany))
        return;
    // The tail has to move before the gap is filled, or the fill would overwrite it. Buffer is
    // read only after Reserve, which may have replaced it.
    std::memmove(Buffer + pos + howmany, Buffer + pos, size_t(old - pos));
    std::memset(Buffer + pos, (unsigned char)ch, size_t(howmany));
    StrLen = old + howmany;
    Terminate();
}

void BINARY::Insert(const char* text, STRING_SIZE_T pos)
{
    // Inserting a string into itself from its first byte is refused. A pointer further inside the
    // buffer is allowed and gets copied below.
    if (Buffer && text == Buffer) {
        FAIL_TEXT("text!=this->Buffer", nullptr);
        return;
    }
    const char* p = NullGuard(text, "Insert");
    if (!p || pos < 0 || pos > StrLen)
        return;
    // Passing the end on to Append also makes inserting at 0 work for a null string.
    if (pos == StrLen) {
        Append(p);
        return;
    }
    STRING_SIZE_T n = STRING_SIZE_T(std::strlen(p));
    if (n == 0)
        return;
    BINARY keep;
    // The copy is needed even if the buffer does not move, because shifting the tail may shift or
    // overwrite the bytes that p points to.
    if (Buffer && p >= Buffer && p < Buffer + BufLen) {
        keep.Make(n, p);
        p = keep.Buffer;
    }
    STRING_SIZE_T old = StrLen;
    if ((long long)old + n > kMaxBufLen || !Reserve(old + n))
        return;
    std::memmove(Buffer + pos + n, Buffer + pos, size_t(old - pos));
    std::memcpy(Buffer + pos, p, size_t(n));
    StrLen = old + n;
    Terminate();
}

void BINARY::Replace(const char* from, const char* to, bool casesensitive)
{
    if (!from || !*from || !Buffer)
        return;
    const char* t = NullGuard(to, "Replace to");
    if (!t)
        t = "";
    size_t fl = std::strlen(from), tl = std::strlen(t);
    if (fl == tl && std::memcmp(from, t, fl) == 0)
        return;

    // Matches are searched in the original text, which is what searching behind each inserted
    // replacement amounts to; the result is built once instead of moving the tail per match.
    BINARY fromCopy(from, STRING_SIZE_T(fl)), toCopy(t, STRING_SIZE_T(tl));
    int p = casesensitive ? Pos(fromCopy.Buffer, 0) : iPos(fromCopy.Buffer, 0);
    if (p < 0)
        return;
    BINARY out;
    // The result buffer takes over the growth step and the wide flag, so it ends its content with
    // a terminator of the same size.
    out.BlockSize = BlockSize > 0 ? BlockSize : STRING_DEFAULT_BLOCKSIZE;
    out.Flags = Flags & STRINGFLAG_WIDE;
    out.Make(0, "");
    int done = 0;
    while (p >= 0) {
        // Each turn copies the text between two matches and then the replacement. Replacing "-" by
        // "+-" in "a-b-c" builds "a+-", then "b+-", then the rest "c"; the inserted "-" is never
        // searched, so the loop always ends.
        out.AppendBytes(Buffer + done, p - done);
        out.AppendBytes(toCopy.Buffer, STRING_SIZE_T(tl));
        done = p + int(fl);
        p = casesensitive ? Pos(fromCopy.Buffer, done) : iPos(fromCopy.Buffer, done);
    }
    out.AppendBytes(Buffer + done, StrLen - done);
    if (!out.Buffer)
        return;
    // Copied back instead of taken over, so this object keeps its own flags.
    Make(out.StrLen, out.Buffer);
    Terminate();
}

void BINARY::Strip(char how, const char* chars)
{
    char h = char(FoldUpper((unsigned char)how));
    if (!(h == 'L' || h == 'R' || h == 'B')) {
        FAIL_TEXT("how=='L' || how=='R' || how=='B'", nullptr);
        return;
    }
    if (!Buffer)
        return;
    // A null set is an empty one: then only zero bytes at the right end are removed.
    const char* set = chars ? chars : "";
    if (h == 'R' || h == 'B') {
        // A zero byte at the end of the content belongs to every set.
        while (StrLen > 0 && (Buffer[StrLen - 1] == 0 || InSet(set, Buffer[StrLen - 1]))) {
            --StrLen;
            Buffer[StrLen] = 0;
        }
    }
    if (h == 'L' || h == 'B') {
        // Works on what the right-hand pass has left. Stripping blanks on both sides of "  ab "
        // gives "  ab" first, then n is 2 and DeleteLeft leaves "ab".
        STRING_SIZE_T n = 0;
        while (n < StrLen && InSet(set, Buffer[n]))
            ++n;
        DeleteLeft(n);
    }
}

void BINARY::ToLower()
{
    if (!Buffer) {
        NullGuard(nullptr, "ToLower");   // reported when ORVEXFAILONNULL asks for it; nothing to convert
        return;
    }
    // Stops at the first zero byte, so content behind an embedded zero is not converted.
    for (char* p = Buffer; *p; ++p)
        *p = char(FoldLower((unsigned char)*p));
}

void BINARY::ToUpper()
{
    if (!Buffer) {
        NullGuard(nullptr, "ToUpper");
        return;
    }
    for (char* p = Buffer; *p; ++p)
        *p = char(FoldUpper((unsigned char)*p));
}

// =============================================================================================
// BINARY: files

bool BINARY::Load(const char* path, const char* mode)
{
    const char* name = NullGuard(path, "BINARY::Load");
    if (!name)
        name = "";
    long long size = FileSize(name);
    Logit("BINARY::Load %s (%d bytes)\n", name, int(size));
    errno = 0;
    FILE* f = path ? OpenSharedStream(name, mode ? mode : "rb") : nullptr;
    if (!f) {
        // errno was cleared before the attempt, so a null path, which is never opened, is reported
        // as ENOENT. The value is held in err because logging may change errno.
        int err = errno ? errno : ENOENT;
        Logit("BINARY::Load returns %8x, %d bytes, %s\n", 0u, int(StrLen), ErrorText(err));
        errno = err;   // the caller's log names the cause
        return false;
    }
    // Read aside and take the result only when the whole file arrived: a failed read keeps the
    // old content, as a file that cannot be opened does.
    BINARY in;
    in.Flags = Flags;
    in.BlockSize = BlockSize;
    if (size > 0) {
        // One allocation holds the file and its terminator.
        long long bs = (size + TermSize() + 65535) / 65536 * 65536;
        if (bs <= kMaxBufLen / 2)
            in.BlockSize = int32_t(bs);
    }
    // Makes the buffer exist before the first read, so an empty file loads as an empty string and
    // not as a null one.
    in.Make(0, "");
    in.Terminate();
    static const int kChunk = 32768;
    char* chunk = static_cast<char*>(std::malloc(kChunk));
    int err = chunk ? 0 : ENOMEM;
    while (!err) {
        size_t got = std::fread(chunk, 1, kChunk, f);
        if (got > 0) {
            STRING_SIZE_T before = in.StrLen;
            in.AppendBytes(chunk, STRING_SIZE_T(got));
            if (in.StrLen != before + STRING_SIZE_T(got) || !in.Buffer)
                err = ENOMEM;   // the buffer could not grow
        }
        // A short read means either the end of the file or an error, and ferror tells which. A
        // file of exactly 32768 bytes takes a second read, which returns 0.
        if (got < size_t(kChunk)) {
            if (std::ferror(f))
                err = errno ? errno : EIO;
            break;
        }
    }
    std::free(chunk);
    // The value is noted for the log before fclose, after which the pointer may no longer be used.
    unsigned stream = unsigned(uintptr_t(f));
    std::fclose(f);
    if (!err)
        *this = static_cast<BINARY&&>(in);
    Logit("BINARY::Load returns %8x, %d bytes, %s\n", stream, int(StrLen), err ? ErrorText(err) : "OK");
    errno = err;
    // A file that was not read whole is not reported as read.
    return !err;
}

bool BINARY::Save(const char* path, const char* mode) const
{
    const char* name = NullGuard(path, "BINARY::Save");
    if (!name)
        name = "";
    Logit("BINARY::Save %s\n", name);
    errno = 0;
    FILE* f = path ? OpenSharedStream(name, mode ? mode : "wb") : nullptr;
    if (!f) {
        int err = errno ? errno : ENOENT;
        Logit("BINARY::Save returns %08x, %d bytes, %s\n", 0u, -1, ErrorText(err));
        errno = err;
        return false;
    }
    const char* data = NullGuard(Buffer, "STRING::Save");
    // NullGuard may have returned "<NULL>" for a null string; testing Buffer as well keeps that
    // substitute out of the file, which is then written empty.
    size_t want = (data && Buffer && StrLen > 0) ? size_t(StrLen) : 0;
    size_t written = want ? std::fwrite(data, 1, want, f) : 0;
    int err = 0;
    if (written != want)
        err = errno ? errno : EIO;
    // The flush has to come before the commit: it hands the stream's buffered bytes to the system,
    // and only those can be forced to disk. The first error found is the one reported.
    if (std::fflush(f) != 0) {
        if (!err)
            err = errno ? errno : EIO;
    } else {
        // Only a disk file is committed: devices and pipes have nothing to commit.
        struct stat st;
        int committed = 0;
#ifdef _WIN32
        int fd = _fileno(f);
#else
        int fd = fileno(f);
#endif
        if (fstat(fd, &st) == 0 && (st.st_mode & S_IFMT) == S_IFREG) {
#ifdef _WIN32
            committed = _commit(fd);
#else
            committed = fsync(fd);
#endif
        }
        if (committed != 0 && !err)
            err = errno ? errno : EIO;
    }
    unsigned stream = unsigned(uintptr_t(f));
    // Closing can still report a write error, so its result counts too, but it does not replace an
    // earlier cause.
    if (std::fclose(f) != 0 && !err)
        err = errno ? errno : EIO;
    // Data that did not reach the file is not reported as saved: a short write, a failed flush,
    // commit or close is a failure.
    Logit("BINARY::Save returns %08x, %d bytes, %s\n", stream, int(written), err ? ErrorText(err) : "OK");
    errno = err;
    return !err;
}

// =============================================================================================
// BINARY: encodings

STRING BINARY::ToHex() const
{
    STRING out;
    out.Make(0, "");
    if (!Buffer || StrLen <= 0)
        return out;
    static const char digits[] = "0123456789abcdef";
    if ((long long)StrLen * 2 > kMaxBufLen) {
        FAIL_TEXT("buffer", "hex text beyond the largest buffer");
        return out;
    }
    // Sets the final length in one allocation and lets the loop write the digits in place; an
    // unchanged length shows that the allocation failed.
    out.Make(StrLen * 2, nullptr);
    if (out.StrLen != StrLen * 2)
        return STRING("");
    for (STRING_SIZE_T i = 0; i < StrLen; ++i) {
        unsigned char c = (unsigned char)Buffer[i];
        // The upper four bits come first: byte 0x4F becomes '4' and then 'f'.
        out.Buffer[2 * i] = digits[c >> 4];
        out.Buffer[2 * i + 1] = digits[c & 15];
    }
    out.Buffer[out.StrLen] = 0;
    return out;
}

BINARY BINARY::FromHex() const
{
    // The block size covers the whole result with its terminator: 6 digits give 3 bytes and a
    // block of 4, so appending byte by byte does not reallocate.
    BINARY out("", 0, StrLen / 2 + 1);
    if (!Buffer)
        return out;
    // Digits are taken in pairs, so a single one left at the end is ignored: "abc" gives just the
    // byte 0xab.
    for (STRING_SIZE_T i = 0; i + 1 < StrLen; i += 2) {
        // Up to two digits: '7z' gives 7.
        int hi = HexValue(Buffer[i]);
        int lo = HexValue(Buffer[i + 1]);
        unsigned char b = 0;
        // Without a valid first digit the byte is 0, whatever the second one is.
        if (hi >= 0)
            b = (unsigned char)(lo >= 0 ? hi * 16 + lo : hi);
        char c = char(b);
        out.AppendBytes(&c, 1);
    }
    return out;
}

STRING BINARY::ToBase64(bool linebreaks) const
{
    STRING out;
    out.Make(0, "");
    if (!Buffer || StrLen <= 0)
        return out;
    // Three bytes make a group of four characters, rounded up, and 19 groups fill a line of 76.
    // For 20 bytes that is 7 groups and 1 line: 28 characters, or 30 with the line break.
    long long groups = (StrLen + 2) / 3;
    long long lines = (groups + 18) / 19;
    long long total = groups * 4 + (linebreaks ? lines * 2 : 0);
    if (total > kMaxBufLen)
        return out;
    // With this block size, the first append that outgrows the small starting buffer allocates
    // room for the entire result, so there is no second reallocation.
    out.BlockSize = int32_t(total + 2);
    out.Make(0, "");
    const unsigned char* s = reinterpret_cast<const unsigned char*>(Buffer);
    char line[80];
    int used = 0;
    for (STRING_SIZE_T i = 0; i < StrLen; i += 3) {
        STRING_SIZE_T left = StrLen - i;
        // Three bytes are packed into 24 bits and read out as four 6-bit indexes; missing bytes
        // count as zero and are shown as '='. "Ma" is 0x4D6100, which gives 19, 22 and 4, hence
        // "TWE=".
        unsigned v = unsigned(s[i]) << 16;
        if (left > 1) v |= unsigned(s[i + 1]) << 8;
        if (left > 2) v |= unsigned(s[i + 2]);
        line[used++] = kBase64Alphabet[(v >> 18) & 63];
        line[used++] = kBase64Alphabet[(v >> 12) & 63];
        line[used++] = left > 1 ? kBase64Alphabet[(v >> 6) & 63] : '=';
        line[used++] = left > 2 ? kBase64Alphabet[v & 63] : '=';
        // A line is passed on when it is full or the input ends. The 80 bytes of line hold 76
        // characters and the line break.
        if (used == 76 || i + 3 >= StrLen) {
            if (linebreaks) {
                line[used++] = '\r';
                line[used++] = '\n';
            }
            out.AppendBytes(line, used);
            used = 0;
        }
    }
    return out;
}

STRING BINARY::FromBase64() const
{
    STRING out;
    out.Make(0, "");
    if (!Buffer)
        return out;
    signed char table[256];
    // -1 marks characters to skip and -2 the padding that ends the input; everything else maps to
    // its 6-bit value.
    std::memset(table, -1, sizeof(table));
    for (int i = 0; i < 64; ++i)
        table[(unsigned char)kBase64Alphabet[i]] = (signed char)i;
    table[(unsigned char)'='] = -2;

    int vals[4];
    int n = 0;
    auto emit = [&]() {
        char b[3];
        int k = 0;
        // n characters yield n - 1 bytes, and a single leftover one yields none. For "TWE=" the
        // values 19, 22, 4 give 19 * 4 + 1 = 77 'M' and 6 * 16 + 1 = 97 'a'.
        if (n >= 2) b[k++] = char((vals[0] << 2) | (vals[1] >> 4));
        if (n >= 3) b[k++] = char(((vals[1] & 15) << 4) | (vals[2] >> 2));
        if (n >= 4) b[k++] = char(((vals[2] & 3) << 6) | vals[3]);
        if (k)
            out.AppendBytes(b, k);
        n = 0;
    };
    for (STRING_SIZE_T i = 0; i < StrLen; ++i) {
        int v = table[(unsigned char)Buffer[i]];
        if (v == -1)
            continue;   // line breaks, blanks
        if (v == -2) {
            // The first '=' completes the current group and ends decoding; whatever follows is
            // ignored.
            emit();
            return out;
        }
        vals[n++] = v;
        if (n == 4)
            emit();
    }
    // Unpadded input: the last group still counts.
    emit();
    return out;
}

BINARY BINARY::Unescape(bool keepother) const
{
    // Starts as a null string and stays null for a null source; the length of the source serves as
    // its block size.
    BINARY out(nullptr, 0, StrLen);
    if (!Buffer)
        return out;
    // The result is never longer than the source: one allocation, written in place.
    if (!out.Reserve(StrLen > 0 ? StrLen : 0))
        return out;
    const char* s = Buffer;
    const STRING_SIZE_T n = StrLen;
    char* d = out.Buffer;
    STRING_SIZE_T o = 0;
    // One report per text: the information is the whole text anyway, and a hostile text of many
    // bad escapes must not flood the assertion log.
    bool reported = false;
    auto report = [&](const char* condition) {
        if (reported)
            return;
        reported = true;
        char info[AssertInfoMax + 4];
        FAIL_TEXT(condition, AssertInfoText(s, info, sizeof(info)));
    };
    for (STRING_SIZE_T i = 0; i < n; ++i) {
        char c = s[i];
        if (c != '\\') {
            d[o++] = c;
            continue;
        }
        if (i + 1 >= n) {
            // A lone backslash at the end stays as it is.
            if (!keepother)
                report("FALSE");
            d[o++] = c;
            continue;
        }
        char e = s[++i];
        char b;
        switch (e) {
        case '0': b = 0; break;
        case '\\': b = '\\'; break;
        case 'n': b = '\n'; break;
        case 'r': b = '\r'; break;
        case 't': b = '\t'; break;
        case 'z': b = 26; break;
        case 'x': {
            // Positions behind the end read as a zero byte, which is no hex digit, so a sequence
            // cut short is reported like a wrong digit.
            char xdigit[2] = {i + 1 < n ? s[i + 1] : '\0', i + 2 < n ? s[i + 2] : '\0'};
            if (!IsXDigit(xdigit[0]))
                report("isxdigit(xdigit[0])");
            else if (!IsXDigit(xdigit[1]))
                report("isxdigit(xdigit[1])");
            int hi = HexValue(xdigit[0]), lo = HexValue(xdigit[1]);
            // A missing or wrong digit counts as 0 in its place: "\x41" gives 'A', while "\x4" at
            // the end of the text gives 0x40.
            b = char(((hi < 0 ? 0 : hi) << 4) | (lo < 0 ? 0 : lo));
            // Both places are skipped whether or not they held digits, but never beyond the last
            // character, so the loop ends normally.
            i += (i + 2 < n) ? 2 : (n - 1 - i);
            break;
        }
        default:
            if (keepother)
                d[o++] = c;
            else
                report("FALSE");
            b = e;
            break;
        }
        d[o++] = b;
    }
    out.StrLen = o;
    out.Terminate();
    return out;
}

// MD5 (RFC 1321)
namespace {

struct MD5STATE {
    uint32_t a, b, c, d;
};

// s must be between 1 and 31, because a shift by 32 is undefined. The table S uses 4 to 23.
inline uint32_t Rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// Mixes exactly 64 bytes from p into the state. Blocks have to be passed in text order, since each
// result is the starting state of the next.
void MD5Block(MD5STATE& st, const unsigned char* p)
{
    static const uint32_t K[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    static const int S[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = uint32_t(p[4 * i]) | uint32_t(p[4 * i + 1]) << 8 | uint32_t(p[4 * i + 2]) << 16 |
               uint32_t(p[4 * i + 3]) << 24;
    uint32_t a = st.a, b = st.b, c = st.c, d = st.d;
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        int round = i / 16;
        // f mixes the state and g picks the message word. Every round uses all 16 words once in
        // its own order: round 1 starts with word 1, as (5 * 16 + 1) % 16 = 1.
        if (round == 0) { f = (b & c) | (~b & d); g = i; }
        else if (round == 1) { f = (d & b) | (~d & c); g = (5 * i + 1) % 16; }
        else if (round == 2) { f = b ^ c ^ d; g = (3 * i + 5) % 16; }
        else { f = c ^ (b | ~d); g = (7 * i) % 16; }
        uint32_t tmp = d;
        d = c;
        c = b;
        // S holds four shifts per round, used in turn: step 17 is in round 1 and takes S[4 + 1] =
        // 9. a must still hold its old value here, so it is replaced last.
        b = b + Rotl(a + f + K[i] + m[g], S[round * 4 + i % 4]);
        a = tmp;
    }
    st.a += a; st.b += b; st.c += c; st.d += d;
}

}  // namespace

BINARY BINARY::MD5Digest(const char* text, STRING_SIZE_T length)
{
    const char* t = NullGuard(text, "MD5Digest");
    if (!t)
        t = "";
    // A negative length means zero-terminated text. A substituted text is measured too, since the
    // given length belonged to the null pointer.
    if (length < 0 || t != text)
        length = STRING_SIZE_T(std::strlen(t));
    MD5STATE st = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    const unsigned char* p = reinterpret_cast<const unsigned char*>(t);
    STRING_SIZE_T full = length / 64 * 64;
    for (STRING_SIZE_T i = 0; i < full; i += 64)
        MD5Block(st, p + i);
    unsigned char tail[128];
    std::memset(tail, 0, sizeof(tail));
    int rest = int(length - full);
    std::memcpy(tail, p + full, size_t(rest));
    tail[rest] = 0x80;
    // The padding needs one marker byte and eight length bytes. With 55 remaining bytes everything
    // fits into 64; with 56 a second block is needed.
    int tailLen = rest + 1 + 8 <= 64 ? 64 : 128;
    // The length goes in as a bit count, lowest byte first, at the end of the last block; it is
    // widened first because length * 8 can exceed 32 bits.
    unsigned long long bits = (unsigned long long)length * 8;
    for (int i = 0; i < 8; ++i)
        tail[tailLen - 8 + i] = (unsigned char)(bits >> (8 * i));
    MD5Block(st, tail);
    if (tailLen == 128)
        MD5Block(st, tail + 64);
    unsigned char digest[16];
    uint32_t words[4] = {st.a, st.b, st.c, st.d};
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 4; ++i)
            digest[4 * w + i] = (unsigned char)(words[w] >> (8 * i));
    return BINARY(digest, 16);
}

// =============================================================================================
// STRING

STRING::STRING() : BINARY(), CodePage(STRING_DEFAULT_CODEPAGE) {}

STRING::STRING(const char* text, int32_t codepage) : BINARY(), CodePage(codepage)
{
    if (text)
        Make(STRING_SIZE_T(std::strlen(text)), text);
}

STRING::STRING(const char* text, int32_t blocksize, int32_t codepage) : BINARY(), CodePage(codepage)
{
    BlockSize = blocksize;
    Make(-1, nullptr);   // settles the block size
    if (text)
        Make(STRING_SIZE_T(std::strlen(text)), text);
}

STRING::STRING(const char* data, STRING_SIZE_T length, int32_t blocksize, int32_t codepage)
    : BINARY(), CodePage(codepage)
{
    BlockSize = blocksize;
    Make(-1, nullptr);
    if (data)
        Make(length < 0 ? 0 : length, data);
}

STRING::STRING(int number) : BINARY(), CodePage(STRING_DEFAULT_CODEPAGE)
{
    // Most numbers fit a 16-byte block: "-2147483648" has 11 characters. A longer 64-bit value of
    // 20 digits needs 21 bytes and gets 32.
    BlockSize = 16;
    char buf[32];
    int n = std::snprintf(buf, sizeof(buf), "%d", number);
    Make(n, buf);
}

STRING::STRING(unsigned int number) : STRING((unsigned long)number) {}

STRING::STRING(long number) : BINARY(), CodePage(STRING_DEFAULT_CODEPAGE)
{
    BlockSize = 16;
    char buf[32];
    int n = std::snprintf(buf, sizeof(buf), "%ld", number);
    Make(n, buf);
}

STRING::STRING(unsigned long number) : BINARY(), CodePage(STRING_DEFAULT_CODEPAGE)
{
    BlockSize = 16;
    char buf[32];
    int n = std::snprintf(buf, sizeof(buf), "%lu", number);
    Make(n, buf);
}

STRING::STRING(long long number) : BINARY(), CodePage(STRING_DEFAULT_CODEPAGE)
{
    BlockSize = 16;
    char buf[32];
    int n = std::snprintf(buf, sizeof(buf), "%lld", number);
    Make(n, buf);
}

STRING::STRING(unsigned long long number) : BINARY(), CodePage(STRING_DEFAULT_CODEPAGE)
{
    BlockSize = 16;
    char buf[32];
    int n = std::snprintf(buf, sizeof(buf), "%llu", number);
    Make(n, buf);
}

STRING::STRING(const STRING& other) : BINARY(other), CodePage(other.CodePage) {}

// Moving the base part touches only the BINARY members, so other.CodePage can still be read
// afterwards.
STRING::STRING(STRING&& other) noexcept : BINARY(static_cast<BINARY&&>(other)), CodePage(other.CodePage) {}

STRING::STRING(const BINARY& other) : BINARY(other), CodePage(STRING_DEFAULT_CODEPAGE) {}

STRING::STRING(BINARY&& other) noexcept : BINARY(static_cast<BINARY&&>(other)), CodePage(STRING_DEFAULT_CODEPAGE) {}

STRING& STRING::operator=(const STRING& other)
{
    if (this == &other)
        return *this;
    BINARY::operator=(other);
    CodePage = other.CodePage;
    return *this;
}

STRING& STRING::operator=(STRING&& other) noexcept
{
    if (this == &other)
        return *this;
    BINARY::operator=(static_cast<BINARY&&>(other));
    CodePage = other.CodePage;
    return *this;
}

STRING& STRING::operator=(const char* text)
{
    // As assignment from STRING(text): block size, flags and code page of a fresh string.
    BlockSize = STRING_DEFAULT_BLOCKSIZE;
    // Reset before Make, which derives the size of the terminator from the flags.
    Flags = 0;
    if (text)
        Make(STRING_SIZE_T(std::strlen(text)), text);   // Make copes with text inside our buffer
    else
        Clear();
    CodePage = STRING_DEFAULT_CODEPAGE;
    return *this;
}

int STRING::Format(const char* fmt, ...)
{
    // The text is built in a buffer of its own, so arguments may point into this string. Storing
    // it then resets block size, flags and code page, which AppendFormat leaves alone.
    char buf[kFormatBufSize];
    va_list args;
    va_start(args, fmt);
    int rc = FormatInto(buf, fmt, args);
    va_end(args);
    *this = buf;
    return rc;
}

int STRING::AppendFormat(const char* fmt, ...)
{
    char buf[kFormatBufSize];
    va_list args;
    va_start(args, fmt);
    int rc = FormatInto(buf, fmt, args);
    va_end(args);
    // Measured from the buffer, because rc is negative after a failure and too large after a cut.
    AppendBytes(buf, STRING_SIZE_T(std::strlen(buf)));
    return rc;
}

STRING& STRING::IfNull(const STRING& d)
{
    // Only a null string takes the default; an empty one counts as a value and stays.
    if (!Buffer && d.Buffer && &d != this)
        Make(d.StrLen, d.Buffer);
    return *this;
}

int STRING::ToInt() const
{
    // A null string gives 0 under every setting, since "<NULL>" does not begin with a number
    // either.
    const char* p = NullGuard(Buffer, "atoi");
    return p ? std::atoi(p) : 0;
}

double STRING::ToFloat() const
{
    const char* p = NullGuard(Buffer, "atof");
    return p ? std::atof(p) : 0.0;
}

STRING STRING::Mid(STRING_SIZE_T pos, STRING_SIZE_T n) const
{
    STRING r;
    r.CodePage = CodePage;
    if (pos < 0)
        pos = 0;
    // A negative n means everything up to the end, and a larger one is cut to what is there:
    // Mid(1, 3) of "hello" is "ell". A position at or behind the end gives an empty string and
    // never a null one, even if this string is null.
    if (pos < StrLen) {
        STRING_SIZE_T avail = StrLen - pos;
        if (n < 0 || n > avail)
            n = avail;
        r.Make(n, Buffer + pos);
    } else {
        r.Make(0, "");
    }
    return r;
}

STRING STRING::Left(STRING_SIZE_T n) const { return Mid(0, n); }

STRING STRING::Right(STRING_SIZE_T n) const
{
    // Taken in 64 bits because n may be negative. For "hello", n = 3 starts at 2, n = 9 starts at
    // 0 and returns everything, and a negative n ends up at the end and returns an empty string.
    long long pos = (long long)StrLen - n;
    if (pos < 0)
        pos = 0;
    if (pos > StrLen)
        pos = StrLen;
    return Mid(STRING_SIZE_T(pos), n);
}

STRING STRING::Token(int index, const char* separators, int flags) const
{
    const char* seps = separators ? separators : "";
    bool found = Buffer != nullptr;
    STRING_SIZE_T start = 0;
    // Each turn steps over one separator, so empty items count: in "a,,b" item 1 is empty, item 2
    // is "b", and item 3 does not exist. An index below 1 gives the first item.
    for (int i = 0; found && i < index; ++i) {
        STRING_SIZE_T k = start;
        while (k < StrLen && !InSet(seps, Buffer[k]))
            ++k;
        if (k >= StrLen)
            found = false;
        else
            start = k + 1;
    }
    if (!found) {
        STRING none;
        none.CodePage = CodePage;
        // A missing item is normally null, which tells it from an empty one; this flag gives up
        // that distinction.
        if (flags & TOKEN_EMPTYNOTNULL)
            none.Make(0, "");
        return none;
    }
    STRING_SIZE_T end = start;
    // Any of the low 16 flag bits returns the rest of the text instead of one item: index 1 of
    // "a,b,c" gives "b,c".
    if (flags & 0xFFFF)
        end = StrLen;
    else
        while (end < StrLen && !InSet(seps, Buffer[end]))
            ++end;
    return Mid(start, end - start);
}

// Only LF separates lines, so in a text with CR LF line ends each line keeps its CR.
STRING STRING::Line(int index, int flags) const { return Token(index, "\n", flags); }

bool STRING::operator==(const STRING& b) const
{
    // Null equals null but not the empty string, and NullGuard is not consulted, so testing a
    // string for null never raises an assertion.
    if (!Buffer || !b.Buffer)
        return !Buffer && !b.Buffer;
    return StrICmp(Buffer, b.Buffer) == 0;
}

bool STRING::operator==(const char* b) const
{
    if (!Buffer || !b)
        return !Buffer && !b;
    return StrICmp(Buffer, b) == 0;
}

namespace {

// Ordering, unlike equality, gives null a text: "<NULL>" by default, or an empty one when
// NullGuard returns null. Where null strings sort therefore depends on the setting.
int GuardedCompare(const char* a, const char* b)
{
    const char* x = NullGuard(a, "stricmp p1");
    const char* y = NullGuard(b, "stricmp p2");
    return StrICmp(x ? x : "", y ? y : "");
}

// The left part comes with its length, so zero bytes inside it are kept, while the right part is
// measured up to its first zero. The result has the default block size and code page, whatever the
// operands had.
STRING Concat(const char* a, size_t la, const char* b)
{
    const char* pb = NullGuard(b, "STR::op2||");
    if (!pb)
        pb = "";
    size_t lb = std::strlen(pb);
    STRING r;
    if ((long long)la + (long long)lb > kMaxBufLen) {
        FAIL_TEXT("buffer", "concatenation beyond the largest buffer");
        return r;
    }
    r.Make(STRING_SIZE_T(la + lb), nullptr);
    if (!r.Buffer || r.StrLen != STRING_SIZE_T(la + lb))
        return STRING();
    // Skipped for length 0, since a may then be null and memcpy must not be given a null pointer.
    if (la)
        std::memcpy(r.Buffer, a, la);
    if (lb)
        std::memcpy(r.Buffer + la, pb, lb);
    r.Buffer[la + lb] = 0;
    return r;
}

}  // namespace

bool STRING::operator<(const STRING& b) const { return GuardedCompare(Buffer, b.Buffer) < 0; }
bool STRING::operator<(const char* b) const { return GuardedCompare(Buffer, b) < 0; }
bool STRING::operator>(const STRING& b) const { return GuardedCompare(Buffer, b.Buffer) > 0; }
bool STRING::operator>(const char* b) const { return GuardedCompare(Buffer, b) > 0; }

bool operator==(const char* a, const STRING& b) { return b == a; }
bool operator!=(const char* a, const STRING& b) { return !(b == a); }
bool operator<(const char* a, const STRING& b) { return GuardedCompare(a, b.Buffer) < 0; }
bool operator>(const char* a, const STRING& b) { return GuardedCompare(a, b.Buffer) > 0; }

// An overloaded || does not short-circuit: both operands are evaluated in every case.
STRING operator||(const STRING& a, const STRING& b)
{
    // A null left string contributes nothing; a null right one reads as "<NULL>".
    const char* pa = NullGuard(a.Buffer, "STR::op1||");
    return Concat(pa, pa && a.Buffer ? size_t(a.StrLen) : 0, b.Buffer);
}

STRING operator||(const STRING& a, const char* b)
{
    const char* pa = NullGuard(a.Buffer, "STR::op1||");
    return Concat(pa, pa && a.Buffer ? size_t(a.StrLen) : 0, b);
}

STRING operator||(const char* a, const STRING& b)
{
    // Unlike a null STRING on the left, a null char pointer is measured after the substitution and
    // so contributes "<NULL>".
    const char* pa = NullGuard(a, "STR::op1||");
    return Concat(pa, pa ? std::strlen(pa) : 0, b.Buffer);
}

// STRING and BINARY: the text type of the whole system and its byte-buffer base.
// Pure code: no platform headers, so it also builds natively for sanitizers and fuzzing.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int32_t STRING_SIZE_T;

// The block size adapts to the buffer size (set by itself above 32768 bytes).
#define STRINGFLAG_DYNABLOCK 0x2u
// Content is 16-bit units; the terminator is two zero bytes.
#define STRINGFLAG_WIDE 0x10u

#define STRING_DEFAULT_BLOCKSIZE 96
#define STRING_DEFAULT_CODEPAGE 1252

// Token flags: low 16 bits non-zero = the field runs to the end of the text;
// TOKEN_EMPTYNOTNULL = a missing field gives an allocated empty string instead of a null one.
#define TOKEN_REST 0x1
#define TOKEN_EMPTYNOTNULL 0x10000

class STRING;

// A null pointer reads as "<NULL>" (or stays null / asserts, as ORVEXFAILONNULL says).
const char* NullGuard(const char* p, const char* label = nullptr);

// The string buffer pool. Requests and releases carry the buffer size.
void* StringPoolAlloc(int32_t size);
void StringPoolFree(void* p, int32_t size);
// Called once at program exit: frees the held buffers and closes the pool.
void StringPoolShutdown();

// Counters of the pool, for the benchmark and the tests.
struct STRINGPOOLSTATS {
    long long HeapAllocs;   // buffers taken from the general heap
    long long HeapFrees;    // buffers given back to the general heap
    long long PoolHits;     // requests served from the pool's free stack
    long long PoolReturns;  // releases kept on the free stack
    int Held;               // buffers on the free stack now
    bool Closed;            // StringPoolShutdown has run
};
STRINGPOOLSTATS StringPoolStats();

// Case-insensitive comparison folding the ASCII letters only (to lower case), bytes unsigned.
int StrICmp(const char* a, const char* b);

class BINARY {
public:
    char* Buffer;             // null for a null buffer
    STRING_SIZE_T StrLen;     // bytes of content
    int32_t BufLen;           // allocated bytes (0 when Buffer is null)
    int32_t BlockSize;        // allocation granularity; <= 0 becomes 96 at the next Make
    uint32_t Flags;           // STRINGFLAG_...

    BINARY();
    // data "" with length 0 gives an allocated empty buffer; null data a null buffer.
    BINARY(const void* data, STRING_SIZE_T length, int32_t blocksize = STRING_DEFAULT_BLOCKSIZE);
    BINARY(const BINARY& other);
    BINARY(BINARY&& other) noexcept;
    BINARY& operator=(const BINARY& other);
    BINARY& operator=(BINARY&& other) noexcept;
    ~BINARY();

    // Content building
    void Make(STRING_SIZE_T newlength, const void* data);
    void AppendBytes(const void* data, STRING_SIZE_T n);
    void Append(const char* text, STRING_SIZE_T n = -1);
    void Append(const BINARY& s);
    void Clear();
    void EnsureBuffer();

    // Queries
    bool IsEmpty() const { return Buffer == nullptr || StrLen <= 0; }
    bool HasText() const { return Buffer != nullptr && StrLen > 0; }
    bool IsNull() const { return Buffer == nullptr; }
    STRING_SIZE_T Length() const { return StrLen; }
    char& At(STRING_SIZE_T i);
    char At(STRING_SIZE_T i) const;
    char& operator[](STRING_SIZE_T i);
    char operator[](STRING_SIZE_T i) const;

    // Search: byte offsets, -1 when not found
    int Pos(const char* str, int start = 0) const;
    int iPos(const char* str, int start = 0) const;
    bool Find(const char* str, int* pos_out = nullptr, int start = 0) const;
    bool iFind(const char* str, int* pos_out = nullptr, int start = 0) const;

    // Editing in place
    void Truncate(STRING_SIZE_T newlength);
    void DeleteLeft(STRING_SIZE_T howmany);
    void DeleteRight(STRING_SIZE_T howmany);
    void Delete(STRING_SIZE_T howmany, STRING_SIZE_T pos);
    void InsertChars(STRING_SIZE_T howmany, STRING_SIZE_T pos, char ch);
    void Insert(const char* text, STRING_SIZE_T pos);
    void Replace(const char* from, const char* to, bool casesensitive = true);
    void Strip(char how, const char* chars);
    void ToLower();
    void ToUpper();

    // Whole files, encodings, escapes, digest
    bool Load(const char* path, const char* mode = "rb");
    bool Save(const char* path, const char* mode = "wb") const;
    STRING ToHex() const;
    BINARY FromHex() const;
    STRING ToBase64(bool linebreaks = false) const;
    STRING FromBase64() const;
    BINARY Unescape(bool keepother = false) const;
    static BINARY MD5Digest(const char* text, STRING_SIZE_T length = -1);

protected:
    int TermSize() const { return (Flags & STRINGFLAG_WIDE) ? 2 : 1; }
    void Terminate();
    // Grows the buffer so that newlength bytes plus the terminator fit; false when that failed.
    bool Reserve(STRING_SIZE_T newlength);
};

class STRING : public BINARY {
public:
    int32_t CodePage;

    STRING();
    STRING(const char* text, int32_t codepage = STRING_DEFAULT_CODEPAGE);
    STRING(const char* text, int32_t blocksize, int32_t codepage);
    // Bytes (embedded zeros allowed); null data gives a null string.
    STRING(const char* data, STRING_SIZE_T length, int32_t blocksize, int32_t codepage);
    explicit STRING(int number);
    explicit STRING(unsigned int number);
    explicit STRING(long number);
    explicit STRING(unsigned long number);
    explicit STRING(long long number);
    explicit STRING(unsigned long long number);
    STRING(const STRING& other);
    STRING(STRING&& other) noexcept;
    STRING(const BINARY& other);
    STRING(BINARY&& other) noexcept;

    STRING& operator=(const STRING& other);
    STRING& operator=(STRING&& other) noexcept;
    STRING& operator=(const char* text);

    // Read-only zero-terminated text; null for a null string.
    operator const char*() const { return Buffer; }
    const char* Text() const { return Buffer; }

    // Content building
    int Format(const char* fmt, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    int AppendFormat(const char* fmt, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    // Takes d's text when this string is null.
    STRING& IfNull(const STRING& d);

    // Conversion
    int ToInt() const;
    double ToFloat() const;

    // Substrings: never null; out of range gives an allocated empty string.
    STRING Mid(STRING_SIZE_T pos, STRING_SIZE_T n = -1) const;
    STRING Left(STRING_SIZE_T n) const;
    STRING Right(STRING_SIZE_T n) const;
    STRING Token(int index, const char* separators, int flags = 0) const;
    STRING Line(int index, int flags = 0) const;

    // Comparison ignores case (ASCII letters); a null string equals only a null string.
    bool operator==(const STRING& b) const;
    bool operator==(const char* b) const;
    bool operator!=(const STRING& b) const { return !(*this == b); }
    bool operator!=(const char* b) const { return !(*this == b); }
    bool operator<(const STRING& b) const;
    bool operator<(const char* b) const;
    bool operator>(const STRING& b) const;
    bool operator>(const char* b) const;
};

bool operator==(const char* a, const STRING& b);
bool operator!=(const char* a, const STRING& b);
bool operator<(const char* a, const STRING& b);
bool operator>(const char* a, const STRING& b);

// Concatenation.
STRING operator||(const STRING& a, const STRING& b);
STRING operator||(const STRING& a, const char* b);
STRING operator||(const char* a, const STRING& b);

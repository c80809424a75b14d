// STRINGARRAY: text lists split at separators or read from text files.
#include "core/stringarray.h"

#include "frame/orvex.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/stat.h>

#ifdef _WIN32
#include <share.h>
#endif

#define FAIL_TEXT(text, info) Assert(0, (text), __FILE__, __LINE__, (info), 0)

namespace {

// strchr also finds the terminating zero of seps, so without the first test every zero byte in the
// source would split it.
bool IsSeparator(const char* seps, char c) { return c != 0 && std::strchr(seps, c) != nullptr; }

// Readers deny writers, as every text file of ours is read.
FILE* OpenForReading(const char* path)
{
#ifdef _WIN32
    // Text mode turns CR LF into LF here, so Load can split at LF alone.
    return _fsopen(path, "r", _SH_DENYWR);
#else
    return std::fopen(path, "r");
#endif
}

}  // namespace

STRINGARRAY::STRINGARRAY(int32_t capacity) : DYNARRAY(capacity, 64)
{
    SetTypeName("STRINGARRAY");
}

STRINGARRAY::STRINGARRAY(const STRING& source, const char* separators, int32_t capacity)
    : DYNARRAY(capacity, 64)
{
    SetTypeName("STRINGARRAY");
    const char* seps = separators ? separators : "";
    Logit("STRINGARRAY::STRINGARRAY source= %s, token= %s\n", source.Buffer ? source.Buffer : "<NULL>", seps);
    if (!source.Buffer)
        return;
    Lock();
    STRING_SIZE_T start = 0;
    // Runs one step past the last character, so that the end of the text closes the final piece.
    // "a;b;" split at ";" gives "a", "b" and an empty item; an empty source gives one empty item,
    // a null one none.
    for (STRING_SIZE_T i = 0; i <= source.StrLen; ++i) {
        if (i == source.StrLen || IsSeparator(seps, source.Buffer[i])) {
            Add(STRING(source.Buffer + start, i - start, STRING_DEFAULT_BLOCKSIZE, source.CodePage));
            start = i + 1;
        }
    }
    Unlock();
}

STRINGARRAY::STRINGARRAY(const STRINGARRAY& other) : DYNARRAY(other) {}

STRINGARRAY& STRINGARRAY::operator=(const STRINGARRAY& other)
{
    DYNARRAY::operator=(other);
    return *this;
}

STRINGARRAY::~STRINGARRAY() {}

int STRINGARRAY::Load(const char* path, bool unescape)
{
    const char* name = path ? path : "<NULL>";
    struct stat st;
    long long size = (path && stat(path, &st) == 0) ? (long long)st.st_size : -1;
    Logit("STRINGARRAY::Load %s (%d bytes)\n", name, int(size));

    // Counts the lines stored and is also the next insert position, so the file's lines go in
    // front of items the array already holds, in file order.
    int lines = 0;
    // Cleared after stat, so that an error left by it is not reported as the reason for a failed
    // open.
    errno = 0;
    FILE* f = path ? OpenForReading(path) : nullptr;
    int err = f ? 0 : (errno ? errno : ENOENT);
    if (f) {
        // Whole blocks, split at LF: lines of any length, embedded zero bytes kept.
        Lock();
        static const size_t kBlock = 32768;
        char* block = static_cast<char*>(std::malloc(kBlock));
        // Holds the start of a line whose LF has not been read yet. If one block ends in "ab" and
        // the next begins with "c\n", "ab" waits here, "c" is appended and "abc" is inserted.
        BINARY pending("", 0);
        auto insert = [&](const char* data, STRING_SIZE_T len) {
            STRING line(data, len, STRING_DEFAULT_BLOCKSIZE, STRING_DEFAULT_CODEPAGE);
            if (unescape)
                line = STRING(line.Unescape(false));
            // A line that could not be inserted is not counted, so the next one is tried at the
            // same position.
            if (InsertItem(lines, line) >= 0)
                ++lines;
        };
        while (block) {
            size_t got = std::fread(block, 1, kBlock, f);
            size_t at = 0;
            while (at < got) {
                const char* lf = static_cast<const char*>(std::memchr(block + at, '\n', got - at));
                if (!lf) {
                    pending.AppendBytes(block + at, STRING_SIZE_T(got - at));
                    break;
                }
                STRING_SIZE_T len = STRING_SIZE_T(lf - (block + at));
                if (pending.StrLen > 0) {
                    pending.AppendBytes(block + at, len);
                    insert(pending.Buffer, pending.StrLen);
                    pending.Truncate(0);
                } else {
                    insert(block + at, len);
                }
                at += size_t(len) + 1;
            }
            // A short block means the end of the file or a read error; ferror tells them apart
            // below.
            if (got < kBlock)
                break;
        }
        // A file that ends in LF adds no empty item: "a\n" gives one line, while the splitting
        // constructor would make two pieces of it.
        if (pending.StrLen > 0)   // a last line without LF
            insert(pending.Buffer, pending.StrLen);
        if (!block)
            err = ENOMEM;
        else if (std::ferror(f))
            err = errno ? errno : EIO;
        std::free(block);
        Unlock();
        std::fclose(f);
    }
    Logit("STRINGARRAY::Load returns %d, %s\n", lines, err ? std::strerror(err) : "<no error>");
    return lines;
}

int STRINGARRAY::Compare(const STRING* a, const STRING* b, int flags)
{
    // A missing item is compared as this default STRING. A null Buffer then reads as NullGuard's
    // text, or as "" when that is null too.
    static const STRING none;
    const STRING& x = a ? *a : none;
    const STRING& y = b ? *b : none;
    if (flags & STRINGARRAY_CMP_NUMERIC)
        return x.ToInt() - y.ToInt();
    const char* p = NullGuard(x.Buffer, "Compare a");
    const char* q = NullGuard(y.Buffer, "Compare b");
    if (!p) p = "";
    if (!q) q = "";
    if (flags & STRINGARRAY_CMP_NOCASE)
        return StrICmp(p, q);
    return std::strcmp(p, q);
}

// =============================================================================================
// HASH

namespace {

// Holds an array's lock for one operation.
class HASHLOCK {
public:
    explicit HASHLOCK(const DYNARRAY& a) : M(a.pLock)
    {
        if (M)
            M->lock();
    }
    ~HASHLOCK()
    {
        if (M)
            M->unlock();
    }
    HASHLOCK(const HASHLOCK&) = delete;
    HASHLOCK& operator=(const HASHLOCK&) = delete;

private:
    // Null when the array has no lock, and then nothing is locked. The mutex is recursive, which
    // lets Parse call Sort while it already holds both locks that Sort takes again.
    std::recursive_timed_mutex* M;
};

// Assertion information quotes at most this much of a line.
const size_t kInfoMax = 1024;
// A file of garbage must not raise an assertion for every line: after this many lines without
// "=" the rest are skipped silently (and counted in the log).
const int kLineReports = 16;

inline const char* KeyText(const STRING* s) { return s && s->Buffer ? s->Buffer : ""; }

// A null key reads as NullGuard's text, for lookups and insertion alike, so the order holds.
const char* KeyArg(const char* key, const char* label)
{
    if (key)
        return key;
    const char* p = NullGuard(key, label);
    return p ? p : "";
}

// Compares at most n bytes, because p points into a larger text and has no zero at the end of the
// line. Only A to Z are folded.
bool StartsNoCase(const char* p, size_t n, const char* prefix)
{
    size_t k = std::strlen(prefix);
    if (n < k)
        return false;
    for (size_t i = 0; i < k; ++i) {
        unsigned char a = (unsigned char)p[i], b = (unsigned char)prefix[i];
        if (a >= 'A' && a <= 'Z') a = (unsigned char)(a + 32);
        if (b >= 'A' && b <= 'Z') b = (unsigned char)(b + 32);
        if (a != b)
            return false;
    }
    return true;
}

bool SameNoCase(const char* p, size_t n, const char* word) { return n == std::strlen(word) && StartsNoCase(p, n, word); }

// A growable list of owned STRING pointers that never throws; the parse collects entries here.
struct ITEMLIST {
    STRING** Items = nullptr;
    int32_t Count = 0;
    int32_t Max = 0;

    ~ITEMLIST()
    {
        for (int32_t i = 0; i < Count; ++i)
            delete Items[i];
        std::free(Items);
    }
    // Takes ownership of s even when it fails: if the list cannot grow, s is deleted here, so the
    // caller must not delete it again.
    bool Add(STRING* s)
    {
        if (!s)
            return false;
        if (Count >= Max) {
            // Capacity goes 256, 512, 1024 and so on. Growth is refused once the slots would take
            // more than INT32_MAX bytes, which also keeps want within the int32_t Max.
            long long want = Max ? (long long)Max * 2 : 256;
            void* p = want <= INT32_MAX / (long long)sizeof(STRING*)
                          ? std::realloc(Items, size_t(want) * sizeof(STRING*))
                          : nullptr;
            if (!p) {
                delete s;
                return false;
            }
            Items = static_cast<STRING**>(p);
            Max = int32_t(want);
        }
        Items[Count++] = s;
        return true;
    }
};

// Moves the slots (and so the items) of one array into the other; both keep their type names.
void SwapSlots(DYNARRAY& a, DYNARRAY& b)
{
    // pLock is left out on purpose: each array keeps its own mutex, so a lock taken before the
    // swap still guards the same array and is released on the same mutex.
    std::swap(a.ppItems, b.ppItems);
    std::swap(a.ItemCount, b.ItemCount);
    std::swap(a.MaxItems, b.MaxItems);
    std::swap(a.GrowBy, b.GrowBy);
}

// Hands the listed items over to an array of the needed capacity (whole steps of 64).
void Fill(STRINGARRAY& target, ITEMLIST& list)
{
    // The capacity is rounded up to the next step of 64: with 60 items in 64 slots and 10 to add,
    // need is 70 and the new array gets (70 + 63) / 64 * 64 = 128 slots.
    if (list.Count > target.MaxItems - target.ItemCount) {
        long long need = (long long)target.ItemCount + list.Count;
        STRINGARRAY bigger(int32_t((need + 63) / 64 * 64));
        // The list keeps its items on this way out and its destructor deletes them; Parse then
        // evens out the two arrays.
        if (bigger.MaxItems < need)
            return;   // the slots could not be had; reported by the array
        if (target.ItemCount) {
            std::memcpy(bigger.ppItems, target.ppItems, size_t(target.ItemCount) * sizeof(STRING*));
            // After the swap, bigger holds the old slots and is destroyed at the end of this
            // block. Cleared slots and a zero count keep it from deleting strings that now belong
            // to target.
            std::memset(target.ppItems, 0, size_t(target.ItemCount) * sizeof(STRING*));
        }
        bigger.ItemCount = target.ItemCount;
        target.ItemCount = 0;
        SwapSlots(target, bigger);
    }
    if (list.Count == 0)
        return;
    std::memcpy(target.ppItems + target.ItemCount, list.Items, size_t(list.Count) * sizeof(STRING*));
    target.ItemCount += list.Count;
    // The strings belong to target from here on; a zero count leaves the list's destructor only
    // the slot memory to free.
    list.Count = 0;
}

// A key for sorting: its first 16 bytes folded to lower case, so that most comparisons are decided
// inside the sort's own contiguous array instead of by reading two scattered strings.
struct ENTRY {
    // The 16 folded bytes are packed with the first byte highest, so that comparing the integers
    // gives the same result as comparing byte by byte. "AB" gives a Head0 of 0x6162000000000000,
    // below that of "b", 0x6200000000000000.
    uint64_t Head0, Head1;
    const char* Text;
    int32_t Index;

    static ENTRY Of(const char* text, int32_t index)
    {
        unsigned char b[16] = {0};
        // Stops at the terminating zero and leaves the rest of b zero, so a key sorts before any
        // longer key that begins with it.
        for (int i = 0; i < 16 && text[i]; ++i) {
            unsigned char c = (unsigned char)text[i];
            b[i] = (c >= 'A' && c <= 'Z') ? (unsigned char)(c + 32) : c;
        }
        ENTRY e;
        e.Head0 = e.Head1 = 0;
        for (int i = 0; i < 8; ++i) {
            e.Head0 = (e.Head0 << 8) | b[i];
            e.Head1 = (e.Head1 << 8) | b[8 + i];
        }
        e.Text = text;
        e.Index = index;
        return e;
    }
    // The order of StrICmp.
    bool operator<(const ENTRY& o) const
    {
        if (Head0 != o.Head0)
            return Head0 < o.Head0;
        if (Head1 != o.Head1)
            return Head1 < o.Head1;
        // The low byte of Head1 is the 16th character. When it is zero, the text ended earlier and
        // Text + 16 may lie beyond it, so the tail is compared only for keys of at least 16
        // characters.
        if ((Head1 & 0xFF) == 0)
            return false;   // both keys end inside the head: equal
        return StrICmp(Text + 16, o.Text + 16) < 0;
    }
};

STRING& ScratchValue()
{
    // Only reached when memory ran out.
    static STRING scratch;
    // The string is shared by all failed lookups, so it is emptied each time and what a caller
    // stores in it does not last.
    scratch.Clear();
    return scratch;
}

}  // namespace

HASH::HASH() : Handle(0), Keys(64), Values(64), LockTable(0), Key()
{
    Keys.SetTypeName("HASH-KEYS");
    Values.SetTypeName("HASH-VALUES");
}

HASH::HASH(const STRING& text) : HASH()
{
    Parse(text);
}

HASH::HASH(const HASH& other) : HASH()
{
    *this = other;
}

HASH::HASH(HASH&& other) noexcept : HASH()
{
    // The delegated constructor has already made an empty table with its own locks, so the source
    // ends up with those empty slots. Its Handle and LockTable stay as they were.
    Adopt(other);
}

HASH& HASH::operator=(const HASH& other)
{
    if (this == &other)
        return *this;
    // Copy under the source's lock, then swap in under our own: never both tables' locks at once.
    HASH copy;
    {
        HASHLOCK guard(other.Keys);
        copy.Handle = other.Handle;
        copy.LockTable = other.LockTable;
        copy.Key = other.Key;
        copy.Keys = other.Keys;
        copy.Values = other.Values;
    }
    Adopt(copy);
    return *this;
}

HASH& HASH::operator=(HASH&& other) noexcept
{
    // The source receives this table's former pairs in exchange and frees them when it is
    // destroyed or overwritten.
    if (this != &other)
        Adopt(other);
    return *this;
}

HASH::~HASH() {}

// Takes over the contents of from by swapping slots, which copies no pair. Only this table's locks
// are taken, so from must be out of reach of other threads or locked by the caller. Keys is locked
// before Values, as in Parse and Sort; keep that order, or two threads could block each other.
void HASH::Adopt(HASH& from)
{
    HASHLOCK keys(Keys);
    HASHLOCK values(Values);
    SwapSlots(Keys, from.Keys);
    SwapSlots(Values, from.Values);
    Handle = from.Handle;
    LockTable = from.LockTable;
    Key = static_cast<STRING&&>(from.Key);
}

// Adds the pairs in text to those already in the table. Lines are first collected in two local
// lists without any lock; then both arrays are locked, the lists appended and everything sorted
// once. Duplicate keys are all kept: as the sort is stable and LowerBound finds the first of
// equals, a lookup gives the pair that was added first.
void HASH::Parse(const STRING& text)
{
    if (!text.Buffer)
        return;
    ITEMLIST keys, values;
    int badlines = 0;
    const char* p = text.Buffer;
    const char* end = text.Buffer + text.StrLen;
    for (;;) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* le = lf ? lf : end;
        size_t len = size_t(le - p);
        const char* line = p;
        // On the last line this points beyond the end, which is harmless only because every path
        // leaves the loop when last is set, before p is used again.
        p = le + 1;
        bool last = lf == nullptr;

        // The length is tested first, since line[0] need not belong to an empty line. A "#" line
        // is a comment unless its name runs straight up to the "=": "#key=x" is read, "#key =x" is
        // skipped.
        if (len == 0 || (len >= 2 && line[0] == '/' && line[1] == '/') ||
            (line[0] == '#' && !StartsNoCase(line, len, "#Handle=") && !StartsNoCase(line, len, "#Key="))) {
            if (last)
                break;
            continue;
        }
        // The line is text up to a zero byte: an "=" behind one is not seen.
        const char* zero = static_cast<const char*>(std::memchr(line, 0, len));
        size_t textlen = zero ? size_t(zero - line) : len;
        const char* eq = static_cast<const char*>(std::memchr(line, '=', textlen));
        if (!eq) {
            if (++badlines <= kLineReports) {
                char info[kInfoMax + 4];
                // Leaves room for the dots: a line of 2000 bytes is quoted as its first 1021 bytes
                // and "...", 1024 in all.
                size_t n = textlen < kInfoMax ? textlen : kInfoMax - 3;
                std::memcpy(info, line, n);
                std::strcpy(info + n, textlen > n ? "..." : "");
                FAIL_TEXT("item.Find(\"=\")", info);
            }
            if (last)
                break;
            continue;
        }
        size_t klen = size_t(eq - line);
        const char* v = eq + 1;
        // Counted to the end of the line, so the value may contain zero bytes and further "="
        // signs: "a=b=c" has the key "a" and the value "b=c".
        STRING_SIZE_T vlen = STRING_SIZE_T(le - v);

        STRING value;
        // A value in the form ={{...}} is Base64. For the line "k=={{TWFu}}" v is "={{TWFu}}", 9
        // bytes long, and the 4 bytes from v + 3 decode to "Man". The minimum of 5 keeps the
        // opening and closing marks from overlapping.
        if (vlen >= 5 && v[0] == '=' && v[1] == '{' && v[2] == '{' && v[vlen - 2] == '}' && v[vlen - 1] == '}') {
            value = STRING(v + 3, vlen - 5, STRING_DEFAULT_BLOCKSIZE, STRING_DEFAULT_CODEPAGE).FromBase64();
        } else if (std::memchr(v, '\\', size_t(vlen))) {
            value = STRING(STRING(v, vlen, STRING_DEFAULT_BLOCKSIZE, STRING_DEFAULT_CODEPAGE).Unescape(false));
        } else {
            // What Unescape would give: the same bytes, the block size of the source length.
            value = STRING(v, vlen, vlen > 0 ? vlen : STRING_DEFAULT_BLOCKSIZE, STRING_DEFAULT_CODEPAGE);
        }

        // "#Handle" and "#Key" set fields of the table and never become pairs in it.
        if (SameNoCase(line, klen, "#Handle")) {
            const char* t = value.Buffer ? value.Buffer : "";
            long h = std::strtol(t, nullptr, 10);
            // Where long has 64 bits this does the clamping, where it has 32 strtol has done so
            // already: 3000000000 becomes 2147483647 either way. Text that is no number gives 0.
            Handle = h > INT32_MAX ? INT32_MAX : h < INT32_MIN ? INT32_MIN : int32_t(h);
        } else if (SameNoCase(line, klen, "#Key")) {
            Key = static_cast<STRING&&>(value);
        } else {
            STRING* k = new (std::nothrow) STRING(line, STRING_SIZE_T(klen), 8, STRING_DEFAULT_CODEPAGE);
            STRING* s = k ? new (std::nothrow) STRING(static_cast<STRING&&>(value)) : nullptr;
            // Running out of memory ends the parse, but the pairs collected so far still go into
            // the table below.
            if (!s) {
                delete k;
                FAIL_TEXT("this->ppItems", "out of memory");
                break;
            }
            if (!keys.Add(k)) {
                delete s;
                FAIL_TEXT("this->ppItems", "out of memory");
                break;
            }
            if (!values.Add(s)) {
                // The key is already in its list, so it is taken out again: the two lists belong
                // together by index. The failed Add has deleted s itself.
                delete keys.Items[--keys.Count];
                FAIL_TEXT("this->ppItems", "out of memory");
                break;
            }
        }
        if (last)
            break;
    }
    if (badlines > kLineReports)
        Logit("HASH::Parse %d lines without \"=\" were skipped\n", badlines);

    HASHLOCK k(Keys);
    HASHLOCK v(Values);
    Fill(Keys, keys);
    Fill(Values, values);
    // Sort and the lookups pair Keys[i] with Values[i], so the counts must agree first. New pairs
    // were appended at the end, so trimming there spares the older ones.
    if (Keys.ItemCount != Values.ItemCount) {
        // Out of slots: keep the pairs that fit in both.
        while (Keys.ItemCount > Values.ItemCount)
            Keys.DeleteItem(Keys.ItemCount - 1);
        while (Values.ItemCount > Keys.ItemCount)
            Values.DeleteItem(Values.ItemCount - 1);
    }
    Sort();
}

// Binary search for the first key not less than key, which is also where a missing key belongs. In
// "a", "C", "d" both "b" and "c" give 1, but only "c" is found. The keys must be sorted by
// StrICmp, and the caller holds the lock of Keys.
int32_t HASH::LowerBound(const char* key, bool* found)
{
    int32_t lo = 0, hi = Keys.ItemCount;
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (StrICmp(KeyText(Keys.ppItems[mid]), key) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (found)
        *found = lo < Keys.ItemCount && StrICmp(KeyText(Keys.ppItems[lo]), key) == 0;
    return lo;
}

// Returns the value for key and adds an empty one when there is none, so even a plain lookup can
// grow the table. The reference is to the table's own STRING and must not be used after Remove,
// Load or an assignment has dropped that pair.
STRING& HASH::Get(const char* key)
{
    const char* k = KeyArg(key, "HASH::Get");
    HASHLOCK guard(Keys);
    bool found = false;
    int32_t pos = LowerBound(k, &found);
    if (found && pos < Values.ItemCount && Values.ppItems[pos])
        return *Values.ppItems[pos];
    // A locked table reports the unknown key; once Assert returns, the key is added all the same.
    if (LockTable) {
        char info[kInfoMax + 4];
        std::snprintf(info, sizeof(info), "%.*s", int(kInfoMax), k);
        FAIL_TEXT("!this->LockTable", info);
    }
    // Inserted where the search stopped: the table stays sorted.
    if (Keys.InsertItem(pos, STRING(k, 8, STRING_DEFAULT_CODEPAGE)) < 0)
        return ScratchValue();
    // Without its value the new key would shift every later pair by one, so it is removed again.
    if (Values.InsertItem(pos, STRING()) < 0) {
        Keys.DeleteItem(pos);
        return ScratchValue();
    }
    return *Values.ppItems[pos];
}

// The position holds only until the next insertion or removal; -1 means the key is not there.
int HASH::IndexOf(const char* key)
{
    const char* k = KeyArg(key, "HASH::IndexOf");
    // Under the lock too: a concurrent insertion may move the slots.
    HASHLOCK guard(Keys);
    bool found = false;
    int32_t pos = LowerBound(k, &found);
    return found ? int(pos) : -1;
}

// Removes one pair per call, the first of equal keys; with duplicates, a later Get finds the next
// one.
bool HASH::Remove(const char* key)
{
    const char* k = KeyArg(key, "HASH::Remove");
    HASHLOCK guard(Keys);
    bool found = false;
    int32_t pos = LowerBound(k, &found);
    if (!found)
        return false;
    Keys.DeleteItem(pos);
    if (pos < Values.ItemCount)
        Values.DeleteItem(pos);
    return true;
}

void HASH::Sort()
{
    HASHLOCK keys(Keys);
    HASHLOCK values(Values);
    int32_t n = Keys.ItemCount < Values.ItemCount ? Keys.ItemCount : Values.ItemCount;
    STRING** K = Keys.ppItems;
    STRING** V = Values.ppItems;
    // Looks for the first key smaller than the one before it. Equal neighbours count as ordered,
    // and tables of no or one pair leave at once.
    int32_t i = 1;
    while (i < n && StrICmp(KeyText(K[i]), KeyText(K[i - 1])) >= 0)
        ++i;
    if (i >= n)
        return;   // already in order, as files usually are

    ENTRY* order = static_cast<ENTRY*>(std::malloc(size_t(n) * sizeof(ENTRY)));
    STRING** tmp = static_cast<STRING**>(std::malloc(size_t(n) * sizeof(STRING*)));
    if (order && tmp) {
        for (int32_t j = 0; j < n; ++j)
            order[j] = ENTRY::Of(KeyText(K[j]), j);
        // Stable: equal keys keep their order.
        std::stable_sort(order, order + n);
        // Only pointers are moved, through tmp because K is still being read. The values then
        // follow the same order, which keeps each with its key.
        for (int32_t j = 0; j < n; ++j)
            tmp[j] = K[order[j].Index];
        std::memcpy(K, tmp, size_t(n) * sizeof(STRING*));
        for (int32_t j = 0; j < n; ++j)
            tmp[j] = V[order[j].Index];
        std::memcpy(V, tmp, size_t(n) * sizeof(STRING*));
    } else {
        // No memory to spare: insertion sort in place, stable as well.
        for (int32_t j = i; j < n; ++j) {
            // Everything before i is in order already, so the work starts there: for "b", "c", "a"
            // only "a" is moved, to the front. Key and value shift together, and the strict
            // comparison stops behind equal keys.
            STRING* k = K[j];
            STRING* v = V[j];
            int32_t m = j;
            while (m > 0 && StrICmp(KeyText(k), KeyText(K[m - 1])) < 0) {
                K[m] = K[m - 1];
                V[m] = V[m - 1];
                --m;
            }
            K[m] = k;
            V[m] = v;
        }
    }
    std::free(order);
    std::free(tmp);
}

STRINGARRAY HASH::GetKeys()
{
    HASHLOCK guard(Keys);
    // The copy is complete before guard releases the lock, so the caller's list is not touched by
    // later changes to the table.
    return STRINGARRAY(Keys);
}

// Replaces the whole table with the file's contents. The file is parsed into a separate table that
// is swapped in only after a successful read, so a failed load leaves the present pairs as they
// were.
bool HASH::Load(const char* path)
{
    const char* name = NullGuard(path, "HASH::Load");
    Logit("HASH::Load %s\n", name ? name : "");
    int err = 0;
    STRING text;
    bool ok = text.Load(path, "r");
    if (!ok) {
        err = errno ? errno : ENOENT;
    } else {
        HASH fresh(text);
        text.Clear();
        // A file that sets no key keeps the present one. Handle and LockTable are not carried
        // over: without a "#Handle=" line Handle becomes 0, and LockTable is always reset.
        if (fresh.Key.IsNull())
            fresh.Key = Key;
        Adopt(fresh);
    }
    Logit("HASH::Load returns %d, %s\n", ok ? 1 : 0, err ? std::strerror(err) : "<no error>");
    return ok;
}

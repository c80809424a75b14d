// STRINGARRAY: text lists split at separators or read from text files.
#include "core/stringarray.h"

#include "frame/orvex.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#ifdef _WIN32
#include <share.h>
#endif

namespace {

bool IsSeparator(const char* seps, char c) { return c != 0 && std::strchr(seps, c) != nullptr; }

// Readers deny writers, as every text file of ours is read.
FILE* OpenForReading(const char* path)
{
#ifdef _WIN32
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

    int lines = 0;
    errno = 0;
    FILE* f = path ? OpenForReading(path) : nullptr;
    int err = f ? 0 : (errno ? errno : ENOENT);
    if (f) {
        // Whole blocks, split at LF: lines of any length, embedded zero bytes kept.
        Lock();
        static const size_t kBlock = 32768;
        char* block = static_cast<char*>(std::malloc(kBlock));
        BINARY pending("", 0);
        auto insert = [&](const char* data, STRING_SIZE_T len) {
            STRING line(data, len, STRING_DEFAULT_BLOCKSIZE, STRING_DEFAULT_CODEPAGE);
            if (unescape)
                line = STRING(line.Unescape(false));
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
            if (got < kBlock)
                break;
        }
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

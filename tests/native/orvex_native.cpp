// Native stand-in for the frame's logging and assertions, so that the pure classes can be built
// and tested on the build machine (sanitizers, fuzzing). Understands "/LOGIT:name" (a plain file),
// "/LOGIT:STDERR", "/LOG:n", "/D:n" and "/LOGITCLOSE"; lines carry no stamp.
#include "frame/orvex.h"
#include "tests/native/orvex_native.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {
// Guards the log handle, level changes and the last-assert strings. The mutex is not recursive, so
// code holding it must not call Logit or Assert.
std::mutex gLock;
FILE* gLog = nullptr;
// The low four bits are a threshold, the higher bits a mask of categories.
unsigned gLevel = 0;
std::atomic<int> gAsserts{0};
std::string gLastCondition, gLastInfo;

// With gLevel 37 (32 + 5), level 3 passes and 6 exceeds the threshold; 35 passes because it shares
// bit 32, while 67 fails because bit 64 is not set.
bool LevelPasses(unsigned level)
{
    if ((level & 15) > (gLevel & 15))
        return false;
    if (level >= 16 && ((level & ~15u) & gLevel) == 0)
        return false;
    return true;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

// A text shorter than the prefix mismatches at its terminating zero, so the loop does not read
// past its end.
bool HasPrefix(const char* s, const char* prefix)
{
    for (; *prefix; ++s, ++prefix)
        if (Upper(*s) != Upper(*prefix))
            return false;
    return true;
}

bool SameText(const char* a, const char* b) { return HasPrefix(a, b) && std::strlen(a) == std::strlen(b); }
}  // namespace

int LogitV(unsigned level, const char* fmt, va_list args)
{
    std::lock_guard<std::mutex> guard(gLock);
    if (!gLog || !LevelPasses(level))
        return 0;
    if (std::strchr(fmt, '%'))
        std::vfprintf(gLog, fmt, args);
    else
        std::fputs(fmt, gLog);
    std::fflush(gLog);
    return 1;
}

int Logit(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    // Level 0 passes whatever gLevel holds, so only a missing log suppresses the line.
    int rc = LogitV(0, fmt, args);
    va_end(args);
    return rc;
}

int LogitIf(unsigned level, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    int rc = LogitV(level, fmt, args);
    va_end(args);
    return rc;
}

int LogitOption(const char* option)
{
    if (!option || (option[0] != '/' && option[0] != '-'))
        return 0;
    const char* o = option + 1;
    std::lock_guard<std::mutex> guard(gLock);
    if (HasPrefix(o, "LOGITCLOSE")) {
        if (gLog && gLog != stderr)
            std::fclose(gLog);
        gLog = nullptr;
        return 1;
    }
    if (HasPrefix(o, "LOGIT:")) {
        // stderr is borrowed, so only a file opened here is closed. If the new file cannot be
        // opened, gLog stays null and logging is off.
        if (gLog && gLog != stderr)
            std::fclose(gLog);
        const char* name = o + 6;
        gLog = SameText(name, "STDERR") ? stderr : std::fopen(name, "w");
        return gLog != nullptr;
    }
    if (HasPrefix(o, "LOG:") || HasPrefix(o, "D:")) {
        // Levels accumulate: "/LOG:1" followed by "/LOG:4" gives 5, and a later option cannot
        // lower the level. The matched prefix guarantees the colon.
        gLevel |= unsigned(std::strtoul(std::strchr(o, ':') + 1, nullptr, 10));
        return 1;
    }
    return 0;
}

bool LogitActive() { return gLog != nullptr; }
unsigned GetLogitLevel() { return gLevel; }

// Returns 1 even when the condition fails, so execution continues. Silent failures are still
// counted and recorded; only the message on stderr is dropped.
int Assert(int condition, const char* conditionText, const char* sourceFile, int line,
           const char* additionalInfo, int silent)
{
    if (condition)
        return 1;
    {
        std::lock_guard<std::mutex> guard(gLock);
        gLastCondition = conditionText ? conditionText : "";
        gLastInfo = additionalInfo ? additionalInfo : "";
        gAsserts++;
    }
    if (!silent && !std::getenv("ORVEX_QUIET_ASSERT"))
        std::fprintf(stderr, "ASSERT %s (%s:%d) %s\n", conditionText ? conditionText : "",
                     sourceFile ? sourceFile : "", line, additionalInfo ? additionalInfo : "");
    return 1;
}

int OrvexAssertCount() { return gAsserts.load(); }

std::string OrvexLastAssertCondition()
{
    // The lock is held while the string is copied, so a concurrent Assert cannot change it midway.
    std::lock_guard<std::mutex> guard(gLock);
    return gLastCondition;
}

std::string OrvexLastAssertInfo()
{
    std::lock_guard<std::mutex> guard(gLock);
    return gLastInfo;
}

// LOGIT, the diagnostic log; Assert; the crash-dump handler.
#include "core/win.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <io.h>

#include "core/asuser.h"
#include "core/osys_win32.h"
#include "core/osysfile.h"
#include "core/safefile.h"
#include "frame/libsearch.h"
#include "frame/orvex.h"
#include "frame/orvex_win32.h"
#include "frame/runmode.h"
#include "system/gzip.h"

#ifndef ORVEX_CRASHREPORT_SITE
#define ORVEX_CRASHREPORT_SITE ORVEX_WEB_SITE
#endif

namespace {

// State of the one log. FileActive is set only once Handle can be written to, and the two change
// together under Mutex as soon as that exists. Debugger output is a separate switch, which
// CloseLog leaves on.
struct LOGSTATE {
    char FileName[256];
    HANDLE Handle;
    bool FileActive;
    bool Debugger;
    bool Keep;
    bool Hard;
    bool ConsoleAllocated;
    bool StdHandle;   // a standard handle is borrowed, never closed
    MUTEXSEM* Mutex;
    double StartTime;
    bool Started;
};

// Plain data without constructors, so it is all zero before any static object is built: a log call
// made that early finds logging off and returns 0.
LOGSTATE Log;
// Two filters in one number: the low four bits are the highest level let through, the bits above
// are a mask of which one must match. LogitV applies both.
unsigned LogitLevel;
// Shared by all threads. WriteLine takes Log.Mutex before it fills the buffer, as two threads
// formatting here at once would mix their text.
char logitbuf[8192];
// Logging from inside a log call (the log mutex logs its own operations) would recurse without end.
thread_local bool InsideLogit;

// Leaves out only the box: a failed assertion still goes to the log and to assert.log.
bool NoAssert;
// Index into DumpKinds, where 0 also means that no crash handler was asked for.
// InstallCrashHandler raises it and never lowers it.
int DumpKind;
// Heap memory held back for the crash handler, which frees it first so that its strings can still
// be allocated when the heap is exhausted.
void* CrashReserve;
bool CrashTested;
bool DumpPossible;

// The position is the n of "/CRASHDUMP:n", so entries must keep their order: 1 is MINI, and 2,
// ORVEX, is what the bare option and "/LOGITHARD" ask for. Name becomes part of the dump's file
// name, Flags goes to MiniDumpWriteDump.
const struct {
    const char* Name;
    unsigned Flags;
} DumpKinds[5] = {
    {"TINY", 0x0}, {"MINI", 0x150}, {"ORVEX", 0x155}, {"MIDI", 0x325}, {"MAXI", 0x126},
};

// Ticks divided by ticks per second. The zero point is arbitrary, so only differences mean
// something. Without a usable counter the milliseconds of GetTickCount serve: 2500 gives 2.5.
double HighResSeconds()
{
    LARGE_INTEGER c, f;
    if (!QueryPerformanceCounter(&c) || !QueryPerformanceFrequency(&f) || f.QuadPart == 0)
        return GetTickCount() / 1000.0;
    return (double)c.QuadPart / (double)f.QuadPart;
}

bool StartsWithNoCase(const char* text, const char* prefix)
{
    size_t n = strlen(prefix);
    return _strnicmp(text, prefix, n) == 0;
}

// "/NAME" exactly or "/NAME:..." (the option with its leading '-' already made '/').
bool MatchExactOrColon(const char* opt, const char* name)
{
    // opt[n] is read only after n characters have matched, so at worst it is the terminating null.
    // "/LOGITCLOSE" does not match "/LOGIT", because opt[6] is 'C'.
    size_t n = strlen(name);
    return _strnicmp(opt, name, n) == 0 && (opt[n] == 0 || opt[n] == ':');
}

// Formats one line into logitbuf under the mutex and sends it to the file, the debugger or both.
// The callers have already decided that the line is wanted; a nested call on the same thread is
// dropped and returns 0.
int WriteLine(const char* fmt, va_list args)
{
    if (InsideLogit)
        return 0;
    InsideLogit = true;
    double t = HighResSeconds();
    // The first line ever written sets time zero. CloseLog does not reset it, so a log opened
    // later goes on counting from the same moment.
    if (!Log.Started) {
        Log.Started = true;
        Log.StartTime = t;
    }
    if (!Log.Mutex) {
        // Two threads may write their first line at once: one mutex must win, or lines would interleave.
        MUTEXSEM* made = new MUTEXSEM(false, nullptr);
        if (InterlockedCompareExchangePointer((void* volatile*)&Log.Mutex, made, nullptr) != nullptr)
            delete made;
    }
    // Waits without limit. If the wait fails, the line is written all the same, and ok keeps the
    // release below from giving back a mutex that is not held.
    bool ok = Log.Mutex->Obtain(-1);
    if (!ok) {
        // Assert logs its report through this same function, which would drop it while the flag is
        // set.
        InsideLogit = false;
        Assert(0, "ok", __FILE__, __LINE__, nullptr, 0);
        InsideLogit = true;
    }

    // Leaves 32 of the 8192 bytes free. Text cut at 8160 characters can still grow by one when its
    // line feed becomes "\r\n", and then needs the terminating null.
    const int limit = 8160;
    // Gives for example "[000.012:1a2b] ": seconds since the first line, then the low 16 bits of
    // the thread number. IsOurLog relies on the opening bracket and on the "] ".
    int howmany = snprintf(logitbuf, sizeof(logitbuf), "[%07.3lf:%04x] ", t - Log.StartTime,
                           (unsigned)(GetCurrentThreadId() & 0xFFFF));
    int room = limit - howmany;
    int n;
    if (strchr(fmt, '%'))
        n = vsnprintf(logitbuf + howmany, room + 1, fmt, args);
    else
        n = snprintf(logitbuf + howmany, room + 1, "%s", fmt);
    if (n < 0)
        n = 0;
    // The printf family returns the length the whole text would have had, not what was stored, so
    // a cut line must be brought back to room.
    if (n > room)
        n = room;
    howmany += n;
    // Only a line feed at the very end is turned into "\r\n"; those inside the text stay as they
    // are.
    if (howmany > 0 && logitbuf[howmany - 1] == '\n') {
        logitbuf[howmany - 1] = '\r';
        logitbuf[howmany++] = '\n';
    }
    logitbuf[howmany] = 0;
    if (!(howmany < (int)sizeof(logitbuf))) {
        InsideLogit = false;
        Assert(0, "howmany < sizeof(logitbuf)", __FILE__, __LINE__, nullptr, 0);
        InsideLogit = true;
        howmany = sizeof(logitbuf) - 1;
    }
    if (Log.FileActive && Log.Handle && Log.Handle != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(Log.Handle, logitbuf, (DWORD)howmany, &written, nullptr);
    }
    if (Log.Debugger)
        OutputDebugStringA(logitbuf);
    if (ok)
        Log.Mutex->Release();
    InsideLogit = false;
    return 1;
}

int Line(const char* fmt, ...)
{
    // Level 0 passes LogitV whatever LogitLevel holds, so the opening lines of a log cannot be
    // filtered away.
    va_list args;
    va_start(args, fmt);
    int rc = LogitV(0, fmt, args);
    va_end(args);
    return rc;
}

// Holds the writers off while the handle changes: a line half written on another thread must not go to a
// closed handle, or to a file that got the same handle value since. Bounded, so that closing at exit or in
// the crash handler cannot hang on a writer that will never finish.
bool LockWriters()
{
    // WriteLine creates the mutex before it writes, so without one no line has been written yet
    // and there is nobody to hold off.
    if (!Log.Mutex)
        return false;
    // The old value is put back rather than false: a fault inside a log call can bring the crash
    // handler here with the flag already set.
    bool inside = InsideLogit;
    InsideLogit = true;   // the mutex logs its own operations
    bool ok = Log.Mutex->Obtain(2000);
    InsideLogit = inside;
    return ok;
}

void UnlockWriters(bool locked)
{
    if (!locked)
        return;
    bool inside = InsideLogit;
    InsideLogit = true;
    Log.Mutex->Release();
    InsideLogit = inside;
}

void CloseLog()
{
    // Closing goes on even when the lock was not obtained within the two seconds; the result only
    // decides whether there is something to release.
    bool locked = LockWriters();
    Log.FileActive = false;
    // STDERR and CONSOLE use the process's own standard handles, which other code may still need.
    // Only a file opened by OpenLog is closed.
    if (Log.Handle && Log.Handle != INVALID_HANDLE_VALUE && !Log.StdHandle)
        CloseHandle(Log.Handle);
    Log.Handle = nullptr;
    Log.StdHandle = false;
    if (Log.ConsoleAllocated) {
        FreeConsole();
        Log.ConsoleAllocated = false;
    }
    UnlockWriters(locked);
    // The mutex stays: another thread may be waiting on it, and a handle closed under it would be
    // a use after free. It is created once and serves every later log.
}

// STRING's || joins texts. A program viewer.exe gives "VIEWER_" and so "Orvex_VIEWER_logit.log".
// Without a system folder the bare name is returned, which is relative to the current folder.
STRING DefaultLogName()
{
    if (OSYS::GetOSType() < 5)
        return STRING("logit.log");
    FILENAME self(OSYS::GetModulePath());
    STRING name = self.GetName();
    name.Strip('R', "/.");
    name.Replace(".exe", "_", false);
    name.Replace(".app", "_", false);
    name.ToUpper();
    STRING base = STRING("Orvex_") || name || "logit.log";
    STRING folder = OSYS::GetSystemPath(18);
    if (!folder.HasText())
        return base;
    return folder || base;
}

// An empty file, or one whose first line is the first line of a log.
bool IsOurLog(HANDLE h)
{
    // 63 characters are enough for the time stamp and the marker after it, and one byte stays for
    // the null that strstr needs. The read moves the file position, so the caller must set it
    // again.
    char head[64];
    DWORD n = 0;
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    if (!ReadFile(h, head, sizeof(head) - 1, &n, nullptr))
        return false;
    head[n] = 0;
    return n == 0 || (head[0] == '[' && strstr(head, "] Logging starts at ") != nullptr);
}

// Takes the option with its leading '/', and picks the target from the text after the colon or
// from DefaultLogName. Returns true even when nothing could be opened, as the option itself was
// recognised.
bool OpenLog(const char* opt)
{
    STRING target;
    const char* colon = strchr(opt, ':');
    if (colon && colon[1])
        target = colon + 1;
    else
        target = DefaultLogName();

    // The old log goes first: it may be the very file about to be opened, and its handle would be
    // lost when Log.Handle is overwritten.
    if (Log.FileActive)
        CloseLog();

    // The name is made of the time, the milliseconds and the process number, so that runs do not
    // share a log. With f = 10000000 and c = 25500000 the remainder is 5500000, which gives 550
    // ms.
    if (target == "UNIQUE") {
        int64_t c = 0, f = 1;
        OSYS::GetHighResCounter(&c, &f);
        long ms = f ? (long)((c % f) * 1000 / f) : 0;
        target.Format("LOGIT_%lu_%d_%X.log", (unsigned long)time(nullptr), (int)ms,
                      (unsigned)GetCurrentProcessId());
    }
    // Keep appends to an existing log instead of emptying it. Hard writes through the system's
    // cache, so that the last lines before a crash reach the disk.
    Log.Keep = StartsWithNoCase(opt, "/LOGITKEEP");
    Log.Hard = StartsWithNoCase(opt, "/LOGITHARD");

    HANDLE h = nullptr;
    Log.StdHandle = false;
    if (target == "STDERR") {
        h = GetStdHandle(STD_ERROR_HANDLE);
        Log.StdHandle = true;
    } else if (target == "CONSOLE") {
        // AllocConsole fails when the process already has a console. That one is then used, and
        // CloseLog does not free it because ConsoleAllocated stays false.
        if (AllocConsole())
            Log.ConsoleAllocated = true;
        h = GetStdHandle(STD_OUTPUT_HANDLE);
        Log.StdHandle = true;
    } else {
        bool existed = false;
        h = (HANDLE)OpenPlainFileForWriting(target, SAFEOPEN_APPEND, Log.Hard ? FILE_FLAG_WRITE_THROUGH : 0, &existed);
        // Reached only for a file that was there before and is not to be kept. A new file needs no
        // check, and "/LOGITKEEP" appends whatever the content is.
        if (h != INVALID_HANDLE_VALUE && existed && !Log.Keep) {
            // Only a log of ours starts again empty: a file of another kind under the name is nobody's log.
            if (IsOurLog(h)) {
                SetFilePointer(h, 0, nullptr, FILE_BEGIN);
                SetEndOfFile(h);
            } else {
                CloseHandle(h);
                h = INVALID_HANDLE_VALUE;
            }
        }
    }
    if (!h || h == INVALID_HANDLE_VALUE) {
        // A log that cannot be created leaves logging off, silently; the crash handler is asked for all the same.
        if (Log.ConsoleAllocated) {
            FreeConsole();
            Log.ConsoleAllocated = false;
        }
        if (Log.Hard)
            InstallCrashHandler(2);
        return true;
    }
    // Handle is set before FileActive, both under the lock, so a writer that holds the mutex never
    // finds an active log without its handle.
    bool locked = LockWriters();
    snprintf(Log.FileName, sizeof(Log.FileName), "%s", target.Text());
    Log.Handle = h;
    Log.FileActive = true;
    UnlockWriters(locked);

    // IsOurLog looks for "] Logging starts at " in the first line. Change the wording here and
    // there together, or the next run will refuse to reuse its own log.
    Line("Logging starts at %s %s\n", OSYS::DateText().Text(), OSYS::TimeText().Text());
    FILENAME self(OSYS::GetModulePath());
    WIN32_FILE_ATTRIBUTE_DATA fad;
    unsigned long size = 0;
    STRING modified("<N/A>");
    if (GetFileAttributesExA(self, GetFileExInfoStandard, &fad)) {
        size = fad.nFileSizeLow;
        // The two 32-bit halves are joined here before the division. A value of 116444736000000000
        // becomes 11644473600 seconds, and so 0, the start of 1970.
        ULARGE_INTEGER u;
        u.LowPart = fad.ftLastWriteTime.dwLowDateTime;
        u.HighPart = fad.ftLastWriteTime.dwHighDateTime;
        // FILETIME counts 100 ns from 1601; the text wants seconds since 1970.
        int64_t secs = (int64_t)(u.QuadPart / 10000000ULL) - 11644473600LL;
        modified = OSYS::DateTimeText(secs);
    }
    Line("Running as %s (%lu bytes, %s)\n", self.Text(), size, modified.Text());
    if (Log.Hard)
        InstallCrashHandler(2);
    return true;
}

void Tone(int hz, int ms) { Beep(hz, ms); }

// tones holds count pairs of frequency and duration. Beep returns when the tone has ended, so the
// caller waits for the whole tune.
void PlayTones(const int* tones, int count)
{
    // Two 880 Hz tones in a row get a pause of 100 ms so that they are heard as two; other
    // neighbours get 10 ms. The F6 tune pauses 10, 10 and 100.
    for (int i = 0; i < count; i++) {
        if (i > 0)
            Sleep(tones[2 * i] == 880 && tones[2 * (i - 1)] == 880 ? 100 : 10);
        Tone(tones[2 * i], tones[2 * i + 1]);
    }
}

} // namespace

int LogitV(unsigned level, const char* fmt, va_list args)
{
    if (!Log.FileActive && !Log.Debugger)
        return 0;
    // Level 0 always passes. With LogitLevel 0x25, level 5 passes and 6 does not; 0x22 passes
    // because 2 <= 5 and bit 0x20 is set, while 0x40 fails on the mask.
    if (level) {
        if ((level & 0xF) > (LogitLevel & 0xF))
            return 0;
        if (level >= 16 && ((level & ~0xFu) & LogitLevel) == 0)
            return 0;
    }
    if (!fmt)
        fmt = "<NULL>";
    return WriteLine(fmt, args);
}

int Logit(const char* fmt, ...)
{
    // Tested before the argument list is touched, so that a call costs next to nothing while
    // logging is off.
    if (!Log.FileActive && !Log.Debugger)
        return 0;
    va_list args;
    va_start(args, fmt);
    int rc = LogitV(0, fmt, args);
    va_end(args);
    return rc;
}

int LogitIf(unsigned level, const char* fmt, ...)
{
    if (!Log.FileActive && !Log.Debugger)
        return 0;
    va_list args;
    va_start(args, fmt);
    int rc = LogitV(level, fmt, args);
    va_end(args);
    return rc;
}

bool LogitActive() { return Log.FileActive || Log.Debugger; }
unsigned GetLogitLevel() { return LogitLevel; }

int LogitOption(const char* option)
{
    if (!option || (option[0] != '/' && option[0] != '-'))
        return 0;
    // Both spellings become '/', so the comparisons below need only one form. An option longer
    // than 299 characters is cut.
    char opt[300];
    snprintf(opt, sizeof(opt), "/%s", option + 1);

    if (MatchExactOrColon(opt, "/LOGIT") || MatchExactOrColon(opt, "/LOGITKEEP") ||
        MatchExactOrColon(opt, "/LOGITHARD"))
        return OpenLog(opt) ? 1 : 0;
    if (_stricmp(opt, "/LOGDEBUG") == 0 || _stricmp(opt, "/LOGDBG") == 0) {
        Log.Debugger = true;
        return 1;
    }
    if (StartsWithNoCase(opt, "/LOG:") || StartsWithNoCase(opt, "/D:")) {
        bool log = StartsWithNoCase(opt, "/LOG:");
        // Values are added bit by bit and never taken away: "/LOG:5" followed by "/LOG:16" gives
        // 21, but 5 followed by 2 gives 7. The number is read as decimal.
        LogitLevel |= (unsigned)strtoul(strchr(opt, ':') + 1, nullptr, 10);
        // "/LOG:" also opens the default log if no file is active, while "/D:" only changes the
        // level.
        if (log && !Log.FileActive)
            OpenLog("/LOGIT");
        Logit("LogitLevel %08x\n", LogitLevel);
        return 1;
    }
    if (_stricmp(opt, "/LOGITCLOSE") == 0) {
        CloseLog();
        return 1;
    }
    if (_stricmp(opt, "/NOASSERT") == 0) {
        // A switch, not a setting: giving the option twice brings the boxes back.
        NoAssert = !NoAssert;
        return 1;
    }
    if (StartsWithNoCase(opt, "/CRASHDUMP")) {
        const char* rest = opt + strlen("/CRASHDUMP");
        // The bare option means kind 2. "/CRASHDUMP:0" installs nothing by itself, and a lower
        // kind than the one already recorded has no effect.
        int kind = 2;
        if (*rest == ':')
            kind = atoi(rest + 1);
        InstallCrashHandler(kind);
        return 1;
    }
    return 0;
}

int LogitHotkeys(unsigned message, uintptr_t wparam, intptr_t lparam)
{
    unsigned key;
    if (message == WM_KEYDOWN)
        key = (unsigned)wparam;
    else if (message == WM_NOTIFY && lparam && ((NMHDR*)lparam)->code == (UINT)LVN_KEYDOWN)
        key = ((NMLVKEYDOWN*)lparam)->wVKey;
    else
        return 0;
    // GetKeyState is negative while a key is down, so Ctrl and Shift must be held and Alt must
    // not. Returning 0 leaves the key to the caller.
    if (GetKeyState(VK_CONTROL) >= 0 || GetKeyState(VK_SHIFT) >= 0 || GetKeyState(VK_MENU) < 0)
        return 0;
    static const int f5[] = {440, 200, 660, 100, 880, 100};
    static const int f6[] = {440, 200, 660, 100, 880, 100, 880, 100};
    static const int f7[] = {440, 200, 660, 100, 880, 100, 880, 100, 880, 100};
    static const int f8[] = {880, 100, 660, 100, 440, 100};
    static const int f9[] = {880, 100, 660, 100, 440, 100, 440, 100, 440, 100};
    switch (key) {
    case VK_F5:
        PlayTones(f5, 3);
        // Pressed again on the default log, this closes the file and starts it empty, as IsOurLog
        // recognises it.
        LogitOption("/LOGIT");
        return 1;
    case VK_F6:
        PlayTones(f6, 4);
        LogitOption("/LOGITHARD");
        return 1;
    case VK_F7:
        PlayTones(f7, 5);
        LogitOption("/LOGIT:CONSOLE");
        return 1;
    case VK_F8:
        PlayTones(f8, 3);
        LogitOption("/LOGITCLOSE");
        return 1;
    case VK_F9:
        PlayTones(f9, 5);
        // The crash test: a real fault, so that the installed handler is exercised end to end.
        RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
        return 1;
    }
    return 0;
}

// ---- assertions --------------------------------------------------------------------------------------------

bool AssertBoxesOff() { return NoAssert; }

namespace {
ASSERTOBSERVER AssertObserver;
}

void SetAssertObserver(ASSERTOBSERVER observer) { AssertObserver = observer; }

int Assert(int condition, const char* conditionText, const char* sourceFile, int line, const char* additionalInfo,
           int silent)
{
    if (condition)
        return 1;
    // Must come first: the observer, the logging and the file calls below can all change the
    // thread's last error. Both returning paths put it back, so an assertion does not disturb the
    // caller's own error handling.
    DWORD lasterror = GetLastError();
    if (AssertObserver)
        AssertObserver(conditionText, sourceFile, line, additionalInfo);
    STRING title = AppMaker || " " || AppName || " (" || AppVersion || ")";
    STRING errortext("");
    if (lasterror != 0)
        errortext = OSYS::GetLastErrorString((long)lasterror);

    // Keeps what follows the last separator, so "C:\src\frame\orvex.cpp" is reported as
    // "orvex.cpp".
    const char* location = sourceFile ? sourceFile : "<null>";
    for (const char* p = location; *p; p++)
        if (*p == ':' || *p == '/' || *p == '\\')
            location = p + 1;

    STRING details;
    details.Format(IsGerman() ? "    Bedingung: %s\n    Datei: %s Zeile %d\n    Code : %dL (%s)\n    Info : %s\n"
                              : "    Condition: %s\n    Location : %s line %d\n    Last Err.: %dL (%s)\n    Add. Info: %s\n",
                   conditionText ? conditionText : "<null>", location, line, (int)lasterror, errortext.Text(),
                   additionalInfo ? additionalInfo : "<null>");
    Logit("*** ASSERTION FAILED: \n%s\n", details.Text());

    // In the program's folder, which others may write: appended to, never through a link.
    HANDLE f = (HANDLE)OpenPlainFileForWriting("assert.log", SAFEOPEN_APPEND);
    if (f != INVALID_HANDLE_VALUE) {
        STRING entry;
        entry.Format("--- %s --- %s %s ---\n\n%s\n\n", title.Text(), OSYS::DateText().Text(), OSYS::TimeText().Text(),
                     details.Text());
        // WriteFile does not translate line ends. details keeps its plain "\n" for the box below.
        entry.Replace("\n", "\r\n", true);
        DWORD written = 0;
        WriteFile(f, entry.Text(), (DWORD)entry.StrLen, &written, nullptr);
        CloseHandle(f);
    }
    // The report is already in both logs here; only the question to the user is skipped.
    if (NoAssert || silent) {
        SetLastError(lasterror);
        return 1;
    }

    STRING message;
    message.Format(IsGerman()
                       ? "Es ist eine unerwartete Situation aufgetreten.\n\nBitte melden Sie die Umstaende des Fehlers und "
                         "die folgenden\nInformationen an uns (siehe auch Datei assert.log im Ordner,\nin dem das "
                         "Programm installiert wurde):\n\n%s\nWollen Sie jetzt versuchen mit dem Programm fortzufahren?"
                       : "An unexpected condition has been encountered.\n\nPlease contact us via our web site and "
                         "\nprovide the following information (logged \nin the assert.log file in the program's "
                         "\ninstallation folder):\n\n%s\nDo you want to try to continue with the program?",
                   details.Text());
    STRING caption = title || " / " || OSYS::GetTimeText();
    int answer = MessageBoxA(nullptr, message, caption, MB_YESNO | MB_ICONERROR);
    if (answer == IDNO) {
        Logit("Assert: the user chose to stop the program\n");
        // With a dump kind set, the exception leads to WriteDumpToFileHandler, so that the state
        // at the assertion can be saved. Otherwise the log is closed and the process ends at once
        // with code 3, without the releases of FrameExit.
        if (DumpKind > 0)
            RaiseException(0xE0000A55, EXCEPTION_NONCONTINUABLE, 0, nullptr);
        LogitOption("/LOGITCLOSE");
        TerminateProcess(GetCurrentProcess(), 3);
    }
    SetLastError(lasterror);
    return 1;
}

// ---- crash dumps -------------------------------------------------------------------------------------------

typedef BOOL(WINAPI* PFNMINIDUMPWRITEDUMP)(HANDLE, DWORD, HANDLE, int, void*, void*, void*);

namespace {

// Packed to 4 bytes as the debug help library declares it: on 64-bit the pointer sits at offset 4, and a
// naturally aligned copy hands the library a pointer made of padding.
#pragma pack(push, 4)
struct MINIDUMP_EXCEPTION_INFO {
    DWORD ThreadId;
    EXCEPTION_POINTERS* ExceptionPointers;
    // FALSE, as the handler passes it, says that the pointers belong to the process that calls
    // MiniDumpWriteDump.
    BOOL ClientPointers;
};
#pragma pack(pop)
static_assert(offsetof(MINIDUMP_EXCEPTION_INFO, ExceptionPointers) == 4, "layout of the debug help library");

} // namespace

long __stdcall WriteDumpToFileHandler(EXCEPTION_POINTERS* info);

int GetDumpKind() { return DumpKind; }

void InstallCrashHandler(int kind)
{
    if (!CrashTested) {
        CrashTested = true;
        // Only whether the system's debug help library is there: it is loaded when a dump is written.
        STRING dbghelp = SystemLibraryPath("dbghelp.dll");
        DumpPossible = dbghelp.HasText() && FILENAME(dbghelp).Exists();
        if (IsDebuggerPresent())
            LogitIf(14, "Not setting crash logger ExceptionHandler when debugging\n");
    }
    // The highest kind wins whatever the order of the options: 4 followed by 2 stays 4. Kind 0, as
    // passed at program start, leaves DumpKind alone and installs nothing.
    if (kind > DumpKind)
        DumpKind = kind;
    if (DumpKind == 0)
        return;
    // Allocated now, as it may no longer be possible at the time of the fault. Later calls keep
    // the block they find.
    if (!CrashReserve)
        CrashReserve = malloc(64 * 1024);
    SetUnhandledExceptionFilter(WriteDumpToFileHandler);
}

void FreeCrashReserve()
{
    free(CrashReserve);
    CrashReserve = nullptr;
}

long __stdcall WriteDumpToFileHandler(EXCEPTION_POINTERS* info)
{
    // A fault inside the handler (in the dump writer, say) comes back here on the same thread: end the
    // process then instead of asking again, and again.
    static volatile LONG handlerThread;
    // The first entry exchanges 0 for the thread's number and gets 0 back. A second entry on that
    // thread gets its own number back and leaves.
    LONG self = (LONG)GetCurrentThreadId();
    if (InterlockedCompareExchange(&handlerThread, self, 0) == self)
        return EXCEPTION_EXECUTE_HANDLER;
    Logit("ORVEXAPP::WriteDumpToFileHandler entered\n");
    FreeCrashReserve();

    // Without the dump writer the fault is passed on to the system's own handling. Once the user
    // has been asked, the handler ends the process itself, whether the answer was yes or no.
    long result = EXCEPTION_CONTINUE_SEARCH;
    STRING folder = OSYS::GetSystemPath(8);
    bool offerUpload = true;
    if (!folder.HasText()) {
        folder = ProgramDir;
        offerUpload = false;
    }
    folder.Strip('R', "\\");

    // AppName "Viewer" and AppVersion "1.25" give "VIEWER125"; the dots go because they separate
    // the parts of the file name.
    STRING base = AppName || AppVersion;
    base.Replace(".", "", true);
    base.ToUpper();
    STRING user = OSYS::GetUserName();
    user.Replace(" ", "_", true);
    // DumpKind has no upper limit, so the remainder keeps the index inside the table: 7 uses entry
    // 2.
    const char* kindname = DumpKinds[DumpKind % 5].Name;

    HMODULE dbghelp = (HMODULE)LoadSystemLibrary("dbghelp.dll");
    FARPROC proc = dbghelp ? GetProcAddress(dbghelp, "MiniDumpWriteDump") : nullptr;
    if (!dbghelp || !proc) {
        Logit("ORVEXAPP::WriteDumpToFileHandler failed to load dll or proc address (%08x/%08x)\n",
              (unsigned)(uintptr_t)dbghelp, (unsigned)(uintptr_t)proc);
    } else {
        STRING name, path;
        // The first name carries no number, the next ones 1 to 99 after the user name. The packed
        // name is tested too, since a dump that was compressed has left only its ".gz" behind.
        for (int n = 0; n < 100; n++) {
            name.Format("Orvex.CrashInfo.%s.%s%s.%s.dmp", base.Text(), user.Text(),
                        n ? STRING(n).Text() : "", kindname);
            path = folder || "\\" || name;
            if (!FILENAME(path).Exists() && !FILENAME(path || ".gz").Exists())
                break;
        }
        STRING message;
        message.Format(IsGerman()
                           ? "Das Programm %s hat einen Fehler verursacht und muss beendet werden.\n\nSie k\xf6nnen eine "
                             "Datei mit Crash-Informationen erzeugen und diese dann\nper Web-Upload oder Email an Orvex "
                             "senden.\n\n Filename: %s\n (im Ordner '%s')\n\nWollen Sie die Crash-Informationen erzeugen "
                             "und an Orvex senden(zum Upload \xf6\x66\x66net sich ein Web-Formular)?"
                           : "The program %s has encountered an error and will be terminated.\n\nYou can choose to "
                             "create a file containing crash-debugging information,\nwhich you can then upload or email "
                             "to Orvex.\n\n Filename: %s\n (in folder '%s')\n\nDo you now want to create and send the "
                             "crash-information (a web browser will open with an upload form to send the file)?",
                       base.Text(), name.Text(), folder.Text());
        if (YesNoMsgBox(nullptr, AppName, message)) {
            // A name nobody took yet, never through a link: the desktop is the user's to change.
            HANDLE h = (HANDLE)OpenPlainFileForWriting(path, SAFEOPEN_NEW);
            if (h != INVALID_HANDLE_VALUE) {
                // The filter runs on the thread that faulted, so the current thread number is the
                // one that belongs to info.
                MINIDUMP_EXCEPTION_INFO mei = {GetCurrentThreadId(), info, FALSE};
                ((PFNMINIDUMPWRITEDUMP)(void*)proc)(GetCurrentProcess(), GetCurrentProcessId(), h,
                                                    (int)DumpKinds[DumpKind % 5].Flags, info ? &mei : nullptr,
                                                    nullptr, nullptr);
                // Closed before packing, because GzipFileToDescriptor opens the dump again by its
                // path.
                CloseHandle(h);
                STRING gz = path || ".gz";
                HANDLE packed = (HANDLE)OpenPlainFileForWriting(gz, SAFEOPEN_NEW);
                // On success the descriptor owns the handle, which must then not be closed
                // directly. Only when no descriptor could be made does the handle still belong to
                // this function.
                int fd = packed != INVALID_HANDLE_VALUE ? _open_osfhandle((intptr_t)packed, _O_WRONLY | _O_BINARY) : -1;
                if (fd < 0 && packed != INVALID_HANDLE_VALUE)
                    CloseHandle(packed);
                // The raw dump is deleted only after packing has reported success; otherwise it
                // remains as the one copy.
                if (GzipFileToDescriptor(path, fd))
                    DeleteFileA(path);
                Logit("ORVEXAPP::WriteDumpToFileHandler dump file written (%s)\n", path.Text());
                if (offerUpload && !Unattended()) {
                    STRING address = STRING(ORVEX_CRASHREPORT_SITE) || "/common/crashreport.php?filename=" || name;
                    if (IsGerman())
                        address.Append("&html=htm");
                    // The user's browser, with the user's rights.
                    StartAsSignedInUser(address, nullptr, nullptr);
                }
            }
        }
        result = EXCEPTION_EXECUTE_HANDLER;
    }
    if (dbghelp)
        FreeLibrary(dbghelp);
    Logit("ORVEXAPP::WriteDumpToFileHandler finished\n");
    LogitOption("/LOGITCLOSE");
    return result;
}

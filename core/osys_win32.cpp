// OSYS system services, message boxes, DLLINTERFACE and the synchronisation objects.
#include "core/win.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include <shlobj.h>

#include "core/osys_win32.h"
#include "frame/orvex.h"
#include "frame/orvex_win32.h"

namespace {

// Handles go into "%08x" log fields; on 64-bit builds only their low half is shown.
inline unsigned Hx(const void* h) { return (unsigned)(uintptr_t)h; }

// Keeps null texts out of "%s", where passing null is undefined.
inline const char* Txt(const char* p) { return p ? p : "<NULL>"; }

const char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

} // namespace

// ---- system information ------------------------------------------------------------------------------------

int OSYS::GetOSType()
{
    // Maps the version to a small ordered number: 0 for systems not of the NT line, 1 for NT
    // before 5.0, 2 for 5.0, 3 for 5.1, 4 for 5.2 and later 5.x, 5 for 6.0 and up. Callers compare
    // it with "<", so the order matters.
    OSVERSIONINFOA vi;
    memset(&vi, 0, sizeof(vi));
    vi.dwOSVersionInfoSize = sizeof(vi);
    if (!GetVersionExA(&vi)) {
        // Only very old systems lack the call; the NT line answers it everywhere else.
        LogitIf(1, "OSYS::GetOSType %d.%d\n", 0, 0);
        return 5;
    }
    LogitIf(1, "OSYS::GetOSType %d.%d\n", (int)vi.dwMajorVersion, (int)vi.dwMinorVersion);
    if (vi.dwPlatformId != VER_PLATFORM_WIN32_NT)
        return 0;
    if (vi.dwMajorVersion >= 6)
        return 5;
    if (vi.dwMajorVersion == 5) {
        if (vi.dwMinorVersion >= 2)
            return 4;
        return vi.dwMinorVersion == 1 ? 3 : 2;
    }
    return 1;
}

STRING OSYS::GetSystemPath(int number)
{
    // The number picks a registry value, by default below the user's Shell Folders key. The answer
    // ends in a backslash so that a file name can be appended directly; an unknown number or a
    // failed lookup is asserted and gives an empty text.
    HKEY root = HKEY_CURRENT_USER;
    const char* key = kShellFolders;
    const char* value = nullptr;
    switch (number) {
    case 0: value = "Programs"; break;
    case 1: value = "Startup"; break;
    case 2:
        // The one case that changes the key as well, which also keeps it out of the shell fallback
        // further down.
        root = HKEY_LOCAL_MACHINE;
        key = "Software\\Microsoft\\Windows\\CurrentVersion";
        value = "ProgramFilesDir";
        break;
    case 5: value = "AppData"; break;
    case 6:
    case 14:
    case 18: value = "Personal"; break;
    case 7: value = "My Pictures"; break;
    case 8: value = "Desktop"; break;
    case 9: value = "SendTo"; break;
    case 10: root = HKEY_LOCAL_MACHINE; value = "Common Programs"; break;
    case 11: root = HKEY_LOCAL_MACHINE; value = "Common Startup"; break;
    case 12:
        root = HKEY_LOCAL_MACHINE;
        value = GetOSType() == 0 ? "Common AppData" : "Common Documents";
        break;
    case 13: root = HKEY_LOCAL_MACHINE; value = "Common AppData"; break;
    default:
        Assert(0, "FALSE", __FILE__, __LINE__, nullptr, 0);
        return STRING();
    }

    char raw[1024];
    char expanded[1024];
    HKEY hkey = nullptr;
    LONG rc = RegOpenKeyExA(root, key, 0, KEY_READ, &hkey);
    if (rc == ERROR_SUCCESS) {
        DWORD type = 0;
        // One byte is held back so that the terminator added below has room even when the data
        // fills the buffer.
        DWORD size = sizeof(raw) - 1;
        rc = RegQueryValueExA(hkey, value, nullptr, &type, (BYTE*)raw, &size);
        RegCloseKey(hkey);
        // Data of another type, a number for instance, must not be read as a path.
        if (rc == ERROR_SUCCESS && type != REG_SZ && type != REG_EXPAND_SZ)
            rc = ERROR_INVALID_DATA;
        if (rc == ERROR_SUCCESS) {
            // Registry data need not carry its terminator.
            raw[size < sizeof(raw) ? size : sizeof(raw) - 1] = 0;
            // The returned count includes the terminator; a count above the buffer size is the
            // size needed, which means the result was not stored in full.
            DWORD n = ExpandEnvironmentStringsA(raw, expanded, sizeof(expanded) - 1);
            if (n == 0 || n > sizeof(expanded) - 1)
                rc = ERROR_INSUFFICIENT_BUFFER;
            else if (!expanded[0])
                rc = ERROR_INVALID_DATA;   // no folder: "\" alone would name the root of the drive
        }
    }
    // Only a missing key or value leads here. Other errors, such as refused access or a wrong
    // type, go straight to the assertion. Comparing the key pointer is enough because key either
    // still points to kShellFolders or was replaced in case 2.
    if (rc == ERROR_FILE_NOT_FOUND && key == kShellFolders) {
        // The shell writes these values only once some program has asked it for the folder: ask it too.
        int csidl = -1;
        switch (number) {
        case 0: csidl = CSIDL_PROGRAMS; break;
        case 1: csidl = CSIDL_STARTUP; break;
        case 5: csidl = CSIDL_APPDATA; break;
        case 6:
        case 14:
        case 18: csidl = CSIDL_PERSONAL; break;
        case 7: csidl = CSIDL_MYPICTURES; break;
        case 8: csidl = CSIDL_DESKTOPDIRECTORY; break;
        case 9: csidl = CSIDL_SENDTO; break;
        case 10: csidl = CSIDL_COMMON_PROGRAMS; break;
        case 11: csidl = CSIDL_COMMON_STARTUP; break;
        case 12: csidl = CSIDL_COMMON_DOCUMENTS; break;
        case 13: csidl = CSIDL_COMMON_APPDATA; break;
        }
        // The shell writes at most MAX_PATH characters, which fit in expanded, so both sources
        // join in the same buffer for the code below.
        if (csidl >= 0 && SUCCEEDED(SHGetFolderPathA(nullptr, csidl, nullptr, 0, expanded)) && expanded[0])
            rc = ERROR_SUCCESS;
    }
    if (rc != ERROR_SUCCESS) {
        char info[40];
        snprintf(info, sizeof(info), "GetSystemPath %d", number);
        Assert(0, "rc==ERROR_SUCCESS", __FILE__, __LINE__, info, 1);
        return STRING();
    }
    STRING path(expanded);
    // A drive root such as "D:\" already ends in a backslash and must not get a second one.
    if (!path.HasText() || path[path.Length() - 1] != '\\')
        path.Append("\\");
    return path;
}

STRING OSYS::GetOwnSystemFolder()
{
    // Looked up at run time: systems older than 64-bit Windows lack both.
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    // Answers with the system folder that matches this process's own bitness. A 32-bit process on
    // 64-bit Windows gets the WOW64 folder by its real name, instead of the System32 name that the
    // system redirects for it.
    typedef BOOL(WINAPI * PFNISWOW64PROCESS)(HANDLE, PBOOL);
    typedef UINT(WINAPI * PFNGETSYSTEMWOW64DIRECTORYA)(LPSTR, UINT);
    PFNISWOW64PROCESS iswow64 = reinterpret_cast<PFNISWOW64PROCESS>(
        reinterpret_cast<uintptr_t>(kernel ? GetProcAddress(kernel, "IsWow64Process") : nullptr));
    PFNGETSYSTEMWOW64DIRECTORYA wow64folder = reinterpret_cast<PFNGETSYSTEMWOW64DIRECTORYA>(
        reinterpret_cast<uintptr_t>(kernel ? GetProcAddress(kernel, "GetSystemWow64DirectoryA") : nullptr));
    char folder[MAX_PATH + 1] = "";
    BOOL wow64 = FALSE;
    UINT n = 0;
    // Both functions must exist, the query must succeed and the process must really run under
    // WOW64; in every other case the ordinary system folder is the right one.
    if (iswow64 && wow64folder && iswow64(GetCurrentProcess(), &wow64) && wow64)
        n = wow64folder(folder, sizeof(folder));
    else
        n = GetSystemDirectoryA(folder, sizeof(folder));
    // A length that does not fit is returned as the size needed, so n at or above the buffer size
    // means the folder was not stored.
    if (n == 0 || n >= sizeof(folder))
        return STRING("");
    return STRING(folder);
}

STRING OSYS::GetUserName()
{
    char name[256];
    DWORD size = sizeof(name);
    // A failure gives an empty text here, while GetComputerName answers "<N/A>".
    if (!GetUserNameA(name, &size))
        return STRING();
    name[sizeof(name) - 1] = 0;
    return STRING(name);
}

STRING OSYS::GetComputerName()
{
    char name[256];
    DWORD size = sizeof(name);
    if (!GetComputerNameA(name, &size))
        return STRING("<N/A>");
    name[sizeof(name) - 1] = 0;
    return STRING(name);
}

STRING OSYS::GetModulePath()
{
    // A cut-off program path would name another file, so the buffer grows until the path fits.
    DWORD size = MAX_PATH;
    // Six attempts grow the buffer from 260 to 1040, 4160, 16640, 66560 and 266240 characters,
    // beyond the longest path Windows allows.
    for (int attempt = 0; attempt < 6; attempt++) {
        char* buf = new (std::nothrow) char[size];
        if (!buf)
            break;
        DWORD n = GetModuleFileNameA(nullptr, buf, size);
        // A cut path is reported as n equal to size, so only a smaller n proves that the whole
        // path is there. Zero is a real failure, and a larger buffer would not help.
        if (n > 0 && n < size) {
            STRING path(buf);
            delete[] buf;
            return path;
        }
        delete[] buf;
        if (n == 0)
            break;
        size *= 4;
    }
    return STRING();
}

bool OSYS::OpenDocument(const char* document, OSWINDOW owner)
{
    char cwd[MAX_PATH + 1];
    DWORD n = GetCurrentDirectoryA(sizeof(cwd), cwd);
    // Without a usable current folder null is passed, which leaves the choice to the shell.
    const char* folder = (n > 0 && n < sizeof(cwd)) ? cwd : nullptr;
    HINSTANCE rc = ShellExecuteA((HWND)owner, "open", document, nullptr, folder, SW_SHOWNORMAL);
    // ShellExecute returns no real instance handle: values above 32 mean success, lower ones are
    // error codes.
    bool ok = (intptr_t)rc > 32;
    Logit("OSYS::OpenDocument %s returns %d\n", Txt(document), ok ? 1 : 0);
    return ok;
}

STRING OSYS::GetLastErrorString(long code)
{
    // The thread's last error is read before any other system call here can overwrite it. For the
    // same reason a caller relying on OSYS_LASTERROR must call this directly after the failure.
    DWORD error = code == OSYS_LASTERROR ? GetLastError() : (DWORD)code;
    char text[1024];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                             sizeof(text), nullptr);
    if (n == 0 || n >= sizeof(text))
        return STRING("<no error>");
    text[n] = 0;
    // System messages end in a line break, which would split a log line: "Access is denied.\r\n"
    // becomes "Access is denied.".
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n'))
        text[--n] = 0;
    if (n == 0)
        return STRING("<no error>");
    return STRING(text);
}

STRING OSYS::GetStringFromResource(int id, OSHANDLE module)
{
    // A module of -1 stands for the language library. Null is passed on and means the program's
    // own resources.
    if (module == reinterpret_cast<OSHANDLE>(-1))
        module = LangLib;
    char text[256];
    // Texts longer than 255 characters are cut to fit; 0 means there is no such string, which
    // shows as "<STR-ERR>".
    int n = LoadStringA((HINSTANCE)module, (UINT)id, text, sizeof(text));
    STRING result(n > 0 ? text : "<STR-ERR>");
    LogitIf(12, "OSYS::GetStringFromResource %d returns %s\n", id, result.Text());
    return result;
}

// ---- clocks and time texts ---------------------------------------------------------------------------------

bool OSYS::GetHighResCounter(int64_t* counter, int64_t* frequency)
{
    LARGE_INTEGER c, f;
    // Both values count only together, so if either query fails both outputs become 0. Either
    // pointer may be null.
    bool ok = QueryPerformanceCounter(&c) && QueryPerformanceFrequency(&f);
    if (counter)
        *counter = ok ? c.QuadPart : 0;
    if (frequency)
        *frequency = ok ? f.QuadPart : 0;
    return ok;
}

int64_t OSYS::GetMilliseconds(bool reset)
{
    // Time is measured from an origin shared by all threads. The value -1 marks it as not yet set;
    // the first call sets it and returns 0, and a reset moves it to the present.
    static std::atomic<int64_t> origin{-1};
    int64_t c = 0, f = 0;
    int64_t now;
    // Dividing by ticks per millisecond avoids multiplying the counter by 1000, which could
    // overflow. At 10000000 ticks per second the divisor is 10000, so 25000000 ticks are 2500 ms.
    // A frequency below 1000 would make the divisor 0, hence the check.
    if (GetHighResCounter(&c, &f) && f >= 1000)
        now = c / (f / 1000);
    else
        now = (int64_t)GetTickCount();
    int64_t expected = -1;
    if (reset)
        origin.store(now);
    else if (origin.compare_exchange_strong(expected, now))
        return 0;
    int64_t start = origin.load();
    // A thread may have read its clock just before another one set the origin; the result is then
    // 0 instead of negative.
    return now >= start ? now - start : 0;
}

STRING OSYS::TimeText()
{
    SYSTEMTIME st;
    GetLocalTime(&st);
    STRING s;
    s.Format("%02d:%02d:%02d", st.wHour, st.wMinute, st.wSecond);
    return s;
}

STRING OSYS::DateText()
{
    SYSTEMTIME st;
    GetLocalTime(&st);
    STRING s;
    s.Format("%04d-%02d-%02d", st.wYear, st.wMonth, st.wDay);
    return s;
}

STRING OSYS::DateTimeText(int64_t timevalue)
{
    SYSTEMTIME st;
    bool ok = false;
    // Zero asks for the present time, so the first second of 1970 itself cannot be shown.
    if (timevalue == 0) {
        GetLocalTime(&st);
        ok = true;
    } else {
        // Seconds since 1970 -> FILETIME (100 ns since 1601) -> local time with that day's daylight rule.
        ULARGE_INTEGER u;
        // 11644473600 is the number of seconds from 1601 to 1970, and one second has 10000000
        // units of 100 ns. A timevalue of 1 becomes 116444736010000000.
        u.QuadPart = (uint64_t)(timevalue + 11644473600LL) * 10000000ULL;
        FILETIME ft;
        ft.dwLowDateTime = u.LowPart;
        ft.dwHighDateTime = u.HighPart;
        SYSTEMTIME utc;
        // The lower bound rejects times before 1601, whose sum would be negative and turn into a
        // huge unsigned number.
        ok = timevalue > -11644473600LL && FileTimeToSystemTime(&ft, &utc) &&
             SystemTimeToTzSpecificLocalTime(nullptr, &utc, &st);
    }
    STRING s;
    // A time that cannot be converted shows as "0000-00-00  00:00:00", not as whatever st held.
    if (!ok)
        memset(&st, 0, sizeof(st));
    s.Format("%04d-%02d-%02d  %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
    return s;
}

STRING OSYS::GetDateText()
{
    char text[128];
    // Uses the user's short date format; if that fails, the fixed form of DateText takes its
    // place.
    if (!GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, text, sizeof(text)))
        return DateText();
    return STRING(text);
}

STRING OSYS::GetTimeText()
{
    char pattern[80];
    // The user's own time pattern is asked for first, then a 24-hour one is used, and if
    // formatting fails TimeText answers.
    if (!GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, pattern, sizeof(pattern)) || !pattern[0])
        strcpy(pattern, "HH:mm:ss");
    char text[128];
    if (!GetTimeFormatA(LOCALE_USER_DEFAULT, 0, nullptr, pattern, text, sizeof(text)))
        return TimeText();
    return STRING(text);
}

// ---- message boxes -----------------------------------------------------------------------------------------

STRING ReflowText(const char* text, int width, bool forcewrap)
{
    // Joins lines broken inside a paragraph and keeps the breaks that shape the text, then
    // optionally wraps at blanks. Breaks in the result are single CRs.
    const char* p = NullGuard(text, "ReflowText");
    if (!p)
        return STRING();

    // One kind of line break: CR.
    STRING in("");
    for (const char* s = p; *s; s++) {
        // The CR of a CR LF pair is skipped and its LF becomes the CR, so "a\r\nb\nc" turns into
        // "a\rb\rc".
        if (*s == '\r' && s[1] == '\n')
            continue;
        in.Append(*s == '\n' ? "\r" : s, 1);
    }
    int n = in.Length();
    // The loop below looks at both neighbours of each character, so a text needs a first, a middle
    // and a last one.
    if (n < 3)
        return in;

    // A width of -1 switches wrapping off even when forcewrap is set. Otherwise it happens on
    // request or on system types below 5.
    bool wrap = width != -1 && (forcewrap || OSYS::GetOSType() < 5);
    STRING out("");
    int column = 0;
    // Writes one character and tracks the column. A line is broken only at a blank, and only once
    // it is longer than width: with 55, the first blank after 56 or more characters becomes a
    // break. Words are never split, so lines can run past the width.
    auto put = [&](char c) {
        if (c == '\r') {
            column = 0;
        } else if (c == ' ' && wrap && column > width) {
            c = '\r';
            column = 0;
        } else {
            column++;
        }
        out.Append(&c, 1);
    };

    put(in[0]);
    for (int i = 1; i < n - 1; i++) {
        char c = in[i];
        if (c != '\r') {
            put(c);
            continue;
        }
        char before = in[i - 1], after = in[i + 1];
        // Neighbours decide what a break means: "one\rtwo" becomes "one two", while both breaks in
        // "one\r\rtwo" stay. After a blank the break is simply dropped, so "one \rtwo" does not
        // get two blanks.
        if (before == '\r' || after == '\r' || after == ' ' || after == '\t')
            put('\r');          // paragraph break or indented line
        else if (before != ' ')
            put(' ');           // a break inside a paragraph joins its lines
    }
    // The last character is copied as it is.
    char last = in[n - 1];
    out.Append(&last, 1);
    return out;
}

namespace {

HWND TopLevelOwner(OSWINDOW window)
{
    HWND h = (HWND)window;
    // A window that is gone cannot own the box: the system would refuse to show it at all, and the
    // question would go unasked.
    if (h && !IsWindow(h))
        return nullptr;
    // Climbs from a child control to the first window that is not a child, so the box disables the
    // whole dialog or frame and not just one control.
    while (h && (GetWindowLongPtrA(h, GWL_STYLE) & WS_CHILD)) {
        HWND parent = GetParent(h);
        if (!parent)
            break;
        h = parent;
    }
    return h;
}

// Holds for the whole process: ShowBox reads it on each call, and SetUnattendedBoxes changes it.
bool Unattended = false;

int ShowBox(const char* which, OSWINDOW owner, const char* title, const char* text, UINT flags)
{
    // Logged before anything is decided, so the text of a box that is not shown can still be found
    // in the log.
    Logit("WINORVEX::%s title=%s text=%s\n", which, Txt(title), Txt(text));
    if (Unattended) {
        Logit("WINORVEX::%s not shown: unattended run\n", which);
        // Nobody can agree, so a question counts as answered with No. MB_OK has no bit to test
        // because its value is 0, which is why MB_YESNO is tested.
        return (flags & MB_YESNO) ? IDNO : IDOK;
    }
    HWND top = TopLevelOwner(owner);
    STRING body = ReflowText(text, 55, false);
    // Only a null title gets the default caption from the resources; an empty title stays empty.
    STRING caption = title ? STRING(title) : OSYS::GetStringFromResource(10001);
    int rc = MessageBoxA(top, body, caption, flags | MB_SETFOREGROUND);
    // Zero means the box could not be shown. YesNoMsgBox treats that as No, since only IDYES
    // counts as consent.
    if (rc == 0)
        Logit("WINORVEX::%s failed, %s\n", which, OSYS::GetLastErrorString().Text());
    return rc;
}

} // namespace

void SetUnattendedBoxes(bool unattended) { Unattended = unattended; }

bool UnattendedBoxes() { return Unattended; }

void InfoMsgBox(OSWINDOW owner, const char* title, const char* text)
{
    ShowBox("InfoMsgBox", owner, title, text, MB_OK | MB_ICONINFORMATION);
}

void ErrorMsgBox(OSWINDOW owner, const char* title, const char* text)
{
    ShowBox("ErrorMsgBox", owner, title, text, MB_OK | MB_ICONERROR);
}

bool YesNoMsgBox(OSWINDOW owner, const char* title, const char* text)
{
    return ShowBox("YesNoMsgBox", owner, title, text, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// ---- DLLINTERFACE ------------------------------------------------------------------------------------------

DLLINTERFACE::DLLINTERFACE(const char* dllname, const char* function)
    : hDll(nullptr), Quiet(0), pFunction(nullptr)
{
    // Both names must be valid texts before Load runs, because Load first calls Unload, which logs
    // DllName.
    FunctionName[0] = 0;
    DllName[0] = 0;
    Logit("DLLINTERFACE::DLLINTERFACE dllname= %s\n", Txt(dllname));
    Load(dllname, function);
    Logit("DLLINTERFACE::DLLINTERFACE done, hdll= %08x\n", Hx(hDll));
}

DLLINTERFACE::~DLLINTERFACE()
{
    Logit("DLLINTERFACE::~DLLINTERFACE this->DllName= %s\n", DllName);
    // Function pointers taken from this object must not be called after this point, as the library
    // may leave memory with it.
    Unload();
    Logit("DLLINTERFACE::~DLLINTERFACE\n");
}

bool DLLINTERFACE::Load(const char* dllname, const char* function)
{
    Logit("DLLINTERFACE::Load %s %s\n", Txt(dllname), Txt(function));
    // An object holds one library at a time, so the old one is released first. This happens even
    // if the new one then fails to load, and pointers taken from the old one are no longer valid.
    Unload();
    bool ok = false;
    if (dllname)
        hDll = (OSHANDLE)LoadLibraryA(dllname);
    if (hDll) {
        snprintf(DllName, sizeof(DllName), "%s", dllname);
        ok = true;
        if (function) {
            snprintf(FunctionName, sizeof(FunctionName), "%s", function);
            pFunction = (void*)GetProcAddress((HMODULE)hDll, function);
            // A missing function makes Load return false, but the library stays loaded and other
            // functions can still be fetched from it by name.
            ok = pFunction != nullptr;
        }
    }
    Logit("DLLINTERFACE::Load returns %d\n", ok ? 1 : 0);
    return ok;
}

void* DLLINTERFACE::GetFunction(const char* name)
{
    // A null name returns the function found by Load, without a new lookup; it is null if Load
    // found none.
    if (!name) {
        if (!Quiet) {
            Logit("DLLINTERFACE::GetFunction %s from %s\n", FunctionName, DllName);
            Logit("DLLINTERFACE::GetFunction %s for %08x returns %08x\n", FunctionName, Hx(hDll), Hx(pFunction));
        }
        return pFunction;
    }
    if (!Quiet)
        Logit("DLLINTERFACE::GetFunction %s from %s\n", name, DllName);
    void* f = hDll ? (void*)GetProcAddress((HMODULE)hDll, name) : nullptr;
    if (!Quiet)
        Logit("DLLINTERFACE::GetFunction %s for %08x returns %08x\n", name, Hx(hDll), Hx(f));
    return f;
}

void DLLINTERFACE::Unload()
{
    Logit("DLLINTERFACE::Unload this->DllName= %s\n", DllName);
    // Clearing pFunction and hDll makes a repeated call harmless, so the library is freed once for
    // each successful load. DllName is kept and still names the last library in the log.
    FunctionName[0] = 0;
    pFunction = nullptr;
    if (hDll) {
        Logit("DLLINTERFACE::Unload free library %08x (%s)\n", Hx(hDll), DllName);
        FreeLibrary((HMODULE)hDll);
        hDll = nullptr;
    }
    Logit("DLLINTERFACE::Unload done\n");
}

// ---- EVENTSEM ----------------------------------------------------------------------------------------------

EVENTSEM::EVENTSEM(bool initiallyset)
{
    // A manual-reset event: once set it releases every waiter and stays set until Reset is called.
    hev = (OSHANDLE)CreateEventA(nullptr, TRUE, initiallyset ? TRUE : FALSE, nullptr);
    LogitIf(7, "EVENTSEM::EVENTSEM created %08x\n", Hx(hev));
    Assert(hev != nullptr, "this->hev", __FILE__, __LINE__, nullptr, 0);
}

EVENTSEM::~EVENTSEM()
{
    if (!hev)
        return;   // creation already reported
    bool ok = CloseHandle((HANDLE)hev) != 0;
    LogitIf(12, "EVENTSEM::~EVENTSEM deleted %08x, ok= %d\n", Hx(hev), ok ? 1 : 0);
    if (!ok) {
        char info[40];
        snprintf(info, sizeof(info), "handle= %08x", Hx(hev));
        Assert(0, "ok", __FILE__, __LINE__, info, 0);
    }
    hev = nullptr;
}

bool EVENTSEM::Set()
{
    LogitIf(12, "EVENTSEM::Set %08x\n", Hx(hev));
    // Without a handle the call to the system is skipped; the assertion and the false result
    // report it.
    bool ok = hev && SetEvent((HANDLE)hev);
    Assert(ok, "ok", __FILE__, __LINE__, nullptr, 0);
    return ok;
}

bool EVENTSEM::Reset()
{
    LogitIf(12, "EVENTSEM::Reset %08x\n", Hx(hev));
    bool ok = hev && ResetEvent((HANDLE)hev);
    Assert(ok, "ok", __FILE__, __LINE__, nullptr, 0);
    return ok;
}

bool EVENTSEM::Wait(long timeout)
{
    // Negative waits without limit, 0 only asks for the state. A successful wait leaves the event
    // set. False covers both timeout and failure, but only a failure is asserted.
    DWORD rc = WaitForSingleObject((HANDLE)hev, timeout < 0 ? INFINITE : (DWORD)timeout);
    LogitIf(12, "EVENTSEM::Wait %08x rc=%d\n", Hx(hev), (int)rc);
    Assert(rc != WAIT_FAILED, "rc!=WAIT_FAILED", __FILE__, __LINE__, nullptr, 0);
    return rc == WAIT_OBJECT_0;
}

// ---- MUTEXSEM ----------------------------------------------------------------------------------------------

MUTEXSEM::MUTEXSEM(bool initiallyowned, const char* name)
{
    // A name lets processes share the mutex. If one of that name exists already, it is opened and
    // initiallyowned has no effect, so ownership then has to come from Obtain.
    hmux = (OSHANDLE)CreateMutexA(nullptr, initiallyowned ? TRUE : FALSE, name);
    LogitIf(11, "MUTEXSEM::MUTEXSEM created %08x, name= %s\n", Hx(hmux), Txt(name));
    Assert(hmux != nullptr, "this->hmux", __FILE__, __LINE__, nullptr, 0);
}

MUTEXSEM::~MUTEXSEM()
{
    LogitIf(11, "MUTEXSEM::MUTEXSEM delete %08x\n", Hx(hmux));
    if (!hmux)
        return;   // creation already reported
    // Closing the handle does not give up ownership; the owner must call Release before the object
    // goes away.
    if (!CloseHandle((HANDLE)hmux)) {
        char info[40];
        snprintf(info, sizeof(info), "handle= %08x", Hx(hmux));
        Assert(0, "ok", __FILE__, __LINE__, info, 0);
    }
    hmux = nullptr;
}

bool MUTEXSEM::Obtain(long timeout)
{
    // The owning thread may obtain the mutex again without blocking, but each successful Obtain
    // needs its own Release. Negative waits without limit, 0 only tries.
    DWORD rc = WaitForSingleObject((HANDLE)hmux, timeout < 0 ? INFINITE : (DWORD)timeout);
    LogitIf(11, "MUTEXSEM::Obtain %08x rc= %d\n", Hx(hmux), (int)rc);
    Assert(rc != WAIT_FAILED, "rc!=WAIT_FAILED", __FILE__, __LINE__, nullptr, 0);
    if (rc == WAIT_ABANDONED) {
        // The wait made us the owner of a mutex whose holder died. We report "not obtained", so we
        // must not keep it either, or every other waiter would block for good.
        ReleaseMutex((HANDLE)hmux);
    }
    return rc == WAIT_OBJECT_0;
}

bool MUTEXSEM::Release()
{
    // Only the thread that owns the mutex can release it; a call from another thread fails and is
    // asserted.
    bool ok = hmux && ReleaseMutex((HANDLE)hmux);
    LogitIf(11, "MUTEXSEM::Release %08x rc= %d\n", Hx(hmux), ok ? 1 : 0);
    Assert(ok, "ok", __FILE__, __LINE__, nullptr, 0);
    return ok;
}

// ---- CRITSECT ----------------------------------------------------------------------------------------------

CRITSECT::CRITSECT()
{
    // If memory runs out the pointer stays null, and Enter and Leave then do nothing: the code
    // runs on without mutual exclusion after the assertion.
    CRITICAL_SECTION* cs = new (std::nothrow) CRITICAL_SECTION;
    if (cs)
        InitializeCriticalSection(cs);
    pCritSect = cs;
    Assert(pCritSect != nullptr, "this->pCritSect", __FILE__, __LINE__, nullptr, 0);
}

CRITSECT::~CRITSECT()
{
    CRITICAL_SECTION* cs = (CRITICAL_SECTION*)pCritSect;
    if (cs) {
        // No thread may be inside or waiting when this runs, as the section's memory is freed
        // right after.
        DeleteCriticalSection(cs);
        delete cs;
    }
    pCritSect = nullptr;
}

void CRITSECT::Enter()
{
    // The same thread may enter repeatedly and must leave as often as it entered.
    if (pCritSect)
        EnterCriticalSection((CRITICAL_SECTION*)pCritSect);
}

void CRITSECT::Leave()
{
    if (pCritSect)
        LeaveCriticalSection((CRITICAL_SECTION*)pCritSect);
}

// ---- RAISETHREADPRIORITY -----------------------------------------------------------------------------------

RAISETHREADPRIORITY::RAISETHREADPRIORITY(int priority, int previous) : hThread(nullptr), PrevPriority(0), RaiseOk(false)
{
    // A real handle of the constructing thread: the pseudo handle would name whichever thread
    // runs the destructor.
    HANDLE h = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &h, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        h = nullptr;
    hThread = (OSHANDLE)h;
    // Read before the change below, or the raised value would be taken for the original. A
    // previous of -1 means "ask the system", so THREAD_PRIORITY_BELOW_NORMAL, which is also -1,
    // cannot be handed in as the value to restore.
    PrevPriority = previous == -1 ? GetThreadPriority(GetCurrentThread()) : previous;
    LogitIf(1, "RAISETHREADPRIORITY::RAISETHREADPRIORITY prio= %d\n", priority);
    // The outcome is remembered because the destructor undoes only a change that took place.
    RaiseOk = SetPriority(priority);
    LogitIf(1, "RAISETHREADPRIORITY::RAISETHREADPRIORITY done, ok= %d, origclass= %d\n", RaiseOk ? 1 : 0,
            PrevPriority);
}

bool RAISETHREADPRIORITY::SetPriority(int priority)
{
    LogitIf(1, "RAISETHREADPRIORITY::SetPriority called, prio= %d\n", priority);
    // If the handle could not be duplicated, this falls back to the calling thread, which is the
    // intended one only while the constructing thread makes the call.
    HANDLE h = hThread ? (HANDLE)hThread : GetCurrentThread();
    return SetThreadPriority(h, priority) != 0;
}

RAISETHREADPRIORITY::~RAISETHREADPRIORITY()
{
    LogitIf(1, "RAISETHREADPRIORITY::~RAISETHREADPRIORITY (RaiseOk=%d)\n", RaiseOk ? 1 : 0);
    int rc = 0;
    // Must come before the handle is closed, since SetPriority uses it to reach the right thread.
    if (RaiseOk)
        rc = SetPriority(PrevPriority) ? 1 : 0;
    LogitIf(1, "RAISETHREADPRIORITY::~RAISETHREADPRIORITY done (rc= %d)\n", rc);
    if (hThread)
        CloseHandle((HANDLE)hThread);
    hThread = nullptr;
}

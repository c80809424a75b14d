/*
 * Prepares the process for the Windows tests, reads back the program's log and runs work on a
 * second thread under a time bound. A global environment loads the test resources and, unless
 * logging is already on, opens a log of its own. The watches note the log's size when constructed
 * and later read what was appended, so a watch must be built before the action it observes. The
 * thread helpers keep serving the calling thread's messages while they wait, because the other
 * thread may send messages to windows owned here.
 */
#include "tests/windows/wintest_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

#include "frame/orvex.h"
#include "frame/orvex_win32.h"
#include "windows/windows_win32.h"

namespace wintest {
namespace {

HMODULE gResources;
// Set only when SetUp opened the log itself. While it is empty, LogSize gives 0 and ReadShared
// returns no text.
std::string gLogName;

// Returns the bytes from offset to the present end: with a size of 500 and an offset of 420, the
// last 80. A file that cannot be opened, or has not grown past offset, gives an empty string.
std::string ReadShared(const std::string& path, long long offset)
{
    // The log stays open for writing: share it.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::string();
    LARGE_INTEGER size;
    std::string text;
    if (GetFileSizeEx(h, &size) && size.QuadPart > offset) {
        LARGE_INTEGER pos;
        pos.QuadPart = offset;
        SetFilePointerEx(h, pos, nullptr, FILE_BEGIN);
        text.resize((size_t)(size.QuadPart - offset));
        DWORD got = 0;
        ReadFile(h, &text[0], (DWORD)text.size(), &got, nullptr);
        // Cuts the buffer to what was really read; got stays 0 if the read fails.
        text.resize(got);
    }
    CloseHandle(h);
    return text;
}

long long LogSize()
{
    WIN32_FILE_ATTRIBUTE_DATA fad;
    if (gLogName.empty() || !GetFileAttributesExA(gLogName.c_str(), GetFileExInfoStandard, &fad))
        return 0;
    // The cast comes before the shift, since shifting a 32-bit DWORD by 32 is undefined.
    return ((long long)fad.nFileSizeHigh << 32) | fad.nFileSizeLow;
}

// Collects the rest of the line after each occurrence of label: "Condition: x > 0" yields "x > 0".
// A last line without a line end is taken up to the end of the text.
std::vector<std::string> Fields(const std::string& text, const char* label)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while ((pos = text.find(label, pos)) != std::string::npos) {
        pos += strlen(label);
        size_t end = text.find_first_of("\r\n", pos);
        out.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    }
    return out;
}

class ENVIRONMENT : public testing::Environment {
public:
    void SetUp() override
    {
        gResources = LoadLibraryA(BinPath("wintestres.dll").c_str());
        // A failure here leaves SetUp at once, so the log is not opened either.
        ASSERT_NE(gResources, nullptr) << "wintestres.dll is missing in " << BinDir();
        LangLib = gResources;
        INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&icc);
        if (!AssertBoxesOff())
            LogitOption("/NOASSERT");
        if (!LogitActive()) {
            char temp[MAX_PATH] = "";
            GetTempPathA(sizeof(temp), temp);
            char name[MAX_PATH + 64];
            // The process id keeps test programs running side by side from sharing a log. The temp
            // path already ends in a backslash.
            snprintf(name, sizeof(name), "%swintest_%lu.log", temp, (unsigned long)GetCurrentProcessId());
            gLogName = name;
            std::string option = "/LOGIT:" + gLogName;
            LogitOption(option.c_str());
        }
    }
    void TearDown() override
    {
        // A name is present only for a log opened by SetUp, so one that was active beforehand is
        // left alone.
        if (!gLogName.empty()) {
            LogitOption("/LOGITCLOSE");
            DeleteFileA(gLogName.c_str());
        }
    }
};

// Registered during static initialisation, before main runs the tests. The framework takes
// ownership of the object, so it must not be deleted here.
const testing::Environment* const gEnvironment = testing::AddGlobalTestEnvironment(new ENVIRONMENT);

// Carries a std::function through the void pointer of CreateThread. It lives on the starter's
// stack, so the thread has to end before that frame does.
struct RUNSTATE {
    std::function<void()> Body;
};

DWORD WINAPI RunBody(void* p)
{
    static_cast<RUNSTATE*>(p)->Body();
    return 0;
}

// Waits for the thread while serving this thread's windows; false when it did not end in time.
bool PumpUntilEnded(HANDLE thread, DWORD boundms)
{
    DWORD start = GetTickCount();
    for (;;) {
        // Unsigned subtraction stays correct when the tick count wraps round to 0.
        DWORD elapsed = GetTickCount() - start;
        // Time is up, but a last check without waiting still accepts a thread that has just ended.
        if (elapsed >= boundms)
            return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
        DWORD rc = MsgWaitForMultipleObjects(1, &thread, FALSE, boundms - elapsed, QS_ALLINPUT);
        if (rc == WAIT_OBJECT_0)
            return true;
        // One past the single handle means that messages arrived; other results are a timeout or
        // an error.
        if (rc != WAIT_OBJECT_0 + 1)
            return false;
        MSG msg;
        // Empties the queue completely, because the wait above does not wake again for messages it
        // has already seen.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
}

} // namespace

std::string BinDir()
{
    // Where this program is: the bin folder, as a Windows path.
    char path[MAX_PATH] = "";
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path));
    // If the call fails, n is 0 and dir is empty, so the result is ".".
    std::string dir(path, n);
    size_t slash = dir.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
}

std::string BinPath(const std::string& name) { return BinDir() + "\\" + name; }
HMODULE TestResources() { return gResources; }

ASSERTWATCH::ASSERTWATCH() : Start(LogSize()) {}

std::vector<std::string> ASSERTWATCH::Conditions() const
{
    return Fields(ReadShared(gLogName, Start), "Condition: ");
}

std::vector<std::string> ASSERTWATCH::Infos() const { return Fields(ReadShared(gLogName, Start), "Add. Info: "); }

bool ASSERTWATCH::Saw(const std::string& condition) const
{
    for (const std::string& c : Conditions())
        if (c == condition)
            return true;
    return false;
}

LOGWATCH::LOGWATCH() : Start(LogSize()) {}
std::string LOGWATCH::Text() const { return ReadShared(gLogName, Start); }

// Counts matches that do not overlap. The text must not be empty, or pos would never advance.
int LOGWATCH::CountOf(const std::string& text) const
{
    std::string all = Text();
    int n = 0;
    for (size_t pos = 0; (pos = all.find(text, pos)) != std::string::npos; pos += text.size())
        n++;
    return n;
}

bool WaitFor(const std::function<bool()>& pred, DWORD timeoutms, bool pump)
{
    DWORD start = GetTickCount();
    for (;;) {
        // Tested before the clock, so pred runs at least once even with a timeout of 0.
        if (pred())
            return true;
        if (GetTickCount() - start >= timeoutms)
            return false;
        if (pump)
            WINDOW::WinProcessMessages(50);
        Sleep(5);
    }
}

// False means either that the thread could not be started or that it was stopped at the bound.
bool RunOnThread(const std::function<void()>& body, DWORD boundms)
{
    RUNSTATE state{body};
    HANDLE thread = CreateThread(nullptr, 0, RunBody, &state, 0, nullptr);
    if (!thread)
        return false;
    bool ended = PumpUntilEnded(thread, boundms);
    if (!ended) {
        // The body still uses state: it must not outlive this frame.
        TerminateThread(thread, 1);
        // TerminateThread only starts the termination, so its completion is waited for, up to one
        // second.
        WaitForSingleObject(thread, 1000);
    }
    CloseHandle(thread);
    return ended;
}

// Runs script on a second thread because RunModal occupies this one until the dialog ends.
// Afterwards that thread acts as a timer, posting WMX_ENDMODAL if the modal loop is still running
// after boundms. The window must already exist, as its handle is copied first.
int RunModalDriven(DIALOG& dialog, const std::function<void(HWND)>& script, int keep, DWORD boundms)
{
    HWND hwnd = dialog.hWnd;
    std::atomic<bool> looping{true};
    RUNSTATE state{[&]() {
        if (script)
            script(hwnd);
        // Starts after the script, so the script's own time does not count towards the bound.
        DWORD start = GetTickCount();
        while (looping.load() && GetTickCount() - start < boundms)
            Sleep(10);
        if (looping.load())
            PostMessageA(hwnd, WMX_ENDMODAL, (WPARAM)(INT_PTR)-999, 0);
    }};
    HANDLE thread = CreateThread(nullptr, 0, RunBody, &state, 0, nullptr);
    int result = dialog.RunModal(keep);
    // Releases the driving thread from its waiting loop within about 10 ms.
    looping = false;
    if (!PumpUntilEnded(thread, boundms + 5000)) {
        ADD_FAILURE() << "the driving thread did not end";
        TerminateThread(thread, 1);
    }
    CloseHandle(thread);
    return result;
}

// Without a script the second thread only enforces the time bound.
int RunModalBounded(DIALOG& dialog, int keep, DWORD boundms) { return RunModalDriven(dialog, nullptr, keep, boundms); }

// Messages taken off this thread's queue are dropped, not dispatched, so no window procedure
// handles them.
void DrainMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

} // namespace wintest

// Programs and threads.
#include "core/win.h"

#include <process.h>

#include <cstdio>
#include <cstring>

#include "core/osys_process.h"
#include "frame/orvex.h"
#include "windows/windows_win32.h"

namespace {

// Starts programs and threads for the rest of the program and waits for them. RunProgram and
// StartProgramExitCode are thin callers of StartProgram, which builds one command line, starts it
// and, when asked, waits and reads the exit code. CreateThread hands its function and argument to
// ThreadTrampoline in a heap block. The handle it returns goes to WaitThread, which closes it once
// the thread has ended, or to CloseHandle when nobody waits.
const char* Txt(const char* p) { return p ? p : "<NULL>"; }
unsigned Hex(const void* p) { return (unsigned)(uintptr_t)p; }

// Carries the function and its argument through the single pointer a thread start accepts. It
// lives on the heap because CreateThread may return before the new thread has read it.
struct THREADSTART {
    PFNTHREAD Function;
    void* Argument;
};

// Copies the block and frees it before calling the function, so nothing is left over even if the
// function ends its thread without returning. The result becomes the thread's exit code.
unsigned __stdcall ThreadTrampoline(void* p)
{
    THREADSTART start = *static_cast<THREADSTART*>(p);
    delete static_cast<THREADSTART*>(p);
    return start.Function(start.Argument);
}

} // namespace

bool OSYS::StartProgram(const char* program, const char* arguments, const char* workdir, const char* title,
                        int flags, PROCESSINFO* info, int* exitcode)
{
    // Both outputs are set before the first failure exit, so a caller never reads stale values
    // from them.
    if (exitcode)
        *exitcode = -8;
    if (info)
        memset(info, 0, sizeof(*info));
    if (!program)
        program = "";

    int show = SW_SHOWNORMAL;
    // Only the first character counts as a mark, and it is dropped before quoting: "#setup.exe"
    // runs "setup.exe" hidden.
    if (program[0] == '*') {
        show = SW_SHOWMINNOACTIVE;
        program++;
    } else if (program[0] == '#') {
        show = SW_HIDE;
        program++;
    }
    // A flag overrides the mark: "*tool.exe" with STARTPROGRAM_HIDDEN starts hidden, not
    // minimised.
    if (flags & STARTPROGRAM_HIDDEN)
        show = SW_HIDE;
    else if (flags & STARTPROGRAM_MINIMIZED)
        show = SW_SHOWMINNOACTIVE;
    else if (flags & STARTPROGRAM_MAXIMIZED)
        show = SW_SHOWMAXIMIZED;
    int sync = flags & STARTPROGRAM_WAIT;
    Logit("OSYS::StartProgram %s %s (sync= %d)\n", program, Txt(arguments), sync);

    // The program is always quoted (unless it already is): an unquoted path with blanks would let the
    // system try "C:\Program.exe" first.
    char cmdline[1024];
    int n;
    bool quoted = program[0] == '"';
    if (arguments && arguments[0])
        n = snprintf(cmdline, sizeof(cmdline), quoted ? "%s %s" : "\"%s\" %s", program, arguments);
    else
        n = snprintf(cmdline, sizeof(cmdline), quoted ? "%s" : "\"%s\"", program);
    char folder[1024];
    int nf = workdir ? snprintf(folder, sizeof(folder), "%s", workdir) : 0;
    char consoletitle[256];
    if (title)
        snprintf(consoletitle, sizeof(consoletitle), "%s", title);
    // snprintf returns the length the full text needs, so 1024 or more means it was cut. The title
    // is not checked, since a shortened title changes nothing about what runs.
    if (n < 0 || n >= (int)sizeof(cmdline) || nf < 0 || nf >= (int)sizeof(folder)) {
        // A cut command line would run something else than asked for.
        Logit("OSYS::StartProgram command line or folder too long\n");
        Logit("StartProgram done ok= %d\n", 0);
        return false;
    }

    STARTUPINFOA si;
    memset(&si, 0, sizeof(si));
    si.cb = sizeof(si);
    if (title)
        si.lpTitle = consoletitle;
    // The system reads wShowWindow only when STARTF_USESHOWWINDOW is set; without it the program
    // picks its normal state.
    if (show != SW_SHOWNORMAL) {
        si.dwFlags |= STARTF_USESHOWWINDOW;
        si.wShowWindow = (WORD)show;
    }
    PROCESS_INFORMATION pi;
    memset(&pi, 0, sizeof(pi));
    // With no separate program name the system takes it from the quoted start of cmdline, which
    // must be a writable buffer. A null folder lets the program inherit our current one.
    BOOL rc = CreateProcessA(nullptr, cmdline, nullptr, nullptr, FALSE, 0, nullptr, workdir ? folder : nullptr, &si,
                             &pi);
    Logit("OSYS::StartProgram rc= %d\n", rc ? 1 : 0);
    if (!rc) {
        Logit("OSYS::StartProgram getlasterrorstring returned %s\n", OSYS::GetLastErrorString().Text());
        Logit("StartProgram done ok= %d\n", 0);
        return false;
    }

    if (sync) {
        // Waits in slices of 10 ms and handles window messages between them. Any result other than
        // a timeout, a failed wait included, ends the loop.
        if (flags & STARTPROGRAM_PUMP) {
            while (WaitForSingleObject(pi.hProcess, 10) == WAIT_TIMEOUT)
                WINDOW::WinProcessMessages(42);
        } else
            WaitForSingleObject(pi.hProcess, INFINITE);
        if (exitcode) {
            DWORD code = 0;
            if (GetExitCodeProcess(pi.hProcess, &code))
                *exitcode = (int)code;
            else {
                DWORD error = GetLastError();
                Logit("OSYS::StartProgram GetExitCodeProcess returned %d/%s\n", (int)error,
                      OSYS::GetLastErrorString((long)error).Text());
            }
        }
    }

    // The handles either pass to the caller or are closed here; closing them does not stop the
    // program.
    if (info) {
        info->hProcess = pi.hProcess;
        info->hThread = pi.hThread;
        info->ProcessId = pi.dwProcessId;
        info->ThreadId = pi.dwThreadId;
    } else {
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
    }
    Logit("StartProgram done ok= %d\n", 1);
    return true;
}

bool OSYS::RunProgram(const char* program, const char* arguments, const char* title, bool wait)
{
    return StartProgram(program, arguments, nullptr, title, wait ? STARTPROGRAM_WAIT : 0, nullptr, nullptr);
}

int OSYS::StartProgramExitCode(const char* program, const char* arguments, const char* workdir, const char* title)
{
    int code = -8;
    // A failed start replaces the -8 by 1, so -8 is left for a program that ran but whose code
    // could not be read.
    if (!StartProgram(program, arguments, workdir, title, STARTPROGRAM_WAIT, nullptr, &code))
        code = 1;
    Logit("StartProgramExitCode returns %d\n", code);
    return code;
}

OSHANDLE OSYS::CreateThread(PFNTHREAD function, void* argument)
{
    unsigned tid = 0;
    uintptr_t h = 0;
    // No function: nothing to run, and a thread would jump to address 0.
    if (function) {
        // From a successful start on, the block belongs to the trampoline; it is deleted here only
        // when no thread exists to do so.
        THREADSTART* start = new THREADSTART{function, argument};
        h = _beginthreadex(nullptr, 32768, ThreadTrampoline, start, 0, &tid);
        if (!h)
            delete start;
    }
    Logit("OSYS::CreateThread returned hthread= %08x, tid= %04x\n", Hex(reinterpret_cast<void*>(h)), tid);
    return reinterpret_cast<OSHANDLE>(h);
}

bool OSYS::WaitThread(OSHANDLE hthread, long timeout)
{
    if (timeout != 0)
        Logit("OSYS::WaitThread hthread=%08x, timeout= %d\n", Hex(hthread), (int)timeout);
    ASSERT_TEXT(hthread != nullptr, "hthread!=NULL", nullptr);
    if (!hthread)
        return false;
    HANDLE h = static_cast<HANDLE>(hthread);
    DWORD rc;
    if (timeout == 0)
        rc = WaitForSingleObject(h, 0);
    else {
        // A worker that sends a request to one of this thread's windows would wait for us forever:
        // sent messages are served while waiting (posted ones stay queued).
        DWORD start = GetTickCount();
        for (;;) {
            DWORD remaining = INFINITE;
            // Each served message restarts the wait, so the remaining time is worked out anew from
            // the start: with a timeout of 500 and 120 ms gone, 380 are left. The unsigned
            // subtraction stays right when the tick counter wraps.
            if (timeout > 0) {
                DWORD elapsed = GetTickCount() - start;
                remaining = elapsed >= (DWORD)timeout ? 0 : (DWORD)timeout - elapsed;
            }
            rc = MsgWaitForMultipleObjects(1, &h, FALSE, remaining, QS_SENDMESSAGE);
            // One past the only handle means a message arrived; an ended thread, a timeout or a
            // failure leaves the loop.
            if (rc != WAIT_OBJECT_0 + 1)
                break;
            MSG msg;
            // Peeking is what delivers the waiting sent messages to their window procedures;
            // without it the wait would wake again and again without serving them.
            PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
    }
    // After true the handle is closed and must not be used again; after false it is still open and
    // still the caller's.
    if (rc == WAIT_OBJECT_0) {
        ::CloseHandle(h);
        return true;
    }
    if (timeout != 0)
        Logit("OSYS::WaitThread hthread=%08x timeout= %d failed %s\n", Hex(hthread), (int)timeout,
              OSYS::GetLastErrorString().Text());
    return false;
}

// A negative time sleeps without end, in line with the negative timeouts elsewhere.
void OSYS::Sleep(long ms) { ::Sleep((DWORD)(ms < 0 ? INFINITE : ms)); }

bool OSYS::CloseHandle(OSHANDLE handle) { return handle && ::CloseHandle(static_cast<HANDLE>(handle)); }

// Programs and threads: start a program (waiting or not, in a chosen window state) and read its exit code;
// start threads and wait for them. Handles are kept as OSHANDLE so that this header needs no <windows.h>.
#pragma once

#include "core/osys_win32.h"

// The caller owns both handles.
struct PROCESSINFO {
    OSHANDLE hProcess;
    OSHANDLE hThread;
    unsigned long ProcessId;
    unsigned long ThreadId;
};

// StartProgram flags. The first of HIDDEN, MINIMIZED, MAXIMIZED that is set wins.
#define STARTPROGRAM_WAIT 0x1        // wait for the program to end
#define STARTPROGRAM_HIDDEN 0x2
#define STARTPROGRAM_MINIMIZED 0x4
#define STARTPROGRAM_MAXIMIZED 0x8
#define STARTPROGRAM_PUMP 0x10       // with WAIT: keep the calling thread's window messages flowing

typedef unsigned (*PFNTHREAD)(void* argument);

namespace OSYS {

// A program name beginning with "*" starts minimised, with "#" hidden (the mark is not part of the name).
// exitcode, when given, is -8 unless the program was waited for and its exit code could be read.
bool StartProgram(const char* program, const char* arguments, const char* workdir, const char* title, int flags,
                  PROCESSINFO* info = nullptr, int* exitcode = nullptr);
bool RunProgram(const char* program, const char* arguments, const char* title, bool wait);
// Starts and waits: the exit code, 1 when the program did not start, -8 when the code was not readable.
int StartProgramExitCode(const char* program, const char* arguments, const char* workdir, const char* title);

// Starts function(argument) on a new thread (32 KiB stack) through the runtime's thread starter.
// Null when no thread was started (also for a null function).
OSHANDLE CreateThread(PFNTHREAD function, void* argument);
// timeout in ms; negative: no limit; 0 polls silently. True when the thread has ended; its handle is then
// closed. Messages sent to this thread's windows by other threads are served while waiting.
bool WaitThread(OSHANDLE hthread, long timeout);
void Sleep(long ms);
bool CloseHandle(OSHANDLE handle);

} // namespace OSYS

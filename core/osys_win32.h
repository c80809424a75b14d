// Operating-system services: system information, folders, clocks, error and resource texts, message boxes,
// run-time library loading, and the synchronisation objects. Handles are kept as void* so that this header
// needs no <windows.h>.
#pragma once

#include <cstdint>

#include "core/strings.h"

typedef void* OSHANDLE;
struct HWND__;
typedef HWND__* OSWINDOW;

namespace OSYS {

// 0 Windows 9x family, 1 older NT, 2 Windows 2000, 3 XP, 4 version 5.2, 5 Vista or newer.
int GetOSType();
// A folder path ending in "\\" by folder number, or a null STRING.
STRING GetSystemPath(int number);
// The system folder as this program sees it, by the name every program knows it by: a 32-bit program on 64-bit
// Windows gets the 32-bit folder's own name, not "system32", which 64-bit programs (the shell that opens a
// shortcut) take for the 64-bit folder. Empty when it cannot be told.
STRING GetOwnSystemFolder();
STRING GetUserName();
STRING GetComputerName();
STRING GetModulePath();
bool OpenDocument(const char* document, OSWINDOW owner = nullptr);
// -4711 stands for the calling thread's last error.
#define OSYS_LASTERROR (-4711)
STRING GetLastErrorString(long code = OSYS_LASTERROR);
// module -1 (nullptr cast) means the language library.
STRING GetStringFromResource(int id, OSHANDLE module = reinterpret_cast<OSHANDLE>(-1));

bool GetHighResCounter(int64_t* counter, int64_t* frequency);
int64_t GetMilliseconds(bool reset = false);
STRING TimeText();
STRING DateText();
// time value in seconds since 1970; 0 = now.
STRING DateTimeText(int64_t timevalue = 0);
STRING GetDateText();
STRING GetTimeText();

} // namespace OSYS

// Message boxes. owner may be any window (its top-level ancestor owns the box) or null; a null title
// reads as language text 10001.
void InfoMsgBox(OSWINDOW owner, const char* title, const char* text);
void ErrorMsgBox(OSWINDOW owner, const char* title, const char* text);
bool YesNoMsgBox(OSWINDOW owner, const char* title, const char* text);
// Runs that nobody watches: with unattended set, the boxes above are logged instead of shown, and a question
// is answered No (the answer that changes nothing and goes no further).
void SetUnattendedBoxes(bool unattended);
bool UnattendedBoxes();
// Joins single line breaks inside paragraphs; width -1 never wraps.
STRING ReflowText(const char* text, int width = 55, bool forcewrap = false);

class DLLINTERFACE {
public:
    OSHANDLE hDll;
    int Quiet;
    void* pFunction;
    char FunctionName[128];
    char DllName[128];

    DLLINTERFACE(const char* dllname, const char* function = nullptr);
    ~DLLINTERFACE();
    DLLINTERFACE(const DLLINTERFACE&) = delete;
    DLLINTERFACE& operator=(const DLLINTERFACE&) = delete;

    bool Load(const char* dllname, const char* function = nullptr);
    void* GetFunction(const char* name = nullptr);
    void Unload();
    bool IsLoaded() const { return hDll != nullptr; }
};

// A manual-reset event.
class EVENTSEM {
public:
    OSHANDLE hev;
    explicit EVENTSEM(bool initiallyset = false);
    ~EVENTSEM();
    EVENTSEM(const EVENTSEM&) = delete;
    EVENTSEM& operator=(const EVENTSEM&) = delete;
    bool Set();
    bool Reset();
    // timeout in ms, -1 for no limit.
    bool Wait(long timeout = -1);
};

// A mutex; the owning thread may obtain it again (and must release it as often).
class MUTEXSEM {
public:
    OSHANDLE hmux;
    explicit MUTEXSEM(bool initiallyowned = false, const char* name = nullptr);
    ~MUTEXSEM();
    MUTEXSEM(const MUTEXSEM&) = delete;
    MUTEXSEM& operator=(const MUTEXSEM&) = delete;
    bool Obtain(long timeout = -1);
    bool Release();
};

class CRITSECT {
public:
    void* pCritSect;
    CRITSECT();
    ~CRITSECT();
    CRITSECT(const CRITSECT&) = delete;
    CRITSECT& operator=(const CRITSECT&) = delete;
    void Enter();
    void Leave();
};

// Changes the calling thread's priority for the lifetime of the object.
class RAISETHREADPRIORITY {
public:
    OSHANDLE hThread;
    int PrevPriority;
    bool RaiseOk;
    explicit RAISETHREADPRIORITY(int priority, int previous = -1);
    ~RAISETHREADPRIORITY();
    RAISETHREADPRIORITY(const RAISETHREADPRIORITY&) = delete;
    RAISETHREADPRIORITY& operator=(const RAISETHREADPRIORITY&) = delete;
    bool SetPriority(int priority);
};

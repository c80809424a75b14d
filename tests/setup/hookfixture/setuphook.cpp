// A stand-in hook library SETUPHOOK.dll, built on its own (no class library), exporting the two entry points
// with the standard calling convention. Every call is appended to setuphook.log beside the library, so that a
// test can see what the setup program handed over. The answer of SetupHook is 1 unless the environment
// variable SETUPHOOK_ANSWER says otherwise. With SETUPHOOK_HOLD set to an event number, NewSetupHook records
// "held <event>" at that event and never returns: the setup program stands still there until a test ends it.
// Variants: FIXTURE_SETUPHOOK and FIXTURE_NEWSETUPHOOK choose which exports exist; with FIXTURE_DEF_EXPORTS
// a .def file names them instead.
#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef FIXTURE_DEF_EXPORTS
#define FIXTURE_EXPORT
#else
#define FIXTURE_EXPORT __declspec(dllexport)
#endif

namespace {

HMODULE Self = nullptr;

void Record(const char* fmt, ...)
{
    char path[MAX_PATH + 32];
    DWORD n = GetModuleFileNameA(Self, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return;
    char* slash = strrchr(path, '\\');
    strcpy(slash ? slash + 1 : path, "setuphook.log");
    FILE* f = fopen(path, "ab");
    if (!f)
        return;
    va_list args;
    va_start(args, fmt);
    vfprintf(f, fmt, args);
    va_end(args);
    fclose(f);
}

#ifdef FIXTURE_SETUPHOOK
int Answer()
{
    char text[32];
    DWORD n = GetEnvironmentVariableA("SETUPHOOK_ANSWER", text, sizeof(text));
    return n > 0 && n < sizeof(text) ? atoi(text) : 1;
}
#endif

} // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        Self = instance;
        Record("load\n");
    } else if (reason == DLL_PROCESS_DETACH) {
        // reserved is null when the library is released, not null when the process ends with it loaded.
        Record(reserved ? "unload at exit\n" : "unload\n");
    }
    return TRUE;
}

#ifdef FIXTURE_SETUPHOOK
extern "C" FIXTURE_EXPORT int __stdcall SetupHook(int event, const char* text)
{
    Record("SetupHook %d %s\n", event, text ? text : "(null)");
    return Answer();
}
#endif

#ifdef FIXTURE_NEWSETUPHOOK
extern "C" FIXTURE_EXPORT int __stdcall NewSetupHook(int event, int value, HWND dialog, HWND page, void* ptr,
                                                            intptr_t extra)
{
    char hold[16];
    DWORD n = GetEnvironmentVariableA("SETUPHOOK_HOLD", hold, sizeof(hold));
    if (n > 0 && n < sizeof(hold) && atoi(hold) == event) {
        Record("held %d\n", event);
        for (;;)
            Sleep(1000);
    }
    // Events whose extra is the address of a text show the text too.
    if (event == 3 || event == 10 || event == 14)
        Record("NewSetupHook %d %d %s\n", event, value, extra ? (const char*)extra : "(null)");
    else
        Record("NewSetupHook %d %d %llx\n", event, value, (unsigned long long)(uintptr_t)extra);
    return 1;
}
#endif

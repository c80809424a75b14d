// A library planted under the name of a commonly searched system library: when any process loads it, it
// leaves a marker "<its file name>.<process id>" in the folder that ORVEX_PLANT_MARKERS names.
#include <windows.h>

#include <cstdio>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    char folder[MAX_PATH] = "", self[MAX_PATH] = "", marker[2 * MAX_PATH + 32];
    DWORD n = GetEnvironmentVariableA("ORVEX_PLANT_MARKERS", folder, sizeof(folder));
    if (n == 0 || n >= sizeof(folder))
        return TRUE;
    GetModuleFileNameA(instance, self, sizeof(self));
    const char* name = self;
    for (const char* p = self; *p; p++)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    snprintf(marker, sizeof(marker), "%s\\%s.%lu", folder, name, GetCurrentProcessId());
    HANDLE h = CreateFileA(marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    return TRUE;
}

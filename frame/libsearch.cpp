#include "core/win.h"

#include "frame/libsearch.h"

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif
#ifndef LOAD_LIBRARY_AS_IMAGE_RESOURCE
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020
#endif

namespace {

template <typename T>
T Proc(HMODULE module, const char* name)
{
    return reinterpret_cast<T>(reinterpret_cast<uintptr_t>(module ? GetProcAddress(module, name) : nullptr));
}

} // namespace

void RestrictLibrarySearch()
{
    // kernel32 is a known library, mapped before our first instruction: asking for it by name is safe.
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    typedef BOOL(WINAPI * PFNSETDEFAULTDLLDIRECTORIES)(DWORD);
    typedef BOOL(WINAPI * PFNSETDLLDIRECTORYA)(LPCSTR);
    PFNSETDEFAULTDLLDIRECTORIES setdefault = Proc<PFNSETDEFAULTDLLDIRECTORIES>(kernel, "SetDefaultDllDirectories");
    PFNSETDLLDIRECTORYA setdlldirectory = Proc<PFNSETDLLDIRECTORYA>(kernel, "SetDllDirectoryA");
    // An empty text takes the current folder out of the search.
    if (setdlldirectory)
        setdlldirectory("");
    if (setdefault && setdefault(LOAD_LIBRARY_SEARCH_SYSTEM32))
        return;
    // Without that call (a system without the update that brought it) the libraries the system loads for
    // us later are loaded here first, by their full path: once loaded, a library is found by name in the
    // process and no folder is searched for it.
    // (The debug help library is not among them: it is loaded by its full path when a dump is written.)
    static const char* const early[] = {"version.dll", "uxtheme.dll", "dwmapi.dll", "cryptbase.dll",
                                        "userenv.dll", "profapi.dll", "sspicli.dll"};
    for (const char* name : early)
        LoadSystemLibrary(name);
}

STRING SystemLibraryPath(const char* name)
{
    char folder[MAX_PATH + 1] = "";
    UINT n = GetSystemDirectoryA(folder, sizeof(folder));
    if (n == 0 || n >= sizeof(folder) || !name)
        return STRING("");
    STRING path(folder);
    path.Strip('R', "\\");
    return path || "\\" || name;
}

OSHANDLE LoadSystemLibrary(const char* name)
{
    STRING path = SystemLibraryPath(name);
    if (!path.HasText())
        return nullptr;
    // LOAD_WITH_ALTERED_SEARCH_PATH: the libraries it imports are looked for beside it, in the system folder.
    return (OSHANDLE)LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

OSHANDLE LoadResourceLibrary(const char* path)
{
    if (!path)
        return nullptr;
    HMODULE h = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE);
    // Older systems know only the data-file mapping; it serves resources the same way.
    if (!h && GetLastError() == ERROR_INVALID_PARAMETER)
        h = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    return (OSHANDLE)h;
}

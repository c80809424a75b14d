#include "setup/setuphook.h"

#include <cinttypes>

#include "core/osysfile.h"
#include "frame/orvex.h"

PFNSETUPHOOK SetupHook = DefaultSetupHook;
PFNNEWSETUPHOOK NewSetupHook = NewSetupHookDummy;

namespace {

DLLINTERFACE* HookLibrary = nullptr;
PFNNEWSETUPHOOK LibraryNewSetupHook = nullptr;

template <typename T>
T EntryPoint(void* address)
{
    return reinterpret_cast<T>(reinterpret_cast<uintptr_t>(address));
}

} // namespace

int HOOKCALL DefaultSetupHook(int event, const char* text) { return 1; }

int HOOKCALL NewSetupHookDummy(int event, int value, OSWINDOW dialog, OSWINDOW page, void* ptr, intptr_t extra)
{
    Logit("SETUP::NewSetupHookDummy %d %d %08" PRIxPTR "\n", event, value, (uintptr_t)extra);
    return 1;
}

bool LoadSetupHookLibrary(const char* folder)
{
    if (HookLibrary)
        return true;
    // Only the setup folder is searched: this program runs elevated, and a library of this name in some folder
    // of the search path must not get to run with its rights.
    FILENAME dir = folder ? FILENAME(folder) : FILENAME("<self>").GetDir();
    FILENAME path(dir, "SETUPHOOK.dll");
    if (!path.Exists()) {
        Logit("SETUP::LoadSetupHookLibrary no hook library %s\n", path.Text());
        return false;
    }
    DLLINTERFACE* library = new DLLINTERFACE(path);
    if (!library->IsLoaded()) {
        Logit("SETUP::LoadSetupHookLibrary %s could not be loaded\n", path.Text());
        delete library;
        return false;
    }
    HookLibrary = library;
    SetupHook = EntryPoint<PFNSETUPHOOK>(library->GetFunction("SetupHook"));
    ASSERT_TEXT(SetupHook != nullptr, "fpSetupHook", path.Text());
    NewSetupHook = LibraryNewSetupHook = EntryPoint<PFNNEWSETUPHOOK>(library->GetFunction("NewSetupHook"));
    Logit("SETUP::LoadSetupHookLibrary %s SetupHook=%d NewSetupHook=%d\n", path.Text(), SetupHook ? 1 : 0,
          NewSetupHook ? 1 : 0);
    return true;
}

bool SetupHookLibraryLoaded() { return HookLibrary != nullptr; }

void ReleaseSetupHookLibrary()
{
    if (!HookLibrary)
        return;
    delete HookLibrary;
    HookLibrary = nullptr;
    SetupHook = nullptr;
    // A built-in product hook chosen later stays; only a pointer into the released library goes.
    if (NewSetupHook && NewSetupHook == LibraryNewSetupHook)
        NewSetupHook = nullptr;
    LibraryNewSetupHook = nullptr;
}

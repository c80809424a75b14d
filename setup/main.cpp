#include "core/win.h"

#include "setup/main.h"

#include "core/osysfile.h"
#include "frame/orvex.h"
#include "frame/orvex_win32.h"
#include "setup/commands.h"

HASH SetupCfg;
STRING InstallDir("");
STRING InstallTypeData("0");
STRING AllUsersData("0");
STRING ProgramGroupDir("");
STRING CeAppMgrPath("");
STRING HeadingSuffix("");

namespace {

DLLINTERFACE* HookLibrary = nullptr;
PFNNEWSETUPHOOK LibraryNewSetupHook = nullptr;

template <typename T>
T EntryPoint(void* address)
{
    return reinterpret_cast<T>(reinterpret_cast<uintptr_t>(address));
}

} // namespace

int SetupMain(int argc, char** argv, char** envp)
{
    int exitcode = 0;
    STRING program(argc > 0 ? argv[0] : "");
    AppInit(program, STRING("setup"), STRING("1.00"));
    Logit("SETUP::SetupMain started with %d arguments\n", argc);

    // Relative names of the run (setup.cfg, the archives, the licence files) then mean the setup folder.
    if (TestArg("AUTODIR")) {
        FILENAME dir = FILENAME("<self>").GetDir();
        BOOL ok = SetCurrentDirectoryA(dir);
        Logit("SETUP::SetupMain AUTODIR %s ok=%d\n", dir.Text(), ok ? 1 : 0);
    }

    bool hooklibrary = LoadSetupHookLibrary();

    if (CommandActions(&exitcode)) {
        Logit("SETUP::SetupMain command action done, exit code %d\n", exitcode);
    } else if (TestArgValue("ORDER", 0)) {
        Logit("SETUP::SetupMain ORDER: nothing to do\n");
    } else if (TestArgValue("REMOVE", 0)) {
        Logit("SETUP::SetupMain removal\n");
        UninstallMain(program);
    } else {
        Logit("SETUP::SetupMain installation\n");
        InstallMain();
    }

    if (hooklibrary)
        ReleaseSetupHookLibrary();
    return exitcode;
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

// The installation and the removal come with the wizard; until then a run that reaches them says so.
int InstallMain()
{
    Logit("SETUP::InstallMain not available in this build\n");
    return 0;
}

void UninstallMain(const char* programpath)
{
    Logit("SETUP::UninstallMain %s key=%s not available in this build\n", programpath ? programpath : "<NULL>",
          GetArgValue("REMOVE", 0).IfNull(STRING("<NULL>")).Text());
}

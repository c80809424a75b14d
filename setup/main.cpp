#include "core/win.h"

#include "setup/main.h"

#include <cstdio>

#include "core/asuser.h"
#include "core/confined.h"
#include "core/osysfile.h"
#include "frame/orvex.h"
#include "frame/orvex_win32.h"
#include "setup/commands.h"
#include "setup/install.h"
#include "setup/journal.h"
#include "setup/setupcfg.h"
#include "setup/setupdialog.h"
#include "setup/uninstreg.h"
#include "uninstall/uninstall.h"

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

// An entry point by its plain name. A 32-bit library built without a .def file exports standard-call functions
// by their decorated names ("_SetupHook@8" from some compilers, "SetupHook@8" from others); those are looked up
// too, so that such a library gets its events instead of none. argbytes: the bytes of arguments the callee removes.
void* HookFunction(DLLINTERFACE* library, const char* name, int argbytes)
{
    void* address = library->GetFunction(name);
#if defined(_WIN32) && !defined(_WIN64)
    if (!address) {
        char decorated[64];
        const char* forms[] = {"_%s@%d", "%s@%d"};
        for (const char* form : forms) {
            snprintf(decorated, sizeof(decorated), form, name, argbytes);
            address = library->GetFunction(decorated);
            if (address) {
                Logit("SETUP::LoadSetupHookLibrary %s found as %s\n", name, decorated);
                break;
            }
        }
    }
#endif
    return address;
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

    if (TestArg("VERYSILENT"))
        RunMode = RUN_VERYSILENT;
    else if (TestArg("SILENT"))
        RunMode = RUN_SILENT;
    if (Unattended()) {
        // Nobody is there to answer: boxes are logged, broken contracts go to assert.log.
        SetUnattendedBoxes(true);
        if (!AssertBoxesOff())
            LogitOption("/NOASSERT");
    }

    bool hooklibrary = LoadSetupHookLibrary();

    if (CommandActions(&exitcode)) {
        Logit("SETUP::SetupMain command action done, exit code %d\n", exitcode);
    } else if (TestArgValue("ORDER", 0)) {
        Logit("SETUP::SetupMain ORDER: nothing to do\n");
    } else if (TestArgValue("REMOVE", 0)) {
        Logit("SETUP::SetupMain removal\n");
        int code = UninstallMain(program);
        if (Unattended())
            exitcode = code;
    } else {
        Logit("SETUP::SetupMain installation\n");
        int code = InstallMain();
        if (Unattended())
            exitcode = code;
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
    SetupHook = EntryPoint<PFNSETUPHOOK>(HookFunction(library, "SetupHook", 8));
    ASSERT_TEXT(SetupHook != nullptr, "fpSetupHook", path.Text());
    NewSetupHook = LibraryNewSetupHook =
        EntryPoint<PFNNEWSETUPHOOK>(HookFunction(library, "NewSetupHook", 24));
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

int InstallMain()
{
    STEP steps[STEPTABLESIZE];
    BuildInstallTable(steps);
    STRING title = OSYS::GetStringFromResource(2900);
    if (!LoadSetupCfg(SetupCfg, "setup.cfg")) {
        ErrorMsgBox(nullptr, title, OSYS::GetStringFromResource(2985));
        return EXIT_PREREQUISITE;
    }
    if (!CheckDll(CfgValue(SetupCfg, "CheckDll").IfNull(STRING("")))) {
        ErrorMsgBox(nullptr, title, OSYS::GetStringFromResource(2986));
        return EXIT_PREREQUISITE;
    }
    if (CfgInt(SetupCfg, "ActiveSyncInstall") != 0 && !FindCeAppMgr(CeAppMgrPath)) {
        ErrorMsgBox(nullptr, title, OSYS::GetStringFromResource(2983));
        return EXIT_PREREQUISITE;
    }
    STRING appname = CfgValue(SetupCfg, "AppName").IfNull(STRING(""));
    STRING appversion = CfgValue(SetupCfg, "AppVersion").IfNull(STRING(""));
    ChooseInstallProductHook(appname, appversion);
    CallSetupHook(SETUPHOOK_INSTALL_START, nullptr);
    if (NewSetupHook) {
        NewSetupHook(HOOK_INSERT_STEPS, 0, nullptr, nullptr, nullptr, reinterpret_cast<intptr_t>(steps));
        NewSetupHook(HOOK_INSTALL_START, GetLocale(), nullptr, nullptr, nullptr, reinterpret_cast<intptr_t>(&SetupCfg));
    }
    ApplyLanguageKeys(SetupCfg, OSYS::GetStringFromResource(2980));
    // A product key the removal could not find again is refused before anything is written.
    STRING inikey = CfgValue(SetupCfg, "IniKey");
    if (inikey.HasText() && !IsUsableProductKey(inikey)) {
        Logit("SETUP::InstallMain IniKey %s refused\n", inikey.Text());
        ErrorMsgBox(nullptr, title, Substitute(OSYS::GetStringFromResource(2982), "$KEY", inikey));
        return EXIT_PREREQUISITE;
    }
    // The hooks may have changed the product's name or version.
    appname = CfgValue(SetupCfg, "AppName").IfNull(STRING(""));
    appversion = CfgValue(SetupCfg, "AppVersion").IfNull(STRING(""));
    HeadingSuffix = appname || " " || appversion;
    // A copy of the product cut off from outside is undone first: the folder and the entry the default
    // folder is taken from are then as they were before it.
    if (inikey.HasText() && !RepairBeforeRun(inikey, appname, SubstituteCaption(title, appname)))
        return EXIT_BUSY;
    InstallDir = DefaultInstallDir();
    Logit("SETUP::InstallMain %s %s into %s\n", appname.Text(), appversion.Text(), InstallDir.Text());

    int completed;
    {
        SETUPDIALOGBOX wizard(title, OSYS::GetStringFromResource(2987), 0, -1);
        wizard.SetText(SubstituteCaption(wizard.GetText(), appname));
        wizard.Hook = NewSetupHook;
        wizard.Unattended = Unattended();
        HWND progress = RunMode == RUN_SILENT ? ShowSilentProgress(wizard.GetText()) : nullptr;
        completed = wizard.RunSteps(steps, STEPFINISH);
        if (progress)
            CloseSilentProgress();
        Logit("SETUP::InstallMain wizard ended, completed=%d\n", completed);
        if (SetupHook && completed)
            SetupHook(SETUPHOOK_INSTALL_END, InstallDir);
        CallNewSetupHook(HOOK_INSTALL_END, completed, nullptr, nullptr, nullptr, 0);
        // Only what this run extracted, and only inside the installation directory.
        for (const STRING& field : ListFields(CfgValue(SetupCfg, "DeleteAfterExtract").IfNull(STRING("")), false)) {
            if (!PayloadExtracted)
                break;
            if (IsPlainRelativeName(field))
                DeleteConfined(InstallDir, InstallDir || "\\" || field);
            else
                Logit("SETUP::InstallMain DeleteAfterExtract %s refused\n", field.Text());
        }
        wizard.Show(0);
        if (completed) {
            if (CfgInt(SetupCfg, "NoFinalPopup") == 0 && !Unattended())
                InfoMsgBox(nullptr, title || " " || appname,
                                 SubstituteProgram(OSYS::GetStringFromResource(2994), appname));
            if (!Unattended() && !(appname == "NUV") && ProgramGroupDir.HasText() && FILENAME(ProgramGroupDir).IsDirectory())
                // The folder window works in the group, not in the setup folder, which may be a temporary one,
                // and belongs to the signed-in user: what is started from it must not get this run's rights.
                StartAsSignedInUser(ProgramGroupDir, nullptr, ProgramGroupDir, SW_SHOWNORMAL);
            CallNewSetupHook(HOOK_INSTALL_DONE, completed, nullptr, nullptr, nullptr, 0);
        }
    }
    if (!completed)
        SetRunFailure(EXIT_CANCELLED);
    return completed ? EXIT_DONE : RunFailure();
}

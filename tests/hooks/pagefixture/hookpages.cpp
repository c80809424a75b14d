// Runs the product pages of a built-in hook in the real wizard window, for the page tests:
// the copy page, then what the hook inserted (usage type, data folder), then the advertisement and finish pages.
//   /HOOK:<4|5|6>  the hook;  /DIR:<folder>  the installation folder;  /TYPE:<0|1|2>  the installation type;
//   /ALLUSERS  a program group for all users;  /ROOT:<key>  the hook's registry roots below this key;
//   /INIKEY:<key>  setup.cfg's IniKey.
// The exit code is 10 + the result of RunSteps.
#include "core/win.h"

#include <cstring>

#include "frame/orvex.h"
#include "frame/orvex_win32.h"
#include "hooks/nuvsetuphook5.h"
#include "hooks/nuvsetuphook6.h"
#include "setup/main.h"
#include "setup/setupdialog.h"

namespace {

STEP Table[STEPTABLESIZE];

int PlainStep(SETUPDIALOGBOX* wizard, DATADIALOG*) { return wizard->RunPage(); }

int FixtureMain(int argc, char** argv, char**)
{
    AppInit(STRING(argc > 0 ? argv[0] : ""), STRING("setup"), STRING("1.00"));
    int generation = GetArgValue("HOOK", 0).IfNull(STRING("6")).ToInt();
    InstallDir = GetArgValue("DIR", 0);
    InstallTypeData = GetArgValue("TYPE", 0).IfNull(STRING("0"));
    AllUsersData = TestArg("ALLUSERS") ? "1" : "0";
    STRING root = GetArgValue("ROOT", 0);
    STRING inikey = GetArgValue("INIKEY", 0);
    if (inikey.HasText())
        SetupCfg = HASH(STRING("IniKey=") || inikey || "\n");
    if (root.HasText()) {
        NUV6::State().MakerRoot = root || "\\Maker";
        NUV6::State().UninstallRoot = root || "\\Uninstall";
        NUV6::State().OldestKey = root || "\\Telvora ";
        NUV6::State().RexxKey = root || "\\Rexx";
        NUV5::State().MakerRoot = root || "\\Maker";
        NUV5::State().UninstallRoot = root || "\\Uninstall";
        NUV5::State().RexxKey = root || "\\Rexx";
    }
    PFNNEWSETUPHOOK hook = BuiltinProductHook(generation);
    if (!hook || !InstallDir.HasText())
        return 2;

    memset(Table, 0, sizeof(Table));
    const int steps[][2] = {{STEPCOPY, 2004}, {STEPADV, 2006}, {STEPFINISH, 2009}};
    for (int i = 0; i < 3; i++) {
        Table[i].idstep = steps[i][0];
        Table[i].idtitle = 2906;
        Table[i].idsubtitle = 2907;
        Table[i].iddialog = steps[i][1];
        Table[i].pfnStep = PlainStep;
    }
    Table[STEPTABLESIZE - 1].idstep = STEPEND;
    hook(HOOK_INSERT_STEPS, 0, nullptr, nullptr, nullptr, reinterpret_cast<intptr_t>(Table));
    hook(HOOK_INSTALL_START, GetLocale(), nullptr, nullptr, nullptr, reinterpret_cast<intptr_t>(&SetupCfg));
    int result;
    {
        SETUPDIALOGBOX wizard("Hook Pages", "Cancel the page test?", 0, -1);
        wizard.Hook = hook;
        result = wizard.RunSteps(Table, STEPFINISH);
    }
    return 10 + result;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    return FrameWinMain(instance, GetCommandLineA(), FixtureMain);
}

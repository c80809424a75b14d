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
        UninstallMain(program);
    } else {
        InstallMain();
    }

    if (hooklibrary)
        ReleaseSetupHookLibrary();
    return exitcode;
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

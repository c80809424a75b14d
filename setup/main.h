// The setup program's main function, the mode dispatch, and the process-wide objects the modes share.
#pragma once

#include "core/stringarray.h"
#include "core/strings.h"
#include "frame/runmode.h"
#include "setup/setuphook.h"

// The loaded setup.cfg; read by every page and by the hooks.
extern HASH SetupCfg;
// The installation directory, without trailing backslash once the directory step has run.
extern STRING InstallDir;
// "0" new installation, "1" the same version is present, "2" an older version is present.
extern STRING InstallTypeData;
// "1" when the program group is made for all users.
extern STRING AllUsersData;
extern STRING ProgramGroupDir;
// CEAppMgr.exe when the product goes to a mobile device through ActiveSync.
extern STRING CeAppMgrPath;
// AppName, a blank, AppVersion; appended to the welcome heading.
extern STRING HeadingSuffix;

int SetupMain(int argc, char** argv, char** envp);

// Loads SETUPHOOK.dll from folder (the setup program's own folder when null) and takes both entry points from
// it. False, and the pointers unchanged, when there is no such library.
bool LoadSetupHookLibrary(const char* folder = nullptr);
bool SetupHookLibraryLoaded();
// Releases the library; the pointers that led into it become null.
void ReleaseSetupHookLibrary();

// The mode routines.
int InstallMain();

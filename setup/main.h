// The setup program's main function, the mode dispatch, and the process-wide objects the modes share.
#pragma once

#include "core/stringarray.h"
#include "core/strings.h"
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

// Runs nobody watches: "SILENT" shows a small progress window instead of the wizard, "VERYSILENT" shows
// nothing; no question is asked. Interactive runs keep their exit code 0.
#define RUN_INTERACTIVE 0
#define RUN_SILENT 1
#define RUN_VERYSILENT 2
extern int RunMode;
inline bool Unattended() { return RunMode != RUN_INTERACTIVE; }

// Exit codes of unattended runs (the README lists them).
#define EXIT_DONE 0
#define EXIT_PREREQUISITE 2      // setup.cfg missing or unreadable, a required component or program missing
#define EXIT_LICENSE 3           // the licence was not accepted by InstallLicenseAgree
#define EXIT_DIRECTORY 4         // the installation directory was refused
#define EXIT_PAYLOAD 5           // setup.fil missing or damaged, or custom.fil damaged
#define EXIT_COPY 6              // an entry could not be written
#define EXIT_CANCELLED 7
#define EXIT_NOTHING_TO_REMOVE 8
// The first failure of the run is the one reported.
void SetRunFailure(int code);
int RunFailure();

int SetupMain(int argc, char** argv, char** envp);

// Loads SETUPHOOK.dll from folder (the setup program's own folder when null) and takes both entry points from
// it. False, and the pointers unchanged, when there is no such library.
bool LoadSetupHookLibrary(const char* folder = nullptr);
bool SetupHookLibraryLoaded();
// Releases the library; the pointers that led into it become null.
void ReleaseSetupHookLibrary();

// The mode routines.
int InstallMain();
int UninstallMain(const char* programpath);

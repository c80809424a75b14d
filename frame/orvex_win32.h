// The application frame: process start-up and exit, the argument list, the language library.
#pragma once

#include "core/osys_win32.h"
#include "core/stringarray.h"
#include "core/strings.h"

typedef int (*PFNAPPMAIN)(int argc, char** argv, char** envp);

// Frame globals, one set per process; filled on the main thread before any worker exists.
extern STRING AppName;
extern STRING AppVersion;
extern STRING AppMaker;
extern STRING StartDir;
extern STRING ProgramDir;
extern STRINGARRAY Args;
extern int gLocale;
extern OSHANDLE LangLib;
extern OSHANDLE Instance;

// The maker's addresses, kept in one place.
#define ORVEX_WEB_SITE "https://www.orvex.example"
#define ORVEX_MAIL_DOMAIN "orvex.example"
// Where feedback mail goes when the installation registered no other address, and through which server.
#define ORVEX_FEEDBACK_RECEIVER "feedback@orvex.example"
#define ORVEX_MAIL_HOST "mail.orvex.example"

int FrameWinMain(OSHANDLE instance, const char* commandline, PFNAPPMAIN pfnAppMain);
// Splits text in place into argv (capacity entries incl. the final null) as the system's own programs split a
// command line (quotes anywhere in an argument, backslashes before quotes); programpath, when given,
// receives the program's full path and becomes argv[0]. Returns the count.
int ParseCommandLine(char* text, char* programpath, char** argv, int capacity);
int FrameStart(int argc, char** argv, PFNAPPMAIN pfnAppMain);
void AcquireArguments(int argc, char** argv, int threadlanguage);
STRING ProgramDirAdjust(const STRING& folder);
int AppInit(const STRING& programpath, const STRING& name, const STRING& version, const char* nametext = nullptr);
void FrameExit(int exitcode);

bool TestArg(const char* name);
bool TestArgValue(const char* name, int n);
STRING GetArgValue(const char* name, int n);
int GetLocale();
bool IsGerman();
// Shared objects made on first use register their release here; FrameExit calls them.
void FrameRegisterExitRelease(void (*release)());
// True when the running program is service.exe.
bool RunningAsService();

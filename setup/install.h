// The installation's wizard steps: welcome, licence, directory, copy, start menu, advertisement and finish;
// the copy engine's thread and the shortcuts, program group and firewall exceptions of the start menu step.
#pragma once

#include "core/folders.h"
#include "setup/setupdialog.h"

// The pages' control ids come with the templates (lang/resource.h); the finish picture is setup.exe's own.
#define IDB_FINISH_PICTURE 2070

// Step functions of the installation table.
int WelcomeStep(SETUPDIALOGBOX* wizard, DATADIALOG* page);
int LicenseStep(SETUPDIALOGBOX* wizard, DATADIALOG* page);
int InstallDirStep(SETUPDIALOGBOX* wizard, DATADIALOG* page);
int CopyStep(SETUPDIALOGBOX* wizard, DATADIALOG* page);
int StartMenuStep(SETUPDIALOGBOX* wizard, DATADIALOG* page);
int AdvertiseStep(SETUPDIALOGBOX* wizard, DATADIALOG* page);
int FinishStep(SETUPDIALOGBOX* wizard, DATADIALOG* page);

// The installation table: the seven standard steps, room for inserted ones, STEPEND.
void BuildInstallTable(STEP* table);

// The licence page's Print button.
int PrintLicense(void* user, int value, HWND dialog, STRING* argument);
// 49 German, 12 French, else English: text 2984, made 49 for users in Austria, Germany and Switzerland.
int LicenseLanguageNumber();
// The licence text for a language number: the file of that language in the setup folder, else the built-in
// text; "$PROGRAM" replaced and line ends made CR LF.
STRING LicenseText(int languagenumber);

// The record handed to the copy thread; it lives on CopyStep's stack, which outlives the thread.
struct COPYJOB {
    SETUPDIALOGBOX* wizard;
    HWND progress;
    DATADIALOG* page;
    int shown;  // the percentage the bar shows; -1 before the first
};
unsigned ActualCopy(void* job);

// The start menu step's work once its page answered Next. group: 0 current user, 1 all users, 2 none.
void MakeShortcuts(int group, bool desktop);
// The firewall exceptions of AddToFirewall.
void AddFirewallExceptions();

// A name relative to a folder that stays inside it: no drive, no root, no ".." part.
bool IsPlainRelativeName(const STRING& name);
// A drive path ("C:\\...") or a network path ("\\\\server\\share...").
bool IsAbsoluteFolder(const STRING& path);
// True once this run's copy step has extracted the payload.
extern bool PayloadExtracted;

// The small progress window of a silent run, and its end.
HWND ShowSilentProgress(const char* caption);
void CloseSilentProgress();

// Why a folder cannot be the installation folder, in the user's language (folder named in the text).
STRING FolderRefusalText(FOLDERREFUSAL why, const STRING& folder);
// The installation folder's rule applied: true with folder in its normalised form; otherwise the user is told
// why (a run nobody watches ends with EXIT_DIRECTORY) and folder stays as it was.
bool AcceptInstallDir(SETUPDIALOGBOX* wizard, STRING& folder);
// The default installation directory: a previous installation's folder, else InstallPath.
STRING DefaultInstallDir();
// The product key's value (HKEY_LOCAL_MACHINE, the uninstall list, IniKey), read-only; null when absent.
STRING ReadProductValue(const char* value);

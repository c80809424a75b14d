// The uninstaller: the two passes of UninstallMain, the removal wizard's steps and the removal thread.
#pragma once

#include <vector>

#include "setup/setupdialog.h"

// The product's key below the uninstall list, the installation folder, the product's display name, and "1"
// when the user's data is to be removed as well.
extern STRING UninstallKey;
extern STRING UninstallDir;
extern STRING UninstallAppName;
extern STRING RemoveAllData;

// The removal's entry: both passes, chosen by where the program runs from.
int UninstallMain(const char* programpath);

// Step functions of the removal table.
int UninstallWelcomeStep(SETUPDIALOGBOX* wizard, DATADIALOG* page);  // the feedback page
int RemoveOptionsStep(SETUPDIALOGBOX* wizard, DATADIALOG* page);
int RemovalStep(SETUPDIALOGBOX* wizard, DATADIALOG* page);

// The record handed to the removal thread; it lives on RemovalStep's stack, which outlives the thread.
struct REMOVALJOB {
    SETUPDIALOGBOX* wizard;
    DATADIALOG* page;
    HWND progress;
};
unsigned RemovalThread(void* job);

// The plain names of files directly in the installation folder that a waiting first pass holds open (-held):
// the removal leaves them to the sweep that follows the first pass.
std::vector<STRING> HeldByFirstPass();
// The final pass, once the product's entry is gone: starts the sweep of those files from this copy, which
// deletes them when the first pass has ended, by itself or ended from outside, and then the folders (relative
// to the installation folder) that are empty by then. True when it runs.
bool StartSweepAfterFirstPass(const std::vector<STRING>& folders);
// The folders below the installation folder that the recorded names (separated by "|") lie in.
std::vector<STRING> RecordedFolders(const STRING& files);
// The folders (relative to base) that are empty, deepest first, then base itself; one that holds anything
// stays, and so do the folders above it.
void RemoveEmptyFolders(const STRING& base, std::vector<STRING> folders);

// The folder named by TEMP, without trailing backslashes; empty when TEMP is missing or too long.
STRING TempFolder();
// Why the recorded installation folder may not be touched (a FOLDERREFUSAL); FOLDER_USABLE when it may. The
// installation's rule, and the folder must be recorded in the normalised form the installation stores.
int RecordedFolderRefusal(const STRING& folder);
// The removal table: feedback, options, removal, room, STEPEND.
#define REMOVALTABLESIZE 7
void BuildRemovalTable(STEP* table);

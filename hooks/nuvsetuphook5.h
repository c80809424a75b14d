// The built-in product hooks of NUV versions 4.8 up to 5.6 (NUV5) and below 4.8 (NUV4). Version 5 adds the
// usage type and data folder pages, writes admin.ini and migrates an earlier installation; version 4 only
// offers to copy an earlier installation's settings into the new folder.
#pragma once

#include "core/strings.h"
#include "setup/setuphook.h"

class SETUPDIALOGBOX;
class DATADIALOG;

int HOOKCALL NewSetupHookNUV5(int event, int value, OSWINDOW dialog, OSWINDOW page, void* ptr, intptr_t extra);
int HOOKCALL NewSetupHookNUV4(int event, int value, OSWINDOW dialog, OSWINDOW page, void* ptr, intptr_t extra);

// The hooks' state and pieces, reachable for tests.
namespace NUV5 {

struct STATE {
    int Language = 0;
    STRING PrevHomePath;
    int ExistingData = 0;
    STRING UsageType{"5"};
    STRING SubsystemsA{"111"};
    STRING SubsystemsB{"111"};
    STRING OldStartMenu{""};
    STRING UninstallRoot{"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"};
    STRING MakerRoot{"Software\\Orvex"};
    STRING RexxKey{"Software\\Enterprise Alternatives\\REXX\\ExecOptions"};
};
STATE& State();
void ResetState();

void FindPreviousVersion();
int FindExistingData(const char* folder, int answer);
void SetSubsystems(const STRING& usagetype, const STRING& misc);
STRING DataFolderFor(int type, const STRING& custom);
void CarryOutDataFolder(OSWINDOW dialog, int type, const STRING& custom);
void WriteMinimalConfig();
void MigratePreviousVersion(const char* newfolder, int copy);
void CleanOldUninstallEntries(int event, const char* inikey);
void OfferDataRemoval(OSWINDOW dialog, int removeall);

int UsageTypeStep(SETUPDIALOGBOX* wizard, DATADIALOG* page);
int DataFolderStep(SETUPDIALOGBOX* wizard, DATADIALOG* page);

} // namespace NUV5

namespace NUV4 {

struct STATE {
    int Language = 0;
    STRING PrevHomePath;
    STRING ChosenFolder;
    int CopyAnswer = 0;
    STRING MakerRoot{"Software\\Orvex"};
    STRING RexxKey{"Software\\Enterprise Alternatives\\REXX\\ExecOptions"};
};
STATE& State();
void ResetState();

// Leaving the installation directory page with answer: asks (owner) whether to copy the earlier settings.
void CopyQuestion(OSWINDOW owner, const char* folder, int answer);
// After the copy step: the copy when agreed, and the REXX setting.
void CopyPreviousSettings();

} // namespace NUV4

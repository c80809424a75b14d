// The built-in product hook of NUV from version 5.6 on: the usage type and data folder pages, admin.ini, the
// migration of an earlier version's files, the clean-up of earlier entries and the data folder on removal.
#pragma once

#include "core/strings.h"
#include "setup/setuphook.h"

class SETUPDIALOGBOX;
class DATADIALOG;

int HOOKCALL NewSetupHookNUV6(int event, int value, OSWINDOW dialog, OSWINDOW page, void* ptr, intptr_t extra);

// The hook's state and its pieces, reachable for tests.
namespace NUV6 {

struct STATE {
    int Language = 0;
    STRING PrevVersion;
    STRING PrevHomePath;
    STRING PrevWorkPath;
    int ExistingData = 0;
    STRING UsageType{"5"};
    STRING SubsystemsA{"111"};
    STRING SubsystemsB{"111"};
    STRING OldStartMenu{""};
    // Below HKEY_LOCAL_MACHINE: the products' uninstall keys.
    STRING UninstallRoot{"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"};
    // Below HKEY_CURRENT_USER: the maker's keys (NUV4, NUV5, NUV6, IniKey) and the earliest version's.
    STRING MakerRoot{"Software\\Orvex"};
    STRING OldestKey{"Software\\Telvora "};
    STRING RexxKey{"Software\\Enterprise Alternatives\\REXX\\ExecOptions"};
};
STATE& State();
// Back to the state at start-up, keeping the key roots.
void ResetState();

// Event 1: the earlier version from the registry.
void FindPreviousVersion();
// Event 6 after the installation directory page, with the folder it shows and the page's answer.
int FindExistingData(const char* folder, int answer);
// The subsystem codes of a usage type and the misc choice (0 to 2).
void SetSubsystems(const STRING& usagetype, const STRING& misc);
// The data folder of a folder type, shell strings not expanded.
STRING DataFolderFor(int type, const STRING& custom);
// The work of the data folder page's Next: registry, admin.ini, folder, copy question, migration.
void CarryOutDataFolder(OSWINDOW dialog, int type, const STRING& custom);
// The pages passed over: the minimal admin.ini when there is none.
void WriteMinimalConfig();
void MigratePreviousVersion(const char* newfolder, int copy);
void CleanOldUninstallEntries(int event, const char* inikey);
void OfferDataRemoval(OSWINDOW dialog, int removeall);

int UsageTypeStep(SETUPDIALOGBOX* wizard, DATADIALOG* page);
int DataFolderStep(SETUPDIALOGBOX* wizard, DATADIALOG* page);

} // namespace NUV6

// The uninstall registration: the values under the product's key in the system's list of installed programs
// that tell the removal (and a later installation) what this installation did. No window code: the copy
// thread calls these.
#pragma once

#include <cstdint>

#include "core/strings.h"

class HASH;

// Below HKEY_LOCAL_MACHINE; the product's key is this, a backslash and IniKey.
#define UNINSTALL_ROOT "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
#define UNINSTALL_PUBLISHER "Orvex"

// The rule for a product key name, the same for the installation and its removal: 1 to 200 characters, no
// blank at either end, no control character, and none of '\\' (it would name a key below another one), '/'
// (the command line reads it as the start of an option) and '"' (it would end the quoted name in the
// registered removal command).
bool IsUsableProductKey(const char* name);
// The product key (IniKey) of the configuration; false when it is absent or breaks IsUsableProductKey.
bool UninstallKeyName(HASH& cfg, STRING& inikey);
// Pairs of extension and class ("|" between items) of both lists, earlier ones first, each pair once.
STRING MergeRootClasses(const STRING& earlier, const STRING& added);

// Builders of the two lists of the copy step ("|" between items, none leading or trailing).
// An entry whose name ends in "dummy.tmp" (any case) is a placeholder: it only makes its folder.
bool IsPlaceholderEntry(const char* name);
// An archive entry as listed; placeholders are not recorded.
void AddUninstallFile(STRING& list, const STRING& entry);
// A registered file type: its extension and its class name.
void AddRootClass(STRING& list, const STRING& extension, const STRING& classname);

// The copy step's registration: DisplayName to UninstallEmail. Only with a usable IniKey; true when the key
// was opened (single write failures are logged and otherwise ignored).
bool RegisterUninstall(HASH& cfg, const STRING& installdir, const STRING& files, const STRING& rootclasses);

// The values the system's list of programs shows beyond those above: the silent removal command, the folder,
// the date, the size (KiB, from the bytes installed) and that there is nothing to modify or repair.
bool RegisterUninstallDetails(HASH& cfg, const STRING& installdir, int64_t installedbytes);
// The start menu step's registration: the program group and its shortcut names, the desktop shortcut names
// (names without folder and extension, "|" between them); then the hook hears HOOK_REGISTERED.
bool RegisterStartmenu(HASH& cfg, const STRING& programgroupdir, const STRING& groupnames,
                       const STRING& desktopnames);

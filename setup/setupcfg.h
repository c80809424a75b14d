// The setup configuration (setup.cfg): loading, the language keys, the text substitutions, and the two
// prerequisite checks that run before the wizard (CheckDll and the ActiveSync application manager).
#pragma once

#include "core/stringarray.h"
#include "core/strings.h"

#include <vector>

// Loads the key=value file into cfg; false (and cfg unchanged) when it cannot be read.
bool LoadSetupCfg(HASH& cfg, const char* path = "setup.cfg");

// Makes a loaded table language-dependent: 'Key<suffix>' replaces Key, other dotted keys go, and the
// continuation keys Key_0 .. Key_23 are appended to Key in that order.
void ApplyLanguageKeys(HASH& cfg, const STRING& suffix);

// A value of the table without inserting the key when it is absent (a null STRING then). The table may be
// shared with the copy thread, and a read must not make a key appear to be configured.
STRING CfgValue(HASH& cfg, const char* key);
// True when the table holds the key with a value (an empty one counts).
bool CfgHas(HASH& cfg, const char* key);
// The non-empty fields of a "|" list, in order; with stripblanks the blanks and tabs around each go first.
std::vector<STRING> ListFields(const STRING& list, bool stripblanks);
// The fields again as one list, separated by "|".
STRING JoinFields(const std::vector<STRING>& fields);
// The value as a number; absent or non-numeric reads as def / 0.
int CfgInt(HASH& cfg, const char* key, int def = 0);

// Text substitutions: every occurrence, case-sensitive; a null value counts as empty.
STRING Substitute(const STRING& text, const char* token, const STRING& value);
// "$PROG": the product name (AppName, or the advertised Product).
STRING SubstituteProg(const STRING& text, const STRING& product);
// "$PROGRAM": AppName (final box, uninstall shortcut name).
STRING SubstituteProgram(const STRING& text, const STRING& appname);
// Licence text: "$PROGRAM" becomes AppName, a blank and AppVersion.
STRING SubstituteLicense(const STRING& text, const STRING& appname, const STRING& appversion);
// Extraction failure text: "$PROGRAM" and "$FILE" (the archive entry).
STRING SubstituteExtractFailure(const STRING& text, const STRING& appname, const STRING& entry);
// Wizard caption: "Orvex" becomes AppName.
STRING SubstituteCaption(const STRING& caption, const STRING& appname);

// The component check of CheckDll (fields split at "|"): "dao360" needs Microsoft DAO 3.6 before OS type 4;
// every other field passes. ostype -1: the running system's. regbase: the key below HKEY_LOCAL_MACHINE that
// holds "Shared Tools".
bool CheckDll(const STRING& components, int ostype = -1, const char* regbase = "Software\\Microsoft");
// The DAO 3.6 library's registered path: its own "Path", else DAO 3.5's with "350.dll" made "360.dll"; null when
// none is registered. Nothing is loaded.
STRING Dao360Path(const char* regbase = "Software\\Microsoft");

// Locates CEAppMgr.exe through its App Paths entry below HKEY_LOCAL_MACHINE; true when the entry names an
// existing file, whose path then is in path.
bool FindCeAppMgr(STRING& path, const char* apppaths = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths");

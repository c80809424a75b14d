/*
 * Records an installation under the product's uninstall key so that a later removal can undo it.
 * Each of the three Register functions finds the key name through UninstallKeyName, opens the key
 * itself and writes its own group of values; they share nothing but the registry and the "|" list
 * format. The copy step gathers its lists with AddUninstallFile and AddRootClass and hands them to
 * RegisterUninstall, which merges the file types with those already recorded. A missing or
 * unusable IniKey makes each Register function return false before it touches the registry.
 */
#include "setup/uninstreg.h"

#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "core/registry.h"
#include "core/stringarray.h"
#include "frame/orvex.h"
#include "frame/orvex_win32.h"
#include "setup/setupcfg.h"
#include "setup/setuphook.h"

namespace {

// Absent configuration values are written as empty strings.
const char* Text(const STRING& s) { return s.IsNull() ? "" : s.Text(); }

// A null list comes back as an empty one, so the callers can test and write the result without a
// null check.
STRING WithoutBars(const STRING& list)
{
    STRING s(Text(list));
    s.Strip('B', "|");
    return s;
}

// The callers add "\\Setup.exe" themselves, so a folder given as "C:\App\" must become "C:\App" or
// the registered command would hold a double backslash. The loop also takes off several in a row.
STRING WithoutTrailingBackslash(const STRING& dir)
{
    STRING s(Text(dir));
    while (s.StrLen > 0 && s[s.StrLen - 1] == '\\')
        s.Truncate(s.StrLen - 1);
    return s;
}

// Empty items are skipped, so no two bars meet. A null or empty list is first set to "" and gets
// no bar, which keeps the first item free of a leading one.
void Append(STRING& list, const STRING& item)
{
    if (!item.HasText())
        return;
    if (list.HasText())
        list.Append("|");
    else
        list = "";
    list.Append(item);
}

} // namespace

bool IsUsableProductKey(const char* name)
{
    if (!name)
        return false;
    size_t n = strlen(name);
    if (n == 0 || n > 200 || name[0] == ' ' || name[n - 1] == ' ')
        return false;
    // The characters are read as unsigned: as signed char, letters above 127 would be negative,
    // fall below 32 and be refused as control characters.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; p++)
        if (*p < 32 || *p == 127 || *p == '\\' || *p == '/' || *p == '"')
            return false;
    return true;
}

// Compares pairs without regard to case and keeps the spelling seen first: ".abc|AbcFile" merged
// with ".ABC|abcfile|.x|XFile" gives ".abc|AbcFile|.x|XFile".
STRING MergeRootClasses(const STRING& earlier, const STRING& added)
{
    STRING merged("");
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const STRING* list : {&earlier, &added}) {
        STRING text = list->IsNull() ? STRING("") : *list;
        std::vector<STRING> items = ListFields(text, true);
        // The bound i + 1 drops a last item that has no partner, so an odd list cannot shift the
        // pairs.
        for (size_t i = 0; i + 1 < items.size(); i += 2) {
            std::pair<std::string, std::string> pair(items[i].Text(), items[i + 1].Text());
            bool known = false;
            for (const auto& p : pairs)
                known = known || (_stricmp(p.first.c_str(), pair.first.c_str()) == 0 &&
                                  _stricmp(p.second.c_str(), pair.second.c_str()) == 0);
            if (!known && !pair.first.empty() && !pair.second.empty()) {
                pairs.push_back(pair);
                AddRootClass(merged, items[i], items[i + 1]);
            }
        }
    }
    return merged;
}

bool UninstallKeyName(HASH& cfg, STRING& inikey)
{
    inikey = CfgValue(cfg, "IniKey");
    bool ok = IsUsableProductKey(inikey.Text());
    if (!ok)
        Logit("SETUP::UninstallKeyName no usable IniKey (%s)\n", inikey.IsNull() ? "<NULL>" : inikey.Text());
    return ok;
}

// Compares only the end of the name: "data/dummy.tmp" has 14 characters and the placeholder 9, so
// the comparison starts at offset 5. The length test comes first to keep that offset from going
// below zero; a null name counts as length 0 and is no placeholder.
bool IsPlaceholderEntry(const char* name)
{
    static const char placeholder[] = "dummy.tmp";
    const size_t n = sizeof(placeholder) - 1;
    size_t length = name ? strlen(name) : 0;
    return length >= n && StrICmp(name + length - n, placeholder) == 0;
}

void AddUninstallFile(STRING& list, const STRING& entry)
{
    if (IsPlaceholderEntry(entry.Text()))
        return;
    Append(list, entry);
}

void AddRootClass(STRING& list, const STRING& extension, const STRING& classname)
{
    // Only whole pairs: the removal reads the list two items at a time.
    if (!extension.HasText() || !classname.HasText())
        return;
    Append(list, extension);
    Append(list, classname);
}

// UninstallFiles is replaced by the new list on each run; only the file types are merged with what
// the key held. They must therefore be read before UninstallRootClasses is written.
bool RegisterUninstall(HASH& cfg, const STRING& installdir, const STRING& files, const STRING& rootclasses)
{
    STRING inikey;
    if (!UninstallKeyName(cfg, inikey))
        return false;
    REGISTRY key(inikey, UNINSTALL_ROOT, 0);
    Logit("SETUP::RegisterUninstall key=%s open=%d\n", key.KeyPath.Text(), key.IsOpen() ? 1 : 0);
    if (!key.IsOpen())
        return false;

    STRING dir = WithoutTrailingBackslash(installdir);
    // An update keeps the file types an earlier installation recorded: the removal must still find them.
    STRING classes = MergeRootClasses(key.ReadText("UninstallRootClasses"), WithoutBars(rootclasses));
    STRING icon = CfgValue(cfg, "UninstallIcon");
    // Here || joins STRINGs and is no logical test. Folder "C:\My App" and key "X" give "C:\My
    // App\Setup.exe" -remove "X" with the quotes included, so blanks in either stay inside one
    // argument.
    STRING command = "\"" || dir || "\\Setup.exe\" -remove \"" || inikey || "\"";

    key.Write("DisplayName", Text(CfgValue(cfg, "StartmenuName")));
    key.Write("DisplayVersion", Text(CfgValue(cfg, "AppVersion")));
    // Without an UninstallIcon there is no icon to name; the folder alone is not one.
    key.Write("DisplayIcon", icon.HasText() ? Text(dir || "\\" || icon) : "");
    key.Write("Publisher", UNINSTALL_PUBLISHER);
    key.Write("URLInfoAbout", ORVEX_WEB_SITE);
    key.Write("AppName", Text(CfgValue(cfg, "AppName")));
    key.Write("Version", Text(CfgValue(cfg, "AppVersion")));
    key.Write("UninstallString", command);
    key.Write("UninstallFiles", Text(WithoutBars(files)));
    key.Write("UninstallPath", dir);
    key.Write("UninstallRootClasses", classes);
    key.Write("UninstallProtect", Text(CfgValue(cfg, "ProtectedFiles")));
    STRING firewall = CfgValue(cfg, "AddToFirewall");
    // The test is for null, not for text: an AddToFirewall that is present but empty writes an
    // empty list, while an absent one leaves the value in the key as it was.
    if (!firewall.IsNull()) {
        // As the start menu step reads them: blanks around a field are no part of the program's name.
        STRING programs("");
        for (const STRING& program : ListFields(firewall, true))
            Append(programs, program);
        key.Write("UninstallFirewall", programs);
    }
    STRING email = CfgValue(cfg, "UninstallEmail");
    // An address entry without a semicolon is not written.
    if (!email.IsNull() && email.Pos(";") >= 0)
        key.Write("UninstallEmail", email);
    key.Close();
    return true;
}

// Without a usable IniKey the hook is not called at all, since there is no key name to give it.
bool RegisterStartmenu(HASH& cfg, const STRING& programgroupdir, const STRING& groupnames,
                       const STRING& desktopnames)
{
    STRING inikey;
    if (!UninstallKeyName(cfg, inikey))
        return false;
    REGISTRY key(inikey, UNINSTALL_ROOT, 0);
    Logit("SETUP::RegisterStartmenu key=%s open=%d\n", key.KeyPath.Text(), key.IsOpen() ? 1 : 0);
    if (!key.IsOpen()) {
        // The hook hears that the registration is over whether or not it could write.
        if (NewSetupHook)
            NewSetupHook(HOOK_REGISTERED, 0, nullptr, nullptr, nullptr, (intptr_t)inikey.Text());
        return false;
    }
    STRING group = WithoutBars(groupnames);
    STRING desktop = WithoutBars(desktopnames);
    // The group folder is written only together with shortcut names.
    if (group.HasText()) {
        key.Write("UninstallStartmenu", Text(programgroupdir));
        key.Write("UninstallStartmenuFiles", group);
    }
    if (desktop.HasText())
        key.Write("UninstallDesktopFiles", desktop);
    // The hook runs while the key is still open and after the values are written. The address it
    // gets belongs to the local inikey, so it is valid only during the call.
    if (NewSetupHook)
        NewSetupHook(HOOK_REGISTERED, 0, nullptr, nullptr, nullptr, (intptr_t)inikey.Text());
    key.Close();
    return true;
}

bool RegisterUninstallDetails(HASH& cfg, const STRING& installdir, int64_t installedbytes)
{
    STRING inikey;
    if (!UninstallKeyName(cfg, inikey))
        return false;
    REGISTRY key(inikey, UNINSTALL_ROOT, 0);
    if (!key.IsOpen())
        return false;
    STRING dir = WithoutTrailingBackslash(installdir);
    // What the system's list of programs shows, and the removal that scripts start without questions.
    key.Write("QuietUninstallString", "\"" || dir || "\\Setup.exe\" -remove \"" || inikey || "\" /SILENT");
    key.Write("InstallLocation", dir);
    time_t seconds = time(nullptr);
    struct tm* now = localtime(&seconds);
    STRING date;
    // tm_year counts from 1900 and tm_mon from 0; 5 March 2024 becomes "20240305".
    if (now)
        date.Format("%04d%02d%02d", now->tm_year + 1900, now->tm_mon + 1, now->tm_mday);
    key.Write("InstallDate", date);
    // Rounds up to whole KiB: 1024 bytes give 1, 1025 bytes give 2.
    key.Write("EstimatedSize", (uint32_t)((installedbytes + 1023) / 1024));
    key.Write("NoModify", (uint32_t)1);
    key.Write("NoRepair", (uint32_t)1);
    Logit("SETUP::RegisterUninstallDetails %s %lld bytes\n", inikey.Text(), (long long)installedbytes);
    return true;
}

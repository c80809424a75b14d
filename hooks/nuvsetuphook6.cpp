/*
 * Steers the NUV6 installer through one callback that receives setup events and passes them to
 * functions sharing gState. Install start records the language and looks up an earlier version;
 * leaving the directory page records whether the folder already holds data. The two product pages
 * then turn the choices into admin.ini, the data folder and, if the user agrees, a copy of the
 * earlier settings. Later events clear out uninstall entries of earlier versions, start the
 * program, or offer to delete the data on removal. The order matters, since each stage reads what
 * the stages before it left in gState.
 */
#include "hooks/nuvsetuphook6.h"

#include "core/win.h"

#include <cinttypes>

#include "core/confined.h"
#include "core/osys_win32.h"
#include "core/osysfile.h"
#include "core/registry.h"
#include "core/stringarray.h"
#include "frame/orvex.h"
#include "hooks/nuvhookfiles.h"
#include "setup/main.h"
#include "setup/setupcfg.h"
#include "setup/setupdialog.h"
#include "windows/datadialogs.h"

namespace NUV6 {

namespace {

// The usage type radio buttons are bound to gState.UsageType by address, so gState must stay one
// static object; ResetState therefore assigns into it.
STATE gState;

// What the pages bind their controls to; they outlive the page, which is destroyed after its step.
STRING gMisc;
STRINGARRAY gMiscChoices;
STRING gFolderType;
STRING gCustomFolder;
STRING gBrowseArgument;

REGKEY CurrentUser() { return reinterpret_cast<REGKEY>(HKEY_CURRENT_USER); }
REGKEY LocalMachine() { return reinterpret_cast<REGKEY>(HKEY_LOCAL_MACHINE); }

// A text value; false when it cannot be read.
bool ReadText(REGISTRY& key, const char* value, STRING& out)
{
    // On failure out keeps its earlier content, so callers must reset it or test the result. A
    // value without bytes still succeeds, as empty text, which is why several callers also ask
    // HasText.
    BINARY bytes;
    if (!key.IsOpen() || !key.Read(value, bytes))
        return false;
    out = STRING(bytes.Buffer ? static_cast<const char*>(bytes.Buffer) : "");
    return true;
}

STRING MakerKey(const char* app) { return REGISTRY::JoinPath(gState.MakerRoot, app); }

// Callers pass 1 after writing the minimal admin.ini or when the user agreed to a copy, and 2 when
// the data folder was set up without one. A key that cannot be opened leaves the value unwritten,
// without a message.
void SetForceWorkdir(uint32_t value)
{
    REGISTRY key(CurrentUser(), gState.MakerRoot, "NUV6", REGISTRY_CREATE);
    if (key.IsOpen())
        key.Write("SetupForceWorkdir", value);
}

bool IsNewInstallation() { return InstallTypeData.ToInt() == 0; }

// Built anew on each call, so it follows InstallDir if the user goes back and picks another
// folder.
FILENAME AdminIni() { return FILENAME(InstallDir, "admin.ini"); }

// Both product steps ask this. Once CarryOutDataFolder has written admin.ini the last test holds
// too, so coming back to either step passes over it.
bool PagesPassedOver() { return !IsNewInstallation() || gState.ExistingData != 0 || AdminIni().Exists(); }

// Writes admin.ini whole or not at all; an earlier one is replaced only once a backup of it exists.
bool SaveAdminIni(const STRING& content)
{
    FILENAME admin = AdminIni();
    if (admin.Exists() && !BackupFile(admin, "admin.ini.bak").HasText()) {
        Logit("SETUP::NUV6 admin.ini kept: no backup could be made\n");
        return false;
    }
    return RewriteFile(admin, TextFileBytes(content));
}

bool AskCopy(OSWINDOW dialog)
{
    STRING title = OSYS::GetStringFromResource(2900);
    STRING text = FormatWithText(OSYS::GetStringFromResource(2950), gState.PrevHomePath);
    return YesNoMsgBox(dialog, title, text);
}

// The earlier folder qualifies for the copy question.
bool OfferCopyFrom(const STRING& folder)
{
    // The Options subfolder is what shows that the folder holds settings; the install folder
    // itself is ruled out because it would be source and target of the same product.
    return folder.HasText() && FILENAME(folder).IsDirectory() && !SameFolder(folder, InstallDir) &&
           FILENAME(folder, "Options").IsDirectory();
}

// Compares as text, which orders versions of one digit only: "V3" and "V4" pass, "V5" does not.
bool VersionAtMost4(const STRING& v)
{
    // "V3", "V4" and the empty text: no earlier version 5.
    return !v.HasText() || _stricmp(v, "V4") <= 0;
}

} // namespace

STATE& State() { return gState; }

void ResetState()
{
    // The four registry locations survive the reset, so a caller that has pointed them elsewhere
    // need not do so again. The page variables outside gState are not touched; the steps set them
    // on entry.
    STATE fresh;
    fresh.UninstallRoot = gState.UninstallRoot;
    fresh.MakerRoot = gState.MakerRoot;
    fresh.OldestKey = gState.OldestKey;
    fresh.RexxKey = gState.RexxKey;
    gState = fresh;
}

// Searches from newest to oldest and stops at the first key that yields a home path. A NUV5 key
// counts only if both of its values can be read; otherwise the home path is emptied again, which
// is what lets the NUV4 lookup run.
void FindPreviousVersion()
{
    STATE& s = gState;
    {
        REGISTRY key(CurrentUser(), MakerKey("NUV5"), nullptr, REGISTRY_READ);
        if (key.IsOpen()) {
            if (!ReadText(key, "%NUV%", s.PrevHomePath))
                s.PrevHomePath = "";
            else if (ReadText(key, "%NUVFILES%", s.PrevWorkPath))
                s.PrevVersion = "V5";
            else
                s.PrevHomePath = "";
        }
    }
    if (!s.PrevHomePath.HasText()) {
        REGISTRY key(CurrentUser(), MakerKey("NUV4"), nullptr, REGISTRY_READ);
        if (key.IsOpen()) {
            // A NUV4 key without WorkPath still counts, with the home folder standing in as work
            // folder.
            if (!ReadText(key, "HomePath", s.PrevHomePath))
                s.PrevHomePath = "";
            else if (ReadText(key, "WorkPath", s.PrevWorkPath))
                s.PrevVersion = "V4";
            else
                s.PrevWorkPath = s.PrevHomePath;
        }
    }
    if (!s.PrevHomePath.HasText()) {
        REGISTRY key(CurrentUser(), s.OldestKey, nullptr, REGISTRY_READ);
        if (key.IsOpen()) {
            if (ReadText(key, "HomePath", s.PrevHomePath))
                s.PrevVersion = "V3";
            else
                s.PrevHomePath = "";
        }
    }
    // If no key could be opened the home path may still be null; from here on it is at least empty
    // text.
    if (s.PrevHomePath.IsNull()) {
        s.PrevHomePath = "";
        s.PrevVersion = "";
    }
    s.PrevVersion.IfNull(STRING(""));
    Logit("SETUP::NUV6 previous version '%s' home '%s' work '%s'\n", s.PrevVersion.Text(), s.PrevHomePath.Text(),
          s.PrevWorkPath.IsNull() ? "" : s.PrevWorkPath.Text());
}

// Returns 1 when the folder is unnamed or holds a mark of earlier use, which makes both product
// steps pass over their pages. On Next in a new installation admin.ini is backed up and removed
// before the marks are tested, so a folder holding nothing but admin.ini gives 0. If the backup
// fails the file stays and the result is 1.
int FindExistingData(const char* folder, int answer)
{
    if (!folder || !*folder)
        return 1;
    FILENAME admin(folder, "admin.ini");
    // Only leaving the page forwards takes the folder; Back and Cancel change nothing in it.
    if (answer == STEP_NEXT && IsNewInstallation() && admin.Exists()) {
        if (BackupFile(admin, "admin.ini.bak").HasText())
            admin.RemoveFile();
        else
            Logit("SETUP::NUV6 %s kept: no backup could be made\n", admin.Text());
    }
    static const char* kMarks[] = {"phonebk", "admin.ini", "options\\standard.cfg", "options\\standard.nfg",
                                   "options\\standard.nuv"};
    for (const char* mark : kMarks)
        if (FILENAME(folder, mark).Exists())
            return 1;
    return 0;
}

// The '#' is a placeholder for the third digit, which misc fills in both texts. Usage 2 with misc
// 2 gives "122" and "112"; usage 4 with misc 0 gives "210" and "110"; usage 5 with misc 1 gives
// "111" twice.
void SetSubsystems(const STRING& usagetype, const STRING& misc)
{
    int usage = usagetype.ToInt();
    gState.SubsystemsA = (usage >= 1 && usage <= 3) ? "12#" : usage == 4 ? "21#" : "11#";
    gState.SubsystemsB = "11#";
    int m = misc.ToInt();
    char c = m == 0 ? '0' : m == 2 ? '2' : '1';
    gState.SubsystemsA[2] = c;
    gState.SubsystemsB[2] = c;
}

// The || here is STRING's joining operator, not a logical test. With InstallDir C:\NUV, type 2 in
// German gives C:\NUV\Benutzerdateien. Names in percent signs are returned as they stand, so
// admin.ini keeps the variable and not one user's path. Type 1 and unknown numbers take the
// default branch.
STRING DataFolderFor(int type, const STRING& custom)
{
    bool german = gState.Language == 7;
    const char* sub1 = german ? "Benutzerdateien" : "Userfiles";
    const char* sub2 = german ? "NUV6 Dateien" : "NUV6 Files";
    switch (type) {
    case 2: return InstallDir || "\\" || sub1;
    case 3: return STRING("%ALLUSERPROFILE%\\NUV6");
    case 4: return custom;
    case 5: return STRING("%APPDATA%\\NUV6");
    default: return STRING("%USERPROFILE%\\") || sub2;
    }
}

// Used when the pages are passed over: an admin.ini already there is left alone, and
// SetupForceWorkdir is then not changed either.
void WriteMinimalConfig()
{
    if (AdminIni().Exists())
        return;
    RewriteFile(AdminIni(), TextFileBytes("ConfigDataFolder=\"%NUV%\"\nInstallerConfig=yes\n"));
    SetForceWorkdir(1);
}

// Expects SetSubsystems to have run, because the digits go into admin.ini. f is the text to be
// stored, expanded the path used for work on the disk.
void CarryOutDataFolder(OSWINDOW dialog, int type, const STRING& custom)
{
    STATE& s = gState;
    STRING f = DataFolderFor(type, custom);
    FILENAME expanded(f);
    Logit("SETUP::NUV6 data folder type %d: %s\n", type, f.Text());
    if (type != 5) {
        REGISTRY key(LocalMachine(), s.UninstallRoot, "NUV6", REGISTRY_WRITE);
        if (key.IsOpen())
            key.Write("%NUVFILES%", f);
    }

    STRING admin;
    admin.Format("ConfigDataFolder=\"%s\"\n", f.Text());
    FILENAME script(InstallDir, "Script");
    // Compares the stored text, ignoring only case. The other types append a subfolder or begin
    // with a variable, so in practice a custom folder equal to InstallDir is what meets this.
    if (_stricmp(f, InstallDir) == 0 && script.IsDirectory())
        admin.AppendFormat("DefaultScriptFolder=\"%s\"\n", script.Text());
    admin.Append("SetupCreatedConfig=yes\n");
    admin.AppendFormat("SetupDefaultConfig=\"%s\"\n", s.UsageType.Text());
    // Each text gives three digits and is padded to eight: "122" and "112" become
    // "12200000.11200000".
    admin.AppendFormat("SetupSubsystems=\"%.3s00000.%.3s00000\"", s.SubsystemsA.Text(), s.SubsystemsB.Text());
    SaveAdminIni(admin);

    // The folder is made even if nothing is copied into it afterwards.
    OSYS::MakePath(expanded);

    STRING inikey = CfgValue(SetupCfg, "IniKey");
    if (inikey.HasText()) {
        // Without a product key this would name the maker's key itself.
        REGISTRY key(CurrentUser(), s.MakerRoot, inikey, REGISTRY_CREATE);
        if (key.IsOpen())
            key.DeleteValue("UserConfigFolder");
    }

    // Stays 0 when there is no earlier version, its folder does not qualify or the user declines.
    // MigratePreviousVersion is called all the same, since it also resets the REXX setting.
    int copy = 0;
    if (s.PrevHomePath.HasText()) {
        // Versions 3 and 4 are judged by their home folder, version 5 by its work folder. The
        // version tests exclude each other, so the user is asked at most once.
        if ((_stricmp(s.PrevVersion.IfNull(STRING("")), "V3") == 0 || _stricmp(s.PrevVersion, "V4") == 0) &&
            OfferCopyFrom(s.PrevHomePath))
            copy = AskCopy(dialog) ? 1 : 0;
        if (_stricmp(s.PrevVersion, "V5") == 0 && OfferCopyFrom(s.PrevWorkPath))
            copy = AskCopy(dialog) ? 1 : 0;
    }
    MigratePreviousVersion(expanded, copy);
    SetForceWorkdir(copy ? 1 : 2);
}

// Chooses the source folder, drops the copy if a check fails, then copies in one of two ways:
// named subfolders for versions up to 4, the filtered whole tree for version 5. The REXX reset at
// the end runs whether or not anything was copied.
void MigratePreviousVersion(const char* newfolder, int copy)
{
    STATE& s = gState;
    STRING version = s.PrevVersion.IsNull() ? STRING("") : s.PrevVersion;
    FILENAME n(newfolder);
    STRING o;
    // Up to version 4 the work folder is preferred and the home folder is the fallback; version 5
    // has no fallback. Any other version leaves o without text, which turns the copy off.
    if (VersionAtMost4(version))
        o = s.PrevWorkPath.HasText() ? s.PrevWorkPath : s.PrevHomePath;
    else if (_stricmp(version, "V5") == 0)
        o = s.PrevWorkPath;
    bool go = copy != 0 && o.HasText() && n.HasText();
    if (go) {
        // Compared with the folder actually copied from: the new folder must not be it, nor lie inside it.
        FILENAME from(o);
        if (FolderWithin(n, from)) {
            Logit("SETUP::NUV6 %s lies in %s: nothing copied\n", n.Text(), from.Text());
            go = false;
        } else if (!from.IsDirectory()) {
            Logit("SETUP::NUV6 %s is no folder to copy from\n", from.Text());
            go = false;
        } else if (!VersionAtMost4(version) && !IsSafeMigrationSource(from)) {
            // Only the whole-tree copy needs the guard: the named folders and files may live anywhere.
            Logit("SETUP::NUV6 %s is no folder to copy all of\n", from.Text());
            go = false;
        }
    }
    if (go && VersionAtMost4(version)) {
        FILENAME from(o);
        // The backup keeps the files as they were: the renaming and rewriting below touch only the
        // second copy, directly under n.
        FILENAME backup(n, "Previous Version Files (Backup)");
        static const char* kTrees[] = {"Options", "Script", "SSH"};
        for (const char* tree : kTrees)
            OSYS::CopyTree(FILENAME(from, tree), FILENAME(backup, tree), "*.*", true, false);
        for (const char* tree : kTrees)
            OSYS::CopyTree(FILENAME(from, tree), FILENAME(n, tree), "*.*", true, false);
        FILENAME options(n, "Options");
        // The copied Colortable.cfg is set aside only after its content has arrived under the new
        // name, so a failed copy leaves it in place.
        if (FILENAME(from, "Options\\Colortable.cfg").CopyTo(FILENAME(options, "Colortable.nuvini"), true))
            FILENAME(options, "Colortable.cfg").Rename("Colortable.cfg.old", false);
        // Without a NUVHOSTS.INI the PHONEBK file from the top of the old folder takes its place
        // under that name.
        if (!FILENAME(from, "Options\\NUVHOSTS.INI").CopyTo(FILENAME(options, "NUVHOSTS.INI"), true))
            FILENAME(from, "PHONEBK").CopyTo(FILENAME(options, "NUVHOSTS.INI"), true);
        // Must follow the copying, as both files have to be in the new Options folder by then.
        // With an old folder C:\Old, the text Path="C:\Old is to become Path="%NUVFILES%, so the
        // entries follow the data folder.
        RewriteFolderReferences(FILENAME(options, "standard.cfg"), "Path=\"", from, "Path=\"%NUVFILES%");
        RewriteFolderReferences(FILENAME(options, "NUVHOSTS.INI"), "script=\"", from, "script=\"%NUVFILES%");
    } else if (go) {
        FILENAME from(o);
        FILENAME backup(n, "NUV Files V5 Backup");
        STRINGARRAY all(4096);
        // The list is complete before anything is copied, and n is known not to lie inside from,
        // so the new files cannot turn up in it.
        OSYS::ListFiles(from, "*", &all, true);
        STRINGARRAY keep(4096);
        static const char* kSkipped[] = {".log", ".fee", ".nph", ".gid", ".hlp"};
        for (int32_t i = 0; i < all.Count(); i++) {
            const STRING* entry = all.GetItem(i);
            if (!entry)
                continue;
            bool skip = false;
            // Compares the last four characters, ignoring case: "trace.LOG" is left out,
            // "page.html" is kept because its ending reads "html".
            for (const char* ext : kSkipped)
                if (entry->StrLen >= 4 && _stricmp(entry->Right(4), ext) == 0)
                    skip = true;
            if (!skip)
                keep.Add(*entry);
        }
        // The same list serves both copies, so backup and working folder are given the same files;
        // only the working one has its colour table renamed.
        OSYS::CopyList(from, backup, keep, false);
        OSYS::CopyList(from, n, keep, false);
        FILENAME(n, "options\\colortable.ini").Rename("ColorTable.nuvini", true);
    }
    ResetRexxGlobalScbs(s.RexxKey);
}

// Has to be called twice. At HOOK_STARTMENU it only notes the start menu folder of the entry that
// belongs to InstallDir; at HOOK_REGISTERED it deletes such entries and, with the noted folder,
// the program group. Without the first call no group is noted for removal.
void CleanOldUninstallEntries(int event, const char* inikey)
{
    STATE& s = gState;
    static const char* kKeys[] = {"NUV", "NUV4", "NUV5"};
    REGISTRY root(LocalMachine(), s.UninstallRoot, nullptr, REGISTRY_WRITE);
    STRING paths[3], menus[3];
    // Index of the matching entry, -1 for none. If several entries name InstallDir the last one
    // wins, so NUV5 goes before NUV4 and NUV.
    int m = -1;
    for (int i = 0; i < 3; i++) {
        REGISTRY key(LocalMachine(), s.UninstallRoot, kKeys[i], REGISTRY_READ);
        if (!key.IsOpen())
            continue;
        STRING v;
        if (ReadText(key, "UninstallPath", v) && v.HasText())
            paths[i] = v;
        if (ReadText(key, "UninstallStartmenu", v) && v.HasText())
            menus[i] = v;
        if (paths[i].HasText() && SameFolder(paths[i], InstallDir))
            m = i;
    }
    if (event == HOOK_STARTMENU) {
        if (m >= 0)
            s.OldStartMenu = menus[m].IsNull() ? STRING("") : menus[m];
        return;
    }
    if (event != HOOK_REGISTERED || !root.IsOpen())
        return;
    bool groupgoes = false;
    for (int i = 0; i < 3; i++) {
        if (!paths[i].HasText() || !SameFolder(paths[i], InstallDir))
            continue;
        // The product being installed keeps the key it has just written.
        if (inikey && _stricmp(inikey, kKeys[i]) == 0) {
            Logit("SETUP::NUV6 %s is the product's own key: kept\n", kKeys[i]);
            continue;
        }
        // Only deleting the NUV or NUV4 entry (index 0 or 1) lets the program group go; deleting
        // the NUV5 entry alone leaves it.
        if (root.DeleteKey(kKeys[i], true) && i < 2)
            groupgoes = true;
    }
    if (groupgoes && s.OldStartMenu.HasText() && MayRemoveProgramGroup(s.OldStartMenu, ProgramGroupDir)) {
        FILENAME group(s.OldStartMenu);
        DeleteTreeConfined(group, "*", false);
    }
}

void OfferDataRemoval(OSWINDOW dialog, int removeall)
{
    if (!removeall)
        return;
    STRING folder;
    {
        REGISTRY key(CurrentUser(), MakerKey("NUV6"), nullptr, REGISTRY_READ);
        if (!ReadText(key, "%NUVFILES%", folder))
            return;
    }
    if (!folder.HasText())
        return;
    // The normalised path is the one checked, shown in the question and deleted, so the user
    // confirms exactly the folder that goes.
    STRING d = NormaliseFolder(folder);
    if (!MayOfferDataRemoval(d, "NUV"))
        return;
    // Joins two resource texts into one question; the second is not an alternative to the first.
    STRING text = OSYS::GetStringFromResource(3010) || OSYS::GetStringFromResource(3011);
    text = SubstituteProgramDir(text, "NUV", d);
    if (YesNoMsgBox(dialog, OSYS::GetStringFromResource(2901), text))
        DeleteTreeConfined(d, "*", true);
}

// Defaults come first, then the controls bound to them, then presets from the setup configuration,
// so that a preset overrides a default before the page runs.
int UsageTypeStep(SETUPDIALOGBOX* wizard, DATADIALOG* page)
{
    if (PagesPassedOver())
        return STEP_PASS;
    gMisc = "2";
    // Controls 401 to 405 stand for usage types 1 to 5.
    for (int v = 1; v <= 5; v++)
        page->AddItem(new DATARADIO(400 + v, &gState.UsageType, v));
    gMiscChoices = STRINGARRAY(64);
    STRINGARRAY fields(OSYS::GetStringFromResource(2951), "|");
    for (int32_t i = 0; i < fields.Count() && i < 64; i++)
        if (const STRING* f = fields.GetItem(i))
            gMiscChoices.Add(*f);
    page->AddItem(new DATACHOICELIST(501, &gMisc, &gMiscChoices));

    STRING preset = CfgValue(SetupCfg, "InstallNuvUsageType");
    if (preset.HasText())
        gState.UsageType = STRING(preset.ToInt());
    // The preset counts from 1, the list from 0: a preset of 3 becomes "2", which SetSubsystems
    // turns into the digit 2.
    preset = CfgValue(SetupCfg, "InstallNuvUsageTypeMisc");
    if (preset.HasText())
        gMisc = STRING(preset.ToInt() - 1);

    // A skipped page counts as Next, so presets or defaults take effect as if the user had
    // confirmed them.
    int answer = CfgInt(SetupCfg, "InstallSkipNuvUsageType", 0) ? STEP_NEXT : wizard->RunPage();
    if (answer != 0)
        SetSubsystems(gState.UsageType, gMisc);
    return answer;
}

int DataFolderStep(SETUPDIALOGBOX* wizard, DATADIALOG* page)
{
    // The same names are built in DataFolderFor. Change both places together, or the captions will
    // announce a folder other than the one created.
    bool german = gState.Language == 7;
    const char* sub1 = german ? "Benutzerdateien" : "Userfiles";
    const char* sub2 = german ? "NUV6 Dateien" : "NUV6 Files";
    // Set on each entry, so a return to this step starts from type 1 and not from the earlier
    // choice, whereas the usage type is kept in gState.
    gFolderType = "1";
    gCustomFolder = FILENAME("%USERPROFILE%");
    if (PagesPassedOver()) {
        WriteMinimalConfig();
        return STEP_PASS;
    }
    HWND hwnd = page->Hwnd();
    CONTROL r1(hwnd, 401);
    STRING caption = r1.GetText();
    caption.Replace("$(PATH)", sub2, true);
    r1.SetText(caption);
    CONTROL r2(hwnd, 402);
    r2.SetText(r2.GetText() || " (" || InstallDir || "\\" || sub1 || ")");
    // The folder for all users can be chosen only if AllUsersData is set.
    CONTROL(hwnd, 403).Enable(AllUsersData.ToInt() != 0 ? 1 : 0);
    for (int v = 1; v <= 5; v++)
        page->AddItem(new DATARADIO(400 + v, &gFolderType, v));
    page->AddItem(new DATAENTRY(201, &gCustomFolder, 64));
    gBrowseArgument = OSYS::GetStringFromResource(2902) || "|*";
    page->AddItem(new DATAPUSH(101, &gBrowseArgument, BrowseForFolderCallback, nullptr, 201));
    // The folder entry and its browse button are usable only while radio button 404, the custom
    // folder, is selected.
    page->AddDisableItem(nullptr, 201, nullptr, 404, COND_UNSET);
    page->AddDisableItem(nullptr, 101, nullptr, 404, COND_UNSET);
    if (OSYS::GetOSType() >= 5)
        page->AddDisableItem(nullptr, 402, nullptr, 402, COND_ALWAYS);

    STRING preset = CfgValue(SetupCfg, "InstallNuvDataFolderType");
    if (preset.HasText())
        gFolderType = STRING(preset.ToInt());
    preset = CfgValue(SetupCfg, "InstallNuvCustomDirectory");
    if (preset.HasText())
        gCustomFolder = preset;
    // Skipping the page still carries out the choices, and the question about copying earlier
    // settings can still appear.
    int answer = CfgInt(SetupCfg, "InstallSkipNuvDataFolder", 0) ? STEP_NEXT : wizard->RunPage();
    // Only Next carries the choices out, so that Back leaves the user free to change them.
    if (answer == STEP_NEXT)
        CarryOutDataFolder(wizard->Hwnd(), gFolderType.ToInt(), gCustomFolder);
    return answer;
}

} // namespace NUV6

// What extra holds depends on the event: the step table, the answer that left a page, the
// product's own uninstall key, or the flag for removing everything. Each case must cast it
// accordingly.
int HOOKCALL NewSetupHookNUV6(int event, int value, OSWINDOW dialog, OSWINDOW page, void* ptr, intptr_t extra)
{
    Logit("SETUP::NewSetupHookNUV %d %d %08" PRIxPTR "\n", event, value, (uintptr_t)extra);
    using namespace NUV6;
    switch (event) {
    case HOOK_INSERT_STEPS:
        if (extra)
            InsertProductSteps(reinterpret_cast<STEP*>(extra), STEPTABLESIZE, UsageTypeStep, DataFolderStep,
                               __FILE__);
        break;
    case HOOK_INSTALL_START:
        // Must be set before the pages run, since language 7 selects the German folder names.
        State().Language = value;
        FindPreviousVersion();
        break;
    case HOOK_BEFORE_STEP:
        if (value == STEPINSTALLDIR && page && State().PrevHomePath.HasText() && InstallTypeData.ToInt() == 0)
            CONTROL(page, 202).SetText(OSYS::GetStringFromResource(3014));
        break;
    case HOOK_AFTER_STEP:
        // The folder is read from the page's own control, so this needs the page to exist still;
        // without one, ExistingData keeps its value.
        if (value == STEPINSTALLDIR && page)
            State().ExistingData = FindExistingData(CONTROL(page, 201).GetText(), (int)extra);
        break;
    case HOOK_STARTMENU:
        CleanOldUninstallEntries(event, nullptr);
        break;
    case HOOK_REGISTERED:
        // With no key name in extra, no entry is spared as the product's own.
        CleanOldUninstallEntries(event, extra ? reinterpret_cast<const char*>(extra) : nullptr);
        break;
    case HOOK_REMOVE_START:
        OfferDataRemoval(dialog, (int)extra);
        break;
    case HOOK_INSTALL_DONE:
        LaunchProgram(InstallDir, "nuv.exe");
        break;
    default:
        break;
    }
    return 1;
}

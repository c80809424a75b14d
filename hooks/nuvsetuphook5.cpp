/*
 * Carries out what two product versions need during installation and removal, driven by the events
 * sent to NewSetupHookNUV5 and NewSetupHookNUV4. Each version keeps its own state, filled at
 * HOOK_INSTALL_START with the language and the previous installation's folder and read by the
 * later events. In version 5 two extra wizard pages choose the usage type and the data folder, and
 * leaving the second with Next writes admin.ini and migrates old settings at once. Version 4 only
 * asks on leaving the folder page and copies at HOOK_COPY_END. Old uninstall entries are handled
 * in two events, of which HOOK_STARTMENU has to come first.
 */
#include "hooks/nuvsetuphook5.h"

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

namespace {

REGKEY CurrentUser() { return reinterpret_cast<REGKEY>(HKEY_CURRENT_USER); }
REGKEY LocalMachine() { return reinterpret_cast<REGKEY>(HKEY_LOCAL_MACHINE); }

// On false, out keeps its earlier value. A value that is present but empty still gives true with
// "", so callers that need a path test HasText as well.
bool ReadText(REGISTRY& key, const char* value, STRING& out)
{
    BINARY bytes;
    if (!key.IsOpen() || !key.Read(value, bytes))
        return false;
    out = STRING(bytes.Buffer ? static_cast<const char*>(bytes.Buffer) : "");
    return true;
}

bool IsNewInstallation() { return InstallTypeData.ToInt() == 0; }

STRING LogText(const STRING& s) { return s.IsNull() ? STRING("") : s; }

} // namespace

// ---- version 5 ---------------------------------------------------------------------------------------------

namespace NUV5 {

namespace {

STATE gState;
// The page items receive pointers to these, so they live outside the step functions. The steps set
// their starting values afresh each time.
STRING gMisc;
STRINGARRAY gMiscChoices;
STRING gFolderType;
STRING gCustomFolder;
STRING gBrowseArgument;

// The callers pass 1 after a minimal configuration or a migration, and 2 when a data folder was
// chosen and nothing was copied.
void SetForceWorkdir(uint32_t value)
{
    REGISTRY key(CurrentUser(), gState.MakerRoot, "NUV5", REGISTRY_CREATE);
    if (key.IsOpen())
        key.Write("SetupForceWorkdir", value);
}

FILENAME AdminIni() { return FILENAME(InstallDir, "admin.ini"); }

// One reason is enough: not a new installation, data found on leaving the folder page, or an
// admin.ini in InstallDir. The file is looked for at each call, so an admin.ini written by
// CarryOutDataFolder counts from then on.
bool PagesPassedOver() { return !IsNewInstallation() || gState.ExistingData != 0 || AdminIni().Exists(); }

} // namespace

STATE& State() { return gState; }

// Carries the three registry names over and lets everything else fall back to the defaults of
// STATE; a new field that must survive a reset has to be copied here.
void ResetState()
{
    STATE fresh;
    fresh.UninstallRoot = gState.UninstallRoot;
    fresh.MakerRoot = gState.MakerRoot;
    fresh.RexxKey = gState.RexxKey;
    gState = fresh;
}

// Version 4's HomePath is preferred, and version 5's "%NUV%" is read only when that gave no text.
// Afterwards PrevHomePath is never null, so callers can test and log it directly.
void FindPreviousVersion()
{
    STATE& s = gState;
    {
        REGISTRY key(CurrentUser(), REGISTRY::JoinPath(s.MakerRoot, "NUV4"), nullptr, REGISTRY_READ);
        if (key.IsOpen() && !ReadText(key, "HomePath", s.PrevHomePath))
            s.PrevHomePath = "";
    }
    if (!s.PrevHomePath.HasText()) {
        REGISTRY key(CurrentUser(), REGISTRY::JoinPath(s.MakerRoot, "NUV5"), nullptr, REGISTRY_READ);
        if (key.IsOpen() && !ReadText(key, "%NUV%", s.PrevHomePath))
            s.PrevHomePath = "";
    }
    if (s.PrevHomePath.IsNull())
        s.PrevHomePath = "";
    Logit("SETUP::NUV5 previous installation '%s'\n", s.PrevHomePath.Text());
}

// Returns 1 when the later pages should treat the folder as already in use; a missing folder name
// counts as in use too. The order matters: admin.ini is set aside first and the marks are looked
// for afterwards. A new installation left with Next into a folder holding just admin.ini thus
// gives 0, but 1 if no backup could be made, because the file then stays.
int FindExistingData(const char* folder, int answer)
{
    if (!folder || !*folder)
        return 1;
    FILENAME admin(folder, "admin.ini");
    // Only leaving the page forwards takes the folder; Back and Cancel change nothing in it.
    if (answer == STEP_NEXT && IsNewInstallation() && admin.Exists()) {
        // BackupFile returns text only for a copy it has compared byte for byte, so the original
        // is not deleted on the strength of an incomplete one.
        if (BackupFile(admin, "admin.ini.bak").HasText())
            admin.RemoveFile();
        else
            Logit("SETUP::NUV5 %s kept: no backup could be made\n", admin.Text());
    }
    static const char* kMarks[] = {"phonebk", "admin.ini", "options\\standard.cfg", "options\\standard.nuv"};
    for (const char* mark : kMarks)
        if (FILENAME(folder, mark).Exists())
            return 1;
    return 0;
}

void SetSubsystems(const STRING& usagetype, const STRING& misc)
{
    int usage = usagetype.ToInt();
    // The '#' only holds the third place, which is overwritten below. Usage 4 with misc 2 gives
    // "212" and "112"; usage 2 with misc 0 gives "120" and "110". A misc other than 0 or 2 counts
    // as 1, and a usage outside 1 to 4 gives "11" in front.
    gState.SubsystemsA = (usage >= 1 && usage <= 3) ? "12#" : usage == 4 ? "21#" : "11#";
    gState.SubsystemsB = "11#";
    int m = misc.ToInt();
    char c = m == 0 ? '0' : m == 2 ? '2' : '1';
    gState.SubsystemsA[2] = c;
    gState.SubsystemsB[2] = c;
}

// The type is the number of the radio button, 1 to 5, and 1 as well as any unknown number takes
// the default. Environment variables stay as text in the result. Here || joins strings and is no
// logical or: InstallDir "D:\NUV" with type 3 gives "D:\NUV\Userfiles".
STRING DataFolderFor(int type, const STRING& custom)
{
    bool german = gState.Language == 7;
    const char* sub1 = german ? "Benutzerdateien" : "Userfiles";
    const char* sub2 = german ? "NUV Dateien" : "NUV Files";
    switch (type) {
    case 2: return STRING("%APPDATA%\\NUV");
    case 3: return InstallDir || "\\" || sub1;
    case 4: return STRING("%ALLUSERPROFILE%");
    case 5: return custom;
    default: return STRING("%USERPROFILE%\\") || sub2;
    }
}

// Used when the pages are passed over: an admin.ini already there stays as it is and the registry
// is not touched either.
void WriteMinimalConfig()
{
    if (AdminIni().Exists())
        return;
    RewriteFile(AdminIni(), TextFileBytes("ConfigDataFolder=\"%NUV%\"\nInstallerConfig=yes\n"));
    SetForceWorkdir(1);
}

// Runs once the user leaves the page with Next, and relies on SetSubsystems having filled the two
// subsystem texts before. The migration comes last because it copies into the folder made here.
void CarryOutDataFolder(OSWINDOW dialog, int type, const STRING& custom)
{
    STATE& s = gState;
    STRING f = DataFolderFor(type, custom);
    FILENAME expanded(f);
    Logit("SETUP::NUV5 data folder type %d: %s\n", type, f.Text());
    // The chosen folder is recorded for the machine with its variables unexpanded; a folder typed
    // by the user, type 5, is not recorded here.
    if (type != 5) {
        REGISTRY key(LocalMachine(), s.UninstallRoot, "NUV5", REGISTRY_WRITE);
        if (key.IsOpen())
            key.Write("%NUVFILES%", f);
    }

    STRING admin;
    admin.Format("ConfigDataFolder=\"%s\"\n", f.Text());
    FILENAME script(InstallDir, "Script");
    // The script folder is named only when the data folder is InstallDir itself and a Script
    // folder is already there.
    if (_stricmp(f, InstallDir) == 0 && script.IsDirectory())
        admin.AppendFormat("DefaultScriptFolder=\"%s\"\n", script.Text());
    if (type == 4)
        admin.Append("SharedInstall=yes\n");
    admin.Append("SetupCreatedConfig=yes\n");
    admin.AppendFormat("SetupDefaultConfig=\"%s\"\n", s.UsageType.Text());
    // "%.3s" takes the three characters of each text: usage type 1 with misc 2 gives
    // "12200000.11200000".
    admin.AppendFormat("SetupSubsystems=\"%.3s00000.%.3s00000\"", s.SubsystemsA.Text(), s.SubsystemsB.Text());
    FILENAME ini = AdminIni();
    // An existing admin.ini is replaced only after a verified backup; without one the old file
    // stays and the remaining steps go on.
    if (ini.Exists() && !BackupFile(ini, "admin.ini.bak").HasText())
        Logit("SETUP::NUV5 admin.ini kept: no backup could be made\n");
    else
        RewriteFile(ini, TextFileBytes(admin));

    OSYS::MakePath(expanded);
    STRING inikey = CfgValue(SetupCfg, "IniKey");
    if (inikey.HasText()) {
        REGISTRY key(CurrentUser(), s.MakerRoot, inikey, REGISTRY_CREATE);
        if (key.IsOpen())
            key.DeleteValue("UserConfigFolder");
    }

    int copy = 0;
    STRING& h = s.PrevHomePath;
    // The question is put only when there is something to copy: the old folder exists, is not the
    // one being installed into, and has both Script and Options. Otherwise copy stays 0 without
    // asking.
    if (h.HasText() && FILENAME(h).IsDirectory() && !SameFolder(h, InstallDir) &&
        FILENAME(h, "Script").IsDirectory() && FILENAME(h, "Options").IsDirectory()) {
        STRING text = FormatWithText(OSYS::GetStringFromResource(2950), h);
        copy = YesNoMsgBox(dialog, OSYS::GetStringFromResource(2900), text) ? 1 : 0;
    }
    // Called with copy 0 too, because it also resets the GlobalSCBs value, which does not depend
    // on the answer.
    MigratePreviousVersion(expanded, copy);
    SetForceWorkdir(copy ? 1 : 2);
}

// Copying needs the user's consent, an old folder and a new one; whichever of them is lacking,
// only the registry reset at the end is done.
void MigratePreviousVersion(const char* newfolder, int copy)
{
    STATE& s = gState;
    FILENAME n(newfolder);
    bool go = copy != 0 && s.PrevHomePath.HasText() && n.HasText();
    FILENAME h(s.PrevHomePath);
    // A new folder inside the old one is refused, since the old tree would be copied into itself.
    if (go && FolderWithin(n, h)) {
        Logit("SETUP::NUV5 %s lies in %s: nothing copied\n", n.Text(), h.Text());
        go = false;
    } else if (go && !h.IsDirectory()) {
        Logit("SETUP::NUV5 %s is no folder to copy from\n", h.Text());
        go = false;
    }
    if (go) {
        // The old installation is only read, apart from OptionsV4.bak, a spare copy of its Options
        // left beside them.
        OSYS::CopyTree(FILENAME(h, "Options"), FILENAME(h, "OptionsV4.bak"), "*.*", true, false);
        OSYS::CopyTree(FILENAME(h, "Options"), FILENAME(n, "Options"), "*.*", true, false);
        OSYS::CopyTree(FILENAME(h, "Script"), FILENAME(n, "Script"), "*.*", true, false);
        FILENAME options(n, "Options");
        FILENAME(h, "Colortable.cfg").CopyTo(FILENAME(options, "Colortable.ini"), true);
        // The host list comes from Options when that copy succeeds; otherwise the older PHONEBK
        // takes its place under the same name, Windows ignoring the case.
        if (!FILENAME(h, "Options\\NUVHOSTS.INI").CopyTo(FILENAME(options, "NuvHosts.ini"), true))
            FILENAME(h, "PHONEBK").CopyTo(FILENAME(options, "NUVHOSTS.INI"), true);
        // Done on the copies, after the copying, so the old installation's files keep their paths.
        // With the old folder "D:\Old", 'Path="D:\Old\Logs"' becomes 'Path="%NUVFILES%\Logs"'. The
        // results are not looked at: a file that was not there to copy is no error.
        RewriteFolderReferences(FILENAME(options, "standard.cfg"), "Path=\"", h, "Path=\"%NUVFILES%");
        RewriteFolderReferences(FILENAME(options, "nuvhosts.ini"), "script=\"", h, "script=\"%NUVFILES%");
    }
    ResetRexxGlobalScbs(s.RexxKey);
}

// Called for two events. HOOK_STARTMENU only remembers the old program group in the state;
// HOOK_REGISTERED deletes the old keys and then uses what was remembered. Without the first call
// the group would be unknown, since its name is not taken from the keys the second time.
void CleanOldUninstallEntries(int event, const char* inikey)
{
    STATE& s = gState;
    static const char* kKeys[] = {"NUV", "NUV4"};
    REGISTRY root(LocalMachine(), s.UninstallRoot, nullptr, REGISTRY_WRITE);
    STRING paths[2], menus[2];
    for (int i = 0; i < 2; i++) {
        REGISTRY key(LocalMachine(), s.UninstallRoot, kKeys[i], REGISTRY_READ);
        STRING v;
        if (ReadText(key, "UninstallPath", v) && v.HasText())
            paths[i] = v;
        // When this read fails, v still holds the uninstall path; the false result is what keeps
        // it from being taken for a menu folder.
        if (ReadText(key, "UninstallStartmenu", v) && v.HasText())
            menus[i] = v;
    }
    // An entry concerns this installation only if its recorded path is InstallDir; entries of
    // copies installed elsewhere are left alone.
    bool match[2] = {paths[0].HasText() && SameFolder(paths[0], InstallDir),
                     paths[1].HasText() && SameFolder(paths[1], InstallDir)};
    // When both entries match, "NUV4" wins over "NUV" as the source of the old program group.
    int m = match[1] ? 1 : match[0] ? 0 : -1;
    if (event == HOOK_STARTMENU) {
        if (m >= 0)
            s.OldStartMenu = LogText(menus[m]);
        return;
    }
    if (event != HOOK_REGISTERED || !root.IsOpen())
        return;
    bool groupgoes = false;
    for (int i = 0; i < 2; i++) {
        if (!match[i])
            continue;
        // The product being installed keeps the key it has just written.
        if (inikey && _stricmp(inikey, kKeys[i]) == 0) {
            Logit("SETUP::NUV5 %s is the product's own key: kept\n", kKeys[i]);
            continue;
        }
        // Only the deletion of "NUV", index 0, releases the program group; deleting "NUV4" alone
        // leaves it in place.
        if (root.DeleteKey(kKeys[i], true) && i == 0)
            groupgoes = true;
    }
    // ProgramGroupDir is passed along so that an old group which is, or contains, the new one is
    // kept.
    if (groupgoes && s.OldStartMenu.HasText() && MayRemoveProgramGroup(s.OldStartMenu, ProgramGroupDir))
        DeleteTreeConfined(FILENAME(s.OldStartMenu), "*", false);
}

void OfferDataRemoval(OSWINDOW dialog, int removeall)
{
    if (!removeall)
        return;
    STRING folder;
    {
        REGISTRY key(CurrentUser(), REGISTRY::JoinPath(gState.MakerRoot, "NUV5"), nullptr, REGISTRY_READ);
        if (!ReadText(key, "%NUVFILES%", folder) || !folder.HasText())
            return;
    }
    // The normalised name is the one checked, shown in the question and deleted, so what the user
    // agrees to is exactly what goes.
    STRING d = NormaliseFolder(folder);
    if (!MayOfferDataRemoval(d, "NUV"))
        return;
    // Here too || joins: the two resource texts become one message before "$PROGRAM" and "$DIR"
    // are filled in.
    STRING text = OSYS::GetStringFromResource(3010) || OSYS::GetStringFromResource(3011);
    text = SubstituteProgramDir(text, "NUV", d);
    if (YesNoMsgBox(dialog, OSYS::GetStringFromResource(2901), text))
        DeleteTreeConfined(d, "*", true);
}

int UsageTypeStep(SETUPDIALOGBOX* wizard, DATADIALOG* page)
{
    if (PagesPassedOver())
        return STEP_PASS;
    // The list starts at "2" on every visit, while the usage type is not reset here and so keeps
    // an earlier choice.
    gMisc = "2";
    // Buttons 401 to 405 store 1 to 5, the numbers SetSubsystems reads.
    for (int v = 1; v <= 5; v++)
        page->AddItem(new DATARADIO(400 + v, &gState.UsageType, v));
    gMiscChoices = STRINGARRAY(64);
    STRINGARRAY fields(OSYS::GetStringFromResource(2951), "|");
    // The choices come from one resource text split at "|"; the limit matches the 64 entries the
    // array was made with.
    for (int32_t i = 0; i < fields.Count() && i < 64; i++)
        if (const STRING* f = fields.GetItem(i))
            gMiscChoices.Add(*f);
    page->AddItem(new DATACHOICELIST(501, &gMisc, &gMiscChoices));
    int answer = wizard->RunPage();
    // The texts are worked out for every answer but 0, going back included; they only take effect
    // when CarryOutDataFolder writes them.
    if (answer != 0)
        SetSubsystems(gState.UsageType, gMisc);
    return answer;
}

// The page template is laid out for the later version's choices (402 installation folder, 403 shared, 404 the
// typed folder beside the field, 405 application data). This version's choices lie in another order, so each
// radio button gets the caption of its meaning, and the typed folder's button moves next to its field;
// otherwise a person choosing "this folder" would get the shared profile folder and a field that stays off.
static void MatchCaptionsToChoices(HWND page)
{
    // All four captions are read before the first is set, because they rotate: 405 to 402, 402 to
    // 403, 403 to 404 and 404 to 405. A second run on the same window would rotate them again.
    STRING t402 = CONTROL(page, 402).GetText(), t403 = CONTROL(page, 403).GetText();
    STRING t404 = CONTROL(page, 404).GetText(), t405 = CONTROL(page, 405).GetText();
    CONTROL(page, 402).SetText(t405);
    CONTROL(page, 403).SetText(t402);
    CONTROL(page, 404).SetText(t403);
    CONTROL(page, 405).SetText(t404);
    HWND a = GetDlgItem(page, 404), b = GetDlgItem(page, 405);
    if (!a || !b)
        return;
    // Both rectangles are taken before either button moves, as the two swap places. GetWindowRect
    // gives screen coordinates while SetWindowPos wants those of the page, so each RECT is mapped
    // as two points; the sizes of 0 are ignored because of SWP_NOSIZE.
    RECT ra, rb;
    GetWindowRect(a, &ra);
    GetWindowRect(b, &rb);
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&ra), 2);
    MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&rb), 2);
    SetWindowPos(a, nullptr, rb.left, rb.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(b, nullptr, ra.left, ra.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int DataFolderStep(SETUPDIALOGBOX* wizard, DATADIALOG* page)
{
    bool german = gState.Language == 7;
    // These names must stay the same as in DataFolderFor, since the captions below show the folder
    // that will be made there.
    const char* sub1 = german ? "Benutzerdateien" : "Userfiles";
    const char* sub2 = german ? "NUV Dateien" : "NUV Files";
    gFolderType = "1";
    gCustomFolder = FILENAME("%USERPROFILE%");
    if (PagesPassedOver()) {
        // With the page not shown, no folder gets chosen, but the product still needs an
        // admin.ini.
        WriteMinimalConfig();
        return STEP_PASS;
    }
    HWND hwnd = page->Hwnd();
    MatchCaptionsToChoices(hwnd);
    CONTROL r1(hwnd, 401);
    STRING caption = r1.GetText();
    caption.Replace("$(PATH)", sub2, true);
    r1.SetText(caption);
    // Has to follow MatchCaptionsToChoices, which gives 403 its caption; with InstallDir "D:\NUV"
    // and English texts, " (D:\NUV\Userfiles)" is added.
    CONTROL r3(hwnd, 403);
    r3.SetText(r3.GetText() || " (" || InstallDir || "\\" || sub1 || ")");
    // The folder shared by all users can be chosen only when AllUsersData is set.
    CONTROL(hwnd, 404).Enable(AllUsersData.ToInt() != 0 ? 1 : 0);
    for (int v = 1; v <= 5; v++)
        page->AddItem(new DATARADIO(400 + v, &gFolderType, v));
    page->AddItem(new DATAENTRY(201, &gCustomFolder, 64));
    gBrowseArgument = OSYS::GetStringFromResource(2902) || "|*";
    page->AddItem(new DATAPUSH(101, &gBrowseArgument, BrowseForFolderCallback, nullptr, 201));
    // The typed folder and its browse button are usable only while choice 5, button 405, is set.
    page->AddDisableItem(nullptr, 201, nullptr, 405, COND_UNSET);
    page->AddDisableItem(nullptr, 101, nullptr, 405, COND_UNSET);
    if (OSYS::GetOSType() >= 5)
        page->AddDisableItem(nullptr, 403, nullptr, 403, COND_ALWAYS);
    int answer = wizard->RunPage();
    // Only Next carries the choices out, so that Back leaves the user free to change them.
    if (answer == STEP_NEXT)
        CarryOutDataFolder(wizard->Hwnd(), gFolderType.ToInt(), gCustomFolder);
    return answer;
}

} // namespace NUV5

// The meaning of value and extra changes with the event: value is the language at the start and
// the step around a step; extra is the step table, the answer given, the product's registry key or
// the wish to remove everything. Each must be cast according to its event, and the result is 1 for
// unknown events as well.
int HOOKCALL NewSetupHookNUV5(int event, int value, OSWINDOW dialog, OSWINDOW page, void* ptr, intptr_t extra)
{
    Logit("SETUP::NewSetupHookNUV %d %d %08" PRIxPTR "\n", event, value, (uintptr_t)extra);
    using namespace NUV5;
    switch (event) {
    case HOOK_INSERT_STEPS:
        if (extra)
            InsertProductSteps(reinterpret_cast<STEP*>(extra), STEPTABLESIZE, UsageTypeStep, DataFolderStep,
                               __FILE__);
        break;
    case HOOK_INSTALL_START:
        // The language must be set before the pages run, because the folder names and captions
        // depend on it.
        State().Language = value;
        FindPreviousVersion();
        break;
    case HOOK_BEFORE_STEP:
        // Replaces the text of the folder page only for a new installation that found an earlier
        // one, which is why FindPreviousVersion runs at the start.
        if (value == STEPINSTALLDIR && page && State().PrevHomePath.HasText() && IsNewInstallation())
            CONTROL(page, 202).SetText(OSYS::GetStringFromResource(3013));
        break;
    case HOOK_AFTER_STEP:
        if (value == STEPINSTALLDIR && page)
            State().ExistingData = FindExistingData(CONTROL(page, 201).GetText(), (int)extra);
        break;
    case HOOK_STARTMENU:
        CleanOldUninstallEntries(event, nullptr);
        break;
    case HOOK_REGISTERED:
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

// ---- version 4 ---------------------------------------------------------------------------------------------

namespace NUV4 {

namespace {
STATE gState;
}

STATE& State() { return gState; }

void ResetState()
{
    STATE fresh;
    fresh.MakerRoot = gState.MakerRoot;
    fresh.RexxKey = gState.RexxKey;
    gState = fresh;
}

// Records the folder and the answer for CopyPreviousSettings, which runs much later. An empty
// folder name leaves both as they were. The question is put only if the target holds neither
// nuv.exe nor phonebk and the old folder exists elsewhere.
void CopyQuestion(OSWINDOW owner, const char* folder, int answer)
{
    STATE& s = gState;
    if (!folder || !*folder)
        return;
    s.ChosenFolder = folder;
    int asked = -1;
    // Asked every time the page is left, whichever way; an answer given for another folder or an earlier visit
    // does not count.
    if (!FILENAME(folder, "nuv.exe").Exists() && !FILENAME(folder, "phonebk").Exists() &&
        s.PrevHomePath.HasText() && FILENAME(s.PrevHomePath).IsDirectory() && !SameFolder(s.PrevHomePath, folder)) {
        STRING text = FormatWithText(OSYS::GetStringFromResource(2950), s.PrevHomePath);
        asked = YesNoMsgBox(owner, OSYS::GetStringFromResource(2900), text) ? 1 : 0;
    }
    // Not asked (-1) and No (0) both end as 0, which also wipes a Yes from an earlier visit.
    s.CopyAnswer = asked > 0 ? 1 : 0;
    Logit("SETUP::NUV4 copy answer %d for %s\n", s.CopyAnswer, folder);
}

void CopyPreviousSettings()
{
    STATE& s = gState;
    FILENAME h(s.PrevHomePath), d(s.ChosenFolder);
    bool go = s.CopyAnswer != 0 && h.HasText() && d.HasText();
    // The checks are made again here, as the folders may have changed since the question; a target
    // inside the old folder would be copied into itself.
    if (go && (FolderWithin(d, h) || !h.IsDirectory())) {
        Logit("SETUP::NUV4 nothing copied from %s to %s\n", h.Text(), d.Text());
        go = false;
    }
    if (go) {
        OSYS::CopyTree(FILENAME(h, "OPTIONS"), FILENAME(d, "OPTIONS"), "*.*", true, false);
        OSYS::CopyTree(FILENAME(h, "SCRIPT"), FILENAME(d, "SCRIPT"), "*.*", true, false);
        // The copy that refuses a file onto itself: another spelling of the same folder would empty it.
        FILENAME(h, "PHONEBK").CopyTo(FILENAME(d, "PHONEBK"), true);
    }
    // Done whether or not anything was copied.
    ResetRexxGlobalScbs(s.RexxKey);
}

} // namespace NUV4

int HOOKCALL NewSetupHookNUV4(int event, int value, OSWINDOW dialog, OSWINDOW page, void* ptr, intptr_t extra)
{
    Logit("SETUP::NewSetupHookNUV %d %d %08" PRIxPTR "\n", event, value, (uintptr_t)extra);
    using namespace NUV4;
    switch (event) {
    // The braces are needed: without them the later case labels would jump past the initialisation
    // of key, which C++ does not allow.
    case HOOK_INSTALL_START: {
        State().Language = value;
        // Cleared first, so that a missing key or value leaves no path from an earlier start.
        State().PrevHomePath = "";
        REGISTRY key(CurrentUser(), REGISTRY::JoinPath(State().MakerRoot, "NUV4"), nullptr, REGISTRY_READ);
        STRING home;
        if (key.IsOpen() && ReadText(key, "HomePath", home))
            State().PrevHomePath = home;
        break;
    }
    case HOOK_AFTER_STEP:
        if (value == STEPINSTALLDIR && page)
            CopyQuestion(GetParent(page), CONTROL(page, 201).GetText(), (int)extra);
        break;
    case HOOK_COPY_END:
        // Waits for the end of the copying, although the question was answered back on the folder
        // page.
        CopyPreviousSettings();
        break;
    default:
        break;
    }
    return 1;
}

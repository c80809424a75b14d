// The installation's pages: welcome and installation type, licence, directory, start menu, advertisement and
// finish. Each step function fills its page, runs it (or passes it over) and says where the wizard goes next.
#include "core/win.h"

#include "setup/install.h"

#include <cstring>
#include <io.h>

#include "core/asuser.h"
#include "core/dynarray.h"
#include "core/folders.h"
#include "core/osys_process.h"
#include "core/osysfile.h"
#include "core/registry.h"
#include "frame/orvex.h"
#include "frame/orvex_win32.h"
#include "setup/main.h"
#include "setup/room.h"
#include "setup/setupcfg.h"
#include "setup/uninstreg.h"
#include "system/printer_win32.h"
#include "windows/datadialogitems.h"
#include "windows/wincontrols_win32.h"

namespace {

// Bound values of the pages that outlive one visit: the items of a page point here.
STRING LicenseData;
STRING BrowseArgument;
STRING AdvertiseUrl;

// Null when the key is absent, so a caller can tell a missing key from an empty one; the preset
// keys read below rely on HasText for that.
STRING Cfg(const char* key) { return CfgValue(SetupCfg, key); }
// As Cfg, but an absent key gives an empty text, which can be joined and compared without a null
// test.
STRING CfgText(const char* key) { return CfgValue(SetupCfg, key).IfNull(STRING("")); }
STRING Text(int id) { return OSYS::GetStringFromResource(id); }

void SetItemText(HWND dialog, int id, const char* text) { SetDlgItemTextA(dialog, id, text ? text : ""); }

STRING ItemText(HWND dialog, int id)
{
    CONTROL control(dialog, id);
    return control.GetText();
}

// Does nothing when the dialog has no such control.
void Check(HWND dialog, int id, bool on)
{
    CONTROL control(dialog, id);
    if (control.hWnd)
        control.SetCheck(on ? BST_CHECKED : BST_UNCHECKED);
}

// A third, indeterminate state counts as not ticked.
bool IsChecked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// "ShowOnly=<date" or "ShowOnly=>date" in the first line limits the notice to before or after that day.
STRING WelcomeNotice(const STRING& warning)
{
    if (!warning.HasText())
        return STRING("");
    if (!(warning.Left(9) == "ShowOnly="))
        return warning;
    int lineend = warning.Pos("\n");
    STRING condition = lineend < 0 ? warning.Mid(9) : warning.Mid(9, lineend - 9);
    // A file with CR LF line ends leaves the CR at the end of the condition, where it would spoil
    // the comparison of the dates.
    condition.Strip('R', "\r");
    STRING notice = lineend < 0 ? STRING("") : warning.Mid(lineend + 1);
    SYSTEMTIME now;
    GetLocalTime(&now);
    STRING today;
    // Year first and zero padded, so that comparing the texts compares the days; the date in the
    // setup file must be written in the same form.
    today.Format("%04d-%02d-%02d", now.wYear, now.wMonth, now.wDay);
    STRING date = condition.Mid(1);
    // The two signs divide the calendar without a gap: with "<" the notice still shows on the
    // named day itself, with ">" it starts the day after.
    if (condition.Left(1) == "<" && today > date)
        return STRING("");
    if (condition.Left(1) == ">" && !(today > date))
        return STRING("");
    return notice;
}

// The licence page's rule: Next is usable exactly while the agreement is ticked.
LRESULT CALLBACK LicenseRule(HWND page, UINT msg, WPARAM, LPARAM)
{
    if (msg == WM_COMMAND)
        EnableWindow(GetDlgItem(GetParent(page), IDC_WIZ_NEXT), IsChecked(page, IDC_PAGE_CHECK) ? TRUE : FALSE);
    return 0;
}

// Stands in for a missing licence file in every language but German, French included. Its line
// ends are plain LF; LicenseText turns them into CR LF.
const char BuiltinLicenseEnglish[] =
    "LICENSE AGREEMENT\n\n"
    "$PROGRAM is licensed, not sold. By installing or using it you agree to these terms.\n\n"
    "1. You may install and use the software on the computers of your organisation for which you hold a "
    "licence.\n"
    "2. You may not rent, lease or sell the software, nor remove its copyright notices.\n"
    "3. The software is provided as it is, without warranty of any kind. The maker is not liable for any "
    "damage arising from its use, as far as the law allows.\n"
    "4. This agreement ends when you break its terms; you must then remove the software.\n";

// The umlauts are single bytes of code page 1252, the one the printer font is created with. A hex
// escape swallows all hex digits that follow it, so a literal must be split where the next letter
// is a to f, as in "\xe4" "den".
const char BuiltinLicenseGerman[] =
    "LIZENZVERTRAG\n\n"
    "$PROGRAM wird lizenziert, nicht verkauft. Mit der Installation oder Nutzung stimmen Sie diesen "
    "Bedingungen zu.\n\n"
    "1. Sie d\xfcrfen die Software auf den Rechnern Ihrer Organisation installieren und nutzen, f\xfcr die Sie "
    "eine Lizenz besitzen.\n"
    "2. Sie d\xfcrfen die Software weder vermieten, verleihen noch verkaufen und keine Urheberrechtshinweise "
    "entfernen.\n"
    "3. Die Software wird ohne Gew\xe4hrleistung geliefert, wie sie ist. Der Hersteller haftet nicht f\xfcr "
    "Sch\xe4" "den aus ihrer Nutzung, soweit das Gesetz es zul\xe4sst.\n"
    "4. Dieser Vertrag endet, wenn Sie seine Bedingungen verletzen; Sie m\xfcssen die Software dann "
    "entfernen.\n";

// The advertisement's button: a web address, and nothing else the shell would open.
int OpenWebAddress(void* user, int value, HWND dialog, STRING* argument)
{
    if (!argument || !(argument->Left(7) == "http://" || argument->Left(8) == "https://")) {
        Logit("SETUP::AdvertiseStep %s is not a web address\n", argument ? argument->Text() : "<NULL>");
        return 0;
    }
    // The page is the user's to read, in a browser without our rights.
    StartAsSignedInUser(*argument, nullptr, nullptr);
    return 0;
}

} // namespace

// ---- the table ---------------------------------------------------------------------------------------------

void BuildInstallTable(STEP* table)
{
    memset(table, 0, sizeof(STEP) * STEPTABLESIZE);
    const struct {
        int id, title, dialog;
        PFNSTEP step;
    } standard[] = {
        {STEPWELCOME, 2912, 2001, WelcomeStep},     {STEPLICENSE, 2904, 2003, LicenseStep},
        {STEPINSTALLDIR, 2902, 2002, InstallDirStep}, {STEPCOPY, 2906, 2004, CopyStep},
        {STEPSTARTMENU, 2916, 2005, StartMenuStep}, {STEPADV, 2914, 2006, AdvertiseStep},
        {STEPFINISH, 2918, 2009, FinishStep},
    };
    int i = 0;
    for (const auto& s : standard) {
        table[i].idstep = s.id;
        table[i].idtitle = s.title;
        // Subtitles directly follow their titles in the string table: title 2912 has subtitle
        // 2913. A new step needs such a pair of texts.
        table[i].idsubtitle = s.title + 1;
        table[i].iddialog = s.dialog;
        table[i].pfnStep = s.step;
        i++;
    }
    table[STEPTABLESIZE - 1].idstep = STEPEND;
}

// Also gives a null text when the setup file yields no name for the product's uninstall key, so
// callers need just one test for "not installed".
STRING ReadProductValue(const char* value)
{
    STRING inikey;
    if (!UninstallKeyName(SetupCfg, inikey))
        return STRING();
    // Read-only: looking must not create the key.
    REGISTRY key(reinterpret_cast<REGKEY>(HKEY_LOCAL_MACHINE), UNINSTALL_ROOT, inikey, REGISTRY_READ);
    return key.ReadText(value);
}

STRING DefaultInstallDir()
{
    STRING previous = ReadProductValue("UninstallPath");
    // A recorded folder counts only while it still exists; after it was deleted by hand the
    // default from the setup file applies again.
    if (previous.HasText() && previous.Length() < 512 && FILENAME(previous).IsDirectory())
        return previous;
    STRING path = CfgText("InstallPath");
    // A leading "*" marks a complete path that is not placed under the program files folder:
    // "*D:\\Tools" gives "D:\\Tools".
    if (path.Left(1) == "*")
        return path.Mid(1);
    STRING programfiles = OSYS::GetSystemPath(2).IfNull(STRING(""));
    // InstallPath is written with its own leading backslash.
    programfiles.Strip('R', "\\");
    // The || of STRING joins two texts: "C:\\Program Files" and "\\Product" give "C:\\Program
    // Files\\Product".
    return programfiles || path;
}

// ---- welcome -----------------------------------------------------------------------------------------------

int WelcomeStep(SETUPDIALOGBOX* wizard, DATADIALOG* page)
{
    HWND w = wizard->Hwnd(), p = page->Hwnd();
    STRING idicon = Cfg("IdIcon");
    if (idicon.HasText()) {
        HICON icon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA((WORD)idicon.ToInt()));
        if (icon)
            SendDlgItemMessageA(w, IDC_WIZ_ICON, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    }

    // Both values are read from the uninstall list; a recorded UninstallPath is what counts as an
    // earlier installation, whether or not the folder still exists.
    STRING installed = ReadProductValue("UninstallPath");
    STRING version = ReadProductValue("DisplayVersion").IfNull(STRING(""));
    bool earlier = installed.HasText();
    bool allow2 = true, allow3 = true;
    if (earlier) {
        STRING appversion = CfgText("AppVersion");
        // An older installed version selects the third choice and locks the second; the same
        // version does the reverse. With a newer version installed both stay open and
        // InstallTypeData keeps its value.
        if (version < appversion) {
            InstallTypeData = "2";
            allow2 = false;
        } else if (version == appversion) {
            InstallTypeData = "1";
            allow3 = false;
        }
    }

    // Comes before the test of InstallSkipInstallType, so skipping the page does not skip the
    // notice.
    STRING notice = WelcomeNotice(Cfg("WelcomeWarning"));
    if (notice.HasText())
        InfoMsgBox(p, CfgText("AppName"), notice);

    SetItemText(w, IDC_WIZ_HEADING, Text(2912) || HeadingSuffix);
    STRING welcome = CfgText("WelcomeMsg");
    // Brings CR and CR LF line ends to LF, so that the first token is the first line without a
    // trailing CR.
    welcome.Replace("\r", "\n");
    SetItemText(w, IDC_WIZ_SUBHEADING, welcome.Token(0, "\n").IfNull(STRING("")));

    page->AddItem(new DATARADIO(IDC_PAGE_RADIO1, &InstallTypeData, 0));
    page->AddItem(new DATARADIO(IDC_PAGE_RADIO2, &InstallTypeData, 1));
    page->AddItem(new DATARADIO(IDC_PAGE_RADIO3, &InstallTypeData, 2));
    // Without an earlier installation only the first choice, a new installation, can be picked.
    EnableWindow(GetDlgItem(p, IDC_PAGE_RADIO2), earlier && allow2);
    EnableWindow(GetDlgItem(p, IDC_PAGE_RADIO3), earlier && allow3);

    STRING preset = Cfg("InstallType");
    // InstallType counts from 1, InstallTypeData from 0: a preset of 3 becomes "2". The preset
    // replaces the type chosen from the versions above, and it must be set before the page is
    // skipped or run.
    if (preset.HasText())
        InstallTypeData = STRING(preset.ToInt() - 1);
    EnableWindow(GetDlgItem(w, IDC_WIZ_NEXT), TRUE);
    if (CfgInt(SetupCfg, "InstallSkipInstallType") != 0)
        return STEP_NEXT;
    return wizard->RunPage();
}

// ---- licence -----------------------------------------------------------------------------------------------

int LicenseLanguageNumber()
{
    int number = Text(2984).ToInt();
    // GetUserGeoID is looked up at run time, so a Windows without it still loads setup and keeps
    // the number from text 2984.
    DLLINTERFACE kernel("kernel32.dll");
    typedef LONG(WINAPI * PFNGEOID)(DWORD);
    PFNGEOID getgeo = reinterpret_cast<PFNGEOID>(reinterpret_cast<uintptr_t>(kernel.GetFunction("GetUserGeoID")));
    if (getgeo) {
        LONG nation = getgeo(16 /* GEOCLASS_NATION */);
        if (nation == 14 || nation == 94 || nation == 223)
            number = 49;
    }
    return number;
}

// The file is looked for by its bare name. An unreadable or missing one is no error: number 49
// falls back to the German text, 12 and all others to the English one.
STRING LicenseText(int languagenumber)
{
    const char* file = languagenumber == 49 ? "LIZENZ.TXT" : languagenumber == 12 ? "LICENSEFR.TXT" : "LICENSE.TXT";
    STRING text;
    if (!text.Load(file, "rb") || text.IsNull())
        text = STRING(languagenumber == 49 ? BuiltinLicenseGerman : BuiltinLicenseEnglish);
    text = SubstituteLicense(text, CfgText("AppName"), CfgText("AppVersion"));
    // First everything to LF, then LF to CR LF. Without the first step an existing CR LF would
    // become CR CR LF; the edit control needs CR LF to break a line.
    text.Replace("\r\n", "\n");
    text.Replace("\n", "\r\n");
    return text;
}

// Next starts disabled and LicenseRule frees it once the agreement is ticked. The step answers
// STEP_NEXT without running the page only when the box is ticked, by InstallLicenseAgree;
// installation type 1 passes the licence over altogether.
int LicenseStep(SETUPDIALOGBOX* wizard, DATADIALOG* page)
{
    if (InstallTypeData.ToInt() == 1)
        return STEP_PASS;
    HWND w = wizard->Hwnd(), p = page->Hwnd();
    // Kept in the file's own variable because the Print button's item points to it.
    LicenseData = LicenseText(LicenseLanguageNumber());
    page->AddItem(new DATAPUSH(IDC_PAGE_BUTTON, &LicenseData, PrintLicense, nullptr, 0));
    SetItemText(p, IDC_PAGE_TEXT, LicenseData);
    SendDlgItemMessageA(p, IDC_PAGE_TEXT, EM_SETSEL, 0, 1);
    page->Hook = LicenseRule;
    wizard->ClearDefaultButton(IDC_WIZ_NEXT);
    EnableWindow(GetDlgItem(w, IDC_WIZ_NEXT), FALSE);

    STRING agree = Cfg("InstallLicenseAgree");
    if (agree.HasText()) {
        // CheckDlgButton changes the box without telling the page, so the click is sent by hand.
        // The hook must be in place and Next disabled before this, or the rule's answer would be
        // missed or overwritten.
        CheckDlgButton(p, IDC_PAGE_CHECK, agree.ToInt() != 0 ? BST_CHECKED : BST_UNCHECKED);
        SendMessageA(p, WM_COMMAND, MAKEWPARAM(IDC_PAGE_CHECK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(p, IDC_PAGE_CHECK)));
    }
    // InstallSkipLicense alone is not enough: with the box unticked the page is shown after all.
    if (CfgInt(SetupCfg, "InstallSkipLicense") != 0 && IsChecked(p, IDC_PAGE_CHECK))
        return STEP_NEXT;
    if (wizard->Unattended) {
        // Only InstallLicenseAgree can accept the licence for a run nobody watches.
        if (IsChecked(p, IDC_PAGE_CHECK))
            return STEP_NEXT;
        Logit("SETUP::LicenseStep the licence is not accepted by InstallLicenseAgree\n");
        // The failure is recorded before cancelling, so that the run ends with the licence's exit
        // code.
        SetRunFailure(EXIT_LICENSE);
        return STEP_CANCEL;
    }
    return wizard->RunPage();
}

// ---- directory ---------------------------------------------------------------------------------------------

STRING FolderRefusalText(FOLDERREFUSAL why, const STRING& folder)
{
    if (why == FOLDER_NOT_FULL)
        return Text(2990);
    return Substitute(Text(2991), "$DIR", folder) || Text(2960 + (int)why - FOLDER_NOT_FULL);
}

// InstallFolderRefusal writes its result into a separate text, so a refused folder stays in the
// entry field as the user typed it. The message names the normalised form where there is one.
bool AcceptInstallDir(SETUPDIALOGBOX* wizard, STRING& folder)
{
    STRING normalised;
    FOLDERREFUSAL why = InstallFolderRefusal(folder, &normalised);
    if (why == FOLDER_USABLE) {
        // Stored as the removal will find it: the removal refuses any other form.
        folder = normalised;
        return true;
    }
    Logit("SETUP::InstallDirStep %s refused (%d)\n", folder.Text(), (int)why);
    if (wizard->Unattended)
        SetRunFailure(EXIT_DIRECTORY);
    else
        ErrorMsgBox(wizard->Hwnd(), wizard->GetText(), FolderRefusalText(why, normalised.HasText() ? normalised : folder));
    return false;
}

// Settles InstallDir: it takes the presets, runs the page unless it is skipped, and repeats until
// the folder is accepted and has room, or the user leaves by another button. STEP_NEXT is returned
// only for a folder that passed both tests.
int InstallDirStep(SETUPDIALOGBOX* wizard, DATADIALOG* page)
{
    STRING appname = CfgText("AppName");
    // The folder lies beside the program CeAppMgrPath names, so there is nothing to ask; a refused
    // folder ends the wizard, since no page could correct it.
    if (CfgInt(SetupCfg, "ActiveSyncInstall") != 0) {
        InstallDir = FILENAME(CeAppMgrPath).GetDir() || "\\" || appname;
        return AcceptInstallDir(wizard, InstallDir) ? STEP_NEXT : STEP_CANCEL;
    }
    HWND p = page->Hwnd();
    BrowseArgument = Text(2902) || "|*";
    page->AddItem(new DATAENTRY(IDC_PAGE_TEXT, &InstallDir, 64));
    page->AddItem(new DATAPUSH(IDC_PAGE_BUTTON, &BrowseArgument, BrowseForFolderCallback, nullptr, IDC_PAGE_TEXT));
    if (InstallTypeData.ToInt() > 0) {
        // An update or reinstallation goes into the existing directory.
        EnableWindow(GetDlgItem(p, IDC_PAGE_TEXT), FALSE);
        EnableWindow(GetDlgItem(p, IDC_PAGE_BUTTON), FALSE);
    } else if (Cfg("InstallDirectory").HasText())
        InstallDir = Cfg("InstallDirectory");
    // For a new installation the DIR argument beats InstallDirectory, which beats the value
    // InstallDir already holds. For an update or reinstallation neither preset is used.
    STRING chosen = GetArgValue("DIR", 0);
    if (chosen.HasText() && InstallTypeData.ToInt() == 0)
        InstallDir = chosen;
    int answer = CfgInt(SetupCfg, "InstallSkipInstallDir") != 0 ? STEP_NEXT : wizard->RunPage();
    for (;;) {
        // The trailing backslash goes first, so that the join below cannot double it: "C:\\"
        // becomes "C:", which is shorter than 5, and then "C:\\Product". "C:\\Apps" is long enough
        // and stays.
        if (InstallDir.Right(1) == "\\")
            InstallDir.Truncate(InstallDir.Length() - 1);
        if (InstallDir.Length() < 5)
            InstallDir = InstallDir || "\\" || appname;
        // Back or Cancel leaves without testing the folder, but keeps the tidied text in the field
        // for the next visit.
        if (answer != STEP_NEXT) {
            SetItemText(p, IDC_PAGE_TEXT, InstallDir);
            return answer;
        }
        // Only a full path says where the files go; a relative one would land beside the setup program.
        bool accepted = AcceptInstallDir(wizard, InstallDir);
        SetItemText(p, IDC_PAGE_TEXT, InstallDir);
        // Room is measured only for an accepted folder, as the drive of a refused one may mean
        // nothing.
        if (accepted && EnoughRoom(wizard, InstallDir))
            return answer;
        // With nobody to change the folder, another round would refuse the same one for ever.
        if (wizard->Unattended)
            return STEP_CANCEL;
        // Reached also when InstallSkipInstallDir passed the page over: a refused folder brings it
        // up after all.
        answer = wizard->RunPage();
    }
}

// ---- start menu --------------------------------------------------------------------------------------------

int StartMenuStep(SETUPDIALOGBOX* wizard, DATADIALOG* page)
{
    if (CfgInt(SetupCfg, "ActiveSyncInstall") != 0) {
        // Quoted, because the installation folder may contain blanks and must reach the program as
        // one argument.
        STRING ini = "\"" || InstallDir || "\\pcinstall.ini\"";
        OSYS::StartProgram(CeAppMgrPath, ini, nullptr, Text(2900), STARTPROGRAM_WAIT | STARTPROGRAM_PUMP);
        return STEP_NEXT;
    }
    HWND p = page->Hwnd();
    // 0 hides the desktop tick box, 1 shows it, 2 or more shows it ticked unless this is an
    // update. It leaves 0 only when the second part of some StartmenuOpts entry starts with "*";
    // DesktopIcon then gives the value, 1 if absent.
    int offer = 0;
    for (const STRING& field : ListFields(CfgText("StartmenuOpts"), true)) {
        if (field.Token(1, ";").IfNull(STRING("")).Left(1) == "*")
            offer = CfgValue(SetupCfg, "DesktopIcon").IfNull(STRING("1")).ToInt();
    }
    STRING allusers = OSYS::GetSystemPath(10).IfNull(STRING(""));
    allusers.Strip('R', "\\");
    bool update = InstallTypeData == "1";
    Check(p, IDC_PAGE_RADIO1, !update);
    Check(p, IDC_PAGE_RADIO2, false);
    Check(p, IDC_PAGE_RADIO3, update);
    SetFocus(GetDlgItem(p, update ? IDC_PAGE_RADIO3 : IDC_PAGE_RADIO1));
    ShowWindow(GetDlgItem(p, IDC_PAGE_CHECK), offer != 0 ? SW_SHOW : SW_HIDE);
    Check(p, IDC_PAGE_CHECK, offer > 1 && !update);
    // The choice for all users needs a common start menu folder that exists and can be read (mode
    // 4 of _access).
    if (!allusers.HasText() || !FILENAME(allusers).IsDirectory() || _access(allusers, 4) != 0)
        EnableWindow(GetDlgItem(p, IDC_PAGE_RADIO2), FALSE);
    STRING group = Cfg("InstallProgramGroup");
    if (group.HasText()) {
        // InstallProgramGroup counts from 1: a value of 2 ticks the second button, all users. A
        // number outside 1 to 3 clears all three, which is read below as no group. The ids of the
        // three buttons must be consecutive.
        int n = group.ToInt() - 1;
        for (int k = 0; k < 3; k++)
            Check(p, IDC_PAGE_RADIO1 + k, k == n);
    }
    STRING desktop = Cfg("InstallDesktopIcon");
    if (desktop.HasText())
        Check(p, IDC_PAGE_CHECK, desktop.ToInt() != 0);
    int answer = CfgInt(SetupCfg, "InstallSkipStartMenu") != 0 ? STEP_NEXT : wizard->RunPage();
    if (answer == STEP_NEXT) {
        // Gives MakeShortcuts its group number: 0 current user, 1 all users, and 2 when neither of
        // the first two is ticked.
        int choice = IsChecked(p, IDC_PAGE_RADIO1) ? 0 : IsChecked(p, IDC_PAGE_RADIO2) ? 1 : 2;
        MakeShortcuts(choice, IsChecked(p, IDC_PAGE_CHECK));
        AddFirewallExceptions();
    }
    return answer;
}

// ---- advertisement -----------------------------------------------------------------------------------------

int AdvertiseStep(SETUPDIALOGBOX* wizard, DATADIALOG* page)
{
    STRING file = Cfg("Advertise");
    HASH adv;
    if (!file.HasText() || !LoadSetupCfg(adv, file))
        return STEP_NEXT;
    ApplyLanguageKeys(adv, Text(2980));
    HWND w = wizard->Hwnd(), p = page->Hwnd();
    STRING appname = CfgText("AppName");
    STRING product = CfgValue(adv, "Product").IfNull(STRING(""));
    // Heading and subheading already hold the wizard's texts with a placeholder; they are read
    // back, filled in and set again.
    SetItemText(w, IDC_WIZ_HEADING, SubstituteProg(ItemText(w, IDC_WIZ_HEADING), appname));
    SetItemText(w, IDC_WIZ_SUBHEADING, SubstituteProg(ItemText(w, IDC_WIZ_SUBHEADING), product));

    HWND teaser1 = GetDlgItem(p, IDC_PAGE_TEASER1), teaser2 = GetDlgItem(p, IDC_PAGE_TEASER2);
    HWND body = GetDlgItem(p, IDC_PAGE_TEXT);
    // WM_SETFONT only lends a font to a control, so the earlier handles are kept for putting back
    // at the end.
    HGDIOBJ old1 = reinterpret_cast<HGDIOBJ>(SendMessageA(teaser1, WM_GETFONT, 0, 0));
    HGDIOBJ old2 = reinterpret_cast<HGDIOBJ>(SendMessageA(teaser2, WM_GETFONT, 0, 0));
    HFONT big = CreateScreenFont("Arial", 12, 1, 0, 0, 1252), bold = CreateScreenFont("Arial", 9, 1, 0, 0, 1252);
    HFONT plain = CreateScreenFont("Arial", 8, 0, 0, 0, 1252);
    SendMessageA(teaser1, WM_SETFONT, reinterpret_cast<WPARAM>(big), TRUE);
    SendMessageA(teaser2, WM_SETFONT, reinterpret_cast<WPARAM>(bold), TRUE);
    SendMessageA(body, WM_SETFONT, reinterpret_cast<WPARAM>(plain), TRUE);

    STRING t1 = CfgValue(adv, "Teaser1"), t2 = CfgValue(adv, "Teaser2");
    // A teaser from the file wins; otherwise the template's own text is used with its placeholder
    // filled in, the first with this program's name, the second with the advertised product's.
    SetItemText(p, IDC_PAGE_TEASER1, t1.HasText() ? t1 : SubstituteProg(ItemText(p, IDC_PAGE_TEASER1), appname));
    SetItemText(p, IDC_PAGE_TEASER2, t2.HasText() ? t2 : SubstituteProg(ItemText(p, IDC_PAGE_TEASER2), product));
    SetItemText(p, IDC_PAGE_TEXT, CfgValue(adv, "Description").IfNull(STRING("")));
    // One text serves as the button's caption and as the argument OpenWebAddress receives. It is
    // the file's own variable because the page's item points to it.
    AdvertiseUrl = CfgValue(adv, "Url").IfNull(STRING(""));
    SetItemText(p, IDC_PAGE_BUTTON, AdvertiseUrl);
    page->AddItem(new DATAPUSH(IDC_PAGE_BUTTON, &AdvertiseUrl, OpenWebAddress, nullptr, 0));

    // A skipped page does not return at once: the fonts below must be put back and deleted in
    // either case.
    int answer = CfgInt(SetupCfg, "InstallSkipAdvertise") != 0 ? STEP_NEXT : wizard->RunPage();
    // The controls get their fonts back before ours go.
    SendMessageA(teaser1, WM_SETFONT, reinterpret_cast<WPARAM>(old1), FALSE);
    SendMessageA(teaser2, WM_SETFONT, reinterpret_cast<WPARAM>(old2), FALSE);
    // A null font sets the control back to the system font, so no earlier handle was kept for the
    // text body.
    SendMessageA(body, WM_SETFONT, 0, FALSE);
    DeleteObject(big);
    DeleteObject(bold);
    DeleteObject(plain);
    return answer;
}

// ---- finish ------------------------------------------------------------------------------------------------

namespace {

// The finish picture with its pure red pixels in the dialog's background colour.
HBITMAP LoadFinishPicture()
{
    HBITMAP bitmap = static_cast<HBITMAP>(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDB_FINISH_PICTURE),
                                                     IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (!bitmap)
        return nullptr;
    BITMAP info;
    if (!GetObjectA(bitmap, sizeof(info), &info) || info.bmWidth <= 0 || info.bmHeight <= 0)
        return bitmap;
    BITMAPINFO bi;
    memset(&bi, 0, sizeof(bi));
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = info.bmWidth;
    bi.bmiHeader.biHeight = info.bmHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    // Widened before multiplying, so that the product is not formed in int.
    size_t count = (size_t)info.bmWidth * (size_t)info.bmHeight;
    DWORD* pixels = new DWORD[count];
    HDC dc = GetDC(nullptr);
    if (GetDIBits(dc, bitmap, 0, (UINT)info.bmHeight, pixels, &bi, DIB_RGB_COLORS)) {
        COLORREF face = GetSysColor(COLOR_BTNFACE);
        // A 32-bit DIB pixel is 0x00RRGGBB, a COLORREF 0x00BBGGRR, so red and blue change places:
        // a face colour of red 212, green 208, blue 200 is the COLORREF 0x00C8D0D4 and becomes the
        // pixel 0x00D4D0C8.
        DWORD replacement = (DWORD)GetRValue(face) << 16 | (DWORD)GetGValue(face) << 8 | GetBValue(face);
        for (size_t i = 0; i < count; i++)
            if ((pixels[i] & 0xFFFFFF) == 0xFF0000)
                pixels[i] = replacement;
        SetDIBits(dc, bitmap, 0, (UINT)info.bmHeight, pixels, &bi, DIB_RGB_COLORS);
    }
    ReleaseDC(nullptr, dc);
    delete[] pixels;
    return bitmap;
}

} // namespace

// A missing picture or picture control is no error; the page then runs without it.
int FinishStep(SETUPDIALOGBOX* wizard, DATADIALOG* page)
{
    HWND w = wizard->Hwnd(), p = page->Hwnd();
    HBITMAP picture = LoadFinishPicture();
    SetItemText(w, IDC_WIZ_SUBHEADING, SubstituteProg(Text(2919), CfgText("AppName")));
    SetItemText(p, IDC_PAGE_TEASER2, CfgText("FinishMsg"));
    HWND holder = GetDlgItem(p, IDC_PAGE_PICTURE);
    if (holder && picture) {
        LONG style = GetWindowLongA(holder, GWL_STYLE);
        // The control must have the bitmap type before STM_SETIMAGE; the old type bits are cleared
        // first, since the types are numbers in one field and not separate flags.
        SetWindowLongA(holder, GWL_STYLE, (style & ~SS_TYPEMASK) | SS_BITMAP);
        SendMessageA(holder, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture));
    }
    int answer = wizard->RunPage();
    // The control is made to let go of the bitmap before it is deleted, as the page's window still
    // exists here.
    if (holder)
        SendMessageA(holder, STM_SETIMAGE, IMAGE_BITMAP, 0);
    if (picture)
        DeleteObject(picture);
    return answer;
}

// ---- printing the licence ----------------------------------------------------------------------------------

int PrintLicense(void*, int, HWND dialog, STRING* argument)
{
    PRINTER printer;
    if (!printer.PrinterDialog(dialog, nullptr, nullptr, -1, nullptr, 0, 0, nullptr))
        return 0;
    printer.SetFont("Courier New", 12, 0, 0, 0, 1252);
    printer.SetMargins(25, 25, 15, 20);
    printer.StartDoc("ORDER", 0);
    printer.NewPage();
    // Without a usable argument the text falls back to LicenseData, which LicenseStep has filled
    // before the button can be pressed.
    printer.WriteText(argument && argument->Text() ? argument->Text() : LicenseData.Text(), -1);
    printer.EndDoc();
    return 0;
}

// Photographs every page of the installation wizard and of the removal wizard for the documentation.
//
//   screenshots <output folder> [ENGL:en] [GER:de] ...
//
// For each language (the /LANG value and the file name prefix): the example product's setup folder (next to
// the bin folder, in ..\example) is copied into a scratch folder with a setup.cfg that skips nothing (the
// example's own without its skip keys, plus an advertisement file and a German licence), setup.exe runs on it
// with /LANG, and every page is captured from the wizard window once it is up and idle, then passed with Next
// as a person would (the licence agreed to). The removal follows: the final pass that the first pass starts
// from its temporary copy is started the same way here, with /LANG added (the first pass does not hand the
// language on); its three pages are captured, the removal of all data chosen so that nothing stays behind.
// Files: <prefix>-01-welcome.png ... <prefix>-07-finish.png, <prefix>-11-remove-feedback.png ..., each name
// followed by the suffix when one is given (--suffix @144: en-01-welcome@144.png).
//
// Every page is also checked before it is photographed: each visible control's text fits the control, measured
// inside setup.exe with the control's own font (layoutprobe.dll, hooked into it), each control lies inside its
// window, and no two visible controls of one window overlap (except what lies on the header band, and a group
// box and what it holds). With --dpi N, setup.exe must run at N dots per inch. Each fault is printed.
// --no-pictures: the check only.
// Exit code 0 when every picture was written and no fault found, 1 when a picture could not be made (setup.exe
// is then ended), 3 when the pages had layout faults.
#include "core/win.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/driver/uidriver.h"
#include "tests/screenshots/layoutprobe.h"
#include "tests/screenshots/pngwriter.h"

using namespace uidriver;

namespace {

const DWORD Bound = 60000;
const int Heading = 666, HeaderBand = 915, Back = 148, Next = 149, Cancel = 2;
const int LicenceAgree = 301, RemoveAll = 402;
const char* const IniKey = "OrvexDemo";

bool Fail(const std::string& what)
{
    std::fprintf(stderr, "screenshots: %s\n", what.c_str());
    return false;
}

struct DEADLINE {
    explicit DEADLINE(DWORD ms) : End(GetTickCount64() + ms) {}
    bool Passed() const { return GetTickCount64() >= End; }
    ULONGLONG End;
};

// ---- capturing ---------------------------------------------------------------------------------------------

// The window's pixels as RGB rows; false when nothing but one colour came back.
bool Grab(HWND window, std::vector<unsigned char>* rgb, int* width, int* height)
{
    // The client area: without a window manager on the display nobody draws the frame and caption.
    RECT r;
    if (!GetClientRect(window, &r))
        return false;
    int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0)
        return false;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info;
    std::memset(&info, 0, sizeof(info));
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (bitmap && bits) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        // The window as it shows on the screen, from its own device context.
        HDC source = GetDC(window);
        ok = source && BitBlt(memory, 0, 0, w, h, source, 0, 0, SRCCOPY);
        if (source)
            ReleaseDC(window, source);
        GdiFlush();
        SelectObject(memory, old);
    }
    if (ok) {
        const unsigned char* p = static_cast<const unsigned char*>(bits);
        rgb->resize(size_t(w) * h * 3);
        bool uniform = true;
        for (size_t i = 0, n = size_t(w) * h; i < n; i++) {
            (*rgb)[i * 3] = p[i * 4 + 2];
            (*rgb)[i * 3 + 1] = p[i * 4 + 1];
            (*rgb)[i * 3 + 2] = p[i * 4];
            if (std::memcmp(p + i * 4, p, 3) != 0)
                uniform = false;
        }
        ok = !uniform;
        *width = w;
        *height = h;
    }
    if (bitmap)
        DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// ---- the layout check --------------------------------------------------------------------------------------

struct LAYOUT {
    int Dpi = 0;        // the DPI setup.exe must run at, 0: any
    std::string Suffix; // of the picture files
    bool Pictures = true;
    int Faults = 0;
};

struct CONTROLINFO {
    int Level = 0, Id = 0;
    std::string Class, Text;
    unsigned long Style = 0;
    bool Visible = false;
    RECT Rect = {0, 0, 0, 0};
    int ClientW = 0, ClientH = 0, NeedW = 0, NeedH = 0;
};

std::string Describe(const CONTROLINFO& c)
{
    std::string text = c.Text.size() > 40 ? c.Text.substr(0, 37) + "..." : c.Text;
    return "control " + std::to_string(c.Id) + " (" + c.Class + (text.empty() ? "" : " \"" + text + "\"") + ")";
}

std::string Figures(const RECT& r)
{
    char buf[64];
    snprintf(buf, sizeof(buf), "%ld,%ld-%ld,%ld", r.left, r.top, r.right, r.bottom);
    return buf;
}

bool Inside(const RECT& inner, const RECT& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

bool IsGroupBox(const CONTROLINFO& c)
{
    return _stricmp(c.Class.c_str(), "Button") == 0 && (c.Style & BS_TYPEMASK) == BS_GROUPBOX;
}

// Controls meant to lie on another: anything on the header band, which lies beneath the heading, the icon and
// the upper line; a group box and what it holds.
bool MeantToOverlap(const CONTROLINFO& a, const CONTROLINFO& b)
{
    if (a.Level == 0 && (a.Id == HeaderBand || b.Id == HeaderBand))
        return true;
    return (IsGroupBox(a) && Inside(b.Rect, a.Rect)) || (IsGroupBox(b) && Inside(a.Rect, b.Rect));
}

// The controls of the wizard and of its page as measured inside setup.exe; false when the probe gave nothing.
bool ProbeLayout(HWND wizard, int* dpi, std::vector<CONTROLINFO>* controls)
{
    static HANDLE section =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, (DWORD)LayoutProbeSize,
                           LayoutProbeSection);
    static HMODULE probe = LoadLibraryA(JoinPath(ModuleDir(), "layoutprobe.dll").c_str());
    HOOKPROC proc = probe ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(probe, "LayoutProbeHook"))) : nullptr;
    if (!section || !proc)
        return Fail("the layout probe (layoutprobe.dll) cannot be loaded");
    char* view = static_cast<char*>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, LayoutProbeSize));
    if (!view)
        return Fail("the layout probe's section cannot be mapped");
    view[0] = '\0';
    HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, proc, probe, GetWindowThreadProcessId(wizard, nullptr));
    DWORD_PTR result = 0;
    if (hook) {
        SendMessageTimeoutA(wizard, RegisterWindowMessageA(LayoutProbeMessage), 0, 0, SMTO_ABORTIFHUNG, 10000,
                            &result);
        UnhookWindowsHookEx(hook);
    }
    std::string text(view);
    UnmapViewOfFile(view);
    if (!hook || text.empty())
        return Fail("the layout probe did not answer");
    controls->clear();
    for (const std::string& line : Lines(text)) {
        if (std::sscanf(line.c_str(), "dpi %d", dpi) == 1)
            continue;
        CONTROLINFO c;
        char cls[64] = "";
        int visible = 0, used = 0;
        if (std::sscanf(line.c_str(), "%d %d %63s %lx %d %ld %ld %ld %ld %d %d %d %d %n", &c.Level, &c.Id, cls,
                        &c.Style, &visible, &c.Rect.left, &c.Rect.top, &c.Rect.right, &c.Rect.bottom, &c.ClientW,
                        &c.ClientH, &c.NeedW, &c.NeedH, &used) < 13)
            continue;
        c.Class = cls;
        c.Visible = visible != 0;
        c.Text = line.substr(used);
        controls->push_back(c);
    }
    return true;
}

// Prints each fault of the page shown; false when the page could not be checked.
bool CheckLayout(HWND wizard, const std::string& page, LAYOUT* layout)
{
    int dpi = 0;
    std::vector<CONTROLINFO> all;
    if (!ProbeLayout(wizard, &dpi, &all))
        return false;
    auto fault = [&](const std::string& what) {
        std::printf("   LAYOUT FAULT %s: %s\n", page.c_str(), what.c_str());
        layout->Faults++;
    };
    if (layout->Dpi && dpi != layout->Dpi)
        fault("setup.exe runs at " + std::to_string(dpi) + " DPI, not " + std::to_string(layout->Dpi));
    std::vector<CONTROLINFO> shown;
    for (const CONTROLINFO& c : all) {
        if (c.Visible)
            shown.push_back(c);
    }
    RECT client;
    GetClientRect(wizard, &client);
    RECT pageRect = client;
    for (const CONTROLINFO& c : shown) {
        if (c.Level == 0 && c.Class == "#32770")
            pageRect = c.Rect;
    }
    char buf[160];
    for (size_t i = 0; i < shown.size(); i++) {
        const CONTROLINFO& c = shown[i];
        if (c.NeedW > c.ClientW || c.NeedH > c.ClientH) {
            snprintf(buf, sizeof(buf), ": the text needs %dx%d px, the control has %dx%d", c.NeedW, c.NeedH,
                     c.ClientW, c.ClientH);
            fault(Describe(c) + buf);
        }
        const RECT& outer = c.Level == 0 ? client : pageRect;
        if (!Inside(c.Rect, outer))
            fault(Describe(c) + " at " + Figures(c.Rect) + " sticks out of its window " + Figures(outer));
        for (size_t j = i + 1; j < shown.size(); j++) {
            const CONTROLINFO& d = shown[j];
            RECT both;
            if (d.Level == c.Level && IntersectRect(&both, &c.Rect, &d.Rect) && !MeantToOverlap(c, d))
                fault(Describe(c) + " at " + Figures(c.Rect) + " overlaps " + Describe(d) + " at " +
                      Figures(d.Rect));
        }
    }
    std::printf("   checked at %d DPI: %u controls shown\n", dpi, (unsigned)shown.size());
    return true;
}

std::string BaseName(const std::string& path)
{
    size_t slash = path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Checks the page shown and photographs it as <prefix>-<name><suffix>.png.
bool Capture(HWND window, const std::string& prefix, const char* name, LAYOUT* layout)
{
    std::printf("   page: %s\n", WindowText(GetDlgItem(window, Heading)).c_str());
    const std::string path = prefix + "-" + name + layout->Suffix + ".png";
    // On top and repainted, so that the screen holds what the page shows.
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    if (!CheckLayout(window, BaseName(path), layout))
        return false;
    if (!layout->Pictures)
        return true;
    Sleep(500);
    std::vector<unsigned char> rgb;
    int w = 0, h = 0;
    if (!Grab(window, &rgb, &w, &h))
        return Fail("the window could not be captured for " + path);
    std::string png = pictures::EncodePng(rgb, w, h);
    if (png.empty() || !WriteWholeFile(path, png))
        return Fail("cannot write " + path);
    std::printf("   %s (%dx%d, %u bytes)\n", path.c_str(), w, h, (unsigned)png.size());
    std::fflush(stdout);
    return true;
}

// ---- the wizard --------------------------------------------------------------------------------------------

// A wizard: a dialog with the heading and the Next button.
bool IsWizard(HWND w) { return GetDlgItem(w, Heading) && GetDlgItem(w, Next); }

// The wizard of the process.
HWND FindWizard(DWORD pid)
{
    for (HWND w : TopWindows(pid, "#32770")) {
        if (IsWizard(w))
            return w;
    }
    return nullptr;
}

// Another dialog of the process shown (a question or a notice); null when there is none. Dialogs are made
// hidden: the wizard itself, seen before its controls are in place, is none.
HWND FindBox(DWORD pid, HWND wizard)
{
    // Nor is a wizard that became visible just after the look for it.
    for (HWND w : TopWindows(pid, "#32770")) {
        if (w != wizard && IsWindowVisible(w) && !IsWizard(w))
            return w;
    }
    return nullptr;
}

// The page now shown: the wizard's visible child dialog.
HWND FindPage(HWND wizard)
{
    for (HWND c : ChildWindows(wizard, "#32770")) {
        if (GetParent(c) == wizard && IsWindowVisible(c))
            return c;
    }
    return nullptr;
}

bool Idle(HWND wizard)
{
    DWORD_PTR result = 0;
    return IsWindowVisible(wizard) && IsWindowEnabled(wizard) &&
           SendMessageTimeoutA(wizard, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &result) != 0;
}

// Waits for a page whose heading differs from the previous one and that stays the same while the wizard
// serves messages; ready (when given) must also hold. An unexpected box ends the wait with a failure.
bool WaitPage(Process& proc, HWND wizard, const std::string& previous, std::string* heading,
              bool (*ready)(HWND wizard) = nullptr)
{
    DEADLINE d(Bound);
    std::string seen;
    int stable = 0;
    while (!d.Passed() && proc.IsRunning()) {
        HWND box = FindBox(proc.Id(), wizard);
        if (box) {
            MessageBoxInfo info = ReadMessageBox(box);
            return Fail("unexpected box \"" + info.Caption + "\": " + info.Text);
        }
        std::string now = WindowText(GetDlgItem(wizard, Heading));
        if (!now.empty() && now != previous && Idle(wizard) && FindPage(wizard) && (!ready || ready(wizard))) {
            stable = now == seen ? stable + 1 : 0;
            seen = now;
            if (stable >= 3) {
                *heading = now;
                return true;
            }
        } else {
            stable = 0;
        }
        Sleep(100);
    }
    return Fail("no new page after \"" + previous + "\" (heading now \"" +
                WindowText(GetDlgItem(wizard, Heading)) + "\")");
}

bool NextUsable(HWND wizard) { return IsUsable(GetDlgItem(wizard, Next)); }
// The last page at its end: Next hidden, the finish button usable.
bool AtEnd(HWND wizard) { return !IsWindowVisible(GetDlgItem(wizard, Next)) && IsUsable(GetDlgItem(wizard, Cancel)); }

bool PressWizardButton(HWND wizard, int id)
{
    HWND button = WaitUsable(wizard, id, Bound);
    if (!button)
        return Fail("button " + std::to_string(id) + " did not become usable");
    return Click(button);
}

// Ticks a check box or radio button of the page as a click does.
bool Tick(HWND wizard, int id)
{
    HWND control = GetDlgItem(FindPage(wizard), id);
    if (!Click(control))
        return Fail("control " + std::to_string(id) + " of the page cannot be clicked");
    DEADLINE d(5000);
    while (SendMessageA(control, BM_GETCHECK, 0, 0) != BST_CHECKED) {
        if (d.Passed())
            return Fail("control " + std::to_string(id) + " did not get ticked");
        Sleep(50);
    }
    return true;
}

struct PAGE {
    const char* Name;
    bool (*Ready)(HWND wizard);
};

// The folder window that the installation opens on the program group, closed as a person would close it.
void CloseGroupWindow(const std::string& name)
{
    DEADLINE d(10000);
    while (!d.Passed()) {
        std::vector<HWND> found;
        for (HWND w : TopWindows(0)) {
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            std::string title = WindowText(w);
            if (pid != GetCurrentProcessId() &&
                (_stricmp(title.c_str(), name.c_str()) == 0 ||
                 (title.size() > name.size() && title.compare(title.size() - name.size() - 1, std::string::npos,
                                                              "\\" + name) == 0)))
                found.push_back(w);
        }
        for (HWND w : found)
            PostMessageA(w, WM_CLOSE, 0, 0);
        if (!found.empty())
            return;
        Sleep(200);
    }
}

std::string Language(const std::string& lang) { return "/LANG:" + lang; }

// Waits for the end of the program; a box other than the wizard is a failure.
bool WaitEnd(Process& proc, HWND wizard, DWORD* code)
{
    DEADLINE d(Bound);
    while (!proc.WaitExit(100, code)) {
        HWND box = FindBox(proc.Id(), wizard);
        if (box && box != wizard && IsWindowVisible(box) && !GetDlgItem(box, Heading)) {
            MessageBoxInfo info = ReadMessageBox(box);
            return Fail("unexpected box \"" + info.Caption + "\": " + info.Text);
        }
        if (d.Passed())
            return Fail("the program did not end");
    }
    return true;
}

// ---- the setup folder --------------------------------------------------------------------------------------

bool StartsWith(const std::string& s, const char* prefix) { return _strnicmp(s.c_str(), prefix, strlen(prefix)) == 0; }

// The example's setup folder with every page shown.
bool MakeSetupFolder(const std::string& example, const ScratchDir& dir)
{
    for (const char* name : {"setup.exe", "setupenglish.dll", "setupgerman.dll", "setup.fil", "LICENSE.TXT"}) {
        if (!dir.CopyIn(JoinPath(example, name)))
            return Fail("cannot copy " + JoinPath(example, name));
    }
    std::string cfg = ReadWholeFile(JoinPath(example, "setup.cfg"));
    if (cfg.empty())
        return Fail("cannot read the example's setup.cfg");
    std::string out;
    for (const std::string& line : Lines(cfg)) {
        if (StartsWith(line, "InstallSkip") || StartsWith(line, "InstallLicenseAgree") ||
            StartsWith(line, "//"))
            continue;
        out += line + "\r\n";
    }
    out += "Advertise=extras.txt\r\n";
    const std::string advert =
        "Url=https://www.orvex.example/demo/extras\r\n"
        "Product=Orvex Demo Extras\r\n"
        "Teaser1=More from Orvex Demo\r\n"
        "Teaser1.de=Mehr von Orvex Demo\r\n"
        "Teaser2=Orvex Demo Extras: samples and templates\r\n"
        "Teaser2.de=Orvex Demo Extras: Beispiele und Vorlagen\r\n"
        "Description=A free collection of sample documents and templates for Orvex Demo. "
        "Visit the web page to download it.\r\n"
        "Description.de=Eine kostenlose Sammlung von Beispieldokumenten und Vorlagen f\xfcr Orvex Demo. "
        "Auf der Webseite k\xf6nnen Sie sie herunterladen.\r\n";
    const std::string lizenz =
        "Lizenzvereinbarung f\xfcr $PROGRAM\r\n\r\n"
        "Dieses Beispielprodukt dient nur der Vorf\xfchrung. Es darf frei installiert, ausgef\xfchrt und "
        "entfernt werden.\r\n";
    if (!dir.Write("setup.cfg", out) || !dir.Write("extras.txt", advert) || !dir.Write("LIZENZ.TXT", lizenz))
        return Fail("cannot write the setup folder " + dir.Path());
    return true;
}

// ---- the two wizards ---------------------------------------------------------------------------------------

bool WaitWizard(Process& proc, HWND* wizard)
{
    DEADLINE d(Bound);
    while (!d.Passed() && proc.IsRunning()) {
        HWND w = FindWizard(proc.Id());
        if (w) {
            *wizard = w;
            return true;
        }
        HWND box = FindBox(proc.Id(), nullptr);
        if (box) {
            MessageBoxInfo info = ReadMessageBox(box);
            return Fail("unexpected box \"" + info.Caption + "\": " + info.Text);
        }
        Sleep(100);
    }
    return Fail("the wizard did not show");
}

std::string RegText(const std::string& key, const char* name)
{
    char buf[1024] = "";
    DWORD size = sizeof(buf);
    if (RegGetValueA(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS)
        return std::string();
    return buf;
}

// A product left installed by an earlier run that stopped half-way would change the welcome page: removed
// first, quietly, with all its data.
bool RemoveLeftovers()
{
    const std::string key = std::string("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + IniKey;
    std::string installed = RegText(key, "UninstallPath");
    if (installed.empty())
        return true;
    std::printf("   removing the earlier installation in %s\n", installed.c_str());
    Process proc;
    if (!proc.Start(JoinPath(installed, "setup.exe"), {"-remove", IniKey, "/VERYSILENT", "/REMOVEALL"}, installed))
        return Fail("the removal did not start: " + proc.Error());
    proc.WaitExit(Bound);
    DEADLINE d(Bound);
    while (!RegText(key, "UninstallPath").empty()) {
        if (d.Passed())
            return Fail("the earlier installation could not be removed");
        Sleep(200);
    }
    return true;
}

bool Install(const std::string& example, const std::string& lang, const std::string& prefix, LAYOUT* layout)
{
    if (!RemoveLeftovers())
        return false;
    ScratchDir dir("orvexpictures");
    if (!MakeSetupFolder(example, dir))
        return false;
    Process proc;
    if (!proc.Start(dir.Path("setup.exe"), {Language(lang), "/LOGIT:" + dir.Path("setup.log")}, dir.Path()))
        return Fail("setup.exe did not start: " + proc.Error());
    HWND wizard = nullptr;
    if (!WaitWizard(proc, &wizard))
        return false;
    const PAGE pages[] = {{"01-welcome", nullptr},    {"02-licence", nullptr},      {"03-directory", nullptr},
                          {"04-copying", NextUsable}, {"05-startmenu", nullptr},   {"06-advertisement", nullptr},
                          {"07-finish", AtEnd}};
    std::string heading;
    for (const PAGE& page : pages) {
        if (!WaitPage(proc, wizard, heading, &heading, page.Ready))
            return false;
        if (std::strcmp(page.Name, "02-licence") == 0 && !Tick(wizard, LicenceAgree))
            return false;
        if (!Capture(wizard, prefix, page.Name, layout))
            return false;
        if (!PressWizardButton(wizard, page.Ready == AtEnd ? Cancel : Next))
            return false;
    }
    DWORD code = 0;
    if (!WaitEnd(proc, wizard, &code))
        return false;
    CloseGroupWindow("Orvex Demo");
    return code == 0 || Fail("setup.exe ended with " + std::to_string(code));
}

bool Remove(const std::string& lang, const std::string& prefix, LAYOUT* layout)
{
    const std::string key = std::string("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + IniKey;
    std::string installed = RegText(key, "UninstallPath");
    if (installed.empty())
        return Fail("no installation recorded under HKLM\\" + key);
    // The temporary copy as the first pass makes it.
    ScratchDir copy("orvexpicturesremove");
    for (const char* name : {"setup.exe", "setupenglish.dll", "setupgerman.dll"}) {
        if (!copy.CopyIn(JoinPath(installed, name)))
            return Fail("cannot copy " + JoinPath(installed, name));
    }
    Process proc;
    if (!proc.Start(copy.Path("setup.exe"), {"-remove", IniKey, "-final", Language(lang)}, copy.Path()))
        return Fail("the removal did not start: " + proc.Error());
    HWND wizard = nullptr;
    if (!WaitWizard(proc, &wizard))
        return false;
    std::string heading;
    if (!WaitPage(proc, wizard, heading, &heading, NextUsable) ||
        !Capture(wizard, prefix, "11-remove-feedback", layout) || !PressWizardButton(wizard, Next))
        return false;
    if (!WaitPage(proc, wizard, heading, &heading, NextUsable) ||
        !Capture(wizard, prefix, "12-remove-options", layout))
        return false;
    // Everything goes, the installation folder too; the warning is answered Yes.
    if (!Tick(wizard, RemoveAll) || !PressWizardButton(wizard, Next))
        return false;
    DEADLINE d(Bound);
    HWND box = nullptr;
    while (!(box = FindBox(proc.Id(), wizard))) {
        if (d.Passed())
            return Fail("no warning before removing all data");
        Sleep(100);
    }
    Sleep(300);
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), (LPARAM)GetDlgItem(box, IDYES));
    WaitWindowGone(box, 5000);
    if (!WaitPage(proc, wizard, heading, &heading, AtEnd) || !Capture(wizard, prefix, "13-remove-done", layout) ||
        !PressWizardButton(wizard, Cancel))
        return false;
    DWORD code = 0;
    if (!WaitEnd(proc, wizard, &code))
        return false;
    if (!RegText(key, "UninstallPath").empty())
        return Fail("the uninstall entry is still there");
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Window and text sizes in the pixels that setup.exe, which declares itself DPI aware, works in.
    SetProcessDPIAware();
    const char* usage = "usage: screenshots <output folder> [--dpi N] [--suffix S] [--no-pictures] [LANG:prefix ...]\n";
    if (argc < 2) {
        std::fprintf(stderr, "%s", usage);
        return 2;
    }
    std::string out = argv[1];
    LAYOUT layout;
    std::vector<std::pair<std::string, std::string>> languages;
    for (int i = 2; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--no-pictures") {
            layout.Pictures = false;
            continue;
        }
        if ((a == "--dpi" || a == "--suffix") && i + 1 < argc) {
            if (a == "--dpi")
                layout.Dpi = std::atoi(argv[++i]);
            else
                layout.Suffix = argv[++i];
            continue;
        }
        size_t colon = a.find(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == a.size()) {
            std::fprintf(stderr, "screenshots: %s is not LANG:prefix\n%s", argv[i], usage);
            return 2;
        }
        languages.push_back({a.substr(0, colon), a.substr(colon + 1)});
    }
    if (languages.empty())
        languages = {{"ENGL", "en"}, {"GER", "de"}};
    const std::string example = JoinPath(ModuleDir(), "..\\example");
    for (const auto& l : languages) {
        std::printf("== %s: installation\n", l.first.c_str());
        std::fflush(stdout);
        if (!Install(example, l.first, JoinPath(out, l.second), &layout))
            return 1;
        std::printf("== %s: removal\n", l.first.c_str());
        std::fflush(stdout);
        if (!Remove(l.first, JoinPath(out, l.second), &layout))
            return 1;
    }
    if (layout.Faults) {
        std::printf("layout: %d fault(s)\n", layout.Faults);
        return 3;
    }
    std::printf("layout: no faults\n");
    return 0;
}

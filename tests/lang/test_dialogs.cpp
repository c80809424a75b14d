// The dialog templates of the language libraries as the program's windows use them: every control that the
// wizard, its pages, the copy and removal steps and the mail dialog address by id is there, in every language,
// and of the kind its user treats it as; the pages fit the wizard's page area. Also setup.exe's own pictures:
// the uninstall icon at icon index 1 and the finish picture with its pure red background.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "lang/resource.h"
#include "lang/version.h"
#include "setup/res/setupres.h"

namespace {

enum Kind {
    TEXT,      // static text (left, centred or right aligned)
    ICON,      // static icon
    BAND,      // static white rectangle
    FRAME,     // static frame: a placeholder whose rectangle is used
    EDIT,      // single-line edit field
    MULTIEDIT, // multi-line edit field
    PUSH,      // push button
    DEFPUSH,   // default push button
    CHECK,     // automatic check box
    RADIO,     // automatic radio button
    DROPLIST,  // drop-down list combo box
};

const char* KindName(Kind k)
{
    static const char* names[] = {"text", "icon", "white band", "frame", "edit", "multi-line edit", "push button",
        "default push button", "check box", "radio button", "drop-down list"};
    return names[k];
}

struct Control {
    int dialog;
    int id;
    Kind kind;
    bool hidden;  // not visible when the template is created
};

// Who addresses which control, and as what.
const Control kControls[] = {
    // Wizard frame: header texts and icon on the white band, page area, buttons.
    {IDD_WIZARD, IDC_WIZ_HEADING, TEXT, false},
    {IDD_WIZARD, IDC_WIZ_SUBHEADING, TEXT, false},
    {IDD_WIZARD, IDC_WIZ_ICON, ICON, false},
    {IDD_WIZARD, IDC_WIZ_HEADER, BAND, false},
    {IDD_WIZARD, IDC_WIZ_PAGEAREA, FRAME, true},
    {IDD_WIZARD, IDC_WIZ_SPARE, TEXT, false},
    {IDD_WIZARD, IDC_WIZ_BACK, PUSH, false},
    {IDD_WIZARD, IDC_WIZ_NEXT, DEFPUSH, false},
    {IDD_WIZARD, IDC_WIZ_CANCEL, PUSH, false},
    // Welcome: installation type.
    {IDD_PAGE_WELCOME, 401, RADIO, false},
    {IDD_PAGE_WELCOME, 402, RADIO, false},
    {IDD_PAGE_WELCOME, 403, RADIO, false},
    // Directory: field, browse button, hint of the product hooks.
    {IDD_PAGE_INSTALLDIR, 201, EDIT, false},
    {IDD_PAGE_INSTALLDIR, 101, PUSH, false},
    {IDD_PAGE_INSTALLDIR, 202, TEXT, false},
    {IDD_PAGE_INSTALLDIR, 201 + IDC_COMPANION, TEXT, false},
    // Licence: text, agreement, print.
    {IDD_PAGE_LICENSE, 201, MULTIEDIT, false},
    {IDD_PAGE_LICENSE, 301, CHECK, false},
    {IDD_PAGE_LICENSE, 101, PUSH, false},
    // Copy: status text, progress bar placeholder.
    {IDD_PAGE_COPY, 201, TEXT, false},
    {IDD_PAGE_COPY, 901, FRAME, false},
    // Start menu: group for me, for all, none; desktop shortcut.
    {IDD_PAGE_STARTMENU, 401, RADIO, false},
    {IDD_PAGE_STARTMENU, 402, RADIO, false},
    {IDD_PAGE_STARTMENU, 403, RADIO, false},
    {IDD_PAGE_STARTMENU, 301, CHECK, false},
    // Advertisement: headlines, description, address button.
    {IDD_PAGE_ADVERTISE, 650, TEXT, false},
    {IDD_PAGE_ADVERTISE, 651, TEXT, false},
    {IDD_PAGE_ADVERTISE, 201, TEXT, false},
    {IDD_PAGE_ADVERTISE, 101, PUSH, false},
    // Finish: closing text; 2070 is a text whose alignment the page replaces by the picture style.
    {IDD_PAGE_FINISH, 651, TEXT, false},
    {IDD_PAGE_FINISH, 2070, TEXT, false},
    // Data folder: five folder choices, the own folder's field and browse button.
    {IDD_PAGE_DATAFOLDER, 401, RADIO, false},
    {IDD_PAGE_DATAFOLDER, 402, RADIO, false},
    {IDD_PAGE_DATAFOLDER, 403, RADIO, false},
    {IDD_PAGE_DATAFOLDER, 404, RADIO, false},
    {IDD_PAGE_DATAFOLDER, 405, RADIO, false},
    {IDD_PAGE_DATAFOLDER, 201, EDIT, false},
    {IDD_PAGE_DATAFOLDER, 101, PUSH, false},
    // Usage type: five types and the choice list.
    {IDD_PAGE_USAGETYPE, 401, RADIO, false},
    {IDD_PAGE_USAGETYPE, 402, RADIO, false},
    {IDD_PAGE_USAGETYPE, 403, RADIO, false},
    {IDD_PAGE_USAGETYPE, 404, RADIO, false},
    {IDD_PAGE_USAGETYPE, 405, RADIO, false},
    {IDD_PAGE_USAGETYPE, 501, DROPLIST, false},
    // Feedback: text field and send button.
    {IDD_PAGE_FEEDBACK, 202, MULTIEDIT, false},
    {IDD_PAGE_FEEDBACK, 110, PUSH, false},
    {IDD_PAGE_FEEDBACK, 202 + IDC_COMPANION, TEXT, false},
    // Removal options: program only, all data.
    {IDD_PAGE_REMOVEOPTIONS, 401, RADIO, false},
    {IDD_PAGE_REMOVEOPTIONS, 402, RADIO, false},
    // Removal: text, the text shown instead when all data went, progress bar placeholder.
    {IDD_PAGE_REMOVAL, 201, TEXT, false},
    {IDD_PAGE_REMOVAL, 202, TEXT, true},
    {IDD_PAGE_REMOVAL, 901, FRAME, false},
    // Mail dialog: receiver, sender, subject, body, status, send, cancel.
    {IDD_MAIL, 1001, EDIT, false},
    {IDD_MAIL, 1002, EDIT, false},
    {IDD_MAIL, 1003, EDIT, false},
    {IDD_MAIL, 1004, MULTIEDIT, false},
    {IDD_MAIL, 1005, TEXT, false},
    {IDD_MAIL, 1009, DEFPUSH, false},
    {IDD_MAIL, IDCANCEL, PUSH, false},
    {IDD_MAIL, 1001 + IDC_COMPANION, TEXT, false},
    {IDD_MAIL, 1002 + IDC_COMPANION, TEXT, false},
    {IDD_MAIL, 1003 + IDC_COMPANION, TEXT, false},
    {IDD_MAIL, 1004 + IDC_COMPANION, TEXT, false},
};

const int kPages[] = {IDD_PAGE_WELCOME, IDD_PAGE_INSTALLDIR, IDD_PAGE_LICENSE, IDD_PAGE_COPY, IDD_PAGE_STARTMENU,
    IDD_PAGE_ADVERTISE, IDD_PAGE_FINISH, IDD_PAGE_DATAFOLDER, IDD_PAGE_USAGETYPE, IDD_PAGE_FEEDBACK,
    IDD_PAGE_REMOVEOPTIONS, IDD_PAGE_REMOVAL};
const int kPopups[] = {IDD_WIZARD, IDD_MAIL};

std::string ProgramFolder()
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string s(path, n);
    return s.substr(0, s.find_last_of("\\/") + 1);
}

HMODULE Library(const std::string& name)
{
    static HMODULE english = LoadLibraryA((ProgramFolder() + "setupenglish.dll").c_str());
    static HMODULE german = LoadLibraryA((ProgramFolder() + "setupgerman.dll").c_str());
    return name == "setupgerman.dll" ? german : english;
}

INT_PTR CALLBACK NoProc(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

// A dialog made from a template, destroyed with the object; never shown.
class Dialog {
public:
    Dialog(HMODULE lib, int id, HWND parent = nullptr)
        : hwnd_(CreateDialogParamA(lib, MAKEINTRESOURCEA(id), parent, NoProc, 0))
    {
    }
    ~Dialog()
    {
        if (hwnd_)
            DestroyWindow(hwnd_);
    }
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;
    HWND hwnd() const { return hwnd_; }
    HWND item(int id) const { return GetDlgItem(hwnd_, id); }

private:
    HWND hwnd_;
};

std::string ClassOf(HWND w)
{
    char name[64] = {};
    GetClassNameA(w, name, sizeof name);
    return name;
}

// What the control is, in the terms of the table; empty when it is none of them.
bool IsKind(HWND w, Kind kind)
{
    std::string cls = ClassOf(w);
    LONG style = GetWindowLongA(w, GWL_STYLE);
    auto is = [&](const char* c) { return lstrcmpiA(cls.c_str(), c) == 0; };
    LONG statictype = style & SS_TYPEMASK;
    LONG buttontype = style & BS_TYPEMASK;
    switch (kind) {
    case TEXT:
        return is("Static") && (statictype == SS_LEFT || statictype == SS_CENTER || statictype == SS_RIGHT);
    case ICON:
        return is("Static") && statictype == SS_ICON;
    case BAND:
        return is("Static") && statictype == SS_WHITERECT;
    case FRAME:
        return is("Static") && ((statictype >= SS_BLACKRECT && statictype <= SS_WHITEFRAME) ||
                                   (statictype >= SS_ETCHEDHORZ && statictype <= SS_ETCHEDFRAME));
    case EDIT:
        return is("Edit") && !(style & ES_MULTILINE);
    case MULTIEDIT:
        return is("Edit") && (style & ES_MULTILINE);
    case PUSH:
        return is("Button") && buttontype == BS_PUSHBUTTON;
    case DEFPUSH:
        return is("Button") && buttontype == BS_DEFPUSHBUTTON;
    case CHECK:
        return is("Button") && buttontype == BS_AUTOCHECKBOX;
    case RADIO:
        return is("Button") && buttontype == BS_AUTORADIOBUTTON;
    case DROPLIST:
        return is("ComboBox") && (style & 3) == CBS_DROPDOWNLIST;
    }
    return false;
}

// Rectangle of a window in the client coordinates of another.
RECT RectIn(HWND w, HWND reference)
{
    RECT r;
    GetWindowRect(w, &r);
    MapWindowPoints(HWND_DESKTOP, reference, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

std::string Describe(const RECT& r)
{
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

std::vector<HWND> Children(HWND parent)
{
    std::vector<HWND> out;
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        out.push_back(c);
    return out;
}

// The template's header as the resource holds it (an extended template, as windres writes DIALOGEX).
struct TemplateHeader {
    bool found = false;
    DWORD style = 0;
    std::wstring title;
};

TemplateHeader ReadTemplate(HMODULE lib, int id)
{
    TemplateHeader h;
    HRSRC res = FindResourceA(lib, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(5));  // RT_DIALOG
    if (!res)
        return h;
    auto p = static_cast<const WORD*>(LockResource(LoadResource(lib, res)));
    if (!p || p[0] != 1 || p[1] != 0xFFFF)
        return h;
    h.found = true;
    memcpy(&h.style, reinterpret_cast<const BYTE*>(p) + 12, sizeof h.style);
    const WORD* q = reinterpret_cast<const WORD*>(reinterpret_cast<const BYTE*>(p) + 26);
    for (int field = 0; field < 2; field++) {  // menu, window class: none, ordinal or text
        if (*q == 0xFFFF)
            q += 2;
        else {
            while (*q)
                q++;
            q++;
        }
    }
    for (; *q; q++)
        h.title += static_cast<wchar_t>(*q);
    return h;
}

class Templates : public testing::TestWithParam<const char*> {
protected:
    HMODULE Lib() const { return Library(GetParam()); }
};

TEST_P(Templates, EveryControlTheProgramAddressesIsThereAndOfItsKind)
{
    ASSERT_NE(Lib(), nullptr);
    Dialog wizard(Lib(), IDD_WIZARD);
    ASSERT_NE(wizard.hwnd(), nullptr) << "no wizard frame " << IDD_WIZARD;
    int current = 0;
    Dialog* dialog = nullptr;
    for (const Control& c : kControls) {
        SCOPED_TRACE("template " + std::to_string(c.dialog) + ", control " + std::to_string(c.id));
        if (c.dialog != current) {
            delete dialog;
            bool page = std::find(std::begin(kPages), std::end(kPages), c.dialog) != std::end(kPages);
            dialog = new Dialog(Lib(), c.dialog, page ? wizard.hwnd() : nullptr);
            current = c.dialog;
        }
        ASSERT_NE(dialog->hwnd(), nullptr) << "the template does not exist or does not load";
        HWND w = dialog->item(c.id);
        ASSERT_NE(w, nullptr) << "missing";
        LONG style = GetWindowLongA(w, GWL_STYLE);
        EXPECT_TRUE(IsKind(w, c.kind)) << "expected a " << KindName(c.kind) << ", found class " << ClassOf(w)
                                       << " with style 0x" << std::hex << style;
        EXPECT_EQ((style & WS_VISIBLE) == 0, c.hidden) << (c.hidden ? "must start hidden" : "must start visible");
    }
    delete dialog;
}

TEST_P(Templates, PagesAreChildDialogsAndTheFrameAndMailDialogArePopups)
{
    ASSERT_NE(Lib(), nullptr);
    for (int id : kPages) {
        SCOPED_TRACE("page " + std::to_string(id));
        TemplateHeader h = ReadTemplate(Lib(), id);
        ASSERT_TRUE(h.found) << "no extended dialog template";
        EXPECT_TRUE(h.style & WS_CHILD);
        EXPECT_TRUE(h.style & DS_CONTROL) << "tab and dialog keys must pass from the wizard into the page";
        EXPECT_FALSE(h.style & WS_POPUP);
        EXPECT_NE(h.style & WS_CAPTION, (DWORD)WS_CAPTION) << "a page has no caption";
        EXPECT_FALSE(h.style & WS_BORDER);
        EXPECT_FALSE(h.style & WS_VISIBLE) << "a page shows only once it is in place";
        EXPECT_TRUE(h.title.empty());
    }
    for (int id : kPopups) {
        SCOPED_TRACE("dialog " + std::to_string(id));
        TemplateHeader h = ReadTemplate(Lib(), id);
        ASSERT_TRUE(h.found) << "no extended dialog template";
        EXPECT_TRUE(h.style & WS_POPUP);
        EXPECT_FALSE(h.style & WS_CHILD);
        EXPECT_EQ(h.style & WS_CAPTION, (DWORD)WS_CAPTION);
        EXPECT_TRUE(h.style & WS_SYSMENU);
    }
}

// The frame as the wizard lays it out at run time: the upper line at the lower edge of the header band, the
// lower line a quarter of the way from the page area down to the buttons, both as wide as the band.
TEST_P(Templates, WizardFrameLeavesRoomForHeaderLinesPageAndButtons)
{
    ASSERT_NE(Lib(), nullptr);
    Dialog wizard(Lib(), IDD_WIZARD);
    ASSERT_NE(wizard.hwnd(), nullptr);
    HWND w = wizard.hwnd();
    RECT client;
    GetClientRect(w, &client);
    RECT band = RectIn(wizard.item(IDC_WIZ_HEADER), w);
    RECT area = RectIn(wizard.item(IDC_WIZ_PAGEAREA), w);
    RECT back = RectIn(wizard.item(IDC_WIZ_BACK), w);
    EXPECT_EQ(band.left, 0);
    EXPECT_EQ(band.top, 0);
    EXPECT_EQ(band.right, client.right) << "the separator lines take the band's width";
    for (int id : {IDC_WIZ_HEADING, IDC_WIZ_SUBHEADING, IDC_WIZ_ICON}) {
        RECT r = RectIn(wizard.item(id), w);
        EXPECT_TRUE(r.left >= band.left && r.right <= band.right && r.top >= band.top && r.bottom < band.bottom)
            << id << " " << Describe(r) << " is not on the white band " << Describe(band);
    }
    // The band lies beneath the header texts, so that its white never covers them.
    std::vector<HWND> order = Children(w);
    EXPECT_EQ(order.back(), wizard.item(IDC_WIZ_HEADER)) << "the band must be last in the z-order";
    EXPECT_TRUE(GetWindowLongA(wizard.item(IDC_WIZ_HEADER), GWL_STYLE) & WS_CLIPSIBLINGS);
    EXPECT_GT(area.top, band.bottom + 1) << "the upper line would run through the page area";
    EXPECT_GE(back.top - area.bottom, 8) << "no room for the lower line between page area and buttons";
    for (int id : {IDC_WIZ_NEXT, IDC_WIZ_CANCEL}) {
        RECT r = RectIn(wizard.item(id), w);
        EXPECT_EQ(r.top, back.top) << id;
        EXPECT_GE(r.left, back.right) << id << " must stand right of Back";
    }
    EXPECT_TRUE(area.left >= 0 && area.right <= client.right && back.bottom <= client.bottom);
}

TEST_P(Templates, PagesFitTheWizardsPageArea)
{
    ASSERT_NE(Lib(), nullptr);
    Dialog wizard(Lib(), IDD_WIZARD);
    ASSERT_NE(wizard.hwnd(), nullptr);
    RECT area = RectIn(wizard.item(IDC_WIZ_PAGEAREA), wizard.hwnd());
    LONG areaw = area.right - area.left, areah = area.bottom - area.top;
    for (int id : kPages) {
        SCOPED_TRACE("page " + std::to_string(id));
        Dialog page(Lib(), id, wizard.hwnd());
        ASSERT_NE(page.hwnd(), nullptr);
        RECT r;
        GetWindowRect(page.hwnd(), &r);
        EXPECT_LE(r.right - r.left, areaw) << "page wider than the page area";
        EXPECT_LE(r.bottom - r.top, areah) << "page higher than the page area";
        // Every control inside the page area, once the page is moved onto it.
        for (HWND c : Children(page.hwnd())) {
            RECT cr = RectIn(c, page.hwnd());
            EXPECT_TRUE(cr.left >= 0 && cr.top >= 0 && cr.right <= areaw && cr.bottom <= areah)
                << "control " << GetDlgCtrlID(c) << " at " << Describe(cr) << " leaves the page area 0,0-" << areaw
                << "," << areah;
        }
    }
}

// What a template says fits where it says it: no text wraps below its control or runs past a button's edge
// (measured with the dialog's own font; German runs longest).
TEST_P(Templates, TextsFitTheirControls)
{
    ASSERT_NE(Lib(), nullptr);
    Dialog wizard(Lib(), IDD_WIZARD);
    ASSERT_NE(wizard.hwnd(), nullptr);
    std::vector<int> all(std::begin(kPages), std::end(kPages));
    all.push_back(IDD_WIZARD);
    all.push_back(IDD_MAIL);
    HDC dc = GetDC(nullptr);
    for (int id : all) {
        SCOPED_TRACE("template " + std::to_string(id));
        Dialog own(Lib(), id, id == IDD_WIZARD || id == IDD_MAIL ? nullptr : wizard.hwnd());
        ASSERT_NE(own.hwnd(), nullptr);
        for (HWND c : Children(own.hwnd())) {
            char text[512] = {};
            GetWindowTextA(c, text, sizeof text);
            if (!text[0])
                continue;
            LONG style = GetWindowLongA(c, GWL_STYLE);
            RECT box;
            GetClientRect(c, &box);
            HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(c, WM_GETFONT, 0, 0)));
            bool isstatic = IsKind(c, TEXT);
            bool isbutton = lstrcmpiA(ClassOf(c).c_str(), "Button") == 0;
            RECT need = {0, 0, box.right, 0};
            if (isstatic) {
                DrawTextA(dc, text, -1, &need,
                    DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0));
                EXPECT_LE(need.bottom, box.bottom) << "\"" << text << "\" needs more lines than control "
                                                   << GetDlgCtrlID(c) << " shows";
            } else if (isbutton) {
                DrawTextA(dc, text, -1, &need, DT_CALCRECT | DT_SINGLELINE);
                LONG type = style & BS_TYPEMASK;
                LONG glyph = (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) ? 6
                                                                                 : GetSystemMetrics(SM_CXMENUCHECK) + 6;
                EXPECT_LE(need.right + glyph, box.right)
                    << "\"" << text << "\" is wider than control " << GetDlgCtrlID(c);
            }
            SelectObject(dc, old);
        }
    }
    ReleaseDC(nullptr, dc);
}

INSTANTIATE_TEST_SUITE_P(Languages, Templates, testing::Values("setupenglish.dll", "setupgerman.dll"),
    [](const testing::TestParamInfo<const char*>& info) {
        return std::string(info.param) == "setupgerman.dll" ? std::string("German") : std::string("English");
    });

std::set<int> ControlIds(HWND dialog)
{
    std::set<int> ids;
    for (HWND c : Children(dialog)) {
        int id = GetDlgCtrlID(c);
        if (id != 0xFFFF && id != -1)
            ids.insert(id);
    }
    return ids;
}

TEST(TemplatesInBothLanguages, HaveTheSameControls)
{
    HMODULE english = Library("setupenglish.dll");
    HMODULE german = Library("setupgerman.dll");
    ASSERT_NE(english, nullptr);
    ASSERT_NE(german, nullptr);
    Dialog enwizard(english, IDD_WIZARD), dewizard(german, IDD_WIZARD);
    ASSERT_TRUE(enwizard.hwnd() && dewizard.hwnd());
    EXPECT_EQ(ControlIds(enwizard.hwnd()), ControlIds(dewizard.hwnd()));
    std::vector<int> all(std::begin(kPages), std::end(kPages));
    all.push_back(IDD_MAIL);
    for (int id : all) {
        SCOPED_TRACE("template " + std::to_string(id));
        HWND parent = id == IDD_MAIL ? nullptr : enwizard.hwnd();
        Dialog en(english, id, parent), de(german, id, parent);
        ASSERT_TRUE(en.hwnd() && de.hwnd());
        EXPECT_EQ(ControlIds(en.hwnd()), ControlIds(de.hwnd()));
    }
}

BOOL CALLBACK CollectIconGroup(HMODULE, LPCSTR, LPSTR name, LONG_PTR list)
{
    reinterpret_cast<std::vector<int>*>(list)->push_back(IS_INTRESOURCE(name) ? (int)(ULONG_PTR)name : -1);
    return TRUE;
}

// setup.exe as the shell and the pages read it.
class ProgramResources : public testing::Test {
protected:
    void SetUp() override
    {
        path = ProgramFolder() + "setup.exe";
        exe = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(exe, nullptr) << path;
    }
    void TearDown() override
    {
        if (exe)
            FreeLibrary(exe);
    }
    std::string path;
    HMODULE exe = nullptr;
};

// 32-bit pixels of a bitmap, top row first.
std::vector<DWORD> Pixels(HBITMAP bmp, int* width, int* height)
{
    BITMAP info = {};
    GetObjectA(bmp, sizeof info, &info);
    *width = info.bmWidth;
    *height = info.bmHeight;
    std::vector<DWORD> px((size_t)info.bmWidth * info.bmHeight);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = info.bmWidth;
    bi.bmiHeader.biHeight = -info.bmHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    HDC dc = GetDC(nullptr);
    int rows = GetDIBits(dc, bmp, 0, info.bmHeight, px.data(), &bi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    if (rows != info.bmHeight)
        px.clear();
    return px;
}

std::vector<DWORD> IconPixels(HICON icon)
{
    ICONINFO ii = {};
    std::vector<DWORD> px;
    if (!GetIconInfo(icon, &ii))
        return px;
    int w = 0, h = 0;
    if (ii.hbmColor)
        px = Pixels(ii.hbmColor, &w, &h);
    DeleteObject(ii.hbmColor);
    DeleteObject(ii.hbmMask);
    return px;
}

TEST_F(ProgramResources, IconIndexOneIsTheUninstallIcon)
{
    std::vector<int> groups;
    EnumResourceNamesA(exe, MAKEINTRESOURCEA(14), CollectIconGroup, reinterpret_cast<LONG_PTR>(&groups));
    EXPECT_EQ(groups, (std::vector<int>{IDI_SETUP, IDI_UNINSTALL}));
    // The shortcut asks for "setup.exe:1", the removal wizard for icon 2: the same, and not the program's icon.
    HICON first = nullptr, second = nullptr;
    ASSERT_EQ(ExtractIconExA(path.c_str(), 0, &first, nullptr, 1), 1u);
    ASSERT_EQ(ExtractIconExA(path.c_str(), 1, &second, nullptr, 1), 1u);
    HICON byid = static_cast<HICON>(LoadImageA(exe, MAKEINTRESOURCEA(2), IMAGE_ICON, 32, 32, 0));
    ASSERT_NE(byid, nullptr);
    std::vector<DWORD> a = IconPixels(first), b = IconPixels(second), c = IconPixels(byid);
    EXPECT_FALSE(b.empty());
    EXPECT_NE(a, b) << "the uninstall icon looks like the program's icon";
    EXPECT_EQ(b, c) << "icon index 1 is not icon 2";
    DestroyIcon(first);
    DestroyIcon(second);
    DestroyIcon(byid);
}

TEST_F(ProgramResources, FinishPictureHasAPureRedBackgroundAndFitsTheFinishPage)
{
    HBITMAP bmp = static_cast<HBITMAP>(
        LoadImageA(exe, MAKEINTRESOURCEA(IDB_FINISH), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    ASSERT_NE(bmp, nullptr) << "no bitmap " << IDB_FINISH;
    int w = 0, h = 0;
    std::vector<DWORD> px = Pixels(bmp, &w, &h);
    DeleteObject(bmp);
    ASSERT_EQ(px.size(), (size_t)w * h);
    const DWORD red = 0x00FF0000;  // 0x00RRGGBB as GetDIBits writes it
    for (DWORD corner : {px[0], px[w - 1], px[(size_t)(h - 1) * w], px.back()})
        EXPECT_EQ(corner & 0xFFFFFF, red) << "the background must be pure red";
    EXPECT_TRUE(std::any_of(px.begin(), px.end(), [&](DWORD p) { return (p & 0xFFFFFF) != red; })) << "no picture";

    // The picture takes its own size on the page: it must stay inside the page and left of the closing text.
    for (const char* name : {"setupenglish.dll", "setupgerman.dll"}) {
        SCOPED_TRACE(name);
        HMODULE lib = Library(name);
        ASSERT_NE(lib, nullptr);
        Dialog wizard(lib, IDD_WIZARD);
        ASSERT_NE(wizard.hwnd(), nullptr);
        RECT area = RectIn(wizard.item(IDC_WIZ_PAGEAREA), wizard.hwnd());
        Dialog page(lib, IDD_PAGE_FINISH, wizard.hwnd());
        ASSERT_NE(page.hwnd(), nullptr);
        RECT picture = RectIn(page.item(IDC_PAGE_PICTURE), page.hwnd());
        RECT text = RectIn(page.item(IDC_PAGE_TEASER2), page.hwnd());
        EXPECT_LE(picture.top + h, area.bottom - area.top);
        EXPECT_LE(picture.left + w, text.left) << "the picture would cover the closing text";
    }
}

// What the file's properties show: the same version, maker and product on all three files, each with its own
// description and name, in the block of its language.
TEST(FileIdentity, ProgramAndLanguageLibrariesCarryTheirVersionResource)
{
    struct Case {
        const char* file;
        const char* block;
    } cases[] = {{"setup.exe", "040904E4"}, {"setupenglish.dll", "040904E4"}, {"setupgerman.dll", "040704E4"}};
    for (const Case& c : cases) {
        std::string path = ProgramFolder() + c.file;
        DWORD handle = 0, size = GetFileVersionInfoSizeA(path.c_str(), &handle);
        ASSERT_GT(size, 0u) << c.file << ": no version resource";
        std::vector<char> data(size);
        ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, data.data())) << c.file;
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT len = 0;
        ASSERT_TRUE(VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &len)) << c.file;
        EXPECT_EQ(fixed->dwFileVersionMS, fixed->dwProductVersionMS) << c.file;
        EXPECT_NE(fixed->dwFileVersionMS, 0u) << c.file;
        auto value = [&](const char* name) {
            char* text = nullptr;
            UINT n = 0;
            std::string key = std::string("\\StringFileInfo\\") + c.block + "\\" + name;
            return VerQueryValueA(data.data(), key.c_str(), reinterpret_cast<void**>(&text), &n) && text ? std::string(text)
                                                                                                       : std::string("<none>");
        };
        EXPECT_EQ(value("CompanyName"), ORVEX_MAKER) << c.file;
        EXPECT_EQ(value("ProductName"), ORVEX_PRODUCT) << c.file;
        EXPECT_EQ(value("FileVersion"), ORVEX_VERSION_TEXT) << c.file;
        EXPECT_EQ(value("ProductVersion"), ORVEX_VERSION_TEXT) << c.file;
        EXPECT_EQ(value("LegalCopyright"), ORVEX_COPYRIGHT) << c.file;
        EXPECT_EQ(value("OriginalFilename"), c.file);
        EXPECT_NE(value("FileDescription"), "<none>") << c.file;
    }
}

TEST_F(ProgramResources, ManifestNamesTheSupportedWindowsAndDpiAwareness)
{
    HRSRC res = FindResourceA(exe, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    ASSERT_NE(res, nullptr);
    const char* text = static_cast<const char*>(LockResource(LoadResource(exe, res)));
    std::string manifest(text, SizeofResource(exe, res));
    // Windows 7 and 10/11 among the supported versions, administrator rights, common controls 6.
    for (const char* part : {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
                             ">true</dpiAware>", "requireAdministrator", "Microsoft.Windows.Common-Controls"})
        EXPECT_NE(manifest.find(part), std::string::npos) << part;
}

}  // namespace

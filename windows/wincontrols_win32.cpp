// CONTROL and the control wrappers.
#include "windows/wincontrols_win32.h"

#include <cstring>
#include <vector>

#include "frame/orvex.h"

namespace {
// Passing a null pointer to a %s format is undefined, so the logging constructors print this
// marker instead.
const char* Txt(const char* p) { return p ? p : "<NULL>"; }
unsigned Hex(HWND hwnd) { return (unsigned)(uintptr_t)hwnd; }
} // namespace

// With any id but -1, a null parent gives a null handle without calling GetDlgItem. The base
// constructor leaves Owned at 0, so the wrapper's end does not destroy the control.
CONTROL::CONTROL(HWND parent, int id) : WINDOW(id == -1 ? parent : (parent ? GetDlgItem(parent, id) : nullptr)) {}

CONTROL::CONTROL(HWND parent, int id, const char* classname, DWORD style, int x, int y, int width, int height,
                 const char* text, DWORD exstyle)
    : WINDOW()
{
    Logit("CONTROL::CONTROL %08x, %d, %s, %s, %x, %x\n", Hex(parent), id, Txt(classname), Txt(text),
          (unsigned)style, (unsigned)exstyle);
    Logit("CONTROL::CONTROL %d\n", (parent && IsWindow(parent)) ? 1 : 0);
    Create(parent, id, classname, style, x, y, width, height, text, exstyle);
}

CONTROL::CONTROL(HWND parent, int id, const char* classname, DWORD style, int placeholderid, const char* text,
                 DWORD exstyle)
    : WINDOW()
{
    Logit("CONTROL::CONTROL %08x, %d, %s, %s, %x, %x\n", Hex(parent), id, Txt(classname), Txt(text),
          (unsigned)style, (unsigned)exstyle);
    CONTROL placeholder(parent, placeholderid);
    // For a child window this rectangle is in the parent's client coordinates, which
    // CreateWindowExA expects for a WS_CHILD window. A placeholder at (10, 20)-(110, 44) gives x
    // 10, y 20, width 100 and height 24.
    RECT r = placeholder.WindowRect();
    Create(parent, id, classname, style, r.left, r.top, r.right - r.left, r.bottom - r.top, text, exstyle);
    // The order of siblings is also the tab order of a dialog. The new control must take its place
    // behind the placeholder while that handle still exists.
    if (hWnd && placeholder.hWnd)
        SetZOrder(+1, placeholder.hWnd);
    if (placeholder.hWnd)
        DestroyWindow(placeholder.hWnd);
    // This lookup comes after the placeholder is destroyed, because a placeholder with the same id
    // could otherwise be found first.
    ASSERT_TEXT(CONTROL(parent, id).hWnd == hWnd, "CONTROL(hwndparent, id).Hwnd()==this->hWnd", nullptr);
}

void CONTROL::Create(HWND parent, int id, const char* classname, DWORD style, int x, int y, int width, int height,
                     const char* text, DWORD exstyle)
{
    Id = id;
    // WS_CHILD is added whatever the caller passes, since only then does the system read the menu
    // argument as a control id.
    hWnd = CreateWindowExA(exstyle, classname, text ? text : "", style | WS_CHILD, x, y, width, height, parent,
                           reinterpret_cast<HMENU>((INT_PTR)id), nullptr, nullptr);
    ASSERT_TEXT(hWnd != nullptr, "this->hWnd", nullptr);
    Owned = hWnd != nullptr;
    TakeParentFont(parent);
}

void CONTROL::TakeParentFont(HWND parent)
{
    if (!hWnd || !parent)
        return;
    // A new control starts with the system font. A zero answer means the parent uses that font
    // too, so nothing needs to be sent. The font handle is shared and still belongs to whoever
    // made it.
    LRESULT font = SendMessageA(parent, WM_GETFONT, 0, 0);
    if (font)
        SendMessageA(hWnd, WM_SETFONT, (WPARAM)font, 0);
}

bool CONTROL::IsClass(const char* name, int s1, int s2, int s3) const
{
    char cls[64] = "";
    if (!hWnd || !GetClassNameA(hWnd, cls, sizeof(cls)))
        return false;
    if (StrICmp(cls, name) != 0)
        return false;
    if (s1 == -1)
        return true;
    // The mask leaves 0..15, so unused arguments holding -1 can never match.
    int bits = (int)(GetWindowLongA(hWnd, GWL_STYLE) & 0xF);
    return bits == s1 || bits == s2 || bits == s3;
}

// An owner-drawn button (BS_OWNERDRAW, 11) does not match, so WINDOW::Dispatch sends its click to
// OnControl and not to OnButton.
bool CONTROL::IsPushButton() const { return IsClass("Button", 0, 8, 1); }

bool CONTROL::IsDropdownList() const
{
    // The low bits hold a number and not separate flags: CBS_DROPDOWN is 2 and CBS_DROPDOWNLIST is
    // 3. Testing a single bit would confuse the two, so the whole value is compared.
    return IsClass("ComboBox") && (GetWindowLongA(hWnd, GWL_STYLE) & 7) == CBS_DROPDOWNLIST;
}

bool CONTROL::IsDropdownCombo() const
{
    return IsClass("ComboBox") && (GetWindowLongA(hWnd, GWL_STYLE) & 7) == CBS_DROPDOWN;
}

// There are only two radio types to accept; -2 fills the third place and cannot equal a masked
// style.
bool CONTROL::IsRadioButton() const { return IsClass("Button", BS_RADIOBUTTON, BS_AUTORADIOBUTTON, -2); }
bool CONTROL::IsCheckBox() const { return IsClass("Button", BS_CHECKBOX, BS_AUTOCHECKBOX, BS_3STATE); }
bool CONTROL::IsListBox() const { return IsClass("ListBox"); }
bool CONTROL::IsEntryField() const { return IsClass("Edit"); }

int CONTROL::GetCheck() const { return hWnd ? (int)SendMessageA(hWnd, BM_GETCHECK, 0, 0) : 0; }

void CONTROL::SetCheck(int state)
{
    if (!hWnd)
        return;
    SendMessageA(hWnd, BM_SETCHECK, (WPARAM)state, 0);
    // BM_SETCHECK does not notify the parent by itself. The message is sent, not posted, so the
    // parent's handler has finished when SetCheck returns.
    SendMessageA(GetParent(hWnd), WM_COMMAND, MAKEWPARAM(Id, BN_CLICKED), reinterpret_cast<LPARAM>(hWnd));
}

void ENTRYFIELD::LimitText(int n) { SendMessageA(hWnd, EM_LIMITTEXT, (WPARAM)n, 0); }
void ENTRYFIELD::SelectText(int from, int to) { SendMessageA(hWnd, EM_SETSEL, (WPARAM)from, (LPARAM)to); }

PROGRESSBAR::PROGRESSBAR(HWND parent, int id, int x, int y, int width, int height)
    : CONTROL(parent, id, PROGRESS_CLASSA, WS_CHILD | WS_VISIBLE, x, y, width, height, "", 0)
{
    SetRange(100);
}

// Both limits travel in one LPARAM as 16-bit halves, so max must stay within 0..65535.
void PROGRESSBAR::SetRange(int max) { SendMessageA(hWnd, PBM_SETRANGE, 0, MAKELPARAM(0, max)); }
void PROGRESSBAR::SetPos(int n) { SendMessageA(hWnd, PBM_SETPOS, (WPARAM)n, 0); }

// ---- lists -------------------------------------------------------------------------------------------------

LISTCONTROL::LISTCONTROL(HWND parent, int id) : CONTROL(parent, id) { ListBox = IsClass("ListBox") ? 1 : 0; }

LISTCONTROL::LISTCONTROL(HWND parent, int id, const char* classname, DWORD style, int placeholderid,
                         const char* text, DWORD exstyle)
    : CONTROL(parent, id, classname, style, placeholderid, text, exstyle)
{
    // The class can only be asked once the base constructor has created the window. The flag then
    // chooses between LB_ and CB_ messages in the other methods.
    ListBox = IsClass("ListBox") ? 1 : 0;
}

bool LISTCONTROL::IsMultipleSelection() const
{
    return ListBox && (GetWindowLongA(hWnd, GWL_STYLE) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
}

void LISTCONTROL::ResetContent() { SendMessageA(hWnd, ListBox ? LB_RESETCONTENT : CB_RESETCONTENT, 0, 0); }

int LISTCONTROL::AddString(const char* text)
{
    return (int)SendMessageA(hWnd, ListBox ? LB_ADDSTRING : CB_ADDSTRING, 0,
                             reinterpret_cast<LPARAM>(text ? text : ""));
}

int LISTCONTROL::GetSelected(int n) const
{
    if (!hWnd)
        return -1;
    if (IsMultipleSelection()) {
        int items[256];
        // The count passed matches the array, so at most 256 indices are written. With entries 2,
        // 5 and 9 selected, n = 1 returns 5 and n = 3 returns -1.
        int count = (int)SendMessageA(hWnd, LB_GETSELITEMS, 256, reinterpret_cast<LPARAM>(items));
        return (n >= 0 && n < count) ? items[n] : -1;
    }
    if (n != 0)
        return -1;
    return (int)SendMessageA(hWnd, ListBox ? LB_GETCURSEL : CB_GETCURSEL, 0, 0);
}

void LISTCONTROL::Select(int index, int on)
{
    if (!hWnd)
        return;
    if (IsMultipleSelection()) {
        // Index -1 would select every entry: no index selects nothing.
        if (index < 0)
            SendMessageA(hWnd, LB_SETSEL, FALSE, -1);
        else
            SendMessageA(hWnd, LB_SETSEL, (WPARAM)(on ? TRUE : FALSE), (LPARAM)index);
    }
    else
        SendMessageA(hWnd, ListBox ? LB_SETCURSEL : CB_SETCURSEL, (WPARAM)(on ? index : -1), 0);
    // LBN_SELCHANGE and CBN_SELCHANGE are both 1, so one code serves both kinds. The selection
    // messages above raise no notification of their own.
    SendMessageA(GetParent(hWnd), WM_COMMAND, MAKEWPARAM(Id, 1), reinterpret_cast<LPARAM>(hWnd));
}

STRING LISTCONTROL::GetEntryText(int index) const
{
    if (index == -1)
        index = GetSelected(0);
    if (index < 0 || !hWnd)
        return STRING("");
    // The length excludes the terminating zero, hence the extra byte below. An index outside the
    // list gives a negative result.
    LRESULT n = SendMessageA(hWnd, ListBox ? LB_GETTEXTLEN : CB_GETLBTEXTLEN, (WPARAM)index, 0);
    if (n < 0)
        return STRING("");
    std::vector<char> text((size_t)n + 1, 0);
    SendMessageA(hWnd, ListBox ? LB_GETTEXT : CB_GETLBTEXT, (WPARAM)index, reinterpret_cast<LPARAM>(text.data()));
    text[(size_t)n] = 0;
    return STRING(text.data(), 1252);
}

DROPDOWNLIST::DROPDOWNLIST(HWND parent, int id) : LISTCONTROL(parent, id)
{
    // A missing control passes the check; only an existing control of another kind fails it.
    ASSERT_TEXT(IsDropdownList() || !IsValid(), "this->IsDropdownList() || !this->IsValid()", nullptr);
}

DROPDOWNCOMBO::DROPDOWNCOMBO(HWND parent, int id) : LISTCONTROL(parent, id)
{
    ASSERT_TEXT(IsDropdownCombo() || !IsValid(), "this->IsDropdownCombo() || !this->IsValid()", nullptr);
}

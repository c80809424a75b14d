// WINDOW, its dispatcher and operations; DIALOG and the modal loop; the message pump helpers.
#include "windows/windows_win32.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/stringarray.h"
#include "frame/orvex.h"
#include "frame/orvex_win32.h"
#include "system/winkeys.h"
#include "windows/wincontrols_win32.h"

namespace {

// The procedure of every own-class window: the object comes with WM_CREATE.
LRESULT CALLBACK OwnClassProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    // CreateWindow passes its object as the creation parameter. Storing hWnd here, before
    // CreateWindowExA returns, lets handlers use it during creation. Messages that come before
    // WM_CREATE find no object and get the default processing.
    if (msg == WM_CREATE && lparam) {
        WINDOW* created = static_cast<WINDOW*>(reinterpret_cast<CREATESTRUCTA*>(lparam)->lpCreateParams);
        if (created) {
            SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
            created->hWnd = hwnd;
        }
    }
    WINDOW* object = reinterpret_cast<WINDOW*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (!object)
        return DefWindowProcA(hwnd, msg, wparam, lparam);
    LRESULT hookrc = 0;
    // The hook sees the message first but cannot keep it from the object: both run and their
    // results are combined. StaticDlgProc differs, as a nonzero hook result there replaces the
    // dialog's own handling.
    if (object->Hook)
        hookrc = object->Hook(hwnd, msg, wparam, lparam);
    LogitHotkeys(msg, wparam, lparam);
    // The object is read again below for WM_NCDESTROY, so a handler must not delete it during that
    // message.
    LRESULT rc = object->WndProc(msg, wparam, lparam) | hookrc;
    if (msg == WM_NCDESTROY) {
        // The window is gone: the object must not reach for it again (a parent's destruction takes it along).
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        if (object->hWnd == hwnd)
            object->hWnd = nullptr;
    }
    return rc;
}

RECT RectOf(HWND hwnd)
{
    RECT r = {0, 0, 0, 0};
    // A null handle stands for the screen without the taskbar, which lets Center work without a
    // reference window.
    if (!hwnd) {
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &r, 0);
        return r;
    }
    GetWindowRect(hwnd, &r);
    HWND parent = GetParent(hwnd);
    // GetParent returns the owner for a popup window. Only a real parent defines the coordinate
    // system, so owned popups keep screen coordinates. The rectangle is converted as two points.
    if (parent && parent != GetWindow(hwnd, GW_OWNER))
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

bool IsChildStyle(HWND hwnd) { return (GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD) != 0; }

} // namespace

HINSTANCE ResourceModule()
{
    // A loaded language library takes precedence for resources; without one they come from the
    // program itself.
    return LangLib ? static_cast<HINSTANCE>(LangLib) : GetModuleHandleA(nullptr);
}

// ---- WINDOW ------------------------------------------------------------------------------------------------

WINDOW::WINDOW() : Owned(0) {}

WINDOW::WINDOW(HWND hwnd) : Owned(0)
{
    hWnd = hwnd;
    Hook = nullptr;
    if (!hwnd) {
        Id = -1;
        return;
    }
    Id = GetWindowLongA(hwnd, GWL_ID);
    if (Id == 0) {
        // A top-level window of this framework knows its object's id. Only our own process is asked:
        // the message carries a pointer into this address space.
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        if (pid == GetCurrentProcessId()) {
            int id = 0;
            DWORD_PTR result = 0;
            // The window writes its id through the pointer while handling WMX_GETID in Dispatch.
            // The timeout keeps a hung window from blocking this constructor for more than about
            // five seconds, and a window that does not answer leaves the id at 0.
            SendMessageTimeoutA(hwnd, WMX_GETID, reinterpret_cast<WPARAM>(&id), 0, SMTO_NORMAL, 5000, &result);
            Id = id;
        }
    }
}

// A copy never owns the window, so returning a WINDOW by value or dropping a temporary does not
// destroy it.
WINDOW::WINDOW(const WINDOW& other) : BASEWINDOW(), Owned(0)
{
    hWnd = other.hWnd;
    Id = other.Id;
    Hook = other.Hook;
}

WINDOW::~WINDOW()
{
    // Derived parts are already gone here, so messages sent during this destruction reach only the
    // handlers of WINDOW. A class that needs its own OnDestroy must destroy the window in its own
    // destructor.
    if (Owned && hWnd) {
        Logit("WINDOW::~WINDOW auto-destroying %s %d\n", GetText().Text(), Id);
        Destroy();
    }
    // The window may outlive an object that does not own it, so the link is cut before the object
    // disappears. The comparison keeps a temporary wrapper from cutting the link of the real
    // object.
    if (hWnd && GetWindowLongPtrA(hWnd, GWLP_USERDATA) == reinterpret_cast<LONG_PTR>(this))
        SetWindowLongPtrA(hWnd, GWLP_USERDATA, 0);
    hWnd = nullptr;
}

LRESULT WINDOW::WndProc(UINT msg, WPARAM wparam, LPARAM lparam) { return Dispatch(msg, wparam, lparam, false); }

LRESULT WINDOW::Dispatch(UINT msg, WPARAM wparam, LPARAM lparam, bool dialog)
{
    // Not handled: the system's default processing, which in a dialog is the dialog manager's.
    auto Default = [&]() -> LRESULT { return dialog ? 0 : DefWindowProcA(hWnd, msg, wparam, lparam); };
    int rc = 0;

    // These messages skip the switch and go to OnUserMessage. WMX_GETID is left out so that its
    // case below can answer it.
    if (msg >= 0x401 && msg <= 0x500 && msg != WMX_GETID) {
        rc = OnUserMessage(msg, wparam, lparam);
        return rc ? rc : Default();
    }

    switch (msg) {
    case WM_CREATE:
        // Creation runs in two steps. The system's WM_CREATE carries a pointer and only posts
        // WMX_CREATED; that message calls back with a zero lparam, which leads to OnCreate.
        // OnCreate therefore runs only once messages are pumped, after CreateWindow has returned.
        if (lparam) {
            PostMessageA(hWnd, WMX_CREATED, 0, 0);
            return Default();
        }
        rc = OnCreate();
        break;
    case WMX_CREATED:
        WndProc(WM_CREATE, 0, 0);
        return Default();
    case WM_DESTROY:
        rc = OnDestroy();
        // The hook is dropped after OnDestroy, so messages that still follow, such as
        // WM_NCDESTROY, no longer call it.
        Hook = nullptr;
        break;
    case WM_MOVE:
        rc = OnMove();
        break;
    case WM_SIZE:
        if (wparam == SIZE_MINIMIZED)
            rc = OnMinimize();
        else if (wparam == SIZE_RESTORED) {
            // SIZE_RESTORED also arrives for ordinary size changes, so OnRestore must cope with
            // being called when the window was not minimized. Its result is ignored and that of
            // OnSize counts.
            OnRestore();
            rc = OnSize();
        } else
            rc = OnSize();
        break;
    case WM_ACTIVATE:
        // The low word is nonzero for activation by click as well as by other means; the high word
        // only tells whether the window is minimized.
        rc = LOWORD(wparam) ? OnActivate() : OnDeactivate();
        break;
    case WM_SETFOCUS:
        rc = OnSetFocus();
        break;
    case WM_KILLFOCUS:
        rc = OnKillFocus();
        break;
    case WM_PAINT:
        rc = OnPaint();
        break;
    case WM_NCPAINT:
        rc = OnNcPaint();
        break;
    case WM_CLOSE:
        rc = OnClose();
        break;
    case WM_HELP:
        rc = OnHelp();
        break;
    case WM_TIMER:
        rc = OnTimer((int)wparam);
        break;
    case WM_QUERYENDSESSION:
    case WM_ERASEBKGND:
        // The answer agrees to the end of the session, or reports the background as erased so that
        // painting is left to WM_PAINT. DIALOG::DlgProc does not pass on either message.
        return 1;
    case WM_ENDSESSION:
        // A zero wparam means that the session is not ending after all.
        if (!wparam)
            return Default();
        rc = OnEndSession();
        break;
    case WM_SHOWWINDOW:
        rc = wparam ? OnShow() : OnHide();
        break;
    case WM_COMMAND: {
        int code = HIWORD(wparam);
        // Menu items arrive with code 0 and accelerators with code 1, both without a control
        // handle. The same codes with a handle are control notifications.
        if ((code == 0 || code == 1) && !lparam) {
            rc = OnMenuCommand(LOWORD(wparam));
            break;
        }
        CONTROL control(reinterpret_cast<HWND>(lparam));
        if (code == 0 && control.IsPushButton()) {
            int id = LOWORD(wparam);
            rc = (id == IDHELP || id == 0xFFFC) ? OnHelp() : OnButton(id);
            // A click that OnHelp or OnButton leaves at 0 gets a second chance in OnControl.
            // DIALOG::OnButton returns 1, so a dialog that keeps it does not get there.
            if (!rc)
                rc = OnControl(0, control, 0);
        } else if (code == 0 || code == 1 || code == 2 || code == 4 || code == 5 || code == 0x200 || code == 0x300) {
            // Notification codes overlap between control classes: 1 is a selection change for both
            // list and combo boxes. OnControl must look at the control as well as the code.
            rc = OnControl(code, control, 0);
        } else
            return Default();
        break;
    }
    case WM_NOTIFY: {
        if (!lparam)
            return Default();
        NMHDR* header = reinterpret_cast<NMHDR*>(lparam);
        CONTROL control(header->hwndFrom);
        int code = (int)header->code;
        // The class is asked first because a notification code has its meaning only together with
        // the kind of control that sent it.
        STRING cls = control.ClassName();
        if (cls == "SysListView32") {
            if (code == -3 || code == -4 || code == -5 || code == -101)
                rc = OnControl(code, control, 0);
            else if (code == -108) {
                NMLISTVIEW* pnm = reinterpret_cast<NMLISTVIEW*>(lparam);
                ASSERT_TEXT(pnm->iItem == -1, "pnm->iItem==-1", nullptr);
                // A click on a column header belongs to no item, so the column index is passed as
                // the extra value.
                rc = OnControl(-108, control, pnm->iSubItem);
            } else
                return Default();
        } else if (cls == "SysTabControl32") {
            if (code == -551)
                rc = OnControl(-551, control, 0);
            else if (code == -552)
                return 1;
            else
                return Default();
        } else if (cls == "SysTreeView32") {
            if (code == -402)
                rc = OnControl(-402, control, 0);
            else
                return Default();
        } else if (code == -722) {
            NMUPDOWN* ud = reinterpret_cast<NMUPDOWN*>(lparam);
            // The handler gets the proposed position, not the current one: iPos 5 with iDelta -1
            // gives 4. A nonzero answer stops the control from making the change.
            rc = OnControl(-722, control, ud->iPos + ud->iDelta);
        } else if (code == -520) {
            // The raw lparam goes on, so that the handler can reach the whole notification
            // structure.
            rc = OnControl(-520, control, lparam);
        } else
            return Default();
        break;
    }
    case WM_HSCROLL:
    case WM_VSCROLL: {
        SCROLLBAR bar(reinterpret_cast<HWND>(lparam));
        // A window's own scroll bar sends no control handle; it is then treated as ranging over
        // 0..100.
        int low = 0, high = 100;
        if (bar.hWnd)
            GetScrollRange(bar.hWnd, SB_CTL, &low, &high);
        int code = LOWORD(wparam);
        // The high word holds a position only for the thumb codes. It has 16 bits, which limits
        // the positions that can arrive here.
        int position = HIWORD(wparam);
        if (code == SB_ENDSCROLL)
            return Default();
        // Jumps to either end are turned into thumb positions, so OnScroll needs no cases for
        // them. With a range of 0..100, SB_BOTTOM arrives as SB_THUMBPOSITION at 100.
        if (code == SB_TOP) {
            code = SB_THUMBPOSITION;
            position = low;
        } else if (code == SB_BOTTOM) {
            code = SB_THUMBPOSITION;
            position = high;
        }
        rc = OnScroll(code, bar, position);
        break;
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR: {
        KEYEVENT key;
        if (SharedKeyboard()->TranslateKey(msg, wparam, lparam, &key))
            rc = OnKey(&key);
        break;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
        // The casts to short keep the sign: while the mouse is captured, a point left of the
        // window can arrive as 0xFFFB, which must become -5 and not 65531.
        rc = OnMouse(msg, (short)LOWORD(lparam), (short)HIWORD(lparam), (int)wparam);
        break;
    case WM_MOUSEWHEEL: {
        POINT p = {(short)LOWORD(lparam), (short)HIWORD(lparam)};
        // Wheel messages carry screen coordinates, unlike the other mouse messages, so they are
        // converted to give OnMouse one coordinate system.
        MapWindowPoints(nullptr, hWnd, &p, 1);
        // The last argument counts notches here, not key flags: 120 gives 1 and -240 gives -2. The
        // division drops fractions, so 40 gives 0.
        rc = OnMouse(WM_MOUSEWHEEL, (short)p.x, (short)p.y, (short)HIWORD(wparam) / WHEEL_DELTA);
        break;
    }
    case WM_SIZING: {
        // The table turns the edge codes 1..8 into bits: 1 left, 2 right, 4 top, 8 bottom. Code 4,
        // the top left corner, becomes 5 = 1 + 4, and code 8, the bottom right one, becomes 10 = 2
        // + 8. Handlers can then test each side separately.
        static const int edges[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
        rc = OnSizing(reinterpret_cast<RECT*>(lparam), wparam <= 8 ? edges[wparam] : 0);
        break;
    }
    case WM_DROPFILES: {
        HDROP drop = reinterpret_cast<HDROP>(wparam);
        // The index 0xFFFFFFFF asks for the number of files and not for a name.
        int count = (int)DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
        STRINGARRAY names;
        for (int i = 0; i < count; i++) {
            char name[260] = "";
            DragQueryFileA(drop, (UINT)i, name, sizeof(name));
            names.Add(STRING(name, 1252));
        }
        rc = OnDropFiles(count, names);
        // This releases the drop handle, so it must follow the last DragQueryFileA.
        DragFinish(drop);
        break;
    }
    case WMX_GETID:
        // The pointer is valid only inside the sender's process; the WINDOW constructor checks
        // this before it sends.
        if (wparam)
            *reinterpret_cast<int*>(wparam) = Id;
        return Default();
    default:
        return Default();
    }
    // Zero means not handled, so a handler that wants to suppress the default processing must
    // return nonzero.
    return rc ? rc : Default();
}

int WINDOW::Destroy()
{
    int rc = 0;
    if (hWnd)
        rc = DestroyWindow(hWnd);
    hWnd = nullptr;
    return rc;
}

// The empty handlers from here to OnUserMessage return 0, which leaves the message to the default
// processing in Dispatch.
int WINDOW::OnCreate() { return 0; }
int WINDOW::OnActivate() { return 0; }
int WINDOW::OnDeactivate() { return 0; }
int WINDOW::OnMenuCommand(int) { return 0; }
int WINDOW::OnButton(int) { return 0; }
int WINDOW::OnControl(int, CONTROL&, LPARAM) { return 0; }
int WINDOW::OnScroll(int, SCROLLBAR&, int) { return 0; }
int WINDOW::OnKey(KEYEVENT*) { return 0; }
int WINDOW::OnTimer(int) { return 0; }
int WINDOW::OnMove() { return 0; }
int WINDOW::OnSize() { return 0; }
int WINDOW::OnSizing(RECT*, int) { return 0; }
int WINDOW::OnShow() { return 0; }
int WINDOW::OnHide() { return 0; }
int WINDOW::OnSetFocus() { return 0; }
int WINDOW::OnKillFocus() { return 0; }
int WINDOW::OnMinimize() { return 0; }
int WINDOW::OnRestore() { return 0; }
int WINDOW::OnMouse(int, int, int, int) { return 0; }
int WINDOW::OnDropFiles(int, STRINGARRAY&) { return 0; }
int WINDOW::OnNcPaint() { return 0; }
// With 0, DefWindowProcA destroys a plain window on WM_CLOSE. DIALOG overrides this to end its
// modal loop instead.
int WINDOW::OnClose() { return 0; }
int WINDOW::OnDestroy() { return 0; }
int WINDOW::OnUserMessage(UINT, WPARAM, LPARAM) { return 0; }

int WINDOW::OnPaint()
{
    PAINTSTRUCT ps;
    // BeginPaint also marks the region as painted; without it the system would keep sending
    // WM_PAINT.
    HDC dc = BeginPaint(hWnd, &ps);
    RECT r = {0, 0, 0, 0};
    GetClientRect(hWnd, &r);
    HBRUSH brush = CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    EndPaint(hWnd, &ps);
    // A nonzero result keeps Dispatch from handing the same WM_PAINT to DefWindowProcA.
    return 1;
}

int WINDOW::OnHelp() { return SharedHelpFile()->Help(hWnd); }

int WINDOW::OnEndSession()
{
    // Posting lets the current message finish first; the close then takes the usual path through
    // OnClose.
    PostMessageA(hWnd, WM_CLOSE, 0, 0);
    return 0;
}

bool WINDOW::IsValid() const { return hWnd != nullptr && IsWindow(hWnd); }

STRING WINDOW::GetText() const
{
    if (!hWnd)
        return STRING("");
    // The reported length excludes the terminating zero, so one byte is added and an empty title
    // still gets a buffer.
    int n = GetWindowTextLengthA(hWnd) + 1;
    std::vector<char> text;
    text.resize((size_t)n);
    if (text.empty()) {
        ASSERT_TEXT(false, "txt", nullptr);
        return STRING("");
    }
    text[0] = 0;
    GetWindowTextA(hWnd, text.data(), n);
    return STRING(text.data(), 1252);
}

void WINDOW::SetText(const char* text) { SetWindowTextA(hWnd, text ? text : ""); }

void WINDOW::Show(int command)
{
    if (!hWnd)
        return;
    int cmd = command;
    // The present state outranks a nonzero command: a minimized window is restored and a maximized
    // one stays maximized. Only for a normal window is the command used as given.
    if (cmd != 0) {
        if (IsMinimized())
            cmd = SW_RESTORE;
        else if (IsMaximized())
            cmd = SW_SHOWMAXIMIZED;
    } else
        cmd = SW_HIDE;
    ShowWindow(hWnd, cmd);
}

void WINDOW::Enable(int flag) { EnableWindow(hWnd, flag ? TRUE : FALSE); }
bool WINDOW::IsEnabled() const { return hWnd && IsWindowEnabled(hWnd); }
void WINDOW::Invalidate(const RECT* rect, int erase) { InvalidateRect(hWnd, rect, erase ? TRUE : FALSE); }
void WINDOW::Focus() { SetFocus(hWnd); }

RECT WINDOW::ClientRect() const
{
    RECT r = {0, 0, 0, 0};
    ASSERT_TEXT(hWnd != HWND_DESKTOP, "this->hWnd!=HWND_DESKTOP", nullptr);
    if (hWnd)
        GetClientRect(hWnd, &r);
    return r;
}

RECT WINDOW::WindowRect() const { return RectOf(hWnd); }

void WINDOW::Move(int x, int y, int width, int height)
{
    if (!hWnd)
        return;
    // Only the sizes treat -1 as "keep the present value"; for x and y it is an ordinary
    // coordinate, relative to the parent for a child window.
    if (width == -1 || height == -1) {
        RECT r = RectOf(hWnd);
        if (width == -1)
            width = r.right - r.left;
        if (height == -1)
            height = r.bottom - r.top;
    }
    MoveWindow(hWnd, x, y, width, height, TRUE);
}

void WINDOW::MoveTo(const RECT& r) { Move(r.left, r.top, r.right - r.left, r.bottom - r.top); }

void WINDOW::AddStyle(LONG bits)
{
    if (hWnd)
        SetWindowLongA(hWnd, GWL_STYLE, GetWindowLongA(hWnd, GWL_STYLE) | bits);
}

void WINDOW::RemoveStyle(LONG bits)
{
    if (hWnd)
        SetWindowLongA(hWnd, GWL_STYLE, GetWindowLongA(hWnd, GWL_STYLE) & ~bits);
}

bool WINDOW::IsChildWindow() const { return hWnd && IsChildStyle(hWnd); }

bool WINDOW::IsMinimized() const
{
    WINDOWPLACEMENT wp;
    // GetWindowPlacement requires the length to be filled in before the call.
    wp.length = sizeof(wp);
    return hWnd && GetWindowPlacement(hWnd, &wp) && wp.showCmd == SW_SHOWMINIMIZED;
}

bool WINDOW::IsMaximized() const
{
    WINDOWPLACEMENT wp;
    wp.length = sizeof(wp);
    return hWnd && GetWindowPlacement(hWnd, &wp) && wp.showCmd == SW_SHOWMAXIMIZED;
}

WINDOW WINDOW::Parent() const { return WINDOW(hWnd ? GetParent(hWnd) : nullptr); }

WINDOW WINDOW::Owner() const
{
    // A child has no owner of its own, so its top-level window takes that place. For a button in a
    // nested child dialog, this is the outermost window.
    if (IsChildWindow())
        return WINDOW(TopLevel());
    return WINDOW(hWnd ? GetWindow(hWnd, GW_OWNER) : nullptr);
}

HWND WINDOW::TopLevel() const
{
    HWND w = hWnd;
    // The climb ends at the first window without WS_CHILD, so a popup yields itself and not its
    // owner.
    while (w && IsChildStyle(w))
        w = GetParent(w);
    return w;
}

STRING WINDOW::ClassName() const
{
    char name[128] = "";
    if (hWnd)
        GetClassNameA(hWnd, name, sizeof(name));
    return STRING(name, 1252);
}

void WINDOW::SetZOrder(int topbottom, HWND after)
{
    HWND insertafter;
    if (after) {
        // Given a window to follow, this one is placed directly behind it, and a request for the
        // bottom would contradict that.
        ASSERT_TEXT(topbottom == +1, "topbottom==+1", nullptr);
        insertafter = after;
    } else
        insertafter = topbottom == -1 ? HWND_BOTTOM : HWND_TOP;
    // The zeros for position and size are ignored because of the flags; only the order changes,
    // without activation or redrawing.
    SetWindowPos(hWnd, insertafter, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOREDRAW | SWP_NOACTIVATE);
}

int WINDOW::BringToForeground(int force)
{
    int rc = SetForegroundWindow(hWnd);
    if (force) {
        DWORD self = GetCurrentThreadId();
        DWORD other = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
        // Windows may refuse a foreground change from a thread without the input focus. Sharing
        // the input state with the foreground thread helps the second attempt, and it must be
        // undone afterwards.
        bool attached = other && other != self && AttachThreadInput(self, other, TRUE);
        rc = SetForegroundWindow(hWnd);
        if (attached)
            AttachThreadInput(self, other, FALSE);
    }
    return rc;
}

void WINDOW::Center(HWND reference)
{
    if (!hWnd)
        return;
    // A hidden reference is no useful anchor, so the window is centered in the work area instead.
    if (reference && !IsWindowVisible(reference))
        reference = nullptr;
    bool is_child = reference && IsChild(hWnd, reference);
    ASSERT_TEXT(!is_child, "!is_child", nullptr);
    RECT R = RectOf(reference);
    RECT M = RectOf(hWnd);
    int w = M.right - M.left, h = M.bottom - M.top;
    // Half of the leftover width goes to each side. A reference from 100 to 900 and a window 300
    // wide give x = 100 + (800 - 300) / 2 = 350.
    int x = R.left + ((R.right - R.left) - w) / 2;
    int y = R.top + ((R.bottom - R.top) - h) / 2;
    RECT D = GetDesktopRect();
    int dw = D.right - D.left, dh = D.bottom - D.top;
    if (x + w > dw)
        x = dw - w;
    // This test must follow the one for the right edge. A window 2000 wide on a desktop 1920 wide
    // first gets x = -80 and then 0, so its left side stays visible.
    if (x < 0)
        x = 0;
    if (y + h > dh)
        y = dh - h;
    if (y < 0)
        y = 0;
    RECT target = {x, y, x + w, y + h};
    MoveTo(target);
}

RECT WINDOW::GetDesktopRect()
{
    RECT r = {0, 0, 0, 0};
    int n = GetSystemMetrics(SM_CMONITORS);
    Logit("WINDOW::GetDesktopRect detected %d monitors\n", n);
    // With several monitors the result is the box around all of them, whose origin can be
    // negative. Otherwise it is the work area, without the taskbar.
    if (n != 0 && n != 1) {
        r.left = GetSystemMetrics(SM_XVIRTUALSCREEN);
        r.top = GetSystemMetrics(SM_YVIRTUALSCREEN);
        r.right = r.left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
        r.bottom = r.top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    } else
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &r, 0);
    Logit("WINDOW::GetDesktopRect return (%d %d %d %d)\n", (int)r.left, (int)r.top, (int)r.right, (int)r.bottom);
    return r;
}

int WINDOW::FocusFirstControl()
{
    if (!hWnd)
        return 0;
    // Passing the previous child back continues the walk in sibling order, which is the tab order
    // of a dialog.
    for (HWND c = FindWindowExA(hWnd, nullptr, nullptr, nullptr); c; c = FindWindowExA(hWnd, c, nullptr, nullptr)) {
        LONG style = GetWindowLongA(c, GWL_STYLE);
        // A control hidden by a rule takes no typing.
        if (!(style & WS_VISIBLE))
            continue;
        char cls[64] = "";
        GetClassNameA(c, cls, sizeof(cls));
        // Style value 9 is BS_AUTORADIOBUTTON. Such a button does not qualify as a tab stop here,
        // so that focus goes to the checked one of the group through the BM_GETCHECK test below.
        bool tabstop = (style & WS_TABSTOP) && _stricmp(cls, "STATIC") != 0 && IsWindowEnabled(c) && (style & 0xF) != 9;
        if (tabstop || SendMessageA(c, BM_GETCHECK, 0, 0) != 0) {
            SetFocus(c);
            return GetDlgCtrlID(c);
        }
    }
    return 0;
}

bool WINDOW::CreateWindow(DWORD style, const char* title, int x, int y, int width, int height, HWND parent, int id,
                          const char* classname, HCURSOR cursor)
{
    hWnd = nullptr;
    Hook = nullptr;
    Id = id;
    HINSTANCE module = ResourceModule();

    HICON icon = nullptr;
    // Only 1..65535 can be used as a numeric resource id; other ids go straight to the fallback
    // icons.
    if (id > 0 && id < 0x10000)
        icon = LoadIconA(module, MAKEINTRESOURCEA(id));
    if (!icon)
        icon = LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(1));
    if (!icon)
        icon = LoadIconA(module, MAKEINTRESOURCEA(1));
    if (!icon)
        icon = LoadIconA(module, MAKEINTRESOURCEA(32512));

    WNDCLASSA wc;
    memset(&wc, 0, sizeof(wc));
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = OwnClassProc;
    wc.cbWndExtra = 4;
    // The class and its procedure belong to the program; the language library is mapped for its resources only.
    HINSTANCE program = GetModuleHandleA(nullptr);
    wc.hInstance = program;
    // The icon and cursor belong to the window class. They take effect only when this call is the
    // first to register the class name.
    wc.hIcon = icon;
    wc.hCursor = cursor ? cursor : LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
    wc.lpszClassName = classname;
    RegisterClassA(&wc);  // a class registered before stays as it is

    // Only a child window can carry its id in the menu argument. A top-level window gets null
    // there and gives its id in answer to WMX_GETID.
    HMENU childid = (style & WS_CHILD) ? reinterpret_cast<HMENU>((INT_PTR)id) : nullptr;
    // The last argument hands this object to OwnClassProc, which has already linked it to the
    // window by the time the call returns.
    HWND created = CreateWindowExA(0, classname, title ? title : "", style | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, x, y,
                                   width, height, parent, childid, program, this);
    GetLastError();
    if (created) {
        hWnd = created;
        Owned = 1;
    }
    return created != nullptr;
}

int WINDOW::WinProcessMessages(int n)
{
    int done = 0;
    MSG msg;
    while (done < n && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        Logit("WINDOW::WinProcessMessages dispatch msg= %04x\n", msg.message);
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        done++;
    }
    Logit("WINDOW::WinProcessMessages done after n=%d messages\n", done);
    // The result is the unused part of the allowance: n = 10 with 3 messages waiting returns 7.
    // Zero means the limit was reached and more messages may be waiting.
    return n - done;
}

int WINDOW::WinWaitForSingleObject(HANDLE handle, DWORD timeout)
{
    DWORD rc;
    for (;;) {
        // The timeout starts anew with each call, so it limits the quiet time between messages and
        // not the whole wait. The result one above WAIT_OBJECT_0 means that input arrived and not
        // that the handle was signaled.
        rc = MsgWaitForMultipleObjects(1, &handle, FALSE, timeout, QS_ALLINPUT);
        if (rc != WAIT_OBJECT_0 + 1)
            break;
        MSG msg;
        // At most ten messages are handled per round, so a busy queue cannot keep the handle from
        // being tested.
        for (int i = 0; i < 10 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); i++) {
            Logit("WINDOW::WinWaitForSingleObject dispatch msg= %04x\n", msg.message);
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    Logit("WINDOW::WinWaitForSingleObject finished\n");
    ASSERT_TEXT(rc == WAIT_OBJECT_0 || rc == WAIT_TIMEOUT, "rc", nullptr);
    return rc == WAIT_OBJECT_0 ? 1 : 0;
}

// ---- DIALOG ------------------------------------------------------------------------------------------------

DIALOG::DIALOG(int templateid, HWND parent, OSHANDLE module) : WINDOW()
{
    Id = templateid;
    // Id 0 gives a dialog object without a window, which owns nothing.
    if (templateid == 0)
        return;
    HINSTANCE instance = module ? static_cast<HINSTANCE>(module) : ResourceModule();
    // WM_INITDIALOG arrives during this call, while derived classes are not yet constructed.
    // StaticDlgProc therefore only posts WMX_CREATED, and OnCreate of the derived class runs when
    // messages are next pumped.
    HWND created = CreateDialogParamA(instance, MAKEINTRESOURCEA(templateid), parent, StaticDlgProc,
                                      reinterpret_cast<LPARAM>(this));
    hWnd = created;
    Owned = 1;
    char info[16];
    snprintf(info, sizeof(info), "%d", templateid);
    ASSERT_TEXT(hWnd != nullptr, "this->hWnd", info);
    if (!hWnd)
        return;
    if (!IsChildWindow()) {
        // The parent may itself be a child window, so the dialog is centered on its top-level
        // window. A null parent leads to the work area.
        WINDOW above(parent);
        Center(above.TopLevel());
    }
    if (GetWindowLongPtrA(hWnd, GWLP_ID) == 0)
        SetWindowLongPtrA(hWnd, GWLP_ID, templateid);
}

DIALOG::~DIALOG()
{
    // The window must go while the object is still a DIALOG, because StaticDlgProc calls DlgProc
    // on it for the closing messages. The base destructor would be too late.
    if (hWnd)
        Destroy();
}

// The last argument makes unhandled messages return 0, so that the dialog manager does the default
// work and not DefWindowProcA.
LRESULT DIALOG::WndProc(UINT msg, WPARAM wparam, LPARAM lparam) { return Dispatch(msg, wparam, lparam, true); }

int DIALOG::OnMenuCommand(int id)
{
    // Escape in a dialog without a Cancel button arrives as a command without a control.
    if (id == IDCANCEL)
        return OnButton(IDCANCEL);
    return 0;
}

int DIALOG::OnButton(int id)
{
    // Cancel is reported as 0 and any other button as its own id, so IDOK gives 1. The dialog
    // itself still exists after this.
    EndModal(id == IDCANCEL ? 0 : id);
    return 1;
}

int DIALOG::OnClose()
{
    EndModal(0);
    return 1;
}

INT_PTR CALLBACK DIALOG::StaticDlgProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam)
{
    if (msg == WM_INITDIALOG && lparam) {
        DIALOG* created = reinterpret_cast<DIALOG*>(lparam);
        // The handle is set here because messages arrive before CreateDialogParamA returns it to
        // the constructor.
        created->hWnd = hwnd;
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
        PostMessageA(hwnd, WMX_CREATED, 0, 0);
    }
    DIALOG* object = reinterpret_cast<DIALOG*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (!object)
        return 0;
    LRESULT hookrc = 0;
    if (object->Hook)
        hookrc = object->Hook(hwnd, msg, wparam, lparam);
    LogitHotkeys(msg, wparam, lparam);
    INT_PTR rc;
    if (hookrc) {
        rc = hookrc;
        if (msg == WM_DESTROY)
            object->DlgProc(msg, wparam, lparam);  // the object always sees its destruction
    } else
        rc = object->DlgProc(msg, wparam, lparam);
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        // When a parent's destruction takes the dialog along, the null handle tells MessageLoop to
        // stop.
        if (object->hWnd == hwnd)
            object->hWnd = nullptr;
    }
    return rc;
}

INT_PTR DIALOG::DlgProc(UINT msg, WPARAM wparam, LPARAM lparam)
{
    switch (msg) {
    case WM_INITDIALOG:
        // A nonzero lparam marks the system's own call, which settles only the initial focus.
        // Returning 1 lets the dialog manager set it, and 0 leaves it alone.
        if (lparam) {
            // A template can ask the dialog manager not to set the default focus.
            HWND marker = GetDlgItem(hWnd, 800);
            if (marker) {
                char text[128] = "";
                GetWindowTextA(marker, text, sizeof(text));
                if (strcmp(text, "WM_INITDIALOG:RC=0") == 0)
                    return 0;
            }
            return 1;
        }
        OnCreate();
        return 1;
    case WMX_CREATED:
        DlgProc(WM_INITDIALOG, 0, 0);
        return 0;
    case WM_DESTROY:
    case WM_MOVE:
    case WM_SIZE:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_CLOSE:
    case WM_ENDSESSION:
    case WM_SHOWWINDOW:
    case WM_NOTIFY:
    case WM_HELP:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
    case WM_COMMAND:
    case WM_TIMER:
    case WM_HSCROLL:
    case WM_VSCROLL:
    case WM_SIZING:
    case WMX_GETID:
        // Only the messages listed above and the user range below reach WndProc. Painting,
        // activation and mouse messages are left to the dialog manager, so a handler such as
        // OnMouse stays silent in a dialog.
        break;
    default:
        if (msg < 0x401 || msg > 0x500)
            return 0;
    }
    // A handler may destroy the dialog, so hWnd is tested again before the result is stored in it.
    LRESULT rc = WndProc(msg, wparam, lparam);
    // The dialog manager answers the sender from the message result, not from the procedure's return.
    if (rc && hWnd)
        SetWindowLongPtrA(hWnd, DWLP_MSGRESULT, rc);
    return rc;
}

// An override that returns nonzero consumes the message, and MessageLoop neither translates nor
// dispatches it.
int DIALOG::PreTranslateMessage(MSG*) { return 0; }

int DIALOG::IsDialogMessage(HWND dialog, MSG* msg) { return IsDialogMessageA(dialog, msg); }

int DIALOG::RunModal(int keepvisibility)
{
    WINDOW owner = Owner();
    HWND self = hWnd;
    bool disabled = false;
    // A child dialog inside the owner must not disable it, since that would block its own input.
    // EnableWindow returns nonzero for a window that was already disabled, so the flag is set only
    // when this call made the change.
    if (owner.IsValid() && (!IsChildWindow() || !IsChild(owner.hWnd, self))) {
        // An owner that an outer modal loop disabled stays disabled for that loop.
        disabled = !EnableWindow(owner.hWnd, FALSE);
    }
    if (!keepvisibility) {
        Show(1);
        BringToForeground(0);
    }
    int result = MessageLoop();
    // The owner must be enabled before the dialog is hidden. Otherwise Windows finds it disabled
    // and may activate another program's window.
    if (disabled)
        EnableWindow(owner.hWnd, TRUE);
    if (!keepvisibility)
        Show(0);
    return result;
}

int DIALOG::MessageLoop()
{
    HWND self = hWnd;
    MSG msg;
    for (;;) {
        // Any dispatched handler can destroy the dialog, so this is tested before each wait;
        // GetMessageA would otherwise block with no end message to come.
        if (!hWnd || hWnd != self) {
            Logit("DIALOG::MessageLoop the window is gone\n");
            return 0;  // the window was destroyed under the loop: nothing can end it any more
        }
        GetMessageA(&msg, nullptr, 0, 0);
        if (PreTranslateMessage(&msg))
            continue;
        // IsDialogMessage would use Tab to move the focus, so this combination passes it by and
        // reaches OnKey of the dialog. A negative key state means that Ctrl is held down.
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_TAB && GetKeyState(VK_CONTROL) < 0) {
            msg.hwnd = self;  // Ctrl+Tab reaches the dialog itself
        } else if (msg.message != WMX_ENDMODAL && IsDialogMessage(self, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        // The end message skips IsDialogMessage, which would consume it and keep the loop running.
        // The handle must match as well, so a message meant for another dialog does not end this
        // loop.
        if (msg.message == WMX_ENDMODAL && msg.hwnd == self)
            return (int)msg.wParam;
    }
}

void DIALOG::EndModal(int result)
{
    // Posting lets the calling handler finish before the loop ends. The cast through INT_PTR keeps
    // the sign, so a result of -1 comes out of MessageLoop as -1.
    PostMessageA(hWnd, WMX_ENDMODAL, (WPARAM)(INT_PTR)result, 0);
}

// Window objects over native windows: BASEWINDOW, WINDOW with its single dispatcher, DIALOG with the modal
// loop, and the message pump helpers. Every window this framework creates stores its object at creation and
// routes its messages through one static procedure into the object's virtual handlers.
#pragma once

#include "core/win.h"

#include "core/osys_win32.h"
#include "core/strings.h"

class STRINGARRAY;
class CONTROL;
class SCROLLBAR;
struct KEYEVENT;

// Private window messages; no other use of these numbers anywhere in the program.
#define WMX_ENDMODAL 0x4F1   // ends a dialog's modal loop; wparam = the result
#define WMX_GETID 0x4F3      // wparam points to an int that receives the object's id
#define WMX_CREATED 0x501    // posted to itself at creation; leads to OnCreate from the message loop

// The module dialog templates, strings and own window classes come from: the language library, or the
// program itself while none is loaded.
HINSTANCE ResourceModule();

class BASEWINDOW {
public:
    HWND hWnd;       // null when none
    int Id;          // control id or template id; -1 when attached to a null handle
    WNDPROC Hook;    // called for every message before the object's own procedure

    BASEWINDOW() : hWnd(nullptr), Id(0), Hook(nullptr) {}
    virtual LRESULT WndProc(UINT msg, WPARAM wparam, LPARAM lparam) = 0;
    virtual ~BASEWINDOW() {}
};

class WINDOW : public BASEWINDOW {
public:
    int Owned;       // the object created the window and destroys it with itself

    WINDOW();
    // Attaches; never destroys the window.
    explicit WINDOW(HWND hwnd);
    WINDOW(const WINDOW& other);
    WINDOW& operator=(const WINDOW&) = delete;

    // The dispatcher: decodes the message once and calls the handler below; a handler's 0 means
    // "not handled" and the default processing runs.
    LRESULT WndProc(UINT msg, WPARAM wparam, LPARAM lparam) override;
    ~WINDOW() override;
    virtual int Destroy();
    virtual int OnCreate();
    virtual int OnActivate();
    virtual int OnDeactivate();
    virtual int OnMenuCommand(int id);
    virtual int OnButton(int id);
    virtual int OnControl(int code, CONTROL& control, LPARAM value);
    virtual int OnScroll(int code, SCROLLBAR& scrollbar, int position);
    virtual int OnKey(KEYEVENT* key);
    virtual int OnTimer(int id);
    virtual int OnMove();
    virtual int OnSize();
    virtual int OnSizing(RECT* rect, int edges);
    virtual int OnShow();
    virtual int OnHide();
    virtual int OnSetFocus();
    virtual int OnKillFocus();
    virtual int OnMinimize();
    virtual int OnRestore();
    virtual int OnMouse(int msg, int x, int y, int extra);
    virtual int OnDropFiles(int count, STRINGARRAY& names);
    virtual int OnNcPaint();
    virtual int OnClose();
    virtual int OnDestroy();
    virtual int OnUserMessage(UINT msg, WPARAM wparam, LPARAM lparam);
    virtual int OnPaint();
    virtual int OnHelp();
    virtual int OnEndSession();

    // Operations; on an invalid handle they do nothing.
    bool IsValid() const;
    STRING GetText() const;
    void SetText(const char* text);
    // 0 hides; otherwise restores a minimised window, keeps a maximised one maximised.
    void Show(int command = 1);
    void Enable(int flag = 1);
    bool IsEnabled() const;
    void Invalidate(const RECT* rect = nullptr, int erase = 1);
    void Focus();
    RECT ClientRect() const;
    // In the parent's client coordinates for a child window; the work area for a null handle.
    RECT WindowRect() const;
    // -1 keeps the current width or height.
    void Move(int x, int y, int width = -1, int height = -1);
    void MoveTo(const RECT& rect);
    void AddStyle(LONG bits);
    void RemoveStyle(LONG bits);
    bool IsChildWindow() const;
    bool IsMinimized() const;
    bool IsMaximized() const;
    WINDOW Parent() const;
    WINDOW Owner() const;
    HWND TopLevel() const;
    STRING ClassName() const;
    // With after: right behind that window (topbottom must be +1). Without: -1 bottom, else top.
    void SetZOrder(int topbottom, HWND after = nullptr);
    int BringToForeground(int force = 0);
    void Center(HWND reference);
    int FocusFirstControl();
    // Creates a window of an own class (registered on first use) routed to this object.
    bool CreateWindow(DWORD style, const char* title, int x, int y, int width, int height, HWND parent, int id,
                      const char* classname, HCURSOR cursor = nullptr);

    static RECT GetDesktopRect();
    // Dispatches at most n waiting messages; returns how many of the n were not used.
    static int WinProcessMessages(int n);
    // Waits for the handle while keeping the thread's windows alive; 1 when signalled.
    static int WinWaitForSingleObject(HANDLE handle, DWORD timeout);

protected:
    // The dispatcher itself; dialog = the dialog manager does the default processing.
    LRESULT Dispatch(UINT msg, WPARAM wparam, LPARAM lparam, bool dialog);
};

class DIALOG : public WINDOW {
public:
    // module null: the resource module. A template id of 0 creates nothing.
    DIALOG(int templateid, HWND parent = nullptr, OSHANDLE module = nullptr);
    DIALOG(int templateid, const WINDOW& parent, OSHANDLE module = nullptr) : DIALOG(templateid, parent.hWnd, module) {}
    ~DIALOG() override;

    LRESULT WndProc(UINT msg, WPARAM wparam, LPARAM lparam) override;
    int OnMenuCommand(int id) override;
    int OnButton(int id) override;
    int OnClose() override;

    virtual INT_PTR DlgProc(UINT msg, WPARAM wparam, LPARAM lparam);
    // Non-zero drops the message in the modal loop.
    virtual int PreTranslateMessage(MSG* msg);
    virtual int IsDialogMessage(HWND dialog, MSG* msg);
    // Disables the owner, shows the dialog (unless keepvisibility), runs the loop; returns EndModal's result.
    virtual int RunModal(int keepvisibility = 0);
    virtual int MessageLoop();
    virtual void EndModal(int result);

    // The procedure handed to CreateDialogParamA for every dialog.
    static INT_PTR CALLBACK StaticDlgProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
};

// CONTROL and its thin wrappers. A wrapper attached by (dialog, control id) never destroys its control;
// only a wrapper that created its control (Owned) does.
#pragma once

#include "windows/windows_win32.h"

class CONTROL : public WINDOW {
public:
    // Attaches to the control with this id in parent; id -1 means the parent itself.
    CONTROL(HWND parent, int id);
    CONTROL(const WINDOW& parent, int id) : CONTROL(parent.hWnd, id) {}
    // Attaches to a control's own handle.
    explicit CONTROL(HWND control) : WINDOW(control) {}
    // Creates a child control (owned).
    CONTROL(HWND parent, int id, const char* classname, DWORD style, int x, int y, int width, int height,
            const char* text, DWORD exstyle = 0);
    // Creates a child control in place of the placeholder control, which is destroyed (owned).
    CONTROL(HWND parent, int id, const char* classname, DWORD style, int placeholderid, const char* text,
            DWORD exstyle = 0);

    // Class name (case-insensitive); with s1 != -1 the low four style bits must equal s1, s2 or s3.
    bool IsClass(const char* name, int s1 = -1, int s2 = -1, int s3 = -1) const;
    bool IsPushButton() const;
    bool IsDropdownList() const;
    bool IsDropdownCombo() const;
    // The kinds the data dialogs tell apart.
    bool IsRadioButton() const;
    bool IsCheckBox() const;
    bool IsListBox() const;
    bool IsEntryField() const;

    int GetCheck() const;
    // BM_SETCHECK, then the click notification to the parent.
    void SetCheck(int state);

protected:
    void Create(HWND parent, int id, const char* classname, DWORD style, int x, int y, int width, int height,
                const char* text, DWORD exstyle);
    void TakeParentFont(HWND parent);
};

class CHECKBOX : public CONTROL {
public:
    CHECKBOX(HWND parent, int id) : CONTROL(parent, id) {}
    CHECKBOX(const WINDOW& parent, int id) : CONTROL(parent, id) {}
};

class RADIOBUTTON : public CONTROL {
public:
    RADIOBUTTON(HWND parent, int id) : CONTROL(parent, id) {}
    RADIOBUTTON(const WINDOW& parent, int id) : CONTROL(parent, id) {}
};

class ENTRYFIELD : public CONTROL {
public:
    ENTRYFIELD(HWND parent, int id) : CONTROL(parent, id) {}
    ENTRYFIELD(const WINDOW& parent, int id) : CONTROL(parent, id) {}
    void LimitText(int n);
    void SelectText(int from, int to);
};

class SCROLLBAR : public CONTROL {
public:
    SCROLLBAR(HWND parent, int id) : CONTROL(parent, id) {}
    explicit SCROLLBAR(HWND control) : CONTROL(control) {}
};

class PROGRESSBAR : public CONTROL {
public:
    // Creates a visible progress bar with the range 0..100.
    PROGRESSBAR(HWND parent, int id, int x, int y, int width, int height);
    void SetRange(int max);
    void SetPos(int n);
};

class LISTCONTROL : public CONTROL {
public:
    int ListBox;  // 1: class "ListBox"; 0: a combo box

    LISTCONTROL(HWND parent, int id);
    LISTCONTROL(HWND parent, int id, const char* classname, DWORD style, int placeholderid, const char* text,
                DWORD exstyle);

    void ResetContent();
    int AddString(const char* text);
    // The n-th selected entry of a multiple-selection list box; otherwise only n = 0 is answered.
    int GetSelected(int n = 0) const;
    // Selects (or deselects) and tells the parent that the selection changed.
    void Select(int index, int on = 1);
    // index -1: the (first) selected entry; nothing selected gives an empty STRING.
    STRING GetEntryText(int index = -1) const;
    bool IsMultipleSelection() const;
};

class LISTBOXCONTROL : public LISTCONTROL {
public:
    LISTBOXCONTROL(HWND parent, int id) : LISTCONTROL(parent, id) {}
    LISTBOXCONTROL(HWND parent, int id, DWORD style, int placeholderid, const char* text, DWORD exstyle)
        : LISTCONTROL(parent, id, "ListBox", style, placeholderid, text, exstyle)
    {
    }
};

class DROPDOWNLIST : public LISTCONTROL {
public:
    DROPDOWNLIST(HWND parent, int id);
};

class DROPDOWNCOMBO : public LISTCONTROL {
public:
    DROPDOWNCOMBO(HWND parent, int id);
};

// Data dialogs: dialogs whose controls are bound to program variables through items, and whose controls
// are disabled or hidden by declarative rules re-evaluated whenever a watched control changes.
#pragma once

#include "windows/datadialogitems.h"
#include "windows/windows_win32.h"

#ifndef ARRAYMAX
#define ARRAYMAX(a) ((int)(sizeof(a) / sizeof((a)[0])))
#endif

// Condition codes (low 12 bits of a rule's flags).
#define COND_SET 0               // button checked / text not empty
#define COND_UNSET 1             // button not checked / text empty
#define COND_TEXT_EQUAL 2        // selected entry's text or edit text equals Text
#define COND_TEXT_DIFFERENT 3
#define COND_INDEX_EQUAL 5       // selected entry's index equals the number in Text
#define COND_INDEX_DIFFERENT 6
#define COND_FILE_EXISTS 7       // edit text, as a FILENAME, exists
#define COND_FILE_MISSING 8
#define COND_IS_DIRECTORY 9      // edit text names an existing directory
#define COND_NOT_DIRECTORY 10
#define COND_ALWAYS 11
#define COND_NEVER 12
#define COND_MASK 0xFFF
// Option bits.
#define DISABLE_BY_HIDING 0x10000  // hide (and show) instead of disabling
#define DISABLE_IF_ALL 0x40000     // the target is disabled only while all its rules hold

// The id offset of an edit field's companion control (its label), hidden and shown with it.
#define COMPANION_ID_OFFSET 55000

struct DISABLEITEM {
    HWND TargetDialog;
    int TargetId;
    HWND SourceDialog;
    int SourceId;
    int Flags;
    STRING Text;
    int Visited;
};

class DATADIALOGBASE {
public:
    DATAITEM** Items;   // Max slots, in the order of AddItem; the items are owned
    int Howmany;
    int Max;
    DISABLEITEM DisableItems[64];
    int DisableItemCount;
    int StoreValues;

    DATADIALOGBASE();
    DATADIALOGBASE(const DATADIALOGBASE&) = delete;
    DATADIALOGBASE& operator=(const DATADIALOGBASE&) = delete;

    virtual HWND Hwnd() = 0;
    // Re-evaluates the rules for a control notification; returns 0.
    virtual int CheckDisableItems(int code, CONTROL& sender, LPARAM value);
    // Presses the push item with this control id: 1; no item has the id: 0.
    virtual int PressItem(int id);
    virtual ~DATADIALOGBASE();
    virtual void InitItems();
    virtual void StoreItems();
    virtual void DiscardValues();

    // Takes ownership of the item; returns its index (-1 when the table is full and the item was dropped).
    int AddItem(DATAITEM* item);
    // A null dialog means this one.
    void AddDisableItem(HWND targetdialog, int targetid, HWND sourcedialog, int sourceid, int flags,
                        const char* text = nullptr);

protected:
    bool RuleHolds(const DISABLEITEM& rule);
};

class DATADIALOG : public DATADIALOGBASE, public DIALOG {
public:
    DATADIALOG(int templateid, HWND parent = nullptr, OSHANDLE module = nullptr);
    DATADIALOG(int templateid, const WINDOW& parent, OSHANDLE module = nullptr)
        : DATADIALOG(templateid, parent.hWnd, module)
    {
    }
    ~DATADIALOG() override;

    HWND Hwnd() override { return DIALOG::hWnd; }
    int OnButton(int id) override;
    int OnControl(int code, CONTROL& control, LPARAM value) override;
};

class DATADIALOGBOX : public DATADIALOG {
public:
    DATADIALOGBOX(int templateid, HWND parent = nullptr, OSHANDLE module = nullptr);
    DATADIALOGBOX(int templateid, const WINDOW& parent, OSHANDLE module = nullptr)
        : DATADIALOGBOX(templateid, parent.hWnd, module)
    {
    }
    ~DATADIALOGBOX() override;

    int OnButton(int id) override;
    // Loads the items, runs the dialog, stores the items (nothing after Cancel); returns the ending button's
    // id, 0 for Cancel or close.
    int RunModal(int keepvisibility = 0) override;
};

// Data dialog items: each binds one control of a data dialog (by id) to a STRING the caller owns.
// Values travel as text: an entry field's text, or the decimal text of a number.
#pragma once

#include "windows/wincontrols_win32.h"

class STRINGARRAY;

class DATAITEM {
public:
    int Id;           // control id in the dialog
    STRING* pData;    // bound variable, not owned

    DATAITEM(int id, STRING* data) : Id(id), pData(data) {}
    DATAITEM(const DATAITEM&) = delete;
    DATAITEM& operator=(const DATAITEM&) = delete;
    // Puts the variable's value into the control and notifies the dialog.
    virtual void Init(HWND dialog) = 0;
    // Writes the control's value into the variable.
    virtual void Store(HWND dialog) = 0;
    virtual ~DATAITEM() {}
};

// Edit field <-> text.
class DATAENTRY : public DATAITEM {
public:
    int MaxLength;
    ENTRYFIELD* pEntry;

    DATAENTRY(int id, STRING* data, int maxlength);
    ~DATAENTRY() override;
    void Init(HWND dialog) override;
    void Store(HWND dialog) override;
};

// Radio button <-> one value; several items on one variable form a group.
class DATARADIO : public DATAITEM {
public:
    int Value;
    RADIOBUTTON* pRadio;

    DATARADIO(int id, STRING* data, int value);
    ~DATARADIO() override;
    void Init(HWND dialog) override;
    void Store(HWND dialog) override;
};

// The common part of list box and combo box items.
class DATALIST : public DATAITEM {
public:
    LISTCONTROL* pList;

    DATALIST(int id, STRING* data) : DATAITEM(id, data), pList(nullptr) {}
    ~DATALIST() override;

protected:
    // Wraps the control, or puts a notifying list box in place of a black or grey rectangle.
    void Attach(HWND dialog);
};

// List box or combo box <-> selected index, optionally filling the entries first.
class DATACHOICELIST : public DATALIST {
public:
    STRINGARRAY* Choices;  // not owned, may be null

    DATACHOICELIST(int id, STRING* data, STRINGARRAY* choices) : DATALIST(id, data), Choices(choices) {}
    void Init(HWND dialog) override;
    void Store(HWND dialog) override;
};

// Push callback: user pointer, value, dialog window, the item's argument. The result is not used.
typedef int (*PFNDATAPUSH)(void* user, int value, HWND dialog, STRING* argument);

#define DATAPUSH_MAGIC 0x50555348  // 'PUSH'

// Push button -> callback.
class DATAPUSH : public DATAITEM {
public:
    PFNDATAPUSH Callback;
    void* User;
    int Value;
    HWND hwndDialog;
    STRING Argument;
    int Magic;

    DATAPUSH(int id, STRING* data, PFNDATAPUSH callback, void* user, int value);
    ~DATAPUSH() override;
    void Init(HWND dialog) override;
    void Store(HWND dialog) override;
    void Press();
};

// Stock push callbacks.
// value: the id of an edit field in the same dialog; the argument's first "|" field is the title.
int BrowseForFolderCallback(void* user, int value, HWND dialog, STRING* argument);
// Opens the argument with the shell's "open" verb.
int OpenDocumentCallback(void* user, int value, HWND dialog, STRING* argument);

// The folder-selection dialog; an empty (null) STRING when the user cancelled. A drive root comes back
// as its letter and colon.
STRING BrowseForFolder(HWND window, const char* title, const char* initialfolder);

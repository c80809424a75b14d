// The data dialog items, the folder-selection dialog and the stock push callbacks.
#include "windows/datadialogitems.h"

#include <cstdio>
#include <cstring>

#include "core/osys_win32.h"
#include "core/stringarray.h"
#include "frame/orvex.h"

namespace {

// Sixteen characters hold any 32-bit number: "-2147483648" needs 11 and the terminating zero.
struct IDTEXT {
    char Text[16];
    explicit IDTEXT(int id) { snprintf(Text, sizeof(Text), "%d", id); }
};

// A missing or null variable counts as 0, so an unset variable checks the radio button whose value
// is 0 and selects list index 0.
int NumberOf(const STRING* s) { return (s && !s->IsNull()) ? s->ToInt() : 0; }

// Sends the parent the WM_COMMAND that the control itself would send. SendMessage returns only
// after the dialog has handled it, so rules that watch the control have run by then.
void Notify(HWND control, int id, int code)
{
    if (control)
        SendMessageA(GetParent(control), WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
}

int CALLBACK BrowseCallback(HWND hwnd, UINT msg, LPARAM, LPARAM data)
{
    // The tree can take a selection only once the dialog reports that it is initialised. TRUE says
    // that data is a path string and not an item id list; without an initial folder the shell's
    // own selection stays.
    if (msg == BFFM_INITIALIZED && data)
        SendMessageA(hwnd, BFFM_SETSELECTIONA, TRUE, data);
    return 0;
}

} // namespace

// ---- DATAENTRY ---------------------------------------------------------------------------------------------

DATAENTRY::DATAENTRY(int id, STRING* data, int maxlength) : DATAITEM(id, data), MaxLength(maxlength), pEntry(nullptr)
{
}

DATAENTRY::~DATAENTRY() { delete pEntry; }

void DATAENTRY::Init(HWND dialog)
{
    // Init may run again for a new window, so the wrapper of the earlier one is dropped first.
    delete pEntry;
    pEntry = new ENTRYFIELD(dialog, Id);
    ASSERT_TEXT(pEntry->IsValid(), "this->pEntry->IsValid()", IDTEXT(Id).Text);
    if (GetWindowLongA(pEntry->hWnd, GWL_STYLE) & ES_MULTILINE)
        pEntry->AddStyle(ES_AUTOHSCROLL);
    pEntry->LimitText(MaxLength);
    pEntry->SetText((pData && pData->Text()) ? pData->Text() : "");
    // A multi-line edit control sends no EN_CHANGE when its text is set by the program. Sending it
    // here lets the disable rules see the initial text.
    Notify(pEntry->hWnd, Id, EN_CHANGE);
    pEntry->SelectText(0, -1);
}

void DATAENTRY::Store(HWND)
{
    // A missing control has no value: the variable keeps its own.
    if (pEntry && pData && pEntry->IsValid())
        *pData = pEntry->GetText();
}

// ---- DATARADIO ---------------------------------------------------------------------------------------------

DATARADIO::DATARADIO(int id, STRING* data, int value) : DATAITEM(id, data), Value(value), pRadio(nullptr) {}

DATARADIO::~DATARADIO() { delete pRadio; }

void DATARADIO::Init(HWND dialog)
{
    delete pRadio;
    pRadio = new RADIOBUTTON(dialog, Id);
    ASSERT_TEXT(pRadio->IsValid(), "this->pRadio->IsValid()", IDTEXT(Id).Text);
    // The items of a group share one variable and each compares it with its own value: with "2"
    // stored, only the item of value 2 is checked and the others are cleared.
    pRadio->SetCheck(NumberOf(pData) == Value ? BST_CHECKED : BST_UNCHECKED);
}

void DATARADIO::Store(HWND)
{
    // Only the checked button writes, so the order of the group's items does not matter. With none
    // checked the variable keeps its value.
    if (pRadio && pData && pRadio->GetCheck() == BST_CHECKED)
        pData->Format("%d", Value);
}

// ---- DATALIST, DATACHOICELIST ------------------------------------------------------------------------------

DATALIST::~DATALIST() { delete pList; }

void DATALIST::Attach(HWND dialog)
{
    delete pList;
    // Stays null when the control is of no supported kind; Init and Store test for that.
    pList = nullptr;
    CONTROL c(dialog, Id);
    LONG style = c.hWnd ? GetWindowLongA(c.hWnd, GWL_STYLE) : 0;
    if (c.IsClass("Static") && ((style & 0x1F) == SS_BLACKRECT || (style & 0x1F) == SS_GRAYRECT)) {
        // LBS_NOTIFY makes the list box report selection changes to the dialog, which the disable
        // rules depend on.
        pList = new LISTBOXCONTROL(dialog, Id, WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY, Id,
                                   "LISTBOX", WS_EX_CLIENTEDGE);
        // The new list box belongs to the dialog like the placeholder did, not to this wrapper.
        pList->Owned = 0;
    } else if (c.IsListBox())
        pList = new LISTBOXCONTROL(dialog, Id);
    else if (c.IsDropdownList())
        pList = new DROPDOWNLIST(dialog, Id);
    else if (c.IsDropdownCombo())
        pList = new DROPDOWNCOMBO(dialog, Id);
    ASSERT_TEXT(pList && pList->IsValid(), "this->pList->IsValid()", IDTEXT(Id).Text);
}

void DATACHOICELIST::Init(HWND dialog)
{
    Attach(dialog);
    if (!pList)
        return;
    // Without Choices, the entries already in the control are kept and only the selection is set.
    if (Choices) {
        pList->ResetContent();
        for (int i = 0; i < Choices->Count(); i++) {
            STRING* choice = Choices->GetItem(i);
            // A null choice still adds an empty line, so that list positions keep matching the
            // positions in Choices.
            pList->AddString(choice && choice->Text() ? choice->Text() : "");
        }
    }
    pList->Select(NumberOf(pData), 1);
}

void DATACHOICELIST::Store(HWND)
{
    if (pList && pData && pList->IsValid())
        pData->Format("%d", pList->GetSelected(0));
}

// ---- DATAPUSH ----------------------------------------------------------------------------------------------

DATAPUSH::DATAPUSH(int id, STRING* data, PFNDATAPUSH callback, void* user, int value)
    : DATAITEM(id, data), Callback(callback), User(user), Value(value), hwndDialog(nullptr), Magic(DATAPUSH_MAGIC)
{
}

DATAPUSH::~DATAPUSH() { Magic = 0; }

void DATAPUSH::Init(HWND dialog)
{
    hwndDialog = dialog;
    // The callback works on this copy. Its changes reach the variable only through Store, so a
    // cancelled dialog leaves the variable as it was.
    Argument = pData ? *pData : STRING();
}

void DATAPUSH::Store(HWND)
{
    if (pData)
        *pData = Argument;
}

// Runs the callback with the window of the last Init and the address of Argument, which the
// callback may change.
void DATAPUSH::Press()
{
    if (Magic != DATAPUSH_MAGIC) {
        ASSERT_TEXT(false, "this->Magic==0x50555348", nullptr);
        return;  // not a push item: its memory holds no callback
    }
    if (Callback)
        Callback(User, Value, hwndDialog, &Argument);
}

// ---- folder selection and the stock callbacks ---------------------------------------------------------------

STRING BrowseForFolder(HWND window, const char* title, const char* initialfolder)
{
    // The new dialog style needs COM initialised on the calling thread.
    CoInitialize(nullptr);
    BROWSEINFOA bi;
    memset(&bi, 0, sizeof(bi));
    // The top-level window is the owner, so that the whole window is blocked during the selection,
    // even when the caller passes a nested page.
    bi.hwndOwner = WINDOW(window).TopLevel();
    bi.pidlRoot = nullptr;
    bi.pszDisplayName = nullptr;
    bi.lpszTitle = title;
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    bi.lpfn = BrowseCallback;
    // Reaches BrowseCallback as its data parameter. The string is used only while the dialog runs.
    bi.lParam = reinterpret_cast<LPARAM>(initialfolder);
    LPITEMIDLIST pidl = SHBrowseForFolderA(&bi);
    if (!pidl)
        return STRING();
    // The shell writes up to MAX_PATH characters.
    char path[MAX_PATH + 1] = "";
    // An item without a file system path gives an empty result, which callers treat like a cancel.
    if (!SHGetPathFromIDListA(pidl, path))
        path[0] = 0;
    // The shell allocated the id list and the caller must release it with the shell's allocator.
    IMalloc* shellmalloc = nullptr;
    if (SUCCEEDED(SHGetMalloc(&shellmalloc)) && shellmalloc) {
        shellmalloc->Free(pidl);
        shellmalloc->Release();
    }
    // "D:\" has length 3, so index 2 is cleared and "D:" remains.
    size_t n = strlen(path);
    if (n > 0 && path[n - 1] == '\\')
        path[n - 1] = 0;
    return STRING(path, 1252);
}

int BrowseForFolderCallback(void*, int value, HWND dialog, STRING* argument)
{
    ENTRYFIELD field(dialog, value);
    STRING current = field.GetText();
    STRING title = argument ? argument->Token(0, "|", TOKEN_EMPTYNOTNULL) : STRING("");
    STRING folder = BrowseForFolder(dialog, title.Text() ? title.Text() : "", current.Text());
    // After a cancel the field keeps what the user had typed.
    if (folder.HasText())
        field.SetText(folder);
    return 0;
}

int OpenDocumentCallback(void*, int, HWND dialog, STRING* argument)
{
    if (argument && argument->HasText())
        OSYS::OpenDocument(argument->Text(), dialog);
    return 0;
}

// DATADIALOGBASE (items and disable rules), DATADIALOG and DATADIALOGBOX.
#include "windows/datadialogs.h"

#include "core/osysfile.h"
#include "frame/orvex.h"

// ---- DATADIALOGBASE ----------------------------------------------------------------------------------------

DATADIALOGBASE::DATADIALOGBASE() : Howmany(0), Max(64), DisableItemCount(0), StoreValues(1)
{
    // The parentheses set all slots to null. Max is already 64 here because the initialiser list
    // runs before the body.
    Items = new DATAITEM*[Max]();
    for (DISABLEITEM& rule : DisableItems) {
        rule.TargetDialog = nullptr;
        rule.TargetId = 0;
        rule.SourceDialog = nullptr;
        rule.SourceId = 0;
        rule.Flags = 0;
        rule.Visited = 0;
    }
}

DATADIALOGBASE::~DATADIALOGBASE()
{
    // Items go in the reverse order of their adding. Only the items are deleted; the variables
    // they are bound to belong to the caller.
    for (int i = Howmany - 1; i >= 0; i--) {
        delete Items[i];
        Items[i] = nullptr;
    }
    delete[] Items;
    Items = nullptr;
    Howmany = 0;
}

// The item belongs to the dialog from this call on, even when it fails: after -1 for a full table
// the pointer is dead and must not be used.
int DATADIALOGBASE::AddItem(DATAITEM* item)
{
    if (!item)
        return -1;
    if (Howmany >= Max) {
        ASSERT_TEXT(false, "this->Howmany < this->Max", nullptr);
        delete item;  // handed over: it must not leak
        return -1;
    }
    Items[Howmany] = item;
    return Howmany++;
}

void DATADIALOGBASE::AddDisableItem(HWND targetdialog, int targetid, HWND sourcedialog, int sourceid, int flags,
                                    const char* text)
{
    // A rule beyond the 64th is dropped, and its target then follows only the rules already
    // stored.
    if (DisableItemCount >= ARRAYMAX(DisableItems)) {
        ASSERT_TEXT(false, "this->DisableItemCount<ARRAYMAX(this->DisableItems)", nullptr);
        return;
    }
    DISABLEITEM& rule = DisableItems[DisableItemCount++];
    // The window handle is read now and not at evaluation. With a null dialog the window must
    // therefore exist before the rule is added, or the rule would never match a sender.
    rule.TargetDialog = targetdialog ? targetdialog : Hwnd();
    rule.TargetId = targetid;
    rule.SourceDialog = sourcedialog ? sourcedialog : Hwnd();
    rule.SourceId = sourceid;
    rule.Flags = flags;
    rule.Text = STRING(text ? text : "", 1252);
    rule.Visited = 0;
}

// Items are loaded in the order of AddItem. An entry field notifies the dialog as it is filled, so
// rules may run while later items still show their old state.
void DATADIALOGBASE::InitItems()
{
    HWND dialog = Hwnd();
    for (int i = 0; i < Howmany; i++)
        Items[i]->Init(dialog);
}

void DATADIALOGBASE::StoreItems()
{
    if (!StoreValues)
        return;
    HWND dialog = Hwnd();
    for (int i = 0; i < Howmany; i++)
        Items[i]->Store(dialog);
}

// Makes later StoreItems calls do nothing, so the bound variables keep their values.
// DATADIALOGBOX::RunModal turns storing on again.
void DATADIALOGBASE::DiscardValues() { StoreValues = 0; }

// The first item with the id decides. The result is 1 even when that item is not a push item, so
// OnButton does not pass the press on to DIALOG.
int DATADIALOGBASE::PressItem(int id)
{
    ASSERT_TEXT(id != IDHELP, "id!=IDHELP", nullptr);
    for (int i = 0; i < Howmany; i++) {
        if (Items[i]->Id != id)
            continue;
        DATAPUSH* push = dynamic_cast<DATAPUSH*>(Items[i]);
        if (push)
            push->Press();
        else
            ASSERT_TEXT(false, "this->Magic==0x50555348", nullptr);  // a button bound to an item of another kind
        return 1;
    }
    return 0;
}

bool DATADIALOGBASE::RuleHolds(const DISABLEITEM& rule)
{
    // Drops the option bits: DISABLE_BY_HIDING with COND_UNSET is 0x10001, and the mask leaves 1.
    int code = rule.Flags & COND_MASK;
    // These two codes are settled before the source is looked up, so such rules need no source
    // control.
    if (code == COND_ALWAYS)
        return true;
    if (code == COND_NEVER)
        return false;
    CONTROL cdepend(rule.SourceDialog, rule.SourceId);
    if (!cdepend.IsValid()) {
        ASSERT_TEXT(false, "cdepend.IsValid()", nullptr);
        // A rule whose source is missing does not hold but still counts among its target's rules.
        // With DISABLE_IF_ALL it therefore keeps the target enabled.
        return false;
    }
    // A code without a case in its branch leaves the switch and ends at the assertion below, where
    // the rule counts as not holding.
    if (cdepend.IsRadioButton() || cdepend.IsCheckBox()) {
        bool checked = cdepend.GetCheck() == BST_CHECKED;
        switch (code) {
        case COND_SET:
            return checked;
        case COND_UNSET:
            return !checked;
        }
    } else if (cdepend.IsListBox() || cdepend.IsDropdownCombo() || cdepend.IsDropdownList()) {
        LISTCONTROL list(rule.SourceDialog, rule.SourceId);
        switch (code) {
        case COND_TEXT_EQUAL:
            return list.GetEntryText(-1) == rule.Text;
        case COND_TEXT_DIFFERENT:
            return list.GetEntryText(-1) != rule.Text;
        case COND_INDEX_EQUAL:
            // The rule's text is read as a number here: "2" holds while index 2 is selected.
            return list.GetSelected(0) == rule.Text.ToInt();
        case COND_INDEX_DIFFERENT:
            return list.GetSelected(0) != rule.Text.ToInt();
        }
    } else if (cdepend.IsEntryField()) {
        STRING text = cdepend.GetText();
        switch (code) {
        case COND_SET:
            return text.HasText();
        case COND_UNSET:
            return !text.HasText();
        case COND_TEXT_EQUAL:
            return text == rule.Text;
        case COND_TEXT_DIFFERENT:
            return text != rule.Text;
        case COND_FILE_EXISTS:
            return text.HasText() && FILENAME(text).Exists();
        case COND_FILE_MISSING:
            // The exact opposite of COND_FILE_EXISTS: an empty field counts as a missing file. The
            // directory pair below treats empty text the same way.
            return !(text.HasText() && FILENAME(text).Exists());
        case COND_IS_DIRECTORY:
            return text.HasText() && FILENAME(text).IsDirectory();
        case COND_NOT_DIRECTORY:
            return !(text.HasText() && FILENAME(text).IsDirectory());
        }
    } else
        return false;  // a control of no known kind does not hold
    ASSERT_TEXT(false, "FALSE", nullptr);  // a code this kind of control does not support
    return false;
}

int DATADIALOGBASE::CheckDisableItems(int code, CONTROL& sender, LPARAM)
{
    // Only a button click (0), a list or combo selection change (1) and an edit change (0x300) can
    // alter what a rule reads. Other notifications, such as focus changes, are ignored.
    if (code != 0 && code != 1 && code != 0x300)
        return 0;
    HWND self = Hwnd();
    int senderid = sender.hWnd ? GetDlgCtrlID(sender.hWnd) : sender.Id;
    CONTROL S(self, senderid);
    bool radio = S.IsRadioButton();
    // The marks let each target be decided at most once per notification, however many of its
    // rules are triggered.
    for (int i = 0; i < DisableItemCount; i++)
        DisableItems[i].Visited = 0;

    for (int i = 0; i < DisableItemCount; i++) {
        DISABLEITEM& q = DisableItems[i];
        if (q.Visited)
            continue;
        // A click in a radio group unchecks its neighbours: every rule on a radio button is re-evaluated.
        bool triggered = (q.SourceDialog == self && q.SourceId == senderid) ||
                         (radio && CONTROL(q.SourceDialog, q.SourceId).IsRadioButton());
        if (!triggered)
            continue;
        // k counts the target's rules and j those that hold.
        int k = 0, j = 0;
        // The target is decided once, by all its rules together, with the options of the rule that
        // triggered first.
        int options = q.Flags;
        // Rules that were not triggered count too. If a field is disabled by either of two check
        // boxes, clearing one must not enable it while the other is still checked.
        for (int n = 0; n < DisableItemCount; n++) {
            DISABLEITEM& r = DisableItems[n];
            if (r.TargetDialog != q.TargetDialog || r.TargetId != q.TargetId)
                continue;
            r.Visited = 1;
            k++;
            if (RuleHolds(r))
                j++;
        }
        // With 2 of 3 rules holding, the target is disabled by default but stays enabled under
        // DISABLE_IF_ALL, which needs j to reach 3.
        bool disable = j > 0 && (!(options & DISABLE_IF_ALL) || j == k);

        CONTROL target(q.TargetDialog, q.TargetId);
        if (!target.IsValid())
            continue;
        // A window that contains other controls is hidden even without the option, because
        // disabling it would not grey the controls inside.
        bool hide = (GetWindowLongA(target.hWnd, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) || (options & DISABLE_BY_HIDING);
        if (hide) {
            target.Show(disable ? 0 : 1);
            if (target.IsEntryField()) {
                // The companion (the field's label) lives beside the field.
                CONTROL companion(q.TargetDialog, q.TargetId + COMPANION_ID_OFFSET);
                // For field 1001 the companion is control 56001. A field without one is simply
                // shown or hidden alone.
                if (companion.IsValid())
                    companion.Show(disable ? 0 : 1);
            }
        } else
            target.Enable(disable ? 0 : 1);
    }
    return 0;
}

// ---- DATADIALOG --------------------------------------------------------------------------------------------

DATADIALOG::DATADIALOG(int templateid, HWND parent, OSHANDLE module)
    : DATADIALOGBASE(), DIALOG(templateid, parent, module)
{
}

// Bases are destroyed in reverse order, DIALOG before DATADIALOGBASE. Within this body Hwnd() and
// the notification handlers of this class still work.
DATADIALOG::~DATADIALOG()
{
    // The window goes first, while the items and rules its last notifications reach still exist.
    if (DIALOG::hWnd)
        Destroy();
}

// Items come first: a button bound to an item never reaches DIALOG's own handling, whatever its
// id.
int DATADIALOG::OnButton(int id)
{
    if (PressItem(id))
        return 1;
    return DIALOG::OnButton(id);
}

// The rules only adjust other controls; the result always comes from DIALOG.
int DATADIALOG::OnControl(int code, CONTROL& control, LPARAM value)
{
    CheckDisableItems(code, control, value);
    return DIALOG::OnControl(code, control, value);
}

// ---- DATADIALOGBOX -----------------------------------------------------------------------------------------

DATADIALOGBOX::DATADIALOGBOX(int templateid, HWND parent, OSHANDLE module) : DATADIALOG(templateid, parent, module)
{
}

DATADIALOGBOX::~DATADIALOGBOX() {}

int DATADIALOGBOX::OnButton(int id)
{
    // Storing is switched off before the press is handled, so it stays off even when an item is
    // bound to the Cancel button.
    if (id == IDCANCEL)
        DiscardValues();
    return DATADIALOG::OnButton(id);
}

int DATADIALOGBOX::RunModal(int keepvisibility)
{
    // An earlier run may have ended with Cancel; without this reset the next run would store
    // nothing.
    StoreValues = 1;
    InitItems();
    int result = DIALOG::RunModal(keepvisibility);
    // Reads the values back from the controls, so it must come after the modal run and before the
    // window is destroyed.
    StoreItems();
    return result;
}

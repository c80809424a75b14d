// Data dialogs and their items on the test templates: bound values, disable rules, push items, the
// folder-selection dialog and the open-a-document callback.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/stringarray.h"
#include "tests/driver/uidriver.h"
#include "tests/windows/wintest_util.h"
#include "tests/windows/wintestres.h"
#include "windows/datadialogs.h"

using wintest::ASSERTWATCH;

namespace {

// Shows a null text as "<null>", so that a failed comparison can tell it from an empty string.
std::string S(const STRING& s) { return s.Text() ? s.Text() : "<null>"; }
std::string TextOf(HWND h) { return uidriver::WindowText(h); }
// Waits up to five seconds, since the driver may get the handle before the dialog is on screen. A
// failed ASSERT leaves this helper alone; the calling driver carries on and the failure stays
// recorded.
void Visible(HWND h) { ASSERT_TRUE(wintest::WaitFor([&] { return IsWindowVisible(h) != 0; }, 5000)); }
bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != 0; }
// Reads the control's own style bit. IsWindowVisible would also demand visible parents and so
// could not tell a hidden control from one in a dialog that was not shown.
bool Shown(HWND dialog, int id) { return (GetWindowLongA(GetDlgItem(dialog, id), GWL_STYLE) & WS_VISIBLE) != 0; }

// Types into the entry field as keys would, replacing the selection.
void Type(HWND dialog, int id, const std::string& text)
{
    // Start 0 and end -1 select the whole text, so the first character typed replaces it. The
    // selection is posted, not sent, to keep its place in the queue ahead of the keys.
    HWND edit = GetDlgItem(dialog, id);
    PostMessageA(edit, EM_SETSEL, 0, -1);
    uidriver::TypeChars(edit, text);
}

} // namespace

// ---- entries and the ways a dialog ends --------------------------------------------------------------------

struct ENDING {
    // One way to leave the dialog, with the result the modal run has to return and whether the
    // typed text reaches the bound variable.
    const char* Name;
    std::function<void(HWND)> Act;
    int Result;
    bool Stored;
};

class ENTRYENDINGS : public testing::TestWithParam<ENDING> {};

// The field starts with "Hello" and gets "World" typed over it before the dialog is ended. The
// variable then shows whether that ending stored the items or dropped the edit.
TEST_P(ENTRYENDINGS, BoundValueAfterTheEnding)
{
    STRING name("Hello");
    DATADIALOGBOX box(IDD_DATA);
    box.AddItem(new DATAENTRY(IDC_NAME, &name, 64));
    std::string shown;
    // 99 is neither of the expected positions, so a message that never filled these in would fail
    // the checks. The expected 0 and 5 mean that the whole of "Hello" is selected when the dialog
    // opens.
    DWORD selfrom = 99, selto = 99;
    std::function<void(HWND)> act = GetParam().Act;
    int result = wintest::RunModalDriven(box, [&](HWND h) {
        Visible(h);
        shown = TextOf(GetDlgItem(h, IDC_NAME));
        SendMessageA(GetDlgItem(h, IDC_NAME), EM_GETSEL, (WPARAM)&selfrom, (LPARAM)&selto);
        Type(h, IDC_NAME, "World");
        act(h);  // posted after the keys: handled after them
    });
    EXPECT_EQ(shown, "Hello");
    EXPECT_EQ(selfrom, 0u);
    EXPECT_EQ(selto, 5u);
    EXPECT_EQ(result, GetParam().Result);
    EXPECT_EQ(S(name), GetParam().Stored ? "World" : "Hello");
}

// The result alone does not tell whether values were stored. Escape, Cancel and WM_CLOSE each
// return 0, yet WM_CLOSE stores. A button without an item ends the dialog with its own id and
// stores as well.
INSTANTIATE_TEST_SUITE_P(
    Endings, ENTRYENDINGS,
    testing::Values(ENDING{"Enter", [](HWND h) { uidriver::SendKey(h, VK_RETURN); }, IDOK, true},
                    ENDING{"ClickOK", [](HWND h) { uidriver::PressButton(GetDlgItem(h, IDOK)); }, IDOK, true},
                    ENDING{"Escape", [](HWND h) { uidriver::SendKey(h, VK_ESCAPE); }, 0, false},
                    ENDING{"ClickCancel", [](HWND h) { uidriver::PressButton(GetDlgItem(h, IDCANCEL)); }, 0, false},
                    ENDING{"Close", [](HWND h) { PostMessageA(h, WM_CLOSE, 0, 0); }, 0, true},
                    ENDING{"UnboundButton", [](HWND h) { uidriver::PressButton(GetDlgItem(h, IDC_UNBOUND)); },
                           IDC_UNBOUND, true}),
    [](const testing::TestParamInfo<ENDING>& info) { return std::string(info.param.Name); });

TEST(DATAENTRY, EmptyVariableMultiLineAndLimit)
{
    STRING empty;
    STRING notes("line");
    DATADIALOG d(IDD_DATA);
    d.AddItem(new DATAENTRY(IDC_NAME, &empty, 5));
    d.AddItem(new DATAENTRY(IDC_NOTES, &notes, 1024));
    // Checked before InitItems to show that the template lacks the style; the same check
    // afterwards then proves that loading the item added it.
    EXPECT_FALSE(GetWindowLongA(GetDlgItem(d.hWnd, IDC_NOTES), GWL_STYLE) & ES_AUTOHSCROLL);
    d.InitItems();
    EXPECT_EQ(TextOf(GetDlgItem(d.hWnd, IDC_NAME)), "");
    EXPECT_EQ(SendMessageA(GetDlgItem(d.hWnd, IDC_NAME), EM_GETLIMITTEXT, 0, 0), 5);
    EXPECT_TRUE(GetWindowLongA(GetDlgItem(d.hWnd, IDC_NOTES), GWL_STYLE) & ES_AUTOHSCROLL);
    // The text is exactly as long as the limit of 5. EM_GETLIMITTEXT above is the real check of
    // the limit, because setting text from the program is not held to it.
    SetWindowTextA(GetDlgItem(d.hWnd, IDC_NAME), "typed");
    d.StoreItems();
    EXPECT_EQ(S(empty), "typed");
    EXPECT_EQ(S(notes), "line");
}

// An item whose control does not exist has to report on loading and then do nothing on storing. If
// it stored anyway, the variable would lose "keep" to an empty text.
TEST(DATAENTRY, MissingControlsAreReportedAndTheVariablesKept)
{
    STRING text("keep"), radio("1");
    DATADIALOG d(IDD_DATA);
    d.AddItem(new DATAENTRY(4444, &text, 64));
    d.AddItem(new DATARADIO(4445, &radio, 2));
    ASSERTWATCH asserts;
    d.InitItems();
    EXPECT_TRUE(asserts.Saw("this->pEntry->IsValid()"));
    EXPECT_TRUE(asserts.Saw("this->pRadio->IsValid()"));
    // The information text of each report is the control's id, which is how a maintainer finds the
    // faulty item in a dialog with many.
    std::vector<std::string> infos = asserts.Infos();
    EXPECT_NE(std::find(infos.begin(), infos.end(), "4444"), infos.end());
    EXPECT_NE(std::find(infos.begin(), infos.end(), "4445"), infos.end());
    d.StoreItems();
    EXPECT_EQ(S(text), "keep");
    EXPECT_EQ(S(radio), "1");
}

// ---- radio groups ------------------------------------------------------------------------------------------

TEST(DATARADIO, GroupCheckedMemberWritesItsValue)
{
    // Three items share one variable. On loading, the item whose number equals the variable checks
    // its button; on storing, the checked item writes its number, so the order of the items does
    // not matter.
    STRING choice("2");
    DATADIALOGBOX box(IDD_DATA);
    box.AddItem(new DATARADIO(IDC_OPT1, &choice, 1));
    box.AddItem(new DATARADIO(IDC_OPT2, &choice, 2));
    box.AddItem(new DATARADIO(IDC_OPT3, &choice, 3));
    int checked2 = -1;
    int result = wintest::RunModalDriven(box, [&](HWND h) {
        Visible(h);
        checked2 = (int)SendMessageA(GetDlgItem(h, IDC_OPT2), BM_GETCHECK, 0, 0);
        uidriver::PressButton(GetDlgItem(h, IDC_OPT3));
        uidriver::PressButton(GetDlgItem(h, IDOK));
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(checked2, BST_CHECKED);
    EXPECT_EQ(S(choice), "3");
}

// Storing must be left to a checked button. With the third button picked, neither item is checked,
// and "2" survives although its button is now off.
TEST(DATARADIO, UncheckedItemsLeaveTheVariableAlone)
{
    STRING choice("2");
    DATADIALOG d(IDD_DATA);
    d.AddItem(new DATARADIO(IDC_OPT1, &choice, 1));
    d.AddItem(new DATARADIO(IDC_OPT2, &choice, 2));
    d.InitItems();
    EXPECT_EQ(SendMessageA(GetDlgItem(d.hWnd, IDC_OPT1), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessageA(GetDlgItem(d.hWnd, IDC_OPT2), BM_GETCHECK, 0, 0), BST_CHECKED);
    // The user picks the button that belongs to no item.
    SendMessageA(GetDlgItem(d.hWnd, IDC_OPT3), BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessageA(GetDlgItem(d.hWnd, IDC_OPT2), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    d.StoreItems();
    EXPECT_EQ(S(choice), "2");

    // Text that is no number counts as 0, so the item with value 0 gets the check mark and the one
    // with value 1 does not.
    STRING none("nine");
    DATADIALOG e(IDD_DATA);
    e.AddItem(new DATARADIO(IDC_OPT1, &none, 1));
    e.AddItem(new DATARADIO(IDC_OPT2, &none, 0));  // a non-number reads as 0
    e.InitItems();
    EXPECT_EQ(SendMessageA(GetDlgItem(e.hWnd, IDC_OPT2), BM_GETCHECK, 0, 0), BST_CHECKED);
}

// ---- lists -------------------------------------------------------------------------------------------------

TEST(DATACHOICELIST, PlaceholdersBecomeNotifyingListBoxes)
{
    // Runs for two placeholder controls of the template. Loading the item replaces the placeholder
    // with a list box of the same id and place; loading a second time has to find that list box
    // and keep it.
    STRINGARRAY colours;
    colours.Add(STRING("red"));
    colours.Add(STRING("green"));
    colours.Add(STRING("blue"));
    for (int id : {IDC_PLACEHOLDER, IDC_GREYHOLDER}) {
        STRING value("");
        DATADIALOG d(IDD_DATA);
        RECT before = CONTROL(d.hWnd, id).WindowRect();
        // Taken before loading, because the id belongs to the new list box afterwards and the old
        // window could no longer be looked up.
        HWND placeholder = GetDlgItem(d.hWnd, id);
        d.AddItem(new DATACHOICELIST(id, &value, &colours));
        ASSERTWATCH asserts;
        d.InitItems();
        EXPECT_EQ(asserts.Count(), 0) << (asserts.Count() ? asserts.Conditions()[0] : "");
        HWND list = GetDlgItem(d.hWnd, id);
        EXPECT_FALSE(IsWindow(placeholder));
        EXPECT_EQ(uidriver::ClassName(list), "ListBox");
        // The list box drops WS_VSCROLL itself while its entries fit.
        EXPECT_EQ((DWORD)GetWindowLongA(list, GWL_STYLE) & ~(DWORD)WS_VSCROLL & 0xFFFF00FFu, 0x50010001u);
        EXPECT_TRUE(GetWindowLongA(list, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
        EXPECT_EQ(TextOf(list), "LISTBOX");
        RECT after = CONTROL(d.hWnd, id).WindowRect();
        EXPECT_EQ(after.left, before.left);
        EXPECT_EQ(after.top, before.top);
        EXPECT_EQ(after.right, before.right);
        // The bottom edge may move up but not down: a list box can round its height down to whole
        // rows.
        EXPECT_LE(after.bottom, before.bottom);
        EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 3);
        // The variable is still empty, which counts as index 0, so the first entry is selected.
        EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 0);
        SendMessageA(list, LB_SETCURSEL, 2, 0);
        // Stores the index as text and not the entry: picking "blue" gives "2". The second loading
        // below relies on that to select the same entry again.
        d.StoreItems();
        EXPECT_EQ(S(value), "2");
        // Loading again attaches to the list box that is there now.
        d.InitItems();
        EXPECT_EQ(GetDlgItem(d.hWnd, id), list);
        EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 2);
    }
}

// One starting value of the variable, the control it is loaded into, the selection it should lead
// to and the text that storing should leave behind.
struct LISTVALUE {
    const char* Name;
    int Id;
    const char* Value;
    bool Fill;       // with choices, or keeping what the control holds
    int Selected;    // expected selection after InitItems
    const char* Stored;
};

class CHOICES : public testing::TestWithParam<LISTVALUE> {};

TEST_P(CHOICES, SelectsTheIndexAndStoresIt)
{
    const LISTVALUE& c = GetParam();
    STRINGARRAY choices;
    choices.Add(STRING("one"));
    choices.Add(STRING("two"));
    choices.Add(STRING("three"));
    STRING value(c.Value);
    DATADIALOG d(IDD_DATA);
    HWND list = GetDlgItem(d.hWnd, c.Id);
    // List boxes and combo boxes take different message numbers for the same operation, so the
    // kind is found once and used for adding and counting.
    bool isList = uidriver::ClassName(list) == "ListBox";
    // What the template's owner put there before loading.
    SendMessageA(list, isList ? LB_ADDSTRING : CB_ADDSTRING, 0, (LPARAM) "kept-a");
    SendMessageA(list, isList ? LB_ADDSTRING : CB_ADDSTRING, 0, (LPARAM) "kept-b");
    d.AddItem(new DATACHOICELIST(c.Id, &value, c.Fill ? &choices : nullptr));
    d.InitItems();
    // With choices the two entries added above must be gone, giving 3 and not 5. With a null list
    // they stay, giving 2.
    EXPECT_EQ(SendMessageA(list, isList ? LB_GETCOUNT : CB_GETCOUNT, 0, 0), c.Fill ? 3 : 2);
    LISTCONTROL wrapper(d.hWnd, c.Id);
    EXPECT_EQ(wrapper.GetSelected(0), c.Selected);
    d.StoreItems();
    EXPECT_EQ(S(value), c.Stored);
}

// An index beyond the list selects nothing, and storing then writes "-1" over the variable: "7"
// with three choices does not survive. Empty text and "abc" both count as 0 and select the first
// entry.
INSTANTIATE_TEST_SUITE_P(
    Values, CHOICES,
    testing::Values(LISTVALUE{"DropListIndex", IDC_CHOICE, "1", true, 1, "1"},
                    LISTVALUE{"DropListEmptyVariable", IDC_CHOICE, "", true, 0, "0"},
                    LISTVALUE{"DropListNonNumber", IDC_CHOICE, "abc", true, 0, "0"},
                    LISTVALUE{"DropListOutOfRange", IDC_CHOICE, "7", true, -1, "-1"},
                    LISTVALUE{"ComboKeepsItsEntries", IDC_COMBO, "1", false, 1, "1"},
                    LISTVALUE{"MultipleSelection", IDC_MULTI, "2", true, 2, "2"},
                    LISTVALUE{"MultipleSelectionNothing", IDC_MULTI, "-1", true, -1, "-1"}),
    [](const testing::TestParamInfo<LISTVALUE>& info) { return std::string(info.param.Name); });

// An edit field exists under this id but is not a list, so existence alone is not enough for the
// item. It reports on loading and leaves the variable alone on storing.
TEST(DATACHOICELIST, OtherControlIsReported)
{
    STRING value("1");
    DATADIALOG d(IDD_DATA);
    d.AddItem(new DATACHOICELIST(IDC_NAME, &value, nullptr));
    ASSERTWATCH asserts;
    d.InitItems();
    EXPECT_TRUE(asserts.Saw("this->pList->IsValid()"));
    d.StoreItems();
    EXPECT_EQ(S(value), "1");
}

// ---- push items --------------------------------------------------------------------------------------------

namespace {
// Records what a push callback received. It travels as the callback's user pointer, so each test
// has its own log and no globals are needed.
struct PUSHLOG {
    int Calls = 0;
    void* User = nullptr;
    int Value = 0;
    HWND Dialog = nullptr;
    std::string Argument;
    // Text the callback writes into its argument, or null to leave the argument as it came.
    const char* NewArgument = nullptr;
};

// Copies the argument before replacing it, so the log shows what came in. A test that sets
// NewArgument must therefore pass an item with an argument, because it is written through without
// a null check.
int Pushed(void* user, int value, HWND dialog, STRING* argument)
{
    PUSHLOG* log = static_cast<PUSHLOG*>(user);
    log->Calls++;
    log->User = user;
    log->Value = value;
    log->Dialog = dialog;
    log->Argument = argument && argument->Text() ? argument->Text() : "<null>";
    if (log->NewArgument)
        *argument = log->NewArgument;
    return 0;
}
} // namespace

// Pressing a bound button must not end the dialog, unlike the button without an item in the
// endings above. The later press of OK could not give IDOK if the dialog had gone with the first
// press.
TEST(DATAPUSH, BoundButtonRunsItsCallbackAndKeepsTheDialogRunning)
{
    STRING arg("first");
    PUSHLOG log;
    log.NewArgument = "second";
    DATADIALOGBOX box(IDD_DATA);
    DATAPUSH* push = new DATAPUSH(IDC_PUSH, &arg, Pushed, &log, 17);
    EXPECT_EQ(push->Magic, 0x50555348);
    box.AddItem(push);
    // Read before OK is pressed, so the single call belongs to the push button and not to the end
    // of the dialog.
    int callsBeforeOK = -1;
    int result = wintest::RunModalDriven(box, [&](HWND h) {
        Visible(h);
        uidriver::PressButton(GetDlgItem(h, IDC_PUSH));
        wintest::WaitFor([&] { return log.Calls > 0; }, 5000);
        callsBeforeOK = log.Calls;
        uidriver::PressButton(GetDlgItem(h, IDOK));
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(callsBeforeOK, 1);
    EXPECT_EQ(log.User, &log);
    EXPECT_EQ(log.Value, 17);
    EXPECT_EQ(log.Dialog, box.hWnd);
    EXPECT_EQ(log.Argument, "first");
    // The callback's change reaches the bound variable when OK stores the items.
    EXPECT_EQ(S(arg), "second");
}

// The item takes the text on loading and works on what it holds. Storing writes that back, so a
// change made to the variable in between is lost; code that alters a bound variable has to load
// the items again.
TEST(DATAPUSH, UntouchedArgumentStoresTheEarlierValueBack)
{
    STRING arg("value");
    PUSHLOG log;
    DATADIALOG d(IDD_DATA);
    d.AddItem(new DATAPUSH(IDC_PUSH, &arg, Pushed, &log, 0));
    d.InitItems();
    arg = "changed meanwhile";
    SendMessageA(GetDlgItem(d.hWnd, IDC_PUSH), BM_CLICK, 0, 0);
    EXPECT_EQ(log.Calls, 1);
    d.StoreItems();
    EXPECT_EQ(S(arg), "value");
}

// The return value says whether an item with that id was found, not whether its callback ran: 0
// for an id without an item, but 1 for the entry field, although that one only reports.
TEST(DATAPUSH, PressItemContracts)
{
    STRING text("t");
    PUSHLOG log;
    DATADIALOG d(IDD_DATA);
    d.AddItem(new DATAENTRY(IDC_NAME, &text, 64));
    // The dialog owns the item once it is added. The pointer is kept to spoil the marker further
    // down and is valid as long as the dialog lives.
    DATAPUSH* push = new DATAPUSH(IDC_PUSH, &text, Pushed, &log, 0);
    d.AddItem(push);
    d.InitItems();
    EXPECT_EQ(d.PressItem(IDC_UNBOUND), 0);
    {
        ASSERTWATCH asserts;
        EXPECT_EQ(d.PressItem(IDHELP), 0);
        EXPECT_TRUE(asserts.Saw("id!=IDHELP"));
    }
    {
        ASSERTWATCH asserts;
        EXPECT_EQ(d.PressItem(IDC_NAME), 1);
        EXPECT_TRUE(asserts.Saw("this->Magic==0x50555348"));
    }
    {
        ASSERTWATCH asserts;
        // With the wrong marker Press has to report and leave the callback alone. The marker is
        // put back afterwards, because the last press in this test must go through.
        push->Magic = 0;
        push->Press();
        EXPECT_TRUE(asserts.Saw("this->Magic==0x50555348"));
        EXPECT_EQ(log.Calls, 0);
        push->Magic = 0x50555348;
    }
    EXPECT_EQ(d.PressItem(IDC_PUSH), 1);
    EXPECT_EQ(log.Calls, 1);
}

// ---- tables, ownership -------------------------------------------------------------------------------------

namespace {
// The destructors run when the dialog goes, too late for a local object to be asked, so they note
// their order and findings here.
std::vector<int> gDestroyed;
std::vector<bool> gWindowGone;

// An item with no bound variable that remembers its dialog's handle on loading. Its destructor can
// then tell whether that window still existed when the item was deleted.
class TRACKEDITEM : public DATAITEM {
public:
    HWND Dialog = nullptr;
    TRACKEDITEM(int id) : DATAITEM(id, nullptr) {}
    void Init(HWND dialog) override { Dialog = dialog; }
    void Store(HWND) override {}
    ~TRACKEDITEM() override
    {
        gDestroyed.push_back(Id);
        gWindowGone.push_back(!IsWindow(Dialog));
    }
};
} // namespace

TEST(DATADIALOG, WindowGoesFirstThenTheItemsLastAddedFirst)
{
    // Other tests use tracked items too, and their destructors write to the same lists, so both
    // start empty here.
    gDestroyed.clear();
    gWindowGone.clear();
    {
        DATADIALOG d(IDD_DATA);
        d.AddItem(new TRACKEDITEM(1));
        d.AddItem(new TRACKEDITEM(2));
        d.AddItem(new TRACKEDITEM(3));
        // Needed for the handle: without loading, Dialog stays null, and IsWindow(nullptr) would
        // make the window look gone whatever the order.
        d.InitItems();
    }
    // The inner block has ended, so the dialog is destroyed by now. Items go in reverse order, and
    // each finds the window gone, so an item's destructor must not use its control.
    EXPECT_EQ(gDestroyed, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(gWindowGone, (std::vector<bool>{true, true, true}));
}

// Both tables hold 64 entries. AddItem returns the new index, 0 to 63, and -1 once it is full;
// AddDisableItem shows a full table through its report and the unchanged count.
TEST(DATADIALOG, FullTablesAreReported)
{
    DATADIALOG d(IDD_DATA);
    for (int i = 0; i < 64; i++)
        EXPECT_EQ(d.AddItem(new TRACKEDITEM(1000 + i)), i);
    {
        ASSERTWATCH asserts;
        EXPECT_EQ(d.AddItem(new TRACKEDITEM(2000)), -1);
        EXPECT_TRUE(asserts.Saw("this->Howmany < this->Max"));
        EXPECT_EQ(d.Howmany, 64);
    }
    for (int i = 0; i < 64; i++)
        d.AddDisableItem(nullptr, IDC_UNBOUND, nullptr, IDC_FLAG1, COND_NEVER);
    {
        ASSERTWATCH asserts;
        d.AddDisableItem(nullptr, IDC_UNBOUND, nullptr, IDC_FLAG1, COND_NEVER);
        EXPECT_TRUE(asserts.Saw("this->DisableItemCount<ARRAYMAX(this->DisableItems)"));
        EXPECT_EQ(d.DisableItemCount, 64);
    }
}

// ---- disable rules -----------------------------------------------------------------------------------------

TEST(RULES, EmptyEntryKeepsOKDisabledUntilTextIsTyped)
{
    STRING name;
    DATADIALOGBOX box(IDD_DATA);
    box.AddItem(new DATAENTRY(IDC_NAME, &name, 64));
    // The target comes first, then the source it depends on. A null window stands for the dialog
    // that holds the rule, so here OK is disabled while the name field is empty.
    box.AddDisableItem(nullptr, IDOK, nullptr, IDC_NAME, COND_UNSET);
    // Both start with the value that fails the checks, so a driver that never got that far cannot
    // pass by accident.
    bool atStart = true, afterTyping = false;
    int result = wintest::RunModalDriven(box, [&](HWND h) {
        Visible(h);
        atStart = Enabled(h, IDOK);
        Type(h, IDC_NAME, "x");
        // The change notification arrives after the typed key has been handled, so the button is
        // polled. Pressing Return before OK is enabled would test something else.
        afterTyping = wintest::WaitFor([&] { return Enabled(h, IDOK); }, 5000);
        uidriver::SendKey(h, VK_RETURN);
    });
    EXPECT_FALSE(atStart);
    EXPECT_TRUE(afterTyping);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(S(name), "x");
}

// Two rules share one target, each with its own options. The notifier decides which rule is
// triggered, and the options of that rule settle how the two conditions are combined and whether
// the target is hidden.
struct COMBINE {
    const char* Name;
    int Flags1, Flags2;  // option bits of the rules on FLAG1 and FLAG2 (both COND_SET, one target)
    bool Flag1, Flag2;   // check states
    int Notifier;        // the check box whose click is evaluated
    bool Disabled, Hidden;
};

class RULECOMBINATION : public testing::TestWithParam<COMBINE> {};

TEST_P(RULECOMBINATION, RulesOfOneTargetWithTheOptionsOfTheTriggeredRule)
{
    const COMBINE& c = GetParam();
    DATADIALOG d(IDD_DATA);
    d.AddDisableItem(nullptr, IDC_UNBOUND, nullptr, IDC_FLAG1, COND_SET | c.Flags1);
    d.AddDisableItem(nullptr, IDC_UNBOUND, nullptr, IDC_FLAG2, COND_SET | c.Flags2);
    // BM_SETCHECK changes the state without a click notification, so no rule runs yet and the
    // message sent below is the one evaluation under test.
    SendMessageA(GetDlgItem(d.hWnd, IDC_FLAG1), BM_SETCHECK, c.Flag1 ? BST_CHECKED : BST_UNCHECKED, 0);
    SendMessageA(GetDlgItem(d.hWnd, IDC_FLAG2), BM_SETCHECK, c.Flag2 ? BST_CHECKED : BST_UNCHECKED, 0);
    HWND notifier = GetDlgItem(d.hWnd, c.Notifier);
    // Sends the notification itself instead of clicking, because a click would toggle the check
    // state that was just set up.
    SendMessageA(d.hWnd, WM_COMMAND, MAKEWPARAM(c.Notifier, BN_CLICKED), (LPARAM)notifier);
    // A hidden target stays enabled: when hiding applies, the window is expected to be enabled and
    // not shown, so Disabled counts here only without Hidden.
    EXPECT_EQ(Enabled(d.hWnd, IDC_UNBOUND), !(c.Disabled && !c.Hidden));
    EXPECT_EQ(Shown(d.hWnd, IDC_UNBOUND), !c.Hidden);
}

// With FLAG1 alone checked and DISABLE_IF_ALL on its rule, a click on FLAG1 leaves the target
// enabled, as the second condition fails. The same state with a click on FLAG2 disables it,
// because that rule lacks the option and one condition is enough.
INSTANTIATE_TEST_SUITE_P(
    Combinations, RULECOMBINATION,
    testing::Values(COMBINE{"NoneHolds", 0, 0, false, false, IDC_FLAG1, false, false},
                    COMBINE{"FirstHolds", 0, 0, true, false, IDC_FLAG2, true, false},
                    COMBINE{"SecondHolds", 0, 0, false, true, IDC_FLAG1, true, false},
                    COMBINE{"BothHold", 0, 0, true, true, IDC_FLAG1, true, false},
                    COMBINE{"AllOneHolds", DISABLE_IF_ALL, DISABLE_IF_ALL, true, false, IDC_FLAG2, false, false},
                    COMBINE{"AllBothHold", DISABLE_IF_ALL, DISABLE_IF_ALL, true, true, IDC_FLAG2, true, false},
                    COMBINE{"AllOnTriggeredRule", DISABLE_IF_ALL, 0, true, false, IDC_FLAG1, false, false},
                    COMBINE{"AllOnTriggeredRuleBothHold", DISABLE_IF_ALL, 0, true, true, IDC_FLAG1, true, false},
                    // The rule on FLAG2 triggers first: its options decide.
                    COMBINE{"AllOnAnotherRule", DISABLE_IF_ALL, 0, true, false, IDC_FLAG2, true, false},
                    COMBINE{"HidingOnTriggeredRule", DISABLE_BY_HIDING, 0, true, false, IDC_FLAG1, true, true},
                    COMBINE{"HidingOnAnotherRule", DISABLE_BY_HIDING, 0, true, false, IDC_FLAG2, true, false}),
    [](const testing::TestParamInfo<COMBINE>& info) { return std::string(info.param.Name); });

// BM_CLICK acts like the user's click: it toggles the box and notifies the dialog, so each click
// sets off one evaluation with the new state.
TEST(RULES, ClickedCheckBoxOfTheUserDisablesAndEnables)
{
    DATADIALOG d(IDD_DATA);
    d.AddDisableItem(nullptr, IDC_UNBOUND, nullptr, IDC_FLAG1, COND_SET);
    SendMessageA(GetDlgItem(d.hWnd, IDC_FLAG1), BM_CLICK, 0, 0);
    EXPECT_FALSE(Enabled(d.hWnd, IDC_UNBOUND));
    SendMessageA(GetDlgItem(d.hWnd, IDC_FLAG1), BM_CLICK, 0, 0);
    EXPECT_TRUE(Enabled(d.hWnd, IDC_UNBOUND));
}

TEST(RULES, RadioClickReevaluatesRulesOnTheOtherButtonsAlsoAcrossDialogs)
{
    DATADIALOG d(IDD_DATA);
    // Created as a child of the main dialog, so both windows live together and a rule in one can
    // name a control in the other by passing its window.
    DATADIALOG page(IDD_PAGE, d.hWnd);
    ASSERT_TRUE(page.IsChildWindow());
    // The page's rule controls a field of the main dialog from the page's second button.
    page.AddDisableItem(d.hWnd, IDC_NAME, nullptr, IDC_PAGE_OPT2, COND_SET);
    // The rule lives in the page, where the click arrives, while its target lies in the main
    // dialog.
    SendMessageA(GetDlgItem(page.hWnd, IDC_PAGE_OPT2), BM_CLICK, 0, 0);
    EXPECT_FALSE(Enabled(d.hWnd, IDC_NAME));
    // Clicking the first button unchecks the second: the rule on the second is evaluated again.
    SendMessageA(GetDlgItem(page.hWnd, IDC_PAGE_OPT1), BM_CLICK, 0, 0);
    EXPECT_TRUE(Enabled(d.hWnd, IDC_NAME));

    // The main dialog's rule watches a radio button of the page; a click on any radio button of the main
    // dialog evaluates it.
    d.AddDisableItem(nullptr, IDC_CITY, page.hWnd, IDC_PAGE_OPT2, COND_SET);
    // Sets the state without notifying, so the field must still be enabled on the next line. The
    // click on the main dialog's own radio button then brings it up to date.
    SendMessageA(GetDlgItem(page.hWnd, IDC_PAGE_OPT2), BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_TRUE(Enabled(d.hWnd, IDC_CITY));
    SendMessageA(GetDlgItem(d.hWnd, IDC_OPT1), BM_CLICK, 0, 0);
    EXPECT_FALSE(Enabled(d.hWnd, IDC_CITY));
    // A check box is not a radio button: it re-evaluates nothing of that.
    SendMessageA(GetDlgItem(page.hWnd, IDC_PAGE_OPT2), BM_SETCHECK, BST_UNCHECKED, 0);
    // The condition no longer holds, yet the field stays disabled because nothing evaluated the
    // rule. A state changed silently in another dialog is picked up with the next radio click.
    SendMessageA(GetDlgItem(d.hWnd, IDC_FLAG1), BM_CLICK, 0, 0);
    EXPECT_FALSE(Enabled(d.hWnd, IDC_CITY));
}

// Adding a rule evaluates nothing: the field is still enabled until InitItems runs. A rule meant
// to apply from the start depends on that call.
TEST(RULES, AlwaysRuleOnItsOwnSourceDisablesAtLoading)
{
    STRING city("Berlin");
    DATADIALOG d(IDD_DATA);
    d.AddItem(new DATAENTRY(IDC_CITY, &city, 64));
    d.AddDisableItem(nullptr, IDC_CITY, nullptr, IDC_CITY, COND_ALWAYS);
    EXPECT_TRUE(Enabled(d.hWnd, IDC_CITY));
    d.InitItems();
    EXPECT_FALSE(Enabled(d.hWnd, IDC_CITY));
}

TEST(RULES, OnlyClickSelectionAndTextChangesAreEvaluated)
{
    DATADIALOG d(IDD_DATA);
    d.AddDisableItem(nullptr, IDC_UNBOUND, nullptr, IDC_NAME, COND_ALWAYS);
    // The rule always holds, so the target's state tells whether an evaluation took place,
    // whatever the field contains.
    HWND edit = GetDlgItem(d.hWnd, IDC_NAME);
    for (int code : {EN_SETFOCUS, EN_KILLFOCUS, EN_MAXTEXT})
        SendMessageA(d.hWnd, WM_COMMAND, MAKEWPARAM(IDC_NAME, code), (LPARAM)edit);
    EXPECT_TRUE(Enabled(d.hWnd, IDC_UNBOUND));
    // The first evaluation that counts. Focus changes and the maximum-text notice above had to
    // leave the button alone, or rules would run on each move through the dialog.
    SendMessageA(d.hWnd, WM_COMMAND, MAKEWPARAM(IDC_NAME, EN_CHANGE), (LPARAM)edit);
    EXPECT_FALSE(Enabled(d.hWnd, IDC_UNBOUND));
}

// One check box drives a hiding rule and a disabling rule. Hiding takes the label next to the
// entry along and leaves the entry enabled; disabling leaves entry and label visible and the label
// enabled.
TEST(RULES, HiddenEntryTakesItsCompanionAlongADisabledOneDoesNot)
{
    DATADIALOG d(IDD_DATA);
    d.AddDisableItem(nullptr, IDC_NAME, nullptr, IDC_FLAG1, COND_SET | DISABLE_BY_HIDING);
    d.AddDisableItem(nullptr, IDC_CITY, nullptr, IDC_FLAG1, COND_SET);
    // Setting the state through the wrapper is expected to run the rules, unlike a bare
    // BM_SETCHECK message, which leaves them untouched.
    CHECKBOX(d.hWnd, IDC_FLAG1).SetCheck(BST_CHECKED);
    EXPECT_FALSE(Shown(d.hWnd, IDC_NAME));
    EXPECT_FALSE(Shown(d.hWnd, IDC_NAME_LABEL));
    EXPECT_TRUE(Enabled(d.hWnd, IDC_NAME));
    EXPECT_FALSE(Enabled(d.hWnd, IDC_CITY));
    EXPECT_TRUE(Shown(d.hWnd, IDC_CITY));
    EXPECT_TRUE(Shown(d.hWnd, IDC_CITY_LABEL));
    EXPECT_TRUE(Enabled(d.hWnd, IDC_CITY_LABEL));
    CHECKBOX(d.hWnd, IDC_FLAG1).SetCheck(BST_UNCHECKED);
    EXPECT_TRUE(Shown(d.hWnd, IDC_NAME));
    EXPECT_TRUE(Shown(d.hWnd, IDC_NAME_LABEL));
    EXPECT_TRUE(Enabled(d.hWnd, IDC_CITY));
}

// The target is a whole dialog inside another. The rule asks for plain disabling, without the
// hiding option, yet the page must vanish and stay enabled.
TEST(RULES, EmbeddedSubDialogIsHiddenInsteadOfDisabled)
{
    DATADIALOG d(IDD_DATA);
    DATADIALOG page(IDD_PAGE, d.hWnd);
    // The test reads the page's visible bit, so the page has to be shown first; otherwise the
    // hidden state would prove nothing.
    ShowWindow(page.hWnd, SW_SHOW);
    // The rule finds the page by id, which works because the embedded dialog carries its template
    // number as its control id.
    ASSERT_EQ(GetDlgItem(d.hWnd, IDD_PAGE), page.hWnd);
    ASSERT_TRUE(GetWindowLongA(page.hWnd, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
    d.AddDisableItem(nullptr, IDD_PAGE, nullptr, IDC_FLAG2, COND_SET);
    CHECKBOX(d.hWnd, IDC_FLAG2).SetCheck(BST_CHECKED);
    EXPECT_FALSE(GetWindowLongA(page.hWnd, GWL_STYLE) & WS_VISIBLE);
    EXPECT_TRUE(IsWindowEnabled(page.hWnd));
    CHECKBOX(d.hWnd, IDC_FLAG2).SetCheck(BST_UNCHECKED);
    EXPECT_TRUE(GetWindowLongA(page.hWnd, GWL_STYLE) & WS_VISIBLE);
}

// A missing target is passed over in silence, whereas a missing source is reported, as the last of
// the condition cases shows.
TEST(RULES, TargetThatDoesNotExistChangesNothing)
{
    DATADIALOG d(IDD_DATA);
    d.AddDisableItem(nullptr, 4444, nullptr, IDC_FLAG1, COND_SET);
    ASSERTWATCH asserts;
    CHECKBOX(d.hWnd, IDC_FLAG1).SetCheck(BST_CHECKED);
    EXPECT_EQ(asserts.Count(), 0);
}

// One condition code on one kind of source control. A code that makes no sense for that kind must
// not disable the target and has to be reported.
struct CONDCASE {
    const char* Name;
    int Source;
    // Brings the source into its state before the rule is added; null leaves it as the template
    // made it.
    std::function<void(HWND)> Setup;
    int Code;
    const char* Text;
    bool Holds;
    const char* Assertion;  // expected report, or null
};

class CONDITIONS : public testing::TestWithParam<CONDCASE> {};

namespace {
// Filled in when the first condition test runs. The setup functions read them when called, not
// when the case table is built, so they may be empty until then.
std::string gExistingFile, gExistingDir;

// Works for list boxes and combo boxes alike. A null choice leaves nothing selected, as the cases
// for index -1 and for empty text need.
void Fill(HWND dialog, int id, const char* select)
{
    LISTCONTROL list(dialog, id);
    list.ResetContent();
    list.AddString("red");
    list.AddString("Green");
    list.AddString("blue");
    if (select)
        SendMessageA(list.hWnd, list.ListBox ? LB_SELECTSTRING : CB_SELECTSTRING, (WPARAM)-1, (LPARAM)select);
}

void Edit(HWND dialog, const std::string& text) { SetWindowTextA(GetDlgItem(dialog, IDC_NAME), text.c_str()); }
} // namespace

TEST_P(CONDITIONS, Holds)
{
    const CONDCASE& c = GetParam();
    if (gExistingFile.empty()) {
        gExistingDir = uidriver::TempDir();
        gExistingFile = wintest::BinPath("wintestres.dll");
    }
    DATADIALOG d(IDD_DATA);
    // A list box where the placeholder was, for the list box cases.
    if (c.Source == IDC_PLACEHOLDER) {
        LISTBOXCONTROL made(d.hWnd, IDC_PLACEHOLDER, 0x50210001, IDC_PLACEHOLDER, "LISTBOX", WS_EX_CLIENTEDGE);
        // The wrapper ends with this block, but the list box has to outlive it for the rule to be
        // evaluated, so the wrapper gives up the window.
        made.Owned = 0;
    }
    if (c.Setup)
        c.Setup(d.hWnd);
    // Added after the setup, so notifications sent while filling the control cannot set the rule
    // off early. The call to CheckDisableItems is the evaluation under test.
    d.AddDisableItem(nullptr, IDC_UNBOUND, nullptr, c.Source, c.Code, c.Text);
    ASSERTWATCH asserts;
    CONTROL sender(d.hWnd, c.Source);
    // With no window behind it, the wrapper needs the id set by hand. The rule can then still be
    // matched to its source, and the missing control is reported.
    if (!sender.hWnd)
        sender.Id = c.Source;  // a control that is not there
    // The code has to be one that rules react to: EN_CHANGE for the entry field, and 0, the value
    // of BN_CLICKED, for the others.
    d.CheckDisableItems(c.Source == IDC_NAME ? EN_CHANGE : 0, sender, 0);
    EXPECT_EQ(!Enabled(d.hWnd, IDC_UNBOUND), c.Holds);
    // A case without an expected report demands that there was none, so a condition that gives the
    // right answer but reports on the way still fails.
    if (c.Assertion)
        EXPECT_TRUE(asserts.Saw(c.Assertion)) << c.Assertion;
    else
        EXPECT_EQ(asserts.Count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, CONDITIONS,
    testing::Values(
        CONDCASE{"CheckedSet", IDC_FLAG1, [](HWND h) { CheckDlgButton(h, IDC_FLAG1, BST_CHECKED); }, COND_SET, nullptr,
                 true, nullptr},
        CONDCASE{"CheckedUnset", IDC_FLAG1, [](HWND h) { CheckDlgButton(h, IDC_FLAG1, BST_CHECKED); }, COND_UNSET,
                 nullptr, false, nullptr},
        CONDCASE{"RadioUncheckedSet", IDC_OPT1, nullptr, COND_SET, nullptr, false, nullptr},
        CONDCASE{"RadioUncheckedUnset", IDC_OPT1, nullptr, COND_UNSET, nullptr, true, nullptr},
        CONDCASE{"CheckBoxTextIsNoCondition", IDC_FLAG1, nullptr, COND_TEXT_EQUAL, "", false, "FALSE"},
        CONDCASE{"ListTextEqualIgnoresCase", IDC_PLACEHOLDER, [](HWND h) { Fill(h, IDC_PLACEHOLDER, "Green"); },
                 COND_TEXT_EQUAL, "GREEN", true, nullptr},
        CONDCASE{"ListTextDifferent", IDC_PLACEHOLDER, [](HWND h) { Fill(h, IDC_PLACEHOLDER, "Green"); },
                 COND_TEXT_DIFFERENT, "red", true, nullptr},
        CONDCASE{"ListIndexEqual", IDC_PLACEHOLDER, [](HWND h) { Fill(h, IDC_PLACEHOLDER, "Green"); },
                 COND_INDEX_EQUAL, "1", true, nullptr},
        CONDCASE{"ListIndexDifferent", IDC_PLACEHOLDER, [](HWND h) { Fill(h, IDC_PLACEHOLDER, "Green"); },
                 COND_INDEX_DIFFERENT, "1", false, nullptr},
        CONDCASE{"ListNothingSelectedIsIndexMinusOne", IDC_PLACEHOLDER,
                 [](HWND h) { Fill(h, IDC_PLACEHOLDER, nullptr); }, COND_INDEX_EQUAL, "-1", true, nullptr},
        CONDCASE{"ListNothingSelectedIsEmptyText", IDC_PLACEHOLDER,
                 [](HWND h) { Fill(h, IDC_PLACEHOLDER, nullptr); }, COND_TEXT_EQUAL, "", true, nullptr},
        CONDCASE{"ListSetIsNoCondition", IDC_PLACEHOLDER, [](HWND h) { Fill(h, IDC_PLACEHOLDER, "red"); }, COND_SET,
                 nullptr, false, "FALSE"},
        CONDCASE{"MultipleSelectionFirstSelected", IDC_MULTI,
                 [](HWND h) {
                     Fill(h, IDC_MULTI, nullptr);
                     // Selects index 2 before index 1. The expected index is 1, so a
                     // multiple-selection list is read by its lowest selected entry and not by the
                     // one selected first.
                     SendDlgItemMessageA(h, IDC_MULTI, LB_SETSEL, TRUE, 2);
                     SendDlgItemMessageA(h, IDC_MULTI, LB_SETSEL, TRUE, 1);
                 },
                 COND_INDEX_EQUAL, "1", true, nullptr},
        CONDCASE{"DropListText", IDC_CHOICE, [](HWND h) { Fill(h, IDC_CHOICE, "blue"); }, COND_TEXT_EQUAL, "Blue",
                 true, nullptr},
        CONDCASE{"DropComboIndex", IDC_COMBO, [](HWND h) { Fill(h, IDC_COMBO, "red"); }, COND_INDEX_DIFFERENT, "0",
                 false, nullptr},
        CONDCASE{"EditSet", IDC_NAME, [](HWND h) { Edit(h, "abc"); }, COND_SET, nullptr, true, nullptr},
        CONDCASE{"EmptyEditUnset", IDC_NAME, [](HWND h) { Edit(h, ""); }, COND_UNSET, nullptr, true, nullptr},
        CONDCASE{"EditTextEqualIgnoresCase", IDC_NAME, [](HWND h) { Edit(h, "abc"); }, COND_TEXT_EQUAL, "ABC", true,
                 nullptr},
        CONDCASE{"EditTextDifferent", IDC_NAME, [](HWND h) { Edit(h, "abc"); }, COND_TEXT_DIFFERENT, "abc", false,
                 nullptr},
        CONDCASE{"EditFileExists", IDC_NAME, [](HWND h) { Edit(h, gExistingFile); }, COND_FILE_EXISTS, nullptr, true,
                 nullptr},
        CONDCASE{"EditFileMissing", IDC_NAME, [](HWND h) { Edit(h, gExistingFile + ".none"); }, COND_FILE_MISSING,
                 nullptr, true, nullptr},
        CONDCASE{"EmptyEditNamesNoFile", IDC_NAME, [](HWND h) { Edit(h, ""); }, COND_FILE_EXISTS, nullptr, false,
                 nullptr},
        CONDCASE{"EditDirectory", IDC_NAME, [](HWND h) { Edit(h, gExistingDir); }, COND_IS_DIRECTORY, nullptr, true,
                 nullptr},
        CONDCASE{"EditFileIsNoDirectory", IDC_NAME, [](HWND h) { Edit(h, gExistingFile); }, COND_IS_DIRECTORY,
                 nullptr, false, nullptr},
        CONDCASE{"EditMissingIsNotADirectory", IDC_NAME, [](HWND h) { Edit(h, gExistingDir + "\\none"); },
                 COND_NOT_DIRECTORY, nullptr, true, nullptr},
        CONDCASE{"EditCodeFourIsNoCondition", IDC_NAME, [](HWND h) { Edit(h, "abc"); }, 4, nullptr, false, "FALSE"},
        CONDCASE{"EditIndexIsNoCondition", IDC_NAME, [](HWND h) { Edit(h, "abc"); }, COND_INDEX_EQUAL, "0", false,
                 "FALSE"},
        CONDCASE{"AlwaysOnAStatic", IDC_STATIC, nullptr, COND_ALWAYS, nullptr, true, nullptr},
        CONDCASE{"NeverOnACheckBox", IDC_FLAG1, [](HWND h) { CheckDlgButton(h, IDC_FLAG1, BST_CHECKED); }, COND_NEVER,
                 nullptr, false, nullptr},
        CONDCASE{"StaticIsOfNoKind", IDC_STATIC, nullptr, COND_SET, nullptr, false, nullptr},
        CONDCASE{"MissingSource", 4444, nullptr, COND_SET, nullptr, false, "cdepend.IsValid()"}),
    [](const testing::TestParamInfo<CONDCASE>& info) { return std::string(info.param.Name); });

// ---- folder selection and documents ------------------------------------------------------------------------

namespace {
// The folder-selection dialog of this process, other than the data dialog.
HWND WaitBrowser(HWND dialog)
{
    // Stays null if no browser window appears within ten seconds; the caller checks for that
    // before it uses the handle.
    HWND found = nullptr;
    wintest::WaitFor(
        [&] {
            // Both dialogs share the standard dialog class, so class and process are not enough.
            // The owner tells them apart: the browser is owned by the data dialog that opened it.
            for (HWND h : uidriver::TopWindows(GetCurrentProcessId(), "#32770"))
                if (h != dialog && GetWindow(h, GW_OWNER) == dialog) {
                    found = h;
                    return true;
                }
            return false;
        },
        10000);
    return found;
}

// Returns the text of the tree's selected item, or an empty string while nothing is selected, so
// it can be polled as the tree fills. Passing a local buffer by pointer works because the tree
// belongs to this process.
std::string SelectedLabel(HWND tree)
{
    HTREEITEM item = (HTREEITEM)SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0);
    if (!item)
        return std::string();
    char text[260] = "";
    TVITEMA tvi;
    memset(&tvi, 0, sizeof(tvi));
    tvi.mask = TVIF_TEXT;
    tvi.hItem = item;
    tvi.pszText = text;
    tvi.cchTextMax = sizeof(text);
    SendMessageA(tree, TVM_GETITEMA, 0, (LPARAM)&tvi);
    return text;
}
} // namespace

// One way to answer the folder dialog and the text the entry field should hold afterwards.
struct BROWSECASE {
    const char* Name;
    const char* Pick;      // "<dir>": the scratch folder, "<root>": drive C:, null: cancel
    const char* Expected;  // "<dir>", "<start>" (the field's text before) or a literal
};

class BROWSE : public testing::TestWithParam<BROWSECASE> {};

// The field receives a start folder, the browse button opens the folder dialog, and a folder is
// picked or the dialog cancelled. The result is followed through the field, the rules that watch
// it and the variable stored at the end.
TEST_P(BROWSE, ChosenFolderGoesIntoTheEntryField)
{
    const BROWSECASE& c = GetParam();
    uidriver::ScratchDir dir("browse");
    ASSERT_TRUE(dir.MakeSubdir("child"));
    // Picking the parent of this folder later gives a real change, and the parent's tree item
    // already exists once the browser has opened on the child.
    std::string start = dir.Path("child");
    STRING folder("");
    // The part from the bar onwards must not appear in the dialog; the checks at the end look for
    // the title and for the absence of the star.
    STRING title("Pick a folder|*");
    DATADIALOGBOX box(IDD_DATA);
    box.AddItem(new DATAENTRY(IDC_FOLDER, &folder, 260));
    // The push item's value names the control that receives the chosen folder, so the entry field
    // and the browse button are tied together by IDC_FOLDER.
    box.AddItem(new DATAPUSH(IDC_BROWSE, &title, BrowseForFolderCallback, nullptr, IDC_FOLDER));
    box.AddDisableItem(nullptr, IDOK, nullptr, IDC_FOLDER, COND_UNSET);
    // The field's own change notification lets the rules follow the chosen folder.
    box.AddDisableItem(nullptr, IDC_UNBOUND, nullptr, IDC_FOLDER, COND_TEXT_EQUAL, start.c_str());
    bool changes = c.Pick != nullptr;
    std::string browserText, openLabel;
    bool browserSeen = false, preselected = false, okBefore = true, okTyped = false, chosen = false, followed = false;
    int result = wintest::RunModalDriven(box, [&](HWND h) {
        Visible(h);
        okBefore = Enabled(h, IDOK);
        uidriver::SetText(GetDlgItem(h, IDC_FOLDER), start.c_str());
        okTyped = wintest::WaitFor([&] { return Enabled(h, IDOK); }, 5000);
        uidriver::PressButton(GetDlgItem(h, IDC_BROWSE));
        HWND browser = WaitBrowser(h);
        browserSeen = browser != nullptr;
        if (browser) {
            for (HWND child : uidriver::ChildWindows(browser, "Static"))
                browserText += uidriver::WindowText(child) + "|";
            // The dialog opens on the field's folder. Wine's dialog sometimes stops at an ancestor when other
            // programs change the temporary folder meanwhile; without the request it stays at the Desktop.
            HWND opentree = uidriver::FindChild(browser, "SysTreeView32", nullptr);
            std::vector<std::string> onTheWay;
            // Collects the folder names between the drive and the last backslash. For
            // C:\Temp\browse\child the search starts behind "C:\", finds the backslash at 7 and
            // takes four characters from 3, "Temp"; the next round gives "browse".
            for (size_t at = start.find('\\', 3); at != std::string::npos; at = start.find('\\', at + 1))
                onTheWay.push_back(start.substr(start.rfind('\\', at - 1) + 1, at - start.rfind('\\', at - 1) - 1));
            // The loop takes names that end at a backslash, so the last folder of the path has to
            // be added by hand.
            onTheWay.push_back("child");
            preselected = wintest::WaitFor(
                [&] {
                    openLabel = SelectedLabel(opentree);
                    return _stricmp(openLabel.c_str(), "child") == 0;
                },
                10000);
            // The fallback accepts an ancestor of the start folder, but a label outside that list,
            // such as the Desktop, still fails, since it would mean the start folder was not asked
            // for.
            if (!preselected)
                for (const std::string& part : onTheWay)
                    preselected = preselected || _stricmp(openLabel.c_str(), part.c_str()) == 0;
            if (c.Pick) {
                bool root = strcmp(c.Pick, "<root>") == 0;
                std::string pick = root ? std::string("C:\\") : dir.Path();
                std::string leaf = dir.Path().substr(dir.Path().find_last_of('\\') + 1);
                // The dialog fills its tree and selects the initial folder in steps of its own: an ancestor of
                // the initial folder is chosen (its tree items exist by then), until the tree shows it.
                HWND tree = uidriver::FindChild(browser, "SysTreeView32", nullptr);
                // The request is repeated on each poll until the tree shows the wanted item,
                // because one sent while the tree is still filling may have no effect.
                chosen = wintest::WaitFor(
                    [&] {
                        SendMessageA(browser, BFFM_SETSELECTIONA, TRUE, (LPARAM)pick.c_str());
                        std::string label = SelectedLabel(tree);
                        // The drive's item can carry more than its letter, so the label is
                        // searched for "C:". A folder's item must match its name as a whole,
                        // ignoring case.
                        return root ? label.find("C:") != std::string::npos : _stricmp(label.c_str(), leaf.c_str()) == 0;
                    },
                    30000);   // slow to fill its tree when many programs start at once
                uidriver::ClickButtonId(browser, IDOK);
            } else {
                chosen = true;
                uidriver::ClickButtonId(browser, IDCANCEL);
            }
            // The field is read after this, so the browser has to be closed first; its closing is
            // what hands the choice back to the callback.
            uidriver::WaitWindowGone(browser, 10000);
        }
        // The unbound button is disabled while the field equals the start folder. A pick changes
        // the text and has to enable it again, which is polled for; after a cancel the button must
        // simply still be disabled.
        if (changes)
            followed = wintest::WaitFor([&] { return Enabled(h, IDC_UNBOUND); }, 5000);
        else
            followed = !Enabled(h, IDC_UNBOUND);
        uidriver::SendKey(h, VK_RETURN);
    });
    EXPECT_TRUE(browserSeen);
    EXPECT_TRUE(preselected) << "selected on opening: " << openLabel;
    EXPECT_TRUE(chosen);
    EXPECT_NE(browserText.find("Pick a folder"), std::string::npos) << browserText;
    EXPECT_EQ(browserText.find("*"), std::string::npos) << browserText;
    EXPECT_FALSE(okBefore);
    EXPECT_TRUE(okTyped);
    EXPECT_TRUE(followed);
    EXPECT_EQ(result, IDOK);
    std::string expected = c.Expected;
    if (expected == "<dir>")
        expected = dir.Path();
    else if (expected == "<start>")
        expected = start;
    // Compared without regard to case, because Windows paths may come back from the shell spelled
    // differently from how they were asked for.
    EXPECT_EQ(_stricmp(S(folder).c_str(), expected.c_str()), 0) << S(folder) << " vs " << expected;
}

// The drive root is asked for as "C:\" but has to arrive in the field as "C:", without its
// backslash.
INSTANTIATE_TEST_SUITE_P(Choices, BROWSE,
                         testing::Values(BROWSECASE{"Folder", "<dir>", "<dir>"},
                                         BROWSECASE{"DriveRootLosesItsBackslash", "<root>", "C:"},
                                         BROWSECASE{"CancelKeepsTheField", nullptr, "<start>"}),
                         [](const testing::TestParamInfo<BROWSECASE>& info) { return std::string(info.param.Name); });

// The document here is a small program that writes a record when started. Opening it passes no
// arguments, so the path of the record goes through an environment variable the new process
// inherits.
TEST(DATAPUSH, OpenDocumentCallbackOpensTheArgument)
{
    uidriver::ScratchDir dir("opendoc");
    std::string out = dir.Path("record.txt");
    SetEnvironmentVariableA("ORVEX_PROCFIXTURE_OUT", out.c_str());
    STRING document(wintest::BinPath("procfixture.exe").c_str());
    DATADIALOG d(IDD_DATA);
    d.AddItem(new DATAPUSH(IDC_PUSH, &document, OpenDocumentCallback, nullptr, 0));
    d.InitItems();
    SendMessageA(GetDlgItem(d.hWnd, IDC_PUSH), BM_CLICK, 0, 0);
    // The message above was sent, not posted, so the callback has returned by now. Clearing the
    // variable keeps later processes from writing to this test's file.
    SetEnvironmentVariableA("ORVEX_PROCFIXTURE_OUT", nullptr);
    // The program moves its finished record into place, so the file's existence is enough to show
    // that it was started and had written the whole record.
    EXPECT_TRUE(wintest::WaitFor([&] { return uidriver::FileExists(out); }, 20000));
}

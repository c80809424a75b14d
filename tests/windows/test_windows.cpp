// WINDOW, CONTROL and the wrappers, DIALOG and the message pump, on real windows under the real user32.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/osys_process.h"
#include "core/stringarray.h"
#include "system/winkeys.h"
#include "tests/driver/uidriver.h"
#include "tests/windows/wintest_util.h"
#include "tests/windows/wintestres.h"
#include "windows/wincontrols_win32.h"

using wintest::ASSERTWATCH;

namespace {

// Text goes through a 512-byte buffer, so vsnprintf cuts anything longer to 511 characters plus
// the terminator. An expected string and a recorded one built here are cut alike.
std::string Format(const char* fmt, ...)
{
    char buf[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    return buf;
}

// Records every handler call as text; every handler answers Result.
class RECORDER : public WINDOW {
public:
    // Handler calls in the order they ran. An entry ends with a semicolon, so a test can compare a
    // whole sequence as one string and an empty string means that no handler ran.
    std::string Calls;
    // Zero stands for "not handled": the dispatch goes on to the next handler or to the default
    // processing. A non-zero value ends it and becomes the answer of the message.
    int Result = 0;
    // Counted apart from Calls because Take() empties the text, while a test may still need to
    // know whether the creation call has come.
    int Creates = 0;

    void Add(const std::string& call) { Calls += call + ";"; }
    // Hands over the recorded text and empties it, so the next check sees just what happened since
    // this call.
    std::string Take()
    {
        std::string c = Calls;
        Calls.clear();
        return c;
    }

    int OnCreate() override
    {
        Creates++;
        Add("OnCreate");
        return Result;
    }
    int OnActivate() override { Add("OnActivate"); return Result; }
    int OnDeactivate() override { Add("OnDeactivate"); return Result; }
    int OnMenuCommand(int id) override { Add(Format("OnMenuCommand(%d)", id)); return Result; }
    int OnButton(int id) override { Add(Format("OnButton(%d)", id)); return Result; }
    int OnControl(int code, CONTROL& c, LPARAM value) override
    {
        // The value is cut to int for printing. A test that expects a pointer here has to apply
        // the same cast to its own side.
        Add(Format("OnControl(%d,%d,%d)", code, c.Id, (int)value));
        return Result;
    }
    int OnScroll(int code, SCROLLBAR& s, int position) override
    {
        Add(Format("OnScroll(%d,%d,%d)", code, s.Id, position));
        return Result;
    }
    // A translated key fills either SpecialKey or Char in the tests here: Delete prints as (46,0),
    // the letter a as (0,97).
    int OnKey(KEYEVENT* k) override { Add(Format("OnKey(%d,%d)", k->SpecialKey, k->Char)); return Result; }
    int OnTimer(int id) override { Add(Format("OnTimer(%d)", id)); return Result; }
    int OnMove() override { Add("OnMove"); return Result; }
    int OnSize() override { Add("OnSize"); return Result; }
    int OnSizing(RECT*, int edges) override { Add(Format("OnSizing(%d)", edges)); return Result; }
    int OnShow() override { Add("OnShow"); return Result; }
    int OnHide() override { Add("OnHide"); return Result; }
    int OnSetFocus() override { Add("OnSetFocus"); return Result; }
    int OnKillFocus() override { Add("OnKillFocus"); return Result; }
    int OnMinimize() override { Add("OnMinimize"); return Result; }
    int OnRestore() override { Add("OnRestore"); return Result; }
    int OnMouse(int msg, int x, int y, int extra) override
    {
        // The message number is printed in hex, so WM_MOUSEMOVE reads as 200 and WM_MOUSEWHEEL as
        // 20a in the expected strings.
        Add(Format("OnMouse(%x,%d,%d,%d)", msg, x, y, extra));
        return Result;
    }
    int OnDropFiles(int count, STRINGARRAY& names) override
    {
        // Names are joined with a bar between them and none in front of the first, so two files
        // read as "a|b". The order of the list is kept, which is what the drop test checks.
        std::string all;
        for (int i = 0; i < names.Count(); i++)
            all += std::string(i ? "|" : "") + names.GetItem(i)->Text();
        Add(Format("OnDropFiles(%d,%s)", count, all.c_str()));
        return Result;
    }
    int OnClose() override { Add("OnClose"); return Result; }
    int OnDestroy() override { Add("OnDestroy"); return Result; }
    int OnUserMessage(UINT msg, WPARAM w, LPARAM l) override
    {
        Add(Format("OnUserMessage(%x,%d,%d)", msg, (int)w, (int)l));
        return Result;
    }
    int OnHelp() override { Add("OnHelp"); return Result; }
    // Answers with the base class result instead of Result, because the base is what posts the
    // close request that WindowStateMessages waits for.
    int OnEndSession() override { Add("OnEndSession"); return WINDOW::OnEndSession(); }
};

const char* const RecorderClass = "OrvexTestRecorder";

// A visible top-level recorder with a few child controls to send notifications from.
class DISPATCHFIXTURE : public testing::Test {
protected:
    // Declared in the fixture, so each test gets a new window. The child handles below are plain
    // values that belong to this window and go when it goes.
    RECORDER W;
    HWND Push300 = nullptr, Help9 = nullptr, HelpFFFC = nullptr, Check301 = nullptr, Edit302 = nullptr,
         Scroll303 = nullptr, Tab = nullptr, ListView = nullptr, Tree = nullptr, UpDown = nullptr;

    // Builds the window and its children, then pumps out the startup traffic. The ids are repeated
    // as literal numbers in the expected strings of the tests, so changing one here means changing
    // it there.
    void SetUp() override
    {
        ASSERT_TRUE(W.CreateWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, "recorder", 50, 60, 400, 300, nullptr, 4711,
                                   RecorderClass));
        Push300 = Child("Button", 300, BS_PUSHBUTTON);
        Help9 = Child("Button", IDHELP, BS_DEFPUSHBUTTON);
        // A second id that is dispatched as a help button, besides IDHELP. As a 16-bit value it
        // shows up in the records as 65532.
        HelpFFFC = Child("Button", 0xFFFC, BS_PUSHBUTTON);
        Check301 = Child("Button", 301, BS_AUTOCHECKBOX);
        Edit302 = Child("Edit", 302, ES_AUTOHSCROLL);
        Scroll303 = Child("ScrollBar", 303, SBS_HORZ);
        // A range of 10 to 50 differs from the 0 to 100 preset at both ends, so a test can tell
        // whether the limits were read from this control.
        SetScrollRange(Scroll303, SB_CTL, 10, 50, FALSE);
        Tab = Child(WC_TABCONTROLA, 304, 0);
        ListView = Child(WC_LISTVIEWA, 305, LVS_REPORT);
        Tree = Child(WC_TREEVIEWA, 306, 0);
        UpDown = Child(UPDOWN_CLASSA, 307, 0);
        // OnCreate arrives through the message loop and not from CreateWindow. Without waiting for
        // it and dropping the record afterwards, it could turn up in the first check of a test.
        wintest::WaitFor([&] { return W.Creates > 0; }, 2000, true);
        W.Take();
    }

    // The local CONTROL creates the window and is gone at the return. Clearing Owned first keeps
    // its destructor from destroying the window, so the returned handle stays usable.
    HWND Child(const char* cls, int id, DWORD style)
    {
        CONTROL c(W.hWnd, id, cls, style | WS_VISIBLE, 0, 0, 40, 20, "", 0);
        c.Owned = 0;  // the window's children go with it
        return c.hWnd;
    }

    // Drops older records, sends one message and returns the calls it caused. SendMessageA to a
    // window of the same thread runs the window procedure directly and returns when it is done, so
    // messages that are merely queued do not mix into the text.
    std::string Send(UINT msg, WPARAM w, LPARAM l, LRESULT* result = nullptr)
    {
        W.Take();
        LRESULT r = SendMessageA(W.hWnd, msg, w, l);
        if (result)
            *result = r;
        return W.Take();
    }

    // Sends the WM_NOTIFY that a control would send to its parent. The header can live on the
    // stack because the send returns only after the handlers have run.
    std::string Notify(HWND from, int code, LRESULT* result = nullptr)
    {
        NMHDR h = {from, (UINT_PTR)GetDlgCtrlID(from), (UINT)code};
        return Send(WM_NOTIFY, (WPARAM)h.idFrom, reinterpret_cast<LPARAM>(&h), result);
    }
};

} // namespace

// Attaching to a null handle and constructing without one differ in the Id: -1 in the first case,
// 0 in the second. Text of an invalid window is an empty string and not a null one, so callers can
// use it without a test.
TEST(WINDOW, AttachingToNullGivesAnInvalidWindowWithIdMinusOne)
{
    WINDOW w(nullptr);
    EXPECT_EQ(w.Id, -1);
    EXPECT_FALSE(w.IsValid());
    STRING text = w.GetText();
    EXPECT_FALSE(text.IsNull());
    EXPECT_EQ(text.Length(), 0);
    WINDOW none;
    EXPECT_EQ(none.Id, 0);
    EXPECT_EQ(none.Owned, 0);
}

TEST(WINDOW, AttachedTopLevelWindowReportsItsObjectsIdAndChildrenTheirControlId)
{
    RECORDER top;
    ASSERT_TRUE(top.CreateWindow(WS_OVERLAPPEDWINDOW, "top", 0, 0, 100, 100, nullptr, 4711, RecorderClass));
    // A top-level window has no control id in user32, so 4711 can only come from the object that
    // created the window. For the child below, the id is also the control id that GetDlgCtrlID
    // reads.
    EXPECT_EQ(WINDOW(top.hWnd).Id, 4711);
    RECORDER child;
    ASSERT_TRUE(child.CreateWindow(WS_CHILD, "child", 0, 0, 10, 10, top.hWnd, 33, RecorderClass));
    EXPECT_EQ(WINDOW(child.hWnd).Id, 33);
    EXPECT_EQ(GetDlgCtrlID(child.hWnd), 33);
    // A copy is an attachment: it never destroys the window.
    {
        WINDOW copy(top);
        EXPECT_EQ(copy.hWnd, top.hWnd);
        EXPECT_EQ(copy.Id, 4711);
        EXPECT_EQ(copy.Owned, 0);
    }
    EXPECT_TRUE(IsWindow(top.hWnd));
}

TEST(WINDOW, OnCreateRunsOnceFromTheMessageLoopNotFromTheCreatingCall)
{
    // Leftover messages of earlier tests would use up part of the 100 that the pump calls below
    // may handle.
    wintest::DrainMessages();
    RECORDER w;
    ASSERT_TRUE(w.CreateWindow(WS_OVERLAPPEDWINDOW, "create", 0, 0, 100, 100, nullptr, 1, RecorderClass));
    // Still zero: the creating call leaves OnCreate for the loop. Code that needs the work of
    // OnCreate has to pump messages first.
    EXPECT_EQ(w.Creates, 0);
    WINDOW::WinProcessMessages(100);
    EXPECT_EQ(w.Creates, 1);
    // A second round shows that the creation call is not repeated on later passes of the loop.
    WINDOW::WinProcessMessages(100);
    EXPECT_EQ(w.Creates, 1);
}

TEST(WINDOW, OwnedWindowIsDestroyedWithItsObjectAndAttachedOneIsNot)
{
    // Kept outside the block so that the handle can still be tested after the object is gone.
    HWND h;
    {
        RECORDER w;
        ASSERT_TRUE(w.CreateWindow(WS_OVERLAPPEDWINDOW, "owned", 0, 0, 100, 100, nullptr, 1, RecorderClass));
        EXPECT_EQ(w.Owned, 1);
        h = w.hWnd;
        {
            // The attached object goes out of scope while the owner lives on. The check after this
            // block would fail if an attachment destroyed the window.
            WINDOW attached(h);
            EXPECT_EQ(attached.Owned, 0);
        }
        EXPECT_TRUE(IsWindow(h));
    }
    EXPECT_FALSE(IsWindow(h));
}

// Windows destroys the children along with the parent. The child's object has to hear of it and
// drop its handle, or its own destructor would later work on a handle that is no longer its own.
TEST(WINDOW, WindowDestroyedByItsParentLeavesTheObjectWithoutHandle)
{
    RECORDER parent;
    ASSERT_TRUE(parent.CreateWindow(WS_OVERLAPPEDWINDOW, "parent", 0, 0, 100, 100, nullptr, 1, RecorderClass));
    RECORDER child;
    ASSERT_TRUE(child.CreateWindow(WS_CHILD, "child", 0, 0, 10, 10, parent.hWnd, 2, RecorderClass));
    parent.Destroy();
    EXPECT_EQ(child.hWnd, nullptr);
    EXPECT_NE(child.Calls.find("OnDestroy"), std::string::npos);
}

TEST(WINDOW, HookResultIsCombinedWithTheObjectsResult)
{
    // The hook is a static function with the window procedure signature and has no object, so it
    // can judge by the message alone. It answers 0x10 for one message and 0 for the rest.
    struct HOOKED : RECORDER {
        static LRESULT CALLBACK Hook16(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_USER + 1 ? 0x10 : 0; }
    } w;
    ASSERT_TRUE(w.CreateWindow(WS_OVERLAPPEDWINDOW, "hook", 0, 0, 100, 100, nullptr, 1, RecorderClass));
    w.Hook = HOOKED::Hook16;
    w.Result = 0x01;
    // The hook gives 0x10 and the handler gives 0x01. They use separate bits, so 0x11 shows that
    // both answers took part in the result.
    EXPECT_EQ(SendMessageA(w.hWnd, WM_USER + 1, 0, 0), 0x11);
    // The object is called whatever the hook answered.
    EXPECT_NE(w.Calls.find("OnUserMessage(401"), std::string::npos);
}

TEST_F(DISPATCHFIXTURE, CommandsFromButtonsAndControls)
{
    // Two handlers run for a push button, first OnButton and then OnControl with the notification
    // code, which is 0 for BN_CLICKED. The second runs because the first answered 0.
    EXPECT_EQ(Send(WM_COMMAND, MAKEWPARAM(300, BN_CLICKED), (LPARAM)Push300), "OnButton(300);OnControl(0,300,0);");
    EXPECT_EQ(Send(WM_COMMAND, MAKEWPARAM(IDHELP, BN_CLICKED), (LPARAM)Help9), "OnHelp;OnControl(0,9,0);");
    EXPECT_EQ(Send(WM_COMMAND, MAKEWPARAM(0xFFFC, BN_CLICKED), (LPARAM)HelpFFFC), "OnHelp;OnControl(0,65532,0);");
    // A check box is of the same window class as a push button but gets no OnButton, just the
    // control notification.
    EXPECT_EQ(Send(WM_COMMAND, MAKEWPARAM(301, BN_CLICKED), (LPARAM)Check301), "OnControl(0,301,0);");
    // EN_CHANGE is 0x300, printed as 768. EN_UPDATE and EN_SETFOCUS in the lines below are
    // swallowed before any handler sees them.
    EXPECT_EQ(Send(WM_COMMAND, MAKEWPARAM(302, EN_CHANGE), (LPARAM)Edit302), "OnControl(768,302,0);");
    EXPECT_EQ(Send(WM_COMMAND, MAKEWPARAM(302, EN_UPDATE), (LPARAM)Edit302), "");
    EXPECT_EQ(Send(WM_COMMAND, MAKEWPARAM(302, EN_SETFOCUS), (LPARAM)Edit302), "");
    // These codes are passed on as they are, and 3 is not. The choice is made by the number: list
    // codes such as 1 get through even though the sender here is an edit control.
    for (int code : {1, 2, 4, 5, 0x200})
        EXPECT_EQ(Send(WM_COMMAND, MAKEWPARAM(302, code), (LPARAM)Edit302), Format("OnControl(%d,302,0);", code));
    EXPECT_EQ(Send(WM_COMMAND, MAKEWPARAM(302, 3), (LPARAM)Edit302), "");
    // With no control handle in lParam the command comes from a menu (high word 0) or an
    // accelerator (high word 1). Both end in OnMenuCommand with the id alone.
    EXPECT_EQ(Send(WM_COMMAND, MAKEWPARAM(40001, 0), 0), "OnMenuCommand(40001);");
    EXPECT_EQ(Send(WM_COMMAND, MAKEWPARAM(40002, 1), 0), "OnMenuCommand(40002);");
    // A handler's non-zero answer is the result, and nothing follows it.
    W.Result = 5;
    LRESULT r = 0;
    // OnButton answers 5, so OnControl is not called and 5 is what SendMessageA returns.
    EXPECT_EQ(Send(WM_COMMAND, MAKEWPARAM(300, BN_CLICKED), (LPARAM)Push300, &r), "OnButton(300);");
    EXPECT_EQ(r, 5);
    W.Result = 0;
}

TEST_F(DISPATCHFIXTURE, RealClicksReachTheHandlers)
{
    // BM_CLICK makes the button itself send WM_COMMAND to its parent, so this checks that the
    // hand-made messages of the test above match what user32 sends.
    SendMessageA(Push300, BM_CLICK, 0, 0);
    SendMessageA(Help9, BM_CLICK, 0, 0);
    SendMessageA(Check301, BM_CLICK, 0, 0);
    // A click also moves the focus and may activate the window: only the commands count here.
    std::string calls = W.Take();
    std::string commands;
    // Cuts the record at the semicolons and keeps the entries that start with a command name. With
    // "OnSetFocus;OnButton(300);" the first cut ends at 10 and is dropped, the next starts at 11
    // and is kept. An entry ends with a semicolon, so find() succeeds until the text is used up.
    for (size_t pos = 0; pos < calls.size();) {
        size_t end = calls.find(';', pos);
        std::string call = calls.substr(pos, end - pos);
        if (call.rfind("OnButton", 0) == 0 || call.rfind("OnControl", 0) == 0 || call.rfind("OnHelp", 0) == 0)
            commands += call + ";";
        pos = end + 1;
    }
    EXPECT_EQ(commands, "OnButton(300);OnControl(0,300,0);OnHelp;OnControl(0,9,0);OnControl(0,301,0);");
}

TEST_F(DISPATCHFIXTURE, ScrollCodes)
{
    // SB_TOP and SB_BOTTOM are turned into code 4, SB_THUMBPOSITION, with the limit of the range
    // as the position, here 10 and 50. A handler therefore needs no case of its own for the two
    // ends.
    EXPECT_EQ(Send(WM_HSCROLL, MAKEWPARAM(SB_TOP, 0), (LPARAM)Scroll303), "OnScroll(4,303,10);");
    EXPECT_EQ(Send(WM_HSCROLL, MAKEWPARAM(SB_BOTTOM, 0), (LPARAM)Scroll303), "OnScroll(4,303,50);");
    // The end of a scroll carries no new position, so no handler is called.
    EXPECT_EQ(Send(WM_HSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0), (LPARAM)Scroll303), "");
    // For a thumb message the position is the high word of wParam, 33 here. The vertical message
    // is treated like the horizontal one for the same control.
    EXPECT_EQ(Send(WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 33), (LPARAM)Scroll303), "OnScroll(5,303,33);");
    EXPECT_EQ(Send(WM_VSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), (LPARAM)Scroll303), "OnScroll(1,303,0);");
    // The window's own scroll bar: no control, the preset range.
    EXPECT_EQ(Send(WM_VSCROLL, MAKEWPARAM(SB_BOTTOM, 0), 0), "OnScroll(4,-1,100);");
}

TEST_F(DISPATCHFIXTURE, MouseAndWheel)
{
    // The coordinates are signed 16-bit halves of lParam. Read as unsigned, -3 would arrive as
    // 65533, which matters when the mouse is captured and leaves the window. The last number is 1
    // while the left button is held.
    EXPECT_EQ(Send(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(-3, 4)), "OnMouse(200,-3,4,1);");
    EXPECT_EQ(Send(WM_LBUTTONDOWN, 0, MAKELPARAM(5, 6)), "OnMouse(201,5,6,0);");
    EXPECT_EQ(Send(WM_RBUTTONDBLCLK, 0, MAKELPARAM(5, 6)), "OnMouse(206,5,6,0);");
    // The middle button is not reported to OnMouse.
    EXPECT_EQ(Send(WM_MBUTTONDOWN, 0, MAKELPARAM(5, 6)), "");
    POINT origin = {0, 0};
    // Wheel messages carry screen coordinates, unlike the other mouse messages. The point is built
    // from the client origin plus (5,7), so the handler has to get (5,7) back after the
    // conversion.
    ClientToScreen(W.hWnd, &origin);
    LPARAM at = MAKELPARAM(origin.x + 5, origin.y + 7);
    // The last number counts whole wheel notches of 120, and the rest is cut towards zero: -120
    // gives -1, 360 gives 3, and both 60 and -60 give 0. The cast through short and WORD puts -120
    // into the high word as 0xFF88.
    EXPECT_EQ(Send(WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(short)-120), at), "OnMouse(20a,5,7,-1);");
    EXPECT_EQ(Send(WM_MOUSEWHEEL, MAKEWPARAM(0, 60), at), "OnMouse(20a,5,7,0);");
    EXPECT_EQ(Send(WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(short)-60), at), "OnMouse(20a,5,7,0);");
    EXPECT_EQ(Send(WM_MOUSEWHEEL, MAKEWPARAM(0, 360), at), "OnMouse(20a,5,7,3);");
}

TEST_F(DISPATCHFIXTURE, WindowStateMessages)
{
    // Indexed by the WM_SIZING code. The values are bits: 1 left, 2 right, 4 top, 8 bottom. Code 4
    // is the top left corner, so it gives 4+1=5, and code 8, the bottom right, gives 8+2=10.
    const int edges[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
    for (int code = 0; code <= 8; code++) {
        RECT r = {0, 0, 10, 10};
        EXPECT_EQ(Send(WM_SIZING, code, (LPARAM)&r), Format("OnSizing(%d);", edges[code]));
    }
    // The order of these three sends matters. OnRestore comes at the second one because the window
    // was reported minimised just before; the maximise that follows has no such past and gives
    // OnSize alone.
    EXPECT_EQ(Send(WM_SIZE, SIZE_MINIMIZED, 0), "OnMinimize;");
    EXPECT_EQ(Send(WM_SIZE, SIZE_RESTORED, 0), "OnRestore;OnSize;");
    EXPECT_EQ(Send(WM_SIZE, SIZE_MAXIMIZED, 0), "OnSize;");
    EXPECT_EQ(Send(WM_MOVE, 0, 0), "OnMove;");
    // The default processing of an activation focuses the window, and activates it first when it is not the
    // thread's active window (it is not when another program's window took the foreground as it appeared):
    // made active and focused here, so only the sent message is recorded.
    SetActiveWindow(W.hWnd);
    SetFocus(W.hWnd);
    wintest::DrainMessages();
    ASSERT_EQ(GetActiveWindow(), W.hWnd);
    ASSERT_EQ(GetFocus(), W.hWnd);
    EXPECT_EQ(Send(WM_ACTIVATE, WA_CLICKACTIVE, 0), "OnActivate;");
    EXPECT_EQ(Send(WM_ACTIVATE, WA_INACTIVE, 0), "OnDeactivate;");
    EXPECT_EQ(Send(WM_SHOWWINDOW, 1, 0), "OnShow;");
    EXPECT_EQ(Send(WM_SHOWWINDOW, 0, 0), "OnHide;");
    EXPECT_EQ(Send(WM_TIMER, 17, 0), "OnTimer(17);");
    W.Result = 1;  // handled: the default processing would destroy the window
    EXPECT_EQ(Send(WM_CLOSE, 0, 0), "OnClose;");
    W.Result = 0;
    LRESULT r = 0;
    // Erasing is answered with 1 and without a handler call, which tells Windows that the
    // background needs no further erasing.
    EXPECT_EQ(Send(WM_ERASEBKGND, 0, 0, &r), "");
    EXPECT_EQ(r, 1);
    // The query is answered with 1, so the window agrees to the end of the session. The
    // WM_ENDSESSION with wParam 0 that follows means that the session goes on after all, and
    // nothing is called.
    EXPECT_EQ(Send(WM_QUERYENDSESSION, 0, 0, &r), "");
    EXPECT_EQ(r, 1);
    EXPECT_EQ(Send(WM_ENDSESSION, 0, 0), "");
    // The session ends: the default posts a close request.
    EXPECT_EQ(Send(WM_ENDSESSION, 1, 0), "OnEndSession;");
    // The close request is posted and not sent, so it takes a turn of the loop before OnClose
    // runs.
    WINDOW::WinProcessMessages(20);
    EXPECT_NE(W.Take().find("OnClose"), std::string::npos);
    // Not handled, a close request destroys a plain window.
    EXPECT_EQ(W.hWnd, nullptr);
}

TEST_F(DISPATCHFIXTURE, PrivateAndUserMessages)
{
    // Messages from WM_USER up reach OnUserMessage with both parameters unchanged, apart from a
    // few numbers that the window class uses itself, checked below.
    EXPECT_EQ(Send(0x401, 1, 2), "OnUserMessage(401,1,2);");
    EXPECT_EQ(Send(0x500, 3, 4), "OnUserMessage(500,3,4);");
    // Outside a modal loop the end request has no special meaning to a plain window and is
    // delivered like any other user message.
    EXPECT_EQ(Send(WMX_ENDMODAL, 5, 0), "OnUserMessage(4f1,5,0);");
    // This number is taken by the class: it runs OnCreate and does not get to OnUserMessage. The
    // next one, 0x502, is swallowed without a call.
    EXPECT_EQ(Send(0x501, 0, 0), "OnCreate;");
    EXPECT_EQ(Send(0x502, 0, 0), "");
    int id = 0;
    // The id is written through the pointer in wParam, so the sender has to be in the same
    // process. No handler takes part.
    EXPECT_EQ(Send(WMX_GETID, (WPARAM)&id, 0), "");
    EXPECT_EQ(id, 4711);
}

TEST_F(DISPATCHFIXTURE, KeysAreTranslatedBeforeOnKey)
{
    // Delete produces no character, so it is reported at key-down as a special key, code 46.
    EXPECT_EQ(Send(WM_KEYDOWN, VK_DELETE, 0x01530001), "OnKey(46,0);");
    // A letter is silent at key-down because its WM_CHAR follows. Reporting both would give OnKey
    // twice for one press.
    EXPECT_EQ(Send(WM_KEYDOWN, 'A', 0x001E0001), "");
    EXPECT_EQ(Send(WM_CHAR, 'a', 0x001E0001), "OnKey(0,97);");
    // Enter is not reported as a character from WM_CHAR.
    EXPECT_EQ(Send(WM_CHAR, 13, 0x001C0001), "");
}

TEST_F(DISPATCHFIXTURE, Notifications)
{
    LRESULT r = 0;
    EXPECT_EQ(Notify(Tab, TCN_SELCHANGE), "OnControl(-551,304,0);");
    // This one is answered with 1 by the dispatch itself, without asking a handler.
    EXPECT_EQ(Notify(Tab, TCN_SELCHANGING, &r), "");
    EXPECT_EQ(r, 1);
    // Filtering goes by code: a single click is dropped for the tab control and the list view,
    // while double click, return and right click of the list view are passed on.
    EXPECT_EQ(Notify(Tab, NM_CLICK), "");
    EXPECT_EQ(Notify(ListView, NM_DBLCLK), "OnControl(-3,305,0);");
    EXPECT_EQ(Notify(ListView, NM_RETURN), "OnControl(-4,305,0);");
    EXPECT_EQ(Notify(ListView, NM_RCLICK), "OnControl(-5,305,0);");
    EXPECT_EQ(Notify(ListView, LVN_ITEMCHANGED), "OnControl(-101,305,0);");
    EXPECT_EQ(Notify(ListView, NM_CLICK), "");
    EXPECT_EQ(Notify(Tree, TVN_SELCHANGEDA), "OnControl(-402,306,0);");
    // A notification without a header has to be dropped before its code is read, since lParam is
    // the pointer to it.
    EXPECT_EQ(Send(WM_NOTIFY, 0, 0), "");

    NMLISTVIEW column;
    memset(&column, 0, sizeof(column));
    column.hdr = {ListView, 305, (UINT)LVN_COLUMNCLICK};
    // A column click concerns no row, so iItem is -1. The column in iSubItem is what arrives as
    // the value of OnControl, here 3.
    column.iItem = -1;
    column.iSubItem = 3;
    {
        ASSERTWATCH asserts;
        EXPECT_EQ(Send(WM_NOTIFY, 305, (LPARAM)&column), "OnControl(-108,305,3);");
        EXPECT_EQ(asserts.Count(), 0);
    }
    {
        // A row number in a column click breaks the rule and raises the assertion, but the
        // notification is still delivered with the same value. The watch is made anew in this
        // block, so it starts without the reports of the one above.
        ASSERTWATCH asserts;
        column.iItem = 2;
        EXPECT_EQ(Send(WM_NOTIFY, 305, (LPARAM)&column), "OnControl(-108,305,3);");
        EXPECT_TRUE(asserts.Saw("pnm->iItem==-1"));
    }

    NMUPDOWN ud;
    memset(&ud, 0, sizeof(ud));
    ud.hdr = {UpDown, 307, (UINT)UDN_DELTAPOS};
    // The value passed on is the position after the step: 5 plus -2 gives 3.
    ud.iPos = 5;
    ud.iDelta = -2;
    EXPECT_EQ(Send(WM_NOTIFY, 307, (LPARAM)&ud), "OnControl(-722,307,3);");
    // For a tooltip request the value is the address of the notification itself, so the handler
    // can fill in the text. The comparison cuts it to int just as OnControl does when recording.
    NMHDR tip = {UpDown, 307, (UINT)TTN_NEEDTEXTA};
    std::string tipcall = Send(WM_NOTIFY, 307, (LPARAM)&tip);
    EXPECT_EQ(tipcall, Format("OnControl(-520,307,%d);", (int)(LPARAM)&tip));
}

TEST_F(DISPATCHFIXTURE, DroppedFilesArriveInOrder)
{
    // A file list has a zero after each name and one more at its end. The last one is the
    // terminator that the compiler adds to the literal, and sizeof counts it.
    const char names[] = "C:\\a.txt\0C:\\b c.txt\0";
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + sizeof(names) + 1);
    ASSERT_NE(mem, nullptr);
    DROPFILES* df = static_cast<DROPFILES*>(GlobalLock(mem));
    // The names start right behind the header, at the offset given here. fWide is FALSE because
    // they are single-byte characters.
    df->pFiles = sizeof(DROPFILES);
    df->fWide = FALSE;
    memcpy(reinterpret_cast<char*>(df) + sizeof(DROPFILES), names, sizeof(names));
    // Unlocked before the send, so the receiver gets a movable block that nobody holds.
    GlobalUnlock(mem);
    EXPECT_EQ(Send(WM_DROPFILES, (WPARAM)mem, 0), "OnDropFiles(2,C:\\a.txt|C:\\b c.txt);");
}

TEST_F(DISPATCHFIXTURE, DefaultPaintFillsAndReportsHandled)
{
    WINDOW plain(W.hWnd);
    // The qualified name calls the base version directly and not through the virtual table. It
    // answers 1, so the caller does not run the default processing on top.
    EXPECT_EQ(plain.WINDOW::OnPaint(), 1);
}

// ---- window operations -------------------------------------------------------------------------------------

TEST(WINDOW, OperationsOnAChildUseTheParentsClientCoordinates)
{
    RECORDER top;
    ASSERT_TRUE(top.CreateWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, "ops", 100, 100, 300, 200, nullptr, 1,
                                 RecorderClass));
    CONTROL child(top.hWnd, 55, "Static", WS_VISIBLE, 12, 34, 40, 20, "text", 0);
    // The rectangle of a child is relative to the parent's client area. The parent stands at
    // (100,100) on the screen, so screen coordinates could not give 12 and 34.
    RECT r = child.WindowRect();
    EXPECT_EQ(r.left, 12);
    EXPECT_EQ(r.top, 34);
    EXPECT_EQ(r.right - r.left, 40);
    // Move changes the position alone; the size of 40 by 20 has to survive it.
    child.Move(20, 30);
    r = child.WindowRect();
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.top, 30);
    EXPECT_EQ(r.right - r.left, 40);
    EXPECT_EQ(r.bottom - r.top, 20);
    // MoveTo takes edges, not sizes: {1, 2, 11, 22} makes the child 10 wide and 20 high.
    RECT target = {1, 2, 11, 22};
    child.MoveTo(target);
    r = child.WindowRect();
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.bottom, 22);

    EXPECT_TRUE(child.IsChildWindow());
    EXPECT_FALSE(top.IsChildWindow());
    EXPECT_EQ(child.TopLevel(), top.hWnd);
    EXPECT_EQ(child.Parent().hWnd, top.hWnd);
    // For a child window, Owner gives the parent. The test below covers a popup, where the two
    // notions differ.
    EXPECT_EQ(child.Owner().hWnd, top.hWnd);
    EXPECT_EQ(std::string(child.ClassName().Text()), "Static");
    EXPECT_EQ(std::string(child.GetText().Text()), "text");
    child.SetText("changed");
    EXPECT_EQ(std::string(child.GetText().Text()), "changed");

    child.AddStyle(SS_NOTIFY);
    EXPECT_TRUE(GetWindowLongA(child.hWnd, GWL_STYLE) & SS_NOTIFY);
    child.RemoveStyle(SS_NOTIFY);
    EXPECT_FALSE(GetWindowLongA(child.hWnd, GWL_STYLE) & SS_NOTIFY);
    child.Enable(0);
    EXPECT_FALSE(child.IsEnabled());
    child.Enable(1);
    EXPECT_TRUE(child.IsEnabled());
    child.Show(0);
    EXPECT_FALSE(IsWindowVisible(child.hWnd));
    child.Show(1);
    EXPECT_TRUE(IsWindowVisible(child.hWnd));

    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    // Without a window the work area stands in for the rectangle, so code that places something
    // relative to it still gets a usable area.
    RECT none = WINDOW(nullptr).WindowRect();
    EXPECT_TRUE(EqualRect(&none, &work));
}

TEST(WINDOW, OwnerOfAPopupIsItsOwnerWindow)
{
    RECORDER owner;
    ASSERT_TRUE(owner.CreateWindow(WS_OVERLAPPEDWINDOW, "owner", 0, 0, 100, 100, nullptr, 1, RecorderClass));
    RECORDER popup;
    // With WS_POPUP the handle passed as parent becomes the owner. The popup is no child of it, so
    // it is its own top-level window.
    ASSERT_TRUE(popup.CreateWindow(WS_POPUP, "popup", 0, 0, 50, 50, owner.hWnd, 2, RecorderClass));
    EXPECT_EQ(popup.Owner().hWnd, owner.hWnd);
    EXPECT_EQ(popup.TopLevel(), popup.hWnd);
    EXPECT_EQ(owner.Owner().hWnd, nullptr);
}

TEST(WINDOW, ShowOnAMinimisedWindowRestoresItAndKeepsAMaximisedOneMaximised)
{
    // Child windows: they minimise and maximise inside their parent, where no window manager is needed.
    RECORDER top;
    ASSERT_TRUE(top.CreateWindow(WS_OVERLAPPEDWINDOW, "show", 10, 10, 400, 300, nullptr, 1, RecorderClass));
    RECORDER w;
    // The child has a caption frame so that it can be minimised and maximised like a top-level
    // window.
    ASSERT_TRUE(w.CreateWindow(WS_CHILD | WS_OVERLAPPEDWINDOW | WS_VISIBLE, "child", 10, 10, 200, 150, top.hWnd, 2,
                               RecorderClass));
    ShowWindow(w.hWnd, SW_MINIMIZE);
    ASSERT_TRUE(w.IsMinimized());
    w.Show(1);
    EXPECT_FALSE(w.IsMinimized());
    EXPECT_FALSE(w.IsMaximized());
    // The style bit is read instead of IsWindowVisible, because that function also needs visible
    // ancestors and the parent here is never shown.
    EXPECT_TRUE(GetWindowLongA(w.hWnd, GWL_STYLE) & WS_VISIBLE);
    ShowWindow(w.hWnd, SW_MAXIMIZE);
    ASSERT_TRUE(w.IsMaximized());
    // Showing must not undo the maximised state, while it does undo the minimised one.
    w.Show(1);
    EXPECT_TRUE(w.IsMaximized());
    w.Show(0);
    EXPECT_FALSE(GetWindowLongA(w.hWnd, GWL_STYLE) & WS_VISIBLE);
    // A minimised window that is hidden comes back restored.
    ShowWindow(w.hWnd, SW_MINIMIZE);
    // Hiding and showing again goes through the same rule: the window was minimised when hidden,
    // and showing restores it.
    w.Show(0);
    w.Show(1);
    EXPECT_FALSE(w.IsMinimized());
    EXPECT_TRUE(GetWindowLongA(w.hWnd, GWL_STYLE) & WS_VISIBLE);
}

TEST(WINDOW, ZOrderBehindAnotherWindow)
{
    RECORDER top;
    ASSERT_TRUE(top.CreateWindow(WS_OVERLAPPEDWINDOW, "z", 0, 0, 200, 200, nullptr, 1, RecorderClass));
    CONTROL a(top.hWnd, 1, "Static", WS_VISIBLE, 0, 0, 10, 10, "a", 0);
    CONTROL b(top.hWnd, 2, "Static", WS_VISIBLE, 0, 0, 10, 10, "b", 0);
    CONTROL c(top.hWnd, 3, "Static", WS_VISIBLE, 0, 0, 10, 10, "c", 0);
    // With +1 and a reference the window goes directly behind that reference. The order a, b, c
    // becomes a, c, b.
    c.SetZOrder(+1, a.hWnd);
    EXPECT_EQ(GetWindow(a.hWnd, GW_HWNDNEXT), c.hWnd);
    EXPECT_EQ(GetWindow(c.hWnd, GW_HWNDNEXT), b.hWnd);
    // Without a reference, -1 means the bottom: the order is now c, b, a, so c is the first child.
    // The +1 that follows brings a back to the top.
    a.SetZOrder(-1);
    EXPECT_EQ(GetWindow(top.hWnd, GW_CHILD), c.hWnd);
    a.SetZOrder(+1);
    EXPECT_EQ(GetWindow(top.hWnd, GW_CHILD), a.hWnd);
    ASSERTWATCH asserts;
    // A reference window goes together with +1 only. Combined with -1 it raises the assertion.
    b.SetZOrder(-1, a.hWnd);
    EXPECT_TRUE(asserts.Saw("topbottom==+1"));
}

// Asking a window object without a handle for its client area is a caller's error: it is reported,
// and the result is an empty rectangle instead of leftover values.
TEST(WINDOW, ClientRectOfNoWindowIsReported)
{
    ASSERTWATCH asserts;
    WINDOW none;
    RECT r = none.ClientRect();
    EXPECT_TRUE(asserts.Saw("this->hWnd!=HWND_DESKTOP"));
    EXPECT_TRUE(IsRectEmpty(&r));
}

// ---- controls ----------------------------------------------------------------------------------------------

namespace {

// A non-modal dialog that records its notifications.
class RECDIALOG : public DIALOG {
public:
    std::string Calls;
    int Creates = 0;
    // Kept apart from Calls, so a key check is not disturbed by the control notifications that
    // focus changes cause.
    std::string Keys;
    explicit RECDIALOG(int id, HWND parent = nullptr) : DIALOG(id, parent) {}
    int OnCreate() override
    {
        Creates++;
        return 0;
    }
    // Records first and then passes the call to DIALOG, so the dialog behaves as it would without
    // the recorder.
    int OnControl(int code, CONTROL& c, LPARAM value) override
    {
        Calls += Format("OnControl(%d,%d);", code, c.Id);
        return DIALOG::OnControl(code, c, value);
    }
    // Answers 1, which marks the key as handled. A key that the dialog navigation uses up, such as
    // a plain Tab, does not get here.
    int OnKey(KEYEVENT* k) override
    {
        Keys += Format("key(%d,%d);", k->SpecialKey, k->Modifiers);
        return 1;
    }
    int OnUserMessage(UINT msg, WPARAM w, LPARAM l) override
    {
        // Test hooks: set or clear this thread's Ctrl state from inside the loop.
        if (msg == WM_USER + 77 || msg == WM_USER + 78) {
            // Key state belongs to a thread, so it has to be changed from a handler running in the
            // dialog's own thread. The whole table is read first so that Ctrl is the one entry
            // that changes; 0x80 is the bit for "down".
            BYTE state[256];
            GetKeyboardState(state);
            state[VK_CONTROL] = msg == WM_USER + 77 ? 0x80 : 0;
            SetKeyboardState(state);
            return 1;
        }
        return DIALOG::OnUserMessage(msg, w, l);
    }
};

} // namespace

TEST(CONTROL, AttachesByDialogAndIdAndTellsKindsApart)
{
    DIALOG d(IDD_BASIC);
    ASSERT_TRUE(d.IsValid());
    EXPECT_EQ(CONTROL(d.hWnd, IDC_EDIT).Id, IDC_EDIT);
    EXPECT_EQ(CONTROL(d, IDC_EDIT).hWnd, GetDlgItem(d.hWnd, IDC_EDIT));
    // The id -1 selects the given window itself instead of one of its children. An id that does
    // not exist gives an invalid object, without a report.
    EXPECT_EQ(CONTROL(d.hWnd, -1).hWnd, d.hWnd);
    EXPECT_FALSE(CONTROL(d.hWnd, 4444).IsValid());
    EXPECT_TRUE(CONTROL(d.hWnd, IDOK).IsPushButton());
    EXPECT_TRUE(CONTROL(d.hWnd, IDC_APPLY).IsPushButton());
    // Push buttons, check boxes and radio buttons share one window class, so the kinds are told
    // apart by style and have to exclude each other.
    EXPECT_FALSE(CONTROL(d.hWnd, IDC_CHECK).IsPushButton());
    EXPECT_TRUE(CONTROL(d.hWnd, IDC_CHECK).IsCheckBox());
    EXPECT_TRUE(CONTROL(d.hWnd, IDC_RADIO1).IsRadioButton());
    EXPECT_FALSE(CONTROL(d.hWnd, IDC_RADIO1).IsCheckBox());
    EXPECT_TRUE(CONTROL(d.hWnd, IDC_DROPLIST).IsDropdownList());
    EXPECT_FALSE(CONTROL(d.hWnd, IDC_DROPLIST).IsDropdownCombo());
    EXPECT_TRUE(CONTROL(d.hWnd, IDC_DROPCOMBO).IsDropdownCombo());
    // The class name is compared without regard to case. An invalid control belongs to no class,
    // as the next line shows.
    EXPECT_TRUE(CONTROL(d.hWnd, IDC_EDIT).IsClass("EDIT"));
    EXPECT_FALSE(CONTROL(d.hWnd, 4444).IsClass("Edit"));
    EXPECT_TRUE(CONTROL(d.hWnd, IDC_LIST).IsListBox());
}

TEST(CONTROL, WrongComboStyleIsReported)
{
    DIALOG d(IDD_BASIC);
    {
        ASSERTWATCH asserts;
        // The check sits in the constructor, so merely attaching the wrong wrapper is reported. A
        // missing control passes, because the condition accepts an invalid one; the last block
        // relies on that.
        DROPDOWNLIST list(d.hWnd, IDC_DROPCOMBO);
        EXPECT_TRUE(asserts.Saw("this->IsDropdownList() || !this->IsValid()"));
    }
    {
        ASSERTWATCH asserts;
        DROPDOWNCOMBO combo(d.hWnd, IDC_DROPLIST);
        EXPECT_TRUE(asserts.Saw("this->IsDropdownCombo() || !this->IsValid()"));
    }
    {
        ASSERTWATCH asserts;
        DROPDOWNLIST ok(d.hWnd, IDC_DROPLIST);
        DROPDOWNCOMBO missing(d.hWnd, 4444);
        EXPECT_EQ(asserts.Count(), 0);
    }
}

// One list control of the test dialog, and whether it can hold several selections at once.
struct LISTCASE {
    int Id;
    bool Multiple;
};

class LISTS : public testing::TestWithParam<LISTCASE> {};

// Runs the same steps on list boxes and combo boxes, so LISTCONTROL has to hide that they use
// different messages. It needs RECDIALOG as the parent to see the notifications.
TEST_P(LISTS, SelectReportsAndReadsBack)
{
    RECDIALOG d(IDD_BASIC);
    LISTCONTROL list(d.hWnd, GetParam().Id);
    ASSERT_TRUE(list.IsValid());
    list.ResetContent();
    list.AddString("alpha");
    list.AddString("beta");
    list.AddString("gamma");
    // The argument is the rank among the selected entries, not an index in the list. The answer is
    // the index, or -1 when there are not that many selections.
    EXPECT_EQ(list.GetSelected(0), -1);
    // An index of -1 means the selected entry. With nothing selected the text is empty but not
    // null.
    STRING none = list.GetEntryText(-1);
    EXPECT_FALSE(none.IsNull());
    EXPECT_EQ(none.Length(), 0);
    d.Calls.clear();
    // Windows sends no notification when a program changes a selection, so Select has to tell the
    // parent itself. Code 1 is the selection change for list boxes and combo boxes alike.
    list.Select(1);
    EXPECT_EQ(d.Calls, Format("OnControl(1,%d);", GetParam().Id));
    EXPECT_EQ(list.GetSelected(0), 1);
    EXPECT_EQ(std::string(list.GetEntryText(-1).Text()), "beta");
    EXPECT_EQ(std::string(list.GetEntryText(2).Text()), "gamma");
    list.Select(2);
    // With multiple selection, entries 1 and 2 are now both chosen, at ranks 0 and 1. Taking away
    // 1 moves 2 up to rank 0. In a single selection list, choosing 2 has replaced 1, and taking 2
    // away leaves -1.
    if (GetParam().Multiple) {
        EXPECT_EQ(list.GetSelected(0), 1);
        EXPECT_EQ(list.GetSelected(1), 2);
        list.Select(1, 0);
        EXPECT_EQ(list.GetSelected(0), 2);
    } else {
        EXPECT_EQ(list.GetSelected(0), 2);
        EXPECT_EQ(list.GetSelected(1), -1);
        list.Select(2, 0);
        EXPECT_EQ(list.GetSelected(0), -1);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, LISTS,
                         testing::Values(LISTCASE{IDC_LIST, false}, LISTCASE{IDC_MULTILIST, true},
                                         LISTCASE{IDC_DROPLIST, false}, LISTCASE{IDC_DROPCOMBO, false}));

// Setting a check mark by message causes no click notification in Windows. SetCheck adds it, with
// code 0, so a handler sees the change just as after a user's click.
TEST(CONTROL, SetCheckTellsTheParent)
{
    RECDIALOG d(IDD_BASIC);
    CHECKBOX check(d.hWnd, IDC_CHECK);
    check.SetCheck(BST_CHECKED);
    EXPECT_EQ(check.GetCheck(), BST_CHECKED);
    RADIOBUTTON radio(d.hWnd, IDC_RADIO2);
    radio.SetCheck(BST_CHECKED);
    EXPECT_EQ(d.Calls, Format("OnControl(0,%d);OnControl(0,%d);", IDC_CHECK, IDC_RADIO2));
}

TEST(CONTROL, EntryFieldLimitAndSelection)
{
    DIALOG d(IDD_BASIC);
    ENTRYFIELD edit(d.hWnd, IDC_EDIT);
    edit.SetText("abcdef");
    // The end of a selection is exclusive: 1 to 4 marks "bcd".
    edit.SelectText(1, 4);
    DWORD from = 0, to = 0;
    SendMessageA(edit.hWnd, EM_GETSEL, (WPARAM)&from, (LPARAM)&to);
    EXPECT_EQ(from, 1u);
    EXPECT_EQ(to, 4u);
    edit.LimitText(7);
    EXPECT_EQ(SendMessageA(edit.hWnd, EM_GETLIMITTEXT, 0, 0), 7);
}

TEST(CONTROL, ProgressBarIsCreatedVisibleWithRange100)
{
    DIALOG d(IDD_BASIC);
    HWND h;
    {
        PROGRESSBAR bar(d.hWnd, 900, 5, 6, 100, 12);
        ASSERT_TRUE(bar.IsValid());
        h = bar.hWnd;
        EXPECT_EQ(bar.Owned, 1);
        // 0x50000000 is WS_CHILD plus WS_VISIBLE. The mask leaves out the low half, where the
        // class-specific styles are, and the equality also rules out a border or a tab stop.
        EXPECT_EQ((DWORD)GetWindowLongA(h, GWL_STYLE) & 0xFFFF0000u, 0x50000000u);
        EXPECT_EQ(std::string(bar.ClassName().Text()), "msctls_progress32");
        // PBM_GETRANGE returns the upper limit for FALSE and the lower one for TRUE.
        EXPECT_EQ(SendMessageA(h, PBM_GETRANGE, FALSE, 0), 100);
        EXPECT_EQ(SendMessageA(h, PBM_GETRANGE, TRUE, 0), 0);
        bar.SetPos(42);
        EXPECT_EQ(SendMessageA(h, PBM_GETPOS, 0, 0), 42);
        EXPECT_EQ(GetDlgItem(d.hWnd, 900), h);
        // A new control starts with the system font, so the wrapper has to give it the font of its
        // dialog to match the controls of the template.
        EXPECT_EQ(SendMessageA(h, WM_GETFONT, 0, 0), SendMessageA(d.hWnd, WM_GETFONT, 0, 0));
    }
    // The bar created it: it destroys it.
    EXPECT_FALSE(IsWindow(h));
}

TEST(CONTROL, ListBoxInPlaceOfAPlaceholderTakesItsIdPlaceAndZOrder)
{
    DIALOG d(IDD_BASIC);
    HWND placeholder = GetDlgItem(d.hWnd, IDC_BLACKRECT);
    ASSERT_NE(placeholder, nullptr);
    RECT before = CONTROL(d.hWnd, IDC_BLACKRECT).WindowRect();
    // Both neighbours have to be read now, as the constructor below destroys the placeholder. Tab
    // order follows the z-order, so the new control must come to stand between the same two
    // windows.
    HWND prev = GetWindow(placeholder, GW_HWNDPREV);
    HWND next = GetWindow(placeholder, GW_HWNDNEXT);
    ASSERTWATCH asserts;
    LISTBOXCONTROL list(d.hWnd, IDC_BLACKRECT, 0x50210001, IDC_BLACKRECT, "LISTBOX", WS_EX_CLIENTEDGE);
    // Leaves the window to the dialog, which destroys its children along with itself.
    list.Owned = 0;
    EXPECT_EQ(asserts.Count(), 0);
    EXPECT_FALSE(IsWindow(placeholder));
    EXPECT_EQ(GetDlgItem(d.hWnd, IDC_BLACKRECT), list.hWnd);
    EXPECT_EQ(list.ListBox, 1);
    // A list box without LBS_NOINTEGRALHEIGHT rounds its height down to whole lines.
    RECT after = list.WindowRect();
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right, before.right);
    EXPECT_LE(after.bottom, before.bottom);
    EXPECT_EQ(GetWindow(list.hWnd, GW_HWNDPREV), prev);
    EXPECT_EQ(GetWindow(list.hWnd, GW_HWNDNEXT), next);
    EXPECT_EQ(SendMessageA(list.hWnd, WM_GETFONT, 0, 0), SendMessageA(d.hWnd, WM_GETFONT, 0, 0));
}

TEST(CONTROL, CreationFailureIsReported)
{
    DIALOG d(IDD_BASIC);
    ASSERTWATCH asserts;
    // The class is not registered, so the creation fails. The constructor reports it and leaves an
    // invalid object, which the caller can detect with IsValid().
    CONTROL c(d.hWnd, 901, "NoSuchClassAnywhere", WS_VISIBLE, 0, 0, 10, 10, "", 0);
    EXPECT_FALSE(c.IsValid());
    EXPECT_TRUE(asserts.Saw("this->hWnd"));
}

// ---- dialogs -----------------------------------------------------------------------------------------------

TEST(DIALOG, CreatedHiddenWithItsTemplateIdAndOnCreateFromTheLoop)
{
    wintest::DrainMessages();
    RECDIALOG d(IDD_BASIC);
    ASSERT_TRUE(d.IsValid());
    EXPECT_EQ(d.Id, IDD_BASIC);
    EXPECT_EQ(d.Owned, 1);
    // The template id is stored as the window's own id, which lets a second object attached to the
    // bare handle find it as well.
    EXPECT_EQ(GetWindowLongA(d.hWnd, GWL_ID), IDD_BASIC);
    EXPECT_EQ(WINDOW(d.hWnd).Id, IDD_BASIC);
    EXPECT_EQ(std::string(d.ClassName().Text()), "#32770");
    // A new dialog stays hidden until it is run or shown, whatever happens in between.
    EXPECT_FALSE(IsWindowVisible(d.hWnd));
    EXPECT_EQ(d.Creates, 0);
    WINDOW::WinProcessMessages(100);
    EXPECT_EQ(d.Creates, 1);
    WINDOW::WinProcessMessages(100);
    EXPECT_EQ(d.Creates, 1);
}

TEST(DIALOG, MissingTemplateIsReportedAndTemplateZeroMakesNothing)
{
    {
        ASSERTWATCH asserts;
        DIALOG d(9999);
        EXPECT_FALSE(d.IsValid());
        EXPECT_TRUE(asserts.Saw("this->hWnd"));
        // Checked with ASSERT because back() on an empty list is undefined. The last info carries
        // the template id that could not be loaded.
        ASSERT_FALSE(asserts.Infos().empty());
        EXPECT_EQ(asserts.Infos().back(), "9999");
    }
    {
        ASSERTWATCH asserts;
        // Template 0 is a way to make an object without a window, so unlike an unknown id it is
        // not reported.
        DIALOG d(0);
        EXPECT_EQ(d.hWnd, nullptr);
        EXPECT_EQ(asserts.Count(), 0);
    }
}

TEST(DIALOG, DestroyedWithItsObject)
{
    HWND h;
    {
        DIALOG d(IDD_BASIC);
        h = d.hWnd;
        d.Owned = 0;  // a dialog destroys its window whatever Owned says
    }
    EXPECT_FALSE(IsWindow(h));
}

namespace {
// One way to end a modal dialog. Act gets the dialog's window while the loop runs, and Expected is
// what the loop has to return. Name becomes part of the test name, so it must be unique and free
// of blanks.
struct ENDCASE {
    const char* Name;
    std::function<void(HWND)> Act;
    int Expected;
};

// ASSERT_TRUE needs a function without a result and leaves just this one. After a timeout the
// failure is recorded and the caller carries on.
void Visible(HWND h) { ASSERT_TRUE(wintest::WaitFor([&] { return IsWindowVisible(h) != 0; }, 5000)); }
} // namespace

class MODALENDS : public testing::TestWithParam<ENDCASE> {};

TEST_P(MODALENDS, EndsWithTheButtonsId)
{
    DIALOG d(IDD_BASIC);
    std::function<void(HWND)> act = GetParam().Act;
    int result = wintest::RunModalDriven(d, [&](HWND h) {
        Visible(h);
        act(h);
    });
    EXPECT_EQ(result, GetParam().Expected);
    // The window is hidden after the loop but still exists, so the object can be run again.
    EXPECT_FALSE(IsWindowVisible(d.hWnd));
}

// The ways to cancel give 0 and not IDCANCEL, which is 2. The other buttons give their own id.
INSTANTIATE_TEST_SUITE_P(
    Actions, MODALENDS,
    testing::Values(
        ENDCASE{"Escape", [](HWND h) { uidriver::SendKey(h, VK_ESCAPE); }, 0},
        ENDCASE{"Enter", [](HWND h) { uidriver::SendKey(h, VK_RETURN); }, IDOK},
        ENDCASE{"ClickApply", [](HWND h) { uidriver::PressButton(GetDlgItem(h, IDC_APPLY)); }, IDC_APPLY},
        ENDCASE{"ClickOK", [](HWND h) { uidriver::PressButton(GetDlgItem(h, IDOK)); }, IDOK},
        ENDCASE{"ClickCancel", [](HWND h) { uidriver::PressButton(GetDlgItem(h, IDCANCEL)); }, 0},
        ENDCASE{"Close", [](HWND h) { PostMessageA(h, WM_CLOSE, 0, 0); }, 0},
        ENDCASE{"SystemClose", [](HWND h) { PostMessageA(h, WM_SYSCOMMAND, SC_CLOSE, 0); }, 0},
        ENDCASE{"EndModalFromAnotherThread", [](HWND h) { PostMessageA(h, WMX_ENDMODAL, 77, 0); }, 77},
        ENDCASE{"HelpButtonsDoNotEnd",
                [](HWND h) {
                    // The help buttons are pressed first. If one of them ended the loop, its id
                    // would be the result in place of IDC_APPLY.
                    uidriver::PressButton(GetDlgItem(h, IDHELP));
                    uidriver::PressButton(GetDlgItem(h, IDC_OTHERHELP));
                    uidriver::PressButton(GetDlgItem(h, IDC_APPLY));
                },
                IDC_APPLY},
        ENDCASE{"TabThenEnterOnAButton",
                [](HWND h) {
                    // Focus to Apply, then Enter presses it.
                    PostMessageA(h, WM_NEXTDLGCTL, (WPARAM)GetDlgItem(h, IDC_APPLY), TRUE);
                    // Enter presses the button that has the focus, so the result is IDC_APPLY and
                    // not the IDOK that Enter gives in the case above.
                    uidriver::SendKey(h, VK_RETURN);
                },
                IDC_APPLY}),
    [](const testing::TestParamInfo<ENDCASE>& info) { return std::string(info.param.Name); });

TEST(DIALOG, EscapeEndsADialogWithoutCancelButton)
{
    DIALOG d(IDD_PLAIN);
    int result = wintest::RunModalDriven(d, [](HWND h) {
        Visible(h);
        uidriver::SendKey(h, VK_ESCAPE);
    });
    EXPECT_EQ(result, 0);
}

TEST(DIALOG, TabMovesTheFocusAndCtrlTabReachesTheDialog)
{
    RECDIALOG d(IDD_BASIC);
    HWND edit = GetDlgItem(d.hWnd, IDC_EDIT);
    HWND check = GetDlgItem(d.hWnd, IDC_CHECK);
    HWND focusAfterTab = nullptr, focusAfterCtrlTab = nullptr;
    int result = wintest::RunModalDriven(d, [&](HWND h) {
        Visible(h);
        PostMessageA(h, WM_NEXTDLGCTL, (WPARAM)edit, TRUE);
        // The focus change is posted, so it takes effect when the dialog's loop gets to it. A Tab
        // before that would start from another control.
        wintest::WaitFor([&] { return uidriver::FocusOf(h) == edit; }, 3000);
        // The plain Tab needs Ctrl up, whatever key state the thread came in with (once in a clean run it was
        // down before any key of this test).
        PostMessageA(h, WM_USER + 78, 0, 0);
        uidriver::SendKey(h, VK_TAB);
        wintest::WaitFor([&] { return uidriver::FocusOf(h) == check; }, 3000);
        focusAfterTab = uidriver::FocusOf(h);
        // Ctrl is held for this one Tab and released right after it, so that it does not colour
        // any later key.
        PostMessageA(h, WM_USER + 77, 0, 0);
        uidriver::SendKey(h, VK_TAB);
        PostMessageA(h, WM_USER + 78, 0, 0);
        wintest::WaitFor([&] { return !d.Keys.empty(); }, 3000);
        focusAfterCtrlTab = uidriver::FocusOf(h);
        // The loop is ended by hand; 5 is no button's id here but a value to recognise this end
        // by.
        PostMessageA(h, WMX_ENDMODAL, 5, 0);
    });
    EXPECT_EQ(result, 5);
    EXPECT_EQ(focusAfterTab, check);
    // The focus is still on the check box, so Ctrl+Tab did not take part in the navigation. Keys
    // holds that one press alone, which shows that the plain Tab did not reach OnKey.
    EXPECT_EQ(focusAfterCtrlTab, check);
    EXPECT_EQ(d.Keys, Format("key(%d,%d);", VK_TAB, KEYMOD_CTRL));
}

TEST(DIALOG, EndMessageForAnotherWindowDoesNotEndTheLoop)
{
    RECORDER other;
    ASSERT_TRUE(other.CreateWindow(WS_OVERLAPPEDWINDOW, "other", 0, 0, 100, 100, nullptr, 1, RecorderClass));
    DIALOG d(IDD_BASIC);
    int result = wintest::RunModalDriven(d, [&](HWND h) {
        Visible(h);
        // Three end requests with different values go to another window, to a child of the dialog
        // and to the dialog itself. A loop that looked at the message number alone would return 5
        // or 6 instead of 7.
        PostMessageA(other.hWnd, WMX_ENDMODAL, 5, 0);
        PostMessageA(GetDlgItem(h, IDC_EDIT), WMX_ENDMODAL, 6, 0);
        wintest::WaitFor([&] { return other.Calls.find("OnUserMessage(4f1,5") != std::string::npos; }, 3000);
        PostMessageA(h, WMX_ENDMODAL, 7, 0);
    });
    EXPECT_EQ(result, 7);
    EXPECT_NE(other.Calls.find("OnUserMessage(4f1,5,0)"), std::string::npos);
}

TEST(DIALOG, RunModalDisablesItsOwnerWhileRunning)
{
    RECORDER owner;
    ASSERT_TRUE(owner.CreateWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, "owner", 0, 0, 300, 300, nullptr, 1,
                                   RecorderClass));
    DIALOG d(IDD_BASIC, owner.hWnd);
    // Starts as true, so the test fails if the driver did not run and the variable was never set.
    bool enabledDuring = true;
    int result = wintest::RunModalDriven(d, [&](HWND h) {
        Visible(h);
        enabledDuring = IsWindowEnabled(owner.hWnd) != 0;
        PostMessageA(h, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(enabledDuring);
    EXPECT_TRUE(IsWindowEnabled(owner.hWnd));

    // An owner that an outer loop disabled stays disabled for it.
    EnableWindow(owner.hWnd, FALSE);
    // The owner is already disabled when this second run starts. The loop has to remember that and
    // not enable it at the end, or an outer modal loop would lose its hold on the owner.
    result = wintest::RunModalDriven(d, [&](HWND h) {
        Visible(h);
        PostMessageA(h, WM_CLOSE, 0, 0);
    });
    EXPECT_FALSE(IsWindowEnabled(owner.hWnd));
}

TEST(DIALOG, KeepVisibilityLeavesTheWindowAsItIs)
{
    DIALOG d(IDD_BASIC);
    bool visibleDuring = true;
    int result = wintest::RunModalDriven(
        d,
        [&](HWND h) {
            // There is no event to wait for when a window is expected to stay hidden, so the loop
            // is given some time to show it by mistake.
            Sleep(50);
            visibleDuring = IsWindowVisible(h) != 0;
            PostMessageA(h, WMX_ENDMODAL, 3, 0);
        },
        1);
    EXPECT_EQ(result, 3);
    EXPECT_FALSE(visibleDuring);
    ShowWindow(d.hWnd, SW_SHOW);
    // The opposite case: shown beforehand, the dialog is still visible after the loop, where a
    // normal run would have hidden it.
    result = wintest::RunModalDriven(d, [](HWND h) { PostMessageA(h, WMX_ENDMODAL, 4, 0); }, 1);
    EXPECT_EQ(result, 4);
    EXPECT_TRUE(IsWindowVisible(d.hWnd));
}

TEST(DIALOG, ControlEightHundredKeepsTheDialogManagerFromSettingTheFocus)
{
    // Starts from no focus at all, so a focus found afterwards was set by creating the dialog.
    SetFocus(nullptr);
    DIALOG plain(IDD_PLAIN);
    EXPECT_EQ(GetFocus(), GetDlgItem(plain.hWnd, IDC_EDIT));
    SetFocus(nullptr);
    DIALOG marked(IDD_NOFOCUS);
    HWND focus = GetFocus();
    EXPECT_NE(focus, GetDlgItem(marked.hWnd, IDC_EDIT));
    // Wider than the check above: the focus may be on none of the dialog's controls, not just off
    // the edit field.
    EXPECT_FALSE(focus && IsChild(marked.hWnd, focus));
}

TEST(DIALOG, HookThatTakesDestroyStillLetsTheObjectSeeIt)
{
    struct HOOKDIALOG : DIALOG {
        int Destroys = 0;
        int Commands = 0;
        // Counts the commands that get past the hook, while the hook itself claims WM_COMMAND and
        // WM_DESTROY by answering 1.
        HOOKDIALOG() : DIALOG(IDD_BASIC) {}
        int OnDestroy() override { return ++Destroys, 0; }
        int OnButton(int id) override { return ++Commands, DIALOG::OnButton(id); }
        static LRESULT CALLBACK TakeAll(HWND, UINT msg, WPARAM, LPARAM)
        {
            return (msg == WM_DESTROY || msg == WM_COMMAND) ? 1 : 0;
        }
    } d;
    d.Hook = HOOKDIALOG::TakeAll;
    SendMessageA(GetDlgItem(d.hWnd, IDC_APPLY), BM_CLICK, 0, 0);
    // A command that the hook takes does not reach the handler. Destruction is the exception,
    // since the object has to learn that its window is gone.
    EXPECT_EQ(d.Commands, 0);
    d.Destroy();
    EXPECT_EQ(d.Destroys, 1);
    // The hook is dropped with the window, so it would have to be set again for a new one.
    EXPECT_EQ(d.Hook, nullptr);
}

TEST(DIALOG, CentredOnTheWorkAreaOrOverAVisibleReference)
{
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    DIALOG d(IDD_BASIC);
    RECT r = d.WindowRect();
    int w = r.right - r.left, h = r.bottom - r.top;
    // Half of the free space goes to the left. In a work area from 0 to 1000, a dialog 300 wide
    // starts at 350. The integer division has to match the one in the code under test.
    EXPECT_EQ(r.left, work.left + ((work.right - work.left) - w) / 2);
    EXPECT_EQ(r.top, work.top + ((work.bottom - work.top) - h) / 2);

    RECORDER reference;
    ASSERT_TRUE(reference.CreateWindow(WS_POPUP | WS_VISIBLE, "ref", 100, 120, 700, 600, nullptr, 1, RecorderClass));
    d.Center(reference.hWnd);
    r = d.WindowRect();
    // Centred over a reference 700 wide at 100, a dialog 300 wide starts at 100+200=300.
    EXPECT_EQ(r.left, 100 + (700 - w) / 2);
    EXPECT_EQ(r.top, 120 + (600 - h) / 2);
    // A hidden reference counts as none.
    reference.Show(0);
    d.Center(reference.hWnd);
    r = d.WindowRect();
    EXPECT_EQ(r.left, work.left + ((work.right - work.left) - w) / 2);

    // A dialog made over a visible parent is centred over it.
    reference.Show(1);
    DIALOG over(IDD_PLAIN, reference.hWnd);
    RECT o = over.WindowRect();
    EXPECT_EQ(o.left, 100 + (700 - (o.right - o.left)) / 2);
}

TEST(DIALOG, LargerThanTheDesktopIsPlacedAtTheOrigin)
{
    DIALOG d(IDD_HUGE);
    RECT r = d.WindowRect();
    // Centring would give a negative position, for example -100 for a width of 1200 in 1000, and
    // put the caption out of reach. The origin is used instead.
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
}

TEST(DIALOG, CenteringOverOwnChildIsReported)
{
    DIALOG d(IDD_BASIC);
    // A hidden reference counts as none, so the dialog has to be visible for its button to be
    // looked at as a reference.
    d.Show(1);
    ASSERTWATCH asserts;
    d.Center(GetDlgItem(d.hWnd, IDOK));
    EXPECT_TRUE(asserts.Saw("!is_child"));
}

TEST(DIALOG, DesktopRectOfOneMonitorIsTheWorkArea)
{
    wintest::LOGWATCH log;
    RECT r = WINDOW::GetDesktopRect();
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    // The work area is the expected answer for a single monitor alone. With more of them just the
    // log line below is checked, against whatever was returned.
    if (GetSystemMetrics(SM_CMONITORS) <= 1) {
        EXPECT_TRUE(EqualRect(&r, &work));
        EXPECT_TRUE(log.Has("WINDOW::GetDesktopRect detected 1 monitors"));
    }
    EXPECT_TRUE(log.Has(Format("WINDOW::GetDesktopRect return (%d %d %d %d)", (int)r.left, (int)r.top, (int)r.right,
                               (int)r.bottom)));
}

TEST(DIALOG, FocusFirstControlSkipsStaticsDisabledUncheckedAutoRadiosAndHiddenControls)
{
    DIALOG d(IDD_FOCUS);
    d.Show(1);
    EXPECT_EQ(d.FocusFirstControl(), IDC_FOCUS_EDIT);
    EXPECT_EQ(GetFocus(), GetDlgItem(d.hWnd, IDC_FOCUS_EDIT));
    // The chosen radio button of a group is a candidate.
    SendMessageA(GetDlgItem(d.hWnd, IDC_FOCUS_RADIO), BM_SETCHECK, BST_CHECKED, 0);
    // The checked radio button now comes before the edit field, so the first candidate in order
    // wins.
    EXPECT_EQ(d.FocusFirstControl(), IDC_FOCUS_RADIO);
    EXPECT_EQ(GetFocus(), GetDlgItem(d.hWnd, IDC_FOCUS_RADIO));
    // Nothing to focus: 0.
    SendMessageA(GetDlgItem(d.hWnd, IDC_FOCUS_RADIO), BM_SETCHECK, BST_UNCHECKED, 0);
    // The radio button is unchecked again and the remaining two candidates are disabled, which
    // leaves nothing to focus.
    EnableWindow(GetDlgItem(d.hWnd, IDC_FOCUS_EDIT), FALSE);
    EnableWindow(GetDlgItem(d.hWnd, IDOK), FALSE);
    EXPECT_EQ(d.FocusFirstControl(), 0);
}

// ---- the pump ----------------------------------------------------------------------------------------------

TEST(PUMP, ProcessMessagesReportsTheUnusedCount)
{
    RECORDER w;
    ASSERT_TRUE(w.CreateWindow(WS_OVERLAPPEDWINDOW, "pump", 0, 0, 100, 100, nullptr, 1, RecorderClass));
    wintest::DrainMessages();
    w.Take();
    PostMessageA(w.hWnd, WM_USER + 1, 1, 0);
    PostMessageA(w.hWnd, WM_USER + 1, 2, 0);
    // The argument is the number of messages that may be handled. With 0 nothing is dispatched,
    // and the two posted messages stay in the queue.
    EXPECT_EQ(WINDOW::WinProcessMessages(0), 0);
    EXPECT_EQ(w.Take(), "");
    // Two of five are used, so 3 is returned. A result above zero therefore means that the queue
    // ran empty.
    EXPECT_EQ(WINDOW::WinProcessMessages(5), 3);
    EXPECT_EQ(w.Take(), "OnUserMessage(401,1,0);OnUserMessage(401,2,0);");
    EXPECT_EQ(WINDOW::WinProcessMessages(5), 5);
}

TEST(PUMP, WaitForSingleObjectKeepsWindowsAlive)
{
    RECORDER w;
    ASSERT_TRUE(w.CreateWindow(WS_OVERLAPPEDWINDOW, "wait", 0, 0, 100, 100, nullptr, 1, RecorderClass));
    wintest::DrainMessages();
    w.Take();
    // Manual-reset events stay set after a successful wait, so this one can be waited for twice.
    HANDLE set = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    HANDLE unset = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(WINDOW::WinWaitForSingleObject(set, 0), 1);
    EXPECT_EQ(WINDOW::WinWaitForSingleObject(set, INFINITE), 1);
    EXPECT_EQ(WINDOW::WinWaitForSingleObject(unset, 0), 0);
    // A message that arrives during the wait is dispatched from inside it.
    wintest::LOGWATCH log;
    // Posted before the wait, so it is in the queue when the wait begins. The result is still 0:
    // handling a message does not count as the object being signalled.
    PostMessageA(w.hWnd, WM_USER + 2, 0, 0);
    EXPECT_EQ(WINDOW::WinWaitForSingleObject(unset, 50), 0);
    EXPECT_EQ(w.Take(), "OnUserMessage(402,0,0);");
    EXPECT_TRUE(log.Has("WINDOW::WinWaitForSingleObject dispatch msg= 0402"));
    EXPECT_TRUE(log.Has("WINDOW::WinWaitForSingleObject finished"));
    // An event set by another thread while waiting.
    HANDLE t = reinterpret_cast<HANDLE>(OSYS::CreateThread(
        [](void* e) -> unsigned {
            Sleep(30);
            SetEvent(static_cast<HANDLE>(e));
            return 0;
        },
        unset));
    EXPECT_EQ(WINDOW::WinWaitForSingleObject(unset, 10000), 1);
    EXPECT_TRUE(OSYS::WaitThread(t, 10000));
    CloseHandle(set);
    CloseHandle(unset);
    ASSERTWATCH asserts;
    // Waiting on a null handle fails. That is reported and answered with 0, the same as a timeout.
    EXPECT_EQ(WINDOW::WinWaitForSingleObject(nullptr, 0), 0);
    EXPECT_TRUE(asserts.Saw("rc"));
}

// ---- requests from another thread --------------------------------------------------------------------------

namespace {
// What the worker needs. It points into the stack of the test, so the worker has to be finished
// before the test returns.
struct WORKJOB {
    HWND Dialog;
    PROGRESSBAR* Bar;
};

// Runs in its own thread. Its requests are messages sent to windows of the main thread, so each
// one blocks here until that thread serves it. The OK click is posted, which lets the worker go on
// while the loop ends.
unsigned Worker(void* p)
{
    WORKJOB* job = static_cast<WORKJOB*>(p);
    CONTROL(job->Dialog, IDC_EDIT).SetText("from the worker");
    CHECKBOX(job->Dialog, IDC_CHECK).SetCheck(BST_CHECKED);
    CONTROL(job->Dialog, IDC_APPLY).Enable(0);
    job->Bar->SetPos(60);
    // Reading the text back also goes through the main thread. The dialog is closed from here only
    // if the text has arrived.
    STRING seen = CONTROL(job->Dialog, IDC_EDIT).GetText();
    if (seen == "from the worker")
        PostMessageA(job->Dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), (LPARAM)GetDlgItem(job->Dialog, IDOK));
    // After the page's loop: a last request while the main thread waits for this thread.
    Sleep(50);
    // Served from inside WaitThread: if that wait did not handle sent messages, the two threads
    // would wait for each other.
    CONTROL(job->Dialog, IDC_LABEL).SetText("done");
    return 0;
}
} // namespace

TEST(THREADS, RequestsFromAWorkerAreServedByTheLoopAndWhileWaitingForIt)
{
    RECDIALOG d(IDD_BASIC);
    PROGRESSBAR bar(d.hWnd, 901, 5, 5, 100, 10);
    WORKJOB job = {d.hWnd, &bar};
    OSHANDLE thread = nullptr;
    int result = wintest::RunModalDriven(d, [&](HWND h) {
        Visible(h);
        // Started once the dialog is visible, so the requests meet a running loop.
        thread = OSYS::CreateThread(Worker, &job);
    });
    EXPECT_EQ(result, IDOK);
    ASSERT_NE(thread, nullptr);
    // Has to come before the checks below: the label is written after the loop has ended, and job
    // and bar must outlive the worker.
    EXPECT_TRUE(OSYS::WaitThread(thread, 10000));
    EXPECT_EQ(std::string(CONTROL(d.hWnd, IDC_EDIT).GetText().Text()), "from the worker");
    EXPECT_EQ(CONTROL(d.hWnd, IDC_CHECK).GetCheck(), BST_CHECKED);
    EXPECT_FALSE(CONTROL(d.hWnd, IDC_APPLY).IsEnabled());
    EXPECT_EQ(SendMessageA(bar.hWnd, PBM_GETPOS, 0, 0), 60);
    EXPECT_EQ(std::string(CONTROL(d.hWnd, IDC_LABEL).GetText().Text()), "done");
    // The check mark set by the worker caused the same notification to the dialog as one set in
    // the main thread.
    EXPECT_NE(d.Calls.find(Format("OnControl(0,%d);", IDC_CHECK)), std::string::npos);
}

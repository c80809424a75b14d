// The mail dialog, driven as a user would: the fields it shows, a text too short to send, a mail that goes
// out (to our scripted server) and one that fails, with the boxes each case shows.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "comm/email.h"
#include "core/win.h"
#include "tests/comm/commtest.h"
#include "tests/driver/uidriver.h"

namespace {

// Also the caption of the boxes that report the result, so the caption alone does not tell a box
// from the dialog.
const char* kTitle = "Mail dialog test";

// "#32770" is the window class Windows gives to dialogs, message boxes included. The result is
// null when the dialog has not appeared in time.
HWND WaitDialog()
{
    return uidriver::WaitTopWindow(GetCurrentProcessId(), "#32770", kTitle, 10000);
}

std::string Text(HWND dialog, int id) { return uidriver::WindowText(GetDlgItem(dialog, id)); }
bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != 0; }

// Runs the dialog on this thread while script drives it from another.
int Drive(EMAIL& mail, const std::function<void(HWND)>& script)
{
    // ShowSendDialog does not return until the dialog is closed, so the script needs its own
    // thread, started beforehand and waiting for the window. The captures by reference hold
    // because the thread is joined before Drive returns.
    std::thread driver([&] {
        HWND dialog = WaitDialog();
        if (!dialog) {
            ADD_FAILURE() << "the mail dialog did not appear";
            return;
        }
        script(dialog);
        // Closing the dialog here lets ShowSendDialog return. This is also reached when an ASSERT
        // in the script fails, as that leaves only the script's own function. A script may have
        // closed the dialog itself, hence the check.
        if (IsWindow(dialog))
            uidriver::ClickButtonId(dialog, IDCANCEL);
    });
    int sent = mail.ShowSendDialog(2090, kTitle);
    driver.join();
    return sent;
}

// Looks every 20 ms, so 10000 gives 500 tries, and once more after the last sleep.
bool WaitFor(const std::function<bool()>& pred, int ms = 10000)
{
    for (int i = 0; i < ms / 20; i++) {
        if (pred())
            return true;
        Sleep(20);
    }
    return pred();
}

// A message box with the caption; the mail dialog itself, which may carry the same caption, is passed over.
bool WaitBox(HWND dialog, const char* caption, uidriver::MessageBoxInfo* box)
{
    // 1000 tries with 20 ms between them, about 20 s in all.
    for (int i = 0; i < 1000; i++) {
        for (HWND h : uidriver::TopWindows(GetCurrentProcessId(), "#32770", caption))
            if (h != dialog) {
                *box = uidriver::ReadMessageBox(h);
                return true;
            }
        Sleep(20);
    }
    return false;
}

// Returns void because ASSERT_TRUE requires it. When the box is missing, only this function ends
// and the calling script goes on.
void AnswerBox(HWND dialog, const char* caption, const std::string& expectedtext)
{
    uidriver::MessageBoxInfo box;
    ASSERT_TRUE(WaitBox(dialog, caption, &box)) << caption;
    EXPECT_EQ(box.Text, expectedtext);
    uidriver::ClickButton(box.Hwnd, "OK");
    // Waits for the box to go, so that a later search for the same caption cannot find it again.
    uidriver::WaitWindowGone(box.Hwnd, 5000);
}

} // namespace

TEST(MailDialog, ShowsTheMailAndSendsNothingTooShort)
{
    // Runs although no mail is expected: its connection count shows that nothing was even tried.
    commtest::FAKESMTP server(commtest::SMTPSCRIPT{});
    EMAIL mail("me@orvex.example", "you@orvex.example", "Subject line", "Body text", server.Address().c_str());
    int sent = Drive(mail, [](HWND d) {
        EXPECT_EQ(Text(d, 1001), "you@orvex.example");
        // The receiver is fixed by the program; the user can read it but not change it.
        EXPECT_TRUE(GetWindowLongA(GetDlgItem(d, 1001), GWL_STYLE) & ES_READONLY);
        EXPECT_EQ(Text(d, 1002), "me@orvex.example");
        EXPECT_EQ(Text(d, 1003), "Subject line");
        EXPECT_EQ(Text(d, 1004), "Body text");
        EXPECT_EQ(Text(d, IDCANCEL), "Cancel");
        // Three characters are too few to send. Pressing the button then leads to "Done" with the
        // send button disabled and no connection made.
        uidriver::SetText(GetDlgItem(d, 1004), "abc");
        uidriver::ClickButtonId(d, 1009);
        EXPECT_TRUE(WaitFor([&] { return Text(d, IDCANCEL) == "Done"; }));
        EXPECT_FALSE(Enabled(d, 1009));
        EXPECT_TRUE(Enabled(d, IDCANCEL));
    });
    EXPECT_EQ(sent, 0);
    EXPECT_EQ(server.Connections(), 0);
}

TEST(MailDialog, SendsWhatTheUserTyped)
{
    commtest::FAKESMTP server(commtest::SMTPSCRIPT{});
    EMAIL mail("me@orvex.example", "you@orvex.example", "Subject", "Body", server.Address().c_str());
    int sent = Drive(mail, [](HWND d) {
        // Replaces the sender given to the constructor. The envelope checked below must carry the
        // typed address, so the fields are read again when the button is pressed.
        uidriver::SetText(GetDlgItem(d, 1002), "typed@orvex.example");
        uidriver::SetText(GetDlgItem(d, 1004), "Why I leave: no time.");
        uidriver::ClickButtonId(d, 1009);
        // The boxes come in this order: the first holds up the sending until it is answered, the
        // second reports the result. Left unanswered, either would keep the dialog from reaching
        // "Done".
        AnswerBox(d, "Internet Connection", "Please press OK when an Internet connection is available");
        AnswerBox(d, kTitle, "Your mail has been sent. Thank you!");
        EXPECT_TRUE(WaitFor([&] { return Text(d, IDCANCEL) == "Done"; }));
        EXPECT_EQ(Text(d, 1005), "Your mail has been sent. Thank you!");
    });
    EXPECT_EQ(sent, 1);
    std::vector<std::string> c = server.Commands();
    ASSERT_GE(c.size(), 2u);
    EXPECT_EQ(c[1], "MAIL FROM:<typed@orvex.example>");
    bool found = false;
    // The headers come first in the data, so the line is searched for and not expected at a fixed
    // index.
    for (const std::string& l : server.DataLines())
        found = found || l == "Why I leave: no time.";
    EXPECT_TRUE(found);
}

TEST(MailDialog, AFailureIsShownAndSendCanBePressedAgain)
{
    std::string host = "127.0.0.1:" + std::to_string(commtest::ClosedPort());
    EMAIL mail("me@orvex.example", "you@orvex.example", "Subject", "Some feedback", host.c_str());
    int sent = Drive(mail, [](HWND d) {
        uidriver::ClickButtonId(d, 1009);
        AnswerBox(d, "Internet Connection", "Please press OK when an Internet connection is available");
        uidriver::MessageBoxInfo box;
        // Not AnswerBox, which compares the whole text: this one contains the system's error
        // details, so only its beginning and the advice to try again are checked.
        ASSERT_TRUE(WaitBox(d, kTitle, &box));
        EXPECT_EQ(box.Text.rfind("An error occurred (No response. (", 0), 0u) << box.Text;
        EXPECT_NE(box.Text.find("Please try the send button again"), std::string::npos) << box.Text;
        uidriver::ClickButton(box.Hwnd, "OK");
        // After a failure the send button is usable again, unlike after a text that was too short.
        EXPECT_TRUE(WaitFor([&] { return Enabled(d, 1009) && Text(d, IDCANCEL) == "Done"; }));
        EXPECT_EQ(Text(d, 1005).rfind("Error: No response. (", 0), 0u) << Text(d, 1005);
    });
    EXPECT_EQ(sent, 0);
}

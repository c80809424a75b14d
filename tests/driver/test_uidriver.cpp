// The UI driver against its own fixture program: starting, environment and folder, exit codes, the bound on
// waits, the clean-up of a stray process, message boxes, and a form driven by text, keys and buttons.
#include <gtest/gtest.h>

#include <ostream>

#include "tests/driver/uidriver.h"

using namespace uidriver;

namespace {

// Bound in milliseconds for the waits that should succeed. A wait returns as soon as its condition
// holds, so a large value costs time only when a test fails.
const DWORD Bound = 15000;

std::string Fixture() { return JoinPath(ModuleDir(), "uifixture.exe"); }

TEST(UiDriver, StartOfMissingProgramFailsWithReason)
{
    Process p;
    EXPECT_FALSE(p.Start(JoinPath(ModuleDir(), "no_such_program.exe"), {}));
    EXPECT_FALSE(p.IsStarted());
    // Only the start of the message is compared: the system's own wording, which follows the error
    // number, depends on the language of the machine.
    EXPECT_NE(p.Error().find("CreateProcessA failed"), std::string::npos) << p.Error();
}

TEST(UiDriver, ExitCodeWorkFolderEnvironmentAndCommandLine)
{
    // Declared before the Process and therefore destroyed after it: a program that still runs is
    // ended before the folder it uses is removed.
    ScratchDir dir("driverinfo");
    ASSERT_FALSE(dir.Path().empty());
    StartOptions o;
    o.Program = Fixture();
    // The line names the bare "uifixture.exe" while Program holds the full path, so the comparison
    // below shows that the program sees the line exactly as given.
    o.CommandLine = MakeCommandLine("uifixture.exe", {"info", dir.Path("info.txt"), "ORVEX_DRIVER_PROBE"});
    o.WorkDir = dir.Path();
    o.Env = {{"ORVEX_DRIVER_PROBE", "value with blanks"}};
    Process p;
    ASSERT_TRUE(p.Start(o)) << p.Error();
    // A start value that differs from the expected 0, so that the check below proves WaitExit
    // wrote the code.
    DWORD code = 1234;
    ASSERT_TRUE(p.WaitExit(Bound, &code));
    EXPECT_EQ(0u, code);
    std::string info = dir.Read("info.txt");
    EXPECT_EQ(dir.Path() + "\nvalue with blanks\n" + o.CommandLine, info);

    // The same object is used again: Start first releases the handle of the program that has
    // ended.
    ASSERT_TRUE(p.Start(Fixture(), {"exit", "42"}));
    ASSERT_TRUE(p.WaitExit(Bound, &code));
    EXPECT_EQ(42u, code);
}

TEST(UiDriver, WaitsAreBoundedAndAStrayProcessIsEnded)
{
    HANDLE watch = nullptr;
    {
        Process p;
        ASSERT_TRUE(p.Start(Fixture(), {"sleep"}));
        // A second handle, with the right to wait only. The destructor of p closes its own handle,
        // so the end of the program can be observed afterwards only through this one.
        ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), p.Handle(), GetCurrentProcess(), &watch, SYNCHRONIZE, FALSE, 0));
        EXPECT_FALSE(p.WaitExit(100));
        // The program shows no dialog and keeps running, so this wait has to end through its bound
        // of 100 ms and not through &p.
        EXPECT_EQ(nullptr, WaitTopWindow(p.Id(), "#32770", nullptr, 100, &p));
        EXPECT_TRUE(p.IsRunning());
    }
    // Leaving the block ran the destructor, which ends the program; a process handle becomes
    // signalled once its process has ended.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(watch, 5000));
    CloseHandle(watch);
}

TEST(UiDriver, WindowWaitEndsWhenTheProcessEnds)
{
    Process p;
    ASSERT_TRUE(p.Start(Fixture(), {"exit", "3"}));
    ULONGLONG start = GetTickCount64();
    EXPECT_EQ(nullptr, WaitTopWindow(p.Id(), "#32770", nullptr, 60000, &p));
    // Well below the bound: the wait noticed that the process had gone.
    EXPECT_LT(GetTickCount64() - start, 30000u);
}

struct BoxCase {
    const char* Answer;
    DWORD ExitCode;
};

// GoogleTest finds this overload by the argument's type and prints the answer in its messages
// instead of the raw bytes of the struct.
void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.Answer; }

class UiDriverMessageBox : public testing::TestWithParam<BoxCase> {};

TEST_P(UiDriverMessageBox, ReadsTheBoxAndAnswersIt)
{
    Process p;
    ASSERT_TRUE(p.Start(Fixture(), {"msgbox", "Driver Caption", "Line one\nline two?"}));
    MessageBoxInfo box;
    ASSERT_TRUE(WaitMessageBox(p, Bound, &box, "Driver*"));
    EXPECT_EQ("Driver Caption", box.Caption);
    EXPECT_EQ("Line one\nline two?", box.Text);
    // The buttons are compared without mnemonics, so a button whose text is "&Yes" is listed as
    // "Yes".
    EXPECT_EQ((std::vector<std::string>{"Yes", "No"}), box.Buttons);
    // "Yes" and "&Yes" reach the same button, because FindChild strips the mnemonics from both the
    // wanted text and the button's text.
    ASSERT_TRUE(AnswerMessageBox(box, GetParam().Answer));
    DWORD code = 0;
    ASSERT_TRUE(p.WaitExit(Bound, &code));
    EXPECT_EQ(GetParam().ExitCode, code);
}

INSTANTIATE_TEST_SUITE_P(Answers, UiDriverMessageBox,
                         testing::Values(BoxCase{"Yes", IDYES}, BoxCase{"&Yes", IDYES}, BoxCase{"No", IDNO},
                                         BoxCase{"&No", IDNO}));

TEST(UiDriver, ExitWithoutBoxTellsABoxApart)
{
    Process quiet;
    ASSERT_TRUE(quiet.Start(Fixture(), {"exit", "5"}));
    DWORD code = 0;
    EXPECT_TRUE(WaitExitWithoutBox(quiet, Bound, &code));
    EXPECT_EQ(5u, code);

    Process asking;
    ASSERT_TRUE(asking.Start(Fixture(), {"msgbox", "Unexpected", "Why?"}));
    MessageBoxInfo box;
    // The box ends the wait early. The program is not answered and still runs; the destructor of
    // asking ends it.
    EXPECT_FALSE(WaitExitWithoutBox(asking, Bound, &code, &box));
    EXPECT_EQ("Unexpected", box.Caption);
    EXPECT_EQ("Why?", box.Text);
}

TEST(UiDriver, CaptionPatternSelectsTheBox)
{
    Process p;
    ASSERT_TRUE(p.Start(Fixture(), {"msgbox", "Driver Caption", "text"}));
    MessageBoxInfo box;
    ASSERT_TRUE(WaitMessageBox(p, Bound, &box, "Driver Caption"));
    EXPECT_TRUE(TopWindows(p.Id(), "#32770", "Other*").empty());
    // Without a '*' the pattern must equal the whole caption, so "Driver" does not match "Driver
    // Caption".
    EXPECT_TRUE(TopWindows(p.Id(), "#32770", "Driver").empty());
    // No button has this text, so the call fails before it posts anything, and the box stays open
    // for the next answer.
    EXPECT_FALSE(AnswerMessageBox(box, "Maybe", 100));
    EXPECT_TRUE(AnswerMessageBox(box, "No"));
}

// The form: text set into the first field, Tab to the second, typed keys there, then Enter or Escape.
struct FormCase {
    // Also becomes the last part of the test's name, so it must be unique here and hold only
    // letters, digits or underscores.
    const char* Name;
    UINT Key;          // VK_RETURN, VK_ESCAPE, or 0 for a button
    // Looked at only when Key is 0; null then means cancelling by control id.
    const char* Button;
    DWORD ExitCode;
    const char* Written;  // null: no file
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.Name; }

class UiDriverForm : public testing::TestWithParam<FormCase> {};

TEST_P(UiDriverForm, FillsFieldsAndCloses)
{
    const FormCase& c = GetParam();
    ScratchDir dir("driverform");
    Process p;
    ASSERT_TRUE(p.Start(Fixture(), {"form", dir.Path("form.txt")}));
    HWND form = WaitTopWindow(p.Id(), "#32770", "Driver Form", Bound, &p);
    ASSERT_NE(nullptr, form);
    HWND first = GetDlgItem(form, 101);
    HWND second = GetDlgItem(form, 102);
    ASSERT_NE(nullptr, first);
    ASSERT_TRUE(SetText(first, "alpha beta"));
    EXPECT_EQ("alpha beta", WindowText(first));
    // Setting the text does not move the focus. The Tab below counts on starting from the first
    // field.
    EXPECT_EQ(first, FocusOf(form));
    ASSERT_TRUE(SendKey(form, VK_TAB));
    // Keys are posted: wait (bounded) until the focus has moved. It is looked at once per round: the form's
    // thread has no focus at all for a moment whenever a window of another program becomes the active one.
    bool moved = false;
    // At most 250 rounds of 20 ms, about 5 seconds.
    for (int i = 0; i < 250 && !moved; i++) {
        moved = FocusOf(form) == second;
        if (!moved)
            Sleep(20);
    }
    ASSERT_TRUE(moved) << "Tab did not move the focus to the second field";
    ASSERT_TRUE(TypeChars(second, "xyz"));
    // The characters are posted as well, so the text is polled until all three have arrived;
    // closing the form earlier could lose some.
    for (int i = 0; i < 250 && WindowText(second) != "xyz"; i++)
        Sleep(20);
    EXPECT_EQ("xyz", WindowText(second));
    EXPECT_NE(nullptr, FindButton(form, "OK"));
    EXPECT_NE(nullptr, FindButton(form, "&OK"));

    if (c.Key)
        ASSERT_TRUE(SendKey(form, c.Key));
    else if (c.Button)
        ASSERT_TRUE(ClickButton(form, c.Button));
    else
        ASSERT_TRUE(ClickButtonId(form, IDCANCEL));
    DWORD code = 0;
    ASSERT_TRUE(p.WaitExit(Bound, &code));
    EXPECT_EQ(c.ExitCode, code);
    // The file holds both fields with '|' between them, and the cancelling ways must leave no file
    // at all.
    if (c.Written)
        EXPECT_EQ(c.Written, dir.Read("form.txt"));
    else
        EXPECT_FALSE(dir.Exists("form.txt"));
}

INSTANTIATE_TEST_SUITE_P(Ways, UiDriverForm,
                         testing::Values(FormCase{"Enter", VK_RETURN, nullptr, 1, "alpha beta|xyz"},
                                         FormCase{"Escape", VK_ESCAPE, nullptr, 2, nullptr},
                                         FormCase{"OkButton", 0, "OK", 1, "alpha beta|xyz"},
                                         FormCase{"CancelById", 0, nullptr, 2, nullptr}),
                         [](const testing::TestParamInfo<FormCase>& i) { return std::string(i.param.Name); });

TEST(UiDriver, PressButtonClicksThroughTheButton)
{
    ScratchDir dir("driverpress");
    Process p;
    ASSERT_TRUE(p.Start(Fixture(), {"form", dir.Path("form.txt")}));
    HWND form = WaitTopWindow(p.Id(), "#32770", "Driver Form", Bound, &p);
    ASSERT_NE(nullptr, form);
    // FindButton may return null; PressButton turns that into false, so one check covers both
    // steps.
    ASSERT_TRUE(PressButton(FindButton(form, "OK")));
    DWORD code = 0;
    ASSERT_TRUE(p.WaitExit(Bound, &code));
    EXPECT_EQ(1u, code);
    // Neither field was filled, so only the separator is written.
    EXPECT_EQ("|", dir.Read("form.txt"));
}

TEST(UiDriver, HelpersForTextAndFiles)
{
    EXPECT_EQ("Yes", StripMnemonic("&Yes"));
    EXPECT_EQ("Save & Exit", StripMnemonic("Save && E&xit"));
    EXPECT_TRUE(TitleMatches(nullptr, "x"));
    EXPECT_TRUE(TitleMatches("Orvex*", "Orvex Setup (1.00) / 10:00:00"));
    EXPECT_FALSE(TitleMatches("Orvex", "Orvex Setup"));
    EXPECT_EQ("a", QuoteArg("a"));
    EXPECT_EQ("\"\"", QuoteArg(""));
    EXPECT_EQ("\"a b\" /X \"\"", MakeCommandLine("a b", {"/X", ""}));
    // The closing quote follows the last backslash, so that one is doubled; the one after "C:"
    // stays single. Without a blank, as in the last case below, nothing is quoted or doubled.
    EXPECT_EQ("\"C:\\My Dir\\\\\"", QuoteArg("C:\\My Dir\\"));
    EXPECT_EQ("\"say \\\"hi\\\"\"", QuoteArg("say \"hi\""));
    EXPECT_EQ("C:\\a\\", QuoteArg("C:\\a\\"));

    std::string kept;
    {
        ScratchDir dir("driverhelpers");
        // A copy, because the string that Path() refers to is destroyed with the folder object.
        kept = dir.Path();
        ASSERT_TRUE(dir.MakeSubdir("sub"));
        // The explicit length keeps the zero byte and the 'b'; built from the plain literal, the
        // string would end after 'a'.
        ASSERT_TRUE(dir.Write("sub\\f.txt", std::string("a\0b", 3)));
        EXPECT_EQ(std::string("a\0b", 3), dir.Read("sub\\f.txt"));
        ASSERT_TRUE(dir.CopyIn(dir.Path("sub\\f.txt")));
        EXPECT_TRUE(dir.Exists("f.txt"));
    }
    EXPECT_FALSE(FileExists(kept));
}

} // namespace

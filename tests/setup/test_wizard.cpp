// The wizard end to end: wizardfixture.exe runs a table of test pages in the real wizard window from the
// language library, and these tests drive it from outside as a person would (clicks and keys), then compare
// the fixture's trace of hook calls and pages.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/driver/uidriver.h"

using namespace uidriver;

namespace {

const DWORD Bound = 20000;
const int Heading = 666, Subheading = 667, Back = 148, Next = 149, Cancel = 2, Entry = 300, Enable = 301;
const int Headings[] = {2912, 2904, 2902, 2906, 2916, 2914, 2918};

std::string LangText(int id, const char* library = "setupenglish.dll")
{
    HMODULE lib = LoadLibraryExA(JoinPath(ModuleDir(), library).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    char text[512] = "";
    if (lib) {
        LoadStringA(lib, (UINT)id, text, sizeof(text));
        FreeLibrary(lib);
    }
    return text;
}

class Wizard {
public:
    explicit Wizard(const std::string& steps, const std::vector<std::string>& extra = {}) : Dir("wizard")
    {
        std::vector<std::string> args = {"/STEPS:" + steps, "/OUT:" + Dir.Path("trace.txt"), "/LOGIT:" + Dir.Path("fixture.log")};
        args.insert(args.end(), extra.begin(), extra.end());
        Started = Proc.Start(JoinPath(ModuleDir(), "wizardfixture.exe"), args, ModuleDir());
        if (Started)
            Hwnd = WaitTopWindow(Proc.Id(), "#32770", "Wizard Fixture", Bound, &Proc);
    }

    ~Wizard()
    {
        if (testing::Test::HasFailure())
            std::printf("---- fixture log ----\n%s\n", Dir.Read("fixture.log").c_str());
    }

    std::vector<std::string> Trace() const
    {
        std::vector<std::string> lines;
        std::istringstream in(Dir.Read("trace.txt"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    int Count(const std::string& line) const
    {
        int n = 0;
        for (const std::string& l : Trace())
            n += l == line;
        return n;
    }

    // Waits until step n (1-based) shows its page for the visit-th time: its heading is up and its step
    // function has reached the page.
    bool WaitPage(int n, int visit = 1)
    {
        std::string heading = LangText(Headings[n - 1]);
        std::string prefix = "page " + std::to_string(n) + " ";
        for (DWORD waited = 0; waited < Bound; waited += 20) {
            int seen = 0;
            for (const std::string& l : Trace())
                seen += l.compare(0, prefix.size(), prefix) == 0;
            if (seen >= visit && ControlText(Hwnd, Heading) == heading) {
                // A message sent now is served only once the page's own loop runs.
                DWORD_PTR result = 0;
                SendMessageTimeoutA(Hwnd, WM_NULL, 0, 0, SMTO_NORMAL, Bound, &result);
                return true;
            }
            if (!Proc.IsRunning())
                return false;
            Sleep(20);
        }
        return false;
    }
    bool WaitLine(const std::string& line)
    {
        for (DWORD waited = 0; waited < Bound; waited += 20) {
            if (Count(line) > 0)
                return true;
            Sleep(20);
        }
        return false;
    }
    // The cancel question: a box with the wizard's caption that is not the wizard itself.
    bool WaitQuestion(MessageBoxInfo* box)
    {
        for (DWORD waited = 0; waited < Bound && Proc.IsRunning(); waited += 20) {
            for (HWND w : TopWindows(Proc.Id(), "#32770", "Wizard Fixture")) {
                if (w != Hwnd) {
                    *box = ReadMessageBox(w);
                    return true;
                }
            }
            Sleep(20);
        }
        return false;
    }
    bool Visible(int id) const { return IsWindowVisible(FindControlId(Hwnd, id)) != 0; }
    bool Enabled(int id) const { return IsWindowEnabled(FindControlId(Hwnd, id)) != 0; }
    bool IsDefault(int id) const
    {
        return (GetWindowLongA(FindControlId(Hwnd, id), GWL_STYLE) & 0xF) == BS_DEFPUSHBUTTON;
    }
    DWORD ExitCode()
    {
        // The wizard is a dialog of the box class itself, so the end is waited for plainly.
        DWORD code = 0xFFFF;
        EXPECT_TRUE(Proc.WaitExit(Bound, &code));
        return code;
    }

    ScratchDir Dir;
    Process Proc;
    bool Started = false;
    HWND Hwnd = nullptr;
};

// The step's answers in the order the hook heard them.
std::vector<std::string> Answers(const std::vector<std::string>& trace)
{
    std::vector<std::string> answers;
    for (const std::string& l : trace)
        if (l.compare(0, 6, "after ") == 0)
            answers.push_back(l.substr(6));
    return answers;
}

} // namespace

TEST(Wizard, ForwardToFinishWithButtonsAndHeadings)
{
    Wizard w("RRR");
    ASSERT_TRUE(w.Hwnd) << w.Proc.Error();
    ASSERT_TRUE(w.WaitPage(1));
    EXPECT_EQ(ControlText(w.Hwnd, Subheading), LangText(Headings[0] + 1));
    EXPECT_FALSE(w.Visible(Back));
    EXPECT_TRUE(w.Visible(Next));
    EXPECT_TRUE(w.IsDefault(Next));
    EXPECT_EQ(ControlText(w.Hwnd, Cancel), "Cancel");
    // The page sits inside the wizard, its entry field takes the typing; Enter there means Next.
    HWND entry = FindControlId(w.Hwnd, Entry);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(IsChild(w.Hwnd, entry));
    ASSERT_TRUE(TypeChars(entry, "first"));
    ASSERT_TRUE(SendKey(w.Hwnd, VK_RETURN));
    ASSERT_TRUE(w.WaitPage(2));
    EXPECT_TRUE(w.Visible(Back));
    EXPECT_TRUE(w.Visible(Next));
    ASSERT_TRUE(ClickId(w.Hwnd, Next));
    ASSERT_TRUE(w.WaitPage(3));
    // The last page: only the Cancel button, captioned as the finish button, and the default.
    EXPECT_FALSE(w.Visible(Back));
    EXPECT_FALSE(w.Visible(Next));
    EXPECT_EQ(ControlText(w.Hwnd, Cancel), LangText(3000));
    EXPECT_TRUE(w.IsDefault(Cancel));
    ASSERT_TRUE(ClickId(w.Hwnd, Cancel));
    EXPECT_EQ(w.ExitCode(), 11u);
    std::vector<std::string> expected = {
        "before 1 100 page=1", "page 1 value=", "after 1 149", "before 2 101 page=1", "page 2 value=",
        "after 2 149", "before 3 102 page=1", "page 3 value=", "after 3 0", "result 1"};
    EXPECT_EQ(w.Trace(), expected);
}

TEST(Wizard, BackReturnsToAPageWithItsStoredValue)
{
    Wizard w("RRR");
    ASSERT_TRUE(w.Hwnd) << w.Proc.Error();
    ASSERT_TRUE(w.WaitPage(1));
    ASSERT_TRUE(TypeChars(FindControlId(w.Hwnd, Entry), "kept"));
    ASSERT_TRUE(ClickId(w.Hwnd, Next));
    ASSERT_TRUE(w.WaitPage(2));
    ASSERT_TRUE(ClickId(w.Hwnd, Back));
    ASSERT_TRUE(w.WaitPage(1, 2));
    EXPECT_EQ(w.Count("page 1 value=kept"), 1) << "a new page starts from the bound value";
    EXPECT_EQ(ControlText(w.Hwnd, Entry), "kept");
    // Back is hidden on the first page: a command posted for it does nothing.
    ASSERT_TRUE(PostCommand(w.Hwnd, Back));
    ASSERT_TRUE(ClickId(w.Hwnd, Next));
    ASSERT_TRUE(w.WaitPage(2, 2));
    ASSERT_TRUE(ClickId(w.Hwnd, Next));
    ASSERT_TRUE(w.WaitPage(3));
    ASSERT_TRUE(ClickId(w.Hwnd, Cancel));
    EXPECT_EQ(w.ExitCode(), 11u);
    std::vector<std::string> answers = {"1 149", "2 148", "1 149", "2 149", "3 0"};
    EXPECT_EQ(Answers(w.Trace()), answers);
}

TEST(Wizard, PassedOverStepsInBothDirections)
{
    // S passes over forwards even when reached by Back, so Back cannot move beyond it; P passes over in
    // the direction of travel, backwards too.
    struct Case {
        const char* steps;
        std::vector<std::string> answers;
        int backto;  // the page Back from page 3 leads to
    } cases[] = {
        {"RSRR", {"1 149", "2 149", "3 148", "2 149", "3 149", "4 0"}, 3},
        {"RPRR", {"1 149", "2 -1", "3 148", "2 -1", "1 149", "2 -1", "3 149", "4 0"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        Wizard w(c.steps);
        ASSERT_TRUE(w.Hwnd) << w.Proc.Error();
        ASSERT_TRUE(w.WaitPage(1));
        ASSERT_TRUE(ClickId(w.Hwnd, Next));
        ASSERT_TRUE(w.WaitPage(3));
        ASSERT_TRUE(ClickId(w.Hwnd, Back));
        ASSERT_TRUE(w.WaitPage(c.backto, 2));
        if (c.backto == 1) {
            ASSERT_TRUE(ClickId(w.Hwnd, Next));
            ASSERT_TRUE(w.WaitPage(3, 2));
        }
        ASSERT_TRUE(ClickId(w.Hwnd, Next));
        ASSERT_TRUE(w.WaitPage(4));
        ASSERT_TRUE(ClickId(w.Hwnd, Cancel));
        EXPECT_EQ(w.ExitCode(), 11u);
        EXPECT_EQ(Answers(w.Trace()), c.answers);
    }
}

TEST(Wizard, CancelAsksAndOnlyNoEndsTheWizard)
{
    Wizard w("RRR");
    ASSERT_TRUE(w.Hwnd) << w.Proc.Error();
    ASSERT_TRUE(w.WaitPage(1));
    ASSERT_TRUE(ClickId(w.Hwnd, Next));
    ASSERT_TRUE(w.WaitPage(2));
    // Escape is the Cancel button.
    ASSERT_TRUE(SendKey(w.Hwnd, VK_ESCAPE));
    MessageBoxInfo box;
    ASSERT_TRUE(w.WaitQuestion(&box));
    EXPECT_EQ(box.Text, "Cancel the test wizard?");
    ASSERT_TRUE(AnswerMessageBox(box, "Yes"));
    ASSERT_TRUE(w.WaitPage(2, 2)) << "Yes stays: the same step with a new page";
    ASSERT_TRUE(ClickId(w.Hwnd, Cancel));
    ASSERT_TRUE(w.WaitQuestion(&box));
    ASSERT_TRUE(AnswerMessageBox(box, "No"));
    EXPECT_EQ(w.ExitCode(), 10u);
    std::vector<std::string> answers = {"1 149", "2 0", "2 0"};
    EXPECT_EQ(Answers(w.Trace()), answers);
    EXPECT_EQ(w.Trace().back(), "result 0");
}

TEST(Wizard, AStepThatAsksToBeShownAgain)
{
    Wizard w("RAR");
    ASSERT_TRUE(w.Hwnd) << w.Proc.Error();
    ASSERT_TRUE(w.WaitPage(1));
    ASSERT_TRUE(ClickId(w.Hwnd, Next));
    ASSERT_TRUE(w.WaitPage(2));
    ASSERT_TRUE(ClickId(w.Hwnd, Next));
    ASSERT_TRUE(w.WaitPage(2, 2));
    ASSERT_TRUE(ClickId(w.Hwnd, Next));
    ASSERT_TRUE(w.WaitPage(3));
    ASSERT_TRUE(ClickId(w.Hwnd, Cancel));
    EXPECT_EQ(w.ExitCode(), 11u);
    std::vector<std::string> answers = {"1 149", "2 201", "2 149", "3 0"};
    EXPECT_EQ(Answers(w.Trace()), answers);
}

TEST(Wizard, DisabledButtonsDoNothingWhateverTheRoute)
{
    Wizard w("RDR");
    ASSERT_TRUE(w.Hwnd) << w.Proc.Error();
    ASSERT_TRUE(w.WaitPage(1));
    ASSERT_TRUE(ClickId(w.Hwnd, Next));
    ASSERT_TRUE(w.WaitPage(2));
    for (DWORD waited = 0; (w.Enabled(Next) || w.Enabled(Cancel)) && waited < Bound; waited += 20)
        Sleep(20);
    ASSERT_FALSE(w.Enabled(Next));
    ASSERT_FALSE(w.Enabled(Cancel));
    // A person cannot click them; other routes reach the wizard but must do nothing.
    EXPECT_FALSE(ClickId(w.Hwnd, Next));
    EXPECT_FALSE(ClickId(w.Hwnd, Cancel));
    ASSERT_TRUE(PostCommand(w.Hwnd, Next));
    ASSERT_TRUE(PostCommand(w.Hwnd, Cancel));
    ASSERT_TRUE(PostCommand(w.Hwnd, 1));
    ASSERT_TRUE(SendKey(w.Hwnd, VK_RETURN));
    ASSERT_TRUE(SendKey(w.Hwnd, VK_ESCAPE));
    ASSERT_TRUE(SendAltKey(w.Hwnd, VK_F4));
    ASSERT_TRUE(PostClose(w.Hwnd));
    // Alt+F4 becomes a close request only when its key is handled, behind what was queued since: both close
    // requests must have been turned down before Enable gives the buttons back.
    bool handled = false;
    for (DWORD waited = 0; !handled && waited < Bound; waited += 20) {
        std::string log = w.Dir.Read("fixture.log");
        size_t first = log.find("DlgProc close request");
        handled = first != std::string::npos && log.find("DlgProc close request", first + 1) != std::string::npos;
        if (!handled)
            Sleep(20);
    }
    ASSERT_TRUE(handled) << "both close requests reach the wizard";
    ASSERT_TRUE(ClickId(w.Hwnd, Enable));
    ASSERT_TRUE(w.WaitLine("enabled"));
    EXPECT_TRUE(TopWindows(w.Proc.Id(), "#32770", "Wizard Fixture").size() == 1) << "no cancel question";
    ASSERT_TRUE(SendKey(w.Hwnd, VK_RETURN));
    ASSERT_TRUE(w.WaitPage(3));
    ASSERT_TRUE(SendKey(w.Hwnd, VK_RETURN)) << "Enter on the last page is the finish button";
    EXPECT_EQ(w.ExitCode(), 11u);
    std::vector<std::string> trace = w.Trace();
    std::vector<std::string> answers = {"1 149", "2 149", "3 0"};
    EXPECT_EQ(Answers(trace), answers);
}

TEST(Wizard, APressLeftOverFromTheLastPageDoesNotEndTheNext)
{
    // The worker of page 2 enables Next and presses it twice; the second press must not end page 3.
    Wizard w("RWRR");
    ASSERT_TRUE(w.Hwnd) << w.Proc.Error();
    ASSERT_TRUE(w.WaitPage(1));
    ASSERT_TRUE(ClickId(w.Hwnd, Next));
    ASSERT_TRUE(w.WaitPage(3));
    ASSERT_TRUE(ClickId(w.Hwnd, Back));
    ASSERT_TRUE(w.WaitPage(2, 2));
    ASSERT_TRUE(w.WaitPage(3, 2));
    ASSERT_TRUE(ClickId(w.Hwnd, Next));
    ASSERT_TRUE(w.WaitPage(4));
    ASSERT_TRUE(ClickId(w.Hwnd, Cancel));
    EXPECT_EQ(w.ExitCode(), 11u);
    std::vector<std::string> answers = {"1 149", "2 149", "3 148", "2 149", "3 149", "4 0"};
    EXPECT_EQ(Answers(w.Trace()), answers);
}

TEST(Wizard, GermanFinishButton)
{
    Wizard w("R", {"/LANG:GER"});
    ASSERT_TRUE(w.Hwnd) << w.Proc.Error();
    std::string finish = LangText(3000, "setupgerman.dll");
    for (DWORD waited = 0; ControlText(w.Hwnd, Cancel) != finish && waited < Bound; waited += 20)
        Sleep(20);
    EXPECT_EQ(ControlText(w.Hwnd, Cancel), finish);
    ASSERT_TRUE(w.WaitLine("page 1 value="));
    ASSERT_TRUE(ClickId(w.Hwnd, Cancel));
    EXPECT_EQ(w.ExitCode(), 11u);
}

// setup.exe as another program starts it: the command actions in both argument forms, with missing fields,
// with a hook library beside it and without; the mode dispatch. Exit codes, boxes, registry values, files
// and the hook library's record are checked.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "lang/resource.h"
#include "setup/commands.h"
#include "tests/driver/uidriver.h"
#include "tests/setup/setuptest_util.h"

using namespace uidriver;
using namespace setuptest;

namespace {

using V = std::vector<std::string>;
using ENV = std::vector<std::pair<std::string, std::string>>;

// A start under a busy Wine can take seconds; the bound only keeps a hung program from hanging the run.
const DWORD Bound = 30000;

std::string Bin(const std::string& name) { return JoinPath(ModuleDir(), name); }

// Reads the expected wording from the same English library that SetupFolder copies beside
// setup.exe, so the box checks follow the resources and hold no copy of the texts.
std::string LangText(int id)
{
    // Loaded once on the first call and kept until the process ends. As a data file it runs no
    // code, yet its string table can be read. If loading fails, the handle stays null for the
    // whole run and each lookup gives the placeholder below.
    static HMODULE lib = LoadLibraryExA(Bin("setupenglish.dll").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    char text[512] = "";
    // LoadStringA returns 0 for an id it does not find. The placeholder then names the id, as in
    // "<no text 7>", so that a comparison fails with a readable reason and an empty box text
    // cannot match by accident.
    if (!lib || LoadStringA(lib, id, text, sizeof(text)) <= 0)
        return "<no text " + std::to_string(id) + ">";
    return text;
}

// setup.exe with the English library (and no other, so that the texts do not depend on the locale) in a
// folder of its own, optionally with one of the hook libraries beside it.
struct SetupFolder {
    // EXPECT is used all through because the ASSERT macros contain a return and cannot stand in a
    // constructor. A failed copy is therefore reported, but the test goes on and its later checks
    // fail too.
    explicit SetupFolder(const char* tag, const char* hook = nullptr, const std::string& sub = "") : Dir(tag)
    {
        Home = sub.empty() ? Dir.Path() : Dir.Path(sub);
        if (!sub.empty()) {
            EXPECT_TRUE(Dir.MakeSubdir(sub));
        }
        EXPECT_TRUE(CopyFileA(Bin("setup.exe").c_str(), JoinPath(Home, "setup.exe").c_str(), FALSE));
        // Goes through Dir and not through Home, unlike the copies around it. The difference shows
        // only when sub is given and setup.exe sits one level below the scratch folder.
        EXPECT_TRUE(Dir.CopyIn(Bin("setupenglish.dll")));
        if (hook) {
            // The variants share one file name and differ by folder: "full" is taken from
            // setuphook\full\SETUPHOOK.dll. The copy goes to Home because the library has to lie
            // beside setup.exe.
            EXPECT_TRUE(CopyFileA(Bin(std::string("setuphook\\") + hook + "\\SETUPHOOK.dll").c_str(),
                                  JoinPath(Home, "SETUPHOOK.dll").c_str(), FALSE))
                << hook;
        }
    }
    std::string Exe() const { return JoinPath(Home, "setup.exe"); }
    // The record is looked for beside setup.exe, not in the working folder. Runs in the same
    // SetupFolder add to it, so a test either expects the sum of its runs or deletes the file in
    // between.
    std::string HookRecord() const { return ReadWholeFile(JoinPath(Home, "setuphook.log")); }

    // The scratch root: working folder of each run and place of run.log. Home is the same folder
    // unless sub was given.
    ScratchDir Dir;
    std::string Home;
};

struct Outcome {
    // Starts with a value that no test expects, so a program that could not be started or did not
    // end also fails the exit code checks.
    DWORD Exit = 0xFFFFFFFF;
    std::vector<MessageBoxInfo> Boxes;
    std::string Log;

    bool Logged(const std::string& text) const { return Log.find(text) != std::string::npos; }
};

// Runs setup.exe with the arguments and a log; answers every box and records it. A box is answered with OK or
// Yes; with refuse, with No or Cancel where it has them (so that a question of an installation or removal
// started by a dispatch test goes no further).
Outcome RunSetup(const SetupFolder& f, const V& args, const ENV& env = {}, bool refuse = false)
{
    // Control runs in a fixed order: remove the old log, start the program, answer boxes until
    // none is left, wait for the exit, then read the log. Problems are reported with ADD_FAILURE,
    // which needs no void function, and the caller still gets what was collected so far.
    Outcome out;
    std::string log = f.Dir.Path("run.log");
    // Without this, lines of an earlier run in the same folder could satisfy Logged.
    DeleteFileA(log.c_str());
    V all = args;
    // Appended after the test's own arguments, so /LOGIT is on each command line, even in the
    // dispatch case that passes no arguments.
    all.push_back("/LOGIT:" + log);
    Process p;
    StartOptions o;
    o.Program = f.Exe();
    o.CommandLine = MakeCommandLine(f.Exe(), all);
    o.WorkDir = f.Dir.Path();
    o.Env = env;
    if (!p.Start(o)) {
        ADD_FAILURE() << p.Error();
        return out;
    }
    // The count keeps a program that shows box after box from looping here without end. After five
    // answers the loop stops, and a sixth box would make the wait for the exit fail.
    for (int boxes = 0; boxes < 5; boxes++) {
        // "#32770" is the window class that Windows gives to dialogs, message boxes included. The
        // process is passed along with its id, so the wait is tied to this run and not to some
        // other dialog on the desktop.
        HWND box = WaitTopWindow(p.Id(), "#32770", nullptr, Bound, &p);
        if (!box)
            break;
        MessageBoxInfo info = ReadMessageBox(box);
        // Recorded before the answer is given, so a box that cannot be answered is still in the
        // outcome.
        out.Boxes.push_back(info);
        std::string answer;
        // The first choice that the box offers wins, since answer is set only while it is empty. A
        // Yes/No box gets Yes normally and No with refuse; an OK/Cancel box gets OK or Cancel; a
        // box with OK alone gets OK in both modes.
        for (const char* choice : {"No", "Cancel", "OK", "Yes"}) {
            if (!refuse && (std::string(choice) == "No" || std::string(choice) == "Cancel"))
                continue;
            for (const auto& b : info.Buttons)
                if (answer.empty() && b == choice)
                    answer = b;
        }
        // A box with none of the four buttons leaves the answer empty. Going on would find the
        // same open box again, so the loop ends there.
        bool ok = !answer.empty() && AnswerMessageBox(info, answer.c_str());
        if (!ok) {
            ADD_FAILURE() << "box '" << info.Caption << "' could not be answered: " << info.Text;
            break;
        }
    }
    if (!p.WaitExit(Bound, &out.Exit))
        ADD_FAILURE() << "setup.exe did not end: " << o.CommandLine;
    // Read only after the wait for the exit, so that the last lines the program writes are in it.
    out.Log = ReadWholeFile(log);
    return out;
}

// The two forms of an action with a value.
V Minus(const char* action, const std::string& value) { return {std::string("-") + action, value}; }
// Minus("COPYFILE", "a|b") makes the two arguments -COPYFILE and a|b, while this form makes the
// single argument /COPYFILE:a|b. An empty value still leaves an empty second argument there and a
// bare colon here.
V Slash(const char* action, const std::string& value) { return {std::string("/") + action + ":" + value}; }
typedef V (*FORM)(const char*, const std::string&);
// The first member only labels failures, so that a message tells which form went wrong.
const std::pair<const char*, FORM> Forms[] = {{"minus", Minus}, {"slash", Slash}};

void ExpectBox(const Outcome& o, int text, const std::string& where)
{
    // ASSERT keeps Boxes[0] from being read when there is no box. It leaves only this helper; the
    // calling test goes on with its own checks.
    ASSERT_EQ(o.Boxes.size(), 1u) << where;
    EXPECT_EQ(o.Boxes[0].Caption, LangText(IDS_SETUP_TITLE)) << where;
    EXPECT_EQ(o.Boxes[0].Text, LangText(text)) << where;
    EXPECT_EQ(o.Boxes[0].Buttons, V{"OK"}) << where;
}

void ExpectNoBox(const Outcome& o, const std::string& where)
{
    // Reports caption and text of each box rather than a mere count, since the text usually tells
    // why the program stopped.
    for (const auto& b : o.Boxes)
        ADD_FAILURE() << where << ": unexpected box '" << b.Caption << "': " << b.Text;
}

// A key of this test case below the command actions' branch.
struct ActionKey : TESTKEY {
    // Tests put Name on the command line and read back through Path(). An action that wrote below
    // another branch would therefore leave the value missing here.
    ActionKey() : TESTKEY(COMMAND_REGISTRY_BASE, "E2E") {}
    REGVALUE Get(const char* value) const { return ReadValue(Path(), value); }
};

// Keeps a missing value apart from one stored with no bytes, which WRITEHEXREG can produce and
// which shows as "".
std::string Bytes(const REGVALUE& v) { return v.Found ? v.Bytes : "<missing>"; }

} // namespace

// ---- WRITEREG, WRITEHEXREG, DELETEREG ----------------------------------------------------------------------

TEST(SetupWriteReg, WritesTheTextAndAZeroAsBytesAndReports)
{
    SetupFolder f("writereg");
    ActionKey key;
    for (const auto& form : Forms) {
        // Otherwise the value left by the minus form would let the slash form pass without writing
        // anything.
        key.Remove();
        Outcome o = RunSetup(f, form.second("WRITEREG", key.Name + "|Colour|abc"));
        ExpectBox(o, IDS_WRITEREG_DONE, form.first);
        EXPECT_TRUE(o.Logged("WINORVEX::InfoMsgBox")) << form.first;
        EXPECT_EQ(o.Exit, 1u) << form.first;
        REGVALUE v = key.Get("Colour");
        EXPECT_EQ(v.Type, (DWORD)REG_BINARY) << form.first;
        // The length is given because a plain literal would end at its first zero. Three letters
        // and the closing zero make four bytes.
        EXPECT_EQ(Bytes(v), std::string("abc\0", 4)) << form.first;
    }
}

TEST(SetupWriteReg, MissingFieldsAreEmpty)
{
    SetupFolder f("writereg");
    ActionKey key;
    // No text: an empty text and its zero.
    Outcome o = RunSetup(f, Minus("WRITEREG", key.Name + "|Name"));
    ExpectBox(o, IDS_WRITEREG_DONE, "no text");
    EXPECT_EQ(o.Exit, 1u);
    EXPECT_EQ(Bytes(key.Get("Name")), std::string("\0", 1));
    // No value name: the key's default value.
    o = RunSetup(f, Slash("WRITEREG", key.Name));
    ExpectBox(o, IDS_WRITEREG_DONE, "no name");
    EXPECT_EQ(o.Exit, 1u);
    EXPECT_EQ(Bytes(key.Get("")), std::string("\0", 1));
    // An empty field is an empty text.
    o = RunSetup(f, Slash("WRITEREG", key.Name + "|Empty|"));
    EXPECT_EQ(o.Exit, 1u);
    EXPECT_EQ(Bytes(key.Get("Empty")), std::string("\0", 1));
}

TEST(SetupWriteReg, FailureShowsTheErrorBoxAndExitsWithZero)
{
    SetupFolder f("writereg");
    // A key name longer than the registry allows.
    std::string app(300, 'k');
    for (const auto& form : Forms) {
        Outcome o = RunSetup(f, form.second("WRITEREG", app + "|Colour|abc"));
        ExpectBox(o, IDS_WRITEREG_FAILED, form.first);
        EXPECT_TRUE(o.Logged("WINORVEX::ErrorMsgBox")) << form.first;
        EXPECT_EQ(o.Exit, 0u) << form.first;
    }
    // The last field 1 asks for quiet. It suppresses the error box as well, which leaves the exit
    // code 0 as the only sign of failure.
    Outcome o = RunSetup(f, Minus("WRITEHEXREG", app + "|Blob|00|1"));
    ExpectNoBox(o, "quiet failure");
    EXPECT_EQ(o.Exit, 0u);
}

TEST(SetupWriteReg, WithoutColonItIsNoAction)
{
    SetupFolder f("writereg");
    ActionKey key;
    // Three near misses: a slash action alone, a slash action with its value as a separate
    // argument, and a minus action with its value after a colon. In none of them may the key be
    // created.
    const V runs[] = {{"/WRITEREG"}, {"/WRITEREG", key.Name + "|Colour|abc"}, {"-WRITEREG:" + key.Name + "|C|x"}};
    for (const auto& args : runs) {
        // The run goes on to the installation (which finds no setup.cfg here).
        Outcome o = RunSetup(f, args, {}, true);
        EXPECT_EQ(o.Exit, 0u) << args[0];
        EXPECT_TRUE(o.Logged("SETUP::SetupMain installation")) << args[0];
        EXPECT_FALSE(o.Logged("SETUP::SetupMain command action")) << args[0];
        EXPECT_FALSE(key.Exists()) << args[0];
    }
}

TEST(SetupWriteHexReg, WritesTheBytesQuietOrWithReport)
{
    SetupFolder f("writehexreg");
    ActionKey key;
    struct Case {
        std::string Fields;
        const char* Value;
        std::string Bytes;
        bool Box;
    };
    // Hex digits are read in pairs in either case and a single digit at the end is dropped: 0aFf0
    // gives the two bytes 0a ff. Without digits an empty value is still written. Only a last field
    // of 1 silences the report; 0 or no field at all shows the box.
    const Case cases[] = {
        {"|Blob|0aff|1", "Blob", std::string("\x0a\xff", 2), false},
        {"|Odd|0aFf0", "Odd", std::string("\x0a\xff", 2), true},
        {"|Loud|00|0", "Loud", std::string("\0", 1), true},
        {"|Empty||1", "Empty", "", false},
        {"|NoHex", "NoHex", "", true},
    };
    for (const auto& form : Forms) {
        for (const auto& c : cases) {
            key.Remove();
            std::string where = std::string(form.first) + " " + c.Fields;
            Outcome o = RunSetup(f, form.second("WRITEHEXREG", key.Name + c.Fields));
            if (c.Box)
                ExpectBox(o, IDS_WRITEREG_DONE, where);
            else
                ExpectNoBox(o, where);
            // Success is 1 with or without the box, so a quiet caller can rely on the exit code.
            EXPECT_EQ(o.Exit, 1u) << where;
            REGVALUE v = key.Get(c.Value);
            EXPECT_EQ(v.Type, (DWORD)REG_BINARY) << where;
            EXPECT_EQ(Bytes(v), c.Bytes) << where;
        }
    }
}

TEST(SetupDeleteReg, DeletesTheValueSilently)
{
    SetupFolder f("deletereg");
    ActionKey key;
    for (const auto& form : Forms) {
        // Both values are written anew for each form, since the pass before has deleted "Gone".
        // "Kept" shows that only the named value goes and not the whole key.
        ASSERT_TRUE(WriteText(key.Path(), "Gone", "x"));
        ASSERT_TRUE(WriteText(key.Path(), "Kept", "y"));
        Outcome o = RunSetup(f, form.second("DELETEREG", key.Name + "|Gone"));
        ExpectNoBox(o, form.first);
        // DELETEREG gives 0 here and also below, where nothing was left to delete. The exit code
        // therefore proves nothing, and the registry has to be looked at.
        EXPECT_EQ(o.Exit, 0u) << form.first;
        EXPECT_FALSE(key.Get("Gone").Found) << form.first;
        EXPECT_TRUE(key.Get("Kept").Found) << form.first;
        // A value that is not there is no error either.
        o = RunSetup(f, form.second("DELETEREG", key.Name + "|Gone"));
        ExpectNoBox(o, form.first);
        EXPECT_EQ(o.Exit, 0u) << form.first;
    }
}

// ---- COPYFILE, DELETEFILE ----------------------------------------------------------------------------------

TEST(SetupCopyFile, CopiesUnlessTheTargetExists)
{
    SetupFolder f("copyfile");
    struct Case {
        std::string Fields;
        const char* Before;  // b.txt before the run; null: absent
        DWORD Exit;
        const char* After;   // b.txt after the run; null: absent
    };
    // The third field allows overwriting: with none or 0 an existing b.txt stays and the exit code
    // is 0, with 1 it is replaced. A missing source leaves the old target alone even with 1. An
    // empty source or target field fails, and a missing target folder is not created.
    const Case cases[] = {
        {"a.txt|b.txt", nullptr, 1, "A-content"},
        {"a.txt|b.txt", "B", 0, "B"},
        {"a.txt|b.txt|0", "B", 0, "B"},
        {"a.txt|b.txt|1", "B", 1, "A-content"},
        {"missing.txt|b.txt|1", nullptr, 0, nullptr},
        {"missing.txt|b.txt|1", "B", 0, "B"},
        {"a.txt", nullptr, 0, nullptr},
        {"|b.txt", nullptr, 0, nullptr},
        {"a.txt|" + f.Dir.Path("nosuchdir\\b.txt"), nullptr, 0, nullptr},
        {f.Dir.Path("a.txt") + "|" + f.Dir.Path("b.txt") + "|1", "B", 1, "A-content"},
    };
    for (const auto& form : Forms) {
        for (const auto& c : cases) {
            std::string where = std::string(form.first) + " " + c.Fields;
            // The starting state is set up for each case, because the case before may have created
            // or replaced b.txt.
            ASSERT_TRUE(f.Dir.Write("a.txt", "A-content"));
            DeleteFileA(f.Dir.Path("b.txt").c_str());
            if (c.Before) {
                ASSERT_TRUE(f.Dir.Write("b.txt", c.Before));
            }
            Outcome o = RunSetup(f, form.second("COPYFILE", c.Fields));
            ExpectNoBox(o, where);
            EXPECT_EQ(o.Exit, c.Exit) << where;
            EXPECT_EQ(f.Dir.Exists("b.txt"), c.After != nullptr) << where;
            if (c.After) {
                EXPECT_EQ(f.Dir.Read("b.txt"), c.After) << where;
            }
            EXPECT_EQ(f.Dir.Read("a.txt"), "A-content") << where;
        }
    }
}

TEST(SetupDeleteFile, DeletesTheFile)
{
    SetupFolder f("deletefile");
    for (const auto& form : Forms) {
        ASSERT_TRUE(f.Dir.Write("victim.txt", "v"));
        Outcome o = RunSetup(f, form.second("DELETEFILE", "victim.txt"));
        ExpectNoBox(o, form.first);
        EXPECT_EQ(o.Exit, 1u) << form.first;
        EXPECT_FALSE(f.Dir.Exists("victim.txt")) << form.first;
        // The file went in the run before, so this one finds nothing. Unlike DELETEREG, DELETEFILE
        // tells the two apart: 1 for deleted, 0 for nothing deleted.
        o = RunSetup(f, form.second("DELETEFILE", "victim.txt"));
        EXPECT_EQ(o.Exit, 0u) << form.first;
        o = RunSetup(f, form.second("DELETEFILE", ""));
        ExpectNoBox(o, form.first);
        EXPECT_EQ(o.Exit, 0u) << form.first;
    }
    // The action is for files only: even an empty folder stays and the run ends with 0.
    ASSERT_TRUE(f.Dir.MakeSubdir("folder"));
    Outcome o = RunSetup(f, Minus("DELETEFILE", "folder"));
    EXPECT_EQ(o.Exit, 0u);
    EXPECT_TRUE(f.Dir.Exists("folder"));
}

TEST(SetupActions, OnlyTheFirstActionInTheFixedOrderRuns)
{
    SetupFolder f("actionorder");
    ASSERT_TRUE(f.Dir.Write("a.txt", "A"));
    // COPYFILE comes before DELETEFILE whatever the order on the command line.
    Outcome o = RunSetup(f, {"/DELETEFILE:a.txt", "/COPYFILE:a.txt|b.txt"});
    // The three checks work together. Had DELETEFILE run first, there would be no b.txt; had it
    // run after the copy, a.txt would be gone.
    EXPECT_EQ(o.Exit, 1u);
    EXPECT_TRUE(f.Dir.Exists("a.txt"));
    EXPECT_EQ(f.Dir.Read("b.txt"), "A");
    // ADMIN comes first of all.
    o = RunSetup(f, {"-DELETEFILE", "a.txt", "-ADMIN", "OTHER"});
    ExpectNoBox(o, "admin first");
    EXPECT_EQ(o.Exit, 0u);
    EXPECT_TRUE(f.Dir.Exists("a.txt"));
    EXPECT_FALSE(o.Logged("SETUP::SetupMain installation"));
}

// ---- ADMIN -------------------------------------------------------------------------------------------------

TEST(SetupAdmin, WithoutHookLibraryTheDefaultHookReportsSuccess)
{
    SetupFolder f("admin");
    struct Case {
        const char* Request;
        int Text;  // 0: no box
    };
    // The request is compared without regard to case. An unknown or empty request is accepted
    // silently.
    const Case cases[] = {{"ADDPRINTER", IDS_ADMIN_ADDPRINTER_DONE},
                          {"REMOVEPRINTER", IDS_ADMIN_REMOVEPRINTER_DONE},
                          {"removeprinter", IDS_ADMIN_REMOVEPRINTER_DONE},
                          {"OTHER", 0},
                          {"", 0}};
    for (const auto& form : Forms) {
        for (const auto& c : cases) {
            std::string where = std::string(form.first) + " " + c.Request;
            Outcome o = RunSetup(f, form.second("ADMIN", c.Request));
            if (c.Text)
                ExpectBox(o, c.Text, where);
            else
                ExpectNoBox(o, where);
            EXPECT_EQ(o.Exit, 0u) << where;
            // The exit code is 0 for known and unknown requests alike, so this line is what proves
            // that the action was reached.
            EXPECT_TRUE(o.Logged("SETUP::SetupMain command action done, exit code 0")) << where;
        }
    }
}

TEST(SetupAdmin, TheHookLibraryAnswers)
{
    SetupFolder f("adminhook", "full");
    Outcome o = RunSetup(f, Minus("ADMIN", "ADDPRINTER"));
    ExpectBox(o, IDS_ADMIN_ADDPRINTER_DONE, "answer 1");
    EXPECT_EQ(o.Exit, 0u);
    // The variable sets what the hook library answers. With 0 the box that REMOVEPRINTER would
    // otherwise bring stays away, while the exit code is still 0.
    o = RunSetup(f, Slash("ADMIN", "REMOVEPRINTER"), {{"SETUPHOOK_ANSWER", "0"}});
    ExpectNoBox(o, "answer 0");
    EXPECT_EQ(o.Exit, 0u);
    // An answer other than 0 brings no box either when the request has no text of its own.
    o = RunSetup(f, Slash("ADMIN", "Add a queue"), {{"SETUPHOOK_ANSWER", "7"}});
    ExpectNoBox(o, "other request");
    // Loaded before the action, released after it.
    EXPECT_EQ(f.HookRecord(), "load\nSetupHook 256 ADDPRINTER\nunload\n"
                              "load\nSetupHook 256 REMOVEPRINTER\nunload\n"
                              "load\nSetupHook 256 Add a queue\nunload\n");
}

TEST(SetupAdmin, ALibraryWithoutNewSetupHookServesAdmin)
{
    SetupFolder f("adminnonew", "nonew");
    // The record must show the same SetupHook call as with the full library, so ADMIN does not
    // depend on the other entry point.
    Outcome o = RunSetup(f, Minus("ADMIN", "REMOVEPRINTER"));
    ExpectBox(o, IDS_ADMIN_REMOVEPRINTER_DONE, "nonew");
    EXPECT_EQ(f.HookRecord(), "load\nSetupHook 256 REMOVEPRINTER\nunload\n");
}

TEST(SetupAdmin, ALibraryWithoutSetupHookRaisesTheAssertionAndReportsNothing)
{
    SetupFolder f("adminnoold", "noold");
    // Started without refuse, so the assertion box is answered with Yes and the run goes on to its
    // normal end.
    Outcome o = RunSetup(f, Minus("ADMIN", "ADDPRINTER"));
    ASSERT_EQ(o.Boxes.size(), 1u);
    EXPECT_NE(o.Boxes[0].Text.find("fpSetupHook"), std::string::npos) << o.Boxes[0].Text;
    // The parentheses are needed: the preprocessor would take the comma between the braces as the
    // start of another macro argument.
    EXPECT_EQ(o.Boxes[0].Buttons, (V{"Yes", "No"}));
    EXPECT_EQ(o.Exit, 0u);
    EXPECT_NE(f.Dir.Read("assert.log").find("fpSetupHook"), std::string::npos);
    // No SetupHook line lies between the two, yet the library is still released.
    EXPECT_EQ(f.HookRecord(), "load\nunload\n");
}

// ---- dispatch ----------------------------------------------------------------------------------------------

TEST(SetupDispatch, OrderRemoveAndInstall)
{
    SetupFolder f("dispatch", "full");
    // A product key that no installation has, so that a removal finds nothing to remove.
    std::string product = "OrvexTest_NoProduct_" + std::to_string(GetCurrentProcessId());
    const char* const install = "SETUP::SetupMain installation";
    const char* const remove = "SETUP::SetupMain removal";
    const char* const order = "SETUP::SetupMain ORDER";
    struct Case {
        V Args;
        const char* Mode;
    };
    // ORDER wins over a removal wherever it stands on the command line. The slash form needs its
    // colon, but nothing has to follow it: /order: selects ORDER, while /ORDER falls through to
    // the installation.
    const Case cases[] = {
        {{}, install},
        {{"-ORDER"}, order},
        {{"/ORDER:x"}, order},
        {{"/order:"}, order},
        {{"/ORDER"}, install},
        {{"-remove", product}, remove},
        {{"/REMOVE:" + product}, remove},
        {{"/REMOVE:" + product, "-ORDER"}, order},
        {{"-ORDER", "-remove", product}, order},
    };
    for (const auto& c : cases) {
        std::string where = c.Args.empty() ? "(none)" : c.Args[0];
        DeleteFileA(JoinPath(f.Home, "setuphook.log").c_str());
        Outcome o = RunSetup(f, c.Args, {}, true);
        EXPECT_EQ(o.Exit, 0u) << where;
        // Each of the three lines is checked, so exactly one mode may appear in the log. The
        // comparison is between pointers, which works because the table holds these same
        // constants; a literal of equal text put into the table might not match.
        for (const char* mode : {install, remove, order})
            EXPECT_EQ(o.Logged(mode), mode == c.Mode) << where << ": " << mode;
        if (c.Mode == order)
            ExpectNoBox(o, where);
        // Whatever the mode, the library beside the program was loaded first and released at the end.
        std::string record = f.HookRecord();
        // On an empty record substr gives an empty string, so a library that was not loaded fails
        // the check without throwing.
        EXPECT_EQ(record.substr(0, 5), "load\n") << where << "\n" << record;
        const std::string tail = "\nunload\n";
        // The size is compared first, because the subtraction would wrap on a shorter record and
        // substr would throw. The leading line break in the tail makes sure that unload is a line
        // of its own: in "load\nunload\n" the tail starts at position 4.
        EXPECT_TRUE(record.size() >= tail.size() && record.substr(record.size() - tail.size()) == tail)
            << where << "\n" << record;
    }
}

TEST(SetupDispatch, AutodirMakesTheProgramsOwnFolderCurrent)
{
    // In a build folder (a "Debug" folder beside the sources) the frame's program folder is the folder above;
    // AUTODIR makes the program's own folder current instead.
    SetupFolder f("autodir", nullptr, "Debug");
    ASSERT_TRUE(f.Dir.Write("main.cpp", "// sources"));
    // Both folders hold an a.txt with different content, so the copy tells which folder the names
    // were resolved in.
    ASSERT_TRUE(f.Dir.Write("a.txt", "above"));
    ASSERT_TRUE(f.Dir.Write("Debug\\a.txt", "own"));

    Outcome o = RunSetup(f, Minus("COPYFILE", "a.txt|b.txt"));
    EXPECT_EQ(o.Exit, 1u);
    EXPECT_EQ(f.Dir.Read("b.txt"), "above");
    EXPECT_FALSE(f.Dir.Exists("Debug\\b.txt"));

    // The target is c.txt this time, so the b.txt of the first run cannot be mistaken for a result
    // of this one.
    o = RunSetup(f, {"/AUTODIR", "-COPYFILE", "a.txt|c.txt"});
    EXPECT_EQ(o.Exit, 1u);
    EXPECT_EQ(f.Dir.Read("Debug\\c.txt"), "own");
    EXPECT_FALSE(f.Dir.Exists("c.txt"));
}

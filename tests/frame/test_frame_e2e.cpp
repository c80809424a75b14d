// The application frame as a user meets it: setup.exe (and a fixture on the same frame) copied into folders
// of their own, started through the UI driver with command lines and argument files, watched through their
// log files, assertion boxes and exit codes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tests/driver/uidriver.h"

using namespace uidriver;

namespace {

using V = std::vector<std::string>;

// A start under a busy Wine can take seconds; the bound only keeps a hung program from hanging the run.
const DWORD Bound = 30000;

// The two library names the folders are filled with and the logs are searched for. The
// missing-library tests expect the box to name the English one whatever language was asked for, so
// it is the one a folder needs for an ordinary start.
const char* const English = "setupenglish.dll";
const char* const German = "setupgerman.dll";

std::string Bin(const std::string& name) { return JoinPath(ModuleDir(), name); }

// A program folder of its own: a copy of a program from the bin folder under a chosen name, and the
// language libraries asked for.
struct ProgramFolder {
    // Failures here are EXPECTs because a constructor cannot return early with ASSERT. A program
    // or library that was not copied is recorded as a failure and the test goes on to its own
    // start. The source can differ from the name, so setup.exe can be run as service.exe.
    explicit ProgramFolder(const char* tag, const V& libraries = {English, German}, const char* name = "setup.exe",
                           const char* source = "setup.exe")
        : Dir(tag), Name(name)
    {
        EXPECT_FALSE(Dir.Path().empty());
        EXPECT_TRUE(Dir.CopyIn(Bin(source), name)) << source;
        for (const auto& lib : libraries)
            EXPECT_TRUE(Dir.CopyIn(Bin(lib))) << lib;
    }
    // Keeps the spelling of Name, upper case included. Tests compare this path with argument 0 in
    // the log character for character.
    std::string Exe() const { return Dir.Path(Name); }
    // Merely names the path. Nothing is created until a program is started with a log option for
    // it.
    std::string Log() const { return Dir.Path("run.log"); }
    ScratchDir Dir;
    std::string Name;
};

// Lines for an argument file, each ended by CR LF.
std::string Lines(const V& lines)
{
    std::string s;
    // The last line gets its CR LF as well. A test that needs a file without a final line end
    // writes the text out by hand.
    for (const auto& l : lines)
        s += l + "\r\n";
    return s;
}

// The quotes go round the whole token, so a folder with blanks in its path stays one argument. The
// frame removes them again, which is why the expected argument lists hold "/LOGIT:" plus the bare
// path.
std::string LogOption(const std::string& file) { return QuoteArg("/LOGIT:" + file); }

// Starts the program and waits for its end. A box that shows instead fails the test with its texts.
DWORD RunQuiet(const std::string& exe, const std::string& commandline, const std::string& workdir)
{
    Process p;
    StartOptions o;
    o.Program = exe;
    o.CommandLine = commandline;
    o.WorkDir = workdir;
    // ADD_FAILURE records without returning, as a function with a result needs. The value
    // 0xFFFFFFFF then also fails the caller's comparison with the expected exit code, so an
    // ASSERT_EQ there stops the test.
    if (!p.Start(o)) {
        ADD_FAILURE() << p.Error();
        return 0xFFFFFFFF;
    }
    DWORD code = 0xFFFFFFFF;
    MessageBoxInfo box;
    if (!WaitExitWithoutBox(p, Bound, &code, &box)) {
        // A window handle means that a box ended the wait; without one the time ran out or the
        // wait failed.
        if (box.Hwnd)
            ADD_FAILURE() << "unexpected box '" << box.Caption << "': " << box.Text;
        else
            ADD_FAILURE() << "the program did not end: " << commandline;
        return 0xFFFFFFFF;
    }
    return code;
}

// Starts in the program folder itself and puts the file name in front as the first token, as a
// shell would: service.exe with "-ORDER" gives "service.exe -ORDER". Tests that need another start
// folder or an unusual command line call the overload above.
DWORD RunQuiet(const ProgramFolder& f, const std::string& args)
{
    return RunQuiet(f.Exe(), f.Name + (args.empty() ? "" : " " + args), f.Dir.Path());
}

// ---- reading the log ---------------------------------------------------------------------------------------

struct LogLine {
    // Seconds with three decimals, counted from the start of the log: the first line is expected
    // to carry 0.
    double Stamp;
    // The four lower-case hex digits of the stamp, kept as text because they are just compared for
    // equality.
    std::string Thread;
    // Everything behind the stamp and its blank. It can be empty, as in the first farewell line,
    // and can hold single LFs, since lines are split at CR LF alone.
    std::string Text;
};

// Splits at CR LF; every line must carry the stamp "[sss.mmm:tttt] ".
std::vector<LogLine> ParseLog(const std::string& text)
{
    std::vector<LogLine> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        // A rest without CR LF is reported and dropped. The loop has to end here because there is
        // no further position to go on from.
        if (end == std::string::npos) {
            ADD_FAILURE() << "line without CR LF at the end of the log: " << text.substr(at, 120);
            break;
        }
        std::string line = text.substr(at, end - at);
        at = end + 2;
        // Positions in "[012.345:0a1f] text": brackets at 0 and 13, the point at 4, the colon at
        // 8, the blank at 14, the text from 15. A length of exactly 15 is a valid line with empty
        // text.
        bool stamped = line.size() >= 15 && line[0] == '[' && line[4] == '.' && line[8] == ':' && line[13] == ']' &&
                       line[14] == ' ';
        // "stamped &&" stands first so that a line too short for these positions is not indexed.
        for (int i : {1, 2, 3, 5, 6, 7})
            stamped = stamped && isdigit((unsigned char)line[i]);
        // The loop stops at the first wrong character, so plain assignment cannot turn an earlier
        // failure back into success. Digits pass the second test because isupper is false for
        // them.
        for (int i = 9; stamped && i < 13; i++)
            stamped = isxdigit((unsigned char)line[i]) && !isupper((unsigned char)line[i]);
        if (!stamped) {
            ADD_FAILURE() << "line without stamp: " << line.substr(0, 120);
            // The bad line is left out of the result, so positions in the vector count well-formed
            // lines.
            continue;
        }
        // For "[012.345:0a1f] text" the pieces are "012.345", which becomes 12.345, then "0a1f"
        // and "text". substr(15) on a line of 15 characters is allowed and gives an empty string.
        lines.push_back(LogLine{atof(line.substr(1, 7).c_str()), line.substr(9, 4), line.substr(15)});
    }
    return lines;
}

std::vector<LogLine> ReadLog(const std::string& file)
{
    // An empty text is treated as no log at all. The failure is recorded here and the caller gets
    // an empty vector.
    std::string text = ReadWholeFile(file);
    EXPECT_FALSE(text.empty()) << "no log at " << file;
    return ParseLog(text);
}

// Compares the whole text, not a part of it, and returns the index so that tests can check the
// order of lines. "from" lets a search begin at a line already found; -1 means there is none.
int FindLine(const std::vector<LogLine>& lines, const std::string& text, size_t from = 0)
{
    for (size_t i = from; i < lines.size(); i++)
        if (lines[i].Text == text)
            return (int)i;
    return -1;
}

bool HasLine(const std::vector<LogLine>& lines, const std::string& text) { return FindLine(lines, text) >= 0; }

int CountPrefix(const std::vector<LogLine>& lines, const std::string& prefix)
{
    int n = 0;
    // Each comparison adds 0 or 1. A line shorter than the prefix compares unequal, so it is not
    // counted.
    for (const auto& l : lines)
        n += l.Text.compare(0, prefix.size(), prefix) == 0;
    return n;
}

// The program arguments as the frame logged them ("ORVEXAPP program argument %d= '%s'"), checked to be
// numbered from 0 without gaps.
V ProgramArguments(const std::vector<LogLine>& lines)
{
    V args;
    const std::string head = "ORVEXAPP program argument ";
    for (const auto& l : lines) {
        if (l.Text.compare(0, head.size(), head) != 0)
            continue;
        // The expected number is the count of arguments collected so far: the third one must begin
        // with "ORVEXAPP program argument 2= '". A gap or a repeated number therefore fails at the
        // line where it occurs.
        std::string expect = head + std::to_string(args.size()) + "= '";
        EXPECT_EQ(0u, l.Text.find(expect)) << l.Text;
        EXPECT_EQ('\'', l.Text.back()) << l.Text;
        // Takes what lies between the opening quote, which ends "expect", and the last character,
        // the closing quote. An argument logged as '' comes out as an empty string and keeps its
        // place in the list.
        args.push_back(l.Text.substr(expect.size(), l.Text.size() - expect.size() - 1));
    }
    return args;
}

// The last four lines of a run that ended in order, the first of them empty. Compared with
// LastTexts(log, 4), they also prove that nothing was logged after "Over and out.". The name
// "Setup" is expected for copies under other file names too, such as service.exe.
V FarewellLines(int exitcode)
{
    return V{"", "Welcome back Setup, you have safely returned to ORVEXAPP with exit code " + std::to_string(exitcode),
             "Taxi to your hangar and have a pleasant stay.", "Over and out."};
}

V LastTexts(const std::vector<LogLine>& lines, size_t n)
{
    V out;
    // With fewer than n lines the start is 0, since the unsigned subtraction would wrap round. The
    // caller's comparison then fails on the shorter list instead of reading outside the log.
    for (size_t i = lines.size() >= n ? lines.size() - n : 0; i < lines.size(); i++)
        out.push_back(lines[i].Text);
    return out;
}

std::string Upper(std::string s)
{
    for (char& c : s)
        c = (char)toupper((unsigned char)c);
    return s;
}

// ---- arguments -----------------------------------------------------------------------------------------------

TEST(FrameArguments, ProgramAsTypedFollowsItsFullPath)
{
    ProgramFolder f("args");
    // "ORDER" comes from the argument file; a log path only from the command line, behind what a user types.
    ASSERT_TRUE(f.Dir.Write("commandline.ini", Lines({"-ORDER"})));
    ASSERT_EQ(0u, RunQuiet(f.Exe(), "setup.exe /REMOVE " + LogOption(f.Log()), f.Dir.Path()));
    std::vector<LogLine> log = ReadLog(f.Log());
    // Argument 0 is the full path of the program, argument 1 the name as it stood on the command
    // line. The other tokens follow in the order typed, and the lines of the argument file come
    // last.
    EXPECT_EQ((V{f.Exe(), "setup.exe", "/REMOVE", "/LOGIT:" + f.Log(), "-ORDER"}), ProgramArguments(log));
    // Start folder and program folder are one: the argument file is read once.
    EXPECT_EQ(1, CountPrefix(log, "ORVEXAPP processing of "));
    EXPECT_TRUE(HasLine(log, "ORVEXAPP processing of " + f.Dir.Path("commandline.ini") + " done"));
}

TEST(FrameArguments, QuotesGroupAnywhereInAToken)
{
    ProgramFolder f("quotes");
    // Blanks before, between and behind tokens produce no arguments. Quotes in the middle of a
    // token keep the blanks of the path inside it and vanish, while a bare pair of quotes yields
    // an empty argument.
    std::string line = "  setup.exe   \"two words\"  /DIR:\"C:\\Program Files\\Orvex\"  \"\" -ORDER " +
                       LogOption(f.Log()) + "   ";
    ASSERT_EQ(0u, RunQuiet(f.Exe(), line, f.Dir.Path()));
    EXPECT_EQ((V{f.Exe(), "setup.exe", "two words", "/DIR:C:\\Program Files\\Orvex", "", "-ORDER",
                 "/LOGIT:" + f.Log()}),
              ProgramArguments(ReadLog(f.Log())));
}

TEST(FrameArguments, ArgumentFilesOfProgramFolderThenStartFolder)
{
    ProgramFolder f("argfiles");
    ScratchDir start("argstart");
    // Blanks and tabs round a line are trimmed, lines with nothing in them add no argument, and
    // the last line counts although no CR LF ends it. The five lines written here give three
    // arguments.
    ASSERT_TRUE(f.Dir.Write("commandline.ini", "  /LOG:1 \t\r\n\r\n\t-ORDER\t\r\n\r\np-common"));  // no final line end
    // A line of blanks and tabs differs from an empty one: it is trimmed to an empty argument,
    // which the expected list holds behind "p-own".
    ASSERT_TRUE(f.Dir.Write("setup_commandline.ini", Lines({"p-own", "  \t "})));
    ASSERT_TRUE(start.Write("commandline.ini", Lines({"s-common"})));
    ASSERT_TRUE(start.Write("setup_commandline.ini", Lines({"s-own"})));
    // Files of other names are no argument files.
    ASSERT_TRUE(f.Dir.Write("other_commandline.ini", Lines({"wrong"})));
    // Differs from an argument file's name by the missing underscore alone. If it were read,
    // "wrong" would show up in the argument list.
    ASSERT_TRUE(start.Write("setupcommandline.ini", Lines({"wrong"})));

    ASSERT_EQ(0u, RunQuiet(f.Exe(), "setup.exe /CMD " + LogOption(f.Log()), start.Path()));
    std::vector<LogLine> log = ReadLog(f.Log());
    // The command line comes first, then the program folder's files and then the start folder's,
    // with commandline.ini before the file named after the program in both.
    EXPECT_EQ((V{f.Exe(), "setup.exe", "/CMD", "/LOGIT:" + f.Log(), "/LOG:1", "-ORDER", "p-common", "p-own", "",
                 "s-common", "s-own"}),
              ProgramArguments(log));
    int a = FindLine(log, "ORVEXAPP processing of " + f.Dir.Path("commandline.ini") + " done");
    int b = FindLine(log, "ORVEXAPP processing of " + f.Dir.Path("setup_commandline.ini") + " done");
    int c = FindLine(log, "ORVEXAPP processing of " + start.Path("commandline.ini") + " done");
    int d = FindLine(log, "ORVEXAPP processing of " + start.Path("setup_commandline.ini") + " done");
    // The first index must be 0 or more and each later one greater, so the chain also fails when
    // one of the four lines is missing and its index is -1.
    EXPECT_TRUE(a >= 0 && a < b && b < c && c < d) << a << " " << b << " " << c << " " << d;
    int acquired = FindLine(log, "ORVEXAPP arguments acquired");
    // The frame reports its arguments as acquired after the last file. Together with the chain
    // above this places the message behind all four.
    EXPECT_GT(acquired, d);
}

TEST(FrameArguments, StartFolderDifferingOnlyInCaseIsTheProgramFolder)
{
    ProgramFolder f("argcase");
    ASSERT_TRUE(f.Dir.Write("commandline.ini", Lines({"-ORDER", "once"})));
    // The start folder is the same one spelt in capitals. If the two paths were compared by bytes
    // they would count as different folders, the file would be read twice, and "-ORDER" and "once"
    // would each appear two times.
    ASSERT_EQ(0u, RunQuiet(f.Exe(), "setup.exe " + LogOption(f.Log()), Upper(f.Dir.Path())));
    std::vector<LogLine> log = ReadLog(f.Log());
    EXPECT_EQ((V{f.Exe(), "setup.exe", "/LOGIT:" + f.Log(), "-ORDER", "once"}), ProgramArguments(log));
}

TEST(FrameArguments, BuildFolderOfTheDevelopmentTreeIsNotTheProgramFolder)
{
    // setup.exe in tree\Release beside tree\main.cpp: the program folder is tree, where the libraries and the
    // argument file are.
    ScratchDir tree("devtree");
    ASSERT_TRUE(tree.MakeSubdir("Release"));
    ASSERT_TRUE(tree.Write("main.cpp", "// the program's source\n"));
    ASSERT_TRUE(tree.CopyIn(Bin("setup.exe"), "Release\\setup.exe"));
    // The library is put into tree and not into Release, so the path in the "loaded" line shows
    // which folder the frame took as the program's.
    ASSERT_TRUE(tree.CopyIn(Bin(English)));
    std::string logfile = tree.Path("run.log");
    ASSERT_TRUE(tree.Write("commandline.ini", Lines({"-ORDER"})));
    // The start folder is Release, which holds no argument file. "-ORDER" can reach the program
    // only through the file in tree.
    ASSERT_EQ(0u, RunQuiet(tree.Path("Release\\setup.exe"), "setup.exe " + LogOption(logfile), tree.Path("Release")));
    std::vector<LogLine> log = ReadLog(logfile);
    EXPECT_TRUE(HasLine(log, "ORVEXAPP AppInit library " + tree.Path(English) + " loaded"));
}

// Files put into a drive root for one test, removed again on destruction (only those this test made).
class RootFiles {
public:
    // Root has to end with a backslash, because the names are appended to it directly.
    explicit RootFiles(const std::string& root) : Root(root) {}
    // Runs also when an ASSERT leaves the test early, so a failed test removes its files from the
    // root as well.
    ~RootFiles()
    {
        for (const auto& f : Made)
            DeleteFileA(f.c_str());
    }
    bool Copy(const std::string& source, const std::string& name)
    {
        std::string target = Root + name;
        // TRUE makes the copy fail if the target exists. Such a file is used as it is and reported
        // as success, but not entered in Made, so the destructor leaves it where it was.
        if (!CopyFileA(source.c_str(), target.c_str(), TRUE))
            return FileExists(target);
        Made.push_back(target);
        return true;
    }
    bool Write(const std::string& name, const std::string& content)
    {
        // Entered before the write, so that a file written in part is removed too. An existing
        // file of that name would be deleted with the others, so the caller has to choose a name
        // of its own, as the process id in the test below provides.
        Made.push_back(Root + name);
        return WriteWholeFile(Root + name, content);
    }
    std::string Root;
    V Made;
};

TEST(FrameArguments, ProgramInADriveRootReadsItsArgumentFileOnce)
{
    // The usual place of a setup medium: its root, which is also the start folder. A program name of this
    // process keeps the root's files apart from anything else.
    char windir[MAX_PATH + 1] = "";
    // The result is the length of the path. More than two characters means that there is a drive
    // part to take: "C:\Windows" gives the root "C:\".
    ASSERT_GT(GetWindowsDirectoryA(windir, MAX_PATH), 2u);
    std::string root = std::string(windir, 2) + "\\";
    // With process id 1234 the program is orvexroot1234.exe and its argument file
    // orvexroot1234_commandline.ini. The frame derives the second name from the first.
    std::string base = "orvexroot" + std::to_string(GetCurrentProcessId());
    ScratchDir logs("rootlogs");
    std::string logfile = logs.Path("run.log");
    RootFiles files(root);
    ASSERT_TRUE(files.Copy(Bin("setup.exe"), base + ".exe"));
    // The library cannot get a name of this process, since the frame looks for it under its fixed
    // name. This is where Copy's acceptance of an existing file is needed.
    ASSERT_TRUE(files.Copy(Bin(English), "setupenglish.dll"));
    ASSERT_TRUE(files.Write(base + "_commandline.ini", Lines({"-ORDER", "from-root"})));
    ASSERT_EQ(0u, RunQuiet(root + base + ".exe", base + ".exe " + LogOption(logfile), root));
    std::vector<LogLine> log = ReadLog(logfile);
    EXPECT_EQ((V{root + base + ".exe", base + ".exe", "/LOGIT:" + logfile, "-ORDER", "from-root"}),
              ProgramArguments(log));
    // Program folder and start folder are both the root, whose path ends with a backslash unlike
    // that of other folders. Taking them for two folders would give two lines here.
    EXPECT_EQ(1, CountPrefix(log, "ORVEXAPP processing of "));
    EXPECT_TRUE(HasLine(log, "ORVEXAPP AppInit library " + root + English + " loaded"));
}

struct ServiceCase {
    // The file name that the copy of setup.exe gets. The program is the same in each case, so the
    // different behaviour comes from the name alone.
    const char* Name;
    // Whether a log option in an argument file takes effect while the file is read, or is just
    // passed on as an argument.
    bool AppliesFileOptions;
};

// googletest uses this to print the parameter in its messages; without it the struct would appear
// as raw bytes.
void PrintTo(const ServiceCase& c, std::ostream* os) { *os << c.Name; }

class FrameService : public testing::TestWithParam<ServiceCase> {};

TEST_P(FrameService, LoggingOptionsOfArgumentFiles)
{
    const ServiceCase& c = GetParam();
    ProgramFolder f("service", {English}, c.Name);
    // A log switch without a path of the file's choosing: a fresh file of the log's own in the program folder.
    ASSERT_TRUE(f.Dir.Write("commandline.ini", Lines({"/LOGIT:UNIQUE", "from-file"})));
    ASSERT_EQ(0u, RunQuiet(f, "-ORDER " + LogOption(f.Log())));
    std::vector<LogLine> first = ReadLog(f.Log());
    WIN32_FIND_DATAA fd;
    HANDLE find = FindFirstFileA(f.Dir.Path("LOGIT_*.log").c_str(), &fd);
    // fd is filled in only when a file was found, so its name is not touched otherwise. An empty
    // "second" then stands for "no unique log".
    std::string second = find != INVALID_HANDLE_VALUE ? f.Dir.Path(fd.cFileName) : "";
    if (find != INVALID_HANDLE_VALUE)
        FindClose(find);
    if (c.AppliesFileOptions) {
        // The file's option switched the log over while the file was read.
        EXPECT_EQ(0u, first[0].Text.find("Logging starts at "));
        // The switch happens before the frame logs the file as processed and before it lists the
        // arguments. The first log therefore ends without either, and both are looked for in the
        // second.
        EXPECT_EQ(0, CountPrefix(first, "ORVEXAPP processing of "));
        EXPECT_TRUE(ProgramArguments(first).empty());
        ASSERT_FALSE(second.empty()) << "no unique log";
        std::vector<LogLine> log = ReadLog(second);
        EXPECT_EQ((V{f.Exe(), c.Name, "-ORDER", "/LOGIT:" + f.Log(), "/LOGIT:UNIQUE", "from-file"}),
                  ProgramArguments(log));
    } else {
        // The service takes the lines as arguments but leaves its log where the command line put it.
        EXPECT_TRUE(second.empty()) << second;
        EXPECT_EQ((V{f.Exe(), c.Name, "-ORDER", "/LOGIT:" + f.Log(), "/LOGIT:UNIQUE", "from-file"}),
                  ProgramArguments(first));
        // Besides the full argument list, the command line's log holds the farewell, so it stayed
        // open to the end of the run.
        EXPECT_EQ(FarewellLines(0), LastTexts(first, 4));
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, FrameService,
                         testing::Values(ServiceCase{"service.exe", false}, ServiceCase{"SERVICE.EXE", false},
                                         ServiceCase{"setup.exe", true}),
                         [](const testing::TestParamInfo<ServiceCase>& i) {
                             std::string n = i.param.Name;
                             // Test names may hold letters, digits and underscores, so the name is
                             // cut at the dot. "service.exe" becomes "service" and "SERVICE.EXE"
                             // becomes "SERVICEUpper", which keeps the two apart by more than
                             // their case.
                             return n.substr(0, n.find('.')) + (islower((unsigned char)n[0]) ? "" : "Upper");
                         });

TEST(FrameArguments, StartupDelaySleepsBeforeTheLanguageIsChosen)
{
    ProgramFolder f("delay");
    struct Case {
        const char* Args;
        // The option without a value does not sleep: the third case expects no "sleeping" line at
        // all.
        bool Sleeps;
    } cases[] = {{"/STARTUPDELAY:1", true}, {"-STARTUPDELAY 1", true}, {"/STARTUPDELAY", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args);
        ASSERT_EQ(0u, RunQuiet(f, std::string(c.Args) + " -ORDER " + LogOption(f.Log())));
        std::vector<LogLine> log = ReadLog(f.Log());
        int sleeping = FindLine(log, "ORVEXAPP sleeping for startupdelay");
        if (!c.Sleeps) {
            EXPECT_EQ(-1, sleeping);
            continue;
        }
        ASSERT_GE(sleeping, 0);
        int value = FindLine(log, "GetArgValue(\"STARTUPDELAY\", 0) returned 1", sleeping);
        int lang = FindLine(log, "GetArgValue(\"LANG\", 0) returned <NULL>", sleeping);
        // The three lines must follow each other directly. The sleep then lies between the second
        // and the third, and the difference of their stamps measures it without other work in
        // between.
        ASSERT_EQ(sleeping + 1, value);
        ASSERT_EQ(value + 1, lang);
        // Slightly less than the one second asked for, since stamps are cut to milliseconds and a
        // sleep can measure a little short on the system clock.
        EXPECT_GE(log[lang].Stamp - log[value].Stamp, 0.99);
    }
}

// ---- language libraries ----------------------------------------------------------------------------------------

int ThreadLanguage() { return PRIMARYLANGID(LANGIDFROMLCID(GetThreadLocale())); }

struct LangCase {
    const char* Name;
    const char* Args;
    // The libraries copied into the program folder, which need not include the one for the
    // language asked for.
    V Libraries;
    int Locale;            // logged by the frame after the arguments (-1: the thread's language)
    const char* Loaded;    // the library AppInit loads
};

void PrintTo(const LangCase& c, std::ostream* os) { *os << c.Name; }

class FrameLanguage : public testing::TestWithParam<LangCase> {};

TEST_P(FrameLanguage, ChoosesAndLoadsTheLibrary)
{
    const LangCase& c = GetParam();
    ProgramFolder f("lang", c.Libraries);
    ASSERT_EQ(0u, RunQuiet(f, std::string(c.Args) + " -ORDER " + LogOption(f.Log())));
    std::vector<LogLine> log = ReadLog(f.Log());
    int locale = c.Locale < 0 ? ThreadLanguage() : c.Locale;
    // The language chosen and the library loaded are checked separately, because a fallback to
    // English changes the second and leaves the first as it was asked for.
    EXPECT_TRUE(HasLine(log, "ORVEXAPP gLocale= " + std::to_string(locale)));
    EXPECT_TRUE(HasLine(log, "ORVEXAPP AppInit library " + f.Dir.Path(c.Loaded) + " loaded"));
    EXPECT_EQ(FarewellLines(0), LastTexts(log, 4));
}

// The numbers are Windows primary language ids: 7 German, 9 English, 12 French, 14 Hungarian. The
// option is accepted with a colon, with its value as the next argument, or with the value joined
// on. The cases with -1 expect the English library, and "UnknownIsTheThreadLanguage" has the
// German one at hand too, so it presumes a thread language other than German.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameLanguage,
    testing::Values(LangCase{"German", "/LANG:GER", {English, German}, 7, German},
                    LangCase{"GermanLowerCase", "/LANG:ger", {English, German}, 7, German},
                    LangCase{"GermanNextArgument", "-LANG GER", {English, German}, 7, German},
                    LangCase{"GermanWithoutColon", "/LANGGER", {English, German}, 7, German},
                    LangCase{"GermanLibraryMissing", "/LANG:GER", {English}, 7, English},
                    LangCase{"FrenchFallsBackToEnglish", "/LANG:FRENCH", {English, German}, 12, English},
                    LangCase{"HungarianFallsBackToEnglish", "/LANG:HUNGARIAN", {English, German}, 14, English},
                    LangCase{"English", "/LANG:ENGL", {English, German}, 9, English},
                    LangCase{"UnknownIsTheThreadLanguage", "/LANG:KLINGON", {English, German}, -1, English},
                    LangCase{"NoneIsTheThreadLanguage", "", {English}, -1, English}),
    [](const testing::TestParamInfo<LangCase>& i) { return std::string(i.param.Name); });

struct MissingCase {
    const char* Name;
    const char* Args;
    V Libraries;
};

void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.Name; }

class FrameMissingLibrary : public testing::TestWithParam<MissingCase> {};

TEST_P(FrameMissingLibrary, BoxNamesTheEnglishLibraryAndExitCodeIs99)
{
    const MissingCase& c = GetParam();
    ProgramFolder f("nolib", c.Libraries);
    // RunQuiet would count the box as a failure, so the program is started by hand here and the
    // box is answered before its end is awaited.
    Process p;
    StartOptions o;
    o.Program = f.Exe();
    o.CommandLine = "setup.exe " + std::string(c.Args) + " -ORDER " + LogOption(f.Log());
    o.WorkDir = f.Dir.Path();
    ASSERT_TRUE(p.Start(o)) << p.Error();
    MessageBoxInfo box;
    ASSERT_TRUE(WaitMessageBox(p, Bound, &box)) << "no box";
    EXPECT_EQ("Orvex Application", box.Caption);
    // The two parts of the text are separated by a single CR, and the path is the full one in the
    // program folder.
    EXPECT_EQ("DLL not found:\r" + f.Dir.Path(English), box.Text);
    EXPECT_EQ(V{"OK"}, box.Buttons);
    ASSERT_TRUE(AnswerMessageBox(box, "OK"));
    DWORD code = 0;
    ASSERT_TRUE(p.WaitExit(Bound, &code));
    EXPECT_EQ(99u, code);
    std::vector<LogLine> log = ReadLog(f.Log());
    // The farewell with code 99 shows that the program closes its log in the usual way after the
    // box, instead of breaking off.
    V farewell = FarewellLines(99);
    EXPECT_EQ(farewell, LastTexts(log, 4));
}

// The last two cases show that English is the final resort: a missing German library makes the box
// name the English one, and a German library that was not asked for is not taken in its place.
INSTANTIATE_TEST_SUITE_P(Cases, FrameMissingLibrary,
                         testing::Values(MissingCase{"NoLibraryAtAll", "", {}},
                                         MissingCase{"GermanAskedNoneThere", "/LANG:GER", {}},
                                         MissingCase{"OnlyGermanThere", "", {German}}),
                         [](const testing::TestParamInfo<MissingCase>& i) { return std::string(i.param.Name); });

// Nobody watches a silent run: the missing library is logged, not shown, and the exit code says it.
TEST(FrameMissingLibraryUnattended, NoBoxAndExitCodeIs99)
{
    for (const char* mode : {"/SILENT", "/VERYSILENT"}) {
        SCOPED_TRACE(mode);
        ProgramFolder f("nolibquiet", {});
        Process p;
        StartOptions o;
        o.Program = f.Exe();
        o.CommandLine = "setup.exe " + std::string(mode) + " -ORDER " + LogOption(f.Log());
        o.WorkDir = f.Dir.Path();
        ASSERT_TRUE(p.Start(o)) << p.Error();
        DWORD code = 0;
        // A box would keep the program from ending, so running into the bound is the sign that one
        // was shown.
        ASSERT_TRUE(p.WaitExit(Bound, &code)) << "a window waited";
        EXPECT_EQ(99u, code);
    }
}

// ---- the log file ----------------------------------------------------------------------------------------------

std::string FileTimeText(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA fad;
    // An unreadable file gives an empty text, which then fails the comparison with the log line.
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &fad))
        return "";
    SYSTEMTIME utc, local;
    FileTimeToSystemTime(&fad.ftLastWriteTime, &utc);
    // Converts with the time zone's rules for the date of the file. A file written in summer keeps
    // its summer hour when the test runs in winter.
    SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
    char buf[64];
    // Two blanks stand between date and time, as in the frame's "Running as" line. The opening
    // line uses one, which IsDateTime checks.
    snprintf(buf, sizeof(buf), "%04d-%02d-%02d  %02d:%02d:%02d", local.wYear, local.wMonth, local.wDay, local.wHour,
             local.wMinute, local.wSecond);
    return buf;
}

bool IsDateTime(const std::string& s)  // "YYYY-MM-DD HH:MM:SS"
{
    if (s.size() != 19)
        return false;
    for (size_t i = 0; i < s.size(); i++) {
        // Builds the pattern position by position; '9' stands for any digit. Position 4 wants a
        // dash, 10 a blank, 13 a colon and 11 a digit. The ranges of month or hour are not
        // checked.
        char want = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '9';
        if (want == '9' ? !isdigit((unsigned char)s[i]) : s[i] != want)
            return false;
    }
    return true;
}

TEST(FrameLog, FormatOpeningAndFarewell)
{
    ProgramFolder f("logformat");
    ASSERT_EQ(0u, RunQuiet(f, "-ORDER " + LogOption(f.Log())));
    std::string text = ReadWholeFile(f.Log());
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ("\r\n", text.substr(text.size() - 2));
    std::vector<LogLine> log = ParseLog(text);
    // Must hold before the first two lines are indexed below. An ASSERT ends the test here instead
    // of reading past a short log.
    ASSERT_GE(log.size(), 8u);

    EXPECT_EQ(0.0, log[0].Stamp);
    for (size_t i = 1; i < log.size(); i++) {
        EXPECT_GE(log[i].Stamp, log[i - 1].Stamp) << log[i].Text;
        // One thread is expected to write the whole log, so each line carries the thread digits of
        // the first.
        EXPECT_EQ(log[0].Thread, log[i].Thread) << log[i].Text;
        EXPECT_EQ(std::string::npos, log[i].Text.find('\n'));
    }
    const std::string starts = "Logging starts at ";
    ASSERT_EQ(0u, log[0].Text.find(starts));
    EXPECT_TRUE(IsDateTime(log[0].Text.substr(starts.size()))) << log[0].Text;
    HANDLE h = CreateFileA(f.Exe().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    // The size is taken from the copy that was run, not from a constant, so the expected line
    // stays right when the program is rebuilt.
    DWORD size = GetFileSize(h, nullptr);
    CloseHandle(h);
    EXPECT_EQ("Running as " + f.Exe() + " (" + std::to_string(size) + " bytes, " + FileTimeText(f.Exe()) + ")",
              log[1].Text);

    EXPECT_TRUE(HasLine(log, "ORVEXAPP arguments acquired"));
    EXPECT_EQ(FarewellLines(0), LastTexts(log, 4));
}

TEST(FrameLog, StandardErrorTarget)
{
    // The program's standard error goes to a file of the test; "/LOGIT:STDERR" writes the log there and
    // creates no file of that name.
    ProgramFolder f("logstderr");
    std::string out = f.Dir.Path("stderr.txt");
    // The last member makes the handle inheritable. Together with the TRUE passed to
    // CreateProcessA it lets the new program use the handle; with either one missing the log would
    // not arrive in the file.
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    HANDLE h = CreateFileA(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    STARTUPINFOA si;
    memset(&si, 0, sizeof(si));
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdError = h;
    PROCESS_INFORMATION pi;
    // A std::string of its own because CreateProcessA takes the command line as a writable buffer,
    // which a literal is not.
    std::string cmd = "setup.exe -ORDER /LOGIT:STDERR";
    BOOL started = CreateProcessA(f.Exe().c_str(), &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, f.Dir.Path().c_str(),
                                  &si, &pi);
    // The program has its own inherited copy by now. This one is closed before the ASSERT so that
    // it does not stay open when the start failed.
    CloseHandle(h);
    ASSERT_TRUE(started) << GetLastError();
    DWORD code = 0xFFFFFFFF;
    bool ended = WaitForSingleObject(pi.hProcess, Bound) == WAIT_OBJECT_0;
    // A hung program is ended so that it does not outlive the test and hold its files open. The
    // failure is reported further down, after the handles are closed.
    if (!ended)
        TerminateProcess(pi.hProcess, 1);
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    ASSERT_TRUE(ended) << "the program did not end";
    EXPECT_EQ(0u, code);

    std::vector<LogLine> log = ReadLog(out);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(0u, log[0].Text.find("Logging starts at "));
    EXPECT_TRUE(HasLine(log, "ORVEXAPP arguments acquired"));
    EXPECT_EQ(FarewellLines(0), LastTexts(log, 4));
    EXPECT_FALSE(f.Dir.Exists("STDERR"));
}

TEST(FrameLog, KeepAppendsTheNextRunAndPlainStartsAfresh)
{
    ProgramFolder f("logkeep");
    std::string keep = QuoteArg("/LOGITKEEP:" + f.Log());
    ASSERT_EQ(0u, RunQuiet(f, "-ORDER " + keep));
    std::string first = ReadWholeFile(f.Log());
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(0u, RunQuiet(f, "-ORDER " + keep));
    std::string both = ReadWholeFile(f.Log());
    // The first run's bytes must stand unchanged at the beginning of the file, so the second run
    // may add to it but not rewrite it.
    EXPECT_EQ(first, both.substr(0, first.size()));
    std::vector<LogLine> log = ParseLog(both);
    EXPECT_EQ(2, CountPrefix(log, "Logging starts at "));
    EXPECT_EQ(2, CountPrefix(log, "Over and out."));

    // The same file opened with plain "/LOGIT:" holds one opening line afterwards: both earlier
    // runs are gone.
    ASSERT_EQ(0u, RunQuiet(f, "-ORDER " + LogOption(f.Log())));
    EXPECT_EQ(1, CountPrefix(ReadLog(f.Log()), "Logging starts at "));
}

TEST(FrameLog, UniqueNamesEachRunsOwnFile)
{
    ProgramFolder f("logunique");
    std::vector<DWORD> pids;
    for (int i = 0; i < 2; i++) {
        // The process is handled directly because the file name contains its id, which RunQuiet
        // does not hand out.
        Process p;
        StartOptions o;
        o.Program = f.Exe();
        o.CommandLine = "setup.exe -ORDER /LOGIT:UNIQUE";
        o.WorkDir = f.Dir.Path();
        ASSERT_TRUE(p.Start(o));
        DWORD code = 1;
        ASSERT_TRUE(p.WaitExit(Bound, &code));
        EXPECT_EQ(0u, code);
        pids.push_back(p.Id());
    }
    V names;
    WIN32_FIND_DATAA fd;
    HANDLE find = FindFirstFileA(f.Dir.Path("LOGIT_*.log").c_str(), &fd);
    if (find != INVALID_HANDLE_VALUE) {
        do
            names.push_back(fd.cFileName);
        while (FindNextFileA(find, &fd));
        FindClose(find);
    }
    ASSERT_EQ(2u, names.size());
    // "LOGIT_<seconds>_<milliseconds>_<process id in hex>.log", in the program folder.
    for (DWORD pid : pids) {
        char tail[32];
        // Process id 420 gives "_1A4.log". The underscore belongs to the tail so that an id ending
        // in the same digits, such as 0x21A4, does not match.
        snprintf(tail, sizeof(tail), "_%X.log", (unsigned)pid);
        int matched = 0;
        for (const auto& n : names) {
            // Skips names that do not end with this run's tail. The length is checked first,
            // because the subtraction would wrap round for a shorter name.
            if (n.size() <= strlen(tail) || n.compare(n.size() - strlen(tail), std::string::npos, tail) != 0)
                continue;
            unsigned long secs = 0;
            int ms = -1;
            char rest[32] = "";
            // Three successful conversions mean that both numbers and a rest were found. The rest
            // is the hex id with its extension, which the tail has already checked.
            EXPECT_EQ(3, sscanf(n.c_str(), "LOGIT_%lu_%d_%31s", &secs, &ms, rest)) << n;
            EXPECT_GT(secs, 1500000000ul) << n;
            EXPECT_TRUE(ms >= 0 && ms <= 999) << n;
            EXPECT_EQ(1, CountPrefix(ReadLog(f.Dir.Path(n)), "Logging starts at "));
            matched++;
        }
        // Exactly one file for each process. With the total of two checked above, both runs wrote
        // their own file and no other appeared.
        EXPECT_EQ(1, matched) << "pid " << pid;
    }
}

TEST(FrameLog, OptionSpellingsEachOpenTheNextLog)
{
    // Every recognised spelling closes the log before it and opens its own; the others do nothing.
    ProgramFolder f("logspell");
    // Each option has a file of its own, so the files that exist afterwards show which spellings
    // were recognised. Case does not matter and both "/" and "-" work, while "LOGITX",
    // "LOGITKEEPX" and a missing switch character do not. "e.log" is the last recognised one and
    // stays open for the rest of the run.
    V options = {"/LOGITX:" + f.Dir.Path("a.log"),     "-LOGIT:" + f.Dir.Path("b.log"),
                 "/logit:" + f.Dir.Path("c.log"),      "/LOGITHARD:" + f.Dir.Path("d.log"),
                 "-LoGiTkEeP:" + f.Dir.Path("e.log"),  "LOGIT:" + f.Dir.Path("g.log"),
                 "/LOGITKEEPX:" + f.Dir.Path("h.log")};
    std::string args = "-ORDER";
    for (const auto& o : options)
        args += " " + QuoteArg(o);
    ASSERT_EQ(0u, RunQuiet(f, args));
    for (const char* none : {"a.log", "g.log", "h.log"})
        EXPECT_FALSE(f.Dir.Exists(none)) << none;
    for (const char* opened : {"b.log", "c.log", "d.log"}) {
        std::vector<LogLine> log = ReadLog(f.Dir.Path(opened));
        ASSERT_GE(log.size(), 2u) << opened;
        EXPECT_EQ(0u, log[0].Text.find("Logging starts at ")) << opened;
        EXPECT_EQ(0u, log[1].Text.find("Running as ")) << opened;
        // The next option took over before the frame wrote a line of its own, so these logs hold
        // no line that begins with "ORVEXAPP ".
        EXPECT_EQ(0, CountPrefix(log, "ORVEXAPP ")) << opened;
    }
    std::vector<LogLine> last = ReadLog(f.Dir.Path("e.log"));
    EXPECT_EQ(0u, last[0].Text.find("Logging starts at "));
    EXPECT_EQ(FarewellLines(0), LastTexts(last, 4));
}

std::string DocumentsFolder()
{
    HKEY key;
    char raw[1024] = "", expanded[1024] = "";
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                      KEY_READ, &key) != ERROR_SUCCESS)
        return "";
    // One byte is held back, because a registry string need not be stored with its terminating
    // zero. The buffer starts out zeroed, so the text ends in any case.
    DWORD size = sizeof(raw) - 1;
    LONG rc = RegQueryValueExA(key, "Personal", nullptr, nullptr, (BYTE*)raw, &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS)
        return "";
    // The value can contain variables such as %USERPROFILE%, which have to be replaced before it
    // can serve as a path.
    ExpandEnvironmentStringsA(raw, expanded, sizeof(expanded));
    return expanded;
}

TEST(FrameLog, DefaultLogInTheDocumentsFolder)
{
    std::string docs = DocumentsFolder();
    ASSERT_FALSE(docs.empty());
    std::string file = JoinPath(docs, "Orvex_SETUP_logit.log");
    // The folder is the user's own and not a scratch folder, so a log left by an earlier run is
    // removed first. Otherwise it could pass for the log of this run.
    DeleteFileA(file.c_str());
    ProgramFolder f("logdefault");

    // "/LOG:" opens the default log when none is open, and raises the level.
    ASSERT_EQ(0u, RunQuiet(f, "-ORDER /LOG:2"));
    std::vector<LogLine> log = ReadLog(file);
    // An empty log gives 1 instead of the position 0, so the check fails without indexing the
    // vector.
    EXPECT_EQ(0u, log.empty() ? 1 : log[1].Text.find("Running as " + f.Exe() + " ("));
    EXPECT_TRUE(HasLine(log, "LogitLevel 00000002"));
    EXPECT_EQ(FarewellLines(0), LastTexts(log, 4));

    // A plain "-LOGIT" writes there too; "/LOG:" with a log open keeps that log.
    ASSERT_TRUE(DeleteFileA(file.c_str()));
    ASSERT_EQ(0u, RunQuiet(f, "-ORDER -LOGIT /LOG:1 /D:4"));
    log = ReadLog(file);
    EXPECT_TRUE(HasLine(log, "LogitLevel 00000001"));
    // Levels are combined, not replaced: 1 from "/LOG:1" and 4 from "/D:4" make 5, and each option
    // logs the level reached so far.
    EXPECT_TRUE(HasLine(log, "LogitLevel 00000005"));
    EXPECT_EQ(1, CountPrefix(log, "Logging starts at "));
    DeleteFileA(file.c_str());
}

// ---- levels, through the fixture ---------------------------------------------------------------------------------

struct LevelCase {
    const char* Name;
    const char* Args;
    // Whether run.log is expected to exist. It is separate from Written because debugger output
    // counts as writing without a file.
    bool Logged;
    int Written;  // bits: levels 1, 2, 11, 14, 15, 0x12, 0x22, then plain Logit
};

void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.Name; }

class FrameLevels : public testing::TestWithParam<LevelCase> {};

TEST_P(FrameLevels, LevelMaskSelectsLines)
{
    const LevelCase& c = GetParam();
    ProgramFolder f("levels", {English}, "framefixture.exe", "framefixture.exe");
    std::string args = "/FIXTURE:LEVELS " + std::string(c.Args);
    // "<log>" marks where the log option belongs, since the path is not known until the folder
    // exists. The 5 is the length of the mark.
    size_t at = args.find("<log>");
    if (at != std::string::npos)
        args.replace(at, 5, LogOption(f.Log()));
    // The fixture returns as its exit code which levels produced output, so cases without a log
    // file can be checked as well.
    EXPECT_EQ((DWORD)c.Written, RunQuiet(f, args));
    EXPECT_EQ(c.Logged, f.Dir.Exists("run.log"));
    if (!c.Logged)
        return;
    std::vector<LogLine> log = ReadLog(f.Log());
    static const unsigned levels[] = {1, 2, 11, 14, 15, 0x12, 0x22};
    // Bits 0 to 6 belong to the seven levels in this order, and the log must agree with the exit
    // code on each. The text holds the level in decimal, so 0x12 is looked for as "level 18". Bit
    // 7, plain Logit, is checked through the exit code alone.
    for (int bit = 0; bit < 7; bit++)
        EXPECT_EQ((c.Written >> bit) & 1, HasLine(log, "FIXTURE level " + std::to_string(levels[bit]))) << levels[bit];
}

// The expected masks fit this rule: the low four bits are a limit, and higher bits have to be
// present in the chosen level. "/D:18" is 0x12, so levels 1, 2 and 0x12 pass, 11 exceeds the limit
// 2, and 0x22 lacks its bit: bits 0, 1, 5 and 7, or 0xA3. "/LOG:1 /D:14" combine to 15, which
// admits the first five levels but neither of the two with a higher bit: 0x9F. With no output
// switched on the result is 0 whatever the level.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameLevels,
    testing::Values(LevelCase{"LogOnly", "<log>", true, 0x80}, LevelCase{"LevelTwo", "<log> /D:2", true, 0x83},
                    LevelCase{"CategoryBit", "<log> /D:18", true, 0xA3},
                    LevelCase{"Combined", "<log> /LOG:1 /D:14", true, 0x9F},
                    LevelCase{"LevelWithoutLog", "/D:15", false, 0}, LevelCase{"NoOptions", "", false, 0},
                    // Debugger output alone produces lines, with no file.
                    LevelCase{"DebuggerOutput", "-LOGDEBUG", false, 0x80},
                    LevelCase{"DebuggerOutputShortName", "/logdbg /D:2", false, 0x83}),
    [](const testing::TestParamInfo<LevelCase>& i) { return std::string(i.param.Name); });

// ---- assertions ----------------------------------------------------------------------------------------------

std::string SystemErrorText(DWORD code)
{
    char buf[1024] = "";
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buf,
                             sizeof(buf), nullptr);
    std::string s(buf, n);
    // System messages end with a line break, which the program's report does not show inside its
    // parentheses. If the code has no message, n is 0 and the result is empty.
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n'))
        s.pop_back();
    return s;
}

// The details must end with LF. With the LF that follows them here they are set off from the
// question by an empty line.
std::string EnglishMessage(const std::string& details)
{
    return "An unexpected condition has been encountered.\n\nPlease contact us via our web site and \nprovide the "
           "following information (logged \nin the assert.log file in the program's \ninstallation folder):\n\n" +
           details + "\nDo you want to try to continue with the program?";
}

// The same frame as the English text with its line breaks at other places, so the two cannot share
// a pattern.
std::string GermanMessage(const std::string& details)
{
    return "Es ist eine unerwartete Situation aufgetreten.\n\nBitte melden Sie die Umstaende des Fehlers und die "
           "folgenden\nInformationen an uns (siehe auch Datei assert.log im Ordner,\nin dem das Programm installiert "
           "wurde):\n\n" +
           details + "\nWollen Sie jetzt versuchen mit dem Programm fortzufahren?";
}

// Wine's message box shows CR LF where the text had LF; compare texts with LF only.
std::string WithoutCR(const std::string& s)
{
    std::string out;
    for (char c : s)
        if (c != '\r')
            out.push_back(c);
    return out;
}

struct AssertFixture {
    explicit AssertFixture(const char* tag, const V& libraries = {English, German})
        : F(tag, libraries, "framefixture.exe", "framefixture.exe")
    {
    }
    // Gives back the result so that the test can ASSERT on it and stop. The log option is put
    // behind the test's own arguments.
    bool Start(const std::string& args)
    {
        StartOptions o;
        o.Program = F.Exe();
        o.CommandLine = "framefixture.exe /FIXTURE:ASSERT " + args + " " + LogOption(F.Log());
        o.WorkDir = F.Dir.Path();
        bool ok = P.Start(o);
        EXPECT_TRUE(ok) << P.Error();
        return ok;
    }
    int AssertLogEntries() const
    {
        std::string text = F.Dir.Read("assert.log");
        int n = 0;
        // Counts the header that begins each entry of assert.log in the program folder. The search
        // resumes one character further on, so the same header is not found twice.
        for (size_t at = text.find("--- Orvex "); at != std::string::npos; at = text.find("--- Orvex ", at + 1))
            n++;
        return n;
    }
    // F stands before P, so the process object is destroyed first and the folder with the program
    // it ran afterwards.
    ProgramFolder F;
    Process P;
};

struct BoxCase {
    const char* Name;
    const char* Args;
    bool German;
};

void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.Name; }

class FrameAssertBox : public testing::TestWithParam<BoxCase> {};

TEST_P(FrameAssertBox, ShowsTheReportAndYesContinues)
{
    const BoxCase& c = GetParam();
    AssertFixture fx("assertbox");
    // The error code, the additional information and the line number chosen here come back in the
    // expected details below.
    ASSERT_TRUE(fx.Start("/ERR:2 /INFO:more /LINE:321 " + std::string(c.Args)));
    MessageBoxInfo box;
    ASSERT_TRUE(WaitMessageBox(fx.P, Bound, &box)) << "no assertion box";

    // Caption: title, " / ", the time in the user's format.
    const std::string title = "Orvex Setup (1.00) / ";
    EXPECT_EQ(0u, box.Caption.find(title)) << box.Caption;
    // The time depends on the user's settings, so the test looks for nothing more than a colon
    // behind the title.
    EXPECT_NE(std::string::npos, box.Caption.find(':', title.size())) << box.Caption;
    // The system's text for error 2, the code passed as "/ERR:2". It is asked from the system
    // because it depends on the installed language.
    std::string error = SystemErrorText(ERROR_FILE_NOT_FOUND);
    std::string details =
        c.German ? "    Bedingung: Buffer != nullptr\n    Datei: strings.cpp Zeile 321\n    Code : 2L (" + error +
                       ")\n    Info : more\n"
                 : "    Condition: Buffer != nullptr\n    Location : strings.cpp line 321\n    Last Err.: 2L (" + error +
                       ")\n    Add. Info: more\n";
    EXPECT_EQ(c.German ? GermanMessage(details) : EnglishMessage(details), WithoutCR(box.Text));
    EXPECT_EQ((V{"Yes", "No"}), box.Buttons);
    ASSERT_TRUE(AnswerMessageBox(box, "Yes"));

    DWORD code = 0;
    ASSERT_TRUE(fx.P.WaitExit(Bound, &code));
    // The fixture returns 11 after one failed assertion and 12 after two, as the tests with
    // "/TIMES:2" show, so the code proves that it ran on behind the box.
    EXPECT_EQ(11u, code);
    std::string log = ReadWholeFile(fx.F.Log());
    // The raw text is searched instead of parsed lines. The report is a single entry with LFs
    // inside and one CR LF at its end.
    EXPECT_NE(std::string::npos, log.find("] *** ASSERTION FAILED: \n" + details + "\r\n"));
    EXPECT_NE(std::string::npos, log.find("] FIXTURE assert returned 1\r\n"));
    EXPECT_EQ(1, fx.AssertLogEntries());
}

INSTANTIATE_TEST_SUITE_P(Cases, FrameAssertBox,
                         testing::Values(BoxCase{"English", "", false}, BoxCase{"German", "/LANG:GER", true}),
                         [](const testing::TestParamInfo<BoxCase>& i) { return std::string(i.param.Name); });

TEST(FrameAssert, GermanAskedWithoutGermanLibraryReportsInEnglish)
{
    AssertFixture fx("assertfallback", {English});
    ASSERT_TRUE(fx.Start("/LANG:GER /SILENT"));
    DWORD code = 0;
    ASSERT_TRUE(fx.P.WaitExit(Bound, &code));
    EXPECT_EQ(11u, code);
    std::string log = ReadWholeFile(fx.F.Log());
    EXPECT_NE(std::string::npos, log.find("    Condition: Buffer != nullptr\n    Location : strings.cpp line 123\n"
                                          "    Last Err.: 0L ()\n    Add. Info: <null>\n"));
}

TEST(FrameAssert, NoEndsTheProgram)
{
    AssertFixture fx("assertno");
    // Two assertions are asked for so that a program which went on after "No" would show a second
    // one.
    ASSERT_TRUE(fx.Start("/TIMES:2"));
    MessageBoxInfo box;
    ASSERT_TRUE(WaitMessageBox(fx.P, Bound, &box)) << "no assertion box";
    ASSERT_TRUE(AnswerMessageBox(box, "No"));
    DWORD code = 0;
    ASSERT_TRUE(fx.P.WaitExit(Bound, &code));
    // Ended without a crash handler: exit code 3, as an abort gives; nothing after the box ran.
    EXPECT_EQ(3u, code);
    std::string log = ReadWholeFile(fx.F.Log());
    EXPECT_NE(std::string::npos, log.find("*** ASSERTION FAILED"));
    EXPECT_EQ(std::string::npos, log.find("FIXTURE assert returned"));
    EXPECT_EQ(std::string::npos, log.find("Over and out."));
    // The entry is written although the program ends, and a second one would mean that the loop
    // went on.
    EXPECT_EQ(1, fx.AssertLogEntries());
}

struct NoAssertCase {
    const char* Name;
    const char* Args;
    V FileLines;   // commandline.ini
    // Whether a box is expected for both assertions, after all switches have been counted.
    bool Box;
};

void PrintTo(const NoAssertCase& c, std::ostream* os) { *os << c.Name; }

class FrameNoAssert : public testing::TestWithParam<NoAssertCase> {};

TEST_P(FrameNoAssert, BoxesOnlyWhenNotSwitchedOff)
{
    const NoAssertCase& c = GetParam();
    AssertFixture fx("noassert");
    if (!c.FileLines.empty()) {
        ASSERT_TRUE(fx.F.Dir.Write("commandline.ini", Lines(c.FileLines)));
    }
    ASSERT_TRUE(fx.Start("/TIMES:2 " + std::string(c.Args)));
    // With c.Box false the loop is not entered. Otherwise both boxes are answered in turn, as the
    // second assertion is reached only after the first answer.
    for (int i = 0; c.Box && i < 2; i++) {
        MessageBoxInfo box;
        ASSERT_TRUE(WaitMessageBox(fx.P, Bound, &box)) << "no box " << i;
        ASSERT_TRUE(AnswerMessageBox(box, "&Yes"));
    }
    DWORD code = 0;
    MessageBoxInfo unexpected;
    // A further box fails here with its text. For the cases without boxes this is the check that
    // none appeared.
    ASSERT_TRUE(WaitExitWithoutBox(fx.P, Bound, &code, &unexpected)) << "box: " << unexpected.Text;
    EXPECT_EQ(12u, code);
    // Every failure is logged and appended to assert.log, box or not.
    EXPECT_EQ(2, fx.AssertLogEntries());
    std::string log = ReadWholeFile(fx.F.Log());
    size_t first = log.find("*** ASSERTION FAILED");
    ASSERT_NE(std::string::npos, first);
    EXPECT_NE(std::string::npos, log.find("*** ASSERTION FAILED", first + 1));
}

// Each "/NOASSERT" flips the switch, wherever it comes from: once or three times turns the boxes
// off, twice turns them on again. One on the command line and one in the file make two, so boxes
// appear. "/SILENT" turns them off by itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameNoAssert,
    testing::Values(NoAssertCase{"Once", "/NOASSERT", {}, false},
                    NoAssertCase{"TwiceTogglesBack", "/NOASSERT -NOASSERT", {}, true},
                    NoAssertCase{"ThreeTimes", "/NOASSERT /NOASSERT /noassert", {}, false},
                    NoAssertCase{"CommandLineAndFile", "/NOASSERT", {"/NOASSERT"}, true},
                    NoAssertCase{"FileOnly", "", {"/NOASSERT"}, false},
                    NoAssertCase{"Silent", "/SILENT", {}, false}),
    [](const testing::TestParamInfo<NoAssertCase>& i) { return std::string(i.param.Name); });

TEST(FrameAssert, MissingMainFunctionIsReported)
{
    AssertFixture fx("nullmain");
    // The fixture's Start would add "/FIXTURE:ASSERT", so this test builds its own command line.
    // "/NOASSERT" keeps the box away and leaves the report in the two logs.
    Process& p = fx.P;
    StartOptions o;
    o.Program = fx.F.Exe();
    o.CommandLine = "framefixture.exe /NULLMAIN /NOASSERT " + LogOption(fx.F.Log());
    o.WorkDir = fx.F.Dir.Path();
    ASSERT_TRUE(p.Start(o));
    DWORD code = 1;
    ASSERT_TRUE(p.WaitExit(Bound, &code));
    EXPECT_EQ(0u, code);
    std::vector<LogLine> log = ReadLog(fx.F.Log());
    std::string text = ReadWholeFile(fx.F.Log());
    // The line number is left open, since it shifts with each change to that source file.
    EXPECT_NE(std::string::npos, text.find("    Condition: pfnAppMain\n    Location : orvex_win32.cpp line "));
    // Before AppInit the name is the program file's up to its first dot, the version the default.
    EXPECT_EQ(0u, fx.F.Dir.Read("assert.log").find("--- Orvex framefixture (0.00) --- "));
    // FarewellLines cannot be used, because the name in the farewell is the program file's here
    // and not "Setup".
    std::string farewell = "Welcome back framefixture, you have safely returned to ORVEXAPP with exit code 0";
    EXPECT_TRUE(HasLine(log, farewell));
}

} // namespace

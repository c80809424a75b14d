// The frame's logic in-process: command-line splitting, the argument tests over Args, ProgramDirAdjust,
// the log line format, and the assertion report written without a box.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "frame/argguard.h"
#include "frame/orvex.h"
#include "frame/orvex_win32.h"
#include "tests/driver/uidriver.h"

using namespace uidriver;

namespace {

// ---- ParseCommandLine ----------------------------------------------------------------------------------------

struct SplitCase {
    const char* Name;
    const char* Line;
    // Slots the parser may fill, the closing null included. Capacity 4 therefore holds at most
    // three arguments, which is why the test asks for a count below it.
    int Capacity;
    std::vector<std::string> Expected;  // without the program path
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.Name; }

// Runs the parser on a writable copy of the line and copies every entry into a string before that
// buffer goes out of scope, so callers never hold pointers into it.
std::vector<std::string> Split(const char* line, char* programpath, int capacity, int* count)
{
    std::vector<char> text(line, line + strlen(line) + 1);
    // The non-null filler makes the null check below meaningful: with zeroed slots a parser that
    // forgot the closing null would still pass. The vector has one slot more than the parser is
    // told of, so argv[*count] stays in range even if the count reaches the capacity.
    std::vector<char*> argv(capacity + 1, reinterpret_cast<char*>(1));  // poisoned beyond the end
    *count = ParseCommandLine(text.data(), programpath, argv.data(), capacity);
    std::vector<std::string> out;
    // A null entry below the count is turned into visible text, because building a std::string
    // from a null pointer is undefined behaviour.
    for (int i = 0; i < *count; i++)
        out.push_back(argv[i] ? argv[i] : "<null entry>");
    EXPECT_EQ(nullptr, argv[*count]) << "argv must end with a null entry";
    return out;
}

class ParseCommandLineTable : public testing::TestWithParam<SplitCase> {};

TEST_P(ParseCommandLineTable, SplitsAsTyped)
{
    const SplitCase& c = GetParam();
    int count = 0;
    // Without a path buffer the entries are the typed tokens alone, so they can be compared with
    // the table directly.
    std::vector<std::string> got = Split(c.Line, nullptr, c.Capacity, &count);
    EXPECT_EQ(c.Expected, got);
    EXPECT_LT(count, c.Capacity);

    // With a program-path buffer, argv[0] is the running program's full path and the rest moves up one.
    char path[MAX_PATH + 1] = "";
    // One more slot pays for the program path, so the same arguments fit as before. For "a b c d
    // e" with capacity 4 this call gets 5: the path, a, b, "c d e" and the null.
    std::vector<std::string> withpath = Split(c.Line, path, c.Capacity + 1, &count);
    char self[MAX_PATH + 1] = "";
    // The buffer is zeroed and one byte longer than the size passed, so the text is terminated
    // even when the path is cut.
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    // Must stop the test on an empty list, since the next lines read and erase the first entry.
    ASSERT_FALSE(withpath.empty());
    EXPECT_EQ(std::string(self), withpath[0]);
    withpath.erase(withpath.begin());
    EXPECT_EQ(c.Expected, withpath);
}

using V = std::vector<std::string>;

// Backslashes count only before a quote: there each pair gives one backslash, and an odd one left
// over makes the quote a plain character. So three backslashes and a quote between c and d become
// one backslash and a quote. When the slots run out, the last argument takes the rest of the line
// unsplit, its quotes kept: capacity 4 holds three arguments and the null, so "a b c d e" gives a,
// b and "c d e".
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseCommandLineTable,
    testing::Values(
        SplitCase{"ProgramAndOption", "setup.exe /REMOVE", 256, V{"setup.exe", "/REMOVE"}},
        SplitCase{"OuterAndInnerBlanks", "   setup.exe    /A   -B  ", 256, V{"setup.exe", "/A", "-B"}},
        SplitCase{"QuotedProgram", "\"C:\\Program Files\\Orvex\\setup.exe\" -remove key", 256,
                  V{"C:\\Program Files\\Orvex\\setup.exe", "-remove", "key"}},
        SplitCase{"QuoteInsideTokenGroups", "setup.exe /X=\"a b\" c", 256, V{"setup.exe", "/X=a b", "c"}},
        SplitCase{"FolderAsAdministratorsType", "/VERYSILENT /DIR:\"C:\\Program Files\\Orvex\"", 256,
                  V{"/VERYSILENT", "/DIR:C:\\Program Files\\Orvex"}},
        SplitCase{"LogAsAdministratorsType", "/LOGIT:\"C:\\My Logs\\x.log\" /SILENT", 256,
                  V{"/LOGIT:C:\\My Logs\\x.log", "/SILENT"}},
        SplitCase{"WholeTokenQuoted", "\"/DIR:C:\\Orvex Tools\\NUV\" /SILENT", 256,
                  V{"/DIR:C:\\Orvex Tools\\NUV", "/SILENT"}},
        SplitCase{"OwnRemovalCommand", "\"C:\\Program Files\\Orvex\\Setup.exe\" -remove \"Orvex NUV\" /SILENT", 256,
                  V{"C:\\Program Files\\Orvex\\Setup.exe", "-remove", "Orvex NUV", "/SILENT"}},
        SplitCase{"OwnRelaunch", "-remove \"NUV 6\" -final /VERYSILENT /LANG:de", 256,
                  V{"-remove", "NUV 6", "-final", "/VERYSILENT", "/LANG:de"}},
        SplitCase{"EmptyQuoted", "setup.exe \"\" x", 256, V{"setup.exe", "", "x"}},
        SplitCase{"QuotedThenGlued", "\"a b\"c d", 256, V{"a bc", "d"}},
        SplitCase{"QuotedRunsJoin", "a\"b c\"d\" e\"", 256, V{"ab cd e"}},
        SplitCase{"DoubledQuoteInsideRun", "\"say \"\"hi\"\"\" x", 256, V{"say \"hi\"", "x"}},
        SplitCase{"BackslashesWithoutQuoteStay", "C:\\a\\\\b\\ x", 256, V{"C:\\a\\\\b\\", "x"}},
        SplitCase{"EvenBackslashesBeforeQuote", "\"C:\\dir\\\\\" x", 256, V{"C:\\dir\\", "x"}},
        SplitCase{"OddBackslashesBeforeQuote", "a\\\"b \"c\\\\\\\"d\"", 256, V{"a\"b", "c\\\"d"}},
        SplitCase{"UnclosedQuoteIsTheRest", "setup.exe \"open text here", 256, V{"setup.exe", "open text here"}},
        SplitCase{"TabSeparates", "a\tb  \t c", 256, V{"a", "b", "c"}},
        SplitCase{"Empty", "", 256, V{}},
        SplitCase{"OnlyBlanks", "     ", 256, V{}},
        SplitCase{"CapacityKeepsTheRestTogether", "a b c d e", 4, V{"a", "b", "c d e"}},
        SplitCase{"CapacityExactlyFilled", "a b c", 4, V{"a", "b", "c"}},
        SplitCase{"CapacityRestKeepsItsQuotes", "a b \"c d\" e", 4, V{"a", "b", "\"c d\" e"}},
        SplitCase{"CapacityOfOneHoldsOnlyTheEnd", "a b", 1, V{}}),
    [](const testing::TestParamInfo<SplitCase>& i) { return std::string(i.param.Name); });

TEST(ParseCommandLine, HundredsOfArgumentsStayInsideTheVector)
{
    // The line has 301 tokens, and the path makes 302 entries, more than the 255 that fit beside
    // the null in 256 slots. Entry 0 is the path and entry 1 setup.exe, so entry k is a(k-2): 253
    // holds a251, and 254 must take everything from a252 on.
    std::string line = "setup.exe";
    for (int i = 0; i < 300; i++)
        line += " a" + std::to_string(i);
    int count = 0;
    char path[MAX_PATH + 1];
    std::vector<std::string> got = Split(line.c_str(), path, 256, &count);
    // Fatal on a mismatch, because the fixed indexes up to 254 below depend on this count.
    ASSERT_EQ(255, count);
    EXPECT_EQ("setup.exe", got[1]);
    EXPECT_EQ("a251", got[253]);
    // The 255th entry holds the whole remaining text.
    EXPECT_EQ(0u, got[254].find("a252 a253 "));
    // The text in the last entry must start after the token already handed out, without repeating
    // it.
    EXPECT_EQ(std::string::npos, got[254].find("a251 "));
    EXPECT_NE(std::string::npos, got[254].find("a299"));
}

// ---- TestArg, TestArgValue, GetArgValue ----------------------------------------------------------------------

void SetArgs(const V& args)
{
    // Args is one global list that the functions under test read, so it is emptied first;
    // otherwise arguments of an earlier test would be found too.
    Args.DeleteAllItems();
    for (const auto& a : args)
        Args.Add(STRING(a.c_str()));
}

// One argument list and one question, with the answers of all three functions side by side,
// because they judge the same argument by different rules.
struct ArgCase {
    const char* Name;
    V Args;
    const char* Option;
    // Zero-based, counted over slash and minus forms together in list order. With /REMOVE:key
    // followed by -remove k2, 0 gives key, 1 gives k2, and 2 is past the end.
    int N;
    bool Test;             // TestArg(Option)
    bool TestValue;        // TestArgValue(Option, N)
    const char* Value;     // GetArgValue(Option, N); null for a null string
};

void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.Name; }

class ArgTable : public testing::TestWithParam<ArgCase> {};

TEST_P(ArgTable, AnswersLikeTheCommandLineSays)
{
    const ArgCase& c = GetParam();
    SetArgs(c.Args);
    EXPECT_EQ(c.Test, TestArg(c.Option));
    EXPECT_EQ(c.TestValue, TestArgValue(c.Option, c.N));
    // Null and empty are different answers: /LANG alone gives an empty string, while a missing
    // occurrence, or a -LANG with nothing behind it, gives null. The two branches below keep them
    // apart.
    STRING v = GetArgValue(c.Option, c.N);
    if (c.Value) {
        ASSERT_FALSE(v.IsNull());
        EXPECT_STREQ(c.Value, v.Text());
    } else {
        EXPECT_TRUE(v.IsNull()) << v.Text();
    }
    Args.DeleteAllItems();
}

// Takes the first place in a list, as the program path does when the parser is given a path
// buffer. It carries no option character, so it can't match an option.
const char* const P = "Z:\\bin\\setup.exe";

// In the slash form TestArg wants the name alone, TestArgValue wants a colon right behind it, and
// GetArgValue returns whatever follows the name, less one colon. So /LANGGER fails both tests and
// still yields GER, and /LANG::GER yields :GER. In the minus form the value is the next argument;
// TestArgValue says true even when none follows, as for -LANG at the end of the list.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArgTable,
    testing::Values(
        ArgCase{"SlashAlone", V{P, "setup.exe", "/LANG"}, "LANG", 0, true, false, ""},
        ArgCase{"SlashColon", V{P, "/LANG:GER"}, "LANG", 0, false, true, "GER"},
        ArgCase{"SlashColonSecondMissing", V{P, "/LANG:GER"}, "LANG", 1, false, false, nullptr},
        ArgCase{"SlashNoColon", V{P, "/LANGGER"}, "LANG", 0, false, false, "GER"},
        ArgCase{"OneColonSkipped", V{P, "/LANG::GER"}, "LANG", 0, false, true, ":GER"},
        ArgCase{"CaseIgnored", V{P, "/lang:ger"}, "LANG", 0, false, true, "ger"},
        ArgCase{"MinusTakesNextArgument", V{P, "-LANG", "GER"}, "LANG", 0, true, true, "GER"},
        ArgCase{"MinusLastHasNoValue", V{P, "-LANG"}, "LANG", 0, true, true, nullptr},
        ArgCase{"MinusWithColonDoesNotCount", V{P, "-LANG:x", "y"}, "LANG", 0, false, false, "y"},
        ArgCase{"PrefixMatchForValue", V{P, "/LOGIT:x.log"}, "LOG", 0, false, false, "IT:x.log"},
        ArgCase{"NoOptionCharIgnored", V{P, "LANG:GER", "LANG"}, "LANG", 0, false, false, nullptr},
        ArgCase{"MixedCountsFirst", V{P, "/REMOVE:key", "-remove", "k2"}, "REMOVE", 0, true, true, "key"},
        ArgCase{"MixedCountsSecond", V{P, "/REMOVE:key", "-remove", "k2"}, "REMOVE", 1, true, true, "k2"},
        ArgCase{"MixedCountsThird", V{P, "/REMOVE:key", "-remove", "k2"}, "REMOVE", 2, true, false, nullptr},
        ArgCase{"OrderColonX", V{P, "/ORDER:x"}, "ORDER", 0, false, true, "x"},
        ArgCase{"OrderMinus", V{P, "-ORDER"}, "ORDER", 0, true, true, nullptr},
        ArgCase{"LongerNameIsNoMatch", V{P, "/LANGUAGE"}, "LANG", 0, false, false, "UAGE"},
        ArgCase{"EmptyList", V{}, "LANG", 0, false, false, nullptr},
        ArgCase{"NullName", V{P, "/LANG:GER", "-", "/"}, nullptr, 0, false, false, nullptr}),
    [](const testing::TestParamInfo<ArgCase>& i) { return std::string(i.param.Name); });

// ---- the log -------------------------------------------------------------------------------------------------

// A log file of this test in a scratch folder; closed (and the folder removed) at the end.
class LogCapture {
public:
    LogCapture() : Dir("framelog"), File(Dir.Path("run.log"))
    {
        // A constructor can't hold a fatal gtest assertion, so a log that fails to open is
        // recorded here and the test goes on.
        EXPECT_EQ(1, LogitOption(("/LOGIT:" + File).c_str()));
    }
    // The log is state of the whole process, not of this object, so one left open would collect
    // the lines of later tests. This body runs before the members are destroyed, so the file is
    // closed by the time its folder is removed.
    ~LogCapture() { LogitOption("/LOGITCLOSE"); }
    // Closes first and reads afterwards, so the text is complete. The destructor repeats the
    // close, which covers tests that end before they come here.
    std::string Close()
    {
        LogitOption("/LOGITCLOSE");
        return ReadWholeFile(File);
    }
    // Declared before File because members are initialised in this order and File takes its path
    // from Dir.
    ScratchDir Dir;
    std::string File;
};

// The log's lines without their stamps; a line is what ends in CR LF.
std::vector<std::string> Bodies(const std::string& log)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find("\r\n", at);
        std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // Stepping over the CR LF leaves no empty line behind a log that ends in one. A last piece
        // without a line end is still returned as a line.
        at = end == std::string::npos ? log.size() : end + 2;
        // The stamp "[sss.mmm:tttt] " is 1+3+1+3+1+4+1+1 = 15 characters. A line without one is
        // marked rather than cut, so a comparison with the expected body fails visibly.
        out.push_back(line.size() >= 15 && line[0] == '[' ? line.substr(15) : "<no stamp>" + line);
    }
    return out;
}

// Compares whole lines, so extra text before or behind the expected message counts as a miss.
bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    for (const auto& l : lines)
        if (l == line)
            return true;
    return false;
}

TEST(Logit, ArgumentTestsLogTheirCallAndResult)
{
    LogCapture log;
    SetArgs(V{P, "/LANG:GER"});
    // The results are dropped here, since ArgTable checks them; what counts is the line each call
    // leaves in the log.
    TestArg("LANG");
    TestArgValue("LANG", 0);
    GetArgValue("LANG", 0);
    GetArgValue("LANG", 1);
    Args.DeleteAllItems();
    std::vector<std::string> lines = Bodies(log.Close());
    EXPECT_TRUE(Contains(lines, "TestArg(\"LANG\") returned 0"));
    EXPECT_TRUE(Contains(lines, "TestArgValue(\"LANG\", 0) returned 1"));
    EXPECT_TRUE(Contains(lines, "GetArgValue(\"LANG\", 0) returned GER"));
    EXPECT_TRUE(Contains(lines, "GetArgValue(\"LANG\", 1) returned <NULL>"));
}

TEST(Logit, LineFormat)
{
    LogCapture log;
    EXPECT_TRUE(LogitActive());
    EXPECT_EQ(1, Logit("first %d\n", 7));
    EXPECT_EQ(1, Logit("without end"));
    // The text holds a backslash and the letter n, then a real line feed. Only the real one may
    // become a line end; the two characters must reach the file as they are.
    EXPECT_EQ(1, Logit("copied as it is\\n\n"));
    // Only the final line feed turns into CR LF. The one before it stays a bare LF, so it remains
    // part of the line's body.
    EXPECT_EQ(1, Logit("two ends\n\n"));
    EXPECT_EQ(1, LogitIf(0, "level zero always\n"));
    // Longer than a log line may be, to show that the text is cut and not dropped or written
    // whole.
    std::string big(9000, 'x');
    EXPECT_EQ(1, Logit("%s\n", big.c_str()));
    std::string text = log.Close();
    // With no log open the call must return 0, against the 1 of each call above.
    EXPECT_EQ(0, Logit("after close\n"));
    EXPECT_FALSE(LogitActive());

    // The two opening lines, then ours; every stamp "[sss.mmm:tttt] " with the thread's low 16 bits.
    char stamp_thread[8];
    // Colon, four hex digits, bracket and blank are 7 characters, which with the terminator fill
    // the 8-byte buffer exactly.
    snprintf(stamp_thread, sizeof(stamp_thread), ":%04x] ", (unsigned)(GetCurrentThreadId() & 0xFFFF));
    // Split again with the stamps kept, unlike in Bodies, because the stamp itself and the full
    // length of the cut line are checked below.
    std::vector<std::string> raw;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        raw.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? text.size() : end + 2;
    }
    // Guards the indexes up to 5 used below; index 6 has its own check further down.
    ASSERT_GE(raw.size(), 6u);
    // Position 15 is the first character behind the stamp, so the message must start there.
    EXPECT_EQ(15u, raw[0].find("Logging starts at ")) << raw[0];
    EXPECT_EQ(15u, raw[1].find("Running as ")) << raw[1];
    for (const auto& line : raw) {
        ASSERT_GE(line.size(), 15u);
        EXPECT_EQ('[', line[0]);
        EXPECT_TRUE(isdigit((unsigned char)line[1]) && isdigit((unsigned char)line[2]) &&
                    isdigit((unsigned char)line[3]) && line[4] == '.' && isdigit((unsigned char)line[5]) &&
                    isdigit((unsigned char)line[6]) && isdigit((unsigned char)line[7]))
            << line.substr(0, 16);
        // Position 8 is the colon: bracket, three digits, dot and three digits come before it. The
        // seven characters from there are the thread part.
        EXPECT_EQ(stamp_thread, line.substr(8, 7));
    }
    std::vector<std::string> lines = Bodies(text);
    EXPECT_EQ("first 7", lines[2]);
    // No line end of its own: the next line follows directly behind it.
    EXPECT_EQ(0u, lines[3].find("without end["));
    EXPECT_NE(std::string::npos, lines[3].find("] copied as it is\\n"));
    EXPECT_EQ("two ends\n", lines[4]);
    EXPECT_EQ("level zero always", lines[5]);
    // The long line is cut: stamp and text together are 8160 characters, its line end is cut off with it.
    ASSERT_EQ(7u, lines.size());
    // The 15 characters of the stamp count towards the limit, so 8145 of the 9000 x remain.
    EXPECT_EQ(8160u, raw[6].size());
    EXPECT_EQ(std::string::npos, raw[6].find('\n'));
    EXPECT_NE("\r\n", text.substr(text.size() - 2));
}

TEST(Logit, KeepAppendsAndPlainReplaces)
{
    ScratchDir dir("logkeep");
    std::string file = dir.Path("keep.log");
    ASSERT_EQ(1, LogitOption(("/LOGIT:" + file).c_str()));
    Logit("older line\n");
    LogitOption("/LOGITCLOSE");
    ASSERT_EQ(1, LogitOption(("/LOGITKEEP:" + file).c_str()));
    Logit("kept line\n");
    LogitOption("/LOGITCLOSE");
    std::string kept = ReadWholeFile(file);
    // The bracket right behind the line end shows that the kept log goes on with a stamped line,
    // with nothing in between.
    EXPECT_NE(std::string::npos, kept.find("] older line\r\n["));
    EXPECT_NE(std::string::npos, kept.find("] kept line\r\n"));

    // The minus form opens a log just as the slash form does. This time the earlier text must go,
    // although the file is the same one that was appended to before.
    ASSERT_EQ(1, LogitOption(("-LOGIT:" + file).c_str()));
    Logit("fresh line\n");
    LogitOption("/LOGITCLOSE");
    std::string fresh = ReadWholeFile(file);
    EXPECT_EQ(std::string::npos, fresh.find("older line"));
    EXPECT_EQ(std::string::npos, fresh.find("kept line"));
    EXPECT_NE(std::string::npos, fresh.find("] fresh line\r\n"));
}

// The log runs with administrator rights and its name may lie in a folder others can write: a file that is
// not a log is never emptied, and a second name of another file (a hard link) is never written through.
TEST(Logit, NeverTruncatesOrWritesThroughAFileOfSomebodyElse)
{
    ScratchDir dir("logforeign");
    std::string foreign = dir.Path("settings.ini");
    // The content starts with a bracket, as a log stamp does, so looking at the first character
    // alone would take this file for a log.
    ASSERT_TRUE(WriteWholeFile(foreign, "[precious]\r\n"));
    LogitOption(("/LOGIT:" + foreign).c_str());
    EXPECT_FALSE(LogitActive());
    LogitOption("/LOGITCLOSE");
    EXPECT_EQ("[precious]\r\n", ReadWholeFile(foreign));

    std::string link = dir.Path("run.log");
    if (!CreateHardLinkA(link.c_str(), foreign.c_str(), nullptr))
        GTEST_SKIP() << "no hard links here";
    // Each way of opening a log is tried, because appending through the link would change the
    // other file just as emptying it would.
    for (const char* option : {"/LOGIT:", "/LOGITKEEP:", "/LOGITHARD:"}) {
        SCOPED_TRACE(option);
        LogitOption((option + link).c_str());
        EXPECT_FALSE(LogitActive());
        Logit("through the link\n");
        // Closing before the read matters: text still waiting in a buffer would otherwise not show
        // up in the comparison.
        LogitOption("/LOGITCLOSE");
        EXPECT_EQ("[precious]\r\n", ReadWholeFile(foreign));
    }
}

TEST(Logit, OpeningASecondLogClosesTheFirst)
{
    ScratchDir dir("logswitch");
    ASSERT_EQ(1, LogitOption(("/LOGIT:" + dir.Path("one.log")).c_str()));
    Logit("to one\n");
    // There is no /LOGITCLOSE in between on purpose: opening the second log has to end the first
    // by itself, and later lines may go to the new file only.
    ASSERT_EQ(1, LogitOption(("/LOGIT:" + dir.Path("two.log")).c_str()));
    Logit("to two\n");
    LogitOption("/LOGITCLOSE");
    std::string one = dir.Read("one.log");
    std::string two = dir.Read("two.log");
    EXPECT_NE(std::string::npos, one.find("to one"));
    EXPECT_EQ(std::string::npos, one.find("to two"));
    EXPECT_NE(std::string::npos, two.find("to two"));
    // The first file is closed: it can be deleted now.
    EXPECT_TRUE(DeleteFileA(dir.Path("one.log").c_str()));
}

// In a run with administrator rights an argument file may not ask for a command action or a log path.
TEST(ArgumentFiles, CommandLineOnlyLines)
{
    // Command names match by their beginning and without regard to case, so /copyfilex:a|b is
    // refused too, but only behind a slash or minus: plain COPYFILE passes. The LOGIT options are
    // refused only when they name a file; without a value, or with STDERR, console or UNIQUE, they
    // are allowed.
    struct Case {
        const char* Line;
        bool Refused;
    } cases[] = {
        {"/COPYFILE:a|C:\\Windows\\System32\\x.dll|1", true}, {"-COPYFILE", true}, {"/copyfilex:a|b", true},
        {"/DELETEFILE:C:\\x", true}, {"/WRITEREG:HKLM|k|v", true}, {"/WRITEHEXREG:HKLM|k|00", true},
        {"-DELETEREG", true}, {"-ADMIN", true}, {"/ADMIN:ADDPRINTER", true},
        {"/LOGIT:C:\\Windows\\win.ini", true}, {"-LOGITKEEP:x.log", true}, {"/LOGITHARD:x.log", true},
        {"/LOGIT", false}, {"-LOGIT", false}, {"/LOGITKEEP", false}, {"/LOGIT:STDERR", false},
        {"/LOGIT:console", false}, {"/LOGIT:UNIQUE", false}, {"/LOG:2", false}, {"/D:3", false},
        {"/NOASSERT", false}, {"/CRASHDUMP:2", false}, {"/LANG:GER", false}, {"-ORDER", false},
        {"/VERYSILENT", false}, {"COPYFILE", false}, {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.Refused, CommandLineOnly(c.Line)) << c.Line;
    // A null line is a valid question and counts as not refused.
    EXPECT_FALSE(CommandLineOnly(nullptr));
}

TEST(Logit, UnknownOptionsAreNotActedOn)
{
    // Near misses: a longer name, a missing option character, a name cut short, a missing colon.
    // Each must return 0, so the caller can tell that the option was not one for the log.
    for (const char* opt : {"/LOGITX:a.log", "LOGIT", "/LOGI", "/D2", "/LOGDEBUGX", "/REMOVE", "", "-"})
        EXPECT_EQ(0, LogitOption(opt)) << opt;
    EXPECT_EQ(0, LogitOption(nullptr));
    EXPECT_FALSE(LogitActive());
}

TEST(Logit, UnwritableTargetLeavesLoggingOff)
{
    ScratchDir dir("lognowrite");
    // The return value is left unchecked; the rule is that logging stays off afterwards and that
    // Logit then returns 0 instead of failing.
    LogitOption(("/LOGIT:" + dir.Path("no\\such\\folder\\x.log")).c_str());
    EXPECT_FALSE(LogitActive());
    EXPECT_EQ(0, Logit("nowhere\n"));
}

// The logging hot keys answer only to Ctrl+Shift without Alt, on key-down messages and list-view key
// notifications. The thread's key state is set directly, as a real key press would leave it.
struct HotkeyCase {
    const char* Name;
    bool Ctrl, Shift, Alt;
    // Also decides how the key travels: inside a notification structure for WM_NOTIFY, as the
    // first message parameter otherwise.
    unsigned Message;
    bool Acted;
};

void PrintTo(const HotkeyCase& c, std::ostream* os) { *os << c.Name; }

class LogitHotkeyTable : public testing::TestWithParam<HotkeyCase> {};

// Offers key to LogitHotkeys with the modifiers held as given; the thread's key state is restored afterwards.
int PressHotkey(const HotkeyCase& c, WORD key)
{
    BYTE keys[256] = {0};
    EXPECT_TRUE(GetKeyboardState(keys));
    // Kept before any change and put back after the call, so held modifiers don't leak into the
    // next test on this thread.
    BYTE saved[256];
    memcpy(saved, keys, sizeof(keys));
    // The high bit, 0x80, marks a key as down in the keyboard state table. Modifiers that are not
    // wanted are cleared explicitly, in case one is held while the tests run.
    keys[VK_CONTROL] = c.Ctrl ? 0x80 : 0;
    keys[VK_SHIFT] = c.Shift ? 0x80 : 0;
    keys[VK_MENU] = c.Alt ? 0x80 : 0;
    // SetKeyboardState changes the table of the calling thread only, so LogitHotkeys has to be
    // called directly on this thread to see it.
    EXPECT_TRUE(SetKeyboardState(keys));

    NMLVKEYDOWN nm;
    memset(&nm, 0, sizeof(nm));
    nm.hdr.code = (UINT)LVN_KEYDOWN;
    nm.wVKey = key;
    // For WM_NOTIFY the last parameter carries the address of nm, which lives on this stack frame
    // and is valid only during the call.
    int acted = c.Message == WM_NOTIFY ? LogitHotkeys(WM_NOTIFY, 0, (intptr_t)&nm) : LogitHotkeys(c.Message, key, 0);
    SetKeyboardState(saved);
    return acted;
}

TEST_P(LogitHotkeyTable, F8ClosesTheLog)
{
    const HotkeyCase& c = GetParam();
    ScratchDir dir("hotkey");
    // F8 needs an open log to close, so the state afterwards tells whether the key was acted on:
    // closed if so, still open if not.
    ASSERT_EQ(1, LogitOption(("/LOGIT:" + dir.Path("hot.log")).c_str()));
    EXPECT_EQ(c.Acted ? 1 : 0, PressHotkey(c, VK_F8));
    EXPECT_EQ(!c.Acted, LogitActive());
    // In the rows where the key is ignored the log is still open, and it has to be closed before
    // dir removes the folder.
    LogitOption("/LOGITCLOSE");
}

// Each refused row differs from CtrlShift in one point: Alt added, Shift or Ctrl missing, or the
// key going up instead of down.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogitHotkeyTable,
    testing::Values(HotkeyCase{"CtrlShift", true, true, false, WM_KEYDOWN, true},
                    HotkeyCase{"ListViewNotification", true, true, false, WM_NOTIFY, true},
                    HotkeyCase{"WithAlt", true, true, true, WM_KEYDOWN, false},
                    HotkeyCase{"CtrlOnly", true, false, false, WM_KEYDOWN, false},
                    HotkeyCase{"ShiftOnly", false, true, false, WM_KEYDOWN, false},
                    HotkeyCase{"KeyUp", true, true, false, WM_KEYUP, false}),
    [](const testing::TestParamInfo<HotkeyCase>& i) { return std::string(i.param.Name); });

// Ctrl+Shift+F5 is "/LOGIT": the default log of this program, in the documents folder.
TEST(LogitHotkeys, F5OpensTheDefaultLog)
{
    char self[MAX_PATH + 1] = "";
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string stem = self;
    // Cuts the path to the bare name in capitals: C:\x\frametest.exe becomes FRAMETEST. The last
    // four characters are dropped unseen, which relies on a three-letter extension.
    stem = stem.substr(stem.find_last_of("\\/") + 1);
    stem = stem.substr(0, stem.size() - 4);  // ".exe" becomes "_"
    for (char& ch : stem)
        ch = (char)toupper((unsigned char)ch);
    // The folder is joined without a separator, so the path returned must already end in one.
    std::string file = std::string(OSYS::GetSystemPath(18).Text()) + "Orvex_" + stem + "_logit.log";
    // A file left from an earlier run could satisfy the checks below by itself. The result is
    // ignored, because usually there is nothing to delete.
    DeleteFileA(file.c_str());
    ASSERT_FALSE(LogitActive());

    // PressHotkey reads only the modifiers and the message of the row; its name and expected
    // result play no part here.
    EXPECT_EQ(1, PressHotkey(HotkeyCase{"F5", true, true, false, WM_KEYDOWN, true}, VK_F5));
    EXPECT_TRUE(LogitActive());
    Logit("after F5\n");
    LogitOption("/LOGITCLOSE");
    std::string text = ReadWholeFile(file);
    EXPECT_NE(std::string::npos, text.find("] Logging starts at ")) << file;
    EXPECT_NE(std::string::npos, text.find("] after F5\r\n")) << file;
    // The log lies in the user's real folder and not in a scratch folder, so nothing else would
    // remove it.
    EXPECT_TRUE(DeleteFileA(file.c_str()));
}

// ---- ProgramDirAdjust ----------------------------------------------------------------------------------------

struct AdjustCase {
    const char* Name;
    const char* Marker;   // file put beside the folder, or null
    const char* Folder;   // below the scratch folder
    const char* Expected; // below the scratch folder
};

void PrintTo(const AdjustCase& c, std::ostream* os) { *os << c.Name; }

class ProgramDirAdjustTable : public testing::TestWithParam<AdjustCase> {};

TEST_P(ProgramDirAdjustTable, CutsBuildFoldersOfTheDevelopmentTree)
{
    const AdjustCase& c = GetParam();
    ScratchDir dir("adjust");
    // Only the parent folder and the marker are created, never the Release or Debug folder itself;
    // the decision has to come from the name and from the file beside it.
    ASSERT_TRUE(dir.MakeSubdir("tree"));
    if (c.Marker) {
        ASSERT_TRUE(dir.Write(std::string("tree\\") + c.Marker, "// source\n"));
    }
    STRING got = ProgramDirAdjust(STRING(dir.Path(c.Folder).c_str()));
    EXPECT_STREQ(dir.Path(c.Expected).c_str(), got.Text());
}

// Two things must come together: a folder named Debug or Release, also with a 2 behind it, and
// main.cpp or approot.cpp next to it. If either is missing, the path comes back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramDirAdjustTable,
    testing::Values(AdjustCase{"ReleaseBesideMain", "main.cpp", "tree\\Release", "tree"},
                    AdjustCase{"DebugBesideApproot", "approot.cpp", "tree\\Debug", "tree"},
                    AdjustCase{"Debug2", "main.cpp", "tree\\Debug2", "tree"},
                    AdjustCase{"Release2", "main.cpp", "tree\\Release2", "tree"},
                    AdjustCase{"CaseIgnored", "main.cpp", "tree\\release", "tree"},
                    AdjustCase{"OtherFolderKept", "main.cpp", "tree\\Output", "tree\\Output"},
                    AdjustCase{"NoSourceBeside", nullptr, "tree\\Release", "tree\\Release"},
                    AdjustCase{"OtherSourceBeside", "setup.cpp", "tree\\Release", "tree\\Release"}),
    [](const testing::TestParamInfo<AdjustCase>& i) { return std::string(i.param.Name); });

// ---- Assert, reported without a box ---------------------------------------------------------------------------

// Runs in a scratch folder, since assert.log lands in the current folder.
class AssertReport : public testing::Test {
protected:
    void SetUp() override
    {
        char cwd[MAX_PATH + 1] = "";
        GetCurrentDirectoryA(sizeof(cwd), cwd);
        OldDir = cwd;
        // A fatal failure in SetUp keeps the test body from running, so no assert.log is written
        // to the folder the tests were started in.
        ASSERT_TRUE(SetCurrentDirectoryA(Dir.Path().c_str()));
        SavedName = AppName;
        SavedVersion = AppVersion;
        // The two globals make up the title in the report's heading, "Orvex Setup (1.00)"; fixed
        // values let the tests compare it literally.
        AppName = "Setup";
        AppVersion = "1.00";
    }
    void TearDown() override
    {
        LogitOption("/LOGITCLOSE");
        // Windows does not remove a folder that is the current one of a process, so the old folder
        // is restored here, before Dir is destroyed along with the fixture.
        SetCurrentDirectoryA(OldDir.c_str());
        AppName = SavedName;
        AppVersion = SavedVersion;
        gLocale = 9;
    }
    ScratchDir Dir{"assert"};
    std::string OldDir;
    STRING SavedName, SavedVersion;
};

std::string SystemErrorText(DWORD code)
{
    // Inserts are ignored because no arguments are passed for placeholders in the message. If
    // there is no text for the code, n is 0 and the result is empty.
    char buf[1024] = "";
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buf,
                             sizeof(buf), nullptr);
    std::string s(buf, n);
    // System messages end in a line break, but the report puts the text between parentheses on one
    // line.
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n'))
        s.pop_back();
    return s;
}

struct DetailCase {
    const char* Name;
    const char* Source;
    DWORD Error;
    const char* Info;
    int Locale;
    // The file name expected in the report: everything up to the last backslash, slash or drive
    // colon of Source is cut.
    const char* Location;
};

void PrintTo(const DetailCase& c, std::ostream* os) { *os << c.Name; }

// Takes the parameter through WithParamInterface because AssertReport already derives from
// testing::Test; TestWithParam would bring in a second Test base.
class AssertDetails : public AssertReport, public testing::WithParamInterface<DetailCase> {};

TEST_P(AssertDetails, LogAndAssertLogCarryTheDetails)
{
    const DetailCase& c = GetParam();
    gLocale = c.Locale;
    ASSERT_EQ(1, LogitOption(("/LOGIT:" + Dir.Path("run.log")).c_str()));
    // Has to come after the log is opened, since the file calls made there may set the error code
    // themselves.
    SetLastError(c.Error);
    // With 1 as the last argument the failed assertion is written to both logs without asking
    // anybody, and the return value 1 lets the program go on.
    EXPECT_EQ(1, Assert(0, "Buffer != nullptr", c.Source, 77, c.Info, 1));
    // Writing the report uses system calls of its own, so Assert must put the code back for the
    // program to find it unchanged.
    EXPECT_EQ(c.Error, GetLastError());
    LogitOption("/LOGITCLOSE");

    // Error 0 is reported without a text, so the line reads "0L ()".
    std::string errtext = c.Error ? SystemErrorText(c.Error) : "";
    std::string info = c.Info ? c.Info : "<null>";
    std::string details =
        c.Locale == 7 ? std::string("    Bedingung: Buffer != nullptr\n    Datei: ") + c.Location + " Zeile 77\n    Code : " +
                            std::to_string(c.Error) + "L (" + errtext + ")\n    Info : " + info + "\n"
                      : std::string("    Condition: Buffer != nullptr\n    Location : ") + c.Location +
                            " line 77\n    Last Err.: " + std::to_string(c.Error) + "L (" + errtext +
                            ")\n    Add. Info: " + info + "\n";
    std::string log = Dir.Read("run.log");
    // Breaks inside the report are bare LF, and only the end of the whole entry is CR LF. For
    // Bodies a report is therefore a single line.
    EXPECT_NE(std::string::npos, log.find("] *** ASSERTION FAILED: \n" + details + "\r\n")) << log;

    // assert.log: a heading with title, date and time, then the details; text-mode line ends are allowed.
    std::string alog = Dir.Read("assert.log");
    std::string flat;
    for (char ch : alog)
        if (ch != '\r')
            flat.push_back(ch);
    const std::string head = "--- Orvex Setup (1.00) --- ";
    // Fatal, because the fixed offsets below count from the end of this heading.
    ASSERT_EQ(0u, flat.find(head)) << flat;
    // "YYYY-MM-DD HH:MM:SS ---\n\n"
    std::string stamp = flat.substr(head.size(), 19);
    // Only the separators are checked, since the time itself can't be known: ten characters of
    // date, a blank and eight of time make 19.
    EXPECT_TRUE(stamp[4] == '-' && stamp[7] == '-' && stamp[10] == ' ' && stamp[13] == ':' && stamp[16] == ':')
        << stamp;
    // Compares everything up to the end of the file, so the fresh folder must hold exactly one
    // report.
    EXPECT_EQ(" ---\n\n" + details + "\n\n", flat.substr(head.size() + 19));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AssertDetails,
    testing::Values(DetailCase{"DotBackslash", ".\\strings.cpp", 0, nullptr, 9, "strings.cpp"},
                    DetailCase{"FullPathWithError", "C:\\src\\core\\osysfile.cpp", ERROR_FILE_NOT_FOUND, "GetSystemPath 3",
                               9, "osysfile.cpp"},
                    DetailCase{"ForwardSlashes", "/work/main/frame/orvex.cpp", ERROR_ACCESS_DENIED, "x", 9,
                               "orvex.cpp"},
                    DetailCase{"DriveOnly", "C:file.cpp", 0, "", 9, "file.cpp"},
                    DetailCase{"German", "frame\\orvex_win32.cpp", ERROR_FILE_NOT_FOUND, "2001", 7, "orvex_win32.cpp"}),
    [](const testing::TestParamInfo<DetailCase>& i) { return std::string(i.param.Name); });

TEST_F(AssertReport, HoldingConditionReportsNothing)
{
    ASSERT_EQ(1, LogitOption(("/LOGIT:" + Dir.Path("run.log")).c_str()));
    // A condition that holds returns 1 as well, so the value alone does not tell it from a
    // reported failure; the two checks on the files do.
    EXPECT_EQ(1, Assert(1, "ok", __FILE__, __LINE__, nullptr, 0));
    LogitOption("/LOGITCLOSE");
    EXPECT_FALSE(Dir.Exists("assert.log"));
    EXPECT_EQ(std::string::npos, Dir.Read("run.log").find("ASSERTION"));
}

TEST_F(AssertReport, AssertLogIsAppended)
{
    ASSERT_TRUE(Dir.Write("assert.log", "earlier report\n"));
    Assert(0, "first", "a.cpp", 1, nullptr, 1);
    Assert(0, "second", "b.cpp", 2, nullptr, 1);
    std::string alog = Dir.Read("assert.log");
    size_t first = alog.find("Condition: first");
    size_t second = alog.find("Condition: second");
    // Position 0 shows that the old text is still in front and the file was not started anew.
    EXPECT_EQ(0u, alog.find("earlier report"));
    ASSERT_NE(std::string::npos, first);
    ASSERT_NE(std::string::npos, second);
    EXPECT_LT(first, second);
}

// ---- AppInit, with the language libraries beside this program ------------------------------------------------

struct AppInitCase {
    const char* Name;
    int Locale;            // gLocale before the call
    const char* NameText;  // or null
    const char* Library;   // the file LangLib then is
    int LocaleAfter;
    const char* AppNameAfter;
};

void PrintTo(const AppInitCase& c, std::ostream* os) { *os << c.Name; }

class AppInitTable : public testing::TestWithParam<AppInitCase> {};

TEST_P(AppInitTable, LoadsTheLanguageLibraryAndNamesTheApplication)
{
    const AppInitCase& c = GetParam();
    // AppInit sets these globals for the whole process, so they are saved here and put back at the
    // end for the tests that follow.
    STRING savedName = AppName, savedVersion = AppVersion;
    int savedLocale = gLocale;
    char self[MAX_PATH + 1] = "";
    GetModuleFileNameA(nullptr, self, MAX_PATH);

    gLocale = c.Locale;
    // The library is found by the application's name plus the language, in the folder of the path
    // given: "setup" with locale 7 leads to setupgerman.dll. The displayed name gets a capital
    // first letter.
    EXPECT_EQ(1, AppInit(STRING(self), STRING("setup"), STRING("2.50"), c.NameText));
    EXPECT_EQ(c.LocaleAfter, gLocale);
    EXPECT_STREQ(c.AppNameAfter, AppName.Text());
    EXPECT_STREQ("2.50", AppVersion.Text());
    ASSERT_NE(nullptr, LangLib);
    std::string dir = self;
    dir = dir.substr(0, dir.find_last_of('\\') + 1);
    // Mapped for its resources only: no module of the process, none of its code run; its texts are the file's.
    EXPECT_EQ(nullptr, GetModuleHandleA(c.Library));
    // Maps the expected file a second time, independently of LangLib, to have its texts for
    // comparison.
    HMODULE file = LoadLibraryExA((dir + c.Library).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, file);
    for (int id : {2900, 2901, 2989, 2994}) {
        char mine[512] = "", loaded[512] = "";
        LoadStringA(file, id, mine, sizeof(mine));
        LoadStringA((HMODULE)LangLib, id, loaded, sizeof(loaded));
        // Without this check two failed loads would leave two empty buffers, and the comparison
        // below would pass.
        EXPECT_STRNE("", loaded) << id;
        EXPECT_STREQ(mine, loaded) << id;
    }
    // Releases only the test's own mapping; LangLib stays loaded.
    FreeLibrary(file);

    AppName = savedName;
    AppVersion = savedVersion;
    gLocale = savedLocale;
}

// Locales 12 and 14 fall back to English and are set to 9, while 10 gets the same library but
// keeps its number. Code that reads gLocale afterwards can therefore see a value other than that
// of the loaded library.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppInitTable,
    testing::Values(AppInitCase{"English", 9, nullptr, "setupenglish.dll", 9, "Setup"},
                    AppInitCase{"German", 7, nullptr, "setupgerman.dll", 7, "Setup"},
                    // No french.dll or hungarian.dll: English, and the language follows the library.
                    AppInitCase{"FrenchFallsBackToEnglish", 12, nullptr, "setupenglish.dll", 9, "Setup"},
                    AppInitCase{"HungarianFallsBackToEnglish", 14, nullptr, "setupenglish.dll", 9, "Setup"},
                    AppInitCase{"OtherLanguageIsEnglish", 10, nullptr, "setupenglish.dll", 10, "Setup"},
                    // The name text names the application; the library still follows the name.
                    AppInitCase{"NameText", 7, "nuv tools", "setupgerman.dll", 7, "Nuv tools"}),
    [](const testing::TestParamInfo<AppInitCase>& i) { return std::string(i.param.Name); });

TEST(Frame, LocaleQueries)
{
    int saved = gLocale;
    // Both queries must follow the global at once, with no AppInit in between.
    gLocale = 7;
    EXPECT_TRUE(IsGerman());
    EXPECT_EQ(7, GetLocale());
    gLocale = 9;
    EXPECT_FALSE(IsGerman());
    EXPECT_EQ(9, GetLocale());
    gLocale = saved;
}

} // namespace

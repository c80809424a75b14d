// UNZIPPER as the copy engine uses it: listing, extraction and the overwrite rules, with the real language
// libraries and the real message boxes. Extract runs on a thread of its own, as in the copy engine, while
// the test's main thread reads and answers the boxes it shows.
#include <gtest/gtest.h>

#include "core/osys_win32.h"
#include "core/win.h"
#include "frame/orvex.h"
#include "frame/orvex_win32.h"
#include "lang/resource.h"
#include "archive/unzipper.h"
#include "tests/driver/uidriver.h"
#include "tests/zip/ziptest_util.h"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>

using namespace ziptest;

namespace {

std::string Gen(const char* file) {
    return Join(HostPath(ZIPTEST_GEN_DIR), file);
}

// Each run of blanks shrinks to one space and both ends are trimmed, so that two texts can be
// compared without regard to line breaks: " a \r\n b " becomes "a b". A leading blank is dropped
// because out is still empty, a repeated one because out already ends in a space; the single space
// that can remain at the end is popped after the loop.
std::string Squeeze(const std::string& text) {
    std::string out;
    for (char c : text) {
        bool blank = c == ' ' || c == '\r' || c == '\n' || c == '\t';
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out += blank ? ' ' : c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Runs work on its own thread; every message box of this process meanwhile is read and answered.
std::vector<uidriver::MessageBoxInfo> RunAnswering(const std::function<void()>& work, const char* answer) {
    std::vector<uidriver::MessageBoxInfo> boxes;
    std::atomic<bool> done(false);
    std::thread worker([&] {
        work();
        // Set only after work has returned. A box shown by the worker blocks it until it is
        // answered, so done cannot turn true while such a box is still open.
        done = true;
    });
    DWORD start = GetTickCount();
    // The unsigned difference stays right when the tick count wraps to zero during the wait.
    while (!done && GetTickCount() - start < 30000) {
        // "#32770" is the window class of Windows dialogs, message boxes included.
        for (HWND h : uidriver::TopWindows(GetCurrentProcessId(), "#32770")) {
            // Read before the answer, since answering closes the box and its text could not be
            // fetched afterwards.
            boxes.push_back(uidriver::ReadMessageBox(h));
            EXPECT_TRUE(uidriver::AnswerMessageBox(boxes.back(), answer)) << boxes.back().Text;
        }
        Sleep(5);
    }
    if (!done) {
        ADD_FAILURE() << "the work did not end within 30 s";
        // _Exit need not flush the stdio buffers, and the failure just added could be lost with
        // them.
        fflush(nullptr);
        std::_Exit(3);  // a thread that still uses this frame cannot be left behind
    }
    // Required even though done is set: destroying a thread object that is still joinable
    // terminates the program.
    worker.join();
    return boxes;
}

// Fixture shared by the tests. The two language libraries are loaded once for the suite, and
// LangLib selects the one the program takes its strings from; Dest is an empty folder of the
// test's own, made before it and removed after it.
class Unzipper : public testing::Test {
protected:
    static void SetUpTestSuite() {
        English = LoadLibraryA(uidriver::JoinPath(uidriver::ModuleDir(), "setupenglish.dll").c_str());
        German = LoadLibraryA(uidriver::JoinPath(uidriver::ModuleDir(), "setupgerman.dll").c_str());
        LangLib = English;
    }
    static void TearDownTestSuite() {
        // Cleared before the libraries are freed, so that LangLib does not keep a handle to an
        // unloaded module.
        LangLib = nullptr;
        FreeLibrary(static_cast<HMODULE>(English));
        FreeLibrary(static_cast<HMODULE>(German));
    }
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so no test runs with a null
        // library.
        ASSERT_TRUE(English && German) << "language libraries missing in the bin folder";
        // Set again for each test because a test may have switched the language and left early.
        LangLib = English;
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        Dest = FreshDir(std::string("unz_") + info->name());
    }
    void TearDown() override { RemoveTree(Dest); }

    static OSHANDLE English, German;
    std::string Dest;
};
OSHANDLE Unzipper::English = nullptr;
OSHANDLE Unzipper::German = nullptr;

// More than 249 entries, listed in directory order with their sizes, then an empty name for good.
TEST_F(Unzipper, ListsEveryEntryThenAnEmptyName) {
    UNZIPPER u(Gen("many.zip").c_str(), STRING(), STRING());
    char name[260];
    int sum = 0, count = 0;
    // The empty name ends the loop, not the size, as an entry of zero bytes would be valid too.
    for (int size = u.FirstEntry(name); name[0]; size = u.NextEntry(name)) {
        char expected[64];
        // Fifty files to a folder: entry 299 is "f005/file0299.txt".
        snprintf(expected, sizeof expected, "f%03d/file%04d.txt", count / 50, count);
        EXPECT_STREQ(expected, name);
        // The text around the number is 8 bytes long and the digits come on top: entry 7 has 9
        // bytes, entry 299 has 11.
        EXPECT_EQ(static_cast<int>(strlen("entry \r\n")) + (count < 10 ? 1 : count < 100 ? 2 : 3), size);
        sum += size;
        count++;
    }
    EXPECT_EQ(300, count);
    // total is the sum of the unpacked sizes, here 300 * 8 + 10 + 180 + 600 = 3190.
    EXPECT_EQ(sum, u.total);
    EXPECT_EQ(0, u.NextEntry(name));
    EXPECT_STREQ("", name);
    // FirstEntry starts over.
    u.FirstEntry(name);
    EXPECT_STREQ("f000/file0000.txt", name);
    u.NextEntry(name);
    EXPECT_STREQ("f000/file0001.txt", name);
}

TEST_F(Unzipper, NamesUseForwardSlashes) {
    UNZIPPER u(Gen("good.zip").c_str(), STRING(), STRING());
    char name[260];
    bool seen = false;
    for (u.FirstEntry(name); name[0]; u.NextEntry(name)) {
        EXPECT_EQ(nullptr, strchr(name, '\\')) << name;
        seen |= strcmp(name, "win/path.txt") == 0;
    }
    EXPECT_TRUE(seen);
    // Listing gives forward slashes, but Extract also finds the entry under a name with
    // backslashes.
    EXPECT_EQ(1, u.Extract("win\\path.txt", Dest.c_str()));
    EXPECT_TRUE(Exists(Join(Dest, "win\\path.txt")));
}

TEST_F(Unzipper, EmptyArchive) {
    UNZIPPER u(Gen("empty.zip").c_str(), STRING(), STRING());
    // Filled beforehand, so the check for an empty name proves that FirstEntry wrote to the
    // buffer.
    char name[260] = "x";
    EXPECT_EQ(0, u.total);
    EXPECT_EQ(0, u.FirstEntry(name));
    EXPECT_STREQ("", name);
}

// A missing or refused archive raises "error==FALSE", lists nothing and extracts nothing.
TEST_F(Unzipper, BadArchiveAssertsAndListsNothing) {
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(sizeof cwd, cwd);
    SetCurrentDirectoryA(Dest.c_str());  // assert.log lands here
    for (const std::string& archive : {Join(Dest, "missing.zip"), Gen("name-dotdot.zip"), Gen("overlap-nested.zip")}) {
        SCOPED_TRACE(archive);
        // A pointer, because the object is constructed on the worker thread inside RunAnswering
        // and is used here after that thread has ended.
        UNZIPPER* u = nullptr;
        auto boxes = RunAnswering([&] { u = new UNZIPPER(archive.c_str(), STRING(), STRING()); }, "Yes");
        ASSERT_EQ(1u, boxes.size());
        EXPECT_NE(std::string::npos, boxes[0].Text.find("error==FALSE")) << boxes[0].Text;
        char name[260] = "x";
        // From here on the calls run on the test's own thread with nobody to answer a box: the
        // assertion must come once, from the constructor, and not again from listing or
        // extracting.
        EXPECT_EQ(0, u->FirstEntry(name));
        EXPECT_STREQ("", name);
        EXPECT_EQ(0, u->total);
        int out = -1;
        EXPECT_EQ(0, u->Extract("../evil.txt", Join(Dest, "out").c_str(), &out));
        // A failed entry reports out as 1 too; only the return value tells failure from success.
        EXPECT_EQ(1, out);
        delete u;
    }
    std::string log;
    EXPECT_TRUE(ReadFile(Join(Dest, "assert.log"), &log));
    EXPECT_NE(std::string::npos, log.find("error==FALSE"));
    EXPECT_NE(std::string::npos, log.find("unzipper"));
    // Windows does not remove a folder that is a process's current directory, so this has to come
    // before TearDown deletes Dest.
    SetCurrentDirectoryA(cwd);
    EXPECT_FALSE(Exists(Join(Dest, "out")));
    EXPECT_FALSE(Exists(Join(Dest, "..\\evil.txt")));
}

// The destination's missing parents are made; on a failed entry they are removed again.
TEST_F(Unzipper, DestinationParents) {
    UNZIPPER bad(Gen("crc-stored.zip").c_str(), STRING(), STRING());
    std::string deep = Join(Dest, "a\\b\\c");
    int out = -1;
    EXPECT_EQ(0, bad.Extract("bad.txt", deep.c_str(), &out));
    EXPECT_EQ(1, out);
    // An empty snapshot means that a, a\b and a\b\c are all gone, not just the innermost folder.
    EXPECT_TRUE(Snapshot(Dest).empty());
    // The same object goes on working after a failed entry and makes the parents anew.
    EXPECT_EQ(1, bad.Extract("ok.txt", deep.c_str(), &out));
    EXPECT_TRUE(Exists(Join(deep, "ok.txt")));
}

TEST_F(Unzipper, NameNotInArchiveFails) {
    UNZIPPER u(Gen("good.zip").c_str(), STRING(), STRING());
    int out = -1;
    // The last two resemble an existing entry: neither a trailing slash nor a leading "../" is
    // stripped to make the name fit.
    for (const char* name : {"missing.txt", "", "readme.txt/", "../readme.txt"}) {
        EXPECT_EQ(0, u.Extract(name, Dest.c_str(), &out)) << name;
        EXPECT_EQ(1, out);
    }
    EXPECT_TRUE(Snapshot(Dest).empty());
}

// The copy engine's loop over a whole archive.
TEST_F(Unzipper, CopyEngineLoop) {
    UNZIPPER u(Gen("many.zip").c_str(), STRING(), STRING());
    char name[260];
    int done = 0;
    // Both calls return the size of the entry they have just named, so done grows with each entry
    // and must end at total.
    for (done = u.FirstEntry(name); name[0]; done += u.NextEntry(name)) ASSERT_EQ(1, u.Extract(name, Dest.c_str()));
    EXPECT_EQ(u.total, done);
    std::string text;
    EXPECT_TRUE(ReadFile(Join(Dest, "f005\\file0299.txt"), &text));
    EXPECT_EQ("entry 299\r\n", text);
}

// Matching ignores case, which is why "[^a]*" rejects "App". '*' also stands for nothing, a ']'
// right after the '[' belongs to the set, and a '[' that is not closed is an ordinary character.
// In "*a*b*c" against "xxaybzzc" the stars take "xx", "y" and "zz"; without the final c there is
// no match.
TEST_F(Unzipper, WildcardMatcher) {
    const struct {
        const char* pattern;
        const char* name;
        bool match;
    } kCases[] = {
        {"*", "a/b/c.txt", true},           {"options/*.cfg", "options/standard.cfg", true},
        {"options/*.cfg", "options/sub/deep.cfg", true},  // '*' runs across folders
        {"options/*.cfg", "options/x.ini", false},        {"OPTIONS/*.CFG", "options/Standard.cfg", true},
        {"?pp.exe", "app.exe", true},       {"?pp.exe", "pp.exe", false},
        {"bin/[a-c]pp.exe", "bin/App.exe", true},         {"bin/[a-c]pp.exe", "bin/dpp.exe", false},
        {"[!a]*", "bpp", true},             {"[!a]*", "app", false},
        {"[^a]*", "App", false},            {"[]]x", "]x", true},
        {"[x", "[x", true},                 {"*.txt", "a.txt.bak", false},
        {"*a*b*c", "xxaybzzc", true},       {"*a*b*c", "xxaybzz", false},
        {"a**", "a", true},                 {"", "", true},
        {"", "a", false},                   {"data/[ab]?.dat", "data/a1.dat", true},
    };
    for (const auto& c : kCases) EXPECT_EQ(c.match, UNZIPPER::WildMatch(c.pattern, c.name)) << c.pattern << " " << c.name;
}

// The overwrite rules, each case on a destination that holds older copies of the files it names.
struct RuleCase {
    // Names or patterns separated by ';' or '|', empty parts being skipped. Case and the kind of
    // slash do not matter. A part is matched as a pattern only if it holds '*' or '?'; otherwise
    // it is compared literally, brackets included.
    const char* protect;
    // Items separated by '|', each a name and, after ';', the text for the question. If that text
    // is absent or empty, the entry's name is used: "README.TXT;;unused" asks about "readme.txt".
    // The first item that fits decides.
    const char* ask;
    const char* entry;
    bool existing;        // an older copy is at the destination
    const char* answer;   // the answer given to a question, when one is expected
    const char* question; // what fills text 2992, null when no question may come
    int out;              // 1 extracted, 0 kept
};

// Protection goes before asking, and both matter only when an older copy exists. Sets work once a
// real wildcard is present: "bin/[^a]pp.ex?" excludes app.exe, so that file is replaced, while
// "bin/[!x]pp.ex?" covers it and the old one stays.
const RuleCase kRules[] = {
    {"options/*.cfg", "", "options/standard.cfg", true, nullptr, nullptr, 0},
    {"options/*.cfg", "", "options/other.cfg", false, nullptr, nullptr, 1},  // new files always come
    {"options/*.cfg", "", "options/x.ini", true, nullptr, nullptr, 1},
    {"options\\x.ini", "", "options/x.ini", true, nullptr, nullptr, 0},
    {"OPTIONS/X.INI", "", "options/x.ini", true, nullptr, nullptr, 0},
    {"*", "", "data/a1.dat", true, nullptr, nullptr, 0},
    {"bin/?pp.exe", "", "bin/app.exe", true, nullptr, nullptr, 0},
    {"bin/[a-c]pp.exe", "", "bin/app.exe", true, nullptr, nullptr, 1},  // a set alone is no wildcard
    {"bin/[!x]pp.ex?", "", "bin/app.exe", true, nullptr, nullptr, 0},
    {"bin/[^a]pp.ex?", "", "bin/app.exe", true, nullptr, nullptr, 1},
    {"data/[x].txt", "", "data/[x].txt", true, nullptr, nullptr, 0},
    {"data/[ab]?.dat", "", "data/b2.dat", true, nullptr, nullptr, 0},
    {"readme.txt;anything", "", "readme.txt", true, nullptr, nullptr, 0},
    {"||x|readme.txt|", "", "readme.txt", true, nullptr, nullptr, 0},
    {"readme.txt", "readme.txt;never asked", "readme.txt", true, nullptr, nullptr, 0},  // kept without asking
    {"", "readme.txt;the file readme.txt", "readme.txt", true, "Yes", "the file readme.txt", 1},
    {"", "readme.txt;the file readme.txt", "readme.txt", true, "No", "the file readme.txt", 0},
    {"", "readme.txt", "readme.txt", true, "Yes", "readme.txt", 1},
    {"", "README.TXT;;unused", "readme.txt", true, "No", "readme.txt", 0},
    {"", "readme.txt;first|readme.txt;second", "readme.txt", true, "No", "first", 0},
    {"", "readme.txt;the file readme.txt", "readme.txt", false, nullptr, nullptr, 1},
    {"", "readme.*;wildcards are not used here", "readme.txt", true, nullptr, nullptr, 1},
    {"", "options\\x.ini;backslashes", "options/x.ini", true, "No", "backslashes", 0},
    {"", "other.txt;another file|options/x.ini;100% sure", "options/x.ini", true, "Yes", "100% sure", 1},
};

TEST_F(Unzipper, OverwriteRules) {
    STRING format = OSYS::GetStringFromResource(IDS_OVERWRITE_QUESTION);
    STRING title = OSYS::GetStringFromResource(IDS_OVERWRITE_TITLE);
    ASSERT_STRNE("<STR-ERR>", format.Text());
    ASSERT_STRNE("<STR-ERR>", title.Text());
    for (const RuleCase& c : kRules) {
        SCOPED_TRACE(std::string("protect '") + c.protect + "' ask '" + c.ask + "' entry " + c.entry);
        // Made anew for each case, so that no file of the case before counts as an older copy.
        std::string dest = FreshDir("unz_rules");
        std::string file = Join(dest, c.entry);
        if (c.existing) {
            // The folder part ends in a backslash or a slash, because dest uses the one and the
            // entry names the other.
            MakeDirs(file.substr(0, file.find_last_of("\\/")));
            ASSERT_TRUE(WriteFile(file, "old"));
        }
        // The constructor takes the ask list before the protect list, the reverse of the order in
        // RuleCase.
        UNZIPPER u(Gen("overwrite.zip").c_str(), c.ask, c.protect);
        int result = -1, out = -1;
        // Cases that expect no question still pass "No", so an unexpected box is closed and
        // reported below instead of blocking until the time limit.
        auto boxes = RunAnswering([&] { result = u.Extract(c.entry, dest.c_str(), &out); }, c.answer ? c.answer : "No");
        // Keeping the older copy counts as success as well; out alone says whether the file was
        // written.
        EXPECT_EQ(1, result);
        EXPECT_EQ(c.out, out);
        std::string content;
        EXPECT_TRUE(ReadFile(file, &content));
        EXPECT_EQ(c.out ? std::string("new ") + c.entry : std::string("old"), content);
        if (!c.question) {
            // The message is evaluated only when the check fails, so boxes[0] is not touched while
            // the list is empty.
            EXPECT_TRUE(boxes.empty()) << boxes[0].Text;
            continue;
        }
        ASSERT_EQ(1u, boxes.size());
        std::string expected = format.Text();
        // Put in as plain text, not through printf: the case "100% sure" shows that a percent sign
        // in the question must come through unchanged.
        expected.replace(expected.find("%s"), 2, c.question);
        EXPECT_EQ(Squeeze(expected), Squeeze(boxes[0].Text));
        EXPECT_EQ(title.Text(), boxes[0].Caption);
    }
    // TearDown removes only Dest, and this folder lies outside it.
    RemoveTree(Join(HostPath(ZIPTEST_SCRATCH_DIR), "unz_rules"));
}

TEST_F(Unzipper, QuestionInGerman) {
    LangLib = German;
    ASSERT_TRUE(WriteFile(Join(Dest, "readme.txt"), "old"));
    UNZIPPER u(Gen("overwrite.zip").c_str(), "readme.txt;die Liesmich-Datei", STRING());
    int out = -1;
    auto boxes = RunAnswering([&] { u.Extract("readme.txt", Dest.c_str(), &out); }, "Yes");
    // Put back ahead of the checks, so that a failing ASSERT below does not leave German selected.
    LangLib = English;
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("Datei ersetzen", boxes[0].Caption);
    EXPECT_NE(std::string::npos, boxes[0].Text.find("die Liesmich-Datei")) << boxes[0].Text;
    EXPECT_EQ(1, out);
}

TEST_F(Unzipper, FolderEntry) {
    UNZIPPER u(Gen("overwrite.zip").c_str(), STRING(), STRING());
    int out = -1;
    // The trailing slash names the folder entry itself; extracting it makes the folder, which the
    // snapshot marks with "D".
    EXPECT_EQ(1, u.Extract("bin/", Dest.c_str(), &out));
    EXPECT_EQ(1, out);
    EXPECT_EQ("D", Snapshot(Dest)["bin"]);
}

// A refused entry leaves an older copy as it was.
TEST_F(Unzipper, RefusedEntryKeepsOlderFile) {
    ASSERT_TRUE(WriteFile(Join(Dest, "bad.txt"), "old"));
    // Comparing whole snapshots also catches a leftover partial file or folder next to the older
    // copy.
    auto before = Snapshot(Dest);
    for (const char* archive : {"crc-deflated.zip", "bomb.zip", "deflate-cut.zip", "longer.zip"}) {
        UNZIPPER u(Gen(archive).c_str(), STRING(), STRING());
        char name[260];
        u.FirstEntry(name);
        // The entry under test is the second one in each of these archives.
        u.NextEntry(name);
        int out = -1;
        EXPECT_EQ(0, u.Extract(name, Dest.c_str(), &out)) << archive;
        EXPECT_EQ(1, out);
        EXPECT_EQ(before, Snapshot(Dest)) << archive;
    }
}

}  // namespace

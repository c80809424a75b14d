// Folder trees on the real file system: the scanner, listing in post-order with patterns, MakePath,
// CopyList and CopyTree, DeleteTree (and what it must leave alone), the current folder.
#include "core/win.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/confined.h"
#include "core/folders.h"
#include "core/osys_win32.h"
#include "core/osysfile.h"
#include "core/stringarray.h"
#include "frame/orvex.h"
#include "tests/core/core_test_util.h"
#include "tests/driver/uidriver.h"

using coretest::LOGCAPTURE;
using uidriver::ScratchDir;
using V = std::vector<std::string>;

namespace {

// The initialiser registers the environment while the program starts, ahead of RUN_ALL_TESTS.
// GoogleTest owns the object from then on, so nothing here may delete it; the variable exists only
// to make the call happen.
testing::Environment* const gNoAssert = testing::AddGlobalTestEnvironment(new coretest::NOASSERTBOXES);

// One failed assertion as Observe saw it, copied into strings so that a test can compare the texts
// after the call that raised it.
struct FAILED {
    std::string Condition, Info;
};
// Shared by all tests of the fixture: SetUp empties it, and Observe fills it only until TearDown
// takes the observer away.
std::vector<FAILED> gFailed;
void Observe(const char* condition, const char*, int, const char* info)
{
    // Building a std::string from a null pointer is undefined, so a null becomes a visible text
    // instead.
    gFailed.push_back({condition ? condition : "<null>", info ? info : "<null>"});
}

// ---- building and reading trees ----------------------------------------------------------------------------

// The content of a file of the trees: its own name, or for "size<n>" names n bytes of a pattern that
// shows a block boundary copied wrongly.
std::string ContentOf(const std::string& rel)
{
    // Only a last "size" that begins a path component counts: "sub\\size16" gives 16 bytes, while
    // "mysize3" holds its own name. Digits must follow it, because std::stoul throws without them.
    size_t at = rel.rfind("size");
    if (at != std::string::npos && (at == 0 || rel[at - 1] == '\\')) {
        size_t n = std::stoul(rel.substr(at + 4));
        std::string s(n, '\0');
        // i * 7 alone repeats every 256 bytes, which would make all 4096-byte blocks equal. Adding
        // i / 4096 shifts each block: byte 0 is 0, byte 4096 is 1 and byte 8192 is 2, so a
        // repeated or swapped block changes the content.
        for (size_t i = 0; i < n; i++)
            s[i] = char((i * 7 + i / 4096) & 0xFF);
        return s;
    }
    return rel;
}

// Entries ending in "\\" are folders; every other entry is a file holding ContentOf(entry). Parents are
// made as needed.
void MakeTree(const std::string& root, const V& entries)
{
    // The root must exist already, since CreateDirectoryA makes only the last component of a path.
    // A failed ASSERT leaves this function but not the test that called it, which goes on with an
    // incomplete tree.
    for (const std::string& e : entries) {
        std::string rel = e;
        bool folder = !rel.empty() && rel.back() == '\\';
        if (folder)
            rel.pop_back();
        // Makes each parent from the top down: "sub\\deep\\c.txt" gives "sub", then "sub\\deep".
        // The results are ignored because a parent is often there from an earlier entry; one that
        // is really missing makes the last step below fail.
        for (size_t at = rel.find('\\'); at != std::string::npos; at = rel.find('\\', at + 1))
            CreateDirectoryA((root + "\\" + rel.substr(0, at)).c_str(), nullptr);
        std::string path = root + "\\" + rel;
        // A folder may have been made before as the parent of an earlier entry, so one that exists
        // is accepted.
        if (folder)
            ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr) || uidriver::FileExists(path)) << path;
        else
            ASSERT_TRUE(uidriver::WriteWholeFile(path, ContentOf(rel))) << path;
    }
}

void SetReadOnly(const std::string& path, bool on)
{
    // The call replaces the whole attribute set, so switching read-only off also clears flags such
    // as hidden.
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), on ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL)) << path;
}

// relative path -> content, "<dir>" for a folder, "<link>" for a link (never entered).
typedef std::map<std::string, std::string> SNAPSHOT;

// Calls itself for each subfolder, with rel as the path below root (empty at the top). The map
// sorts by path, so the order in which the file system returns names does not show in the result.
void Walk(const std::string& root, const std::string& rel, SNAPSHOT& out)
{
    WIN32_FIND_DATAA fd;
    std::string folder = rel.empty() ? root : root + "\\" + rel;
    // A folder that cannot be opened adds nothing and reports no error, so a missing root and an
    // empty one give the same empty snapshot. Tests that care about the difference ask FileExists
    // as well.
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return;
    do {
        std::string name = fd.cFileName;
        // Entering "." or ".." would recurse without end or climb out of the tree.
        if (name == "." || name == "..")
            continue;
        std::string r = rel.empty() ? name : rel + "\\" + name;
        // This test has to come before the one for folders: a folder link carries both attributes,
        // and the other order would walk into its target.
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            out[r] = "<link>";
        } else if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out[r] = "<dir>";
            Walk(root, r, out);
        } else {
            out[r] = uidriver::ReadWholeFile(root + "\\" + r);
        }
    } while (FindNextFileA(h, &fd));
    FindClose(h);
}

SNAPSHOT Snapshot(const std::string& root)
{
    SNAPSHOT s;
    Walk(root, "", s);
    return s;
}

// What MakeTree(entries) gives, as a snapshot.
SNAPSHOT Expected(const V& entries)
{
    SNAPSHOT s;
    for (std::string e : entries) {
        // back() needs at least one character, so an entry must not be empty. The loop works on a
        // copy because the trailing backslash is cut off.
        bool folder = e.back() == '\\';
        if (folder)
            e.pop_back();
        for (size_t at = e.find('\\'); at != std::string::npos; at = e.find('\\', at + 1))
            s[e.substr(0, at)] = "<dir>";
        // The content depends on the relative path, so a file copied under the wrong name differs
        // here even if the set of names is right. "sub\\b.txt" gives "sub" as "<dir>" and
        // "sub\\b.txt" with its own path as content.
        s[e] = folder ? "<dir>" : ContentOf(e);
    }
    return s;
}

// One line per entry with the mark of a folder or link, but never a file's content. Comparing two
// of these texts gives a readable difference in names only; a test that must also check contents
// compares the snapshots themselves.
std::string Show(const SNAPSHOT& s)
{
    std::string out;
    for (const auto& kv : s)
        out += kv.first + (kv.second == "<dir>" || kv.second == "<link>" ? " " + kv.second : "") + "\n";
    return out;
}

// Keeps the order of the list, which ExpectPostOrder depends on.
V Items(STRINGARRAY& list)
{
    V out;
    for (int32_t i = 0; i < list.Count(); i++)
        out.push_back(list.GetItem(i)->Text());
    return out;
}

// Every folder after all of its contents, and each entry once.
void ExpectPostOrder(const V& entries)
{
    // Compares each entry with all those after it, so a folder ahead of anything inside it is
    // found however far apart the two are.
    for (size_t i = 0; i < entries.size(); i++)
        for (size_t j = i + 1; j < entries.size(); j++) {
            EXPECT_NE(entries[i], entries[j]) << "listed twice";
            // A result of 0 means the later entry begins with the earlier one as its folder. The
            // added backslash keeps "sub" from being taken for the parent of "sub.txt".
            EXPECT_NE(0u, entries[j].find(entries[i] + "\\")) << entries[j] << " comes after its folder " << entries[i];
        }
}

// The order of names within a folder is up to the file system, so lists are compared sorted and
// the post-order is checked separately.
V Sorted(V v)
{
    std::sort(v.begin(), v.end());
    return v;
}

V Prefixed(const std::string& root, const V& rels)
{
    V out;
    for (const std::string& r : rels)
        out.push_back(root + "\\" + r);
    return out;
}

// ---- links and drives made the way Wine keeps them ---------------------------------------------------------

typedef char*(CDECL* WINEUNIXNAME)(LPCWSTR);

// The host's path of a Windows path when running under Wine; empty elsewhere.
std::string UnixName(const std::string& path)
{
    // Looked up once. Only Wine's kernel32 exports this function, so elsewhere the pointer is
    // null, every name comes back empty, and the tests that need links or drives skip themselves.
    static WINEUNIXNAME fn =
        (WINEUNIXNAME)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
    if (!fn)
        return "";
    wchar_t wide[MAX_PATH * 2];
    // The length -1 converts the terminating zero too. The call returns 0 when the path does not
    // fit the buffer, which ends as "no host path".
    if (!MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH * 2))
        return "";
    char* unix = fn(wide);
    if (!unix)
        return "";
    std::string s = unix;
    // Wine allocates the name on the process heap and leaves freeing it to the caller, hence the
    // copy into s first.
    HeapFree(GetProcessHeap(), 0, unix);
    return s;
}

// Runs a host program (Wine starts them as they are); the result is checked by the caller, boundedly.
bool RunHost(const std::string& commandline)
{
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    // CreateProcessA takes the command line as a writable buffer, so it gets a copy instead of the
    // caller's const string.
    std::string cmd = commandline;
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    // Waits ten seconds at most and reads neither the wait result nor the exit code. True
    // therefore means only that the program was started; HOSTLINK looks for the effect with
    // WaitFor.
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

// Polls until the path is there (or gone, for present == false), 200 times with 25 ms between, so
// it gives up after about five seconds.
bool WaitFor(const std::string& path, bool present)
{
    for (int i = 0; i < 200; i++) {
        if (uidriver::FileExists(path) == present)
            return true;
        Sleep(25);
    }
    return false;
}

// A symbolic link (host path link -> target) for the lifetime of the object; removed as a link (rm -f
// never follows it), ahead of the scratch folders it lives in.
class HOSTLINK {
public:
    HOSTLINK(const std::string& unixlink, const std::string& unixtarget, const std::string& winlink)
        : UnixLink(unixlink), WinLink(winlink)
    {
        // Evaluated from left to right: with either host path empty no program is started. Made
        // becomes true only once the link can also be seen under its Windows path. The quotes keep
        // paths with blanks in one piece.
        Made = !unixlink.empty() && !unixtarget.empty() &&
               RunHost("/bin/ln -s \"" + unixtarget + "\" \"" + unixlink + "\"") && WaitFor(winlink, true);
    }
    ~HOSTLINK()
    {
        // Only a link made here is removed. The wait lets the link disappear before the destructor
        // returns, so whatever cleans up the folders afterwards does not meet it.
        if (Made) {
            RunHost("/bin/rm -f \"" + UnixLink + "\"");
            WaitFor(WinLink, false);
        }
    }
    bool Made = false;

private:
    std::string UnixLink, WinLink;
};

// A folder link named link inside an existing folder, leading to target.
std::unique_ptr<HOSTLINK> MakeFolderLink(const std::string& folder, const std::string& link, const std::string& target)
{
    std::string ufolder = UnixName(folder), utarget = UnixName(target);
    // Trailing slashes go so that the join below adds exactly one. If nothing is left, an empty
    // link path is passed on, and HOSTLINK then stays unmade.
    while (!ufolder.empty() && ufolder.back() == '/')
        ufolder.pop_back();
    // Held by pointer because a copied HOSTLINK would run the removal in both destructors. Callers
    // test Made, not the pointer, which is never null.
    return std::unique_ptr<HOSTLINK>(
        new HOSTLINK(ufolder.empty() ? "" : ufolder + "/" + link, utarget, folder + "\\" + link));
}

// A drive letter of its own, leading to a scratch folder.
class SCRATCHDRIVE {
public:
    explicit SCRATCHDRIVE(const std::string& target)
    {
        std::string cdrive = UnixName("C:\\");   // ".../dosdevices/c:/"
        // Finds the folder in which Wine keeps its drive links: everything before "/c:" is the
        // place for a new one. Without Wine the name is empty, the search fails and Letter stays
        // empty.
        size_t at = cdrive.rfind("/c:");
        if (at == std::string::npos)
            return;
        DWORD used = GetLogicalDrives();
        // GetLogicalDrives has bit 0 for A, so Q is bit 16. Only the first free letter is tried;
        // if its link cannot be made, the search ends instead of moving on to the next.
        for (char d = 'Q'; d <= 'Y'; d++)
            if (!(used & (1u << (d - 'A')))) {
                Letter = std::string(1, d) + ":";
                std::string lower(1, char(d - 'A' + 'a'));
                Link.reset(new HOSTLINK(cdrive.substr(0, at) + "/" + lower + ":", UnixName(target), Letter + "\\"));
                // An empty Letter is the sign of failure for callers. The unmade link stays in
                // Link, and its destructor does nothing.
                if (!Link->Made)
                    Letter.clear();
                return;
            }
    }
    std::string Letter;   // "Q:", empty when none could be made

private:
    // The drive letter lasts as long as this link, so a test must keep the SCRATCHDRIVE alive
    // while it uses the letter.
    std::unique_ptr<HOSTLINK> Link;
};

// ---- fixture -------------------------------------------------------------------------------------------------

class FileTree : public testing::Test {
protected:
    // Runs before each test: an empty tree folder, an empty list of failed assertions, then the
    // observer, and last a note of the current folder, which some tests change.
    void SetUp() override
    {
        ASSERT_FALSE(Dir.Path().empty());
        Root = Dir.Path("tree");
        ASSERT_TRUE(CreateDirectoryA(Root.c_str(), nullptr));
        gFailed.clear();
        SetAssertObserver(Observe);
        char cwd[MAX_PATH + 1];
        GetCurrentDirectoryA(sizeof(cwd), cwd);
        OldCwd = cwd;
    }
    void TearDown() override
    {
        SetAssertObserver(nullptr);
        // Windows does not remove a folder that is a process's current folder, so a test that
        // moved into the tree has to be brought out before Dir is cleaned up.
        SetCurrentDirectoryA(OldCwd.c_str());
        // Read-only files would stay behind otherwise.
        SNAPSHOT all = Snapshot(Dir.Path());
        // Links are left out, and since Walk does not enter them, nothing behind a link has its
        // attributes changed either. The keys are relative to Dir, not to Root, so targets beside
        // the tree are covered too.
        for (const auto& kv : all)
            if (kv.second != "<link>")
                SetFileAttributesA(Dir.Path(kv.first).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    // GoogleTest builds a new fixture object for each test, so each one has its own scratch
    // folder. The member outlives TearDown, which still needs the files.
    ScratchDir Dir{"filetree"};
    std::string Root;
    std::string OldCwd;
};

// Each entry stands for a case: "sub.txt" is a folder that matches *.txt while "sub" does not,
// ".git" is a dot folder beside the plain file ".hidden.txt", "empty" has no contents, and the
// names with ~ and % would change if they were expanded.
const V Tree = {"a.txt",        "b.dat",      ".hidden.txt", "~notes.txt", "%USERNAME%.txt", "sub\\b.txt",
                "sub\\deep\\c.txt", "sub\\deep\\d.dat", "sub.txt\\d.txt", ".git\\config", "empty\\"};

// ---- FILESCAN ----------------------------------------------------------------------------------------------

TEST_F(FileTree, ScanGivesNamesFullPathsAndTheNameOutput)
{
    MakeTree(Root, {"a.txt", "b.txt", "c.dat", "sub.txt\\"});
    STRING out;
    V names, full, outs;
    int folders = 0;
    // The constructor already stands on the first match, so the loop tests Found before it calls
    // Next; calling Next first would lose an entry.
    FILESCAN scan((Root + "\\*.txt").c_str(), &out);
    EXPECT_EQ(Root, std::string(scan.Folder.Text()));
    for (; scan.Found; scan.Next()) {
        names.push_back(scan.Name.Text());
        full.push_back(scan.FullPath.Text());
        outs.push_back(out.Text());
        // The pattern matches folders as well as files, so "sub.txt" is counted here once.
        folders += scan.IsDirectory() ? 1 : 0;
    }
    EXPECT_EQ((V{"a.txt", "b.txt", "sub.txt"}), Sorted(names));
    EXPECT_EQ(Prefixed(Root, Sorted(names)), Sorted(full));
    EXPECT_EQ(Sorted(names), Sorted(outs));
    EXPECT_EQ(1, folders);
    // Past the last match: nothing current, and the output says so too.
    EXPECT_FALSE(scan.Next());
    EXPECT_EQ(0, scan.Found);
    EXPECT_STREQ("", scan.Name.Text());
    EXPECT_STREQ("", scan.FullPath.Text());
    EXPECT_STREQ("", out.Text());
}

TEST_F(FileTree, ScanOfAFolderOrOfNothing)
{
    // Without a pattern the folder itself is the single match. Folder still holds the whole path
    // given, not its parent, while Name is the last component.
    FILESCAN folder(Root.c_str());
    EXPECT_EQ(Root, std::string(folder.Folder.Text()));
    ASSERT_EQ(1, folder.Found);
    EXPECT_STREQ("tree", folder.Name.Text());
    EXPECT_TRUE(folder.IsDirectory());

    // Filled beforehand, so the test shows that a scan without a match clears the output instead
    // of leaving the old text.
    STRING out("stale");
    FILESCAN none((Root + "\\missing\\*").c_str(), &out);
    EXPECT_EQ(0, none.Found);
    EXPECT_FALSE(none.Next());
    EXPECT_STREQ("", out.Text());
    EXPECT_EQ(0u, none.Attributes());
}

// ---- ListFiles ---------------------------------------------------------------------------------------------

struct ListCase {
    // Becomes part of the generated test name, so it must be unique within its suite and consist
    // of letters, digits and underscores.
    const char* Name;
    const char* Pattern;
    bool Recurse;
    V Expected;   // relative to the root
};

// GoogleTest prints a parameter through this operator; without it a failure would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& os, const ListCase& c) { return os << c.Name; }

class ListFilesCases : public FileTree, public testing::WithParamInterface<ListCase> {};

TEST_P(ListFilesCases, ListsInPostOrderAndCounts)
{
    const ListCase& c = GetParam();
    MakeTree(Root, Tree);
    STRINGARRAY list;
    int count = OSYS::ListFiles(Root.c_str(), c.Pattern, &list, c.Recurse);
    V items = Items(list);
    // Found names are taken as they are: "~notes.txt" and "%USERNAME%.txt" stay inside the tree.
    EXPECT_EQ(Sorted(Prefixed(Root, c.Expected)), Sorted(items));
    // The count takes in folders as well as files, because a folder that matches is an entry of
    // its own.
    EXPECT_EQ((int)c.Expected.size(), count);
    ExpectPostOrder(items);
    // Counting alone gives the same number.
    EXPECT_EQ(count, OSYS::ListFiles(Root.c_str(), c.Pattern, nullptr, c.Recurse));
}

// Thirteen entries: "sub", "sub\\deep", "sub.txt" and "empty" are listed beside the files. ".git"
// and its "config" are missing, though the file ".hidden.txt" is there, so the leading dot matters
// only for folders. The order here is free, as the test sorts.
const V AllButDotFolders = {"a.txt",          "b.dat",          ".hidden.txt",     "~notes.txt", "%USERNAME%.txt",
                            "sub\\b.txt",     "sub\\deep\\c.txt", "sub\\deep\\d.dat", "sub\\deep",  "sub",
                            "sub.txt\\d.txt", "sub.txt",        "empty"};

// The pattern applies at every level. With "s*" both "sub" and "sub.txt" are entered, but "b.txt",
// "deep" and "d.txt" do not begin with s, so just the two folders are listed. Without recursion
// not even a matching folder appears.
INSTANTIATE_TEST_SUITE_P(
    Patterns, ListFilesCases,
    testing::Values(ListCase{"StarDotStar", "*.*", true, AllButDotFolders},
                    ListCase{"Star", "*", true, AllButDotFolders},
                    ListCase{"FlatFilesOnly", "*.*", false, {"a.txt", "b.dat", ".hidden.txt", "~notes.txt", "%USERNAME%.txt"}},
                    // The pattern picks folders too: sub is not entered, sub.txt is.
                    ListCase{"TxtEntersMatchingFoldersOnly", "*.txt", true,
                             {"a.txt", ".hidden.txt", "~notes.txt", "%USERNAME%.txt", "sub.txt\\d.txt", "sub.txt"}},
                    ListCase{"FoldersMatchingWithNothingInside", "s*", true, {"sub", "sub.txt"}},
                    ListCase{"FlatDat", "*.dat", false, {"b.dat"}},
                    ListCase{"NoMatch", "zz*", true, {}},
                    ListCase{"EmptyPattern", "", true, {}}),
    [](const testing::TestParamInfo<ListCase>& i) { return std::string(i.param.Name); });

TEST_F(FileTree, ListOfAMissingFolderIsEmptyAndKeepsTheList)
{
    STRINGARRAY list;
    list.Add(STRING("before"));
    EXPECT_EQ(0, OSYS::ListFiles((Root + "\\missing").c_str(), "*.*", &list, true));
    EXPECT_EQ((V{"before"}), Items(list));
}

TEST_F(FileTree, ListAppendsBehindWhatTheListHolds)
{
    MakeTree(Root, {"a.txt"});
    STRINGARRAY list;
    list.Add(STRING("before"));
    EXPECT_EQ(1, OSYS::ListFiles(Root.c_str(), "*", &list, true));
    EXPECT_EQ((V{"before", Root + "\\a.txt"}), Items(list));
}

TEST_F(FileTree, ListLogsEachFind)
{
    MakeTree(Root, {"a.txt", "sub\\b.txt"});
    LOGCAPTURE log;
    STRINGARRAY list;
    OSYS::ListFiles(Root.c_str(), "*.*", &list, true);
    std::string text = log.Text();
    EXPECT_NE(std::string::npos, text.find("OSYS::ListFiles " + Root + "/*.*\r\n")) << text;
    EXPECT_NE(std::string::npos, text.find("OSYS::ListFiles " + Root + "/*.* found 'a.txt'\r\n"));
    EXPECT_NE(std::string::npos, text.find("OSYS::ListFiles " + Root + "\\sub/*.* found 'b.txt'\r\n"));
    EXPECT_NE(std::string::npos, text.find("OSYS::ListFiles " + Root + "\\sub/*.* done, howmany= 1\r\n"));
    // Each folder logs its own total, and the caller adds it: "sub" reports 1 for "b.txt", and the
    // root reports 3 for "a.txt", "sub\\b.txt" and "sub" itself.
    EXPECT_NE(std::string::npos, text.find("OSYS::ListFiles " + Root + "/*.* done, howmany= 3\r\n"));
}

TEST_F(FileTree, ListDoesNotEnterLinks)
{
    ScratchDir outside("filetree_outside");
    MakeTree(outside.Path(), {"precious.txt", "inner\\more.txt"});
    MakeTree(Root, {"a.txt"});
    // Declared after outside, so it is destroyed first: the link is gone before the folder it
    // leads to is cleaned up. The other link tests keep the same order.
    auto link = MakeFolderLink(Root, "link", outside.Path());
    if (!link->Made)
        GTEST_SKIP() << "no folder links on this platform";
    STRINGARRAY list;
    // The link counts as an entry of its own beside "a.txt", but neither "precious.txt" nor
    // "inner" behind it is listed.
    EXPECT_EQ(2, OSYS::ListFiles(Root.c_str(), "*", &list, true));
    EXPECT_EQ(Sorted({Root + "\\a.txt", Root + "\\link"}), Sorted(Items(list)));
}

TEST_F(FileTree, TheInstallationFolderRuleRefusesALinkAndWhatLiesBelowIt)
{
    ScratchDir outside("filetree_linked");
    MakeTree(outside.Path(), {"inner\\more.txt"});
    auto link = MakeFolderLink(Root, "link", outside.Path());
    if (!link->Made)
        GTEST_SKIP() << "no folder links on this platform";
    EXPECT_EQ(InstallFolderRefusal((Root + "\\link").c_str(), nullptr), FOLDER_LINK);
    // "inner" is an ordinary folder; it is refused because a link lies on the way to it, so
    // looking at the last component alone would not do.
    EXPECT_EQ(InstallFolderRefusal((Root + "\\link\\inner").c_str(), nullptr), FOLDER_LINK);
    // "plain" was never made: a folder that does not exist yet is usable.
    EXPECT_EQ(InstallFolderRefusal((Root + "\\plain").c_str(), nullptr), FOLDER_USABLE);
}

// ---- deep trees --------------------------------------------------------------------------------------------

TEST_F(FileTree, DeepTreeListsCopiesAndDeletes)
{
    // The names are short on purpose-built levels: "d0" to "d23" with their separators add 85
    // characters below the root. The ANSI file calls used here are normally limited to MAX_PATH
    // (260), so a much larger depth would fail for its path length.
    const int depth = 24;
    V entries;
    std::string rel;
    for (int i = 0; i < depth; i++) {
        rel += (i ? "\\d" : "d") + std::to_string(i);
        entries.push_back(rel + "\\f" + std::to_string(i) + ".txt");
    }
    MakeTree(Root, entries);
    STRINGARRAY list;
    // Each level gives one file and one folder, so 24 levels make 48 entries.
    EXPECT_EQ(2 * depth, OSYS::ListFiles(Root.c_str(), "*.*", &list, true));
    V items = Items(list);
    ExpectPostOrder(items);
    // The deepest folder's file first, the top folder last.
    ASSERT_EQ((size_t)(2 * depth), items.size());
    EXPECT_EQ(Root + "\\d0", items.back());

    std::string copy = Dir.Path("copy");
    EXPECT_TRUE(OSYS::CopyTree(Root.c_str(), copy.c_str(), "*.*", true, false));
    // The texts are compared first for a readable difference in names, then the snapshots for the
    // contents.
    EXPECT_EQ(Show(Snapshot(Root)), Show(Snapshot(copy)));
    EXPECT_EQ(Snapshot(Root), Snapshot(copy));

    // DeleteTree returns a number of folders, not of files: the 24 levels and the copied root make
    // 25.
    EXPECT_EQ(depth + 1, OSYS::DeleteTree(copy.c_str(), "*.*", true));
    EXPECT_FALSE(uidriver::FileExists(copy));
    EXPECT_EQ(Expected(entries), Snapshot(Root));
}

// ---- MakePath ----------------------------------------------------------------------------------------------

struct MakePathCase {
    const char* Name;
    V Before;          // made first
    const char* Path;  // below the root
    bool Result;
    V After;           // everything there afterwards
};

std::ostream& operator<<(std::ostream& os, const MakePathCase& c) { return os << c.Name; }

class MakePathCases : public FileTree, public testing::WithParamInterface<MakePathCase> {};

TEST_P(MakePathCases, MakesEachMissingFolder)
{
    const MakePathCase& c = GetParam();
    MakeTree(Root, c.Before);
    EXPECT_EQ(c.Result, OSYS::MakePath((Root + "\\" + c.Path).c_str()));
    // Compares the whole tree and not just the path asked for, so a stray folder, or one made
    // beyond a file in the way, shows up as well.
    EXPECT_EQ(Show(Expected(c.After)), Show(Snapshot(Root)));
}

// Success means that the folder is there at the end, whether or not it had to be made. A file that
// already has the full name is therefore a failure, even though the path exists.
INSTANTIATE_TEST_SUITE_P(
    Cases, MakePathCases,
    testing::Values(MakePathCase{"ThreeNew", {}, "a\\b\\c", true, {"a\\b\\c\\"}},
                    MakePathCase{"AllThere", {"a\\b\\c\\"}, "a\\b\\c", true, {"a\\b\\c\\"}},
                    MakePathCase{"PartlyThere", {"a\\x.txt"}, "a\\b\\c", true, {"a\\x.txt", "a\\b\\c\\"}},
                    MakePathCase{"Slashes", {}, "a/b/c/", true, {"a\\b\\c\\"}},
                    MakePathCase{"TrailingBackslashes", {}, "a\\b\\\\", true, {"a\\b\\"}},
                    // A file in the way stops it there.
                    MakePathCase{"FileInTheWay", {"a\\f"}, "a\\f\\b\\c", false, {"a\\f"}},
                    MakePathCase{"FileAtTheEnd", {"a\\f"}, "a\\f", false, {"a\\f"}}),
    [](const testing::TestParamInfo<MakePathCase>& i) { return std::string(i.param.Name); });

TEST_F(FileTree, MakePathOfNothingOrADrive)
{
    EXPECT_FALSE(OSYS::MakePath(""));
    EXPECT_FALSE(OSYS::MakePath(nullptr));
    // A drive has nothing to be made, so with or without its backslash it counts as a path that is
    // already there.
    EXPECT_TRUE(OSYS::MakePath("C:"));
    EXPECT_TRUE(OSYS::MakePath("C:\\"));
}

// ---- CopyTree ----------------------------------------------------------------------------------------------

const V Source = {"a.txt",   "b.dat",        "size0",        "size4096", "size8193",    "sub\\b.txt",
                  "sub\\deep\\c.txt", "empty\\", ".git\\config"};

struct CopyCase {
    const char* Name;
    const char* Pattern;
    bool Recurse;
    bool Keep;
    // These must be plain names without a folder, since only the target folder itself is made
    // before they are written.
    V Existing;          // in the target before, holding "old"
    // Has to be a subset of Existing; the attribute can be set only on a file that is there.
    V ReadOnly;          // of those, read-only
    bool Result;
    V Copied;            // entries of Source that arrive
};

std::ostream& operator<<(std::ostream& os, const CopyCase& c) { return os << c.Name; }

class CopyTreeCases : public FileTree, public testing::WithParamInterface<CopyCase> {};

TEST_P(CopyTreeCases, CopiesTheListedTree)
{
    const CopyCase& c = GetParam();
    MakeTree(Root, Source);
    std::string to = Dir.Path("target");
    SNAPSHOT expected = Expected(c.Copied);
    if (!c.Existing.empty()) {
        CreateDirectoryA(to.c_str(), nullptr);
        for (const std::string& e : c.Existing) {
            // No file of Source contains "old", so the content afterwards tells a kept file from
            // an overwritten one.
            ASSERT_TRUE(uidriver::WriteWholeFile(to + "\\" + e, "old"));
            expected[e] = "old";
        }
        // Set only after all the files are written, because a read-only file could not be opened
        // for writing.
        for (const std::string& e : c.ReadOnly)
            SetReadOnly(to + "\\" + e, true);
        // Whatever was not kept is overwritten with the source's content.
        if (!c.Keep)
            for (const std::string& e : c.Existing)
                if (std::find(c.ReadOnly.begin(), c.ReadOnly.end(), e) == c.ReadOnly.end())
                    expected[e] = ContentOf(e);
    }
    // Taken before the copy, so that a changed, added or lost source file is noticed at the end.
    SNAPSHOT before = Snapshot(Root);
    EXPECT_EQ(c.Result, OSYS::CopyTree(Root.c_str(), to.c_str(), c.Pattern, c.Recurse, c.Keep));
    EXPECT_EQ(Show(expected), Show(Snapshot(to)));
    EXPECT_EQ(expected, Snapshot(to));
    EXPECT_EQ(before, Snapshot(Root)) << "the source changed";
}

// ".git\\config" is left out, as in a listing, while "empty" arrives as a folder. The sizes cover
// no bytes at all, exactly one block of 4096, and two blocks with one byte over.
const V AllCopied = {"a.txt", "b.dat", "size0", "size4096", "size8193", "sub\\b.txt", "sub\\deep\\c.txt", "empty\\"};

// In "ReadOnlyTargetStays" both existing files begin as "old". "a.txt" cannot be overwritten and
// stays "old", "b.dat" ends with its own name as content, and the result is false although all the
// other entries arrive.
INSTANTIATE_TEST_SUITE_P(
    Cases, CopyTreeCases,
    testing::Values(CopyCase{"Everything", "*.*", true, false, {}, {}, true, AllCopied},
                    CopyCase{"Flat", "*.*", false, false, {}, {}, true, {"a.txt", "b.dat", "size0", "size4096", "size8193"}},
                    CopyCase{"TxtDoesNotEnterSub", "*.txt", true, false, {}, {}, true, {"a.txt"}},
                    CopyCase{"Overwrites", "*.*", true, false, {"a.txt", "size8193"}, {}, true, AllCopied},
                    // Kept files are failures of the copy, and the rest still arrives.
                    CopyCase{"KeepsExisting", "*.*", true, true, {"a.txt"}, {}, false, AllCopied},
                    CopyCase{"ReadOnlyTargetStays", "*.*", true, false, {"a.txt", "b.dat"}, {"a.txt"}, false, AllCopied}),
    [](const testing::TestParamInfo<CopyCase>& i) { return std::string(i.param.Name); });

TEST_F(FileTree, CopyTreeFromNothing)
{
    std::string to = Dir.Path("target");
    EXPECT_FALSE(OSYS::CopyTree((Root + "\\missing").c_str(), to.c_str(), "*.*", true, false));
    // With nothing to copy, not even the target folder is made.
    EXPECT_FALSE(uidriver::FileExists(to));
}

TEST_F(FileTree, CopyTreeIntoItsOwnSubfolderCopiesOnce)
{
    MakeTree(Root, {"a.txt", "sub\\b.txt"});
    std::string to = Root + "\\backup";
    EXPECT_TRUE(OSYS::CopyTree(Root.c_str(), to.c_str(), "*.*", true, false));
    // "backup" lies inside the tree being copied. If the copy took in its own output, there would
    // be a "backup\\backup", which this comparison would show.
    EXPECT_EQ(Show(Expected({"a.txt", "sub\\b.txt"})), Show(Snapshot(to)));
}

TEST_F(FileTree, CopyTreeOfALinkMakesAnEmptyFolder)
{
    ScratchDir outside("filetree_outside");
    MakeTree(outside.Path(), {"precious.txt"});
    MakeTree(Root, {"a.txt"});
    auto link = MakeFolderLink(Root, "link", outside.Path());
    if (!link->Made)
        GTEST_SKIP() << "no folder links on this platform";
    std::string to = Dir.Path("target");
    EXPECT_TRUE(OSYS::CopyTree(Root.c_str(), to.c_str(), "*", true, false));
    // The target has a real, empty folder in place of the link. Had the link itself been copied,
    // the snapshot would say "<link>", and had it been followed, "precious.txt" would appear.
    EXPECT_EQ(Show(Expected({"a.txt", "link\\"})), Show(Snapshot(to)));
}

// ---- CopyList ----------------------------------------------------------------------------------------------

TEST_F(FileTree, CopyListSkipsEntriesNotBelowFrom)
{
    // Built one level above Root, because two of the files have to lie beside the tree.
    MakeTree(Dir.Path(), {"tree\\a.txt", "treex\\b.txt", "other\\c.txt"});
    std::string to = Dir.Path("target");
    STRINGARRAY list;
    list.Add(STRING((Root + "\\a.txt").c_str()));
    list.Add(STRING(Dir.Path("treex\\b.txt").c_str()));   // begins with the text of from, lies beside it
    list.Add(STRING(Dir.Path("other\\c.txt").c_str()));
    list.Add(STRING(Root.c_str()));
    EXPECT_FALSE(OSYS::CopyList(Root.c_str(), to.c_str(), list, false));

    EXPECT_EQ(Show(Expected({"a.txt"})), Show(Snapshot(to)));
    // Cutting the length of from off "treex\\b.txt" leaves "x\\b.txt"; put straight behind the
    // target, that would be "targetx\\b.txt". The character after the prefix must therefore be
    // checked too.
    EXPECT_FALSE(uidriver::FileExists(to + "x")) << "copied beside the target";
    // Only "other\\c.txt" fails the prefix assertion. "treex\\b.txt" passes it and is skipped
    // silently, and the root itself raises nothing either.
    ASSERT_EQ(1u, gFailed.size());
    // This is the source text of the asserted expression, so rewording that condition in CopyList
    // breaks the test.
    EXPECT_EQ("source.Left((STRING_SIZE_T)fromlen)==from", gFailed[0].Condition);
    EXPECT_EQ(Dir.Path("other\\c.txt") + "::" + Root, gFailed[0].Info);
}

TEST_F(FileTree, CopyListIgnoresCaseAndWorksBackwards)
{
    MakeTree(Root, {"sub\\a.txt"});
    std::string to = Dir.Path("target");
    STRINGARRAY list;
    // Contents before their folders, as a listing gives them; the folders must still be made first.
    std::string upper = Root;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    list.Add(STRING((upper + "\\sub\\a.txt").c_str()));
    list.Add(STRING((upper + "\\sub").c_str()));
    list.Add(STRING(upper.c_str()));
    // The last entry is the root itself, and it does not count as a failure.
    EXPECT_TRUE(OSYS::CopyList(Root.c_str(), to.c_str(), list, false));
    EXPECT_EQ(Show(Expected({"sub\\a.txt"})), Show(Snapshot(to)));
    EXPECT_TRUE(gFailed.empty());
}

// ---- DeleteTree --------------------------------------------------------------------------------------------

struct DeleteCase {
    const char* Name;
    // Inside the struct this hides the list of the same name above; the table of cases still uses
    // that list for "DotFolderStays".
    V Tree;
    V ReadOnly;
    const char* Pattern;
    bool Recurse;
    // Counts the folders whose turn came, the root included, and not those that really went:
    // "ReadOnlyFileStays" expects 5 although "sub\\deep", "sub" and the root remain.
    int Result;
    V Left;   // what is left of the tree (empty: the root is gone too)
    // Needed beside Left, because the snapshot is empty both for an empty root and for one that is
    // gone.
    bool RootLeft;
};

std::ostream& operator<<(std::ostream& os, const DeleteCase& c) { return os << c.Name; }

class DeleteTreeCases : public FileTree, public testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteTreeCases, DeletesFilesThenEmptiedFolders)
{
    const DeleteCase& c = GetParam();
    MakeTree(Root, c.Tree);
    for (const std::string& r : c.ReadOnly)
        SetReadOnly(Root + "\\" + r, true);
    EXPECT_EQ(c.Result, OSYS::DeleteTree(Root.c_str(), c.Pattern, c.Recurse));
    EXPECT_EQ(c.RootLeft, uidriver::FileExists(Root));
    EXPECT_EQ(Show(Expected(c.Left)), Show(Snapshot(Root)));
}

// The dot folder is missing here, so the root can become empty and be removed. The cases that
// expect the root to vanish depend on that.
const V NoDotFolder = {"a.txt", "~notes.txt", "sub\\b.txt", "sub\\deep\\c.txt", "sub.txt\\d.txt", "empty\\"};

// In "TxtOnly" the folders counted are "sub.txt" and the root. "sub" does not match, so it is
// neither entered nor counted, and with "b.dat" it keeps the root in place.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteTreeCases,
    testing::Values(
        // Folders counted: sub\deep, sub, sub.txt, empty and the root.
        DeleteCase{"Everything", NoDotFolder, {}, "*.*", true, 5, {}, false},
        DeleteCase{"Star", NoDotFolder, {}, "*", true, 5, {}, false},
        // A dot folder is not listed: it stays, and so does the root.
        DeleteCase{"DotFolderStays", Tree, {}, "*.*", true, 5, {".git\\config"}, true},
        DeleteCase{"FlatFiles", NoDotFolder, {}, "*.*", false, 1,
                   {"sub\\b.txt", "sub\\deep\\c.txt", "sub.txt\\d.txt", "empty\\"}, true},
        DeleteCase{"TxtOnly", {"a.txt", "b.dat", "sub\\b.txt", "sub.txt\\d.txt"}, {}, "*.txt", true, 2,
                   {"b.dat", "sub\\b.txt"}, true},
        // A read-only file is not made writable: it stays with its folders.
        DeleteCase{"ReadOnlyFileStays", NoDotFolder, {"sub\\deep\\c.txt"}, "*.*", true, 5, {"sub\\deep\\c.txt"}, true},
        DeleteCase{"EmptyTree", {}, {}, "*.*", true, 1, {}, false}),
    [](const testing::TestParamInfo<DeleteCase>& i) { return std::string(i.param.Name); });

TEST_F(FileTree, DeleteTreeOfAMissingFolderTouchesNothing)
{
    MakeTree(Root, {"a.txt"});
    // The root is counted even if it does not exist, so 1 does not prove that anything was
    // deleted. A refused call gives 0 instead.
    EXPECT_EQ(1, OSYS::DeleteTree((Root + "\\missing").c_str(), "*.*", true));
    EXPECT_EQ(Show(Expected({"a.txt"})), Show(Snapshot(Root)));
}

TEST_F(FileTree, DeleteTreeNeverFollowsALinkOutOfTheTree)
{
    ScratchDir outside("filetree_outside");
    const V precious = {"precious.txt", "inner\\more.txt"};
    MakeTree(outside.Path(), precious);
    MakeTree(Root, {"a.txt", "sub\\b.txt"});
    // Placed one level down, so the deletion meets it while recursing and not among the entries of
    // the root.
    auto link = MakeFolderLink(Root + "\\sub", "link", outside.Path());
    if (!link->Made)
        GTEST_SKIP() << "no folder links on this platform";
    OSYS::DeleteTree(Root.c_str(), "*.*", true);
    EXPECT_EQ(Show(Expected(precious)), Show(Snapshot(outside.Path())));
    // Only the link itself may be left (removing a link is the platform's affair).
    SNAPSHOT left = Snapshot(Root);
    // Erasing a key that is absent does nothing, so the test passes whether the link went or
    // stayed. Any other entry still there makes the text below non-empty.
    left.erase("sub");
    left.erase("sub\\link");
    EXPECT_EQ("", Show(left));
}

// Deletion with administrator rights inside a checked folder: a link below the folder (a data folder whose
// sub-folder was swapped for a link to somewhere else) is neither entered nor followed.
TEST_F(FileTree, ConfinedDeletionNeverReachesThroughALink)
{
    ScratchDir outside("filetree_victim");
    const V precious = {"victim.txt", "inner\\more.txt"};
    MakeTree(outside.Path(), precious);
    MakeTree(Root, {"a.txt", "data\\b.txt"});
    auto link = MakeFolderLink(Root + "\\data", "swapped", outside.Path());
    if (!link->Made)
        GTEST_SKIP() << "no folder links on this platform";
    // One by one, as the removal deletes recorded names: through the link is outside the folder.
    EXPECT_FALSE(DeleteConfined(Root.c_str(), (Root + "\\data\\swapped\\victim.txt").c_str()));
    // The path begins with the folder's text, so only resolving the link shows that the file lies
    // elsewhere.
    EXPECT_FALSE(IsConfined(Root.c_str(), (Root + "\\data\\swapped\\victim.txt").c_str()));
    // Asked before the tree is deleted below, while the file still exists.
    EXPECT_TRUE(IsConfined(Root.c_str(), (Root + "\\data\\b.txt").c_str()));
    // The whole tree, as remove-all does.
    DeleteTreeConfined(Root.c_str(), "*.*", true);
    EXPECT_EQ(Show(Expected(precious)), Show(Snapshot(outside.Path())));
    SNAPSHOT left = Snapshot(Root);
    left.erase("data");
    left.erase("data\\swapped");
    EXPECT_EQ("", Show(left));
}

TEST_F(FileTree, ConfinedDeletionTakesOnlyWhatLiesInsideTheFolder)
{
    ScratchDir outside("filetree_beside");
    MakeTree(outside.Path(), {"victim.txt"});
    MakeTree(Root, {"a.txt", "sub\\b.txt", "sub\\deeper\\c.dat"});
    // This text also begins with the folder, but ".." leaves it again, so a comparison of prefixes
    // alone would accept it.
    EXPECT_FALSE(DeleteConfined(Root.c_str(), (Root + "\\..\\filetree_beside\\victim.txt").c_str()));
    EXPECT_FALSE(DeleteConfined(Root.c_str(), outside.Path("victim.txt").c_str()));
    EXPECT_TRUE(outside.Exists("victim.txt"));
    EXPECT_TRUE(DeleteConfined(Root.c_str(), (Root + "\\a.txt").c_str()));
    // A single deletion does not empty a folder first; "sub" still holds "b.txt" and "deeper".
    EXPECT_FALSE(DeleteConfined(Root.c_str(), (Root + "\\sub").c_str())) << "a folder that is not empty";
    // The result does not count folders as DeleteTree's does: it is 0 here although "sub\\deeper",
    // "sub" and the root are all removed.
    EXPECT_EQ(0, DeleteTreeConfined(Root.c_str(), "*.*", true));
    EXPECT_FALSE(uidriver::FileExists(Root));
}

// The decision behind every confined deletion, for the cases Wine cannot make (a junction swapped in between
// listing and deleting shows up as a final path outside the folder or as a reparse point).
TEST(ConfinedRefusal, EachWayOutIsRefused)
{
    // The decision works on values passed in and the paths need not exist. The folder itself is
    // allowed, whereas "OrvexOther" shares its text but not its path and is refused.
    // INVALID_FILE_ATTRIBUTES means the attributes could not be read, which counts as a refusal
    // too.
    const char* folder = "C:\\Data\\Orvex";
    struct Case {
        const char* Final;
        unsigned long Attributes;
        bool LinkBelow;
        bool Refused;
    } cases[] = {
        {"C:\\Data\\Orvex\\a.txt", FILE_ATTRIBUTE_NORMAL, false, false},
        {"C:\\Data\\Orvex\\sub", FILE_ATTRIBUTE_DIRECTORY, false, false},
        {"C:\\Data\\Orvex", FILE_ATTRIBUTE_DIRECTORY, false, false},
        {"C:\\Windows\\System32\\a.txt", FILE_ATTRIBUTE_NORMAL, false, true},
        {"C:\\Data\\OrvexOther\\a.txt", FILE_ATTRIBUTE_NORMAL, false, true},
        {"C:\\Data\\Orvex\\sub", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, false, true},
        {"C:\\Data\\Orvex\\sub\\a.txt", FILE_ATTRIBUTE_NORMAL, true, true},
        {"C:\\Data\\Orvex\\a.txt", INVALID_FILE_ATTRIBUTES, false, true},
        {"", FILE_ATTRIBUTE_NORMAL, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Final);
        // A null result means the deletion may go ahead; anything else is a refusal.
        EXPECT_EQ(c.Refused, ConfinedRefusal(folder, c.Final, c.Attributes, c.LinkBelow) != nullptr);
    }
    // An empty folder text is a prefix of every path, so it has to be refused by itself.
    EXPECT_NE(nullptr, ConfinedRefusal("", "C:\\Data\\Orvex\\a.txt", FILE_ATTRIBUTE_NORMAL, false));
}

TEST_F(FileTree, DeleteTreeTakesFoundNamesAsTheyAre)
{
    // Such a name, joined as a path of its own, would be a file of the current folder.
    std::string name = "~filetree_" + std::to_string(GetCurrentProcessId()) + ".txt";
    // The same file name, with the process id in it, exists in the current folder and in the tree.
    // The different content tells afterwards which of them survived.
    ScratchDir cwd("filetree_cwd");
    ASSERT_TRUE(cwd.Write(name, "not part of the tree"));
    ASSERT_TRUE(SetCurrentDirectoryA(cwd.Path().c_str()));
    MakeTree(Root, {name, "sub\\" + name});
    // The two folders are "sub" and the root.
    EXPECT_EQ(2, OSYS::DeleteTree(Root.c_str(), "*.*", true));
    EXPECT_FALSE(uidriver::FileExists(Root));
    EXPECT_EQ("not part of the tree", cwd.Read(name));
}

TEST_F(FileTree, DeleteTreeRefusesNoFolderAndWholeDrives)
{
    // The current folder stands for "no folder" here: it must survive.
    MakeTree(Root, {"a.txt"});
    ASSERT_TRUE(SetCurrentDirectoryA(Root.c_str()));
    // The result 0 marks a refusal: a folder that is merely missing would give 1.
    for (const char* folder : {"", "\\", "/"})
        EXPECT_EQ(0, OSYS::DeleteTree(folder, "*.*", true)) << "'" << folder << "'";
    EXPECT_EQ(0, OSYS::DeleteTree(nullptr, "*.*", true));
    EXPECT_EQ(Show(Expected({"a.txt"})), Show(Snapshot(Root)));

    // The new drive's root is the tree itself, so a deletion of the whole drive would show up as a
    // missing "a.txt" in Root.
    SCRATCHDRIVE drive(Root);
    if (drive.Letter.empty())
        GTEST_SKIP() << "no drive letter of our own on this platform";
    const std::string d = drive.Letter;
    ASSERT_TRUE(uidriver::FileExists(d + "\\a.txt"));
    // Makes the drive current, so that "\\" means its root and the bare letter, which Windows
    // resolves to the drive's current folder, leads there as well.
    ASSERT_TRUE(SetCurrentDirectoryA((d + "\\").c_str()));
    // Different spellings of one drive root. "sub" does not exist at this point, and the path with
    // ".." still comes down to the root, so the refusal cannot rest on comparing the text as
    // given.
    for (const std::string& folder : {d, d + "\\", d + "/", d + "\\.", d + "\\sub\\..", std::string("\\")})
        EXPECT_EQ(0, OSYS::DeleteTree(folder.c_str(), "*.*", true)) << folder;
    // Leaves the drive before its link is removed at the end of the test.
    SetCurrentDirectoryA(OldCwd.c_str());
    EXPECT_EQ(Show(Expected({"a.txt"})), Show(Snapshot(Root)));
    // A folder on that drive is an ordinary tree.
    MakeTree(Root, {"sub\\b.txt"});
    EXPECT_EQ(1, OSYS::DeleteTree((d + "\\sub").c_str(), "*.*", true));
    EXPECT_EQ(Show(Expected({"a.txt"})), Show(Snapshot(Root)));
}

// ---- the current folder ------------------------------------------------------------------------------------

TEST_F(FileTree, CurrentFolderSetAndRead)
{
    MakeTree(Root, {"sub\\"});
    // A null STRING is sorted out before _stricmp, which must not be given a null pointer. Case is
    // ignored because Windows paths do not depend on it.
    auto same = [](const std::string& a, const STRING& b) { return !b.IsNull() && _stricmp(a.c_str(), b) == 0; };
    EXPECT_TRUE(OSYS::SetCurrentDir(Root.c_str()));
    EXPECT_PRED2(same, Root, OSYS::GetCurrentDir());
    // A relative name starts from the folder set just before, so the order of these calls matters.
    EXPECT_TRUE(OSYS::SetCurrentDir("sub"));
    EXPECT_PRED2(same, Root + "\\sub", OSYS::GetCurrentDir());
    EXPECT_TRUE(OSYS::SetCurrentDir(".."));
    EXPECT_PRED2(same, Root, OSYS::GetCurrentDir());
    // A failure leaves the current folder where it was.
    EXPECT_FALSE(OSYS::SetCurrentDir("missing"));
    EXPECT_FALSE(OSYS::SetCurrentDir(""));
    EXPECT_FALSE(OSYS::SetCurrentDir(nullptr));
    EXPECT_PRED2(same, Root, OSYS::GetCurrentDir());
    // A bare drive means its root.
    EXPECT_TRUE(OSYS::SetCurrentDir("C:"));
    // To Windows itself "C:" means the current folder of that drive; SetCurrentDir is expected to
    // turn it into the root.
    EXPECT_PRED2(same, "C:\\", OSYS::GetCurrentDir());
    // Forward slashes and a trailing one are accepted, and the folder is read back with
    // backslashes and no separator at the end.
    EXPECT_TRUE(OSYS::SetCurrentDir((Root + "/sub/").c_str()));
    EXPECT_PRED2(same, Root + "\\sub", OSYS::GetCurrentDir());
}

} // namespace

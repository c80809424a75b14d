// mkpayload: reproducible archives, names the installer would refuse, empty and nested folders, and a
// round trip through the installer's archive reader. The program itself is run for its exit codes and
// messages; the archives it writes are read back with ZIPREADER.
#include "archive/zipreader.h"
#include "tools/mkpayload/payload.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// nftw stops at the first nonzero result, so one entry that cannot be removed ends the cleanup
// there. remove() takes files and empty folders alike.
int RemoveOne(const char* path, const struct stat*, int, struct FTW*) {
    return remove(path);
}

// Gives an empty string for a file that cannot be opened as well as for an empty one, so tests
// that care about the difference also ask Exists or check that the result is not empty.
std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// lstat looks at the entry itself, so a link whose target is gone still counts as existing.
bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

class MkPayload : public testing::Test {
protected:
    void SetUp() override {
        // An array rather than a string constant, because mkdtemp writes the folder's real name
        // over the X characters.
        char tmpl[] = "mkpayload-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        char buf[4096];
        ASSERT_NE(realpath(tmpl, buf), nullptr);
        root_ = buf;
    }
    // FTW_DEPTH visits the contents before their folder, which remove() could not delete
    // otherwise. FTW_PHYS keeps the walk from following links, so a link made by a test is removed
    // and its target is left alone.
    void TearDown() override { nftw(root_.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS); }

    std::string Path(const std::string& rel) const { return root_ + "/" + rel; }

    // Writes a file, creating its folders.
    void File(const std::string& rel, const std::string& data) {
        std::string path = Path(rel);
        // Starts behind the root and its slash and makes one folder per further slash: "a/b/c.txt"
        // gives a, then a/b. The result of mkdir is ignored because the folder often exists
        // already; a folder that is really missing shows up when the file is opened.
        for (size_t i = root_.size() + 1; (i = path.find('/', i)) != std::string::npos; i++) mkdir(path.substr(0, i).c_str(), 0755);
        std::ofstream f(path, std::ios::binary);
        f << data;
        ASSERT_TRUE(f.good()) << path;
    }
    void Folder(const std::string& rel) {
        std::string path = Path(rel);
        for (size_t i = root_.size() + 1; (i = path.find('/', i)) != std::string::npos; i++) mkdir(path.substr(0, i).c_str(), 0755);
        mkdir(path.c_str(), 0755);
    }

    // Runs the program; its exit code, and its messages in *out.
    int Run(const std::string& folder, const std::string& output, std::string* out) {
        // The quotes keep backslashes, spaces and '|' in a path from the shell, and pass an empty
        // output as an empty argument instead of dropping it. A path must not contain a single
        // quote itself. 2>&1 brings error messages into the same pipe.
        std::string cmd = std::string("'") + MKPAYLOAD_EXE + "' '" + folder + "' '" + output + "' 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return -1;
        char buf[512];
        out->clear();
        while (fgets(buf, sizeof buf, p)) *out += buf;
        int status = pclose(p);
        // A program ended by a signal gives -1, which no exit code (0 to 255) can equal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string root_;
};

std::string Text(size_t n) {
    std::string s;
    while (s.size() < n) s += "line of product text, said again and again so that it deflates\n";
    // Whole lines were added until n was reached or passed; the cut makes the length exact.
    s.resize(n);
    return s;
}

// The standard fixes the output of mt19937, so the same seed gives the same bytes again and a test
// can regenerate the expected content instead of keeping it.
std::string Noise(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

// Same content, made in another order with other times and modes: the same bytes.
TEST_F(MkPayload, SameFolderGivesTheSameBytes) {
    // A trailing '/' marks an empty folder. The second pass goes through the list backwards, so
    // the file system may also hand out the entries in another order.
    const char* names[] = {"b.txt", "a/z.bin", "a/b/c.txt", "A-file", "empty/", "zero.dat"};
    for (int pass = 0; pass < 2; pass++) {
        std::string base = pass ? "two/" : "one/";
        for (int k = 0; k < 6; k++) {
            std::string n = names[pass ? 5 - k : k];
            if (n.back() == '/') {
                Folder(base + n.substr(0, n.size() - 1));
                continue;
            }
            // Content depends on n alone, never on the pass, or the two folders would rightly give
            // different archives.
            File(base + n, n == "zero.dat" ? std::string() : n == "a/z.bin" ? Noise(5000, 7) : Text(3000) + n);
            // 1000000 and 1777777 seconds both fall in January 1970, before the first date an
            // MS-DOS time stamp can hold.
            struct timeval tv[2] = {{1000000 + pass * 777777, 0}, {1000000 + pass * 777777, 0}};
            utimes(Path(base + n).c_str(), tv);
            chmod(Path(base + n).c_str(), pass ? 0600 : 0755);
        }
    }
    std::string out;
    ASSERT_EQ(Run(Path("one"), Path("1.fil"), &out), 0) << out;
    ASSERT_EQ(Run(Path("one"), Path("1again.fil"), &out), 0) << out;
    ASSERT_EQ(Run(Path("two"), Path("2.fil"), &out), 0) << out;
    std::string first = ReadAll(Path("1.fil"));
    // Without this, archives that were all missing would compare as equal empty strings.
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, ReadAll(Path("1again.fil")));
    EXPECT_EQ(first, ReadAll(Path("2.fil")));
}

// Nested folders, an empty folder, empty, compressible, incompressible and non-ASCII files: listed in
// name order, stored or deflated as fits, with the fixed time, and extracted to the same bytes.
TEST_F(MkPayload, RoundTripThroughTheReader) {
    File("p/readme.txt", Text(20000));
    File("p/bin/tool.exe", Noise(70000, 1));
    File("p/bin/empty.dll", "");
    // The literal is split because a hex escape takes every hex digit that follows, and the 'b'
    // would become part of \x9C.
    File("p/docs/de/\xC3\x9C" "bersicht.txt", "Umlaut");  // UTF-8 in the folder, code page 1252 in Windows
    File("p/docs/en/guide/index.html", Text(500));
    Folder("p/logs");
    Folder("p/data/cache/deep");
    std::string out;
    ASSERT_EQ(Run(Path("p"), Path("setup.fil"), &out), 0) << out;
    // Only logs and data/cache/deep count as empty; data and data/cache hold something and get no
    // entry of their own.
    EXPECT_NE(out.find("5 files, 2 empty folders"), std::string::npos) << out;

    ZIPREADER r;
    ASSERT_TRUE(r.Open(Path("setup.fil").c_str())) << r.Error();
    // Method 0 is stored, 8 is deflate. Noise does not shrink and six bytes of "Umlaut" are too
    // few to gain, so both are stored; the repeated text is deflated.
    struct {
        const char* name;
        uint16_t method;
    } want[] = {{"bin/empty.dll", 0}, {"bin/tool.exe", 0}, {"data/cache/deep/", 0}, {"docs/de/\xDC" "bersicht.txt", 0},
                {"docs/en/guide/index.html", 8}, {"logs/", 0}, {"readme.txt", 8}};
    // Has to stop the test on a mismatch: the loop indexes want by the reader's count, and
    // Entry(6) is used after it.
    ASSERT_EQ(r.Count(), sizeof want / sizeof want[0]);
    for (size_t i = 0; i < r.Count(); i++) {
        EXPECT_EQ(r.Entry(i).name, want[i].name) << i;
        EXPECT_EQ(r.Entry(i).method, want[i].method) << want[i].name;
        EXPECT_EQ(r.Entry(i).dosDate, PAYLOAD_DOS_DATE);
        EXPECT_EQ(r.Entry(i).dosTime, PAYLOAD_DOS_TIME);
        EXPECT_TRUE(r.Extract(i, Path("out").c_str())) << r.Error();
    }
    // Entry 6 is readme.txt: its 20000 bytes must come down to less than 2000.
    EXPECT_LT(r.Entry(6).csize, 20000u / 10);
    EXPECT_EQ(ReadAll(Path("out/readme.txt")), Text(20000));
    EXPECT_EQ(ReadAll(Path("out/bin/tool.exe")), Noise(70000, 1));
    // The extracted file carries the code page 1252 byte \xDC, not the two UTF-8 bytes of the
    // source folder.
    EXPECT_EQ(ReadAll(Path("out/docs/de/\xDC" "bersicht.txt")), "Umlaut");
    EXPECT_TRUE(Exists(Path("out/data/cache/deep")));
    EXPECT_TRUE(Exists(Path("out/bin/empty.dll")));
}

TEST_F(MkPayload, EmptyFolderGivesAnArchiveWithoutEntries) {
    Folder("nothing");
    std::string out;
    ASSERT_EQ(Run(Path("nothing"), Path("empty.fil"), &out), 0) << out;
    // 22 bytes is a ZIP end record without a comment, and nothing else.
    EXPECT_EQ(ReadAll(Path("empty.fil")).size(), 22u);
    ZIPREADER r;
    ASSERT_TRUE(r.Open(Path("empty.fil").c_str())) << r.Error();
    EXPECT_EQ(r.Count(), 0u);
}

// Names found in a product folder that the installer would refuse: a clear message, exit code 1, and an
// existing output keeps its content.
TEST_F(MkPayload, RefusesNamesTheInstallerRefuses) {
    // One case may need several files, since a clash of names takes two. Backslash, colon and
    // differing case are ordinary in file names here, so such folders can really be made. The long
    // path has 200 + 1 + 70 = 271 bytes, while each part stays short enough for the file system.
    struct {
        std::vector<std::string> files;
        const char* reason;
    } cases[] = {
        {{"..\\evil.txt"}, "'..' component"},
        {{"sub/..\\..\\evil.txt"}, "'..' component"},
        {{"\\absolute.txt"}, "absolute path"},
        {{"\\\\server\\share.txt"}, "absolute path"},
        {{"C:autoexec.bat"}, "drive letter"},
        {{"sub/d:x"}, "':' in the name"},
        {{"CON.txt"}, "reserved device name"},
        {{"sub/lpt1"}, "reserved device name"},
        {{"trailing."}, "trailing dot or space"},
        {{"trailing "}, "trailing dot or space"},
        {{"a|b.txt"}, "not allowed in Windows file names"},
        {{"what?.txt"}, "not allowed in Windows file names"},
        {{"bell\x07.txt"}, "control character"},
        {{"\xE6\x97\xA5\xE6\x9C\xAC.txt"}, "not representable in code page 1252"},  // CJK
        {{"caf\xE9.txt"}, "not representable in code page 1252"},                    // Latin-1, not UTF-8
        {{std::string(200, 'a') + "/" + std::string(70, 'b')}, "longer than 259 bytes"},
        {{"dir\\file.txt"}, "'\\' in a name"},
        {{"Readme.txt", "README.TXT"}, "same name to Windows"},
        {{"\xC3\xA9t\xC3\xA9.txt", "\xC3\x89T\xC3\x89.txt"}, "same name to Windows"},  // é / É
        {{"Docs", "docs/a.txt"}, "also the folder of"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // A folder of its own for each case, so that the name refused in one cannot answer for the
        // next.
        std::string folder = "bad" + std::to_string(n++);
        Folder(folder);
        for (const std::string& f : c.files) File(folder + "/" + f, "x");
        File("keep.fil", "old content");
        std::string out;
        EXPECT_EQ(Run(Path(folder), Path("keep.fil"), &out), 1) << c.files[0];
        EXPECT_NE(out.find(c.reason), std::string::npos) << c.files[0] << ": " << out;
        EXPECT_NE(out.find("the installer would refuse"), std::string::npos) << out;
        EXPECT_EQ(ReadAll(Path("keep.fil")), "old content");
        EXPECT_FALSE(Exists(Path("keep.fil.partial")));
    }
}

// Forms a folder walk cannot produce on this system, checked by the same function.
TEST(PayloadName, RefusesWhatTheReaderRefuses) {
    struct {
        const char* rel;
        const char* reason;  // null: accepted
    } cases[] = {
        {"/etc/passwd", "absolute path"},     {"a/../b", "'..' component"},      {"./a", "'.' component"},
        {"C:/Windows/x.dll", "drive letter"}, {"a//b", "empty path component"}, {"nul", "reserved device name"},
        {"COM\xC2\xB9.txt", "reserved device name"}, {"bin/tool.exe", nullptr},      {"Stra\xC3\x9F" "e/x", nullptr},
    };
    for (const auto& c : cases) {
        PAYLOADITEM it;
        // Held as a std::string so that the comparisons below look at the text and not at the
        // pointer.
        std::string reason = PayloadName(c.rel, false, &it);
        if (c.reason)
            EXPECT_NE(reason.find(c.reason), std::string::npos) << c.rel << ": " << reason;
        else
            EXPECT_EQ(reason, "") << c.rel;
    }
}

TEST_F(MkPayload, RefusesLinksAndAnOutputInsideTheFolder) {
    File("p/a.txt", "a");
    ASSERT_EQ(symlink("/etc/hostname", Path("p/link").c_str()), 0);
    std::string out;
    EXPECT_EQ(Run(Path("p"), Path("x.fil"), &out), 1);
    EXPECT_NE(out.find("symbolic link"), std::string::npos) << out;
    // The link has to go, or its refusal could hide the one expected next.
    unlink(Path("p/link").c_str());

    EXPECT_EQ(Run(Path("p"), Path("p/setup.fil"), &out), 1);
    EXPECT_NE(out.find("inside the product folder"), std::string::npos) << out;
    EXPECT_FALSE(Exists(Path("p/setup.fil")));
    EXPECT_EQ(Run(Path("missing"), Path("x.fil"), &out), 1);
    EXPECT_NE(out.find("cannot find the product folder"), std::string::npos) << out;
    // An unusable command line ends with 2, apart from the 1 for a folder that is refused.
    EXPECT_EQ(Run(Path("p"), "", &out), 2);
}

// More entries than a 16-bit count holds: the ZIP64 end record. Folder entries only, so that no file
// has to be made for each of them.
TEST_F(MkPayload, MoreEntriesThanASixteenBitCount) {
    // In 16 bits 70000 would wrap to 4464, so a reader that took the short count would fail the
    // comparison below.
    std::vector<PAYLOADITEM> items(70000);
    for (size_t i = 0; i < items.size(); i++) {
        char rel[16];
        // Seven characters and the terminator fit. The zero padding makes name order equal to
        // number order, as the sorted list would have it.
        snprintf(rel, sizeof rel, "d%06zu", i);
        ASSERT_STREQ(PayloadName(rel, true, &items[i]), "");
    }
    PAYLOADSTATS stats;
    std::string error;
    ASSERT_TRUE(WritePayload(root_, items, Path("many.fil"), &stats, &error)) << error;
    EXPECT_EQ(stats.folders, items.size());
    ZIPREADER r;
    ASSERT_TRUE(r.Open(Path("many.fil").c_str())) << r.Error();
    ASSERT_EQ(r.Count(), items.size());
    // The last entry shows that the directory was read to its end, and that a folder's name gained
    // its '/'.
    EXPECT_EQ(r.Entry(69999).name, "d069999/");
}

}  // namespace

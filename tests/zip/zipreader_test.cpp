// The payload archive reader against good and hostile archives: the public collections and the ones
// that make_archives.py writes. Every refusal must name the entry and the reason and leave the
// destination exactly as it was.
#include <gtest/gtest.h>

#include "frame/orvex.h"
#include "archive/crc32.h"
#include "archive/zipfs.h"
#include "archive/zipreader.h"
#include "tests/zip/ziptest_util.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <sstream>

#ifdef _WIN32
#include "core/win.h"
#endif

using namespace ziptest;

namespace {

// One archive with the outcome it must have. The tables below fill it by position and ReadCases
// fills it from tab-separated columns in the same order, so a member added or moved here must be
// moved in all of them.
struct Case {
    std::string file;
    std::string expect;  // "ok", "list" (opened, not extracted), "open" (refused when opened), "extract"
    std::string entry;   // the refused entry, for "extract"
    std::string reason;  // part of the reason
};

// The generated archives and their lists lie in a folder fixed when the tests are built; HostPath
// turns that build-machine path into one the running platform can open.
std::string GenDir() {
    return HostPath(ZIPTEST_GEN_DIR);
}
std::string PublicDir() {
    return HostPath(std::string(ORVEX_TESTDATA_DIR) + "/zip");
}
// The public collection lives outside the repository; a checkout without it skips its cases, loudly.
#define SKIP_WITHOUT_PUBLIC_ARCHIVES()                                                                    \
    if (!Exists(Join(PublicDir(), "libzip")))                                                          \
    GTEST_SKIP() << "the public test archives are not at " << PublicDir() << " (ORVEX_TESTDATA_DIR)"

// An empty part is found at position 0, so a case without a reason passes this check whatever the
// text is. ManyEntries relies on that for its "ok" row.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Runs one archive into dest, which already holds a file of our own; checks what the case expects.
void RunCase(const std::string& archive, const Case& c, const std::string& dest) {
    // Adds the archive's path to every failure below, since the same checks run for hundreds of
    // archives.
    SCOPED_TRACE(archive);
    // A failed ASSERT leaves only RunCase, not the calling test, so the caller still removes dest
    // and goes on to the next archive.
    ASSERT_TRUE(WriteFile(Join(dest, "ours.txt"), "not from the archive"));
    // A refused entry that would replace an existing file must leave that file as it was.
    if (c.expect == "extract" && c.entry.find('/') == std::string::npos) {
        // Only names without a folder are planted: dest is fresh, so the folder of a name such as
        // "a/b.txt" does not exist yet and the write would fail.
        ASSERT_TRUE(WriteFile(Join(dest, c.entry), "the file before"));
    }
    // Taken after the planted files are written, so it serves twice: as the state a refused
    // archive must leave, and later to tell new files from planted ones.
    auto before = Snapshot(dest);

    ZIPREADER r;
    bool opened = r.Open(archive.c_str());
    if (c.expect == "open") {
        EXPECT_FALSE(opened);
        EXPECT_TRUE(Contains(r.Error(), c.reason)) << r.Error() << " should say " << c.reason;
        // A reader whose Open failed must look empty, and asking it for entry 0, which is then out
        // of range, must return false without touching dest.
        EXPECT_EQ(0u, r.Count());
        EXPECT_FALSE(r.Extract(0, dest.c_str()));
        EXPECT_EQ(before, Snapshot(dest));
        return;
    }
    // ASSERT, because nothing below means anything without an open archive. A successful Open must
    // also leave no error text behind.
    ASSERT_TRUE(opened) << r.Error();
    EXPECT_TRUE(r.Error().empty()) << r.Error();
    if (c.expect == "list") {
        EXPECT_LT(0u, r.Count());
        return;
    }
    // Set when the entry named by an "extract" case is met; checked after the loop.
    bool refusedOne = false;
    for (size_t i = 0; i < r.Count(); i++) {
        const ZIPENTRY& e = r.Entry(i);
        if (c.expect == "extract" && e.name == c.entry) {
            // A snapshot of its own is needed here: entries earlier in the archive have already
            // been extracted, so dest no longer equals the first one.
            auto snap = Snapshot(dest);
            EXPECT_FALSE(r.Extract(i, dest.c_str())) << e.name;
            // The quotes belong to the search. For the entry "a" of incons-data.zip a bare letter
            // would be found in almost any message, while 'a' in quotes is found only where the
            // entry is named.
            EXPECT_TRUE(Contains(r.Error(), "'" + c.entry + "'")) << r.Error();
            EXPECT_TRUE(Contains(r.Error(), c.reason)) << r.Error() << " should say " << c.reason;
            EXPECT_EQ(snap, Snapshot(dest));
            refusedOne = true;
            // The loop goes on, so the entries after the refused one must still extract: one bad
            // entry may not spoil the reader for the others.
            continue;
        }
        EXPECT_TRUE(r.Extract(i, dest.c_str())) << r.Error();
    }
    // Holds in both directions. An "extract" case whose entry never turned up, perhaps because its
    // name is misspelt in the list, fails here instead of passing with nothing refused.
    EXPECT_EQ(c.expect == "extract", refusedOne);
    // Every entry extracted is there with its size; nothing else was added.
    auto after = Snapshot(dest);
    // Goes up for each file entry and down for each new file in dest, so it ends at 0 when they
    // match. Being unsigned, it wraps if there are more files than entries: 3 entries and 4 new
    // files give the largest size_t, which still fails the check. Folders are left out, because a
    // file's parent folders can appear without entries of their own.
    size_t files = 0;
    for (size_t i = 0; i < r.Count(); i++) {
        const ZIPENTRY& e = r.Entry(i);
        if (c.expect == "extract" && e.name == c.entry) continue;
        // Folder entries end in '/', while Snapshot's keys do not: "bin/" is looked up as "bin".
        std::string name = e.isDir ? e.name.substr(0, e.name.size() - 1) : e.name;
        auto it = after.find(name);
        ASSERT_TRUE(it != after.end()) << name;
        if (e.isDir) {
            EXPECT_EQ("D", it->second) << name;
        } else {
            // Snapshot puts an 'F' before the content, hence the one extra: a 5-byte file gives a
            // string of 6.
            EXPECT_EQ(e.size + 1, it->second.size()) << name;
            files++;
        }
    }
    for (const auto& kv : after)
        if (kv.second[0] == 'F' && !before.count(kv.first)) files--;
    EXPECT_EQ(0u, files) << "files appeared that are no entries";
}

// Reads one case per line, with the columns in the order of the members of Case. Trailing columns
// may be missing: for "x.zip", a tab and "ok", the second getline reaches the end of the line, the
// later ones read nothing, and entry and reason stay empty.
std::vector<Case> ReadCases(const std::string& path) {
    std::string text;
    // EXPECT rather than ASSERT, which cannot return from a function with a result. An unreadable
    // list gives an empty vector, and the caller checks for that.
    EXPECT_TRUE(ReadFile(path, &text)) << path;
    std::vector<Case> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        // A new Case for each line, so a missing column is empty and not left over from the line
        // before.
        Case c;
        std::istringstream f(line);
        std::getline(f, c.file, '\t');
        std::getline(f, c.expect, '\t');
        std::getline(f, c.entry, '\t');
        std::getline(f, c.reason, '\t');
        out.push_back(c);
    }
    return out;
}

// What the reader does with each archive of the public collections. Every archive there must be listed.
const Case kPublic[] = {
    {"libzip/bigzero-zip.zip", "ok", "", ""},
    {"libzip/bogus.zip", "open", "", "too short for an end record"},
    {"libzip/broken.zip", "open", "", "'cryptok': encrypted entry"},
    {"libzip/cm-default.zip", "ok", "", ""},
    {"libzip/encrypt-1234.zip", "open", "", "encrypted entry"},
    {"libzip/encrypt-aes128-noentropy.zip", "open", "", "encrypted entry"},
    {"libzip/encrypt-aes128.zip", "open", "", "encrypted entry"},
    {"libzip/encrypt-aes192-noentropy.zip", "open", "", "encrypted entry"},
    {"libzip/encrypt-aes192.zip", "open", "", "encrypted entry"},
    {"libzip/encrypt-aes256-noentropy.zip", "open", "", "encrypted entry"},
    {"libzip/encrypt-aes256.zip", "open", "", "encrypted entry"},
    {"libzip/encrypt-none.zip", "ok", "", ""},
    {"libzip/encrypt-pkware-noentropy-2.zip", "open", "", "encrypted entry"},
    {"libzip/encrypt-pkware-noentropy.zip", "open", "", "encrypted entry"},
    {"libzip/encrypt.zip", "open", "", "encrypted entry"},
    {"libzip/encrypt_plus_extra.zip", "open", "", "encrypted entry"},
    {"libzip/encrypt_plus_extra_modified_c.zip", "open", "", "encrypted entry"},
    {"libzip/encrypt_plus_extra_modified_l.zip", "open", "", "encrypted entry"},
    {"libzip/filename_duplicate.zip", "open", "", "ignoring case"},
    {"libzip/filename_duplicate_empty.zip", "open", "", "empty name"},
    {"libzip/filename_empty.zip", "open", "", "empty name"},
    {"libzip/fileorder.zip", "ok", "", ""},
    {"libzip/firstsecond-split-deflated.zip", "ok", "", ""},
    {"libzip/firstsecond-split-stored.zip", "ok", "", ""},
    {"libzip/firstsecond.zip", "ok", "", ""},
    {"libzip/foo-stored.zip", "ok", "", ""},
    {"libzip/gap-add.zip", "open", "", "unknown bytes between"},
    {"libzip/gap-delete.zip", "open", "", "unknown bytes between"},
    {"libzip/gap-replace.zip", "open", "", "unknown bytes between"},
    {"libzip/gap.zip", "open", "", "unknown bytes between"},
    {"libzip/incons-archive-comment-longer.zip", "open", "", "end record not at the end"},
    {"libzip/incons-archive-comment-shorter.zip", "open", "", "end record not at the end"},
    {"libzip/incons-cdoffset.zip", "open", "", "disagree with the end record"},
    {"libzip/incons-cdsize-large.zip", "open", "", "disagree with the end record"},
    {"libzip/incons-cdsize-small.zip", "open", "", "disagree with the end record"},
    {"libzip/incons-central-compression-method.zip", "open", "", "method disagrees"},
    {"libzip/incons-central-compsize-larger-toolarge.zip", "open", "", "stored entry with different sizes"},
    {"libzip/incons-central-compsize-larger.zip", "open", "", "stored entry with different sizes"},
    {"libzip/incons-central-compsize-smaller.zip", "open", "", "sizes or CRC disagree"},
    {"libzip/incons-central-crc.zip", "open", "", "sizes or CRC disagree"},
    {"libzip/incons-central-date.zip", "open", "", "time disagrees"},
    // Comments and extra fields other than ZIP64 are not used, so their disagreements do not matter.
    {"libzip/incons-central-file-comment-longer.zip", "open", "", "directory ends inside entry"},
    {"libzip/incons-central-file-comment-shorter.zip", "open", "", "directory holds more than"},
    {"libzip/incons-central-file-comment-utf8-ascii.zip", "ok", "", ""},
    {"libzip/incons-central-magic-bad.zip", "open", "", "bad directory entry signature"},
    {"libzip/incons-central-magic-bad2.zip", "open", "", "bad directory entry signature"},
    {"libzip/incons-central-size-larger.zip", "open", "", "stored entry with different sizes"},
    {"libzip/incons-data.zip", "extract", "a", "CRC mismatch"},
    {"libzip/incons-ef-central-size-wrong.zip", "open", "", "malformed extra field"},
    {"libzip/incons-ef-local-dupe-utf8comment.zip", "ok", "", ""},
    {"libzip/incons-ef-local-dupe-utf8name.zip", "ok", "", ""},
    {"libzip/incons-ef-local-dupe-zip64-v1.zip", "open", "", "malformed extra field in the local header"},
    {"libzip/incons-ef-local-dupe-zip64-v2.zip", "open", "", "malformed extra field in the local header"},
    {"libzip/incons-ef-local-id-size.zip", "open", "", "malformed extra field in the local header"},
    {"libzip/incons-ef-local-id.zip", "ok", "", ""},
    {"libzip/incons-ef-local-size.zip", "open", "", "malformed extra field in the local header"},
    {"libzip/incons-ef-local-utf8name-ascii.zip", "ok", "", ""},
    {"libzip/incons-eocd-magic-bad.zip", "open", "", "no end record"},
    {"libzip/incons-eocd64-gap.zip", "open", "", "ZIP64 end record size"},
    {"libzip/incons-eocd64.zip", "open", "", "end record and ZIP64 end record disagree"},
    {"libzip/incons-file-count-high.zip", "open", "", "too small for 32 entries"},
    {"libzip/incons-file-count-low.zip", "open", "", "directory holds more than"},
    {"libzip/incons-file-count-overflow.zip", "open", "", "end record and ZIP64 end record disagree"},
    {"libzip/incons-filename-nul-byte.zip", "open", "", "NUL byte in the name"},
    {"libzip/incons-gap-before-cd.zip", "open", "", "unknown bytes between this entry and the directory"},
    {"libzip/incons-gap-before-eocd.zip", "open", "", "disagree with the end record"},
    {"libzip/incons-gap-before-local.zip", "open", "", "unknown bytes between"},
    {"libzip/incons-local-compression-method.zip", "open", "", "method disagrees"},
    {"libzip/incons-local-compsize-larger.zip", "open", "", "sizes or CRC disagree"},
    {"libzip/incons-local-compsize-smaller.zip", "open", "", "sizes or CRC disagree"},
    {"libzip/incons-local-crc.zip", "open", "", "sizes or CRC disagree"},
    {"libzip/incons-local-filename-long.zip", "open", "", "local header overlaps the directory"},
    {"libzip/incons-local-filename-missing.zip", "open", "", "name disagrees"},
    {"libzip/incons-local-filename-short.zip", "open", "", "name disagrees"},
    {"libzip/incons-local-filename.zip", "open", "", "name disagrees"},
    {"libzip/incons-local-magic-bad.zip", "open", "", "bad local header signature"},
    {"libzip/incons-local-size-larger.zip", "open", "", "sizes or CRC disagree"},
    {"libzip/incons-stored-size.zip", "open", "", "stored entry with different sizes"},
    {"libzip/incons-streamed-2.zip", "open", "", "data descriptor disagrees"},
    {"libzip/incons-streamed.zip", "open", "", "data descriptor disagrees"},
    {"libzip/incons-trailing-garbage.zip", "open", "", "flags disagree"},
    {"libzip/incons-zip64-checkcons-overflow.zip", "open", "", "entry larger than"},
    {"libzip/junk-at-end.zip", "open", "", "end record not at the end"},
    {"libzip/junk-at-start.zip", "open", "", "disagree with the end record"},
    {"libzip/lzma-no-eos.zip", "open", "", "compression method 14"},
    {"libzip/manyfiles-zip.zip", "ok", "", ""},
    {"libzip/multidisk.zip", "open", "", "more than one disk"},
    {"libzip/stored-no-eos.zip", "ok", "", ""},
    {"libzip/streamed-zip64.zip", "ok", "", ""},
    {"libzip/streamed.zip", "ok", "", ""},
    {"libzip/test-utf8.zip", "open", "", "not representable in code page 1252"},
    {"libzip/test.zip", "ok", "", ""},
    {"libzip/testbzip2.zip", "open", "", "compression method 12"},
    {"libzip/testcomment.zip", "ok", "", ""},
    {"libzip/testdeflated.zip", "ok", "", ""},
    {"libzip/testdir.zip", "ok", "", ""},
    {"libzip/testempty.zip", "ok", "", ""},
    {"libzip/testextrabytes.zip", "open", "", "end record not at the end"},
    {"libzip/testfile-cp437.zip", "open", "", "code page 1252"},
    {"libzip/testfile-lzma.zip", "open", "", "compression method 14"},
    {"libzip/testfile-truncated.zip", "open", "", "no end record"},
    {"libzip/testfile-xz.zip", "open", "", "compression method 95"},
    {"libzip/testfile-zstd.zip", "open", "", "compression method 93"},
    {"libzip/teststored.zip", "ok", "", ""},
    {"libzip/zip-in-archive-comment.zip", "open", "", "more than one end record"},
    {"libzip/zip64-3mf.zip", "ok", "", ""},
    {"libzip/zip64-in-archive-comment.zip", "open", "", "more than one end record"},
    {"libzip/zip64.zip", "ok", "", ""},
    {"zip-slip/zip-slip-win.zip", "open", "", "'..' component"},
    {"zip-slip/zip-slip.zip", "open", "", "'..' component"},
};

// Makes one flat folder name out of a relative archive path: "libzip/gap.zip" becomes
// "libzip_gap_zip". With the slash kept, the scratch folder would be nested in another one that
// RemoveTree(dest) leaves behind.
std::string ScratchName(const std::string& file) {
    std::string s = file;
    for (char& ch : s)
        if (ch == '/' || ch == '\\' || ch == '.') ch = '_';
    return s;
}

// The folded CRC against zlib's: every length around the 64- and 16-byte steps, at odd addresses, continued
// from earlier values, in the pieces the reader feeds it, and the published check value.
TEST(ZipCrc32, SameAsZlibWithAndWithoutTheProcessorsInstructions) {
    // More than the largest piece used below, 256 * 1024 = 262144 bytes, so that even this size
    // needs two calls: 262144 bytes and then 37856.
    std::vector<unsigned char> data(300000);
    // The seed is fixed and the generator's sequence is defined by the standard, so a failure
    // comes back with the same bytes on the next run.
    std::mt19937 random(7);
    for (unsigned char& b : data) b = static_cast<unsigned char>(random());
    // zlib's result over all the data in one call, the reference for the runs in pieces.
    const uint32_t whole = static_cast<uint32_t>(crc32_z(0, data.data(), data.size()));
    // The same checks run for both values of the flag, so the two ways of computing must agree
    // with zlib and thereby with each other.
    for (bool hardware : {true, false}) {
        SCOPED_TRACE(hardware ? "instructions" : "zlib");
        EXPECT_EQ(0xCBF43926u, Crc32(0, "123456789", 9, hardware));
        // Up to 300 bytes covers no data at all, lengths below one 16-byte step, and several
        // 64-byte steps with every possible remainder.
        for (size_t size = 0; size <= 300; size++) {
            for (size_t at : {0, 1, 7}) {
                // Odd sizes start from 0, as a new checksum does; even sizes continue from some
                // earlier value. The product wraps at 32 bits: size 2 at address 1 gives 3 *
                // 0x9E3779B9, cut to 0xDAA66D2B. zlib must be given the same start value.
                const uint32_t before = size % 2 ? 0 : 0x9E3779B9u * static_cast<uint32_t>(size + at);
                ASSERT_EQ(crc32_z(before, data.data() + at, size), Crc32(before, data.data() + at, size, hardware))
                    << size << " bytes at " << at;
            }
        }
        // Pieces of 65 bytes leave one byte over after a 64-byte step and move the start address
        // by one each time; the other two sizes are whole multiples of 64.
        for (size_t piece : {size_t(65), size_t(4096), size_t(256 * 1024)}) {
            uint32_t crc = 0;
            // The result of each call is the start value of the next. The last piece is cut to
            // what is left: with 65-byte pieces, 4615 full ones cover 299975 bytes and 25 remain.
            for (size_t at = 0; at < data.size(); at += piece)
                crc = Crc32(crc, data.data() + at, std::min(piece, data.size() - at), hardware);
            EXPECT_EQ(whole, crc) << "in pieces of " << piece;
        }
    }
}

// Compares the folders and kPublic both ways: an archive without a row fails inside the loop, and
// a row without an archive makes the final count too small.
TEST(ZipReader, PublicArchives) {
    SKIP_WITHOUT_PUBLIC_ARCHIVES();
    size_t listed = 0;
    for (const char* folder : {"libzip", "zip-slip"}) {
        for (const std::string& name : ListFiles(Join(PublicDir(), folder), ".zip")) {
            std::string rel = std::string(folder) + "/" + name;
            const Case* c = nullptr;
            for (const Case& k : kPublic)
                if (k.file == rel) c = &k;
            EXPECT_TRUE(c != nullptr) << rel << " has no expectation";
            // The failure is already recorded; going on lets a single run report every archive
            // that lacks a row.
            if (!c) continue;
            listed++;
            // Each archive gets an empty folder of its own, because RunCase counts the files that
            // appear in it.
            std::string dest = FreshDir("pub_" + ScratchName(rel));
            RunCase(Join(Join(PublicDir(), folder), name), *c, dest);
            RemoveTree(dest);
        }
    }
    // The quotient is the number of rows in kPublic, so the expected count follows the table when
    // rows are added.
    EXPECT_EQ(sizeof kPublic / sizeof kPublic[0], listed) << "archives missing from the collection";
}

// Takes its cases from the list that lies beside the archives, so a new generated archive needs no
// change here as long as cases.txt has a line for it.
TEST(ZipReader, GeneratedArchives) {
    std::vector<Case> cases = ReadCases(Join(GenDir(), "cases.txt"));
    // With an empty list the loop would run no times and the test would pass without having
    // checked anything.
    ASSERT_FALSE(cases.empty());
    for (const Case& c : cases) {
        std::string dest = FreshDir("gen_" + ScratchName(c.file));
        RunCase(Join(GenDir(), c.file), c, dest);
        RemoveTree(dest);
    }
}

// Archives with more entries than a 16-bit count: only a ZIP64 end record may count them.
TEST(ZipReader, ManyEntries) {
    SKIP_WITHOUT_PUBLIC_ARCHIVES();
    // Holds the archives unpacked from the outer one; they are the ones under test.
    std::string inner = FreshDir("manyfiles");
    ZIPREADER outer;
    ASSERT_TRUE(outer.Open(Join(PublicDir(), "libzip/manyfiles-zip.zip").c_str())) << outer.Error();
    for (size_t i = 0; i < outer.Count(); i++) ASSERT_TRUE(outer.Extract(i, inner.c_str())) << outer.Error();
    // The counts in the reasons are what a 16-bit field keeps of the real number: 70000 - 65536 =
    // 4464, 133000 - 2 * 65536 = 1928, and 65536 leaves 0. The reader must notice that the
    // directory goes on after that many entries and refuse, not quietly list the first few.
    const Case kMany[] = {
        {"manyfiles-zip64.zip", "ok", "", ""},
        {"manyfiles.zip", "open", "", "directory holds more than the 4464 entries"},
        {"manyfiles-133000.zip", "open", "", "directory holds more than the 1928 entries"},
        {"manyfiles-65536.zip", "open", "", "directory holds more than the 0 entries"},
        {"manyfiles-fewer.zip", "open", "", "directory holds more than"},
        {"manyfiles-more.zip", "open", "", "directory holds more than"},
        {"manyfiles-zip64-modulo.zip", "open", "", "directory holds more than"},
    };
    for (const Case& c : kMany) {
        SCOPED_TRACE(c.file);
        ZIPREADER r;
        bool ok = r.Open(Join(inner, c.file).c_str());
        EXPECT_EQ(c.expect == "ok", ok) << r.Error();
        // On success the error text is empty and so is the reason, which Contains accepts; the one
        // line serves both outcomes.
        EXPECT_TRUE(Contains(r.Error(), c.reason)) << r.Error();
        if (!ok) continue;
        // More than 65535, so the number cannot have come from the 16-bit count.
        ASSERT_EQ(70000u, r.Count());
        std::string dest = FreshDir("manyfiles_out");
        // Three entries stand for all 70000, which would take long to write out. Find gives -1 for
        // a missing name, so the index is checked before it is cast to an unsigned type.
        for (const char* name : {"1", "65536", "49152"}) {
            long i = r.Find(name);
            ASSERT_GE(i, 0) << name;
            EXPECT_TRUE(r.Extract(static_cast<size_t>(i), dest.c_str())) << r.Error();
            EXPECT_TRUE(Exists(Join(dest, name)));
        }
        RemoveTree(dest);
    }
    RemoveTree(inner);
}

// Cut anywhere, an archive is refused when opened and nothing is written.
TEST(ZipReader, TruncatedAnywhere) {
    std::string whole;
    ASSERT_TRUE(ReadFile(Join(GenDir(), "descriptor.zip"), &whole));
    std::string dir = FreshDir("truncated");
    std::string dest = FreshDir("truncated_out");
    std::string cut = Join(dir, "cut.zip");
    // Starts with an empty file and stops one byte short of the whole archive, which would be
    // valid.
    for (size_t len = 0; len < whole.size(); len++) {
        ASSERT_TRUE(WriteFile(cut, whole.substr(0, len)));
        // A new reader for each length, so an error text left from a shorter cut cannot satisfy
        // the check that there is one.
        ZIPREADER r;
        EXPECT_FALSE(r.Open(cut.c_str())) << "length " << len;
        EXPECT_FALSE(r.Error().empty());
    }
    EXPECT_TRUE(Snapshot(dest).empty());
    RemoveTree(dir);
    RemoveTree(dest);
}

// good.zip gives exactly its files and folders, with the right contents, also over older files.
TEST(ZipReader, ExtractsExactTree) {
    std::string listing;
    ASSERT_TRUE(ReadFile(Join(GenDir(), "good.expected"), &listing));
    // Maps each path to the rest of its line in the listing: "D" for a folder, or "F", the size
    // and the CRC with tabs between them. The map built from the disk below uses exactly the same
    // form.
    std::map<std::string, std::string> expected;
    std::istringstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        // Only the first tab splits the line; those between size and CRC stay in the value. A line
        // without a tab becomes both key and value, since npos + 1 is 0, and then matches nothing
        // on disk, so the listing may hold no blank lines.
        size_t tab = line.find('\t');
        expected[line.substr(0, tab)] = line.substr(tab + 1);
    }
    std::string root = FreshDir("tree");
    std::string dest = Join(root, "new");  // the destination's last folder is made too
    // The first round extracts into a folder that does not exist yet, the second over everything
    // the first one wrote. The text put into readme.txt in between would show up as a wrong size
    // or CRC if it survived.
    for (int round = 0; round < 2; round++) {
        if (round == 1) {
            ASSERT_TRUE(WriteFile(Join(dest, "readme.txt"), "an older readme"));
        }
        ZIPREADER r;
        ASSERT_TRUE(r.Open(Join(GenDir(), "good.zip").c_str())) << r.Error();
        for (size_t i = 0; i < r.Count(); i++) ASSERT_TRUE(r.Extract(i, dest.c_str())) << r.Error();
        std::map<std::string, std::string> found;
        for (const auto& kv : Snapshot(dest)) {
            // Cannot be confused with a file: one that holds just the letter D is recorded as
            // "FD".
            if (kv.second == "D") {
                found[kv.first] = "D";
                continue;
            }
            const std::string data = kv.second.substr(1);
            char crc[32];
            // Eight lower-case digits with leading zeros, as the comparison is between strings:
            // 0x1a must come out as "0000001a".
            snprintf(crc, sizeof crc, "%08lx",
                     crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
            found[kv.first] = "F\t" + std::to_string(data.size()) + "\t" + crc;
        }
        // Comparing whole maps catches missing, changed and surplus files at once.
        EXPECT_EQ(expected, found);
    }
    RemoveTree(root);
}

// An archive carried inside another file (a program before it, a trailer after it) is read from exactly its
// byte range: a range that reaches past the file, or cuts the archive short, is refused.
TEST(ZipReader, ArchiveInsideAnotherFile) {
    std::string zip;
    ASSERT_TRUE(ReadFile(Join(GenDir(), "good.zip"), &zip));
    // The same archive opened from its own file; its extracted tree is the reference for the one
    // read from the carrier.
    ZIPREADER whole;
    ASSERT_TRUE(whole.Open(Join(GenDir(), "good.zip").c_str())) << whole.Error();
    // The trailer holds an end record of its own, which a search from the file's end would take.
    const std::string prefix(4099, 'M'), suffix = std::string("PK\x05\x06", 4) + std::string(60, '\0');
    std::string dir = FreshDir("carried");
    std::string file = Join(dir, "carrier.bin");
    // The archive begins at byte 4099 of the carrier, so the offsets stored inside it are right
    // only when counted from the start of the range, not of the file.
    ASSERT_TRUE(WriteFile(file, prefix + zip + suffix));
    const uint64_t total = prefix.size() + zip.size() + suffix.size();
    // In order: the exact range; one byte short at the end; shifted by one, so the first byte is
    // lost and one of the trailer gained; reaching 4099 bytes past the end of the carrier; and
    // starting behind its end, with length 0 so that only the offset is out of range.
    struct RANGE {
        uint64_t offset, length;
        bool opens;
    } ranges[] = {
        {prefix.size(), zip.size(), true},
        {prefix.size(), zip.size() - 1, false},
        {prefix.size() + 1, zip.size(), false},
        {prefix.size(), total, false},
        {total + 1, 0, false},
    };
    for (const RANGE& range : ranges) {
        SCOPED_TRACE(std::to_string(range.offset) + "+" + std::to_string(range.length));
        ZIPREADER r;
        // The file is opened anew for each range and handed straight to the reader; the test keeps
        // no handle of its own to close.
        bool opened = r.OpenPart(zipfs::OpenRead(file.c_str()), file.c_str(), range.offset, range.length);
        EXPECT_EQ(range.opens, opened) << r.Error();
        if (!opened) {
            EXPECT_FALSE(r.Error().empty());
            continue;
        }
        ASSERT_EQ(whole.Count(), r.Count());
        std::string dest = FreshDir("carried_out");
        for (size_t i = 0; i < r.Count(); i++) ASSERT_TRUE(r.Extract(i, dest.c_str())) << r.Error();
        // Both trees are written and compared in full, so content read from a wrong position is
        // noticed even if the names and the count are right.
        std::string dest2 = FreshDir("carried_out2");
        for (size_t i = 0; i < whole.Count(); i++) ASSERT_TRUE(whole.Extract(i, dest2.c_str())) << whole.Error();
        EXPECT_EQ(Snapshot(dest2), Snapshot(dest));
        RemoveTree(dest);
        RemoveTree(dest2);
    }
    RemoveTree(dir);
}

TEST(ZipReader, FindIgnoresCaseAndSeparator) {
    ZIPREADER r;
    ASSERT_TRUE(r.Open(Join(GenDir(), "good.zip").c_str())) << r.Error();
    // A null second column means not found. Folder entries are found only with a separator at the
    // end ("bin/" but not "bin"), files only without one. Case is ignored beyond ASCII too: \xc9
    // and \xe9 are the capital and small e with acute accent in code page 1252.
    const struct {
        const char* asked;
        const char* found;
    } kFind[] = {
        {"readme.txt", "readme.txt"},         {"README.TXT", "readme.txt"},
        {"docs\\deep\\er\\notes.txt", "docs/deep/er/notes.txt"}, {"BIN\\", "bin/"},
        {"bin", nullptr},                     {"readme.txt/", nullptr},
        {"bin/", "bin/"},                     {"docs/CAF\xc9.txt", "docs/caf\xe9.txt"},
        {"na\xefve.txt", "na\xefve.txt"},     {"missing.txt", nullptr},
        {"docs", nullptr},                    {"", nullptr},
    };
    for (const auto& f : kFind) {
        long i = r.Find(f.asked);
        if (!f.found) {
            EXPECT_EQ(-1, i) << f.asked;
            continue;
        }
        ASSERT_GE(i, 0) << f.asked;
        // Compares with the name as the archive has it, not as it was asked for: "BIN\" must lead
        // to the entry "bin/".
        EXPECT_EQ(f.found, r.Entry(static_cast<size_t>(i)).name);
    }
}

// Plain names must pass: the rules refuse what Windows would treat specially, nothing more.
TEST(ZipReader, PlainNamesPass) {
    // Most of these lie just beside something Windows reserves: COM10 next to COM1, CONSOLE next
    // to CON, LPT without its digit, and names that contain ".." without being that component. The
    // bytes above 127 are ordinary letters and signs in code page 1252.
    const char* kPlain[] = {"a.txt",          "dir/sub/file",  "dir/",          " leading blank",
                            "COM10",          "CONSOLE.txt",   "nul_x",         "LPT",
                            "a.b.c",          ".hidden",       "..dots",        "x..y",
                            "caf\xe9.txt",    "\x80uro",       "com1x.txt",     "[brackets] & {braces}"};
    // CheckName answers with the reason for a refusal, so an empty string means the name is
    // accepted. It needs no open archive.
    for (const char* n : kPlain) EXPECT_STREQ("", ZIPREADER::CheckName(n)) << n;
}

TEST(ZipReader, ExistingFilesAndFolders) {
    // A directory in the way of a file, and a file in the way of a folder.
    std::string dest = FreshDir("in_the_way");
    // A folder bearing the file's name: the entry readme.txt cannot take its place.
    ASSERT_TRUE(MakeDirs(Join(dest, "readme.txt")));
    // With a file called docs, the folders docs/deep/er cannot be made, so the entry below them
    // must fail.
    ASSERT_TRUE(WriteFile(Join(dest, "docs"), "a file where a folder belongs"));
    auto before = Snapshot(dest);
    ZIPREADER r;
    ASSERT_TRUE(r.Open(Join(GenDir(), "good.zip").c_str())) << r.Error();
    for (const char* name : {"readme.txt", "docs/deep/er/notes.txt"}) {
        long i = r.Find(name);
        ASSERT_GE(i, 0);
        EXPECT_FALSE(r.Extract(static_cast<size_t>(i), dest.c_str())) << name;
        EXPECT_TRUE(Contains(r.Error(), std::string("entry '") + name + "'")) << r.Error();
        // Also shows that the failed attempt left no temporary file and no half-made folders in
        // dest.
        EXPECT_EQ(before, Snapshot(dest)) << name;
    }
#ifdef _WIN32
    // A read-only file is replaced like any other, and the new one is not read-only.
    std::string locked = Join(dest, "win\\path.txt");
    ASSERT_TRUE(MakeDirs(Join(dest, "win")));
    ASSERT_TRUE(WriteFile(locked, "read-only"));
    // Must come after the content is written, as a read-only file could no longer be opened for
    // writing.
    ASSERT_TRUE(SetFileAttributesA(locked.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(r.Extract(static_cast<size_t>(r.Find("win/path.txt")), dest.c_str())) << r.Error();
    std::string content;
    EXPECT_TRUE(ReadFile(locked, &content));
    EXPECT_EQ("written with a backslash", content);
    EXPECT_EQ(0u, GetFileAttributesA(locked.c_str()) & FILE_ATTRIBUTE_READONLY);
#endif
    RemoveTree(dest);
}

// The directory is read when the archive is opened, and only then: extraction reads entry data alone.
TEST(ZipReader, DirectoryReadOnce) {
    std::string dir = FreshDir("read_once");
    std::string copy = Join(dir, "good.zip");
    std::string whole;
    ASSERT_TRUE(ReadFile(Join(GenDir(), "good.zip"), &whole));
    // The test works on a copy because it tries to damage the archive, and other tests read the
    // original.
    ASSERT_TRUE(WriteFile(copy, whole));
    ZIPREADER r;
    ASSERT_TRUE(r.Open(copy.c_str())) << r.Error();
    // The highest end of any entry's data, which takes no particular order of the entries for
    // granted: data at offset 40 with a compressed size of 10 ends at 50. What follows is no
    // longer needed once the archive is open.
    size_t dataEnd = 0;
    for (size_t i = 0; i < r.Count(); i++)
        dataEnd = std::max(dataEnd, static_cast<size_t>(r.Entry(i).dataOffset + r.Entry(i).csize));
    // "r+b" opens an existing file for change without emptying it, so the entry data stays whole
    // where the call succeeds.
    FILE* f = fopen(copy.c_str(), "r+b");
#ifdef _WIN32
    // Nobody can change the archive while it is open.
    EXPECT_EQ(nullptr, f);
    if (f) fclose(f);
#else
    // Wipe the directory and the end record: extraction must not need them again.
    ASSERT_NE(nullptr, f);
    fseek(f, static_cast<long>(dataEnd), SEEK_SET);
    // Exactly as long as the part it overwrites, so the file keeps its size and only the content
    // after the data changes.
    std::string zeros(whole.size() - dataEnd, '\0');
    fwrite(zeros.data(), 1, zeros.size(), f);
    // Closing flushes the zeros to the file; until then they could sit in the stream's buffer and
    // the extraction would still see the old directory.
    fclose(f);
#endif
    std::string dest = Join(dir, "out");
    for (size_t i = 0; i < r.Count(); i++) EXPECT_TRUE(r.Extract(i, dest.c_str())) << r.Error();
    // A missing file would give an empty string here and fail too; the leading F is Snapshot's
    // mark for a file.
    EXPECT_EQ("Fwritten with a backslash", Snapshot(dest)["win/path.txt"]);
    // The reader is still in scope and its archive lies inside dir. On Windows an open file can
    // keep RemoveTree from deleting the folder.
    r.Close();
    RemoveTree(dir);
}

// The refusal goes to the log with the archive, the entry and the reason.
TEST(ZipReader, RefusalIsLogged) {
    std::string dir = FreshDir("log");
    std::string log = Join(dir, "zip.log");
    // Sends the log to a file of this test's own. ASSERT, because without a log there is nothing
    // to check.
    ASSERT_EQ(1, LogitOption(("/LOGIT:" + log).c_str()));
    ZIPREADER r;
    std::string archive = Join(GenDir(), "name-dotdot.zip");
    EXPECT_FALSE(r.Open(archive.c_str()));
    ZIPREADER r2;
    ASSERT_TRUE(r2.Open(Join(GenDir(), "crc-stored.zip").c_str()));
    // Open accepts this archive: the wrong CRC shows only when the entry's data is read, so this
    // refusal comes from Extract and tests the second kind of log line.
    EXPECT_FALSE(r2.Extract(static_cast<size_t>(r2.Find("bad.txt")), dir.c_str()));
    // The log is closed before it is read, and so that later tests do not write to a file that is
    // about to be removed.
    LogitOption("/LOGITCLOSE");
    std::string text;
    ASSERT_TRUE(ReadFile(log, &text));
    // Checks the message as one piece, so the archive's path, the entry and the reason must stand
    // together in this order.
    EXPECT_TRUE(Contains(text, "ZIPREADER::Open " + archive + " refused: entry '../evil.txt': '..' component"))
        << text;
    // Checked in two parts, which leaves open what the log puts between the method's name and the
    // outcome.
    EXPECT_TRUE(Contains(text, "ZIPREADER::Extract")) << text;
    EXPECT_TRUE(Contains(text, "failed, entry 'bad.txt': CRC mismatch")) << text;
    RemoveTree(dir);
}

}  // namespace

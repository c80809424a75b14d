// One file instead of a setup folder, end to end: setup.exe with a product's setup folder behind it, started
// as a user or an administrator's tool starts it. It installs through the setup.exe it carries, leaves nothing
// in TEMP, registers the installed copy for the removal, and refuses every damaged or unusable bundle before
// anything is installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/bundle.h"
#include "tests/setup/installtest_util.h"

using namespace installtest;
using namespace uidriver;

namespace {

// Builds single-file setups in memory from a freshly made setup folder, runs them as real
// processes and checks exit code, installed files, registry values and what is left in TEMP. A
// fixture owns the product and a private TEMP folder; its bundle is the prepared program followed
// by a ZIP of the setup folder, read from disk at each call. A test therefore builds and writes
// the bundle first, then starts it, then inspects the results. Damaged variants are made by
// altering those bytes, and one further test checks the SHA-256 code directly against known
// digests.
std::vector<ZIPENTRY> Payload() { return {{"prog.exe", "bundled program"}, {"data/config.ini", "[x]\r\n"}}; }

// The setup folder's files as the archive of a bundle.
std::vector<ZIPENTRY> SetupFolderEntries(const PRODUCT& p)
{
    std::vector<ZIPENTRY> entries;
    // The order matters: setup.exe comes first, and the test for a bundle without a program drops
    // the first entry.
    for (const char* name : {"setup.exe", "setupenglish.dll", "setupgerman.dll", "setup.cfg", "setup.fil"})
        entries.push_back({name, ReadWholeFile(JoinPath(p.SetupDir(), name))});
    return entries;
}

std::string Stub()
{
    // PrepareStub changes the bytes in place, so the returned text is the prepared program and not
    // the plain copy from the bin folder.
    std::string stub = ReadWholeFile(Bin("setup.exe")), error;
    EXPECT_TRUE(PrepareStub(&stub, &error)) << error;
    return stub;
}

// A product whose setup folder goes through without a person, and a TEMP folder of the test's own.
struct BUNDLEDPRODUCT {
    explicit BUNDLEDPRODUCT(const std::string& tag) : P(tag)
    {
        // EXPECT and not ASSERT, because a fatal assertion returns from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(P.MakeSetupFolder());
        std::vector<std::string> cfg = P.BaseCfg();
        cfg.push_back("InstallLicenseAgree=1");
        cfg.push_back("NoFinalPopup=1");
        EXPECT_TRUE(P.WriteCfg(cfg));
        EXPECT_TRUE(P.WriteArchive("setup.fil", Payload()));
        CreateDirectoryA(Temp().c_str(), nullptr);
    }
    std::string Temp() const { return P.Dir.Path("temp"); }
    // The name contains blanks, as in "Orvex Bundle 1234 Setup.exe", so these runs also cover a
    // quoted program path.
    std::string BundlePath() const { return P.Dir.Path(P.AppName + " Setup.exe"); }
    bool WriteBundle(const std::string& bytes) const { return WriteWholeFile(BundlePath(), bytes); }
    // Reads the setup folder anew on each call, so it has to be called while the folder's files
    // still exist.
    std::string Bundle() const { return MakeBundle(Stub(), MakeZip(SetupFolderEntries(P))); }

    bool Start(Process* proc, const std::vector<std::string>& args, const std::string& temp = "") const
    {
        StartOptions o;
        o.Program = BundlePath();
        // The log lies beside the TEMP folder and not in it, so it does not count as a leftover in
        // TempContent.
        std::vector<std::string> all = {"/LOGIT:" + P.Dir.Path("run.log"), "/LANG:ENGL"};
        all.insert(all.end(), args.begin(), args.end());
        o.CommandLine = MakeCommandLine(o.Program, all);
        o.WorkDir = P.Dir.Path("");
        // Both variables are set because Windows looks at TMP before TEMP; with TEMP alone, an
        // inherited TMP would win. An empty temp selects the fixture's own folder.
        o.Env = {{"TEMP", temp.empty() ? Temp() : temp}, {"TMP", temp.empty() ? Temp() : temp}};
        return proc->Start(o);
    }
    DWORD Run(const std::vector<std::string>& args, const std::string& temp = "") const
    {
        Process proc;
        // If the start fails, this value is returned, which cannot be mistaken for the success
        // code 0.
        DWORD code = 0xFFFFFFFF;
        if (!Start(&proc, args, temp) || !proc.WaitExit(60000, &code))
            ADD_FAILURE() << "the bundle did not run to its end";
        return code;
    }
    // What a refused bundle must leave: no installation folder, no entry, an empty TEMP.
    void ExpectNothingInstalled(const std::string& what) const
    {
        EXPECT_EQ(GetFileAttributesA(P.InstallDir().c_str()), INVALID_FILE_ATTRIBUTES) << what;
        EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, P.UninstallKey())) << what;
        // Looks in the fixture's own TEMP, even when the run was given another one.
        EXPECT_EQ(TempContent(), "") << what;
    }
    // The names found, each followed by a blank, so that a failed comparison shows what was left.
    // A folder that cannot be listed also gives an empty text.
    std::string TempContent() const
    {
        std::string names;
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA((Temp() + "\\*").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE)
            return "";
        do {
            if (strcmp(data.cFileName, ".") != 0 && strcmp(data.cFileName, "..") != 0)
                names += std::string(data.cFileName) + " ";
        } while (FindNextFileA(find, &data));
        FindClose(find);
        return names;
    }
    PRODUCT P;
};

} // namespace

// The digest a bundle is checked by, with the processor's SHA instructions and without, fed in pieces of
// growing sizes that fall across the 64-byte blocks.
TEST(BundleDigest, KnownDigestsWithAndWithoutTheProcessorsInstructions)
{
    // The lengths exercise the padding: 56 bytes plus the end mark and the 8-byte length need 65
    // bytes, hence a second block, while 1000000 bytes are exactly 15625 blocks, so the padding
    // gets a block of its own.
    const struct {
        std::string text;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (bool hardware : {true, false})
        for (const auto& c : cases) {
            SHA256 sha(hardware);
            // Pieces grow 1, 4, 13, 40, 121 and so on. They start at 0, 1, 5, 18 and 58, so the
            // fifth spans the block borders at 64 and 128. The last piece is cut to what remains,
            // and the empty text gets no Update at all.
            for (size_t pos = 0, piece = 1; pos < c.text.size(); pos += piece, piece = piece * 3 + 1)
                sha.Update(c.text.data() + pos, std::min(piece, c.text.size() - pos));
            uint8_t digest[32];
            sha.Final(digest);
            EXPECT_EQ(SHA256::Hex(digest), c.digest) << c.text.size() << " bytes, instructions " << hardware;
        }
}

TEST(Bundle, InstallsFromOneFileAndRegistersTheInstalledCopy)
{
    BUNDLEDPRODUCT b("Bundle");
    ASSERT_TRUE(b.WriteBundle(b.Bundle()));
    // The setup folder is gone: the bundle is all there is.
    ScratchDir gone("unused");
    // Only after the bundle is written, since building it reads these files.
    for (const char* name : {"setup.exe", "setupenglish.dll", "setupgerman.dll", "setup.cfg", "setup.fil"})
        DeleteFileA(JoinPath(b.P.SetupDir(), name).c_str());
    EXPECT_EQ(b.Run({"/VERYSILENT"}), 0u) << ReadWholeFile(b.P.Dir.Path("run.log"));
    EXPECT_EQ(ReadWholeFile(b.P.Installed("prog.exe")), "bundled program");
    EXPECT_EQ(b.P.Value("UninstallString"), "\"" + b.P.InstallDir() + "\\Setup.exe\" -remove \"" + b.P.IniKey + "\"");
    EXPECT_EQ(b.P.Value("UninstallPath"), b.P.InstallDir());
    EXPECT_EQ(b.TempContent(), "");
    // The run's arguments reached the setup.exe it carries: its log is where the command line said.
    EXPECT_NE(ReadWholeFile(b.P.Dir.Path("run.log")).find("SETUP::SetupMain installation"), std::string::npos);
}

TEST(Bundle, RefusesADamagedOrUnusableBundleBeforeInstallingAnything)
{
    BUNDLEDPRODUCT b("Broken");
    std::string stub = Stub();
    std::string good = b.Bundle();
    std::string zip = MakeZip(SetupFolderEntries(b.P));
    std::vector<ZIPENTRY> evil = SetupFolderEntries(b.P);
    evil.push_back({"../outside.txt", "x"});
    std::vector<ZIPENTRY> noprogram = SetupFolderEntries(b.P);
    noprogram.erase(noprogram.begin());
    // A copy of the good bundle with one bit inverted: the byte is certain to differ and the
    // length stays the same, so the offsets computed from the stub and archive sizes still hold.
    auto flipped = [&](size_t at) {
        std::string s = good;
        s[at] = static_cast<char>(s[at] ^ 0x20);
        return s;
    };
    // The last three cases are built by MakeBundle from unaltered input, so the refusal has to
    // come from the content and not from a digest that fails to match.
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"a byte of the archive changed", flipped(stub.size() + zip.size() / 2)},
        {"a byte of the program changed", flipped(stub.size() - 100)},
        {"a byte of the trailer's digest changed", flipped(good.size() - 20)},
        {"the end cut off", good.substr(0, good.size() - 1000)},
        {"cut in the middle of the archive", good.substr(0, stub.size() + zip.size() / 2 + 3)},
        {"a name the reader refuses, digest intact", MakeBundle(stub, MakeZip(evil))},
        {"no setup.exe inside", MakeBundle(stub, MakeZip(noprogram))},
        {"not an archive at all", MakeBundle(stub, std::string(4096, 'z'))},
    };
    for (const Case& c : cases) {
        // Each case overwrites the same file. If a write failed unnoticed, the previous case's
        // bundle would run again and its exit code 5 would pass for this one.
        ASSERT_TRUE(b.WriteBundle(c.bytes));
        EXPECT_EQ(b.Run({"/VERYSILENT"}), 5u) << c.name;
        b.ExpectNothingInstalled(c.name);
        // The product's folder is the parent of TEMP, where "../outside.txt" would land if
        // unpacked relative to TEMP itself. One level deeper it would land in TEMP, which the
        // check before this one covers.
        EXPECT_EQ(GetFileAttributesA(b.P.Dir.Path("outside.txt").c_str()), INVALID_FILE_ATTRIBUTES) << c.name;
    }
}

TEST(Bundle, NoFolderBelowTempMeansExitCodeTwoAndNothingInstalled)
{
    BUNDLEDPRODUCT b("NoTemp");
    ASSERT_TRUE(b.WriteBundle(b.Bundle()));
    // One absolute path whose parent is missing too, and one relative path, which from the run's
    // working folder leads to nothing either. The bundle itself is intact, so the code is 2 and
    // not the 5 of a damaged one.
    for (const std::string& temp : {b.P.Dir.Path("missing\\deeper"), std::string("relative\\temp")}) {
        EXPECT_EQ(b.Run({"/VERYSILENT"}, temp), 2u) << temp;
        b.ExpectNothingInstalled(temp);
    }
}

TEST(Bundle, ADamagedBundleStartedByAPersonSaysSo)
{
    BUNDLEDPRODUCT b("Told");
    std::string bytes = b.Bundle();
    bytes[bytes.size() / 2] ^= 0x01;
    ASSERT_TRUE(b.WriteBundle(bytes));
    Process proc;
    // Without /VERYSILENT, so the refusal appears in a box and the process waits for an answer
    // before it ends.
    ASSERT_TRUE(b.Start(&proc, {}));
    MessageBoxInfo box;
    ASSERT_TRUE(WaitMessageBox(proc, Bound, &box));
    EXPECT_NE(BoxWords(box.Text).find("This setup file is damaged or incomplete."), std::string::npos) << box.Text;
    EXPECT_TRUE(AnswerMessageBox(box, "OK"));
    DWORD code = 0;
    ASSERT_TRUE(proc.WaitExit(Bound, &code));
    EXPECT_EQ(code, 5u);
    b.ExpectNothingInstalled("interactive");
}

TEST(Bundle, TwoBundlesAtOnceUseTwoFolders)
{
    BUNDLEDPRODUCT one("First"), two("Second");
    ASSERT_TRUE(one.WriteBundle(one.Bundle()));
    ASSERT_TRUE(two.WriteBundle(two.Bundle()));
    // One TEMP for both, as for one user.
    Process a, b;
    // Start and not Run, which would wait for the first bundle to end before the second began.
    ASSERT_TRUE(one.Start(&a, {"/VERYSILENT"}));
    ASSERT_TRUE(two.Start(&b, {"/VERYSILENT"}, one.Temp()));
    DWORD ca = 0xFFFFFFFF, cb = 0xFFFFFFFF;
    EXPECT_TRUE(a.WaitExit(60000, &ca));
    EXPECT_TRUE(b.WaitExit(60000, &cb));
    EXPECT_EQ(ca, 0u);
    EXPECT_EQ(cb, 0u);
    EXPECT_EQ(ReadWholeFile(one.P.Installed("prog.exe")), "bundled program");
    EXPECT_EQ(ReadWholeFile(two.P.Installed("prog.exe")), "bundled program");
    // The shared folder must be empty after both have ended, so this one check covers the
    // leftovers of both runs.
    EXPECT_EQ(one.TempContent(), "");
}

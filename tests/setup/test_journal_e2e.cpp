// A copy cut off from outside (TerminateProcess: no chance to clean up) at points of its work, and the next run
// of setup for the product: the folder and the registry come back as they were before the cut-off run, then
// show the next run's own result. A journal that is damaged or names what lies outside the installation folder
// is not followed; one that a running copy holds keeps a second run out.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <shlobj.h>

#include "setup/journal.h"
#include "tests/setup/installtest_util.h"

using namespace installtest;
using namespace uidriver;

namespace {

// Files (content, and whether read-only) and folders below the installation folder, the product's uninstall
// values and its file type keys.
using STATE = std::map<std::string, std::string>;

void AddFolder(const std::string& root, STATE* s)
{
    std::set<std::string> names;
    ListTree(root, "", &names);
    for (const std::string& name : names) {
        if (name.back() == '\\') {
            (*s)[name] = "<folder>";
            continue;
        }
        DWORD attributes = GetFileAttributesA((root + "\\" + name).c_str());
        (*s)[name] = ReadWholeFile(root + "\\" + name) +
                     (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) ? " <read-only>" : "");
    }
}

STATE Snapshot(const PRODUCT& p)
{
    STATE s;
    if (GetFileAttributesA(p.InstallDir().c_str()) == INVALID_FILE_ATTRIBUTES)
        s["<no installation folder>"] = "";
    AddFolder(p.InstallDir(), &s);
    for (const std::string& name : RegValueNames(HKEY_LOCAL_MACHINE, p.UninstallKey()))
        s["value " + name] = RegText(HKEY_LOCAL_MACHINE, p.UninstallKey(), name.c_str());
    for (const std::string& key : {p.FileExt, p.FileClass, p.FileClass + "\\DefaultIcon",
                                   p.FileClass + "\\Shell\\open\\command"})
        s["class " + key] = RegKeyExists(HKEY_CLASSES_ROOT, key) ? RegText(HKEY_CLASSES_ROOT, key, "") : "<no key>";
    return s;
}

std::string Differences(const STATE& expected, const STATE& actual)
{
    std::string out;
    for (const auto& e : expected) {
        auto a = actual.find(e.first);
        if (a == actual.end())
            out += "  missing: " + e.first + "\n";
        else if (a->second != e.second)
            out += "  changed: " + e.first + " = " + a->second.substr(0, 60) + " (was " + e.second.substr(0, 60) + ")\n";
    }
    for (const auto& a : actual)
        if (!expected.count(a.first))
            out += "  added: " + a.first + "\n";
    return out;
}

std::vector<ZIPENTRY> Version1()
{
    return {{"prog.exe", "program 1"}, {"data/config.ini", "[x]\r\nversion=1\r\n"}, {"data/notes.txt", "notes 1"},
            {"logs/", ""}};
}

// Enough entries for a cut to land in the middle of writing or undoing them.
std::vector<ZIPENTRY> Version2(int extra)
{
    std::vector<ZIPENTRY> e = {{"prog.exe", "program 2"}, {"data/config.ini", "[x]\r\nversion=2\r\n"},
                               {"new/added.txt", "added in 2"}};
    for (int i = 0; i < extra; i++) {
        char name[32];
        snprintf(name, sizeof(name), "many/f%03d.txt", i);
        e.push_back({name, std::string(200, (char)('a' + i % 26))});
    }
    return e;
}

// Every page passes by itself; the run needs a person only for a question.
std::vector<std::string> Cfg(const PRODUCT& p, const std::string& version)
{
    std::vector<std::string> cfg = p.BaseCfg(version);
    for (const char* line : {"InstallSkipInstallType=1", "InstallSkipLicense=1", "InstallLicenseAgree=1",
                             "InstallSkipInstallDir=1", "InstallSkipCopyComplete=1", "InstallSkipStartMenu=1",
                             "InstallSkipAdvertise=1", "InstallProgramGroup=3", "InstallDesktopIcon=0",
                             "NoFinalPopup=1"})
        cfg.push_back(line);
    cfg.push_back("FileTypes=" + p.FileExt + ";" + p.FileClass + "=Journal document " + version +
                  ";prog.exe \"%1\";prog.exe,0");
    return cfg;
}

std::string JournalOf(const PRODUCT& p) { return JournalFolder() + "\\" + p.IniKey + ".journal"; }

// The product's journal made by the test, as a run leaves or holds it. The folder goes with the last journal in
// it, perhaps just now by another test's run: it is made again until the file is in it.
HANDLE MakeJournal(const PRODUCT& p, DWORD sharing)
{
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 20 && h == INVALID_HANDLE_VALUE; attempt++) {
        CreateDirectoryA(JournalFolder().c_str(), nullptr);
        h = CreateFileA(JournalOf(p).c_str(), GENERIC_WRITE, sharing, nullptr, CREATE_NEW, 0, nullptr);
    }
    return h;
}

bool WriteJournal(const PRODUCT& p, const std::string& text)
{
    HANDLE h = MakeJournal(p, 0);
    DWORD written = 0;
    bool ok = h != INVALID_HANDLE_VALUE && WriteFile(h, text.data(), (DWORD)text.size(), &written, nullptr) &&
              written == text.size();
    if (h != INVALID_HANDLE_VALUE)
        CloseHandle(h);
    return ok;
}

// The folder as the given payloads leave it, one after the other, with the user's own file.
STATE FilesAfter(const std::vector<std::vector<ZIPENTRY>>& payloads, bool usersfile)
{
    STATE s;
    for (const auto& payload : payloads)
        for (const ZIPENTRY& e : payload) {
            std::string name = e.Name;
            for (char& c : name)
                if (c == '/')
                    c = '\\';
            size_t cut = name.find('\\');
            if (cut != std::string::npos)
                s[name.substr(0, cut + 1)] = "<folder>";
            if (name.back() != '\\')
                s[name] = e.Data;
        }
    if (usersfile)
        s["mine.txt"] = "the user's own";
    return s;
}

STATE FilesOnly(const STATE& s)
{
    STATE out;
    for (const auto& e : s)
        if (e.first.rfind("value ", 0) != 0 && e.first.rfind("class ", 0) != 0)
            out.insert(e);
    return out;
}

bool WaitFor(const std::function<bool()>& condition, DWORD bound)
{
    for (DWORD start = GetTickCount(); GetTickCount() - start < bound; Sleep(5))
        if (condition())
            return true;
    return condition();
}

struct KILLCASE {
    const char* Name;
    bool Update;      // version 1 installed first
    int Hold;         // the hook event the cut-off run stands still at; 0 none
    bool BadEntry;    // an entry that cannot be extracted: the run is cut off at its retry question
    bool DuringUndo;  // a run nobody watches, cut off once its stopped copy has begun to undo
};
void PrintTo(const KILLCASE& c, std::ostream* os) { *os << c.Name; }

class CutOffCopy : public testing::TestWithParam<KILLCASE> {};

TEST_P(CutOffCopy, NextRunPutsEverythingBackThenInstalls)
{
    const KILLCASE& c = GetParam();
    PRODUCT p("Journal");
    ASSERT_TRUE(p.MakeSetupFolder());
    if (c.Update) {
        ASSERT_TRUE(p.WriteCfg(Cfg(p, "1.0")));
        ASSERT_TRUE(p.WriteArchive("setup.fil", Version1()));
        INSTALLRUN first(p, {"/VERYSILENT"});
        ASSERT_EQ(first.WaitExit(), 0u) << first.Log();
        ASSERT_TRUE(WriteWholeFile(p.Installed("mine.txt"), "the user's own"));
        ASSERT_TRUE(SetFileAttributesA(p.Installed("data\\notes.txt").c_str(), FILE_ATTRIBUTE_READONLY));
    }
    STATE before = Snapshot(p);

    // The cut-off run: version 2, many entries, with a hook library that can hold it still.
    std::vector<ZIPENTRY> payload = Version2(c.DuringUndo ? 300 : 40);
    if (c.BadEntry || c.DuringUndo)
        payload.push_back({"zz/broken.txt", "damaged in the archive", true});
    ASSERT_TRUE(p.WriteCfg(Cfg(p, "2.0")));
    ASSERT_TRUE(p.WriteArchive("setup.fil", payload));
    ASSERT_TRUE(CopyFileA(Bin("setuphook\\full\\SETUPHOOK.dll").c_str(), (p.SetupDir() + "\\SETUPHOOK.dll").c_str(),
                          FALSE));
    std::string hooklog = p.SetupDir() + "\\setuphook.log";
    {
        std::vector<std::string> args;
        if (!c.BadEntry)
            args.push_back("/VERYSILENT");
        std::vector<std::pair<std::string, std::string>> env;
        if (c.Hold)
            env.push_back({"SETUPHOOK_HOLD", std::to_string(c.Hold)});
        INSTALLRUN run(p, args, env);
        if (c.Hold) {
            std::string held = "held " + std::to_string(c.Hold) + "\n";
            ASSERT_TRUE(WaitFor([&] { return ReadWholeFile(hooklog).find(held) != std::string::npos; }, 2 * Bound))
                << run.Log();
        } else if (c.BadEntry) {
            MessageBoxInfo box;
            ASSERT_TRUE(run.WaitBox(&box)) << run.Log();
            ASSERT_NE(box.Text.find("zz/broken.txt"), std::string::npos) << box.Text;
        } else {
            ASSERT_TRUE(WaitFor([&] { return run.Log().find("stopped by the user") != std::string::npos; }, 2 * Bound))
                << run.Log();
        }
        ASSERT_TRUE(TerminateProcess(run.Proc.Handle(), 0xDEAD));
        WaitForSingleObject(run.Proc.Handle(), Bound);
        if (!c.DuringUndo) {
            EXPECT_TRUE(FileExists(JournalOf(p))) << "the cut-off run's journal is on the disk";
        } else if (!FileExists(JournalOf(p))) {
            printf("the stopped copy had undone everything before it was cut off\n");
        }
    }
    DeleteFileA((p.SetupDir() + "\\SETUPHOOK.dll").c_str());
    bool journal = FileExists(JournalOf(p));

    // The next run: the same version from a sound archive. It first tells that it put things back.
    std::vector<ZIPENTRY> sound = Version2(c.DuringUndo ? 300 : 40);
    ASSERT_TRUE(p.WriteArchive("setup.fil", sound));
    INSTALLRUN next(p);
    if (journal) {
        MessageBoxInfo box;
        ASSERT_TRUE(next.WaitBox(&box)) << next.Log();
        std::string told = LangText(2971);
        told.replace(told.find("$PROGRAM"), 8, p.AppName);
        EXPECT_EQ(box.Text, BoxWords(told));
        EXPECT_EQ(Differences(before, Snapshot(p)), "") << "the folder and the registry as before the cut-off run";
        next.Answer(box, "OK");
    }
    ASSERT_TRUE(next.Finish()) << next.Log();

    std::vector<std::vector<ZIPENTRY>> payloads;
    if (c.Update)
        payloads.push_back(Version1());
    payloads.push_back(sound);
    STATE files = FilesAfter(payloads, c.Update);
    if (c.Update)
        files["data\\notes.txt"] = "notes 1 <read-only>";  // version 2 has no such entry
    EXPECT_EQ(Differences(files, FilesOnly(Snapshot(p))), "") << next.Log();
    EXPECT_EQ(p.Value("DisplayVersion"), "2.0");
    std::string recorded;
    for (const ZIPENTRY& e : sound)
        recorded += (recorded.empty() ? "" : "|") + e.Name;
    EXPECT_EQ(p.Value("UninstallFiles"), recorded);
    EXPECT_EQ(RegText(HKEY_CLASSES_ROOT, p.FileClass, ""), "Journal document 2.0");
    EXPECT_FALSE(FileExists(JournalOf(p)));
    if (c.Update)
        SetFileAttributesA(p.Installed("data\\notes.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
}

INSTANTIATE_TEST_SUITE_P(
    Points, CutOffCopy,
    testing::Values(KILLCASE{"FreshBeforeTheFirstEntry", false, 7, false, false},
                    KILLCASE{"UpdateBeforeTheFirstEntry", true, 7, false, false},
                    KILLCASE{"FreshAfterSomeEntries", false, 0, true, false},
                    KILLCASE{"UpdateAfterSomeEntries", true, 0, true, false},
                    KILLCASE{"FreshDuringTheRegistration", false, 8, false, false},
                    KILLCASE{"UpdateDuringTheRegistration", true, 8, false, false},
                    KILLCASE{"FreshDuringTheRollback", false, 0, false, true},
                    KILLCASE{"UpdateDuringTheRollback", true, 0, false, true}),
    [](const testing::TestParamInfo<KILLCASE>& i) { return std::string(i.param.Name); });

} // namespace

namespace {

std::string Lines(const std::vector<JOURNALRECORD>& records)
{
    std::string text;
    for (const JOURNALRECORD& r : records)
        text += JournalLine(r);
    return text;
}

// A journal as a copy into dir writes it, for the product key "Journal".
std::vector<JOURNALRECORD> SoundRecords(const std::string& dir)
{
    return {{'J', {"Journal", dir}},
            {'F', {dir}},
            {'F', {dir + "\\data"}},
            {'C', {dir + "\\data\\a.txt"}},
            {'R', {dir + "\\prog.exe", dir + "\\prog.exe.orvexold2"}},
            {'S', {}},
            {'H', {".oxj", "0", "-", ""}},
            {'H', {"Oxj.File\\Shell\\open\\command", "1", "1", "41420000"}},
            {'U', {"Journal", "1"}},
            {'V', {"4100", "1", "7800"}},
            {'K', {}}};
}

} // namespace

TEST(Journal, ReadBackOnlyWhenWholeAndInsideTheFolder)
{
    ScratchDir scratch("journal");
    std::string dir = scratch.Path("Orvex Journal");
    std::string sound = Lines(SoundRecords(dir));
    std::vector<JOURNALRECORD> records;
    std::string why;
    ASSERT_TRUE(ParseJournal(sound, "Journal", &records, &why)) << why;
    EXPECT_EQ(records.size(), SoundRecords(dir).size());
    EXPECT_EQ(records[4].Fields[1], dir + "\\prog.exe.orvexold2");

    auto with = [&](size_t at, const JOURNALRECORD& r) {
        std::vector<JOURNALRECORD> v = SoundRecords(dir);
        v[at] = r;
        return Lines(v);
    };
    std::string flipped = sound;
    flipped[flipped.find("data\\a.txt")] = 'D';
    struct {
        const char* Name;
        std::string Text;
        const char* Key;
    } refused[] = {
        {"a character changed", flipped, "Journal"},
        {"cut short inside a line", sound.substr(0, sound.size() - 5), "Journal"},
        {"empty", "", "Journal"},
        {"another product's", sound, "Other"},
        {"a file outside the folder", with(3, {'C', {"C:\\windows\\win.ini"}}), "Journal"},
        {"the folder itself as a file", with(3, {'C', {dir}}), "Journal"},
        {"a backup of another name", with(4, {'R', {dir + "\\prog.exe", dir + "\\other.exe"}}), "Journal"},
        {"a drive root above the folder", with(1, {'F', {dir.substr(0, 3)}}), "Journal"},
        {"a system folder as the installation folder", with(0, {'J', {"Journal", "C:\\windows"}}), "Journal"},
        {"a folder not in its normalised form", with(0, {'J', {"Journal", dir + "\\..\\x"}}), "Journal"},
        {"a class key not of a file type", with(6, {'H', {"CLSID\\{0}", "0", "-", ""}}), "Journal"},
        {"another product's uninstall key", with(8, {'U', {"Other", "1"}}), "Journal"},
        {"a value without its key", with(8, {'V', {"4100", "1", "7800"}}), "Journal"},
        {"an unknown record", with(5, {'X', {}}), "Journal"},
        {"a record after the end", sound + JournalLine({'C', {dir + "\\late.txt"}}), "Journal"},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(ParseJournal(c.Text, c.Key, &records, &why)) << c.Name;
        EXPECT_TRUE(records.empty()) << c.Name;
    }
}

namespace {

// An installed version 1 with a file of the user's beside it, and a file outside its folder.
void InstallVersion1(PRODUCT& p)
{
    ASSERT_TRUE(p.MakeSetupFolder());
    ASSERT_TRUE(p.WriteCfg(Cfg(p, "1.0")));
    // The payload carries the removal's program, as a product's does.
    std::vector<ZIPENTRY> payload = Version1();
    for (const char* name : {"setup.exe", "setupenglish.dll", "setupgerman.dll"})
        payload.push_back({name, ReadWholeFile(Bin(name))});
    ASSERT_TRUE(p.WriteArchive("setup.fil", payload));
    INSTALLRUN first(p, {"/VERYSILENT"});
    ASSERT_EQ(first.WaitExit(), 0u) << first.Log();
    ASSERT_TRUE(WriteWholeFile(p.Dir.Path("outside.txt"), "not the product's"));
}

} // namespace

TEST(Journal, DamagedOrForeignJournalIsNotFollowedAndTheUserIsTold)
{
    for (const char* damage : {"outside the folder", "a checksum", "cut short"}) {
        SCOPED_TRACE(damage);
        PRODUCT p("Damaged");
        InstallVersion1(p);
        STATE before = Snapshot(p);
        std::string dir = p.InstallDir();
        std::vector<JOURNALRECORD> records = {{'J', {p.IniKey, dir}},
                                              {'C', {dir + "\\prog.exe"}},
                                              {'C', {dir + "\\data\\notes.txt"}},
                                              {'U', {p.IniKey, "0"}}};
        if (std::string(damage) == "outside the folder")
            records.push_back({'C', {p.Dir.Path("outside.txt")}});
        std::string text = Lines(records);
        if (std::string(damage) == "a checksum")
            text[2] = text[2] == '0' ? '1' : '0';
        if (std::string(damage) == "cut short")
            text.resize(text.size() - 3);
        ASSERT_TRUE(WriteJournal(p, text));

        INSTALLRUN next(p);
        MessageBoxInfo box;
        ASSERT_TRUE(next.WaitBox(&box)) << next.Log();
        std::string told = LangText(2972);
        told.replace(told.find("$PROGRAM"), 8, p.AppName);
        EXPECT_EQ(box.Text, BoxWords(told));
        EXPECT_EQ(Differences(before, Snapshot(p)), "") << "nothing the journal names was touched";
        EXPECT_EQ(ReadWholeFile(p.Dir.Path("outside.txt")), "not the product's");
        EXPECT_FALSE(FileExists(JournalOf(p)));
        EXPECT_EQ(ReadWholeFile(JournalOf(p) + ".damaged"), text) << "kept aside for whoever looks into it";
        next.Answer(box, "OK");
        ASSERT_TRUE(next.Finish()) << next.Log();
        EXPECT_NE(next.Log().find("is not followed"), std::string::npos);
    }
}

TEST(Journal, ARunningCopyKeepsASecondRunOut)
{
    PRODUCT p("Busy");
    InstallVersion1(p);
    STATE before = Snapshot(p);
    // Held as a running copy holds its journal: open for writing, others may only read.
    HANDLE held = MakeJournal(p, FILE_SHARE_READ);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(p.WriteCfg(Cfg(p, "2.0")));
    ASSERT_TRUE(p.WriteArchive("setup.fil", Version2(3)));
    {
        INSTALLRUN second(p, {"/VERYSILENT"});
        EXPECT_EQ(second.WaitExit(), 11u) << second.Log();
    }
    EXPECT_EQ(Differences(before, Snapshot(p)), "");
    // The removal as the list of programs starts it, nobody watching.
    EXPECT_EQ(RunQuietRemoval(p), 11u);
    EXPECT_EQ(Differences(before, Snapshot(p)), "");
    CloseHandle(held);
    DeleteFileA(JournalOf(p).c_str());

    // A second run whose copy starts while another copy is going on: no file is written, the user is told.
    std::vector<std::string> cfg = Cfg(p, "2.0");
    for (std::string& line : cfg)
        if (line == "InstallSkipInstallType=1")
            line = "InstallSkipInstallType=0";
    ASSERT_TRUE(p.WriteCfg(cfg));
    INSTALLRUN second(p);
    ASSERT_TRUE(second.WaitPage(2912)) << second.Log();
    held = MakeJournal(p, FILE_SHARE_READ);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(second.Click(Next));
    MessageBoxInfo box;
    ASSERT_TRUE(second.WaitBox(&box)) << second.Log();
    std::string told = LangText(2973);
    told.replace(told.find("$PROGRAM"), 8, p.AppName);
    EXPECT_EQ(box.Text, BoxWords(told));
    second.Answer(box, "OK");
    // Back is enabled first, then Cancel, by the copy's thread: waiting for Back alone could click Cancel
    // before it is usable.
    ASSERT_TRUE(second.WaitUsable(Cancel)) << "the user may go back or cancel";
    EXPECT_TRUE(second.Usable(Back));
    EXPECT_FALSE(second.Usable(Next));
    EXPECT_TRUE(second.CancelAndQuit());
    EXPECT_EQ(second.WaitExit(), 0u);
    CloseHandle(held);
    DeleteFileA(JournalOf(p).c_str());
    EXPECT_EQ(Differences(before, Snapshot(p)), "");
}

// The removal as the list of programs starts it after an update was cut off: the earlier version comes back
// first, then all of it goes.
TEST(Journal, TheRemovalPutsACutOffUpdateBackAndThenRemovesEverything)
{
    PRODUCT p("RemoveCut");
    InstallVersion1(p);
    std::vector<ZIPENTRY> payload = Version2(20);
    for (const char* name : {"setup.exe", "setupenglish.dll", "setupgerman.dll"})
        payload.push_back({name, ReadWholeFile(Bin(name))});
    ASSERT_TRUE(p.WriteCfg(Cfg(p, "2.0")));
    ASSERT_TRUE(p.WriteArchive("setup.fil", payload));
    ASSERT_TRUE(CopyFileA(Bin("setuphook\\full\\SETUPHOOK.dll").c_str(), (p.SetupDir() + "\\SETUPHOOK.dll").c_str(),
                          FALSE));
    {
        INSTALLRUN run(p, {"/VERYSILENT"}, {{"SETUPHOOK_HOLD", "8"}});
        ASSERT_TRUE(WaitFor([&] { return ReadWholeFile(p.SetupDir() + "\\setuphook.log").find("held 8\n") !=
                                         std::string::npos; },
                            2 * Bound))
            << run.Log();
        ASSERT_TRUE(TerminateProcess(run.Proc.Handle(), 0xDEAD));
        WaitForSingleObject(run.Proc.Handle(), Bound);
    }
    ASSERT_TRUE(FileExists(JournalOf(p)));
    ASSERT_EQ(p.Value("DisplayVersion"), "2.0") << "the cut-off run had registered itself";

    EXPECT_EQ(RunQuietRemoval(p), 0u);
    WaitFor([&] { return !RegKeyExists(HKEY_LOCAL_MACHINE, p.UninstallKey()) && !FileExists(p.InstallDir()); }, Bound);
    EXPECT_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, p.UninstallKey()));
    STATE left;
    AddFolder(p.InstallDir(), &left);
    EXPECT_EQ(Differences(STATE(), left), "") << "nothing of either version is left";
    EXPECT_FALSE(FileExists(p.InstallDir()));
    EXPECT_FALSE(RegKeyExists(HKEY_CLASSES_ROOT, p.FileClass));
    EXPECT_FALSE(FileExists(JournalOf(p)));
    EXPECT_EQ(ReadWholeFile(p.Dir.Path("outside.txt")), "not the product's");
}

// Nothing of ours stays in the common application data folder while no copy runs: the journal's folder goes with
// the last journal in it, after an installation as after a removal (which also takes away an empty one that an
// earlier version left). One that holds anything else stays, with what it holds. Runs alone: another test's copy
// would have its journal in the folder.
TEST(JournalFolder, GoesWithTheLastJournalAndKeepsWhatElseItHolds)
{
    // Whatever tests before this one left there (nothing else runs now).
    std::string folder = JournalFolder();
    std::set<std::string> leftovers;
    ListTree(folder, "", &leftovers);
    for (const std::string& name : leftovers)
        DeleteFileA((folder + "\\" + name).c_str());
    PRODUCT p("FolderGoes");
    InstallVersion1(p);
    EXPECT_FALSE(FileExists(folder)) << "after the installation";
    CreateDirectoryA(folder.c_str(), nullptr);
    EXPECT_EQ(RunQuietRemoval(p), 0u);
    EXPECT_FALSE(FileExists(folder)) << "after the removal";

    PRODUCT q("FolderStays");
    InstallVersion1(q);
    std::string other = folder + "\\Other.journal.damaged";
    CreateDirectoryA(folder.c_str(), nullptr);
    ASSERT_TRUE(WriteWholeFile(other, "kept for whoever looks into it"));
    EXPECT_EQ(RunQuietRemoval(q), 0u);
    EXPECT_EQ(ReadWholeFile(other), "kept for whoever looks into it");
    DeleteFileA(other.c_str());
    RemoveDirectoryA(folder.c_str());
}

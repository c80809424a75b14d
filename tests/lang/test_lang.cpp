// The language libraries as the program uses them: loaded as libraries from the program's folder and asked for
// texts by number. Every number the program asks for must be there in every language, fit the 255-character
// buffer, and carry exactly the printf conversions and substitution tokens that its caller fills in.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <set>
#include <string>
#include <vector>

#include "lang/resource.h"

namespace {

// What a caller does with an entry beyond showing it.
enum Shape {
    PLAIN,    // shown as it is (after token replacement)
    PREFIX,   // a text is appended directly: ends with one blank
    JOINED,   // the next entry is appended directly: ends with a paragraph break
};

struct Entry {
    int id;
    std::vector<std::string> conversions;  // printf conversions, in order
    std::set<std::string> tokens;          // substitution tokens replaced by the caller
    std::set<std::string> required;        // tokens the text must contain
    Shape shape;
};

const std::set<std::string> NONE;
const std::set<std::string> PROG = {"PROG"};
const std::set<std::string> PROGRAM = {"PROGRAM"};
const std::set<std::string> PROGRAM_DIR = {"PROGRAM", "DIR"};
const std::set<std::string> FILE_PROGRAM = {"FILE", "PROGRAM"};
const std::vector<std::string> NOFMT;
const std::vector<std::string> ONE_TEXT = {"%s"};

const Entry kEntries[] = {
    {IDS_SETUP_TITLE, NOFMT, NONE, NONE, PLAIN},
    {IDS_UNINSTALL_TITLE, NOFMT, NONE, NONE, PLAIN},
    {IDS_STEP_INSTALLDIR_TITLE, NOFMT, NONE, NONE, PLAIN},
    {IDS_STEP_INSTALLDIR_SUBTITLE, NOFMT, NONE, NONE, PLAIN},
    {IDS_STEP_LICENSE_TITLE, NOFMT, NONE, NONE, PLAIN},
    {IDS_STEP_LICENSE_SUBTITLE, NOFMT, NONE, NONE, PLAIN},
    {IDS_STEP_COPY_TITLE, NOFMT, NONE, NONE, PLAIN},
    {IDS_STEP_COPY_SUBTITLE, NOFMT, NONE, NONE, PLAIN},
    {IDS_COPY_PREPARING, NOFMT, NONE, NONE, PLAIN},
    {IDS_COPY_RUNNING, NOFMT, NONE, NONE, PLAIN},
    {IDS_COPY_REGISTERING, NOFMT, NONE, NONE, PLAIN},
    {IDS_COPY_COMPLETE, NOFMT, NONE, NONE, PLAIN},
    {IDS_STEP_WELCOME_TITLE, NOFMT, NONE, NONE, PREFIX},
    {IDS_STEP_WELCOME_SUBTITLE, NOFMT, NONE, NONE, PLAIN},
    {IDS_STEP_ADV_TITLE, NOFMT, PROG, NONE, PLAIN},
    {IDS_STEP_ADV_SUBTITLE, NOFMT, PROG, NONE, PLAIN},
    {IDS_STEP_STARTMENU_TITLE, NOFMT, NONE, NONE, PLAIN},
    {IDS_STEP_STARTMENU_SUBTITLE, NOFMT, NONE, NONE, PLAIN},
    {IDS_STEP_FINISH_TITLE, NOFMT, NONE, NONE, PLAIN},
    {IDS_STEP_FINISH_SUBTITLE, NOFMT, PROG, NONE, PLAIN},
    {IDS_STEP_DATAFOLDER_TITLE, NOFMT, NONE, NONE, PLAIN},
    {IDS_STEP_DATAFOLDER_SUBTITLE, NOFMT, NONE, NONE, PLAIN},
    {IDS_STEP_USAGETYPE_TITLE, NOFMT, NONE, NONE, PLAIN},
    {IDS_STEP_USAGETYPE_SUBTITLE, NOFMT, NONE, NONE, PLAIN},
    {IDS_STEP_UNINSTALL_TITLE, NOFMT, NONE, NONE, PLAIN},
    {IDS_STEP_UNINSTALL_SUBTITLE, NOFMT, NONE, NONE, PLAIN},
    {IDS_STEP_REMOVEOPTIONS_TITLE, NOFMT, NONE, NONE, PLAIN},
    {IDS_STEP_REMOVEOPTIONS_SUBTITLE, NOFMT, NONE, NONE, PLAIN},
    {IDS_STEP_REMOVAL_TITLE, NOFMT, NONE, NONE, PLAIN},
    {IDS_STEP_REMOVAL_SUBTITLE, NOFMT, NONE, NONE, PLAIN},
    {IDS_REMOVAL_DONE_HEADING, NOFMT, NONE, NONE, PLAIN},
    {IDS_REMOVAL_DONE_ALLDATA, NOFMT, NONE, NONE, PLAIN},
    {IDS_REMOVAL_REFUSED_HEADING, NOFMT, NONE, NONE, PLAIN},
    {IDS_REMOVAL_REFUSED, NOFMT, PROGRAM_DIR, PROGRAM_DIR, JOINED},
    {IDS_REMOVAL_INCOMPLETE_HEADING, NOFMT, NONE, NONE, PLAIN},
    {IDS_REMOVAL_INCOMPLETE, NOFMT, PROGRAM, PROGRAM, JOINED},
    {IDS_FOLDER_NOT_FULL, NOFMT, NONE, NONE, PLAIN},
    {IDS_FOLDER_ROOT, NOFMT, NONE, NONE, PLAIN},
    {IDS_FOLDER_LINK, NOFMT, NONE, NONE, PLAIN},
    {IDS_FOLDER_SYSTEM, NOFMT, NONE, NONE, PLAIN},
    {IDS_FOLDER_NOT_NORMALISED, NOFMT, NONE, NONE, PLAIN},
    {IDS_COPY_EARLIER_SETTINGS, ONE_TEXT, NONE, NONE, PLAIN},
    {IDS_USAGE_MISC_CHOICES, NOFMT, NONE, NONE, PLAIN},
    {IDS_LANGUAGE_SUFFIX, NOFMT, NONE, NONE, PLAIN},
    {IDS_ERR_ACTIVESYNC, NOFMT, NONE, NONE, PLAIN},
    {IDS_LANGUAGE_NUMBER, NOFMT, NONE, NONE, PLAIN},
    {IDS_ERR_SETUPCFG, NOFMT, NONE, NONE, PLAIN},
    {IDS_ERR_CHECKDLL, NOFMT, NONE, NONE, PLAIN},
    {IDS_ERR_INSTALLDIR, NOFMT, NONE, NONE, PLAIN},
    {IDS_ERR_INSTALLDIR_REFUSED, NOFMT, {"DIR"}, {"DIR"}, JOINED},
    {IDS_ERR_INIKEY, NOFMT, {"KEY"}, {"KEY"}, PLAIN},
    {IDS_ERR_NOROOM, NOFMT, {"DIR", "NEEDED", "FREE"}, {"DIR", "NEEDED", "FREE"}, PLAIN},
    {IDS_JOURNAL_UNDONE, NOFMT, PROGRAM, PROGRAM, PLAIN},
    {IDS_JOURNAL_DAMAGED, NOFMT, PROGRAM, PROGRAM, PLAIN},
    {IDS_JOURNAL_BUSY, NOFMT, PROGRAM, PROGRAM, PLAIN},
    {IDS_INSTALL_CANCEL_QUESTION, NOFMT, NONE, NONE, PLAIN},
    {IDS_EXTRACT_RETRY, NOFMT, FILE_PROGRAM, {"FILE"}, PLAIN},
    {IDS_UNINSTALL_CONFIRM, NOFMT, PROGRAM, PROGRAM, PLAIN},
    {IDS_OVERWRITE_QUESTION, ONE_TEXT, NONE, NONE, PLAIN},
    {IDS_OVERWRITE_TITLE, NOFMT, NONE, NONE, PLAIN},
    {IDS_INSTALL_DONE, NOFMT, PROGRAM, PROGRAM, PLAIN},
    {IDS_FEEDBACK_PROMPT, NOFMT, NONE, NONE, PLAIN},
    {IDS_UNINSTALL_CANCEL_QUESTION, NOFMT, NONE, NONE, PLAIN},
    {IDS_UNINSTALL_SHORTCUT, NOFMT, PROGRAM, PROGRAM, PLAIN},
    {IDS_FINISH_BUTTON, NOFMT, NONE, NONE, PLAIN},
    {IDS_REMOVE_DATA_WARNING, NOFMT, PROGRAM_DIR, {"DIR"}, JOINED},
    {IDS_REMOVE_DATA_QUESTION, NOFMT, PROGRAM_DIR, NONE, PLAIN},
    {IDS_DATAFOLDER_DELETE_WARNING, NOFMT, PROGRAM_DIR, {"DIR"}, JOINED},
    {IDS_DATAFOLDER_DELETE_QUESTION, NOFMT, PROGRAM_DIR, NONE, PLAIN},
    {IDS_EARLIER_VERSION_HINT5, NOFMT, NONE, NONE, PLAIN},
    {IDS_EARLIER_VERSION_HINT6, NOFMT, NONE, NONE, PLAIN},
    {IDS_ADMIN_ADDPRINTER_DONE, NOFMT, NONE, NONE, PLAIN},
    {IDS_ADMIN_REMOVEPRINTER_DONE, NOFMT, NONE, NONE, PLAIN},
    {IDS_WRITEREG_FAILED, NOFMT, NONE, NONE, PLAIN},
    {IDS_WRITEREG_DONE, NOFMT, NONE, NONE, PLAIN},
    {IDS_DEFAULT_MSGBOX_TITLE, NOFMT, NONE, NONE, PLAIN},
};

// Numbers nobody defines: one inside a block of the string table that exists, one in a block that does not.
const int kAbsent[] = {2996, 2999, 3012, 9999, 10002};

std::string ProgramFolder()
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string s(path, n);
    return s.substr(0, s.find_last_of("\\/") + 1);
}

// The text as stored (UTF-16), read without LoadString's buffer limit; false when the number has no text.
bool StoredText(HMODULE lib, int id, std::wstring* text)
{
    const wchar_t* p = nullptr;
    int n = LoadStringW(lib, id, reinterpret_cast<LPWSTR>(&p), 0);
    if (n <= 0 || !p)
        return false;
    text->assign(p, n);
    return true;
}

std::string ToCp1252(const std::wstring& w)
{
    if (w.empty())
        return std::string();
    BOOL lossy = FALSE;
    int n = WideCharToMultiByte(1252, 0, w.data(), (int)w.size(), nullptr, 0, nullptr, &lossy);
    std::string s(n, '\0');
    WideCharToMultiByte(1252, 0, w.data(), (int)w.size(), &s[0], n, nullptr, &lossy);
    return lossy ? std::string("<not representable in code page 1252>") : s;
}

// printf conversions in order, each as written ("%s", "%-5d"); a stray '%' shows as "%?".
std::vector<std::string> Conversions(const std::wstring& t)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < t.size(); i++) {
        if (t[i] != L'%')
            continue;
        if (i + 1 < t.size() && t[i + 1] == L'%') {
            i++;
            continue;
        }
        std::string conv = "%";
        size_t j = i + 1;
        auto take = [&](const wchar_t* set) {
            while (j < t.size() && t[j] && wcschr(set, t[j]))
                conv += (char)t[j++];
        };
        take(L"-+ #0");
        take(L"0123456789*");
        if (j < t.size() && t[j] == L'.') {
            conv += '.';
            j++;
            take(L"0123456789*");
        }
        take(L"hlLqjztI");
        take(L"0123456789");  // I32, I64
        if (j < t.size() && t[j] && wcschr(L"diouxXeEfFgGaAcCsSpn", t[j]))
            conv += (char)t[j++];
        else
            conv += '?';
        out.push_back(conv);
        i = j - 1;
    }
    return out;
}

// Substitution tokens: '$' followed by capital letters ("$PROG", "$PROGRAM", "$FILE", "$DIR").
std::multiset<std::string> Tokens(const std::wstring& t)
{
    std::multiset<std::string> out;
    for (size_t i = 0; i < t.size(); i++) {
        if (t[i] != L'$')
            continue;
        std::string name;
        size_t j = i + 1;
        while (j < t.size() && t[j] >= L'A' && t[j] <= L'Z')
            name += (char)t[j++];
        out.insert(name);
        i = j - 1;
    }
    return out;
}

std::vector<std::wstring> Fields(const std::wstring& t, wchar_t sep)
{
    std::vector<std::wstring> out;
    size_t start = 0;
    for (;;) {
        size_t end = t.find(sep, start);
        out.push_back(t.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        if (end == std::wstring::npos)
            return out;
        start = end + 1;
    }
}

// Shown in 8-bit code page 1252 windows: printable ASCII, line feeds and Latin-1 letters only.
bool IsShowable(wchar_t c)
{
    return c == L'\n' || (c >= 0x20 && c <= 0x7e) || (c >= 0xc0 && c <= 0xff && c != 0xd7 && c != 0xf7);
}

const IMAGE_NT_HEADERS* NtHeaders(HMODULE module)
{
    auto base = reinterpret_cast<const BYTE*>(module);
    return reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
}

// Loaded once per test program, as the program loads it: a library from the program's own folder.
HMODULE Library(const std::string& name)
{
    static HMODULE english = LoadLibraryA((ProgramFolder() + "setupenglish.dll").c_str());
    static HMODULE german = LoadLibraryA((ProgramFolder() + "setupgerman.dll").c_str());
    return name == "setupgerman.dll" ? german : english;
}

std::wstring Text(HMODULE lib, int id)
{
    std::wstring t;
    StoredText(lib, id, &t);
    return t;
}

class LanguageLibrary : public testing::TestWithParam<const char*> {
protected:
    HMODULE Lib() const { return Library(GetParam()); }
    std::wstring Text(int id) const { return ::Text(Lib(), id); }
};

TEST_P(LanguageLibrary, LoadsAsACodeFreeResourceLibrary)
{
    HMODULE lib = Lib();
    ASSERT_NE(lib, nullptr) << GetParam() << " does not load from " << ProgramFolder();
    auto base = reinterpret_cast<const BYTE*>(lib);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    ASSERT_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    ASSERT_EQ(nt->Signature, IMAGE_NT_SIGNATURE);
    EXPECT_EQ(nt->FileHeader.Machine, NtHeaders(GetModuleHandleA(nullptr))->FileHeader.Machine)
        << "built for another machine than the program";
    EXPECT_TRUE(nt->FileHeader.Characteristics & IMAGE_FILE_DLL);
    // Nothing runs when the program loads it, and it needs no other library.
    EXPECT_EQ(nt->OptionalHeader.AddressOfEntryPoint, 0u);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    int imported = 0;
    if (imports.VirtualAddress && imports.Size) {
        auto d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
        for (; d->Name; d++)
            imported++;
    }
    EXPECT_EQ(imported, 0);
    EXPECT_GT(nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_RESOURCE].Size, 0u);
}

TEST_P(LanguageLibrary, EveryNumberHasAShowableTextThatFitsTheBuffer)
{
    ASSERT_NE(Lib(), nullptr);
    for (const Entry& e : kEntries) {
        SCOPED_TRACE("text " + std::to_string(e.id));
        std::wstring t;
        ASSERT_TRUE(StoredText(Lib(), e.id, &t)) << "missing";
        EXPECT_FALSE(t.empty());
        EXPECT_LE(t.size(), 255u) << "longer than the 255 characters the program reads";
        for (wchar_t c : t)
            EXPECT_TRUE(IsShowable(c)) << "character U+" << std::hex << (unsigned)c;
        EXPECT_NE(ToCp1252(t), "<not representable in code page 1252>");
        EXPECT_FALSE(std::iswspace(t.front())) << "leading white space";
        switch (e.shape) {
        case PLAIN:
            EXPECT_FALSE(std::iswspace(t.back())) << "trailing white space";
            break;
        case PREFIX:
            ASSERT_GE(t.size(), 2u);
            EXPECT_EQ(t.back(), L' ') << "the product name is appended directly";
            EXPECT_NE(t[t.size() - 2], L' ');
            break;
        case JOINED:
            EXPECT_EQ(t.substr(t.size() - 2), L"\n\n") << "the next text is appended directly";
            break;
        }
        // What the program reads through the ANSI call: the same length, nothing cut off.
        char buf[256];
        EXPECT_EQ(LoadStringA(Lib(), e.id, buf, sizeof buf), (int)t.size());
    }
}

TEST_P(LanguageLibrary, FormatsCarryExactlyTheConversionsTheirCallersPass)
{
    ASSERT_NE(Lib(), nullptr);
    for (const Entry& e : kEntries) {
        SCOPED_TRACE("text " + std::to_string(e.id));
        std::wstring t = Text(e.id);
        EXPECT_EQ(Conversions(t), e.conversions);
        if (e.conversions == ONE_TEXT) {
            std::string fmt = ToCp1252(t);
            char out[600];
            int n = std::snprintf(out, sizeof out, fmt.c_str(), "C:\\Marker Folder");
            ASSERT_GT(n, 0);
            EXPECT_NE(std::string(out).find("C:\\Marker Folder"), std::string::npos) << out;
        }
    }
}

TEST_P(LanguageLibrary, TokensAreOnlyThoseTheCallerReplaces)
{
    ASSERT_NE(Lib(), nullptr);
    for (const Entry& e : kEntries) {
        SCOPED_TRACE("text " + std::to_string(e.id));
        std::multiset<std::string> found = Tokens(Text(e.id));
        for (const std::string& tok : found)
            EXPECT_TRUE(e.tokens.count(tok)) << "$" << tok << " is not replaced for this text";
        for (const std::string& tok : e.required)
            EXPECT_TRUE(found.count(tok)) << "$" << tok << " is missing";
    }
}

TEST_P(LanguageLibrary, TextsReadAsDataHaveTheirShape)
{
    ASSERT_NE(Lib(), nullptr);

    // Captions: "Orvex" is replaced by the product name.
    EXPECT_NE(Text(IDS_SETUP_TITLE).find(L"Orvex"), std::wstring::npos);
    EXPECT_NE(Text(IDS_UNINSTALL_TITLE).find(L"Orvex"), std::wstring::npos);

    // Key suffix: '.' and a language code, compared with the end of dotted keys.
    std::wstring suffix = Text(IDS_LANGUAGE_SUFFIX);
    ASSERT_GE(suffix.size(), 2u);
    EXPECT_EQ(suffix[0], L'.');
    for (size_t i = 1; i < suffix.size(); i++)
        EXPECT_TRUE(std::iswalpha(suffix[i])) << "suffix " << ToCp1252(suffix);

    // Language number: read as a decimal number.
    std::wstring number = Text(IDS_LANGUAGE_NUMBER);
    ASSERT_FALSE(number.empty());
    for (wchar_t c : number)
        EXPECT_TRUE(c >= L'0' && c <= L'9') << ToCp1252(number);

    // Choice list: three entries for the indexes 0, 1 and 2.
    std::vector<std::wstring> choices = Fields(Text(IDS_USAGE_MISC_CHOICES), L'|');
    ASSERT_EQ(choices.size(), 3u);
    for (const std::wstring& c : choices)
        EXPECT_FALSE(c.empty());

    // Mail dialog title: the text before the first '|'.
    EXPECT_FALSE(Fields(Text(IDS_FEEDBACK_PROMPT), L'|')[0].empty());

    // Folder browser: the text goes into a "title|*" argument.
    EXPECT_EQ(Text(IDS_STEP_INSTALLDIR_TITLE).find(L'|'), std::wstring::npos);

    // Uninstall shortcut: a file name and one field of a ';' and '|' separated list.
    std::wstring shortcut = Text(IDS_UNINSTALL_SHORTCUT);
    EXPECT_EQ(shortcut.find_first_of(L"\\/:*?\"<>|;\n"), std::wstring::npos) << ToCp1252(shortcut);

    // Button caption: at most one mnemonic.
    std::wstring finish = Text(IDS_FINISH_BUTTON);
    EXPECT_LE(std::count(finish.begin(), finish.end(), L'&'), 1);
}

TEST_P(LanguageLibrary, NumbersNobodyDefinesAreAbsent)
{
    ASSERT_NE(Lib(), nullptr);
    for (int id : kAbsent) {
        SCOPED_TRACE("text " + std::to_string(id));
        std::wstring t;
        EXPECT_FALSE(StoredText(Lib(), id, &t));
        char buf[256] = "unchanged";
        EXPECT_EQ(LoadStringA(Lib(), id, buf, sizeof buf), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageLibrary, testing::Values("setupenglish.dll", "setupgerman.dll"),
    [](const testing::TestParamInfo<const char*>& info) {
        return std::string(info.param) == "setupgerman.dll" ? std::string("German") : std::string("English");
    });

// English and German side by side.
class BothLanguages : public testing::Test {
protected:
    HMODULE english = Library("setupenglish.dll");
    HMODULE german = Library("setupgerman.dll");
};

TEST_F(BothLanguages, SameConversionsAndTokensInTheSameOrder)
{
    ASSERT_NE(english, nullptr);
    ASSERT_NE(german, nullptr);
    for (const Entry& e : kEntries) {
        SCOPED_TRACE("text " + std::to_string(e.id));
        std::wstring en = Text(english, e.id);
        std::wstring de = Text(german, e.id);
        EXPECT_EQ(Conversions(en), Conversions(de));
        EXPECT_EQ(Tokens(en), Tokens(de));
    }
}

TEST_F(BothLanguages, GermanIsGermanAndWrittenInCodePage1252)
{
    ASSERT_NE(english, nullptr);
    ASSERT_NE(german, nullptr);
    for (const Entry& e : kEntries) {
        SCOPED_TRACE("text " + std::to_string(e.id));
        EXPECT_NE(Text(english, e.id), Text(german, e.id)) << "not translated";
    }
    // Umlauts arrive as the letters themselves, in the stored text and through the 8-bit conversion.
    EXPECT_EQ(Text(german, IDS_STEP_STARTMENU_TITLE), L"Startmen\u00fc und Desktop");
    EXPECT_EQ(ToCp1252(Text(german, IDS_STEP_STARTMENU_TITLE)), "Startmen\xfc und Desktop");
}

TEST_F(BothLanguages, LicenceAndKeySuffixFollowTheLanguage)
{
    ASSERT_NE(english, nullptr);
    ASSERT_NE(german, nullptr);
    // 49 picks LIZENZ.TXT, 12 LICENSEFR.TXT, anything else LICENSE.TXT.
    int en = _wtoi(Text(english, IDS_LANGUAGE_NUMBER).c_str());
    int de = _wtoi(Text(german, IDS_LANGUAGE_NUMBER).c_str());
    EXPECT_NE(en, 49);
    EXPECT_NE(en, 12);
    EXPECT_EQ(de, 49);
    EXPECT_EQ(Text(german, IDS_LANGUAGE_SUFFIX), L".de");
    EXPECT_NE(Text(english, IDS_LANGUAGE_SUFFIX), Text(german, IDS_LANGUAGE_SUFFIX));
}

}  // namespace

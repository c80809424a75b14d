#include "core/win.h"

#include "setup/journal.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include <shlobj.h>
#include <shlwapi.h>
#include <zlib.h>

#include "core/confined.h"
#include "core/folders.h"
#include "core/osys_process.h"
#include "core/osysfile.h"
#include "core/safefile.h"
#include "core/secdesc.h"
#include "frame/orvex.h"
#include "frame/orvex_win32.h"
#include "frame/runmode.h"
#include "setup/main.h"
#include "setup/setupcfg.h"
#include "setup/uninstreg.h"

namespace {

const char* const BACKUP_SUFFIX = ".orvexold";
// A journal larger than this is no journal of ours.
const LONGLONG JOURNAL_LIMIT = 1LL << 30;

// A..Z only, as the runtime's tolower does in the "C" locale this program keeps, without a call into the runtime
// per character: every entry of a copy is looked up by it.
std::string Lower(const char* text)
{
    std::string s = text ? text : "";
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return s;
}

std::string Hex(const void* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    const unsigned char* p = static_cast<const unsigned char*>(data);
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; i++) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

bool Unhex(const std::string& text, std::string* out)
{
    if (text.size() % 2)
        return false;
    out->clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int v = 0;
        for (int k = 0; k < 2; k++) {
            char c = text[i + k];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0)
                return false;
            v = v * 16 + d;
        }
        out->push_back((char)v);
    }
    return true;
}

bool IsNumber(const std::string& text)
{
    if (text.empty() || text.size() > 10)
        return false;
    for (char c : text)
        if (!isdigit((unsigned char)c))
            return false;
    return true;
}

bool Exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// The product key as a file name: letters, digits, '-' and '_' as they are, everything else as "%xx".
std::string FileNameOfKey(const char* inikey)
{
    std::string out;
    for (const char* p = inikey; *p; p++) {
        unsigned char c = (unsigned char)*p;
        if (isalnum(c) || c == '-' || c == '_')
            out += (char)c;
        else {
            char hex[4];
            snprintf(hex, sizeof(hex), "%%%02x", c);
            out += hex;
        }
    }
    return out;
}

// The keys RegisterFileTypes writes: an extension, or a class with its icon and verb keys.
bool IsClassKeyOfOurs(const std::string& key)
{
    if (key.empty() || key.size() > 255)
        return false;
    size_t cut = key.find('\\');
    std::string head = key.substr(0, cut);
    if (head.empty())
        return false;
    if (head[0] == '.')
        return cut == std::string::npos;
    if (cut == std::string::npos)
        return true;
    static const char* const tails[] = {"DefaultIcon", "Shell", "Shell\\open", "Shell\\open\\command",
                                        "Shell\\edit", "Shell\\edit\\command"};
    std::string tail = key.substr(cut + 1);
    for (const char* t : tails)
        if (_stricmp(tail.c_str(), t) == 0)
            return true;
    return false;
}

bool IsBackupOf(const std::string& backup, const std::string& path)
{
    size_t n = path.size() + strlen(BACKUP_SUFFIX);
    return backup.size() >= n && _strnicmp(backup.c_str(), path.c_str(), path.size()) == 0 &&
           _strnicmp(backup.c_str() + path.size(), BACKUP_SUFFIX, strlen(BACKUP_SUFFIX)) == 0 &&
           (backup.size() == n || IsNumber(backup.substr(n)));
}

// The folder rule as the removal applies it: usable, and stored in its normalised form.
bool IsUsableRecordedFolder(const std::string& folder)
{
    STRING normalised;
    return InstallFolderRefusal(folder.c_str(), &normalised) == FOLDER_USABLE && normalised == folder.c_str();
}

// ---- undoing -----------------------------------------------------------------------------------------------

struct UNDOCOUNT {
    int Undone = 0;
    int Failed = 0;
};

void UndoClassKey(const JOURNALRECORD& r, UNDOCOUNT& count)
{
    const std::string& key = r.Fields[0];
    if (r.Fields[1] == "0") {
        // Made by the run: it goes unless something else has been put below it since.
        LONG rc = RegDeleteKeyA(HKEY_CLASSES_ROOT, key.c_str());
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
            Logit("SETUP::Journal class key %s stays (%ld)\n", key.c_str(), (long)rc);
        else
            count.Undone++;
        return;
    }
    HKEY h = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_SET_VALUE, &h) != ERROR_SUCCESS) {
        count.Failed++;
        return;
    }
    std::string data;
    LONG rc;
    if (r.Fields[2] == "-")
        rc = RegDeleteValueA(h, "");
    else if (Unhex(r.Fields[3], &data))
        rc = RegSetValueExA(h, "", 0, (DWORD)atol(r.Fields[2].c_str()), reinterpret_cast<const BYTE*>(data.data()),
                            (DWORD)data.size());
    else
        rc = ERROR_INVALID_DATA;
    RegCloseKey(h);
    if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND)
        count.Undone++;
    else
        count.Failed++;
}

// The uninstall key as the values after the 'U' record say it was.
void UndoUninstallKey(const std::vector<JOURNALRECORD>& records, size_t at, UNDOCOUNT& count)
{
    const std::string& inikey = records[at].Fields[0];
    std::string path = std::string(UNINSTALL_ROOT) + "\\" + inikey;
    if (records[at].Fields[1] == "0") {
        LONG rc = SHDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str());
        if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND)
            count.Undone++;
        else
            count.Failed++;
        return;
    }
    HKEY h = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_SET_VALUE, nullptr, &h,
                        nullptr) != ERROR_SUCCESS) {
        count.Failed++;
        return;
    }
    // What the run added goes; what it changed comes back.
    std::vector<std::string> names;
    char name[16384];
    for (DWORD i = 0;; i++) {
        DWORD n = sizeof(name);
        if (RegEnumValueA(h, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.push_back(std::string(name, n));
    }
    for (const std::string& n : names)
        RegDeleteValueA(h, n.c_str());
    for (size_t i = at + 1; i < records.size() && records[i].Kind == 'V'; i++) {
        std::string value, data;
        if (!Unhex(records[i].Fields[0], &value) || !Unhex(records[i].Fields[2], &data) ||
            RegSetValueExA(h, value.c_str(), 0, (DWORD)atol(records[i].Fields[1].c_str()),
                           reinterpret_cast<const BYTE*>(data.data()), (DWORD)data.size()) != ERROR_SUCCESS)
            count.Failed++;
    }
    RegCloseKey(h);
    count.Undone++;
}

// Every record backwards. Each step looks at what is there now, so a run cut off while undoing is undone
// again by the next without harm. Deletions are confined to the outermost folder the run made for the
// installation folder, or else the installation folder itself.
UNDOCOUNT UndoRecords(const std::vector<JOURNALRECORD>& records, const STRING& installdir)
{
    UNDOCOUNT count;
    STRING root = installdir;
    for (const JOURNALRECORD& r : records)
        if (r.Kind == 'F' && FolderWithin(installdir, r.Fields[0].c_str())) {
            root = r.Fields[0].c_str();
            break;
        }
    for (size_t k = records.size(); k-- > 0;) {
        const JOURNALRECORD& r = records[k];
        switch (r.Kind) {
        case 'F': {
            const char* folder = r.Fields[0].c_str();
            if (!Exists(folder))
                break;
            // One that is not empty (a user's own file in it) stays; one that holds only files going at the
            // next restart goes then, after them.
            if (DeleteConfined(root, folder))
                count.Undone++;
            else if (IsConfined(root, folder))
                MoveFileExA(folder, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
            break;
        }
        case 'C': {
            const char* path = r.Fields[0].c_str();
            if (!Exists(path))
                break;
            SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
            if (DeleteConfined(root, path)) {
                count.Undone++;
            } else {
                // In use (a program running from it, the removal's own copy): it goes at the next restart.
                count.Failed++;
                if (IsConfined(root, path) && MoveFileExA(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
                    Logit("SETUP::Journal %s goes at the next restart\n", path);
            }
            break;
        }
        case 'R': {
            const char* path = r.Fields[0].c_str();
            const char* backup = r.Fields[1].c_str();
            if (!Exists(backup))
                break;  // never moved aside, or already back
            if (!IsConfined(installdir, path) || !IsConfined(installdir, backup)) {
                Logit("SETUP::Journal %s is not put back: it does not lie in %s\n", path, installdir.Text());
                count.Failed++;
                break;
            }
            if (Exists(path))
                SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
            if (MoveFileExA(backup, path, MOVEFILE_REPLACE_EXISTING)) {
                count.Undone++;
            } else {
                // The old content stays under its backup name rather than being lost.
                Logit("SETUP::Journal %s could not be put back: %s\n", path, OSYS::GetLastErrorString().Text());
                count.Failed++;
            }
            break;
        }
        case 'H':
            UndoClassKey(r, count);
            break;
        case 'U':
            UndoUninstallKey(records, k, count);
            break;
        default:
            break;
        }
    }
    return count;
}

// The backups of a finished copy; one still in use (a program that runs from it) goes at the next restart.
void DeleteBackups(const std::vector<JOURNALRECORD>& records, const STRING& installdir)
{
    for (const JOURNALRECORD& r : records) {
        if (r.Kind != 'R')
            continue;
        const char* backup = r.Fields[1].c_str();
        if (!Exists(backup))
            continue;
        SetFileAttributesA(backup, FILE_ATTRIBUTE_NORMAL);
        if (DeleteConfined(installdir, backup))
            continue;
        if (IsConfined(installdir, backup) && MoveFileExA(backup, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
            Logit("SETUP::Journal %s goes at the next restart\n", backup);
        else
            Logit("SETUP::Journal %s stays\n", backup);
    }
}

// ---- the journal's folder ----------------------------------------------------------------------------------

// The folder, made when create says so; null when it is missing (then it holds no journal either) or cannot be
// trusted.
STRING JournalFolder(bool create)
{
    STRING folder = ShellFolder(CSIDL_COMMON_APPDATA);
    if (!folder.HasText())
        return STRING();
    folder.Strip('R', "\\");
    folder = folder || "\\Orvex Setup";
    if (!create && !Exists(folder))
        return STRING();
    if (create && !CreateFolderWithSecurity(folder, SEC_ADMINS_ONLY) && GetLastError() != ERROR_ALREADY_EXISTS) {
        Logit("SETUP::Journal folder %s cannot be made: %s\n", folder.Text(), OSYS::GetLastErrorString().Text());
        return STRING();
    }
    // Made before by somebody else (a user may make folders there): not trusted with what the next elevated
    // run follows.
    OSHANDLE handle = OpenPlainFolder(folder);
    if (!handle) {
        Logit("SETUP::Journal folder %s is not a plain folder: not used\n", folder.Text());
        return STRING();
    }
    bool trusted = HasAdministratorOwner(handle);
    CloseHandle((HANDLE)handle);
    if (!trusted) {
        Logit("SETUP::Journal folder %s was made by somebody without administrator rights: not used\n",
              folder.Text());
        return STRING();
    }
    return folder;
}

// A journal that is done with, and its folder with it when no other journal is left there.
void DeleteJournal(const STRING& path)
{
    if (DeleteFileA(path))
        RemoveJournalFolderIfEmpty();
    else
        Logit("SETUP::Journal %s stays: %s\n", path.Text(), OSYS::GetLastErrorString().Text());
}

// Reads the whole journal through its handle.
bool ReadAll(HANDLE h, std::string* text)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size) || size.QuadPart > JOURNAL_LIMIT)
        return false;
    text->resize((size_t)size.QuadPart);
    size_t done = 0;
    while (done < text->size()) {
        DWORD got = 0;
        DWORD want = (DWORD)std::min<size_t>(text->size() - done, 1 << 20);
        if (!ReadFile(h, &(*text)[done], want, &got, nullptr) || got == 0)
            return false;
        done += got;
    }
    return true;
}

// ---- lines -------------------------------------------------------------------------------------------------

// What opens a journal line: the CRC-32 of its body as 8 lower-case hex digits.
void BodyChecksum(const char* body, size_t size, char (&digits)[8])
{
    static const char hex[] = "0123456789abcdef";
    unsigned long crc = crc32(0L, reinterpret_cast<const Bytef*>(body), (uInt)size);
    for (int i = 7; i >= 0; i--, crc >>= 4)
        digits[i] = hex[crc & 15];
}

// "<checksum> <body>\n", the body the kind and each field after a tab. Built in place: a copy writes one per new
// file.
void AppendJournalLine(std::string& out, const JOURNALRECORD& record)
{
    size_t start = out.size();
    out.append(9, ' ');
    out += record.Kind;
    for (const std::string& f : record.Fields) {
        out += '\t';
        out += f;
    }
    char digits[8];
    BodyChecksum(out.data() + start + 9, out.size() - start - 9, digits);
    out.replace(start, 8, digits, 8);
    out += '\n';
}

} // namespace

std::string JournalLine(const JOURNALRECORD& record)
{
    std::string line;
    AppendJournalLine(line, record);
    return line;
}

bool ParseJournal(const std::string& text, const STRING& inikey, std::vector<JOURNALRECORD>* records,
                  std::string* why)
{
    records->clear();
    auto fail = [&](const std::string& reason, size_t line) {
        records->clear();
        *why = reason + " (line " + std::to_string(line) + ")";
        return false;
    };
    if (text.empty() || text.back() != '\n')
        return fail("cut short", 0);
    std::string installdir;
    bool committed = false;
    size_t line = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        std::string l = text.substr(at, end - at);
        at = end + 1;
        line++;
        if (l.size() < 10 || l[8] != ' ')
            return fail("no record", line);
        std::string body = l.substr(9);
        char crc[8];
        BodyChecksum(body.data(), body.size(), crc);
        if (l.compare(0, 8, crc, 8) != 0)
            return fail("checksum", line);
        JOURNALRECORD r;
        r.Kind = body[0];
        if (body.size() > 1) {
            if (body[1] != '\t')
                return fail("no record", line);
            size_t p = 2;
            for (;;) {
                size_t t = body.find('\t', p);
                r.Fields.push_back(body.substr(p, t == std::string::npos ? std::string::npos : t - p));
                if (t == std::string::npos)
                    break;
                p = t + 1;
            }
        }
        size_t fields = r.Fields.size();
        if (committed)
            return fail("a record after the end", line);
        if (line == 1) {
            if (r.Kind != 'J' || fields != 2 || r.Fields[0] != inikey.Text())
                return fail("not a journal of this product", line);
            installdir = r.Fields[1];
            if (!IsUsableRecordedFolder(installdir))
                return fail("installation folder refused", line);
            records->push_back(r);
            continue;
        }
        bool ok;
        switch (r.Kind) {
        case 'F':
            ok = fields == 1 && (FolderWithin(r.Fields[0].c_str(), installdir.c_str()) ||
                                 (FolderWithin(installdir.c_str(), r.Fields[0].c_str()) &&
                                  IsUsableRecordedFolder(r.Fields[0])));
            break;
        case 'C':
            ok = fields == 1 && FolderWithin(r.Fields[0].c_str(), installdir.c_str()) &&
                 !SameFolder(r.Fields[0].c_str(), installdir.c_str());
            break;
        case 'R':
            ok = fields == 2 && FolderWithin(r.Fields[0].c_str(), installdir.c_str()) &&
                 !SameFolder(r.Fields[0].c_str(), installdir.c_str()) && IsBackupOf(r.Fields[1], r.Fields[0]);
            break;
        case 'S':
        case 'K':
            ok = fields == 0;
            committed = r.Kind == 'K';
            break;
        case 'H':
            ok = fields == 4 && IsClassKeyOfOurs(r.Fields[0]) && (r.Fields[1] == "0" || r.Fields[1] == "1") &&
                 (r.Fields[2] == "-" || IsNumber(r.Fields[2]));
            break;
        case 'U':
            ok = fields == 2 && r.Fields[0] == inikey.Text() && (r.Fields[1] == "0" || r.Fields[1] == "1");
            break;
        case 'V':
            ok = fields == 3 && (records->back().Kind == 'U' || records->back().Kind == 'V') &&
                 IsNumber(r.Fields[1]);
            break;
        default:
            ok = false;
        }
        if (!ok)
            return fail(std::string("record ") + r.Kind + " refused", line);
        records->push_back(r);
    }
    return true;
}

STRING JournalPath(const STRING& inikey, bool create)
{
    if (!inikey.HasText() || !IsUsableProductKey(inikey))
        return STRING();
    STRING folder = JournalFolder(create);
    if (!folder.HasText())
        return STRING();
    return folder || "\\" || STRING(FileNameOfKey(inikey).c_str()) || ".journal";
}

// ---- the copy's journal ------------------------------------------------------------------------------------

COPYJOURNAL::~COPYJOURNAL()
{
    if (!Records.empty() || File)
        Commit();
}

bool COPYJOURNAL::Begin(const STRING& inikey, const STRING& installdir)
{
    InstallFolder = installdir;
    Records.clear();
    JOURNALRECORD header{'J', {inikey.HasText() ? inikey.Text() : "", installdir.Text()}};
    Records.push_back(header);
    if (!inikey.HasText() || CfgInt(SetupCfg, "NoJournal") != 0) {
        Logit("SETUP::Journal in memory only\n");
        return true;
    }
    // Write-through: a record is on the disk before the change it announces is made. The folder goes when the
    // last journal in it goes, so another product's run may remove it, empty, between its making and the
    // journal's: then it is made again.
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 3 && h == INVALID_HANDLE_VALUE; attempt++) {
        Path = JournalPath(inikey, true);
        if (!Path.HasText())
            return true;
        // One left by a run that ended before this one started is followed first (the run's start did it
        // already, unless it could not see the file then); one being written means a second copy beside ours.
        if (Exists(Path) && RepairInterruptedRun(inikey) == REPAIR_BUSY) {
            Path = STRING();
            return false;
        }
        h = (HANDLE)OpenPlainFileForWriting(Path, SAFEOPEN_NEW, FILE_FLAG_WRITE_THROUGH);
        if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_PATH_NOT_FOUND)
            break;
    }
    if (h == INVALID_HANDLE_VALUE) {
        Logit("SETUP::Journal %s cannot be made (%s): in memory only\n", Path.Text(),
              OSYS::GetLastErrorString().Text());
        Path = STRING();
        return true;
    }
    File = (OSHANDLE)h;
    std::string line = JournalLine(header);
    DWORD written = 0;
    if (!WriteFile(h, line.data(), (DWORD)line.size(), &written, nullptr) || written != line.size()) {
        Logit("SETUP::Journal %s cannot be written: in memory only\n", Path.Text());
        Close(true);
        return true;
    }
    Logit("SETUP::Journal %s started\n", Path.Text());
    return true;
}

void COPYJOURNAL::Add(JOURNALRECORD record)
{
    if (File) {
        AppendJournalLine(Pending, record);
        if (!Batching)
            Flush();
    }
    Records.push_back(std::move(record));
}

void COPYJOURNAL::Flush()
{
    if (File && !Pending.empty()) {
        DWORD written = 0;
        if (!WriteFile((HANDLE)File, Pending.data(), (DWORD)Pending.size(), &written, nullptr) ||
            written != Pending.size()) {
            // Going on without a record on disk would leave a change the next run cannot undo: the file goes,
            // and with it any claim that a killed run is repaired.
            Logit("SETUP::Journal %s cannot be written (%s): in memory only from here\n", Path.Text(),
                  OSYS::GetLastErrorString().Text());
            Close(true);
        }
    }
    Pending.clear();
}

void COPYJOURNAL::BeforeNewFiles(const std::vector<std::string>& targets)
{
    Batching = true;
    Records.reserve(Records.size() + targets.size());
    std::string path, key;
    for (const std::string& target : targets) {
        path = target;
        std::replace(path.begin(), path.end(), '/', '\\');
        if (!path.empty() && path.back() == '\\') {
            while (!path.empty() && path.back() == '\\')
                path.pop_back();
            NoteFolders(STRING(path.c_str()));
            continue;
        }
        size_t slash = path.rfind('\\');
        if (slash == std::string::npos || slash == 0)
            continue;
        key = Lower(path.c_str());
        std::string folderkey = key.substr(0, slash);
        // A folder that exists already may hold any of its files: those are looked at one by one.
        bool made = MadeFolders.count(folderkey) != 0;
        if (!made && !KnownFolders.count(folderkey)) {
            NoteFolders(STRING(path.substr(0, slash).c_str()));
            made = MadeFolders.count(folderkey) != 0;
        }
        if (!made || Written.count(key) || !Announced.insert(key).second)
            continue;
        Add({'C', {path}});
    }
    Batching = false;
    Flush();
}

void COPYJOURNAL::NoteFolders(const STRING& path)
{
    if (!path.HasText())
        return;
    std::string key = Lower(path);
    if (KnownFolders.count(key))
        return;
    int cut = path.Length() - 1;
    while (cut >= 0 && path[cut] != '\\')
        cut--;
    // Below a folder this run makes nothing is there yet: no need to ask the file system.
    bool parentmade = cut > 2 && MadeFolders.count(key.substr(0, (size_t)cut));
    if (!parentmade && Exists(path)) {
        KnownFolders.insert(key);
        return;
    }
    if (cut > 2)
        NoteFolders(path.Left(cut));
    KnownFolders.insert(key);
    MadeFolders.insert(key);
    Add({'F', {path.Text()}});
}

void COPYJOURNAL::BeforeFolder(const STRING& folder)
{
    STRING path = folder;
    path.Replace("/", "\\");
    path.Strip('R', "\\");
    NoteFolders(path);
}

bool COPYJOURNAL::BeforeFile(const STRING& target)
{
    // The key is the path with backslashes, lower case.
    std::string key = Lower(target);
    std::replace(key.begin(), key.end(), '/', '\\');
    // Announced by BeforeNewFiles and not written yet: nothing more to record.
    if (Announced.count(key) && Written.insert(key).second)
        return true;
    STRING path = target;
    path.Replace("/", "\\");
    int cut = path.Length() - 1;
    while (cut >= 0 && path[cut] != '\\')
        cut--;
    STRING folder = cut > 0 ? path.Left(cut) : STRING("");
    NoteFolders(folder);
    // In a folder this run made, only what the run wrote itself can be there already. The folder's key is the
    // start of the file's.
    bool fresh = cut > 0 && MadeFolders.count(key.substr(0, (size_t)cut)) && !Written.count(key);
    Written.insert(key);
    if (fresh || !Exists(path)) {
        Add({'C', {path.Text()}});
        return true;
    }
    for (int n = 0; n < 1000; n++) {
        STRING backup = path || BACKUP_SUFFIX;
        if (n > 0)
            backup.AppendFormat("%d", n);
        if (Exists(backup))
            continue;
        Add({'R', {path.Text(), backup.Text()}});
        // A move keeps the content, the attributes and the times, and costs no copy.
        if (MoveFileA(path, backup))
            return true;
        if (GetLastError() == ERROR_FILE_NOT_FOUND) {
            // Gone meanwhile: the entry makes it anew.
            Add({'C', {path.Text()}});
            return true;
        }
        Logit("SETUP::Journal %s cannot be moved aside: %s\n", path.Text(), OSYS::GetLastErrorString().Text());
        return false;
    }
    Logit("SETUP::Journal no backup name is free for %s\n", path.Text());
    return false;
}

void COPYJOURNAL::ServiceStopped() { Add({'S', {}}); }

void COPYJOURNAL::BeforeClassKey(const STRING& subkey)
{
    // The key and each key above it, outermost first, each as it is before the run touches it.
    std::string full = subkey.Text();
    for (size_t cut = 0; cut != std::string::npos;) {
        cut = full.find('\\', cut + 1);
        std::string key = full.substr(0, cut);
        if (!ClassKeys.insert(Lower(key.c_str())).second)
            continue;
        HKEY h = nullptr;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) {
            Add({'H', {key, "0", "-", ""}});
            continue;
        }
        DWORD type = 0, size = 0;
        std::string data;
        LONG rc = RegQueryValueExA(h, "", nullptr, &type, nullptr, &size);
        if (rc == ERROR_SUCCESS) {
            data.resize(size);
            rc = RegQueryValueExA(h, "", nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &size);
            data.resize(size);
        }
        RegCloseKey(h);
        if (rc == ERROR_SUCCESS)
            Add({'H', {key, "1", std::to_string(type), Hex(data.data(), data.size())}});
        else
            Add({'H', {key, "1", "-", ""}});
    }
}

void COPYJOURNAL::BeforeUninstallKey(const STRING& inikey)
{
    std::string path = std::string(UNINSTALL_ROOT) + "\\" + inikey.Text();
    HKEY h = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) {
        Add({'U', {inikey.Text(), "0"}});
        return;
    }
    DWORD count = 0, namemax = 0, datamax = 0;
    RegQueryInfoKeyA(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &namemax, &datamax, nullptr,
                     nullptr);
    Add({'U', {inikey.Text(), "1"}});
    std::vector<char> name(namemax + 2);
    std::vector<BYTE> data(datamax + 2);
    for (DWORD i = 0;; i++) {
        DWORD n = (DWORD)name.size(), d = (DWORD)data.size(), type = 0;
        LONG rc = RegEnumValueA(h, i, name.data(), &n, nullptr, &type, data.data(), &d);
        if (rc == ERROR_MORE_DATA) {
            // Grown since it was measured.
            name.resize(name.size() * 2 + 256);
            data.resize(data.size() * 2 + 4096);
            i--;
            continue;
        }
        if (rc != ERROR_SUCCESS)
            break;
        Add({'V', {Hex(name.data(), n), std::to_string(type), Hex(data.data(), d)}});
    }
    RegCloseKey(h);
}

void COPYJOURNAL::Close(bool remove)
{
    if (File) {
        CloseHandle((HANDLE)File);
        File = nullptr;
        if (remove && Path.HasText())
            DeleteJournal(Path);
    }
}

void COPYJOURNAL::Commit()
{
    // Once this record is on the disk the copy counts as done: a run cut off below only leaves backups,
    // which the next run removes instead of undoing the copy.
    Add({'K', {}});
    DeleteBackups(Records, InstallFolder);
    Close(true);
    Records.clear();
}

void COPYJOURNAL::Undo()
{
    UNDOCOUNT count = UndoRecords(Records, InstallFolder);
    Logit("SETUP::COPYJOURNAL undone: %d actions, %d not put back\n", count.Undone, count.Failed);
    // What could not be put back is logged and stays as it is (an old file under its backup name): a journal
    // kept for it would be followed again after a later copy into the same folder had succeeded.
    Close(true);
    Records.clear();
}

// ---- the next run ------------------------------------------------------------------------------------------

REPAIRRESULT RepairInterruptedRun(const STRING& inikey, bool removing)
{
    STRING path = JournalPath(inikey);
    if (!path.HasText() || !Exists(path))
        return REPAIR_NOTHING;
    // Its writer holds it open for writing while it runs.
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_SHARING_VIOLATION) {
            Logit("SETUP::Journal %s is being written by another run\n", path.Text());
            return REPAIR_BUSY;
        }
        Logit("SETUP::Journal %s cannot be opened: %s\n", path.Text(), OSYS::GetLastErrorString().Text());
        return REPAIR_DAMAGED;
    }
    std::string text, why = "unreadable";
    std::vector<JOURNALRECORD> records;
    bool ok = IsPlainFileHandle((OSHANDLE)h) && ReadAll(h, &text) && ParseJournal(text, inikey, &records, &why);
    CloseHandle(h);
    if (!ok) {
        // Kept for whoever looks into it, and out of the way of the next run.
        STRING aside = path || ".damaged";
        MoveFileExA(path, aside, MOVEFILE_REPLACE_EXISTING);
        Logit("SETUP::Journal %s is not followed: %s; kept as %s\n", path.Text(), why.c_str(), aside.Text());
        return REPAIR_DAMAGED;
    }
    STRING installdir(records[0].Fields[1].c_str());
    bool committed = records.back().Kind == 'K';
    REPAIRRESULT result;
    if (committed) {
        DeleteBackups(records, installdir);
        Logit("SETUP::Journal the interrupted run into %s had finished: its backups removed\n", installdir.Text());
        result = REPAIR_FINISHED;
    } else {
        UNDOCOUNT count = UndoRecords(records, installdir);
        Logit("SETUP::Journal the interrupted run into %s was undone: %d actions, %d not put back\n",
              installdir.Text(), count.Undone, count.Failed);
        // An old file that could not be put back (the removal runs from the folder) is of no more use to a
        // removal, which takes the product away anyway.
        if (removing && count.Failed)
            DeleteBackups(records, installdir);
        for (const JOURNALRECORD& r : records) {
            if (r.Kind != 'S')
                continue;
            // The service it stopped runs again from what is back in place.
            FILENAME service(installdir, "service.exe");
            if (service.Exists() && OSYS::GetOSType() >= 1) {
                OSYS::StartProgramExitCode(service, "/START", installdir, "Orvex Service-Control");
                Logit("SETUP::Journal Application Service was restarted\n");
            }
            break;
        }
        result = REPAIR_UNDONE;
    }
    DeleteJournal(path);
    return result;
}

void RemoveJournalFolderIfEmpty()
{
    // Only the folder checked as ours; a folder that holds anything (another product's journal) stays.
    STRING folder = JournalFolder(false);
    if (folder.HasText() && RemoveDirectoryA(folder))
        Logit("SETUP::Journal folder %s removed: no journal left in it\n", folder.Text());
}

bool RepairBeforeRun(const STRING& inikey, const STRING& appname, const STRING& title, bool removing)
{
    REPAIRRESULT result = RepairInterruptedRun(inikey, removing);
    int text = result == REPAIR_UNDONE ? 2971 : result == REPAIR_DAMAGED ? 2972 : result == REPAIR_BUSY ? 2973 : 0;
    if (text && !Unattended()) {
        STRING message = SubstituteProgram(OSYS::GetStringFromResource(text), appname);
        if (result == REPAIR_UNDONE)
            InfoMsgBox(nullptr, title, message);
        else
            ErrorMsgBox(nullptr, title, message);
    }
    return result != REPAIR_BUSY;
}

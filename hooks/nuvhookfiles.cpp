/*
 * Gives the product hooks their text substitutions, whole-file rewrites, verified backups and
 * folder checks. RewriteFolderReferences loads a file, lets ReplaceFolderReferences edit the text
 * in memory and hands the result to RewriteFile only when something changed. RewriteFile and
 * BackupFile both work beside the file concerned, one through a temporary file and a rename, the
 * other through a copy that is read back. The folder checks delete nothing themselves: they
 * normalise the name, test it and log the verdict, and the caller acts on it.
 */
#include "hooks/nuvhookfiles.h"

#include "core/win.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/asuser.h"
#include "core/osys_win32.h"
#include "core/osysfile.h"
#include "core/registry.h"
#include "frame/orvex.h"
#include "frame/runmode.h"

namespace {

// Lengths are compared first, and two empty contents count as equal without memcmp, which must not
// be given a null pointer even for length 0.
bool SameBytes(const BINARY& a, const BINARY& b)
{
    if (a.StrLen != b.StrLen)
        return false;
    return a.StrLen == 0 || memcmp(a.Buffer, b.Buffer, (size_t)a.StrLen) == 0;
}

} // namespace

// ---- texts -------------------------------------------------------------------------------------------------

int ReplaceFolderReferences(STRING& text, const char* key, const char* oldfolder, const char* replacement)
{
    if (!text.HasText() || !key || !oldfolder || !replacement)
        return 0;
    std::string pattern(key);
    std::string folder(oldfolder);
    // Separators go from the end because the match below tests the one after the folder itself:
    // with 'D:\Old\' kept whole, 'D:\Old"' would be missed.
    while (!folder.empty() && IsSeparator(folder.back()))
        folder.pop_back();
    if (folder.empty())
        return 0;  // a bare key would match every folder
    pattern += folder;
    const char* src = text.Buffer;
    size_t len = (size_t)text.StrLen, plen = pattern.size(), rlen = strlen(replacement);
    std::string out;
    out.reserve(len);
    int count = 0;
    size_t i = 0;
    while (i < len) {
        // The strict comparison leaves room for one more character, so src[i + plen] stays inside
        // the text; a reference that ends exactly at the end of the text is therefore not
        // replaced.
        if (i + plen < len && SameTextAt(src + i, pattern.c_str(), plen)) {
            char next = src[i + plen];
            if (IsSeparator(next) || next == '"') {
                out.append(replacement, rlen);
                // Only the pattern is skipped; the separator or quote after it is copied by the
                // next round. With key 'Path="' and folder 'D:\Old', plen is 12. As the output is
                // built apart, a replacement that contains the pattern is not matched again.
                i += plen;
                count++;
                continue;
            }
        }
        out.push_back(src[i]);
        i++;
    }
    if (count)
        text.Make((STRING_SIZE_T)out.size(), out.data());
    return count;
}

BINARY TextFileBytes(const char* text)
{
    // The text must come with bare "\n": "a\nb" gives 4 bytes, while a "\r\n" already in it would
    // get a second "\r". Null gives an empty result.
    std::string out;
    for (const char* p = text ? text : ""; *p; p++) {
        if (*p == '\n')
            out.push_back('\r');
        out.push_back(*p);
    }
    BINARY b;
    b.Make((STRING_SIZE_T)out.size(), out.data());
    return b;
}

STRING FormatWithText(const char* format, const char* arg)
{
    std::string out;
    bool used = false;
    for (const char* p = format ? format : ""; *p; p++) {
        // Reading p[1] is in range even for a final '%', since it then meets the terminating zero.
        // "100%% of %s" with "D:\x" gives "100% of D:\x"; a second "%s" stays as written, and the
        // inserted argument is not interpreted.
        if (p[0] == '%' && p[1] == '%') {
            out.push_back('%');
            p++;
        } else if (p[0] == '%' && p[1] == 's' && !used) {
            out.append(arg ? arg : "");
            used = true;
            p++;
        } else {
            out.push_back(*p);
        }
    }
    return STRING(out.c_str());
}

STRING SubstituteProgramDir(const char* text, const char* program, const char* dir)
{
    STRING s(text ? text : "");
    // The order matters: "$DIR" is replaced last, so a folder whose name contains "$PROGRAM" is
    // inserted unchanged.
    s.Replace("$PROGRAM", program ? program : "", true);
    s.Replace("$DIR", dir ? dir : "", true);
    return s;
}

// ---- files -------------------------------------------------------------------------------------------------

bool RewriteFile(const char* path, const BINARY& content)
{
    if (!path || !*path)
        return false;
    DWORD attr = GetFileAttributesA(path);
    // A path that does not exist gives INVALID_FILE_ATTRIBUTES and passes, so the function also
    // creates new files.
    if (attr != INVALID_FILE_ATTRIBUTES && (attr & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))) {
        Logit("NUVHOOK::RewriteFile %s refused, read-only or a folder\n", path);
        return false;
    }
    FILENAME target(path);
    FILENAME dir = target.GetDir();
    char temp[MAX_PATH + 16];
    // The temporary file is made in the target's own folder so that the move at the end is a
    // rename on one volume. The unique number 0 makes the call create the file itself, hence
    // CREATE_ALWAYS below to open it again.
    if (!GetTempFileNameA(dir.HasText() ? dir.Text() : ".", "nuv", 0, temp)) {
        Logit("NUVHOOK::RewriteFile %s: no temporary file beside it\n", path);
        return false;
    }
    HANDLE h = CreateFileA(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool ok = h != INVALID_HANDLE_VALUE;
    if (ok) {
        const char* p = content.Buffer;
        size_t left = content.Buffer ? (size_t)content.StrLen : 0;
        while (ok && left > 0) {
            // Written in pieces of at most 0x100000 bytes, so 2.5 MiB takes three writes; a short
            // write ends the loop as a failure.
            DWORD chunk = left > 0x100000 ? 0x100000 : (DWORD)left, written = 0;
            ok = WriteFile(h, p, chunk, &written, nullptr) && written == chunk;
            p += written;
            left -= written;
        }
        // The call stands before "&& ok" so that flushing and closing happen after a failed write
        // too; an open handle, shared with nobody, would block both the move and the deletion.
        ok = FlushFileBuffers(h) && ok;
        ok = CloseHandle(h) && ok;
    }
    if (ok)
        ok = MoveFileExA(temp, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok)
        DeleteFileA(temp);
    Logit("NUVHOOK::RewriteFile %s, %d bytes, ok=%d\n", path, (int)content.StrLen, ok ? 1 : 0);
    return ok;
}

int RewriteFolderReferences(const char* path, const char* key, const char* oldfolder, const char* replacement)
{
    STRING text;
    if (!path || !text.Load(path, "rb"))
        return -1;
    int count = ReplaceFolderReferences(text, key, oldfolder, replacement);
    // With no match the file is not written at all and 0 is returned, which callers can tell from
    // the -1 of a failure.
    if (count && !RewriteFile(path, text))
        return -1;
    return count;
}

STRING BackupFile(const char* path, const char* backupname)
{
    if (!path || !backupname)
        return STRING();
    FILENAME source(path);
    // Read before the copy is made, so a source that changes in between fails the comparison below
    // instead of passing as a good backup.
    BINARY original;
    if (!original.Load(source, "rb"))
        return STRING();
    FILENAME dir = source.GetDir();
    STRING base(backupname), ext;
    int dot = -1;
    for (int i = 0; i < base.StrLen; i++)
        if (base[i] == '.')
            dot = i;
    // The last dot splits the name: "admin.ini.bak" gives "admin.ini" and ".bak", and n = 2 makes
    // "admin.ini.2.bak". A dot in first place starts no extension, so ".bak" stays whole and
    // becomes ".bak.2".
    if (dot > 0) {
        ext = base.Mid(dot);
        base = base.Left(dot);
    }
    // A name already taken or a copy that fails moves on to the next number, up to 999. A copy
    // that was made but does not match is removed and ends the search.
    for (int n = 1; n < 1000; n++) {
        STRING name;
        if (n == 1)
            name = backupname;
        else
            name.Format("%s.%d%s", base.Text(), n, ext.HasText() ? ext.Text() : "");
        FILENAME candidate(dir, name);
        if (candidate.Exists())
            continue;
        // Made without overwriting: a backup that appears meanwhile stays as it is.
        if (!source.CopyTo(candidate, false))
            continue;
        BINARY copy;
        if (copy.Load(candidate, "rb") && SameBytes(copy, original)) {
            Logit("NUVHOOK::BackupFile %s -> %s\n", path, candidate.Text());
            return candidate;
        }
        candidate.RemoveFile();
        break;
    }
    Logit("NUVHOOK::BackupFile %s: no backup\n", path);
    return STRING();
}

// ---- folders -----------------------------------------------------------------------------------------------

bool IsSafeMigrationSource(const char* folder)
{
    STRING n = NormaliseFolder(folder);
    bool ok = n.HasText() && !IsDriveRoot(n) && !IsSystemFolderOrParent(n);
    if (!ok)
        Logit("NUVHOOK::IsSafeMigrationSource %s refused\n", folder ? folder : "<NULL>");
    return ok;
}

bool MayOfferDataRemoval(const char* folder, const char* product)
{
    STRING n = NormaliseFolder(folder);
    bool ok = n.HasText() && product && *product && FILENAME(n).IsDirectory() && !IsDriveRoot(n) &&
              !IsLinkFolder(n) && !IsSystemFolderOrParent(n);
    if (ok) {
        // Only the last part of the path counts: for "NUV", "D:\NUV Files" passes and
        // "D:\NUV\Data" does not.
        STRING name = FILENAME(n).GetName();
        ok = name.iPos(product) >= 0;
    }
    Logit("NUVHOOK::MayOfferDataRemoval %s: %d\n", folder ? folder : "<NULL>", ok ? 1 : 0);
    return ok;
}

bool MayRemoveProgramGroup(const char* folder, const char* newgroup)
{
    STRING n = NormaliseFolder(folder);
    bool ok = n.HasText() && FILENAME(n).IsDirectory() && !IsDriveRoot(n) && !IsLinkFolder(n) &&
              !IsSystemFolderOrParent(n);
    // Refused when the new group is this folder or lies below it, because emptying the old one
    // would take the new one along. Without a new group the test is left out.
    if (ok && newgroup && *newgroup)
        ok = !FolderWithin(newgroup, n);
    Logit("NUVHOOK::MayRemoveProgramGroup %s: %d\n", folder ? folder : "<NULL>", ok ? 1 : 0);
    return ok;
}

// ---- registry and programs ---------------------------------------------------------------------------------

void ResetRexxGlobalScbs(const char* key)
{
    // A key that cannot be opened or created is passed over silently; the setting is not worth
    // stopping a run for.
    REGISTRY rexx(reinterpret_cast<REGKEY>(HKEY_CURRENT_USER), key, nullptr, REGISTRY_CREATE);
    if (rexx.IsOpen())
        rexx.Write("GlobalSCBs", (uint32_t)0);
}

void LaunchProgram(const char* folder, const char* program)
{
    FILENAME exe(folder, program);
    // Nobody watches a run of that kind; and the product is the user's, not to run with our rights.
    if (Unattended()) {
        Logit("NUVHOOK::LaunchProgram %s not started: an unattended run\n", exe.Text());
        return;
    }
    StartAsSignedInUser(exe, nullptr, folder, SW_SHOW);
    Logit("NUVHOOK::LaunchProgram %s\n", exe.Text());
}

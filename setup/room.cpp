/*
 * Weighs the bytes the payload will write against the free space of the target drive. EnoughRoom
 * asks PayloadNeed for one figure and FreeSpace for the other, and turns a shortfall into a
 * message box or, unattended, a run failure. Measuring an archive leaves its open reader in a
 * list, from which TakeCheckedArchive removes it by name; the list has no lock, so measuring and
 * taking must not overlap.
 */
#include "core/win.h"

#include "setup/room.h"

#include <shlwapi.h>

#include <string>
#include <vector>

#include "archive/zipreader.h"
#include "core/osysfile.h"
#include "frame/orvex.h"
#include "frame/runmode.h"
#include "lang/resource.h"
#include "setup/install.h"
#include "setup/main.h"
#include "setup/setupcfg.h"
#include "setup/setupdialog.h"

namespace {

struct CHECKEDARCHIVE {
    std::string name;
    std::unique_ptr<ZIPREADER> reader;
};
// Set by the room check on the wizard's thread, taken by the copy's thread, which starts after it.
std::vector<CHECKEDARCHIVE> CheckedArchives;

uint64_t ArchiveNeed(const char* archive)
{
    // The returned reader is a temporary destroyed right here, so the list never holds two entries
    // for one name.
    TakeCheckedArchive(archive);  // an earlier check's reader gives way
    std::unique_ptr<ZIPREADER> reader(new ZIPREADER);
    if (!reader->Open(archive))
        return 0;
    uint64_t bytes = reader->TotalSize();  // folder entries hold no data
    CheckedArchives.push_back({archive, std::move(reader)});
    return bytes;
}

uint64_t FileBytes(const char* path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return 0;
    // Widened before the shift: a high part of 1 and a low part of 0 give 4294967296 bytes.
    return (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

} // namespace

std::unique_ptr<ZIPREADER> TakeCheckedArchive(const char* name)
{
    for (auto it = CheckedArchives.begin(); it != CheckedArchives.end(); ++it) {
        if (it->name == name) {
            // Moved out first, since erasing destroys the entry and invalidates the iterator.
            std::unique_ptr<ZIPREADER> reader = std::move(it->reader);
            CheckedArchives.erase(it);
            return reader;
        }
    }
    return nullptr;
}

uint64_t PayloadNeed()
{
    uint64_t bytes = ArchiveNeed("setup.fil");
    if (FILENAME("custom.fil").Exists())
        bytes += ArchiveNeed("custom.fil");
    for (const STRING& field : ListFields(CfgValue(SetupCfg, "CopyToDest").IfNull(STRING("")), true))
        if (IsPlainRelativeName(field))
            bytes += FileBytes(field);
    return bytes;
}

bool FreeSpace(const STRING& folder, uint64_t* bytes)
{
    STRING dir = folder;
    for (int depth = 0; depth < 64 && dir.HasText(); depth++) {
        ULARGE_INTEGER free;
        DWORD attributes = GetFileAttributesA(dir);
        // A plain file of that name is no folder, so the search climbs on. The call needs the
        // trailing backslash for a network share.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
            GetDiskFreeSpaceExA(STRING(dir || "\\"), &free, nullptr, nullptr)) {
            *bytes = free.QuadPart;
            return true;
        }
        STRING parent = FILENAME(dir).GetDir();
        // Each round must shorten the path, so a root that is its own parent ends the search.
        if (parent == dir || parent.Length() >= dir.Length())
            break;
        dir = parent;
    }
    return false;
}

STRING SizeText(uint64_t bytes)
{
    char text[64] = "";
    StrFormatByteSize64A(static_cast<LONGLONG>(bytes), text, sizeof(text));
    return STRING(text);
}

bool EnoughRoom(SETUPDIALOGBOX* wizard, const STRING& folder)
{
    // Measured even if the drive then cannot be asked, so the copy still finds the opened readers.
    uint64_t needed = PayloadNeed(), free = 0;
    if (!FreeSpace(folder, &free)) {
        Logit("SETUP::EnoughRoom no drive to ask for %s\n", folder.Text());
        return true;
    }
    Logit("SETUP::EnoughRoom %s: %llu bytes needed, %llu free\n", folder.Text(), (unsigned long long)needed,
          (unsigned long long)free);
    if (needed <= free)
        return true;
    if (wizard->Unattended) {
        SetRunFailure(EXIT_DIRECTORY);
        return false;
    }
    STRING text = OSYS::GetStringFromResource(IDS_ERR_NOROOM);
    text = Substitute(Substitute(Substitute(text, "$DIR", folder), "$NEEDED", SizeText(needed)), "$FREE",
                      SizeText(free));
    ErrorMsgBox(wizard->Hwnd(), wizard->GetText(), text);
    return false;
}

// UNZIPPER: the copy engine's view of a payload archive.
#include "archive/unzipper.h"

#include "core/osys_win32.h"
#include "core/win.h"
#include "frame/orvex.h"
#include "lang/resource.h"
#include "archive/zipreader.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

inline unsigned char Fold(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

// One "[...]" set at p (just after '['); returns the position after ']' or null when the set is
// unterminated. *hit tells whether c belongs to it.
const char* MatchSet(const char* p, unsigned char c, bool* hit) {
    bool negate = (*p == '!' || *p == '^');
    if (negate) p++;
    bool in = false;
    bool first = true;
    while (*p && (*p != ']' || first)) {
        unsigned char lo = Fold(static_cast<unsigned char>(*p));
        unsigned char hi = lo;
        if (p[1] == '-' && p[2] && p[2] != ']') {
            hi = Fold(static_cast<unsigned char>(p[2]));
            p += 3;
        } else {
            p++;
        }
        if (Fold(c) >= lo && Fold(c) <= hi) in = true;
        first = false;
    }
    if (*p != ']') return nullptr;
    *hit = in != negate;
    return p + 1;
}

// Splits a list into its non-empty "|" fields.
std::vector<std::string> Fields(const STRING& list) {
    std::vector<std::string> out;
    const char* t = list.Text();
    if (!t) return out;
    std::string all(t);
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find('|', start);
        if (end == std::string::npos) end = all.size();
        if (end > start) out.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// The part number part (0, 1 ...) of a field split at ";", empty when absent.
std::string Part(const std::string& field, int part) {
    size_t start = 0;
    for (int i = 0; i < part; i++) {
        size_t semi = field.find(';', start);
        if (semi == std::string::npos) return std::string();
        start = semi + 1;
    }
    size_t end = field.find(';', start);
    return field.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Existence of the literal path: FILENAME would expand shell strings such as "%USERNAME%" inside an
// entry name and so look at another file than the one that is written.
bool PathExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool EqualNoCase(const std::string& a, const char* b) {
    size_t n = strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; i++)
        if (Fold(static_cast<unsigned char>(a[i])) != Fold(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// The question's printf text with its one "%s" filled. The text comes from a language library, so only
// "%s" (the first) and "%%" are taken as conversions; anything else stays as it is.
std::string FillQuestion(const char* format, const std::string& value) {
    std::string out;
    bool filled = false;
    for (const char* p = format ? format : ""; *p; p++) {
        if (p[0] == '%' && p[1] == 's' && !filled) {
            out += value;
            filled = true;
            p++;
        } else if (p[0] == '%' && p[1] == '%') {
            out += '%';
            p++;
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace

bool UNZIPPER::WildMatch(const char* pattern, const char* name) {
    if (!pattern || !name) return false;
    const char* p = pattern;
    const char* n = name;
    const char* starP = nullptr;  // where to resume the pattern after the last '*'
    const char* starN = nullptr;  // and the name position that '*' covers up to
    while (*n) {
        bool step = false;
        const char* next = p + 1;
        if (*p == '*') {
            starP = ++p;
            starN = n;
            continue;
        }
        if (*p == '?') {
            step = true;
        } else if (*p == '[') {
            bool hit = false;
            const char* after = MatchSet(p + 1, static_cast<unsigned char>(*n), &hit);
            if (after) {
                step = hit;
                next = after;
            } else {
                step = (*n == '[');  // an unterminated set is a plain '['
            }
        } else if (*p) {
            step = Fold(static_cast<unsigned char>(*p)) == Fold(static_cast<unsigned char>(*n));
        }
        if (step) {
            p = next;
            n++;
        } else if (starP) {
            p = starP;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (*p == '*') p++;
    return *p == 0;
}

UNZIPPER::UNZIPPER(STRING archive, STRING asklist, STRING protectlist, bool report)
    : UNZIPPER(nullptr, archive, asklist, protectlist, report) {}

UNZIPPER::UNZIPPER(ZIPREADER* opened, STRING archive, STRING asklist, STRING protectlist, bool report) {
    const char* path = archive.Text() ? archive.Text() : "";
    memset(Archive, 0, sizeof Archive);
    strncpy(Archive, path, sizeof Archive - 1);
    AskList = asklist.IsNull() ? STRING("") : asklist;
    AskList.Replace("\\", "/");
    ProtectList = protectlist.IsNull() ? STRING("") : protectlist;
    ProtectList.Replace("\\", "/");
    Cursor = 0;
    total = 0;
    Reader = opened ? opened : new ZIPREADER;

    // The whole path is opened, not the 259-byte copy, so that a long path cannot name another file.
    bool error = opened ? !Reader->IsOpen() : !Reader->Open(path);
    if (!error) total = static_cast<int>(Reader->TotalSize());  // the reader keeps the sum below 2^31
    Logit("UNZIPPER::UNZIPPER archive=%s entries=%d total=%d\n", path, static_cast<int>(Reader->Count()), total);
    STRING info(path);
    if (error) info = info || ": " || Reader->Error().c_str();
    if (report) Assert(!error, "error==FALSE", __FILE__, __LINE__, info.Text(), 0);
}

bool UNZIPPER::IsOpen() const { return Reader->IsOpen(); }

int UNZIPPER::Count() const { return static_cast<int>(Reader->Count()); }

UNZIPPER::~UNZIPPER() {
    delete Reader;
}

int UNZIPPER::EntryAt(int index, char* name) {
    if (!name) return 0;
    if (index < 0 || static_cast<size_t>(index) >= Reader->Count()) {
        name[0] = 0;
        return 0;
    }
    const ZIPENTRY& e = Reader->Entry(static_cast<size_t>(index));
    // Names are at most ZIP_MAX_NAME (259) bytes, so they fit the caller's 260.
    memcpy(name, e.name.c_str(), e.name.size() + 1);
    return static_cast<int>(e.size);
}

std::string UNZIPPER::NameAt(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= Reader->Count()) return std::string();
    return Reader->Entry(static_cast<size_t>(index)).name;
}

int UNZIPPER::FirstEntry(char* name) {
    Cursor = 1;
    return EntryAt(0, name);
}

int UNZIPPER::NextEntry(char* name) {
    return EntryAt(Cursor++, name);
}

int UNZIPPER::Extract(const char* name, const char* destination, int* out) {
    STRING entry(name ? name : "");
    entry.Replace("\\", "/");
    std::string dest = destination ? destination : "";
    std::string target = dest;
    if (!target.empty() && target.back() != '\\') target += '\\';
    target += entry.Text();

    // The destination's missing parent folders; the last one is made with the entry.
    std::vector<std::string> made;
    if (!dest.empty() && dest != KnownDest && !PathExists(dest)) {
        for (size_t i = 1; i < dest.size(); i++) {
            if ((dest[i] != '\\' && dest[i] != '/') || i == 2) continue;
            std::string part = dest.substr(0, i);
            if (CreateDirectoryA(part.c_str(), nullptr)) made.push_back(part);
        }
    }

    bool extract = true;
    for (const std::string& field : Fields(ProtectList)) {
        std::string pattern = Part(field, 0);
        bool wild = pattern.find_first_of("*?") != std::string::npos;
        bool match = wild ? WildMatch(pattern.c_str(), entry.Text()) : EqualNoCase(pattern, entry.Text());
        if (match && PathExists(target)) extract = false;
    }
    if (extract) {
        for (const std::string& field : Fields(AskList)) {
            if (!EqualNoCase(Part(field, 0), entry.Text())) continue;
            if (PathExists(target)) {
                std::string question = Part(field, 1);
                if (question.empty()) question = entry.Text();
                STRING format = OSYS::GetStringFromResource(IDS_OVERWRITE_QUESTION);
                STRING title = OSYS::GetStringFromResource(IDS_OVERWRITE_TITLE);
                std::string text = FillQuestion(format.Text(), question);
                extract = YesNoMsgBox(GetActiveWindow(), title.Text(), text.c_str());
            }
            break;
        }
    }

    int status = 0;
    if (extract) {
        long index = Reader->Find(entry.Text());
        if (!Reader->IsOpen()) {
            status = 1;
            Logit("UNZIPPER::Extract %s: the archive %s is not open\n", entry.Text(), Archive);
        } else if (index < 0) {
            status = 1;
            Logit("UNZIPPER::Extract %s: not in the archive %s\n", entry.Text(), Archive);
        } else if (BeforeWrite && !BeforeWrite(target.c_str())) {
            status = 1;
            Logit("UNZIPPER::Extract %s: the destination cannot be replaced\n", entry.Text());
        } else if (!Reader->Extract(static_cast<size_t>(index), dest.c_str())) {
            status = 1;
        }
        if (status != 0)
            for (auto it = made.rbegin(); it != made.rend(); ++it) RemoveDirectoryA(it->c_str());
    }
    // A failure may come from a destination that went away: look again next time.
    KnownDest = status == 0 && extract ? dest : std::string();
    if (out) *out = extract ? 1 : 0;
    Logit("UNZIPPER::Extract %s to %s, extract=%d, status=%d\n", entry.Text(), dest.c_str(), extract ? 1 : 0, status);
    return status == 0 ? 1 : 0;
}

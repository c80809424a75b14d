/*
 * Loads the key=value configuration into a table, reduces it to one language and reads values from
 * it; it also fills tokens in texts, splits and joins lists, and looks up DAO and CEAppMgr.exe in
 * the registry. ApplyLanguageKeys rewrites the table in place, so it belongs after LoadSetupCfg
 * and before the values are read. Lookups answer with a null STRING for "not there", which callers
 * keep apart from an empty text.
 */
#include "core/win.h"

#include "setup/setupcfg.h"

#include "core/osys_win32.h"
#include "core/osysfile.h"
#include "core/registry.h"
#include "core/stringarray.h"
#include "frame/orvex.h"

namespace {

// Continuation keys Key_0 .. Key_23; a higher number is a key of its own.
const int kLastContinuation = 23;

// A string value of an existing key below HKEY_LOCAL_MACHINE, cut at its first zero byte; null when the key
// or the value is missing. The key is opened for reading only, so that looking creates nothing.
STRING ReadMachineText(const char* base, const char* sub, const char* value)
{
    REGISTRY key((REGKEY)HKEY_LOCAL_MACHINE, base, sub, REGISTRY_READ);
    BINARY data;
    if (!key.IsOpen() || !key.Read(value, data) || data.IsNull())
        return STRING();
    return STRING(data.Buffer);
}

bool LibraryLoads(const char* path)
{
    DLLINTERFACE library(path);
    return library.IsLoaded();
}

// Tries the shared files folder first, then the registered path. The folder value is joined as it
// stands, so it must end in a backslash: "C:\Shared\" gives "C:\Shared\DAO\dao360.dll".
bool Dao360Present(const char* regbase)
{
    STRING shared = ReadMachineText(regbase, "Shared Tools", "SharedFilesDir");
    if (shared.HasText() && LibraryLoads(shared || "DAO\\dao360.dll"))
        return true;
    STRING path = Dao360Path(regbase);
    return path.HasText() && LibraryLoads(path);
}

} // namespace

bool LoadSetupCfg(HASH& cfg, const char* path)
{
    bool ok = cfg.Load(path);
    Logit("SETUP::LoadSetupCfg %s returns %d\n", path ? path : "<NULL>", ok ? 1 : 0);
    return ok;
}

// Works in two passes. With the suffix ".de", "Title.de" overwrites "Title" and is removed, and
// "Title.fr" is just removed; then "Title_0" and its successors are appended to "Title".
void ApplyLanguageKeys(HASH& cfg, const STRING& suffix)
{
    // An empty suffix would match every dotted key and make it its own base key.
    STRING_SIZE_T sl = suffix.HasText() ? suffix.StrLen : 0;
    STRINGARRAY keys = cfg.GetKeys();
    for (int32_t i = 0; i < keys.Count(); i++) {
        STRING key = *keys.GetItem(i);
        if (key.Pos(".") < 0)
            continue;
        if (sl > 0 && key.StrLen >= sl && key.Right(sl) == suffix) {
            // Copied before the next Get, which can insert the base key into the same table.
            STRING value = cfg.Get(key);
            cfg.Get(key.Left(key.StrLen - sl)) = value;
        }
        cfg.Remove(key);
    }

    // Listed afresh because the first pass can create base keys: "Text_0.de" has become "Text_0"
    // by now and is joined below.
    keys = cfg.GetKeys();
    for (int32_t i = 0; i < keys.Count(); i++) {
        STRING key = *keys.GetItem(i);
        if (key.Pos("_") >= 0)
            continue;
        for (int n = 0; n <= kLastContinuation; n++) {
            STRING part;
            part.Format("%s_%d", key.Text() ? key.Text() : "", n);
            // A gap does not end the run: "Key_0" and "Key_2" are joined even without "Key_1".
            if (cfg.IndexOf(part) < 0)
                continue;
            STRING more = cfg.Get(part);
            STRING& value = cfg.Get(key);
            if (value.IsNull())
                value = "";
            value.Append(more);
            cfg.Remove(part);
        }
    }
}

STRING CfgValue(HASH& cfg, const char* key)
{
    if (cfg.IndexOf(key) < 0)
        return STRING();
    return cfg.Get(key);
}

bool CfgHas(HASH& cfg, const char* key) { return !CfgValue(cfg, key).IsNull(); }

int CfgInt(HASH& cfg, const char* key, int def)
{
    STRING value = CfgValue(cfg, key);
    // An empty value is not null, so it goes through ToInt and does not yield def.
    return value.IsNull() ? def : value.ToInt();
}

STRING Substitute(const STRING& text, const char* token, const STRING& value)
{
    STRING out(text);
    out.Replace(token, value.IsNull() ? "" : value.Text(), true);
    return out;
}

// "$PROG" is also the start of "$PROGRAM": with the product "Abc", "$PROGRAM" would become
// "AbcRAM", so texts with the longer token belong to SubstituteProgram.
STRING SubstituteProg(const STRING& text, const STRING& product) { return Substitute(text, "$PROG", product); }

STRING SubstituteProgram(const STRING& text, const STRING& appname)
{
    return Substitute(text, "$PROGRAM", appname);
}

STRING SubstituteLicense(const STRING& text, const STRING& appname, const STRING& appversion)
{
    // The STRING around the name makes || join texts; between plain char pointers it would be a
    // logical or.
    STRING name = STRING(appname.IsNull() ? "" : appname.Text()) || " " || (appversion.IsNull() ? "" : appversion.Text());
    return Substitute(text, "$PROGRAM", name);
}

STRING SubstituteExtractFailure(const STRING& text, const STRING& appname, const STRING& entry)
{
    // The product name first: an entry name is data and is not searched for tokens.
    return Substitute(Substitute(text, "$PROGRAM", appname), "$FILE", entry);
}

STRING SubstituteCaption(const STRING& caption, const STRING& appname) { return Substitute(caption, "Orvex", appname); }

STRING Dao360Path(const char* regbase)
{
    STRING tools = STRING(regbase) || "\\Shared Tools";
    STRING path = ReadMachineText(tools, "dao360.dll", "Path");
    if (path.HasText())
        return path;
    path = ReadMachineText(tools, "dao350.dll", "Path");
    if (!path.HasText())
        path = ReadMachineText(tools, "DAO350", "Path");
    if (!path.HasText())
        return STRING();
    // For example, "C:\DAO\dao350.dll" becomes "C:\DAO\dao360.dll"; whether that file exists is
    // left to the caller.
    path.Replace("350.dll", "360.dll", false);
    return path;
}

bool CheckDll(const STRING& components, int ostype, const char* regbase)
{
    if (ostype < 0)
        ostype = OSYS::GetOSType();
    for (int i = 0;; i++) {
        STRING field = components.Token(i, "|");
        if (field.IsNull())
            break;
        // An empty field is skipped here, while a null one ended the loop above, so "a||dao360"
        // still reaches its last field.
        if (!field.HasText() || field != "dao360" || ostype >= 4)
            continue;
        bool present = Dao360Present(regbase);
        Logit("SETUP::CheckDll %s present=%d\n", field.Text(), present ? 1 : 0);
        if (!present)
            return false;
    }
    return true;
}

bool FindCeAppMgr(STRING& path, const char* apppaths)
{
    // The null name asks for the key's default value, where App Paths keeps the program's path.
    STRING found = ReadMachineText(apppaths, "CEAppMgr.exe", nullptr);
    // App Paths entries are often written quoted.
    if (found.StrLen >= 2 && found[0] == '"' && found[found.StrLen - 1] == '"')
        found = found.Mid(1, found.StrLen - 2);
    // Set even when the result is false, so the caller's old path is lost either way.
    path = found;
    FILENAME file(found);
    bool ok = found.HasText() && file.Exists() && !file.IsDirectory();
    Logit("SETUP::FindCeAppMgr %s ok=%d\n", found.IsNull() ? "<NULL>" : found.Text(), ok ? 1 : 0);
    return ok;
}

STRING JoinFields(const std::vector<STRING>& fields)
{
    STRING list("");
    // The separator waits until the list has text, so empty leading fields leave no trace: "",
    // "a", "b" give "a|b".
    for (const STRING& f : fields)
        list = list.HasText() ? list || "|" || f : f;
    return list;
}

std::vector<STRING> ListFields(const STRING& list, bool stripblanks)
{
    std::vector<STRING> fields;
    for (int i = 0;; i++) {
        STRING field = list.Token(i, "|");
        if (field.IsNull())
            break;
        // Stripping comes before the test for text, so a field of blanks is dropped: " a | |b"
        // gives "a" and "b".
        if (stripblanks)
            field.Strip('B', " \t");
        if (field.HasText())
            fields.push_back(field);
    }
    return fields;
}

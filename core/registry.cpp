#include "core/win.h"

#include <cstring>
#include <vector>

#include "core/osys_win32.h"
#include "core/registry.h"
#include "frame/orvex.h"

namespace {

const char* Safe(const char* text) { return text ? text : "<NULL>"; }

REGKEY RootFor(uintptr_t user)
{
    if (user == 0)
        return (REGKEY)HKEY_LOCAL_MACHINE;
    if (user == 1)
        return (REGKEY)HKEY_CURRENT_USER;
    return (REGKEY)user;
}

} // namespace

STRING REGISTRY::JoinPath(const char* basekey, const char* app)
{
    STRING path(basekey ? basekey : "");
    if (!app)
        return path;
    if (path.HasText() && path[path.StrLen - 1] != '\\')
        path.Append("\\");
    while (*app == '\\')
        app++;
    path.Append(app);
    // Only the app's trailing backslashes go; the base key's own form is kept.
    while (path.StrLen > 0 && path[path.StrLen - 1] == '\\' && strlen(app) > 0)
        path.Truncate(path.StrLen - 1);
    return path;
}

REGISTRY::REGISTRY(const char* app, const char* basekey, uintptr_t user) : hKey(nullptr), hRoot(nullptr)
{
    Open(RootFor(user), basekey, app, REGISTRY_CREATE);
    if (!hKey)
        LogitIf(2, "REGISTRY::Constructor failed for app=%s, basekey=%s, user=%d\n", Safe(app), Safe(basekey),
                (int)user);
}

REGISTRY::REGISTRY(REGKEY root, const char* basekey, const char* app, int mode) : hKey(nullptr), hRoot(nullptr)
{
    Open(root, basekey, app, mode);
    // The predefined roots fit the logged int; an opened key handle shows only its low bits.
    if (!hKey)
        LogitIf(2, "REGISTRY::Constructor failed for app=%s, basekey=%s, user=%d\n", Safe(app), Safe(basekey),
                (int)(intptr_t)root);
}

void REGISTRY::Open(REGKEY root, const char* basekey, const char* app, int mode)
{
    hRoot = root;
    KeyPath = JoinPath(basekey, app);
    // An unresolved placeholder is no key name: creating a key "<ownfile>" would put the caller's
    // settings in the wrong place and report success.
    if (app && app[0] == '<') {
        Assert(0, "app[0]!='<'", __FILE__, __LINE__, app, 0);
        return;
    }
    HKEY h = nullptr;
    LONG rc;
    switch (mode) {
    case REGISTRY_READ:
        rc = RegOpenKeyExA((HKEY)root, KeyPath, 0, KEY_READ, &h);
        break;
    case REGISTRY_WRITE:
        rc = RegOpenKeyExA((HKEY)root, KeyPath, 0, KEY_WRITE, &h);
        break;
    case REGISTRY_CREATE:
        rc = RegCreateKeyA((HKEY)root, KeyPath, &h);
        break;
    default:
        Assert(0, "FALSE", __FILE__, __LINE__, nullptr, 0);
        return;
    }
    if (rc == ERROR_SUCCESS)
        hKey = (REGKEY)h;
}

REGISTRY::~REGISTRY()
{
    Close();
    KeyPath.Clear();
}

void REGISTRY::Close()
{
    if (hKey)
        RegCloseKey((HKEY)hKey);
    hKey = nullptr;
}

bool REGISTRY::Write(const char* value, const char* text)
{
    const char* t = text ? text : "";
    // With its terminating zero: an empty value stored as no bytes at all is one that readers trip over.
    LONG rc = RegSetValueExA((HKEY)hKey, value, 0, REG_SZ, (const BYTE*)t, (DWORD)strlen(t) + 1);
    LogitIf(2, "REGISTRY::Write String value= %s; data=%s, error=%08x\n", Safe(value), t, (unsigned)rc);
    return rc == ERROR_SUCCESS;
}

bool REGISTRY::Write(const char* value, const void* bytes, uint32_t size)
{
    LONG rc = RegSetValueExA((HKEY)hKey, value, 0, REG_BINARY, (const BYTE*)bytes, size);
    LogitIf(2, "REGISTRY::Write binary value= %s, error=%08x\n", Safe(value), (unsigned)rc);
    return rc == ERROR_SUCCESS;
}

bool REGISTRY::Write(const char* value, uint32_t number)
{
    DWORD data = number;
    LONG rc = RegSetValueExA((HKEY)hKey, value, 0, REG_DWORD, (const BYTE*)&data, sizeof(data));
    LogitIf(2, "REGISTRY::Write DWORD value= %s; data=%ld, error=%08x\n", Safe(value), (long)number, (unsigned)rc);
    return rc == ERROR_SUCCESS;
}

bool REGISTRY::Read(const char* value, BINARY& out)
{
    std::vector<BYTE> buffer(1024, 0);
    DWORD type = 0;
    DWORD size = (DWORD)buffer.size();
    LONG rc = RegQueryValueExA((HKEY)hKey, value, nullptr, &type, buffer.data(), &size);
    while (rc == ERROR_MORE_DATA) {
        buffer.assign(size, 0);
        rc = RegQueryValueExA((HKEY)hKey, value, nullptr, &type, buffer.data(), &size);
    }
    if (rc != ERROR_SUCCESS) {
        LogitIf(2, "REGISTRY::Read key=%s, ok=%d, error=%d\n", Safe(value), 0, (int)rc);
        return false;
    }
    if (type == REG_SZ) {
        while (size > 1 && buffer[size - 1] == 0)
            size--;
        if (size == 0) {
            // Still one byte: an empty string value reads as one zero byte.
            buffer.assign(1, 0);
            size = 1;
        }
    }
    out.Make((STRING_SIZE_T)size, buffer.data());
    LogitIf(2, "REGISTRY::Read key=%s, ok=%d, error=%d\n", Safe(value), 1, 0);
    return true;
}

bool REGISTRY::Read(const char* value, void* buffer, uint32_t* size)
{
    DWORD type = 0;
    DWORD n = size ? *size : 0;
    LONG rc = RegQueryValueExA((HKEY)hKey, value, nullptr, &type, (BYTE*)buffer, &n);
    bool ok = rc == ERROR_SUCCESS;
    if (ok && size) {
        // A null buffer only asks for the size.
        if (buffer && n < *size)
            ((BYTE*)buffer)[n] = 0;
        *size = n;
    }
    LogitIf(2, "REGISTRY::Read key=%s, ok=%d, error=%d\n", Safe(value), ok ? 1 : 0, (int)rc);
    return ok;
}

bool REGISTRY::DeleteValue(const char* value)
{
    LONG rc = RegDeleteValueA((HKEY)hKey, value);
    LogitIf(2, "REGISTRY::delete value= %s, error=%d\n", Safe(value), (int)rc);
    return rc == ERROR_SUCCESS;
}

bool REGISTRY::DeleteKey(const char* subkey, bool recursive)
{
    // A null or empty subkey names the open key itself, which the system would delete (with recursive, the
    // whole tree below it); only keys below the open key are ours to delete here.
    LONG rc = ERROR_INVALID_PARAMETER;
    if (subkey && *subkey)
        rc = recursive ? (LONG)SHDeleteKeyA((HKEY)hKey, subkey) : RegDeleteKeyA((HKEY)hKey, subkey);
    LogitIf(2, "REGISTRY::delete key= %s, error=%d\n", Safe(subkey), (int)rc);
    return rc == ERROR_SUCCESS;
}

bool SetAutostart(const char* name, const char* command)
{
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0, nullptr, 0,
                              KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS)
        return false;
    if (!command) {
        rc = RegDeleteValueA(key, name);
    } else {
        STRING self = OSYS::GetModulePath();
        STRING text;
        if (command == AUTOSTART_SELF || _stricmp(command, "<ownfile>") == 0 || _stricmp(command, "<self>") == 0 ||
            _stricmp(command, self) == 0)
            text.Format("\"%s\"", self.Text());
        else
            text = command;
        rc = RegSetValueExA(key, name, 0, REG_SZ, (const BYTE*)text.Text(), (DWORD)text.StrLen + 1);
    }
    LogitIf(2, "REGISTRY::SetAutostart name=%s, error=%d\n", Safe(name), (int)rc);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

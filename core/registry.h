// REGISTRY: one open key of the Windows registry, logged at level 2; and the autostart entry.
#pragma once

#include <cstdint>

#include "core/strings.h"

struct HKEY__;
typedef HKEY__* REGKEY;

#define REGISTRY_READ 256
#define REGISTRY_WRITE 257
#define REGISTRY_CREATE 258

class REGISTRY {
public:
    REGKEY hKey;     // the open key, or null
    REGKEY hRoot;
    STRING KeyPath;

    // user 0: HKEY_LOCAL_MACHINE, 1: HKEY_CURRENT_USER, otherwise a root key handle. Opens in create mode.
    REGISTRY(const char* app, const char* basekey, uintptr_t user);
    REGISTRY(REGKEY root, const char* basekey, const char* app, int mode);
    ~REGISTRY();
    REGISTRY(const REGISTRY&) = delete;
    REGISTRY& operator=(const REGISTRY&) = delete;

    bool IsOpen() const { return hKey != nullptr; }
    bool Write(const char* value, const char* text);
    bool Write(const char* value, const void* bytes, uint32_t size);
    bool Write(const char* value, uint32_t number);
    bool Read(const char* value, BINARY& out);
    bool Read(const char* value, void* buffer, uint32_t* size);
    // A string value as text, without its terminating zeros; null when the key is closed or the value is
    // missing or empty.
    STRING ReadText(const char* value);
    bool DeleteValue(const char* value);
    bool DeleteKey(const char* subkey, bool recursive);
    void Close();

    static STRING JoinPath(const char* basekey, const char* app);

private:
    void Open(REGKEY root, const char* basekey, const char* app, int mode);
};

// The special command value 1 stands for the running program itself.
#define AUTOSTART_SELF reinterpret_cast<const char*>(1)
// Sets (command) or removes (null command) the program's entry in the current user's Run key.
bool SetAutostart(const char* name, const char* command);

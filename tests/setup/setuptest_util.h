// Helpers of the setup engine's tests: registry keys and values of a test's own.
#pragma once

#include "core/win.h"

#include <gtest/gtest.h>

#include <string>


namespace setuptest {

// A key below HKEY_LOCAL_MACHINE named for this test case and process, removed with its subkeys on
// destruction (and before use, should an aborted run have left it).
class TESTKEY {
public:
    TESTKEY(const std::string& parent, const std::string& tag)
    {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        Name = "OrvexTest_" + tag + "_" + (info ? std::string(info->name()) : std::string("x")) + "_" +
               std::to_string(GetCurrentProcessId());
        for (char& c : Name)
            if (c == '/' || c == '\\')
                c = '_';
        Parent = parent;
        Remove();
    }
    ~TESTKEY()
    {
        Remove();
        // The tests' own parent goes too once no test uses it (a key with subkeys is not deleted).
        if (Parent == "Software\\OrvexTest")
            RegDeleteKeyA(HKEY_LOCAL_MACHINE, Parent.c_str());
    }
    TESTKEY(const TESTKEY&) = delete;
    TESTKEY& operator=(const TESTKEY&) = delete;

    std::string Path() const { return Parent + "\\" + Name; }
    std::string Path(const std::string& sub) const { return Path() + "\\" + sub; }
    bool Exists() const
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, Path().c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }
    void Remove() const { SHDeleteKeyA(HKEY_LOCAL_MACHINE, Path().c_str()); }

    std::string Parent;
    std::string Name;
};

struct REGVALUE {
    bool Found = false;
    DWORD Type = 0;
    std::string Bytes;
};

inline REGVALUE ReadValue(const std::string& keypath, const char* name)
{
    REGVALUE v;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keypath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return v;
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, &v.Type, nullptr, &size) == ERROR_SUCCESS) {
        std::string data(size, '\0');
        if (RegQueryValueExA(key, name, nullptr, &v.Type, (BYTE*)&data[0], &size) == ERROR_SUCCESS) {
            data.resize(size);
            v.Bytes = data;
            v.Found = true;
        }
    }
    RegCloseKey(key);
    return v;
}

inline bool WriteText(const std::string& keypath, const char* name, const std::string& text, DWORD type = REG_SZ)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, keypath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    LONG rc = RegSetValueExA(key, name, 0, type, (const BYTE*)text.c_str(), (DWORD)text.size() + 1);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

// The text of a string value without its terminating zero; "<missing>" when absent, "<type n>" when not a
// string value.
inline std::string ReadText(const std::string& keypath, const char* name)
{
    REGVALUE v = ReadValue(keypath, name);
    if (!v.Found)
        return "<missing>";
    if (v.Type != REG_SZ)
        return "<type " + std::to_string(v.Type) + ">";
    std::string s = v.Bytes;
    if (!s.empty() && s.back() == '\0')
        s.pop_back();
    return s;
}

} // namespace setuptest

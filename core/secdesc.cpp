#include "core/win.h"

#include "core/secdesc.h"

#include <aclapi.h>
#include <sddl.h>

#include "frame/orvex.h"

namespace {

// A descriptor made from its text; owns the memory.
class SECURITYTEXT {
public:
    explicit SECURITYTEXT(const char* text)
    {
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(text, SDDL_REVISION_1, &Sd, nullptr))
            Sd = nullptr;
    }
    ~SECURITYTEXT()
    {
        if (Sd)
            LocalFree(Sd);
    }
    SECURITYTEXT(const SECURITYTEXT&) = delete;
    SECURITYTEXT& operator=(const SECURITYTEXT&) = delete;
    SECURITY_ATTRIBUTES* Attributes()
    {
        Sa = {sizeof(Sa), Sd, FALSE};
        return Sd ? &Sa : nullptr;
    }
    PACL Dacl() const
    {
        BOOL present = FALSE, defaulted = FALSE;
        PACL dacl = nullptr;
        if (!Sd || !GetSecurityDescriptorDacl(Sd, &present, &dacl, &defaulted) || !present)
            return nullptr;
        return dacl;
    }
    PSECURITY_DESCRIPTOR Sd = nullptr;

private:
    SECURITY_ATTRIBUTES Sa;
};

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type)
{
    return sid && IsValidSid(sid) && IsWellKnownSid(sid, type);
}

// The owner that objects made by this process get: the token's default owner (the administrators for an
// elevated run on Windows). Where that default owner is no administrators group, some systems give new
// objects the user itself instead (Wine's files), so the user counts too; never for an elevated run, whose
// objects carry the administrators and for which a user-owned object is one a process without elevation made.
bool IsOwnDefaultOwner(PSID sid)
{
    HANDLE token = nullptr;
    if (!sid || !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    BYTE buffer[512];
    DWORD size = 0;
    bool same = false;
    if (GetTokenInformation(token, TokenOwner, buffer, sizeof(buffer), &size)) {
        PSID owner = reinterpret_cast<TOKEN_OWNER*>(buffer)->Owner;
        same = EqualSid(owner, sid);
        if (!same && !IsWellKnown(owner, WinBuiltinAdministratorsSid) &&
            GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &size))
            same = EqualSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, sid);
    }
    CloseHandle(token);
    return same;
}

} // namespace

const char* SecurityText(SECLEVEL level, bool folder)
{
    if (level == SEC_ADMINS_ONLY)
        return folder ? "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)" : "D:P(A;;GA;;;BA)(A;;GA;;;SY)";
    return folder ? "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)"
                  : "D:P(A;;GA;;;BA)(A;;GA;;;SY)(A;;GRGX;;;BU)";
}

bool CreateFolderWithSecurity(const char* path, SECLEVEL level)
{
    SECURITYTEXT sd(SecurityText(level, true));
    if (!path || !sd.Sd)
        return false;
    return CreateDirectoryA(path, sd.Attributes()) != 0;
}

bool SetFolderSecurity(const char* path, SECLEVEL level)
{
    SECURITYTEXT sd(SecurityText(level, true));
    PACL dacl = sd.Dacl();
    if (!path || !dacl)
        return false;
    DWORD rc = SetNamedSecurityInfoA(const_cast<char*>(path), SE_FILE_OBJECT,
                                     DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                     nullptr, dacl, nullptr);
    if (rc != ERROR_SUCCESS)
        Logit("SetFolderSecurity %s failed (%lu)\n", path, (unsigned long)rc);
    return rc == ERROR_SUCCESS;
}

OSHANDLE OpenPlainFolder(const char* path)
{
    if (!path)
        return nullptr;
    HANDLE h = CreateFileA(path, FILE_READ_ATTRIBUTES | READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return nullptr;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        CloseHandle(h);
        return nullptr;
    }
    return (OSHANDLE)h;
}

bool HasAdministratorOwner(OSHANDLE object)
{
    // The owner is asked of the handle, which works alike for files, folders and kernel objects.
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR got = nullptr;
    bool trusted = GetSecurityInfo((HANDLE)object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                   nullptr, nullptr, &got) == ERROR_SUCCESS &&
                   (IsWellKnown(owner, WinBuiltinAdministratorsSid) || IsWellKnown(owner, WinLocalSystemSid) ||
                    IsOwnDefaultOwner(owner));
    if (got)
        LocalFree(got);
    return trusted;
}

OSHANDLE CreateAdminMutex(const char* name, bool* untrusted)
{
    if (untrusted)
        *untrusted = false;
    SECURITYTEXT sd(SecurityText(SEC_ADMINS_ONLY, false));
    STRING global = STRING("Global\\") || name;
    HANDLE h = CreateMutexA(sd.Attributes(), FALSE, global);
    if (!h)
        return nullptr;
    if (GetLastError() != ERROR_ALREADY_EXISTS)
        return (OSHANDLE)h;
    // Made by someone else first: its owner says whether it can be trusted to mean another removal.
    if (HasAdministratorOwner((OSHANDLE)h))
        return (OSHANDLE)h;
    CloseHandle(h);
    if (untrusted)
        *untrusted = true;
    return nullptr;
}

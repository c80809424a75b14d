#include "core/win.h"

#include "frame/argguard.h"

#include <cstring>

bool RunsWithAdminRights()
{
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &admins))
        return true;   // unknown: treat as elevated, which only narrows what argument files may do
    BOOL member = FALSE;
    // A filtered token holds the group for denial only: CheckTokenMembership then says no.
    if (!CheckTokenMembership(nullptr, admins, &member))
        member = TRUE;
    FreeSid(admins);
    return member != FALSE;
}

bool CommandLineOnly(const char* line)
{
    if (!line || (line[0] != '/' && line[0] != '-'))
        return false;
    const char* name = line + 1;
    // Matched as a prefix, as the argument queries match names: "/COPYFILEX:..." would still be found by them.
    static const char* const actions[] = {"ADMIN", "WRITEREG", "WRITEHEXREG", "DELETEREG", "COPYFILE", "DELETEFILE"};
    for (const char* action : actions)
        if (_strnicmp(name, action, strlen(action)) == 0)
            return true;
    static const char* const logs[] = {"LOGITKEEP", "LOGITHARD", "LOGIT"};
    for (const char* log : logs) {
        size_t n = strlen(log);
        if (_strnicmp(name, log, n) != 0)
            continue;
        if (name[n] != ':' || name[n + 1] == 0)
            return false;
        const char* target = name + n + 1;
        // Targets that are no file of the file system, and a fresh name of the log's own.
        return _stricmp(target, "STDERR") != 0 && _stricmp(target, "CONSOLE") != 0 && _stricmp(target, "UNIQUE") != 0;
    }
    return false;
}

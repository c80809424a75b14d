// The command actions: one privileged registry or file operation, or an administrative request for the hook
// library, performed on behalf of another program; the run then ends.
#pragma once

// The maker's registry branch below HKEY_LOCAL_MACHINE that WRITEREG, WRITEHEXREG and DELETEREG work in.
#define COMMAND_REGISTRY_BASE "Software\\Orvex"

// Performs the first action given on the command line (ADMIN, WRITEREG, WRITEHEXREG, DELETEREG, COPYFILE,
// DELETEFILE). True when one was recognised; *exitcode is set where the action reports a result.
bool CommandActions(int* exitcode);

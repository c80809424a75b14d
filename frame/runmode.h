// Whether anybody watches the run, and the exit codes of runs nobody watches: shared by the installation and
// the removal.
#pragma once

// Runs nobody watches: "SILENT" shows a small progress window instead of the wizard, "VERYSILENT" shows
// nothing; no question is asked. Interactive runs keep their exit code 0.
#define RUN_INTERACTIVE 0
#define RUN_SILENT 1
#define RUN_VERYSILENT 2
extern int RunMode;
inline bool Unattended() { return RunMode != RUN_INTERACTIVE; }

// Exit codes of unattended runs (the README lists them).
#define EXIT_DONE 0
#define EXIT_PREREQUISITE 2      // setup.cfg missing or unreadable, a required component or program missing
#define EXIT_LICENSE 3           // the licence was not accepted by InstallLicenseAgree
#define EXIT_DIRECTORY 4         // the installation directory was refused
#define EXIT_PAYLOAD 5           // setup.fil missing or damaged, or custom.fil damaged
#define EXIT_COPY 6              // an entry could not be written
#define EXIT_CANCELLED 7
#define EXIT_NOTHING_TO_REMOVE 8
#define EXIT_REMOVAL_REFUSED 9   // the recorded installation folder was refused: nothing removed, the entry kept
#define EXIT_REMOVAL_INCOMPLETE 10  // the removal ran but files stayed (in use)
#define EXIT_BUSY 11             // another installation or removal of the product is writing its journal
// The first failure of the run is the one reported.
void SetRunFailure(int code);
int RunFailure();

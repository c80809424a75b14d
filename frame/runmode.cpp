/*
 * Holds the run's mode and keeps its first failure code; codes after that are not logged.
 */
#include "frame/runmode.h"

#include "frame/orvex.h"

int RunMode = RUN_INTERACTIVE;

namespace {
int FirstFailure = EXIT_DONE;
}

void SetRunFailure(int code)
{
    if (FirstFailure == EXIT_DONE) {
        FirstFailure = code;
        Logit("SETUP::SetRunFailure %d\n", code);
    }
}

int RunFailure() { return FirstFailure; }

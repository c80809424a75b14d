#include "setup/main.h"

#include "frame/orvex.h"
#include "frame/orvex_win32.h"

int SetupMain(int argc, char** argv, char** envp)
{
    AppInit(STRING(argc > 0 ? argv[0] : ""), STRING("setup"), STRING("1.00"));
    Logit("SETUP::SetupMain started with %d arguments\n", argc);
    return 0;
}

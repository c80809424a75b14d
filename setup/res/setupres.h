// Resources of setup.exe itself (texts and dialogs live in the language libraries).
// Icon groups are counted in id order: "setup.exe:0" is IDI_SETUP, "setup.exe:1" IDI_UNINSTALL.
#pragma once
#define IDI_SETUP 1      /* the program's icon; also the fallback icon of its own window classes */
#define IDI_UNINSTALL 2  /* uninstall shortcut and the removal wizard's header icon */
#define IDB_FINISH 2070  /* finish page picture; pure red (255, 0, 0) is shown as the dialog background */

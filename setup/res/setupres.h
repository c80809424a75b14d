// Resources of setup.exe itself (texts and dialogs live in the language libraries).
#pragma once
#define IDI_SETUP 100
#define IDB_FINISH 101

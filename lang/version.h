/* The release's identity, shown in the properties of setup.exe and of the language libraries. One place for
   the number: the version resources of all three files are made from it. */
#pragma once

#define ORVEX_VERSION_BINARY 1, 0, 0, 0
#define ORVEX_VERSION_TEXT "1.0.0.0"
#define ORVEX_MAKER "Orvex"
#define ORVEX_PRODUCT "Orvex Setup"
#define ORVEX_COPYRIGHT "Copyright (C) 2026 Orvex"

// Starting what the signed-in user asked for (the product after its installation, a web page, the crash
// report's upload page) with the user's own rights, not with the administrator rights of this run.
#pragma once

// Opens file (a program, a document or an address) with parameters in folder (either may be null) through the
// shell of the signed-in user, so that it runs with that user's rights. Where that shell cannot be reached, a
// program (".exe") is started with this process's rights taken away (administrators for denial only, no
// privileges); anything else is then not opened. Without administrator rights the shell is asked directly.
// showstate is the window state the program is given (1: normal). True when it was started.
bool StartAsSignedInUser(const char* file, const char* parameters, const char* folder, int showstate = 1);

// What an argument file may ask of a run with administrator rights. commandline.ini and
// setup_commandline.ini are read from the program's folder and the start folder, which are often Downloads:
// anybody, or any web page, can put a file there.
#pragma once

// True when the process runs with the administrators group in force (an elevated token).
bool RunsWithAdminRights();
// True when a line of an argument file must not take effect in such a run: a command action (the one-shot
// registry and file actions, ADMIN requests) or a log file path. Those come only from the real command line.
// Log switches without a path (or to the standard error or a console) and all other options stay allowed.
bool CommandLineOnly(const char* line);

// The start of a bundle: setup.exe carrying a whole setup folder behind its own bytes.
#pragma once

// When this program carries a bundle, checks it, extracts the setup folder into a new private folder below
// TEMP, runs the setup.exe found there with this run's arguments, deletes the folder again and returns true
// with *exitcode the run's result. A bundle that cannot be used ends with exit code 5 (damaged, truncated, a
// refused name) or 2 (no TEMP folder to be made, nothing to start), after a message unless the run is
// unattended; nothing is left in TEMP then. False for a plain setup.exe.
bool RunBundle(const char* commandline, int* exitcode);

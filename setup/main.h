// The setup program's main function, called by the frame with the argument vector.
#pragma once

int SetupMain(int argc, char** argv, char** envp);

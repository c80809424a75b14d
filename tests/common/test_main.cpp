#include <gtest/gtest.h>

#include <cstdio>

#include "frame/orvex.h"

int main(int argc, char** argv)
{
    // Unbuffered: the output goes to a file (tools/wine.sh), and a test program that dies leaves what it got to
    // instead of an empty output.
    setvbuf(stdout, nullptr, _IONBF, 0);
    testing::InitGoogleTest(&argc, argv);
    // What GoogleTest left are ours: logging options, so a failing case can be rerun with its log.
    for (int i = 1; i < argc; i++)
        LogitOption(argv[i]);
    return RUN_ALL_TESTS();
}

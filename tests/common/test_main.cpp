#include <gtest/gtest.h>

#include "frame/orvex.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // What GoogleTest left are ours: logging options, so a failing case can be rerun with its log.
    for (int i = 1; i < argc; i++)
        LogitOption(argv[i]);
    return RUN_ALL_TESTS();
}

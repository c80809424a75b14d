// What the tests see of the assertion routine: how many contracts broke, and the last one's texts.
// Native builds get it from orvex_native.cpp, a minimal stand-in for the frame's logging and
// assertions (logging off unless "/LOGIT:name" is given; assertions go to stderr and return 1).
#pragma once

#include <string>

int OrvexAssertCount();
std::string OrvexLastAssertCondition();
std::string OrvexLastAssertInfo();

// Counts the assertions raised during its lifetime.
class ASSERTWATCH {
public:
    ASSERTWATCH() : Start(OrvexAssertCount()) {}
    int Count() const { return OrvexAssertCount() - Start; }
    bool Fired() const { return Count() > 0; }
    std::string Condition() const { return Fired() ? OrvexLastAssertCondition() : std::string(); }
    std::string Info() const { return Fired() ? OrvexLastAssertInfo() : std::string(); }

private:
    int Start;
};

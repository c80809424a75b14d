// Small helpers shared by the core class tests: scratch files, the environment, log capture.
#pragma once

#include "frame/orvex.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace coretest {

// For programs on the real frame: broken contracts are recorded (log, assert.log) but must not stop an
// unattended run with a box. A program registers it once:
//   testing::AddGlobalTestEnvironment(new coretest::NOASSERTBOXES);
class NOASSERTBOXES : public testing::Environment {
public:
    void SetUp() override { LogitOption("/NOASSERT"); }
};

inline int ProcessId()
{
#ifdef _WIN32
    return _getpid();
#else
    return int(getpid());
#endif
}

inline void SetEnv(const char* name, const char* value)
{
#ifdef _WIN32
    std::string s = std::string(name) + "=" + (value ? value : "");
    _putenv(s.c_str());
#else
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
#endif
}

// A file name of this test case and process, in the current folder; removed on destruction.
class SCRATCHFILE {
public:
    explicit SCRATCHFILE(const char* tag)
    {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        Name = std::string("coretest_") + (info ? info->name() : "x") + "_" + tag + "_" +
               std::to_string(ProcessId()) + ".tmp";
        for (char& c : Name)
            if (c == '/' || c == '\\')
                c = '_';
        std::remove(Name.c_str());
    }
    ~SCRATCHFILE() { std::remove(Name.c_str()); }
    const char* c_str() const { return Name.c_str(); }

    bool Write(const std::string& bytes, const char* mode = "wb") const
    {
        FILE* f = std::fopen(Name.c_str(), mode);
        if (!f)
            return false;
        size_t n = std::fwrite(bytes.data(), 1, bytes.size(), f);
        return std::fclose(f) == 0 && n == bytes.size();
    }

    std::string Read() const
    {
        std::string out;
        FILE* f = std::fopen(Name.c_str(), "rb");
        if (!f)
            return out;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
            out.append(buf, n);
        std::fclose(f);
        return out;
    }

    bool Exists() const
    {
        FILE* f = std::fopen(Name.c_str(), "rb");
        if (f)
            std::fclose(f);
        return f != nullptr;
    }

private:
    std::string Name;
};

// Sends the log to a scratch file for its lifetime (level as "/LOG:n"); Text() closes the log
// and returns what was written.
class LOGCAPTURE {
public:
    explicit LOGCAPTURE(unsigned level = 0) : File("logcapture")
    {
        LogitOption((std::string("/LOGIT:") + File.c_str()).c_str());
        if (level)
            LogitOption(("/D:" + std::to_string(level)).c_str());
    }
    ~LOGCAPTURE() { Close(); }
    std::string Text()
    {
        Close();
        return File.Read();
    }
    static int Occurrences(const std::string& text, const std::string& what)
    {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

private:
    void Close()
    {
        if (!Closed)
            LogitOption("/LOGITCLOSE");
        Closed = true;
    }
    SCRATCHFILE File;
    bool Closed = false;
};

}  // namespace coretest

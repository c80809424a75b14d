// Shared by the network and mail tests: a scripted line server on 127.0.0.1 (a Winsock listening thread of
// the test program), a small SMTP server built on it whose answers each test chooses, the log and the
// assertion reports of the running test.
#pragma once

#include "core/win.h"

#include <winsock2.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace commtest {

// One accepted connection, driven by a script on the server's thread. Every wait is bounded.
class CONN {
public:
    CONN(SOCKET s, const std::atomic<bool>& stop) : S(s), Stop(stop) {}
    bool Send(const std::string& bytes);
    // The next line without its CR LF; false when none came within the wait or the peer closed.
    bool RecvLine(std::string* line, int timeoutms = 10000);
    // Reads and discards whatever comes until the peer closes or the wait ends.
    void Drain(int timeoutms);
    // Waits until the server is stopped (at most timeoutms).
    void Idle(int timeoutms = 30000);
    void Pause(int ms);
    // Closes at once with a reset instead of an orderly close.
    void Reset();
    SOCKET S;

private:
    const std::atomic<bool>& Stop;
    std::string Pending;
};

// Listens on a free port of 127.0.0.1 and runs the script for each connection, one after the other; the
// connection is closed when the script returns. The destructor stops and joins it.
class LINESERVER {
public:
    explicit LINESERVER(std::function<void(CONN&)> script, int backlog = 5, bool acceptcalls = true);
    ~LINESERVER();
    LINESERVER(const LINESERVER&) = delete;
    LINESERVER& operator=(const LINESERVER&) = delete;
    int Port() const { return Port_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(Port_); }
    int Connections() const { return Connections_; }

private:
    void Run();
    std::function<void(CONN&)> Script;
    SOCKET Listener = INVALID_SOCKET;
    int Port_ = 0;
    bool Accept;
    std::atomic<bool> Stop{false};
    std::atomic<int> Connections_{0};
    std::thread Thread;
};

// The SMTP server of the fault tests. Steps: "greeting", "EHLO", "HELO", "MAIL", "RCPT", "DATA", "." and
// "QUIT"; each has a default answer that a test may replace.
struct SMTPSCRIPT {
    std::map<std::string, std::string> Replies;   // step -> answer line(s) without the final CR LF
    bool MultiLine = false;                       // every answer as three lines "250-", "250-", "250 "
    bool Split = false;                           // every answer sent in pieces with pauses between
    std::string CloseAt;                          // close the connection instead of answering this step
    int CloseAfterDataLines = -1;                 // with CloseAt "data": close after so many data lines
};

class FAKESMTP {
public:
    explicit FAKESMTP(const SMTPSCRIPT& script);
    std::string Address() const { return Server.Address(); }
    int Connections() const { return Server.Connections(); }
    // What the client sent: command lines, and the data lines between DATA and ".".
    std::vector<std::string> Commands();
    std::vector<std::string> DataLines();
    // The command words in order ("EHLO", "MAIL", ...).
    std::string Steps();

private:
    void Talk(CONN& c);
    std::string Answer(const std::string& step);
    SMTPSCRIPT Script;
    std::mutex Lock;
    std::vector<std::string> Commands_, Data_;
    LINESERVER Server;
};

// A port of 127.0.0.1 where nothing listens.
int ClosedPort();

// Log text written since the object was made (the tests log to a file of their own).
class LOGWATCH {
public:
    LOGWATCH();
    std::string Text() const;
    bool Has(const std::string& s) const { return Text().find(s) != std::string::npos; }

private:
    long long Start;
};

// Assertion reports since the object was made: their condition texts.
class ASSERTWATCH {
public:
    ASSERTWATCH();
    std::vector<std::string> Conditions() const;
    std::vector<std::string> Infos() const;

private:
    size_t Start;
};

// An environment variable, empty when unset.
std::string Env(const char* name);
std::string ReadFileBytes(const std::string& path);

} // namespace commtest

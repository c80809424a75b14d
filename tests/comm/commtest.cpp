/*
 * Gives network tests a scripted server on the loopback address and a view of the log text and
 * assertions that a test causes. LINESERVER accepts connections on its own thread, one at a time,
 * and passes each to a script as a CONN; FAKESMTP supplies a script that holds an SMTP
 * conversation and records it under a lock for the test thread. A global test environment starts
 * Winsock, the log and the assertion observer before the first test. LOGWATCH and ASSERTWATCH note
 * a starting position when constructed and return what was added after it.
 */
#include "tests/comm/commtest.h"

#include <gtest/gtest.h>

#include <ws2tcpip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "frame/orvex.h"

namespace commtest {
namespace {

std::string gLogName;
// Guards both lists below. They only grow, so a start index held by an ASSERTWATCH stays valid.
std::mutex gAssertLock;
std::vector<std::string> gAssertConditions, gAssertInfos;

// Adds to both lists under one lock, so equal indexes describe the same assertion. Null becomes
// empty text because a std::string must not be built from a null pointer.
void Observe(const char* condition, const char* file, int line, const char* info)
{
    std::lock_guard<std::mutex> guard(gAssertLock);
    gAssertConditions.push_back(condition ? condition : "");
    gAssertInfos.push_back(info ? info : "");
}

long long FileSize(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA fad;
    if (path.empty() || !GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &fad))
        return 0;
    return ((long long)fad.nFileSizeHigh << 32) | fad.nFileSizeLow;
}

// The sharing flags let the file be opened while the log still has it open for writing. The result
// is empty when the file cannot be opened or holds nothing beyond offset.
std::string ReadShared(const std::string& path, long long offset)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::string();
    std::string text;
    LARGE_INTEGER size;
    if (GetFileSizeEx(h, &size) && size.QuadPart > offset) {
        LARGE_INTEGER pos;
        pos.QuadPart = offset;
        SetFilePointerEx(h, pos, nullptr, FILE_BEGIN);
        text.resize((size_t)(size.QuadPart - offset));
        DWORD got = 0;
        ReadFile(h, &text[0], (DWORD)text.size(), &got, nullptr);
        text.resize(got);
    }
    CloseHandle(h);
    return text;
}

class ENVIRONMENT : public testing::Environment {
public:
    void SetUp() override
    {
        WSADATA data;
        WSAStartup(0x0202, &data);
        if (!AssertBoxesOff())
            LogitOption("/NOASSERT");
        SetAssertObserver(Observe);
        // A log that is already active is left in use; gLogName then stays empty and LOGWATCH
        // returns no text.
        if (!LogitActive()) {
            char temp[MAX_PATH] = "";
            GetTempPathA(sizeof(temp), temp);
            char name[MAX_PATH + 64];
            snprintf(name, sizeof(name), "%scommtest_%lu.log", temp, (unsigned long)GetCurrentProcessId());
            gLogName = name;
            LogitOption(("/LOGIT:" + gLogName).c_str());
        }
    }
    void TearDown() override
    {
        LogitOption("/LOGITCLOSE");
        if (!gLogName.empty())
            DeleteFileA(gLogName.c_str());
        SetAssertObserver(nullptr);
    }
};

// Registered during static initialization, before the tests run; googletest takes ownership and
// deletes the object.
testing::Environment* const gEnvironment = testing::AddGlobalTestEnvironment(new ENVIRONMENT);

} // namespace

// ---- CONN --------------------------------------------------------------------------------------------------

bool CONN::Send(const std::string& bytes)
{
    // send may take fewer bytes than offered, so the loop goes on from the first unsent byte.
    size_t sent = 0;
    while (sent < bytes.size()) {
        int n = send(S, bytes.data() + sent, (int)(bytes.size() - sent), 0);
        if (n <= 0)
            return false;
        sent += (size_t)n;
    }
    return true;
}

// One recv can bring several lines or part of one, so surplus bytes wait in Pending. After
// "QUIT\r\nab" the call returns "QUIT" and keeps "ab". A complete buffered line is returned even
// when the time is up or Stop is set.
bool CONN::RecvLine(std::string* line, int timeoutms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutms);
    for (;;) {
        size_t lf = Pending.find('\n');
        if (lf != std::string::npos) {
            std::string l = Pending.substr(0, lf);
            Pending.erase(0, lf + 1);
            if (!l.empty() && l.back() == '\r')
                l.pop_back();
            *line = l;
            return true;
        }
        if (Stop || std::chrono::steady_clock::now() >= end)
            return false;
        fd_set rs;
        FD_ZERO(&rs);
        FD_SET(S, &rs);
        // Waits in slices of 50 ms so that Stop and the deadline are checked between them.
        timeval tv = {0, 50000};
        if (select(0, &rs, nullptr, nullptr, &tv) <= 0)
            continue;
        char buf[4096];
        int n = recv(S, buf, sizeof(buf), 0);
        if (n <= 0)
            return false;
        Pending.append(buf, (size_t)n);
    }
}

// Reads and discards until the time is up, Stop is set or the peer closes; bytes already in
// Pending stay there.
void CONN::Drain(int timeoutms)
{
    std::string l;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutms);
    while (!Stop && std::chrono::steady_clock::now() < end) {
        fd_set rs;
        FD_ZERO(&rs);
        FD_SET(S, &rs);
        timeval tv = {0, 50000};
        if (select(0, &rs, nullptr, nullptr, &tv) <= 0)
            continue;
        char buf[4096];
        if (recv(S, buf, sizeof(buf), 0) <= 0)
            return;
    }
}

void CONN::Idle(int timeoutms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutms);
    while (!Stop && std::chrono::steady_clock::now() < end)
        Sleep(20);
}

void CONN::Pause(int ms) { Sleep((DWORD)ms); }

// Lingering with a zero timeout makes closesocket abort the connection instead of closing it in
// order. The invalid handle then tells LINESERVER::Run not to close the socket again.
void CONN::Reset()
{
    linger l = {1, 0};
    setsockopt(S, SOL_SOCKET, SO_LINGER, (const char*)&l, sizeof(l));
    closesocket(S);
    S = INVALID_SOCKET;
}

// ---- LINESERVER --------------------------------------------------------------------------------------------

LINESERVER::LINESERVER(std::function<void(CONN&)> script, int backlog, bool acceptcalls)
    : Script(std::move(script)), Accept(acceptcalls)
{
    Listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname reads back after the bind.
    a.sin_port = 0;
    bind(Listener, (sockaddr*)&a, sizeof(a));
    int len = sizeof(a);
    getsockname(Listener, (sockaddr*)&a, &len);
    Port_ = ntohs(a.sin_port);
    listen(Listener, backlog);
    // Started last, because Run uses the listening socket at once.
    Thread = std::thread([this] { Run(); });
}

// The thread must end before the listener is closed, since Run still selects on it. A running
// script delays this until it returns.
LINESERVER::~LINESERVER()
{
    Stop = true;
    if (Thread.joinable())
        Thread.join();
    closesocket(Listener);
}

void LINESERVER::Run()
{
    while (!Stop) {
        // Without accept calls the system still completes connections up to the backlog, so a
        // client can connect but gets no answer.
        if (!Accept) {
            Sleep(20);
            continue;
        }
        fd_set rs;
        FD_ZERO(&rs);
        FD_SET(Listener, &rs);
        timeval tv = {0, 50000};
        if (select(0, &rs, nullptr, nullptr, &tv) <= 0)
            continue;
        SOCKET s = accept(Listener, nullptr, nullptr);
        if (s == INVALID_SOCKET)
            continue;
        Connections_++;
        CONN c(s, Stop);
        Script(c);
        if (c.S != INVALID_SOCKET) {
            shutdown(c.S, SD_SEND);
            closesocket(c.S);
        }
    }
}

// ---- FAKESMTP ----------------------------------------------------------------------------------------------

FAKESMTP::FAKESMTP(const SMTPSCRIPT& script) : Script(script), Server([this](CONN& c) { Talk(c); }) {}

std::vector<std::string> FAKESMTP::Commands()
{
    std::lock_guard<std::mutex> guard(Lock);
    return Commands_;
}

std::vector<std::string> FAKESMTP::DataLines()
{
    std::lock_guard<std::mutex> guard(Lock);
    return Data_;
}

// Cuts each command at its first space or colon: "EHLO x", "MAIL FROM:<a>" and "QUIT" give "EHLO
// MAIL QUIT". A completed message appears as ".".
std::string FAKESMTP::Steps()
{
    std::string out;
    for (const std::string& c : Commands()) {
        std::string word = c.substr(0, c.find_first_of(" :"));
        out += (out.empty() ? "" : " ") + word;
    }
    return out;
}

// A scripted reply comes before the default, and a step with neither gets the "?" reply.
std::string FAKESMTP::Answer(const std::string& step)
{
    static const std::map<std::string, std::string> defaults = {
        {"greeting", "220 fake.orvex.example ready"}, {"EHLO", "250 fake.orvex.example"},
        {"HELO", "250 fake.orvex.example"},           {"MAIL", "250 2.1.0 sender ok"},
        {"RCPT", "250 2.1.5 receiver ok"},            {"DATA", "354 end with ."},
        {".", "250 2.0.0 queued as 42"},              {"QUIT", "221 bye"},
        {"?", "500 unknown command"}};
    auto it = Script.Replies.find(step);
    std::string reply = it != Script.Replies.end() ? it->second : defaults.at(defaults.count(step) ? step : "?");
    // A hyphen after the code marks a reply line that is not the last. "250 ok" for MAIL becomes
    // "250-first line of MAIL", "250-second line" and "250 ok". Replies that already contain a
    // line break stay as scripted.
    if (Script.MultiLine && reply.size() > 4 && reply.find("\r\n") == std::string::npos) {
        std::string code = reply.substr(0, 3);
        reply = code + "-first line of " + step + "\r\n" + code + "-second line\r\n" + reply;
    }
    return reply + "\r\n";
}

// Returning ends the conversation, and LINESERVER::Run then closes the socket. CloseAt names the
// step at which this happens in place of an answer.
void FAKESMTP::Talk(CONN& c)
{
    auto say = [&](const std::string& step) {
        std::string bytes = Answer(step);
        if (!Script.Split)
            return c.Send(bytes);
        // Pieces that cut through the code, the text and the CR LF.
        size_t cuts[] = {2, bytes.size() / 2, bytes.size() - 1};
        // "221 bye" with its CR LF has 9 bytes and cuts at 2, 4 and 8: "22", "1 ", "bye" with the
        // CR, then the LF. Cuts that would give an empty piece are skipped.
        size_t at = 0;
        for (size_t cut : cuts) {
            if (cut <= at || cut >= bytes.size())
                continue;
            if (!c.Send(bytes.substr(at, cut - at)))
                return false;
            // Without the pause, TCP could deliver the pieces together.
            c.Pause(40);
            at = cut;
        }
        return c.Send(bytes.substr(at));
    };
    if (Script.CloseAt == "greeting")
        return;
    say("greeting");
    std::string line;
    while (c.RecvLine(&line, 10000)) {
        {
            // Recorded before the answer is sent, so a test that has seen the reply also finds the
            // command.
            std::lock_guard<std::mutex> guard(Lock);
            Commands_.push_back(line);
        }
        std::string word = line.substr(0, 4);
        for (char& ch : word)
            ch = (char)toupper((unsigned char)ch);
        std::string step = word == "EHLO" || word == "HELO" || word == "MAIL" || word == "RCPT" || word == "DATA" ||
                                   word == "QUIT"
                               ? word
                               : "?";
        if (Script.CloseAt == step)
            return;
        say(step);
        if (step == "QUIT")
            return;
        // Message lines follow only a 3xx reply; if the script refuses DATA, the next line is read
        // as a command.
        if (step == "DATA" && Answer("DATA")[0] == '3') {
            int n = 0;
            bool ended = false;
            while (c.RecvLine(&line, 10000)) {
                if (line == ".") {
                    ended = true;
                    break;
                }
                std::lock_guard<std::mutex> guard(Lock);
                Data_.push_back(line);
                // Lower-case "data" closes within the message, unlike "DATA", which closes before
                // the reply. With CloseAfterDataLines at 3, the third line is still stored.
                if (Script.CloseAt == "data" && ++n >= Script.CloseAfterDataLines)
                    break;
            }
            if (!ended)
                return;   // closes the connection
            {
                std::lock_guard<std::mutex> guard(Lock);
                Commands_.push_back(".");
            }
            if (Script.CloseAt == ".")
                return;
            say(".");
        }
    }
}

// Binds without listening to learn a free port, then releases it, so a connection there is refused
// unless another program takes the port meanwhile.
int ClosedPort()
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, (sockaddr*)&a, sizeof(a));
    int len = sizeof(a);
    getsockname(s, (sockaddr*)&a, &len);
    closesocket(s);
    return ntohs(a.sin_port);
}

// ---- log and assertions ------------------------------------------------------------------------------------

LOGWATCH::LOGWATCH() : Start(FileSize(gLogName)) {}
std::string LOGWATCH::Text() const { return ReadShared(gLogName, Start); }

ASSERTWATCH::ASSERTWATCH()
{
    std::lock_guard<std::mutex> guard(gAssertLock);
    Start = gAssertConditions.size();
}

std::vector<std::string> ASSERTWATCH::Conditions() const
{
    std::lock_guard<std::mutex> guard(gAssertLock);
    return std::vector<std::string>(gAssertConditions.begin() + (long)Start, gAssertConditions.end());
}

std::vector<std::string> ASSERTWATCH::Infos() const
{
    std::lock_guard<std::mutex> guard(gAssertLock);
    return std::vector<std::string>(gAssertInfos.begin() + (long)Start, gAssertInfos.end());
}

// On success n is the length without the terminator; for a short buffer it is the size needed.
// Values over 1023 characters therefore come back empty, like unset ones.
std::string Env(const char* name)
{
    char buf[1024];
    DWORD n = GetEnvironmentVariableA(name, buf, sizeof(buf));
    return (n > 0 && n < sizeof(buf)) ? std::string(buf, n) : std::string();
}

std::string ReadFileBytes(const std::string& path) { return ReadShared(path, 0); }

} // namespace commtest

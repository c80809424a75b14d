// The TCP/IP device and the TCP helpers of the line-protocol clients.
#include "core/win.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "comm/tcpio.h"
#include "frame/orvex.h"

namespace {

// Cuts a pointer to its low 32 bits so that it fits the %08x of the log lines. On a 64-bit build
// the result can't be turned back into a pointer.
unsigned Hx(const void* p) { return (unsigned)(uintptr_t)p; }

// The device keeps its socket as an intptr_t and casts it back here for the library calls.
SOCKET Skt(intptr_t s) { return (SOCKET)s; }
// Cast to SOCKET, -1 equals INVALID_SOCKET, so this one value stands for "no socket" in both
// types.
const intptr_t kNoSocket = -1;

// Whole seconds, the unit of LastActivity and so of the IDLE_TIME property.
int64_t Now() { return (int64_t)time(nullptr); }

// Cuts a source that is too long and still terminates it, since snprintf counts the zero byte
// within size. A null source gives an empty string; a null target or a size below 1 writes
// nothing.
void Copy(char* dst, int size, const char* src)
{
    if (!dst || size <= 0)
        return;
    snprintf(dst, (size_t)size, "%s", src ? src : "");
}

// The name services are taken from the socket library at run time; where they are missing, an IPv4-only
// emulation stands in.
typedef int(WSAAPI* PFNGETADDRINFO)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
typedef void(WSAAPI* PFNFREEADDRINFO)(struct addrinfo*);
typedef int(WSAAPI* PFNGETNAMEINFO)(const struct sockaddr*, socklen_t, char*, DWORD, char*, DWORD, int);

// The three functions are used as a set, and GetAddrInfo doubles as the flag: Resolv tests that
// pointer alone before it calls any of them.
struct NAMESERVICES {
    PFNGETADDRINFO GetAddrInfo = nullptr;
    PFNFREEADDRINFO FreeAddrInfo = nullptr;
    PFNGETNAMEINFO GetNameInfo = nullptr;
    NAMESERVICES()
    {
        // GetModuleHandle finds only a library that is already loaded and takes no reference, so
        // there is nothing to free. Without the module the pointers stay null and Resolv takes the
        // IPv4 path.
        HMODULE ws2 = GetModuleHandleA("ws2_32.dll");
        if (!ws2)
            return;
        GetAddrInfo = (PFNGETADDRINFO)(void*)GetProcAddress(ws2, "getaddrinfo");
        FreeAddrInfo = (PFNFREEADDRINFO)(void*)GetProcAddress(ws2, "freeaddrinfo");
        GetNameInfo = (PFNGETNAMEINFO)(void*)GetProcAddress(ws2, "getnameinfo");
        // One missing function rules out the whole set. Clearing GetAddrInfo is enough, as it is
        // the pointer Resolv checks.
        if (!GetAddrInfo || !FreeAddrInfo || !GetNameInfo)
            GetAddrInfo = nullptr;
    }
};

const NAMESERVICES& Names()
{
    // Built on the first call, so the lookup in the library runs once and later calls share the
    // result.
    static NAMESERVICES names;
    return names;
}

// The few service names the clients use, for systems whose services file lacks them.
int WellKnownPort(const char* service)
{
    // Consulted only after getservbyname has failed, so an entry in the system's services file
    // wins over this table.
    static const struct { const char* Name; int Port; } table[] = {
        {"smtp", 25}, {"telnet", 23}, {"http", 80}, {"pop3", 110}, {"imap", 143}, {"submission", 587}};
    for (const auto& e : table)
        if (StrICmp(service, e.Name) == 0)
            return e.Port;
    // 0 is not a usable port; Resolv turns it into a "service not found" error.
    return 0;
}

// Decides whether Resolv reads the service as a number or looks it up as a name. Empty text and
// signs count as a name: "-1" goes to the service lookup and not through atoi.
bool AllDigits(const char* s)
{
    if (!*s)
        return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9')
            return false;
    return true;
}

// Texts for the socket errors a user meets, where the system has none.
const char* FallbackText(int code)
{
    // A null answer makes ErrorText fall back to the bare number.
    switch (code) {
    case WSAECONNREFUSED: return "Connection refused";
    case WSAETIMEDOUT: return "Connection timed out";
    case WSAECONNRESET: return "Connection reset by peer";
    case WSAECONNABORTED: return "Connection aborted";
    case WSAENETUNREACH: return "Network is unreachable";
    case WSAEHOSTUNREACH: return "No route to host";
    case WSAENETDOWN: return "Network is down";
    case WSAHOST_NOT_FOUND: return "Host not found";
    case WSATRY_AGAIN: return "Name server not reachable";
    case WSANO_DATA: return "Host has no address";
    case WSANO_RECOVERY: return "Name lookup failed";
    case WSATYPE_NOT_FOUND: return "Service not found";
    case WSAENOTCONN: return "Not connected";
    case WSAESHUTDOWN: return "Connection shut down";
    default: return nullptr;
    }
}

// Tries the system's message first, then FallbackText, then "Socket error n". Code 0 skips the
// system call and gives "<no error>", so the result always holds some text.
STRING ErrorText(int code)
{
    char text[256];
    text[0] = 0;
    // FORMAT_MESSAGE_IGNORE_INSERTS is needed because no arguments are passed: a message
    // containing %1 would otherwise ask for one. The call returns the length without the
    // terminator, or 0 on failure.
    DWORD n = code ? FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, (DWORD)code,
                                    0, text, sizeof(text), nullptr)
                   : 0;
    // Keeps the index of the terminator written next inside the buffer.
    if (n >= sizeof(text))
        n = 0;
    text[n] = 0;
    // System messages end in a line break, which would split log lines and the bracketed text that
    // GetProperty builds. A message made up of nothing else shrinks to length 0 and takes the
    // fallback below.
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' '))
        text[--n] = 0;
    if (n == 0) {
        const char* fallback = FallbackText(code);
        if (fallback)
            Copy(text, sizeof(text), fallback);
        else if (code)
            snprintf(text, sizeof(text), "Socket error %d", code);
        else
            Copy(text, sizeof(text), "<no error>");
    }
    return STRING(text);
}

} // namespace

// ---- TCP helpers -------------------------------------------------------------------------------------------

int TCP::InitWinsock()
{
    // WSAStartup returns its error code directly, and here that becomes 1 for success and 0 for
    // failure. Each success has to be matched by one WSACleanup, which the TCPIPIO destructor does
    // for its own call.
    WSADATA data;
    std::memset(&data, 0, sizeof(data));
    int rc = WSAStartup(0x0101, &data);
    Logit("TCP::InitWinsock WSAStartup vers= %x, highvers= %x, desc= %s, status= %s, maxsocket %d, maxuppdgram= %d\n",
          data.wVersion, data.wHighVersion, data.szDescription, data.szSystemStatus, (int)data.iMaxSockets,
          (int)data.iMaxUdpDg);
    return rc == 0 ? 1 : 0;
}

STRING TCP::GetLastErrorString(int code)
{
    // -9999 asks for the calling thread's last socket error. Call it straight after the failing
    // function, because another socket call in between can replace that value.
    if (code == -9999)
        code = WSAGetLastError();
    // Accepts codes given without the Winsock base of 10000: 61 becomes 10061, WSAECONNREFUSED.
    if (code != 0 && code < 10000)
        code += 10000;
    STRING text = ErrorText(code);
    if (code != 0)
        Logit("TCP::GetLastErrorString lasterr=%d, errbuf=%s\n", code, text.Text());
    return text;
}

STRING TCP::GetLastSocketErrorString(intptr_t socket, int* code)
{
    // Reads the error stored on the socket itself, not the thread's last error. Reading SO_ERROR
    // also clears it, so a second call can report no error; callers have to keep the first text or
    // code.
    int error = 0;
    int len = sizeof(error);
    // With no socket, or when the query itself fails, the result is code 0 and the text "<no
    // error>".
    if (socket == kNoSocket || getsockopt(Skt(socket), SOL_SOCKET, SO_ERROR, (char*)&error, &len) != 0)
        error = 0;
    STRING text = ErrorText(error);
    if (code)
        *code = error;
    if (error != 0)
        Logit("TCP::GetLastSocketErrorString lasterr=%d, errbuf=%s\n", error, text.Text());
    return text;
}

// Reads up to a line feed and hands back the line without its CR and LF. The result is that of the
// device's Read, so an empty line still counts as success while the buffer holds an empty string.
int TCP::ReadLine(BASEIO* device, char* buffer, int size, long timeout)
{
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = 0;
    if (!device || size < 2)
        return 0;
    // One byte is held back for the terminator, which is why a size below 2 is refused above.
    int32_t len = size - 1;
    int ok = device->Read(buffer, &len, timeout, "\n");
    if (ok) {
        bool ended = len > 0 && buffer[len - 1] == '\n';
        // Two signs of a line that was cut: the buffer is full, or the read stopped at a zero
        // byte. With size 10, nine bytes without a line feed count as cut. A shorter piece without
        // a line feed is just a line still on its way, and is returned as it is.
        if (!ended && (len == size - 1 || (len > 0 && buffer[len - 1] == 0))) {
            // Longer than the buffer: throw the rest of this line away (bounded by the same wait), so that the
            // next read starts at the next line instead of in the middle of this one.
            int64_t start = OSYS::GetMilliseconds();
            char scratch[512];
            for (;;) {
                int32_t n = sizeof(scratch);
                // The discarding reads share one timeout between them: each gets only what is left
                // since start, and never a negative wait.
                long left = timeout - (long)(OSYS::GetMilliseconds() - start);
                if (left < 0)
                    left = 0;
                if (!device->Read(scratch, &n, left, "\n"))
                    break;
                if (n > 0 && scratch[n - 1] == '\n')
                    break;
                // Without this check a peer that keeps sending and never ends its line would hold
                // the caller here for good.
                if (OSYS::GetMilliseconds() - start > timeout)
                    break;
            }
        }
        // The line feed goes first, so that the terminator replaces it. len is at most size - 1,
        // which keeps the write inside the buffer.
        if (len > 0 && buffer[len - 1] == '\n')
            len--;
        buffer[len] = 0;
        // Closes the gaps left by carriage returns in place. The write pointer never gets ahead of
        // the read pointer, and the copy ends at the first zero byte, so anything behind that is
        // dropped.
        char* w = buffer;
        for (char* r = buffer; *r; ++r)
            if (*r != '\r')
                *w++ = *r;
        *w = 0;
    }
    LogitIf(7, "TCP::ReadLine ok= %d, l= %d, data= %s\n", ok, (int)std::strlen(buffer), buffer);
    return ok;
}

// Sends one command line and, if asked, reads one line of reply. The result is 0 when the device
// is missing or the write fails; otherwise it is ReadLine's result, or 1 when no reply was wanted.
int TCP::WriteCmd(BASEIO* device, const char* command, char* reply, int replysize, long timeout)
{
    STRING cmd(command ? command : "");
    // On STRING the || operator joins texts; this is not a logical or.
    STRING line = cmd || "\r\n";
    // The log gets its own copy, in which everything after the keyword is replaced. "PASS abc" has
    // the keyword at 0 with length 5 and is logged as "PASS ******"; the line sent to the device
    // keeps its full text.
    STRING shown = cmd;
    int at = cmd.iPos("PASS ");
    int keylen = 5;
    // LOGIN is masked only in commands that also contain IMAP, so "IMAP1 LOGIN bob x" is logged as
    // "IMAP1 LOGIN ******".
    if (at < 0 && cmd.iPos("IMAP") >= 0) {
        at = cmd.iPos("LOGIN ");
        keylen = 6;
    }
    if (at >= 0)
        shown = cmd.Left(at + keylen) || "******";
    Logit("TCP::WriteCmd %s\n", shown.Text());
    if (!device)
        return 0;
    if (!device->Write(line.Text(), line.Length())) {
        Logit("TCP::WriteCmd write failed\n");
        // Empties the reply so that the caller doesn't take an older answer for the one to this
        // command.
        if (reply && replysize > 0)
            reply[0] = 0;
        return 0;
    }
    // A timeout of 0 means send only: the reply buffer is left untouched and a later read has to
    // fetch the answer.
    if (reply && replysize > 0 && timeout != 0) {
        int rc = ReadLine(device, reply, replysize, timeout);
        Logit("TCP::WriteCmd returned %s\n", reply);
        return rc;
    }
    return 1;
}

// ---- TCPIPIO -----------------------------------------------------------------------------------------------

TCPIPIO::TCPIPIO(const char* ourid, const char* calltype, const char* parm)
    : BASEIO(ourid, calltype, parm, 3), WinsockReady(0), ReverseLookup(1), Socket(kNoSocket), WriteLock(false),
      ConnectTimeout(-1), LastActivity(0)
{
    CallerId[0] = 0;
    HostName[0] = 0;
    Logit("TCPIPIO::TCPIPIO this= %08x, this->OurId= %s\n", Hx(this), OurId.Text());
    // Has to come before gethostname, which fails until the library has been started. If the start
    // fails, the object still exists, but MakeCall refuses to dial.
    WinsockReady = TCP::InitWinsock();
    if (WinsockReady) {
        if (gethostname(HostName, sizeof(HostName)) != 0)
            HostName[0] = 0;
        // A host name that fills the buffer may arrive without a terminator.
        HostName[sizeof(HostName) - 1] = 0;
        Copy(CallerId, sizeof(CallerId), "<unknown>");
    }
    Logit("TCPIPIO::TCPIPIO done\n");
}

TCPIPIO::~TCPIPIO()
{
    Logit("TCPIPIO::~TCPIPIO this= %08x\n", Hx(this));
    // The order matters: the socket is closed while the library is still up, and WSACleanup comes
    // last. It runs only if this object's own start succeeded, because the library counts starts
    // and cleanups.
    if (DevIsConnected()) {
        DropCall();
        Logit("TCPIPIO::~TCPIPIO after DropCall()\n");
    }
    Assert(!DevIsConnected(), "!this->DevIsConnected()", __FILE__, __LINE__, nullptr, 0);
    KillDaemon(1);
    if (WinsockReady)
        WSACleanup();
}

// Tells only whether a socket is held. A hang-up by the peer goes unnoticed here until a read or
// write runs into it and drops the call.
int TCPIPIO::DevIsConnected() { return Socket != kNoSocket ? 1 : 0; }
int TCPIPIO::DevIsReady() { return WinsockReady; }
// Incoming calls are not taken: the answer is always 0, which fits the ACCEPTPORT property of -1.
int TCPIPIO::AcceptCall() { return 0; }

int TCPIPIO::SocketRecv(intptr_t socket, char* buffer, int length) { return recv(Skt(socket), buffer, length, 0); }
int TCPIPIO::SocketSend(intptr_t socket, const char* data, int length) { return send(Skt(socket), data, length, 0); }

// A single free is enough because Resolv puts the record, its lists, the addresses and the name
// into one block.
void TCPIPIO::FreeHostRecord(hostent* record) { std::free(record); }

// Turns "host:service" into an IPv4 address record. The caller owns the result and releases it
// with FreeHostRecord; null means failure, with the reason in errortext. The port is set to 0 when
// the service was at fault, and MakeCall relies on that to choose its error code.
hostent* TCPIPIO::Resolv(const char* destination, char* name, int namesize, int* port, uint32_t* address,
                         char* errortext, int errorsize, int noreverse)
{
    Logit("TCPIPIO::Resolv dest= %s, no_iptoname= %d\n", NullGuard(destination), noreverse);
    const char* d = destination ? destination : "";
    while (*d == ' ' || *d == ':' || *d == '*' || *d == '#')
        ++d;
    STRING dest(d);
    STRING host = dest.Token(0, " :", TOKEN_EMPTYNOTNULL);
    STRING service = dest.Token(1, " :", TOKEN_EMPTYNOTNULL);
    // Without a service the port is that of telnet.
    if (!service.HasText())
        service = "23";

    // A host without letters is treated as a numeric address. The same flag later keeps such an
    // address from being passed off as a host name.
    bool letters = false;
    for (const char* p = host.Text(); *p; ++p)
        letters = letters || std::isalpha((unsigned char)*p);
    int a, b, c, e;
    char tail;
    if (!letters && sscanf(host.Text(), "%d.%d.%d.%d%c", &a, &b, &c, &e, &tail) == 4) {
        STRING rewritten;
        rewritten.Format("%d.%d.%d.%d", a, b, c, e);
        host = rewritten;
    }

    // The port first, so that a service name missing from the services file still works for the clients.
    int portnumber = 0;
    if (AllDigits(service.Text())) {
        portnumber = atoi(service.Text());
    } else {
        servent* se = getservbyname(service.Text(), "tcp");
        portnumber = se ? ntohs(se->s_port) : WellKnownPort(service.Text());
    }

    hostent* record = nullptr;
    STRING error;
    char resolvedname[256];
    Copy(resolvedname, sizeof(resolvedname), "<unknown>");
    // Both lookup paths stop at 31 addresses to stay inside this array.
    uint32_t addrs[31];
    int naddrs = 0;

    if (portnumber <= 0 || portnumber > 65535) {
        error = TCP::GetLastErrorString(WSATYPE_NOT_FOUND);
        portnumber = 0;
    } else if (!host.HasText()) {
        error = TCP::GetLastErrorString(WSAHOST_NOT_FOUND);
    } else if (Names().GetAddrInfo) {
        char portText[16];
        snprintf(portText, sizeof(portText), "%d", portnumber);
        addrinfo hints;
        std::memset(&hints, 0, sizeof(hints));
        // Limits the lookup to IPv4, because an address is four bytes everywhere below and in the
        // record. Naming the stream type avoids getting the same address once for each socket
        // type.
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        addrinfo* list = nullptr;
        int rc = Names().GetAddrInfo(host.Text(), portText, &hints, &list);
        if (rc != 0 || !list) {
            // getaddrinfo returns its error as a code, which is passed on directly without asking
            // for the thread's last error.
            error = TCP::GetLastErrorString(rc != 0 ? rc : WSAHOST_NOT_FOUND);
        } else {
            sockaddr_in from;
            Assert(list->ai_addrlen == sizeof(from), "sizeof(from)==ai->ai_addrlen", __FILE__, __LINE__, nullptr, 0);
            for (addrinfo* ai = list; ai && naddrs < 31; ai = ai->ai_next) {
                if (ai->ai_family != AF_INET || ai->ai_addrlen < sizeof(from))
                    continue;
                std::memcpy(&from, ai->ai_addr, sizeof(from));
                if (naddrs == 0)
                    portnumber = ntohs(from.sin_port);
                addrs[naddrs++] = from.sin_addr.s_addr;
            }
            if (naddrs > 0) {
                if (!noreverse) {
                    // Only the first address is looked up in reverse. NI_NAMEREQD makes the call
                    // fail when there is no name, where it would otherwise return the digits, so
                    // the name stays "<unknown>".
                    std::memset(&from, 0, sizeof(from));
                    from.sin_family = AF_INET;
                    from.sin_addr.s_addr = addrs[0];
                    char n[NI_MAXHOST];
                    if (Names().GetNameInfo((sockaddr*)&from, sizeof(from), n, sizeof(n), nullptr, 0, NI_NAMEREQD) == 0)
                        Copy(resolvedname, sizeof(resolvedname), n);
                } else if (letters) {
                    Copy(resolvedname, sizeof(resolvedname), host.Text());
                }
            } else {
                error = TCP::GetLastErrorString(WSANO_DATA);
            }
            // The list can go now: the addresses and the port have been copied out.
            Names().FreeAddrInfo(list);
        }
    } else {
        // The IPv4-only stand-in for systems without getaddrinfo.
        uint32_t numeric = inet_addr(host.Text());
        if (numeric != INADDR_NONE) {
            addrs[naddrs++] = numeric;
        } else {
            // The entry belongs to the socket library and may be overwritten by its next lookup.
            // The addresses are therefore copied out before gethostbyaddr runs below.
            hostent* he = gethostbyname(host.Text());
            if (!he || he->h_addrtype != AF_INET || he->h_length != 4)
                error = TCP::GetLastErrorString(-9999);
            else
                for (int i = 0; he->h_addr_list[i] && naddrs < 31; i++)
                    std::memcpy(&addrs[naddrs++], he->h_addr_list[i], 4);
        }
        if (naddrs > 0) {
            if (!noreverse) {
                hostent* rev = gethostbyaddr((const char*)&addrs[0], 4, AF_INET);
                if (rev && rev->h_name)
                    Copy(resolvedname, sizeof(resolvedname), rev->h_name);
            } else if (letters) {
                Copy(resolvedname, sizeof(resolvedname), host.Text());
            }
        }
    }

    if (naddrs > 0) {
        // One block: the record, the address list (null-terminated), the addresses, the name.
        size_t size = sizeof(hostent) + sizeof(char*) * (size_t)(naddrs + 1) + sizeof(char*) +
                      4 * (size_t)naddrs + 256;
        char* block = static_cast<char*>(std::calloc(1, size));
        if (block) {
            record = reinterpret_cast<hostent*>(block);
            // The pointers come first so that they stay aligned; the plain bytes follow. For two
            // addresses the block holds the record, three list pointers (the last one null), one
            // null alias pointer, 8 address bytes and 256 bytes of name.
            char** list = reinterpret_cast<char**>(block + sizeof(hostent));
            char** aliases = list + naddrs + 1;
            char* addrbytes = reinterpret_cast<char*>(aliases + 1);
            char* namebytes = addrbytes + 4 * naddrs;
            for (int i = 0; i < naddrs; i++) {
                std::memcpy(addrbytes + 4 * i, &addrs[i], 4);
                list[i] = addrbytes + 4 * i;
            }
            list[naddrs] = nullptr;
            aliases[0] = nullptr;
            Copy(namebytes, 256, resolvedname);
            record->h_name = namebytes;
            record->h_aliases = aliases;
            record->h_addrtype = AF_INET;
            record->h_length = 4;
            record->h_addr_list = list;
        } else {
            error = "Out of memory";
        }
    }

    // After a failure the caller still gets the host as it was entered, so there is something to
    // show.
    if (name)
        Copy(name, namesize, record ? record->h_name : host.Text());
    if (port)
        *port = portnumber;
    if (address)
        *address = naddrs > 0 ? addrs[0] : 0;
    if (errortext)
        Copy(errortext, errorsize, error.Text());
    return record;
}

// read and write work both ways: non-zero on entry asks for that check, and on return they tell
// whether it came true. The result is positive when something is ready, 0 on timeout and -1 on
// error. With connectrequest set, a failed connect counts as an error.
int TCPIPIO::Select(intptr_t socket, int* read, int* write, int connectrequest, long timeout, STRING* errortext)
{
    if (timeout < 0)
        timeout = 0;
    timeval tv;
    // Splits milliseconds into seconds and microseconds: 2500 becomes 2 s and 500000 us.
    tv.tv_sec = timeout / 1000;
    tv.tv_usec = (timeout % 1000) * 1000;
    fd_set rs, ws, es;
    FD_ZERO(&rs);
    FD_ZERO(&ws);
    FD_ZERO(&es);
    // The requests have to be saved before the flags are cleared below, since the same variables
    // carry the answers.
    bool wantread = read && *read;
    bool wantwrite = write && *write;
    if (wantread)
        FD_SET(Skt(socket), &rs);
    if (wantwrite)
        FD_SET(Skt(socket), &ws);
    // Windows reports a failed non-blocking connect through the exception set and not as writable,
    // so the socket is always watched there too.
    FD_SET(Skt(socket), &es);
    if (read)
        *read = 0;
    if (write)
        *write = 0;
    Logit("TCPIPIO::Select for skt %d before select timout= %d/%d\n", (int)socket, (int)tv.tv_sec, (int)tv.tv_usec);
    // Windows ignores the first argument. Sets that were not asked for are passed as null.
    int n = select(0, wantread ? &rs : nullptr, wantwrite ? &ws : nullptr, &es, &tv);
    if (n > 0 && connectrequest && FD_ISSET(Skt(socket), &es))
        n = -1;   // the connection failed
    if (n > 0) {
        if (FD_ISSET(Skt(socket), &es))
            Assert(connectrequest, "!connect_request", __FILE__, __LINE__, nullptr, 0);
        if (read && wantread && FD_ISSET(Skt(socket), &rs))
            *read = 1;
        if (write && wantwrite && FD_ISSET(Skt(socket), &ws))
            *write = 1;
        return n;
    }
    if (n < 0) {
        // This read clears the socket's stored error, so the text handed out through errortext is
        // the one copy that remains.
        STRING text = TCP::GetLastSocketErrorString(socket);
        Logit("TCPIPIO::Select for skt %d failed with %s\n", (int)socket, text.Text());
        if (errortext)
            *errortext = text;
        return -1;
    }
    return 0;
}

int TCPIPIO::MakeCall(const char* destination)
{
    Logit("TCPIPIO::MakeCall\n");
    Assert(!IsDead, "!this->IsDead", __FILE__, __LINE__, nullptr, 0);
    Assert(!DevIsConnected(), "!this->DevIsConnected()", __FILE__, __LINE__, nullptr, 0);
    // An object holds one connection at a time, so an open call is closed before a new one is
    // dialled.
    if (DevIsConnected())
        DropCall();
    LastErrorString = "";
    Logit("TCPIPIO::MakeCall(%s)\n", NullGuard(destination));

    int port = 0;
    uint32_t address = 0;
    char error[256];
    error[0] = 0;
    hostent* record = nullptr;
    if (!WinsockReady) {
        LastError = TCPIPIO_ERR_NOSOCKET;
        LastErrorString = "The socket library could not be started";
    } else {
        record = Resolv(destination, CallerId, sizeof(CallerId), &port, &address, error, sizeof(error),
                        ReverseLookup ? 0 : 1);
        if (!record) {
            // Port 0 means that Resolv rejected the service; with a valid port it was the host
            // that could not be resolved.
            LastError = port == 0 ? TCPIPIO_ERR_NOSOCKET : TCPIPIO_ERR_HOSTNOTFOUND;
            LastErrorString = error;
        }
    }
    if (record) {
        Logit("TCPIPIO::MakeCall after resolv() hnm= %08x host %s/%s, port= %d\n", Hx(record), record->h_name,
              inet_ntoa(*(in_addr*)record->h_addr_list[0]), port);
        sockaddr_in to;
        std::memset(&to, 0, sizeof(to));
        to.sin_family = AF_INET;
        std::memcpy(&to.sin_addr, record->h_addr_list[0], 4);
        to.sin_port = htons((u_short)port);
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (port == 0 || s == INVALID_SOCKET) {
            if (s != INVALID_SOCKET)
                closesocket(s);
            LastError = TCPIPIO_ERR_NOSOCKET;
            LastErrorString = TCP::GetLastErrorString(-9999);
        } else {
            Logit("TCPIPIO::MakeCall after socket(): sock= %d\n", (int)s);
            // A negative ConnectTimeout selects the maximum wait, and larger settings are cut down
            // to it.
            long wait = ConnectTimeout < 0 ? TCPIPIO_MAX_CONNECT_WAIT : ConnectTimeout;
            if (wait > TCPIPIO_MAX_CONNECT_WAIT)
                wait = TCPIPIO_MAX_CONNECT_WAIT;
            // A blocking connect would wait as long as the system likes. In non-blocking mode it
            // returns at once and Select applies our own limit.
            u_long nonblocking = 1;
            ioctlsocket(s, FIONBIO, &nonblocking);
            int rc = connect(s, (sockaddr*)&to, sizeof(to));
            bool up = rc == 0;
            if (!up) {
                int err = WSAGetLastError();
                // Not a failure: the connect has started and goes on in the background.
                if (err == WSAEWOULDBLOCK || err == WSAEINPROGRESS) {
                    int r = 1, w = 1;
                    int n = Select((intptr_t)s, &r, &w, 1, wait, &LastErrorString);
                    if (n > 0 && w) {
                        Logit("TCPIPIO::MakeCall sock %d in writefds\n", (int)s);
                        // Writable is not yet connected: the socket must also report no pending error.
                        int pending = 0;
                        STRING text = TCP::GetLastSocketErrorString((intptr_t)s, &pending);
                        if (pending == 0) {
                            up = true;
                            LastActivity = Now();
                        } else {
                            LastErrorString = text;
                        }
                    } else if (n == 0) {
                        LastErrorString = TCP::GetLastErrorString(WSAETIMEDOUT);
                    }
                } else {
                    LastErrorString = TCP::GetLastErrorString(err);
                }
            }
            if (up) {
                Logit("TCPIPIO::MakeCall after connect(): rc= %d\n", rc);
                snprintf(CallerId, sizeof(CallerId), "%s (%s)", record->h_name, inet_ntoa(to.sin_addr));
                LastError = 0;
                // The member is set only once the connection is up. Until then the socket lives in
                // s alone, DevIsConnected answers 0, and the failure branch closes it here.
                Socket = (intptr_t)s;
                LastActivity = Now();
            } else {
                LastError = TCPIPIO_ERR_NORESPONSE;
                // Select or the pending check may have stored the reason already. Asking the
                // socket again would overwrite it, as its error was cleared by that first read.
                if (!LastErrorString.HasText())
                    LastErrorString = TCP::GetLastSocketErrorString((intptr_t)s);
                closesocket(s);
            }
        }
        // Not earlier, because CallerId is built from the name inside the record.
        FreeHostRecord(record);
    }
    Logit("TCPIPIO::~MakeCall last error= %d WSABASEERR+%d\n", LastError, WSAGetLastError() - 10000);
    return Socket != kNoSocket ? 1 : 0;
}

// Can be called without a connection: it then changes nothing and still returns 1.
int TCPIPIO::DropCall()
{
    Logit("TCPIPIO::DropCall socket= %d\n", (int)Socket);
    if (Socket != kNoSocket) {
        SOCKET s = Skt(Socket);
        // The member is cleared before the handle is closed, so DevIsConnected already answers 0
        // and no new call picks up a handle that is going away.
        Socket = kNoSocket;
        int rc = shutdown(s, SD_BOTH);
        Logit("TCPIPIO::DropCall shutdown(%d) done, err= %d\n", (int)s, rc == 0 ? 0 : WSAGetLastError());
        u_long blocking = 0;
        ioctlsocket(s, FIONBIO, &blocking);
        Logit("TCPIPIO::DropCall before soclose(%d)\n", (int)s);
        rc = closesocket(s);
        Logit("TCPIPIO::DropCall soclose(%d) done, rc= %d\n", (int)s, rc);
        // A hang-up counts as a clean end and clears the error code. Code that drops the call
        // because of an error uses DropKeepingError instead.
        LastError = 0;
        Copy(CallerId, sizeof(CallerId), "<unknown>");
    }
    Logit("TCPIPIO::~DropCall\n");
    return 1;
}

void TCPIPIO::DropKeepingError()
{
    // DropCall resets LastError, so the code is saved around it. LastErrorString needs no such
    // care, as DropCall leaves it alone.
    int code = LastError;
    DropCall();
    LastError = code;
}

int TCPIPIO::DevGetNumAvail()
{
    if (Socket == kNoSocket)
        return 0;
    u_long n = 0;
    if (ioctlsocket(Skt(Socket), FIONREAD, &n) != 0) {
        LastError = TCPIPIO_ERR_IOCTL;
        LastErrorString = TCP::GetLastErrorString(-9999);
        n = 0;
    }
    Logit("TCPIPIO::DevGetNumAvail avail=%d \n", (int)n);
    // Keeps a very large count from turning negative in the int.
    return n > 0x7fffffff ? 0x7fffffff : (int)n;
}

// On entry *length is the room in the buffer, on return the bytes received. The result is 1 for
// data and 0 for a timeout, a hang-up or an error; a plain timeout leaves LastError as it was.
int TCPIPIO::DevRead(char* buffer, int32_t* length, long timeout)
{
    int32_t requested = length ? *length : 0;
    Logit("TCPIPIO::DevRead %d\n", requested);
    if (length)
        *length = 0;
    if (Socket == kNoSocket || !buffer || !length)
        return 0;
    int r = 1, w = 0;
    int rc = Select(Socket, &r, &w, 0, timeout, &LastErrorString);
    if (rc > 0) {
        Assert(r, "doread", __FILE__, __LINE__, nullptr, 0);
        // A socket that select calls readable but that has no bytes waiting has been closed by the
        // peer, which the else branch reports as a disconnect.
        int n = DevGetNumAvail();
        if (n > 0) {
            // Takes the smaller of what is waiting and what fits: with 1000 bytes queued and room
            // for 512 it reads 512, and the rest stays for the next call.
            int got = SocketRecv(Socket, buffer, n < requested ? n : requested);
            if (got >= 0) {
                *length = got;
                LastActivity = Now();
                Logit("TCPIPIO::DevRead done ok=%d *plen=%d\n", 1, got);
                Dump("RCV", buffer, got);
                return 1;
            }
            rc = -1;   // a failed receive is an error, never a length
        } else {
            LastError = TCPIPIO_ERR_DISCONNECTED;
            LastErrorString = TCP::GetLastErrorString(-9999);
            Logit("TCPIPIO::DevRead read disconnect rc=%d, lasterror= %d\n", rc, LastError);
            DropKeepingError();
        }
    }
    if (rc < 0) {
        LastError = TCPIPIO_ERR_RECV;
        int wsa = WSAGetLastError();
        LastErrorString = TCP::GetLastErrorString(-9999);
        Logit("TCPIPIO::DevRead read error rc=%d, lasterror= %d\n", rc, wsa - 10000);
        // Parm decides what a receive error does to the call: it is dropped when Parm converts to
        // 0 and stays open otherwise.
        if (Parm.ToInt() == 0)
            DropKeepingError();
    }
    Logit("TCPIPIO::DevRead done ok=%d rrc= %d, *plen=%d\n", 0, rc, *length);
    return 0;
}

// Sends the whole block or reports failure; 1 means that the socket library has taken every byte,
// not that the peer has read them.
int TCPIPIO::DevWrite(const char* data, int32_t length)
{
    Logit("TCPIPIO::DevWrite l=%d on skt= %d \n", length, (int)Socket);
    if (Socket == kNoSocket || !data || length < 0)
        return 0;
    if (length == 0)
        return 1;
    // Held over the whole loop so that the pieces of two writers can't mix. The paths below leave
    // by break and not by return, so that they reach the Release at the end.
    WriteLock.Obtain();
    int32_t sent = 0;
    int rc = 0;
    bool stuck = false;   // select ran out of time
    do {
        int r = 0, w = 1;
        // The wait applies to each piece and starts anew after every partial send, so a slow but
        // moving transfer may take longer in total.
        int n = Select(Socket, &r, &w, 0, TCPIPIO_WRITE_WAIT, &LastErrorString);
        if (n < 1) {
            Logit("TCPIPIO::DevWrite select for write failed, rrc= %d\n", n);
            stuck = n == 0;
            // rc keeps the result of the previous send, 0 on the first pass, so this exit lands in
            // the "sent < length" branch and not in the send error branch.
            break;
        }
        Logit("TCPIPIO::DevWrite pending done ok on skt= %d\n", (int)Socket);
        // Continues where the last send stopped: of 5000 bytes with 4096 taken, the next round
        // offers the remaining 904.
        rc = SocketSend(Socket, data + sent, length - sent);
        if (rc > 0) {
            sent += rc;
            if (sent < length)
                Logit("TCPIPIO::DevWrite wrote partial packet. thismany= %d, howmany= %d, l= %d\n", rc, sent, length);
        }
    } while (rc > 0 && sent < length);
    int ok = 0;
    // A failed send drops the call. Running out of time, handled in the next branch, reports the
    // error but leaves the connection open.
    if (rc < 0) {
        LastError = TCPIPIO_ERR_SEND;
        LastErrorString = TCP::GetLastErrorString(-9999);
        Logit("TCPIPIO::DevWrite error rc=%d on skt=%d, error=%s\n", rc, (int)Socket, LastErrorString.Text());
        DropKeepingError();
    } else if (sent < length) {
        // Not everything went out in time: the peer does not take our data. Reporting success here would let
        // the protocol go on with a half-sent command.
        LastError = TCPIPIO_ERR_SEND;
        if (stuck)
            LastErrorString = TCP::GetLastErrorString(WSAETIMEDOUT);
        Logit("TCPIPIO::DevWrite send rc=%d \n", rc);
    } else {
        Dump("SEND", data, length);
        LastActivity = Now();
        ok = 1;
    }
    WriteLock.Release();
    Logit("TCPIPIO::DevWrite done rc= %d, l=%d\n", ok, length);
    return ok;
}

void TCPIPIO::Dump(const char* what, const char* data, int32_t length)
{
    // The heading line also tests whether this log level is on, so that no time is spent on
    // formatting when it is off.
    if (!LogitIf(0x207, "TCPIPIO::%s : \n", what))
        return;
    for (int32_t i = 0; i < length; i += 16) {
        // A full row needs 16 * 3 + 1 = 49 characters of hex and 17 of text, each plus a
        // terminator, so both arrays have room to spare.
        char hex[80], chars[40];
        int h = 0, c = 0;
        for (int32_t k = 0; k < 16; k++) {
            if (k == 8) {
                hex[h++] = ' ';
                chars[c++] = ' ';
            }
            if (i + k < length) {
                unsigned char b = (unsigned char)data[i + k];
                h += snprintf(hex + h, sizeof(hex) - (size_t)h, "%02x ", b);
                chars[c++] = (b >= 32 && b <= 127) ? (char)b : '.';
            } else {
                // Pads the last row so that the text column stays aligned: 20 bytes give one full
                // row and one with 4 bytes and 12 blanks.
                h += snprintf(hex + h, sizeof(hex) - (size_t)h, "   ");
                chars[c++] = ' ';
            }
        }
        hex[h] = 0;
        chars[c] = 0;
        LogitIf(0x207, "    %s [%s]\n", hex, chars);
    }
}

STRING TCPIPIO::GetProperty(const char* name)
{
    struct ERRORENTRY {
        int Code;
        int Class;
        const char* Text;
    };
    // The last column may end in "*", which marks the place where LASTERRORSTRING inserts the
    // detailed text.
    static const ERRORENTRY errors[] = {
        {TCPIPIO_ERR_NORESPONSE, 400, "No response. *"},
        {TCPIPIO_ERR_NOSOCKET, 500, "No TCP/IP socket or service. *"},
        {TCPIPIO_ERR_HOSTNOTFOUND, 500, "Host not found. *"},
        {TCPIPIO_ERR_DISCONNECTED, 500, "Remote disconnected"},
        {TCPIPIO_ERR_IOCTL, 500, "Error Ioctl failed. *"},
        {TCPIPIO_ERR_LISTEN, 500, "Listen failed. *"},
        {TCPIPIO_ERR_BIND, 500, "Bind failed. *"},
        {TCPIPIO_ERR_ACCEPT, 500, "Accept failed. *"},
        {TCPIPIO_ERR_RECV, 500, "Recv failed"},
        {TCPIPIO_ERR_SEND, 500, "Send failed. *"},
        {0, 200, "No Error"},
    };
    STRING key(name ? name : "");
    // Property names are matched without regard to case.
    key.ToUpper();
    // Stays null for a code that is not in the table; the error text is then the bare number and
    // the class 599.
    const ERRORENTRY* entry = nullptr;
    for (const auto& e : errors)
        if (e.Code == LastError)
            entry = &e;
    STRING answer;
    if (key == "ONLINE")
        answer.Format("%d", DevIsConnected());
    else if (key == "OWNID")
        answer = HostName;
    else if (key == "CALLERID")
        answer = CallerId;
    else if (key == "DEVICENAME")
        answer = "TCPIP";
    else if (key == "SOCKET")
        answer.Format("%d", (int)Socket);
    else if (key == "ACCEPTPORT")
        answer = "-1";
    else if (key == "BANDWIDTH")
        answer = "10000000";
    else if (key == "IDLE_TIME")
        answer = STRING((unsigned long long)(Now() - LastActivity));
    else if (key == "LASTERROR")
        answer.Format("%d", LastError);
    else if (key == "LASTERRORSTRING") {
        if (!entry) {
            answer.Format("%d", LastError);
        } else {
            answer = entry->Text;
            int star = answer.Pos("*");
            // Only a star at the very end is replaced: "No response. *" with the detail
            // "Connection timed out" becomes "No response. (Connection timed out)". Entries
            // without a star, such as "Recv failed", are returned as they stand.
            if (star >= 0 && star == answer.Length() - 1)
                answer = answer.Left(star) || "(" || LastErrorString || ")";
        }
    } else if (key == "LASTERRORCLASS")
        answer.Format("%d", entry ? entry->Class : 599);
    else if (key == "WSALASTERRORSTRING")
        answer = LastErrorString;
    else {
        // An unknown name is reported through Assert with the name between stars, and the caller
        // gets an empty answer.
        STRING info = "*" || key || "*";
        Assert(0, "FALSE", __FILE__, __LINE__, info.Text(), 0);
        answer = "";
    }
    return answer;
}

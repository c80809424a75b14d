// TCPIPIO: the device for one outgoing TCP connection over IPv4, with bounded waits everywhere, and the TCP
// helpers of the line-protocol clients (one line in, one command out).
// The socket is kept as a plain integer so that this header needs no Winsock headers.
#pragma once

#include <cstdint>

#include "comm/ios.h"
#include "core/osys_win32.h"

// Codes kept in LastError.
#define TCPIPIO_ERR_NORESPONSE 0x1000   // connect refused or timed out
#define TCPIPIO_ERR_NOSOCKET 0x1001     // no socket or unknown service
#define TCPIPIO_ERR_HOSTNOTFOUND 0x1002
#define TCPIPIO_ERR_DISCONNECTED 0x1003
#define TCPIPIO_ERR_RECV 0x1004
#define TCPIPIO_ERR_IOCTL 0x1005
#define TCPIPIO_ERR_LISTEN 0x1006
#define TCPIPIO_ERR_ACCEPT 0x1007
#define TCPIPIO_ERR_BIND 0x1008
#define TCPIPIO_ERR_SEND 0x1009         // a write failed or could not finish in time

// The longest wait for a connection, whatever ConnectTimeout asks for.
#define TCPIPIO_MAX_CONNECT_WAIT 15000
// The wait for each step of a write.
#define TCPIPIO_WRITE_WAIT 2500

struct hostent;

class TCPIPIO : public BASEIO {
public:
    int WinsockReady;
    int ReverseLookup;
    intptr_t Socket;          // -1 without a call
    char CallerId[256];
    char HostName[256];
    MUTEXSEM WriteLock;
    int ConnectTimeout;       // ms; -1 for the default (TCPIPIO_MAX_CONNECT_WAIT)
    int64_t LastActivity;     // seconds since 1970 of the last connect, read or write

    TCPIPIO(const char* ourid, const char* calltype, const char* parm);
    ~TCPIPIO() override;

    int DevRead(char* buffer, int32_t* length, long timeout) override;
    int DevWrite(const char* data, int32_t length) override;
    int DevGetNumAvail() override;
    int DevIsConnected() override;
    int DevIsReady() override;
    int MakeCall(const char* destination) override;
    int AcceptCall() override;
    int DropCall() override;
    STRING GetProperty(const char* name) override;

    virtual int SocketRecv(intptr_t socket, char* buffer, int length);
    virtual int SocketSend(intptr_t socket, const char* data, int length);

    // Resolves "host[:port]" (port 23 when missing). Returns a host record the caller frees with
    // FreeHostRecord, or null (errortext then says why). name, port, address and errortext may be null.
    static hostent* Resolv(const char* destination, char* name, int namesize, int* port, uint32_t* address,
                           char* errortext, int errorsize, int noreverse);
    static void FreeHostRecord(hostent* record);
    // select() on one socket: *read and *write say what to wait for and come back set for what is ready.
    // Returns the count of ready sets, 0 after the timeout, -1 on failure (errortext receives the reason).
    static int Select(intptr_t socket, int* read, int* write, int connectrequest, long timeout, STRING* errortext);

private:
    void Dump(const char* what, const char* data, int32_t length);
    // Ends the call after a failure while keeping the failure's code and text.
    void DropKeepingError();
};

namespace TCP {
int InitWinsock();
// code -9999: the thread's last socket error; codes below 10000 are taken relative to WSABASEERR.
STRING GetLastErrorString(int code);
// The socket's pending error; *code (when given) receives its number.
STRING GetLastSocketErrorString(intptr_t socket, int* code = nullptr);
// One line without its CR and LF into buffer (size bytes, terminated). A line longer than the buffer is cut
// and its rest consumed up to its end, so that the next line read is the next line sent.
int ReadLine(BASEIO* device, char* buffer, int size, long timeout);
// Sends command + CR LF and, with a reply buffer and a timeout, reads one reply line. 0 when the command
// could not be written or no reply line came.
int WriteCmd(BASEIO* device, const char* command, char* reply, int replysize, long timeout);
} // namespace TCP

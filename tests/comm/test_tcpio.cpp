// The TCP/IP device and the line helpers against a scripted server of ours on 127.0.0.1: connecting and its
// failures, properties, line reads (split, long, several at once), a peer that leaves, a peer that does not
// read, and the ring buffer underneath.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/tcpio.h"
#include "tests/comm/commtest.h"

using commtest::CONN;
using commtest::LINESERVER;

namespace {

// Reads a property as a std::string. A STRING without a text buffer becomes "", so a null result
// and an empty one look the same to the tests, and no std::string is ever built from a null
// pointer.
std::string Prop(TCPIPIO& d, const char* name)
{
    // Kept in a named local so that the STRING outlives the copying of its text.
    STRING v = d.GetProperty(name);
    return v.Text() ? v.Text() : "";
}

std::string Line(TCPIPIO& d, long wait = 5000, int size = 256)
{
    // Filled with 'z' and not with zeros, so that a terminator ReadLine failed to write could not
    // go unnoticed.
    std::vector<char> buf((size_t)size, 'z');
    if (!TCP::ReadLine(&d, buf.data(), size, wait))
        return "<none>";
    return buf.data();
}

// compare() clips the count to the length of s, so a text shorter than p simply compares unequal
// and needs no length check.
bool StartsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

// "Host not found. (" ... ")" and the like: the table text with the system's text inside.
void ExpectTextWithReason(const std::string& text, const std::string& head)
{
    EXPECT_TRUE(StartsWith(text, head + "(")) << text;
    EXPECT_EQ(text.back(), ')') << text;
    // The head and two parentheses alone make head.size() + 2 characters. For "No response. " with
    // its 13 characters the text must therefore have at least 16, one of them being the reason.
    EXPECT_GT(text.size(), head.size() + 2) << "the reason is missing: " << text;
}

} // namespace

// ---- connecting --------------------------------------------------------------------------------------------

TEST(TcpConnect, PropertiesOfALiveCall)
{
    LINESERVER server([](CONN& c) { c.Idle(); });
    TCPIPIO d("", "", "");
    ASSERT_TRUE(d.DevIsReady());
    EXPECT_EQ(Prop(d, "CALLERID"), "<unknown>");
    // The socket number is the system's choice, so the test only checks that it is -1 before the
    // call and something else during it.
    EXPECT_EQ(Prop(d, "SOCKET"), "-1");
    // Leading marks and blanks mean nothing; a dotted address with leading zeros is read as decimal.
    std::string dest = "*# :127.000.000.001:" + std::to_string(server.Port());
    ASSERT_EQ(d.MakeCall(dest.c_str()), 1);
    EXPECT_EQ(Prop(d, "ONLINE"), "1");
    EXPECT_NE(Prop(d, "SOCKET"), "-1");
    // Only the address in parentheses is compared, without the leading zeros it was dialled with.
    // What stands before it may differ from one machine to the next.
    EXPECT_NE(Prop(d, "CALLERID").find("(127.0.0.1)"), std::string::npos) << Prop(d, "CALLERID");
    EXPECT_EQ(Prop(d, "DEVICENAME"), "TCPIP");
    EXPECT_EQ(Prop(d, "ACCEPTPORT"), "-1");
    EXPECT_EQ(Prop(d, "BANDWIDTH"), "10000000");
    // The lower-case name shows that property names are matched in either case.
    EXPECT_EQ(Prop(d, "lasterror"), "0");
    EXPECT_EQ(Prop(d, "LASTERRORCLASS"), "200");
    EXPECT_EQ(Prop(d, "LASTERRORSTRING"), "No Error");
    // An upper bound and no exact value, since some time may have passed since the call was made.
    EXPECT_LE(std::stoi(Prop(d, "IDLE_TIME")), 5);
    EXPECT_FALSE(Prop(d, "OWNID").empty());

    // An unknown property gives an empty text and exactly one assertion, which carries the name
    // between asterisks.
    commtest::ASSERTWATCH asserts;
    EXPECT_EQ(Prop(d, "NOSUCHTHING"), "");
    // ASSERT and not EXPECT: the lines below read element 0 and need it to exist.
    ASSERT_EQ(asserts.Conditions().size(), 1u);
    EXPECT_EQ(asserts.Conditions()[0], "FALSE");
    EXPECT_EQ(asserts.Infos()[0], "*NOSUCHTHING*");

    EXPECT_EQ(d.DropCall(), 1);
    EXPECT_EQ(Prop(d, "ONLINE"), "0");
    EXPECT_EQ(Prop(d, "CALLERID"), "<unknown>");
}

// One row of the failure table. Code and Class are compared as property texts; Head is the fixed
// start of the error string, which the reason in parentheses follows. Name becomes part of the
// test's name, so it must be unique and hold only letters, digits and underscores.
struct CONNECTFAILURE {
    const char* Name;
    // Owns its text, because the HostNotFound row puts its name together at run time and a pointer
    // into that temporary would dangle.
    std::string Destination;
    int Code;
    const char* Class;
    const char* Head;
};

// Has no state of its own; it carries the parameter, so that each row runs and fails as a separate
// test.
class TcpConnectFails : public testing::TestWithParam<CONNECTFAILURE> {};

// The failure has to stay readable after MakeCall has returned 0: code, class and reason are all
// fetched afterwards, from a device that is not online.
TEST_P(TcpConnectFails, WithCodeClassAndReason)
{
    std::string dest = GetParam().Destination;
    // The table is set up before the tests run and cannot name a closed port in advance. It is
    // looked up right before the call, which leaves little time for another program to take it.
    if (dest == "refused")
        dest = "127.0.0.1:" + std::to_string(commtest::ClosedPort());
    TCPIPIO d("", "", "");
    EXPECT_EQ(d.MakeCall(dest.c_str()), 0);
    EXPECT_EQ(Prop(d, "ONLINE"), "0");
    EXPECT_EQ(Prop(d, "LASTERROR"), std::to_string(GetParam().Code));
    EXPECT_EQ(Prop(d, "LASTERRORCLASS"), GetParam().Class);
    ExpectTextWithReason(Prop(d, "LASTERRORSTRING"), GetParam().Head);
    // Checked only for being there, as the wording is the system's.
    EXPECT_FALSE(Prop(d, "WSALASTERRORSTRING").empty());
}

// The name below is refused by the resolver itself (a label over 63 characters): no name server is asked.
INSTANTIATE_TEST_SUITE_P(
    Table, TcpConnectFails,
    testing::Values(
        CONNECTFAILURE{"Refused", "refused", 4096, "400", "No response. "},
        CONNECTFAILURE{"HostNotFound", std::string(70, 'a') + ".invalid:smtp", 4098, "500", "Host not found. "},
        CONNECTFAILURE{"UnknownService", "127.0.0.1:nosuchservice", 4097, "500", "No TCP/IP socket or service. "},
        CONNECTFAILURE{"PortZero", "127.0.0.1:0", 4097, "500", "No TCP/IP socket or service. "}),
    [](const testing::TestParamInfo<CONNECTFAILURE>& i) { return std::string(i.param.Name); });

// Two callers are needed: the first takes up the room in the listen queue, the second has to run
// into its own ConnectTimeout. Where the system takes the second one too, the situation cannot be
// produced and the test is skipped.
TEST(TcpConnect, ATimeOutIsAFailureWithAText)
{
    // A listener that accepts nothing with a full queue: further connection attempts stay unanswered.
    LINESERVER server([](CONN& c) {}, 0, false);
    // Declared outside any inner block so that it lives to the end of the test and keeps its place
    // in the queue. Its result is not checked, as either outcome will do.
    TCPIPIO filler("", "", "");
    filler.ConnectTimeout = 2000;
    filler.MakeCall(server.Address().c_str());
    TCPIPIO d("", "", "");
    d.ConnectTimeout = 1000;
    if (d.MakeCall(server.Address().c_str()))
        GTEST_SKIP() << "this system's loopback takes connections beyond the listen queue";
    EXPECT_EQ(Prop(d, "LASTERROR"), "4096");
    ExpectTextWithReason(Prop(d, "LASTERRORSTRING"), "No response. ");
    // A refused call has the code 4096 and the same head as well; only the reason tells a time-out
    // apart.
    EXPECT_NE(Prop(d, "LASTERRORSTRING").find("timed out"), std::string::npos) << Prop(d, "LASTERRORSTRING");
}

// Calls Resolv directly, without a device or a connection. Name, port and address come back
// through the pointers, and each record is handed to FreeHostRecord before h is used again or goes
// out of scope.
TEST(TcpConnect, ServiceNamesAndTheDefaultPort)
{
    char name[256];
    // No valid port, so the 25 below must have been written by Resolv.
    int port = -1;
    uint32_t address = 0;
    char error[256];
    hostent* h = TCPIPIO::Resolv("localhost:smtp", name, sizeof(name), &port, &address, error, sizeof(error), 1);
    ASSERT_NE(h, nullptr) << error;
    EXPECT_EQ(port, 25);
    EXPECT_EQ(std::string(name), "localhost");
    // The address is in network byte order, hence the htonl on the expected value.
    EXPECT_EQ(address, htonl(INADDR_LOOPBACK));
    TCPIPIO::FreeHostRecord(h);
    h = TCPIPIO::Resolv("127.0.0.1", name, sizeof(name), &port, &address, error, sizeof(error), 1);
    ASSERT_NE(h, nullptr) << error;
    // port still held 25 from the first call, so 23 shows that the default is written and not just
    // left to the caller.
    EXPECT_EQ(port, 23);
    // A dotted address brings no name, and the "localhost" of the first call is overwritten.
    EXPECT_EQ(std::string(name), "<unknown>");
    TCPIPIO::FreeHostRecord(h);
}

// ---- reading -----------------------------------------------------------------------------------------------

TEST(TcpRead, LinesComeOneByOneWithoutCrAndLf)
{
    LINESERVER server([](CONN& c) {
        // Both lines go out in one piece, so the second has to be kept for the next read. The CR
        // inside it is dropped without ending the line, which turns "second\rline" into
        // "secondline".
        c.Send("first line\r\nsecond\rline\r\n");
        c.Idle();
    });
    TCPIPIO d("", "", "");
    ASSERT_TRUE(d.MakeCall(server.Address().c_str()));
    EXPECT_EQ(Line(d), "first line");
    EXPECT_EQ(Line(d), "secondline");
}

TEST(TcpRead, WhatIsWaitingIsCountedAndLogged)
{
    LINESERVER server([](CONN& c) {
        c.Send("12345\r\n");
        c.Idle();
    });
    TCPIPIO d("", "", "");
    ASSERT_TRUE(d.MakeCall(server.Address().c_str()));
    // The seven bytes, five digits and CR LF, arrive in their own time. Polling 250 times with 20
    // ms between gives them about five seconds.
    for (int i = 0; i < 250 && d.DevGetNumAvail() < 7; i++)
        Sleep(20);
    // Started after the polling, so that the logged count belongs to the single call below.
    commtest::LOGWATCH log;
    EXPECT_EQ(d.DevGetNumAvail(), 7);
    EXPECT_TRUE(log.Has("TCPIPIO::DevGetNumAvail avail=7 ")) << log.Text();
}

TEST(TcpRead, ALineSplitAcrossPackets)
{
    LINESERVER server([](CONN& c) {
        // The pauses split the line inside "250" and again between CR and LF. The reader has to
        // keep what it has and wait on, because neither of the first two pieces holds the LF.
        c.Send("25");
        c.Pause(150);
        c.Send("0 ok\r");
        c.Pause(150);
        c.Send("\n");
        c.Idle();
    });
    TCPIPIO d("", "", "");
    ASSERT_TRUE(d.MakeCall(server.Address().c_str()));
    EXPECT_EQ(Line(d), "250 ok");
}

TEST(TcpRead, ALineLongerThanTheBufferIsCutAndTheNextLineStaysInStep)
{
    LINESERVER server([](CONN& c) {
        c.Send(std::string(700, 'x') + "\r\n");
        c.Pause(100);
        c.Send("next\r\n");
        c.Idle();
    });
    TCPIPIO d("", "", "");
    ASSERT_TRUE(d.MakeCall(server.Address().c_str()));
    // 256 bytes hold 255 characters and the terminator. The other 445 are discarded up to the end
    // of the line; if they were kept, the next call would return them instead of "next".
    EXPECT_EQ(Line(d, 5000, 256), std::string(255, 'x'));
    EXPECT_EQ(Line(d), "next");
}

TEST(TcpRead, ReadStopsAtTheRequestedLengthAndKeepsTheRest)
{
    LINESERVER server([](CONN& c) {
        c.Send("0123456789abcdef");
        c.Idle();
    });
    TCPIPIO d("", "", "");
    ASSERT_TRUE(d.MakeCall(server.Address().c_str()));
    char buf[64];
    // Goes in as the number of bytes wanted and comes back as the number read, so it must be set
    // again before each Read.
    int32_t n = 10;
    ASSERT_TRUE(d.Read(buf, &n, 5000, nullptr));
    EXPECT_EQ(std::string(buf, (size_t)n), "0123456789");
    n = sizeof(buf);
    // Asks for 64 bytes when six are left: the read succeeds with what there is.
    ASSERT_TRUE(d.Read(buf, &n, 500, nullptr));
    EXPECT_EQ(std::string(buf, (size_t)n), "abcdef");
}

TEST(TcpRead, AZeroByteEndsAReadWithAStopSet)
{
    LINESERVER server([](CONN& c) {
        // The length is given because the literal alone would end at its zero byte.
        c.Send(std::string("ab\0cd\n", 6));
        c.Idle();
    });
    TCPIPIO d("", "", "");
    ASSERT_TRUE(d.MakeCall(server.Address().c_str()));
    char buf[64];
    int32_t n = sizeof(buf);
    ASSERT_TRUE(d.Read(buf, &n, 5000, "\n"));
    // The zero byte counts as read, just as a stop byte would, which makes three bytes; "cd\n" is
    // not part of this result.
    EXPECT_EQ(std::string(buf, (size_t)n), std::string("ab\0", 3));
}

// ReadLine fails here just as it does when the peer has left. The difference shows only in the
// properties: after a mere time-out ONLINE stays 1 and LASTERROR stays 0.
TEST(TcpRead, NothingWithinTheWaitIsAnEmptyReadAndTheCallStaysUp)
{
    LINESERVER server([](CONN& c) { c.Idle(); });
    TCPIPIO d("", "", "");
    ASSERT_TRUE(d.MakeCall(server.Address().c_str()));
    EXPECT_EQ(Line(d, 300), "<none>");
    EXPECT_EQ(Prop(d, "ONLINE"), "1");
    EXPECT_EQ(Prop(d, "LASTERROR"), "0");
}

// How the peer goes: with Reset false the handler returns after its line, with true it resets the
// connection.
struct LEAVING {
    const char* Name;
    bool Reset;
};

class TcpPeerLeaves : public testing::TestWithParam<LEAVING> {};

TEST_P(TcpPeerLeaves, TheLastLineArrivesThenTheErrorStays)
{
    bool reset = GetParam().Reset;
    LINESERVER server([reset](CONN& c) {
        c.Send("bye\r\n");
        if (reset) {
            // Leaves time for the line to be read first, since a reset can make the receiving
            // system discard data still waiting.
            c.Pause(200);
            c.Reset();
        }
    });
    TCPIPIO d("", "", "");
    ASSERT_TRUE(d.MakeCall(server.Address().c_str()));
    EXPECT_EQ(Line(d), "bye");
    EXPECT_EQ(Line(d, 3000), "<none>");
    EXPECT_EQ(Prop(d, "ONLINE"), "0");
    // The code outlives the drop of the call that followed it.
    std::string code = Prop(d, "LASTERROR");
    // Both codes are accepted for both ways of leaving; the class is the same either way.
    EXPECT_TRUE(code == "4099" || code == "4100") << code;
    EXPECT_EQ(Prop(d, "LASTERRORCLASS"), "500");
    if (code == "4099") {
        EXPECT_EQ(Prop(d, "LASTERRORSTRING"), "Remote disconnected");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, TcpPeerLeaves, testing::Values(LEAVING{"Close", false}, LEAVING{"Reset", true}),
                         [](const testing::TestParamInfo<LEAVING>& i) { return std::string(i.param.Name); });

// ---- writing -----------------------------------------------------------------------------------------------

TEST(TcpWrite, APeerThatDoesNotReadMakesTheWriteFail)
{
    LINESERVER server([](CONN& c) { c.Idle(); });
    TCPIPIO d("", "", "");
    ASSERT_TRUE(d.MakeCall(server.Address().c_str()));
    // Far more than the socket buffers on both sides hold.
    std::string big(64 << 20, 'w');
    // 64 << 20 is 67108864 bytes, well within int32_t. A write that gets only part of this out has
    // to report 0.
    EXPECT_EQ(d.Write(big.data(), (int32_t)big.size()), 0);
    EXPECT_EQ(Prop(d, "LASTERROR"), std::to_string(TCPIPIO_ERR_SEND));
    ExpectTextWithReason(Prop(d, "LASTERRORSTRING"), "Send failed. ");
}

TEST(TcpWrite, WriteCmdSendsTheLineAndReadsTheReply)
{
    std::string got;
    LINESERVER server([&got](CONN& c) {
        std::string l;
        if (c.RecvLine(&l))
            got = l;
        c.Send("235 fine\r\n");
        c.Idle();
    });
    TCPIPIO d("", "", "");
    ASSERT_TRUE(d.MakeCall(server.Address().c_str()));
    commtest::LOGWATCH log;
    char reply[256];
    EXPECT_EQ(TCP::WriteCmd(&d, "PASS secret word", reply, sizeof(reply), 5000), 1);
    EXPECT_STREQ(reply, "235 fine");
    // The password is hidden in the log only; the server must still receive the full text.
    EXPECT_TRUE(log.Has("TCP::WriteCmd PASS ******")) << log.Text();
    EXPECT_FALSE(log.Has("secret"));
    d.DropCall();
    // The handler stores the line before it sends the reply, and the reply has been read by now.
    EXPECT_EQ(got, "PASS secret word");
}

TEST(TcpWrite, WithoutACallNothingIsWritten)
{
    TCPIPIO d("", "", "");
    // Starts as "x", so that the empty reply proves the buffer is cleared even when nothing could
    // be sent.
    char reply[16] = "x";
    EXPECT_EQ(TCP::WriteCmd(&d, "NOOP", reply, sizeof(reply), 100), 0);
    EXPECT_STREQ(reply, "");
}

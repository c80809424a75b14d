// The mail's SMTP conversation: against our scripted server for every refusal and fault, and against a real
// SMTP server (Debian's aiosmtpd, started by the test scripts) for the bytes that arrive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/email.h"
#include "comm/mailtext.h"
#include "core/win.h"
#include "tests/comm/commtest.h"

using commtest::FAKESMTP;
using commtest::SMTPSCRIPT;

namespace {

// The wait handed to SendMail unless a test passes its own. Tests with a server that stays silent
// or a very long body choose another value.
const long kWait = 3000;

// Ok is SendMail's return value (1 sent, 0 failed). Reply is the text it left in the caller's
// buffer, which on failure is either the server's refusing line or a description of the local
// error.
struct RESULT {
    int Ok;
    std::string Reply;
};

// Composes and sends one mail in a single call. It uses SendMail with CreateMailString rather than
// Send because only SendMail takes a wait. The host is an "address:port" string, as
// FAKESMTP::Address gives it.
RESULT SendThrough(const std::string& host, const char* sender = "me@orvex.example",
                   const char* receiver = "you@orvex.example", const char* body = "Hello\nworld", long wait = kWait)
{
    EMAIL mail(sender, receiver, "Test", body, host.c_str());
    // Not initialised, and copied into a std::string below, so SendMail has to leave a terminated
    // text here on each path, including a refusal before it connects.
    char reply[EMAIL_REPLY_SIZE];
    RESULT r;
    r.Ok = mail.SendMail(mail.CreateMailString(), reply, sizeof(reply), wait);
    r.Reply = reply;
    return r;
}

// Makes a mailbox name that differs between test processes, tests and tags. It becomes both the
// local part of an address and a file name in Stored, so characters other than letters, digits and
// '-' are replaced: tag "long" in process 1234 gives
// "t1234-long-ALongLineIsFoldedAndArrivesWhole".
std::string Unique(const char* tag)
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("t") + std::to_string(GetCurrentProcessId()) + "-" + tag + "-" +
                       (info ? info->name() : "x");
    for (char& c : name)
        if (!isalnum((unsigned char)c) && c != '-')
            c = '-';
    return name;
}

} // namespace

// ---- the conversation --------------------------------------------------------------------------------------

TEST(SmtpConversation, TheCommandsInOrder)
{
    FAKESMTP server(SMTPSCRIPT{});
    RESULT r = SendThrough(server.Address());
    EXPECT_EQ(r.Ok, 1);
    // The text handed back answers the end of the data, although QUIT is still sent afterwards.
    EXPECT_EQ(r.Reply, "250 2.0.0 queued as 42");
    EXPECT_EQ(server.Steps(), "EHLO MAIL RCPT DATA . QUIT");
    std::vector<std::string> c = server.Commands();
    // ASSERT and not EXPECT, since the lines below index the vector and would read past its end if
    // the conversation had stopped early.
    ASSERT_GE(c.size(), 3u);
    EXPECT_EQ(c[0], "EHLO orvex.example");
    EXPECT_EQ(c[1], "MAIL FROM:<me@orvex.example>");
    EXPECT_EQ(c[2], "RCPT TO:<you@orvex.example>");
}

TEST(SmtpConversation, AnonymousSenders)
{
    {
        // Exactly "anonymous": greeted as such, with the null envelope sender.
        FAKESMTP server(SMTPSCRIPT{});
        // The capital A shows that the name is matched without regard to case, while the greeting
        // uses the lower-case form.
        EXPECT_EQ(SendThrough(server.Address(), "Anonymous").Ok, 1);
        std::vector<std::string> c = server.Commands();
        ASSERT_GE(c.size(), 2u);
        EXPECT_EQ(c[0], "EHLO anonymous");
        EXPECT_EQ(c[1], "MAIL FROM:<>");
    }
    {
        // Empty: the default address, which goes into the envelope; a receiver without "@" greets with
        // the default domain.
        FAKESMTP server(SMTPSCRIPT{});
        // Two blanks count as an empty sender. The receiver "postmaster" also shows that an
        // address without "@" passes the address check.
        EXPECT_EQ(SendThrough(server.Address(), "  ", "postmaster").Ok, 1);
        std::vector<std::string> c = server.Commands();
        ASSERT_GE(c.size(), 3u);
        EXPECT_EQ(c[0], "EHLO orvex.example");
        EXPECT_EQ(c[1], "MAIL FROM:<anonymous@orvex.example>");
        EXPECT_EQ(c[2], "RCPT TO:<postmaster>");
    }
}

TEST(SmtpConversation, MultiLineRepliesToEveryCommandAreReadWhole)
{
    // The client must read on until a line has a blank after its code. If it stopped at the first
    // "250-" line, the two lines left over would be taken as the answers to the next commands, and
    // each later reply would be judged one step late.
    SMTPSCRIPT s;
    s.MultiLine = true;
    FAKESMTP server(s);
    RESULT r = SendThrough(server.Address());
    EXPECT_EQ(r.Ok, 1);
    EXPECT_EQ(r.Reply, "250 2.0.0 queued as 42");
    EXPECT_EQ(server.Steps(), "EHLO MAIL RCPT DATA . QUIT");
}

TEST(SmtpConversation, RepliesSplitAcrossReads)
{
    // With both switches on, one read may end in the middle of a line or between two lines of an
    // answer. Received bytes therefore have to be collected until a line is complete, and lines
    // until the answer is.
    SMTPSCRIPT s;
    s.Split = true;
    s.MultiLine = true;
    FAKESMTP server(s);
    RESULT r = SendThrough(server.Address());
    EXPECT_EQ(r.Ok, 1);
    EXPECT_EQ(r.Reply, "250 2.0.0 queued as 42");
}

TEST(SmtpConversation, AnOverlongReplyLineKeepsTheRepliesInStep)
{
    SMTPSCRIPT s;
    // A line of 1504 characters has to be consumed up to its CR LF even where it does not fit a
    // buffer. A remainder left unread would be taken for the answer to RCPT, and "ooo..." has no
    // reply code.
    s.Replies["MAIL"] = "250 " + std::string(1500, 'o');
    // The same for a continuation line: 604 characters, of which the "-" after the code still has
    // to be noticed, so that "250 receiver ok" is read as part of this answer.
    s.Replies["RCPT"] = "250-" + std::string(600, 'r') + "\r\n250 receiver ok";
    FAKESMTP server(s);
    RESULT r = SendThrough(server.Address());
    EXPECT_EQ(r.Ok, 1);
    EXPECT_EQ(r.Reply, "250 2.0.0 queued as 42");
    EXPECT_EQ(server.Steps(), "EHLO MAIL RCPT DATA . QUIT");
}

TEST(SmtpConversation, AFailedEhloFallsBackToHelo)
{
    SMTPSCRIPT s;
    // A refused EHLO is not a failure of the mail: HELO follows on the same connection. That is
    // why EHLO has no row in the refusal table below.
    s.Replies["EHLO"] = "502 5.5.1 not here";
    FAKESMTP server(s);
    RESULT r = SendThrough(server.Address());
    EXPECT_EQ(r.Ok, 1);
    EXPECT_EQ(server.Steps(), "EHLO HELO MAIL RCPT DATA . QUIT");
}

// Further lines of the EHLO and HELO replies are awaited 5 s each: one missing after EHLO ends the reading
// (its last line is the reply), one missing after HELO ends the mail.
TEST(SmtpConversation, AMissingContinuationLineOfTheGreetingReplies)
{
    {
        SMTPSCRIPT s;
        // The "-" promises another line that the server never sends. The client waits for it, then
        // takes this line's 250 as the answer and goes on with MAIL, so this block takes about 5
        // s.
        s.Replies["EHLO"] = "250-orvex.example at your service";
        FAKESMTP server(s);
        RESULT r = SendThrough(server.Address());
        EXPECT_EQ(r.Ok, 1) << r.Reply;
        EXPECT_EQ(server.Steps(), "EHLO MAIL RCPT DATA . QUIT");
    }
    {
        SMTPSCRIPT s;
        s.Replies["EHLO"] = "502 5.5.1 not here";
        // After HELO there is no further greeting to fall back to, so the same missing line is
        // fatal here.
        s.Replies["HELO"] = "250-orvex.example";
        FAKESMTP server(s);
        RESULT r = SendThrough(server.Address());
        EXPECT_EQ(r.Ok, 0);
        EXPECT_EQ(r.Reply, EMAIL_TIMEOUT_TEXT);
        // No QUIT after a wait that ran out, unlike after a refusal, where the server still
        // answers.
        EXPECT_EQ(server.Steps(), "EHLO HELO");
    }
}

TEST(SmtpConversation, TheDataLinesOnTheWire)
{
    FAKESMTP server(SMTPSCRIPT{});
    RESULT r = SendThrough(server.Address(), "me@orvex.example", "you@orvex.example",
                           "plain  \n.\n.hidden\n..two\nend");
    EXPECT_EQ(r.Ok, 1);
    std::vector<std::string> d = server.DataLines();
    // Headers (4), the empty line, then the body: trailing blanks gone, every leading dot doubled.
    ASSERT_GE(d.size(), 10u);
    EXPECT_EQ(d[5], "plain");
    // A lone dot is composed as ". " and then doubled. The blank after it is the exception to the
    // removal of trailing blanks.
    EXPECT_EQ(d[6], ".. ");
    EXPECT_EQ(d[7], "..hidden");
    EXPECT_EQ(d[8], "...two");
    EXPECT_EQ(d[9], "end");
}

// ---- refusals at each step ---------------------------------------------------------------------------------

struct REFUSAL {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char* Name;
    // Key into SMTPSCRIPT::Replies. It must be spelt exactly like a step of the server, or the
    // default answer stays in place and the mail succeeds.
    const char* Step;
    // Serves twice: as the answer the server gives and as the exact text SendMail must report. It
    // is therefore a single line with a blank after the code.
    const char* Reply;
    const char* StepsSeen;   // what the server heard
};

class SmtpRefusal : public testing::TestWithParam<REFUSAL> {};

// Runs one row: a single step is refused while the others keep their default answers. The reported
// line must be that of the refused step and not the answer to the QUIT that follows.
TEST_P(SmtpRefusal, FailsWithTheServersLineAndSaysGoodbye)
{
    SMTPSCRIPT s;
    s.Replies[GetParam().Step] = GetParam().Reply;
    s.MultiLine = true;   // judged by the final line
    FAKESMTP server(s);
    RESULT r = SendThrough(server.Address());
    EXPECT_EQ(r.Ok, 0);
    EXPECT_EQ(r.Reply, GetParam().Reply);
    EXPECT_EQ(server.Steps(), GetParam().StepsSeen);
}

// Temporary (4xx) and permanent (5xx) refusals are treated alike: the mail fails in this call and
// no step is tried again. A refused greeting leads straight to QUIT without EHLO. A refusal at "."
// comes when the whole text has already been sent, and still counts as not sent.
INSTANTIATE_TEST_SUITE_P(
    Table, SmtpRefusal,
    testing::Values(REFUSAL{"Greeting4xx", "greeting", "421 4.3.2 busy", "QUIT"},
                    REFUSAL{"Greeting5xx", "greeting", "554 5.3.2 no service", "QUIT"},
                    REFUSAL{"Mail4xx", "MAIL", "451 4.3.0 try later", "EHLO MAIL QUIT"},
                    REFUSAL{"Mail5xx", "MAIL", "550 5.7.1 not you", "EHLO MAIL QUIT"},
                    REFUSAL{"Rcpt4xx", "RCPT", "450 4.2.1 mailbox busy", "EHLO MAIL RCPT QUIT"},
                    REFUSAL{"Rcpt5xx", "RCPT", "550 5.1.1 no such user", "EHLO MAIL RCPT QUIT"},
                    REFUSAL{"Data4xx", "DATA", "451 4.3.0 not now", "EHLO MAIL RCPT DATA QUIT"},
                    REFUSAL{"Data5xx", "DATA", "554 5.5.1 no data", "EHLO MAIL RCPT DATA QUIT"},
                    REFUSAL{"End4xx", ".", "452 4.3.1 out of space", "EHLO MAIL RCPT DATA . QUIT"},
                    REFUSAL{"End5xx", ".", "552 5.3.4 too big", "EHLO MAIL RCPT DATA . QUIT"}),
    [](const testing::TestParamInfo<REFUSAL>& i) { return std::string(i.param.Name); });

// ---- faults ------------------------------------------------------------------------------------------------

struct CLOSING {
    const char* Name;
    // Goes into SMTPSCRIPT::CloseAt. A step in capitals or "." closes instead of answering that
    // step; the lower-case "data" closes while the lines of the text are still arriving.
    const char* At;
    // Read together with "data" only; the other rows pass -1.
    int AfterDataLines;
};

class SmtpServerCloses : public testing::TestWithParam<CLOSING> {};

TEST_P(SmtpServerCloses, TheMailFailsWithTheConnectionsError)
{
    SMTPSCRIPT s;
    s.CloseAt = GetParam().At;
    s.CloseAfterDataLines = GetParam().AfterDataLines;
    FAKESMTP server(s);
    // A long body, so that writes meet the closed connection.
    std::string body;
    // Makes about 100 KB (3000 lines of 31 to 34 bytes). A short text could vanish into the socket
    // buffers before the close is noticed, so that no write would ever fail. In the row
    // "DuringData" nearly all of it is still to be sent when the server leaves after 20 lines.
    for (int i = 0; i < 3000; i++)
        body += "line " + std::to_string(i) + " of a long feedback text\n";
    RESULT r = SendThrough(server.Address(), "me@orvex.example", "you@orvex.example", body.c_str(), 5000);
    EXPECT_EQ(r.Ok, 0);
    // The connection's own error, not a wait that ran out.
    EXPECT_NE(r.Reply, EMAIL_TIMEOUT_TEXT);
    // Which of the three texts appears depends on timing: the client may see the orderly end, a
    // failed read or a failed write first. For the latter two only the beginning is compared,
    // because the error details follow it.
    EXPECT_TRUE(r.Reply == "Remote disconnected" || r.Reply.rfind("Recv failed", 0) == 0 ||
                r.Reply.rfind("Send failed. (", 0) == 0)
        << r.Reply;
}

// In "AtEnd" the server has received the complete text but closes before confirming it. Without
// that confirmation the mail has to count as failed.
INSTANTIATE_TEST_SUITE_P(Table, SmtpServerCloses,
                         testing::Values(CLOSING{"AtEhlo", "EHLO", -1}, CLOSING{"AtMail", "MAIL", -1},
                                         CLOSING{"AtData", "DATA", -1}, CLOSING{"DuringData", "data", 20},
                                         CLOSING{"AtEnd", ".", -1}),
                         [](const testing::TestParamInfo<CLOSING>& i) { return std::string(i.param.Name); });

TEST(SmtpFaults, AServerThatNeverAnswers)
{
    // Accepts and reads but never sends the greeting. The 30 s are far longer than the client's
    // wait of 800, so the client gives up first and reports a time-out, not a lost connection. The
    // drain ends as soon as the client closes.
    commtest::LINESERVER server([](commtest::CONN& c) { c.Drain(30000); });
    RESULT r = SendThrough(server.Address(), "me@orvex.example", "you@orvex.example", "Hello", 800);
    EXPECT_EQ(r.Ok, 0);
    EXPECT_EQ(r.Reply, EMAIL_TIMEOUT_TEXT);
}

TEST(SmtpFaults, NoServer)
{
    // The address is valid but nothing listens there, so the failure comes from connecting, not
    // from looking up the name.
    RESULT r = SendThrough("127.0.0.1:" + std::to_string(commtest::ClosedPort()));
    EXPECT_EQ(r.Ok, 0);
    EXPECT_EQ(r.Reply.rfind("No response. (", 0), 0u) << r.Reply;
    // Cannot resolve for two reasons: a DNS label may have at most 63 bytes and this one has 70,
    // and the top-level name "invalid" is reserved for names that do not exist.
    r = SendThrough(std::string(70, 'h') + ".invalid");
    EXPECT_EQ(r.Ok, 0);
    EXPECT_EQ(r.Reply.rfind("Host not found. (", 0), 0u) << r.Reply;
}

struct BADADDRESS {
    const char* Name;
    // In each row exactly one of the two addresses is bad, so the refusal can be traced to that
    // one.
    const char* Sender;
    const char* Receiver;
};

class SmtpBadAddress : public testing::TestWithParam<BADADDRESS> {};

TEST_P(SmtpBadAddress, IsRefusedBeforeAnyConnection)
{
    // The server really listens, so that zero connections prove the refusal came first, and not
    // that a connection failed.
    FAKESMTP server(SMTPSCRIPT{});
    RESULT r = SendThrough(server.Address(), GetParam().Sender, GetParam().Receiver);
    EXPECT_EQ(r.Ok, 0);
    EXPECT_EQ(r.Reply.rfind("Invalid mail address: ", 0), 0u) << r.Reply;
    // The refused address is quoted in the message, so its own CR and LF must not get through into
    // the reply, which is shown as one line.
    EXPECT_EQ(r.Reply.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(server.Connections(), 0);
}

TEST(SmtpBadAddressText, InBothLanguagesOnOneLine)
{
    // CR and LF are replaced one for one, hence two blanks between a and b.
    EXPECT_STREQ(RefusedAddressText("a\r\nb", false).Text(), "Invalid mail address: a  b");
    // The German text holds single-byte characters: \xfc is the u umlaut in Windows-1252.
    EXPECT_STREQ(RefusedAddressText("a\r\nb", true).Text(), "Ung\xfcltige eMail-Adresse: a  b");
}

// The first row shows what is at stake: put unchanged between "RCPT TO:<" and ">", it would become
// two complete commands and add a second receiver. An empty receiver is refused, whereas an empty
// sender is replaced by the default address.
INSTANTIATE_TEST_SUITE_P(
    Table, SmtpBadAddress,
    testing::Values(BADADDRESS{"ReceiverCrLf", "me@orvex.example", "you@orvex.example>\r\nRCPT TO:<x@y.example"},
                    BADADDRESS{"ReceiverLf", "me@orvex.example", "you@orvex.example\nDATA"},
                    BADADDRESS{"ReceiverAngle", "me@orvex.example", "you<@orvex.example"},
                    BADADDRESS{"ReceiverControl", "me@orvex.example", "you\x01@orvex.example"},
                    BADADDRESS{"ReceiverEmpty", "me@orvex.example", ""},
                    BADADDRESS{"SenderCr", "me@orvex.example\rQUIT", "you@orvex.example"},
                    BADADDRESS{"SenderAngle", "me>@orvex.example", "you@orvex.example"}),
    [](const testing::TestParamInfo<BADADDRESS>& i) { return std::string(i.param.Name); });

// ---- a real server -----------------------------------------------------------------------------------------

class RealSmtp : public testing::Test {
protected:
    // Both values are needed, the port to send to and the directory to read the result from. A
    // skip in SetUp keeps the test body from running.
    void SetUp() override
    {
        Port = commtest::Env("ORVEX_SMTP_PORT");
        Dir = commtest::Env("ORVEX_SMTP_DIR");
        if (Port.empty() || Dir.empty())
            GTEST_SKIP() << "ORVEX_SMTP_PORT / ORVEX_SMTP_DIR are not set: no SMTP server was started "
                            "(run through tools/check.sh or tools/test.sh, with python3-aiosmtpd installed)";
    }
    std::string Host() const { return "127.0.0.1:" + Port; }
    // Reads what the server stored for one receiver: ".eml" is the message, ".env" the envelope.
    // The tests read directly after the send returns, so the server must have written the files
    // before it confirms the mail.
    std::string Stored(const std::string& receiver, const char* ext) const
    {
        return commtest::ReadFileBytes(Dir + "\\" + receiver + ext);
    }
    std::string Port, Dir;
};

TEST_F(RealSmtp, APlainMailArrivesByteForByte)
{
    std::string to = Unique("ascii") + "@orvex.example";
    EMAIL mail("sender@orvex.example", to.c_str(), "Plain\r\nsubject", "Dear maker,\n\n.\n.start\nspaces   \nend",
               Host().c_str());
    // Composed once and kept, because the expected text below takes its date line from it. A
    // second call could carry a later second.
    std::string message = mail.CreateMailString().Text();
    char reply[EMAIL_REPLY_SIZE];
    ASSERT_EQ(mail.SendMail(STRING(message.c_str()), reply, sizeof(reply), 10000), 1) << reply;
    EXPECT_EQ(std::string(reply).rfind("250", 0), 0u) << reply;

    size_t date = message.find("Date: ");
    ASSERT_NE(date, std::string::npos);
    // The + 2 keeps the line's CR LF, so the piece fits into the expected text as it is.
    std::string dateline = message.substr(date, message.find("\r\n", date) + 2 - date);
    // The dots doubled for the transfer have been undone by the server: ".start" arrives with one
    // dot, and the lone dot keeps only the blank it was given when composed.
    std::string expected = "From: sender@orvex.example\r\nTo: " + to + "\r\n" + dateline +
                           "Subject: Plain  subject\r\n\r\nDear maker,\r\n\r\n. \r\n.start\r\nspaces\r\nend\r\n\r\n\r\n";
    EXPECT_EQ(Stored(to, ".eml"), expected);
    EXPECT_EQ(Stored(to, ".env"), "MAIL FROM:<sender@orvex.example>\nRCPT TO:<" + to + ">\n");
}

TEST_F(RealSmtp, GermanTextArrivesAsWindows1252QuotedPrintable)
{
    std::string to = Unique("umlaut") + "@orvex.example";
    // The literals are split after \xdf because a hex escape takes in as many hex digits as
    // follow, and the "e" is one.
    EMAIL mail("", to.c_str(), "Gr\xfc\xdf" "e aus K\xf6ln", "Sch\xf6ne Gr\xfc\xdf" "e = \xc4rger\n.", Host().c_str());
    char reply[EMAIL_REPLY_SIZE];
    ASSERT_EQ(mail.Send(reply, sizeof(reply)), 1) << reply;
    std::string got = Stored(to, ".eml");
    EXPECT_NE(got.find("Subject: =?windows-1252?Q?Gr=FC=DFe_aus_K=F6ln?=\r\n"), std::string::npos) << got;
    EXPECT_NE(got.find("MIME-Version: 1.0\r\nContent-Type: text/plain; charset=windows-1252\r\n"
                       "Content-Transfer-Encoding: quoted-printable\r\n\r\n"),
              std::string::npos)
        << got;
    // "=" starts an escape in quoted-printable, so a real one is sent as =3D. The blank behind the
    // lone dot ends its line and is therefore written as =20.
    EXPECT_NE(got.find("\r\n\r\nSch=F6ne Gr=FC=DFe =3D =C4rger\r\n.=20\r\n"), std::string::npos) << got;
    for (unsigned char c : got)
        EXPECT_LT(c, 0x80) << "8-bit byte on the wire";
    EXPECT_EQ(Stored(to, ".env"), "MAIL FROM:<anonymous@orvex.example>\nRCPT TO:<" + to + ">\n");
}

TEST_F(RealSmtp, ALongLineIsFoldedAndArrivesWhole)
{
    std::string to = Unique("long") + "@orvex.example";
    std::string line(2500, 'L');
    // The first piece takes the bytes 0 to 997, so byte 998 starts the second. Doubling its dot
    // costs one place, which leaves 997 bytes of text in that piece and 505 for the third: 998 +
    // 997 + 505 = 2500.
    line[998] = '.';   // a dot at the start of a folded piece
    EMAIL mail("sender@orvex.example", to.c_str(), "Long", line.c_str(), Host().c_str());
    char reply[EMAIL_REPLY_SIZE];
    ASSERT_EQ(mail.Send(reply, sizeof(reply)), 1) << reply;
    std::string got = Stored(to, ".eml");
    // The first empty line ends the headers; what follows its four bytes is the body.
    size_t body = got.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    std::string text = got.substr(body + 4);
    std::string joined;
    size_t at = 0, maxlen = 0;
    // Undoes the folding: the pieces are joined without their CR LF, and the longest is
    // remembered. The empty lines at the end of the message add nothing.
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos)
            break;
        maxlen = std::max(maxlen, end - at);
        joined += text.substr(at, end - at);
        at = end + 2;
    }
    EXPECT_LE(maxlen, 998u);
    EXPECT_EQ(joined, line);
}

// The mail's text: date and zone, headers, body lines, MIME for 8-bit text, the data phase's lines and reply
// parsing. Pure code: these tests also run natively under the sanitizers.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "comm/mailtext.h"

namespace {

// Takes the length from the STRING and not from the first zero byte. A null text becomes "<null>",
// so that a comparison can tell it from an empty one.
std::string S(const STRING& s) { return s.Text() ? std::string(s.Text(), (size_t)s.Length()) : "<null>"; }

// The lines already carry their CR LF, so joining them gives the bytes as they would go out.
std::string Joined(STRINGARRAY a)
{
    std::string out;
    for (int32_t i = 0; i < a.Count(); i++)
        out += S(*a.GetItem(i));
    return out;
}

// A fixed time, Tuesday 5 March 2024, 14:07:09. The fields follow struct tm: years count from
// 1900, months from 0 (2 is March), weekdays from Sunday as 0. The weekday is set by hand and must
// be changed together with the date.
struct tm Noon()
{
    struct tm t = {};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_wday = 2;
    t.tm_hour = 14;
    t.tm_min = 7;
    t.tm_sec = 9;
    return t;
}

} // namespace

TEST(MailDate, ZoneSignAndDigits)
{
    struct CASE {
        // Minutes to add to local time to get UTC, so the sign is the reverse of the one in the
        // text: 300 gives -0500, and -330 is 5 h 30 min ahead and gives +0530.
        int Zone;
        const char* Text;
    } cases[] = {{-60, "Tue, 05 Mar 2024 14:07:09 +0100"},
                 {0, "Tue, 05 Mar 2024 14:07:09 -0000"},
                 {300, "Tue, 05 Mar 2024 14:07:09 -0500"},
                 {-330, "Tue, 05 Mar 2024 14:07:09 +0530"}};
    for (const CASE& c : cases)
        EXPECT_EQ(S(MAILTEXT::DateText(Noon(), c.Zone)), c.Text) << c.Zone;
}

TEST(MailText, ComposePlainAscii)
{
    STRINGARRAY to;
    to.Add(STRING("a@orvex.example"));
    to.Add(STRING("b@orvex.example"));
    // Each part of the body meets one rule: blanks, the tab and the CR before the first LF go, the
    // CR right after it goes too, the CR inside "two\rx" becomes a blank, and the lone dot gets a
    // blank behind it.
    STRING m = MAILTEXT::Compose(STRING("me@orvex.example"), to, STRING("DATE"), STRING("Hi\r\nthere"),
                                 STRING("one  \t\r\n\rtwo\rx\n.\n"));
    EXPECT_EQ(S(m), "From: me@orvex.example\r\nTo: a@orvex.example, b@orvex.example\r\nDate: DATE\r\n"
                    "Subject: Hi  there\r\n\r\none\r\ntwo x\r\n. \r\n\r\n\r\n");
}

TEST(MailText, Compose8BitGoesQuotedPrintable)
{
    STRINGARRAY to;
    to.Add(STRING("a@orvex.example"));
    // Without a character set argument the text is labelled windows-1252. The three MIME headers
    // appear here because of the 8-bit bytes; the plain ASCII mail above has none.
    STRING m = MAILTEXT::Compose(STRING("me@orvex.example"), to, STRING("D"), STRING("Gr\xfc\xdf" "e"),
                                 STRING("K\xf6ln=Stadt\n"));
    EXPECT_EQ(S(m), "From: me@orvex.example\r\nTo: a@orvex.example\r\nDate: D\r\n"
                    "Subject: =?windows-1252?Q?Gr=FC=DFe?=\r\nMIME-Version: 1.0\r\n"
                    "Content-Type: text/plain; charset=windows-1252\r\nContent-Transfer-Encoding: quoted-printable\r\n"
                    "\r\nK=F6ln=3DStadt\r\n\r\n\r\n");
}

// 8-bit text is labelled with the character set of the code page it is really in.
TEST(MailText, EightBitTextCarriesTheCharsetOfItsCodePage)
{
    const std::pair<int, const char*> names[] = {{1250, "windows-1250"}, {1251, "windows-1251"},
                                                 {1252, "windows-1252"}, {1253, "windows-1253"},
                                                 {874, "windows-874"},   {932, "Shift_JIS"},
                                                 {936, "GBK"},           {949, "EUC-KR"},
                                                 {950, "Big5"},          {65001, "UTF-8"}};
    for (const auto& n : names)
        EXPECT_STREQ(MAILTEXT::CharsetName(n.first), n.second) << n.first;

    STRINGARRAY to;
    to.Add(STRING("a@orvex.example"));
    // The bytes stay as they are and only the label changes: \xe8 becomes =E8 under windows-1250
    // too. The reader needs the right label to show the right letter.
    STRING m = MAILTEXT::Compose(STRING("me@orvex.example"), to, STRING("D"), STRING("Gr\xe8" "ce"), STRING("\xb9\n"),
                                 MAILTEXT::CharsetName(1250));
    EXPECT_EQ(S(m), "From: me@orvex.example\r\nTo: a@orvex.example\r\nDate: D\r\n"
                    "Subject: =?windows-1250?Q?Gr=E8ce?=\r\nMIME-Version: 1.0\r\n"
                    "Content-Type: text/plain; charset=windows-1250\r\nContent-Transfer-Encoding: quoted-printable\r\n"
                    "\r\n=B9\r\n\r\n\r\n");
}

TEST(MailText, QuotedPrintableSoftBreaks)
{
    std::string line(100, 'a');
    // This byte becomes the three characters "=E4". After 74 letters they would end at column 77,
    // past the limit of 76, so a soft break is needed at this place.
    line[74] = '\xe4';
    std::string qp = S(MAILTEXT::QuotedPrintable(STRING(line.c_str())));
    size_t at = 0;
    std::string decoded;
    // Splits the result at CR LF and removes the soft breaks. The "<=" lets an empty piece after a
    // final CR LF be looked at as well.
    while (at <= qp.size()) {
        size_t end = qp.find("\r\n", at);
        std::string l = qp.substr(at, end == std::string::npos ? std::string::npos : end - at);
        EXPECT_LE(l.size(), 76u) << l;
        if (end != std::string::npos) {
            // A line other than the last must end in "=", which marks the break as not belonging
            // to the text.
            ASSERT_EQ(l.back(), '=');
            l.pop_back();
        }
        decoded += l;
        if (end == std::string::npos)
            break;
        at = end + 2;
    }
    // Only the soft breaks have been undone, so the escape is still in its encoded form.
    EXPECT_EQ(decoded, std::string(74, 'a') + "=E4" + std::string(25, 'a'));
    // A blank inside the line stays; one at the end is escaped, as trailing blanks would be lost
    // on the way.
    EXPECT_EQ(S(MAILTEXT::QuotedPrintable(STRING("a b "))), "a b=20");
}

TEST(MailText, EncodedWordsStayShort)
{
    // Needs several words: "=?windows-1252?Q?" and "?=" take 19 of the 75 characters, which leaves
    // 56, while the 30 umlauts alone become 90.
    std::string subject;
    for (int i = 0; i < 30; i++)
        subject += "\xe4 ";
    std::string e = S(MAILTEXT::EncodedWords(subject.c_str()));
    size_t at = 0;
    int words = 0;
    while (at < e.size()) {
        // Words are separated by a header fold, CR LF and a blank. These three bytes are skipped
        // by the end + 3 below.
        size_t end = e.find("\r\n ", at);
        std::string w = e.substr(at, end == std::string::npos ? std::string::npos : end - at);
        EXPECT_LE(w.size(), 75u);
        // Each word is complete in itself, with its own character set and its own end mark.
        EXPECT_EQ(w.rfind("=?windows-1252?Q?", 0), 0u) << w;
        EXPECT_EQ(w.substr(w.size() - 2), "?=");
        words++;
        if (end == std::string::npos)
            break;
        at = end + 3;
    }
    EXPECT_GT(words, 1);
    // "_" stands for a blank in an encoded word and "?" separates its parts, so real ones have to
    // be escaped.
    EXPECT_EQ(S(MAILTEXT::EncodedWords("a_b?c")), "=?windows-1252?Q?a=5Fb=3Fc?=");
}

TEST(MailText, Addresses)
{
    EXPECT_TRUE(MAILTEXT::AddressOk("a.b+c@orvex.example"));
    // Empty text, control characters including DEL, angle brackets and 8-bit bytes are refused.
    // The brackets matter because the address is put between "<" and ">" in MAIL and RCPT.
    for (const char* bad : {"", "a\r@x.example", "a\n@x.example", "<a@x.example", "a@x.example>", "a\t@x.example",
                            "a\x7f@x.example", "\xe4@x.example"})
        EXPECT_FALSE(MAILTEXT::AddressOk(bad)) << bad;
    EXPECT_FALSE(MAILTEXT::AddressOk(nullptr));
}

TEST(MailText, DataLines)
{
    struct CASE {
        const char* Name;
        std::string Message;
        // What follows the last LF counts as a line even when it is empty: "a\r\nb\r\n" gives a, b
        // and an empty line, while "a" gives only one. The "." that ends the data is not part of
        // the result.
        std::string Wire;
    } cases[] = {
        {"plain", "a\r\nb\r\n", "a\r\nb\r\n\r\n"},
        {"trailing blanks and CRs go", "a  \r\r\nb\n", "a\r\nb\r\n\r\n"},
        {"a CR after the LF goes", "a\n\rb\n", "a\r\nb\r\n\r\n"},
        {"dots doubled", ".\r\n. \r\n.x\r\n..\r\nx.\r\n", "..\r\n.. \r\n..x\r\n...\r\nx.\r\n\r\n"},
        {"no final LF", "a", "a\r\n"},
        {"empty", "", "\r\n"},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(Joined(MAILTEXT::DataLines(STRING(c.Message.c_str()))), c.Wire) << c.Name;
}

TEST(MailText, DataLinesFoldAt998)
{
    std::string body(2000, 'x');
    STRINGARRAY lines = MAILTEXT::DataLines(STRING(body.c_str()));
    // An ASSERT, because the items fetched below are dereferenced. The lengths are 998 + 998 + 4 =
    // 2000.
    ASSERT_EQ(lines.Count(), 3);
    EXPECT_EQ(S(*lines.GetItem(0)), std::string(998, 'x') + "\r\n");
    EXPECT_EQ(S(*lines.GetItem(1)), std::string(998, 'x') + "\r\n");
    EXPECT_EQ(S(*lines.GetItem(2)), std::string(4, 'x') + "\r\n");
    // A piece starting with a dot: 997 bytes plus the doubled dot.
    body = "." + std::string(1500, 'y');
    lines = MAILTEXT::DataLines(STRING(body.c_str()));
    ASSERT_EQ(lines.Count(), 2);
    // The piece takes the dot and 996 of the 1500 letters, so 504 are left for the second.
    EXPECT_EQ(S(*lines.GetItem(0)), ".." + std::string(996, 'y') + "\r\n");
    EXPECT_EQ(S(*lines.GetItem(1)), std::string(504, 'y') + "\r\n");
}

TEST(MailText, Replies)
{
    EXPECT_EQ(MAILTEXT::ReplyCode("250 ok"), 250);
    EXPECT_EQ(MAILTEXT::ReplyCode("354"), 354);
    // Fewer than three leading digits give 0, which belongs to no class of replies. A code without
    // text, like "354", is accepted.
    EXPECT_EQ(MAILTEXT::ReplyCode("25"), 0);
    EXPECT_EQ(MAILTEXT::ReplyCode("x250"), 0);
    EXPECT_EQ(MAILTEXT::ReplyCode(nullptr), 0);
    // Only a "-" right after the code announces another line; a bare code is a final line.
    EXPECT_TRUE(MAILTEXT::ReplyContinues("250-more"));
    EXPECT_FALSE(MAILTEXT::ReplyContinues("250 last"));
    EXPECT_FALSE(MAILTEXT::ReplyContinues("250"));
}

// Composition of the mail text and of the data phase's lines.
#include "comm/mailtext.h"

#include <cstdio>
#include <cstring>

namespace {

// Builds the text of a mail in two stages. Compose joins headers and body, cleans them with
// HeaderText and BodyLine, and switches to EncodedWords and QuotedPrintable where Has8Bit finds
// bytes above 127. DataLines then cuts the message into lines for the SMTP data phase, folding
// long ones and doubling leading dots, so its output must not go through it a second time. No
// state is kept between calls and no character set is converted: the charset name has to match the
// bytes given.
const char kHex[] = "0123456789ABCDEF";
// The longest line content the data phase sends (1000 with CR LF).
const int kMaxLine = 998;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The code must come in unsigned, since a negative value would index outside the digit table. 0xE4
// gives "=E4": 14 picks "E" and 4 picks "4".
void AppendEscaped(STRING& out, unsigned char c)
{
    char e[3] = {'=', kHex[c >> 4], kHex[c & 15]};
    out.AppendBytes(e, 3);
}

} // namespace

STRING MAILTEXT::DateText(const struct tm& local, int zoneminutes)
{
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // An index outside the name tables falls back to the first name, so a bad tm cannot read past
    // them.
    int wday = local.tm_wday >= 0 && local.tm_wday < 7 ? local.tm_wday : 0;
    int mon = local.tm_mon >= 0 && local.tm_mon < 12 ? local.tm_mon : 0;
    // The sign is written separately, so hours and minutes are taken from the absolute value: -330
    // gives "+0530".
    int z = zoneminutes < 0 ? -zoneminutes : zoneminutes;
    STRING s;
    s.Format("%s, %02d %s %04d %02d:%02d:%02d %c%02d%02d", days[wday], local.tm_mday, months[mon],
             local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, zoneminutes < 0 ? '+' : '-', z / 60,
             z % 60);
    return s;
}

bool MAILTEXT::AddressOk(const char* address)
{
    if (!address || !*address)
        return false;
    // Reading the bytes as unsigned keeps 8-bit characters above 0x7f; as signed char they could
    // be negative.
    for (const unsigned char* p = (const unsigned char*)address; *p; ++p)
        if (*p < 0x20 || *p >= 0x7f || *p == '<' || *p == '>')
            return false;
    return true;
}

// A line break left in a value would end its header and let the rest pass as a header of its own.
// Each CR or LF is replaced singly, so CR LF becomes two blanks.
STRING MAILTEXT::HeaderText(const char* text)
{
    STRING s(text ? text : "");
    for (STRING_SIZE_T i = 0; i < s.Length(); i++)
        if (s[i] == '\r' || s[i] == '\n')
            s[i] = ' ';
    return s;
}

bool MAILTEXT::Has8Bit(const char* text)
{
    for (const unsigned char* p = (const unsigned char*)(text ? text : ""); *p; ++p)
        if (*p >= 0x80)
            return true;
    return false;
}

STRING MAILTEXT::BodyLine(const STRING& line)
{
    STRING s(line.Text() ? line.Text() : "");
    // Blanks before a CR LF line end (as edit fields give them) go as well as blanks at the very end.
    STRING_SIZE_T n = s.Length();
    // CR and LF are stripped together with the blanks because they may be mixed: "abc \r" must end
    // as "abc", not "abc ".
    while (n > 0 && (IsBlank(s[n - 1]) || s[n - 1] == '\r' || s[n - 1] == '\n'))
        n--;
    s.Truncate(n);
    STRING_SIZE_T lead = 0;
    while (lead < s.Length() && (s[lead] == '\r' || s[lead] == '\n'))
        lead++;
    if (lead)
        s.DeleteLeft(lead);
    for (STRING_SIZE_T i = 0; i < s.Length(); i++)
        if (s[i] == '\r')
            s[i] = ' ';
    // This comes after the trimming, which would take the added blank away again. If the body goes
    // quoted-printable, the line then becomes ".=20".
    if (s == ".")
        s = ". ";
    return s;
}

STRING MAILTEXT::QuotedPrintable(const STRING& line)
{
    STRING out("");
    int col = 0;
    STRING_SIZE_T n = line.Length();
    for (STRING_SIZE_T i = 0; i < n; i++) {
        unsigned char c = (unsigned char)line[i];
        bool last = i == n - 1;
        // A blank at the end of the line is escaped because trailing blanks can be lost on the
        // way; DataLines strips them itself. Blanks before a soft break are protected by the "="
        // that follows.
        bool literal = (c >= 33 && c <= 126 && c != '=') || (IsBlank((char)c) && !last);
        int width = literal ? 1 : 3;
        // Room for this character and, unless it ends the line, a soft break "=".
        if (col + width > (last ? 76 : 75)) {
            out.Append("=\r\n");
            col = 0;
        }
        if (literal) {
            char ch = (char)c;
            out.AppendBytes(&ch, 1);
        } else {
            AppendEscaped(out, c);
        }
        col += width;
    }
    return out;
}

// The result points to a string literal, so it stays valid and must not be freed.
const char* MAILTEXT::CharsetName(int codepage)
{
    static const struct {
        int CodePage;
        const char* Name;
    } names[] = {{874, "windows-874"},   {932, "Shift_JIS"},     {936, "GBK"},           {949, "EUC-KR"},
                 {950, "Big5"},          {1250, "windows-1250"}, {1251, "windows-1251"}, {1252, "windows-1252"},
                 {1253, "windows-1253"}, {1254, "windows-1254"}, {1255, "windows-1255"}, {1256, "windows-1256"},
                 {1257, "windows-1257"}, {1258, "windows-1258"}, {65001, "UTF-8"}};
    for (const auto& n : names)
        if (n.CodePage == codepage)
            return n.Name;
    // The ANSI code pages are all above; anything else is labelled as the most common one.
    return "windows-1252";
}

STRING MAILTEXT::EncodedWords(const char* text, const char* charset)
{
    STRING open = STRING("=?") || (charset ? charset : "windows-1252") || "?Q?";
    // The two extra characters are the closing "?=". For windows-1252 the opening takes 17, which
    // leaves 56 for the payload.
    const int maxpayload = 75 - (int)open.Length() - 2;
    STRING out("");
    STRING word("");
    for (const unsigned char* p = (const unsigned char*)(text ? text : ""); *p; ++p) {
        unsigned char c = *p;
        STRING piece;
        // In Q encoding "_" stands for a blank, so a real underscore is not in the literal set
        // below and goes out as "=5F".
        if (c == ' ')
            piece = "_";
        else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || std::strchr("!*+-/", c))
            piece = STRING((const char*)p, 1, 16, 1252);
        else {
            piece = "";
            AppendEscaped(piece, c);
        }
        // Pieces are added whole, so an escape is not cut in two: with room for 56, 18 escapes
        // take 54 and the 19th opens a new word. Decoders drop the folding blank between
        // neighbouring words, so it adds nothing to the text.
        if (word.Length() + piece.Length() > maxpayload) {
            if (out.Length())
                out.Append("\r\n ");
            out.Append(open);
            out.Append(word);
            out.Append("?=");
            word = "";
        }
        word.Append(piece);
    }
    // An empty text still yields one word with no payload.
    if (word.Length() || !out.Length()) {
        if (out.Length())
            out.Append("\r\n ");
        out.Append(open);
        out.Append(word);
        out.Append("?=");
    }
    return out;
}

STRING MAILTEXT::Compose(const STRING& sender, STRINGARRAY& receivers, const STRING& date, const STRING& subject,
                         const STRING& body, const char* charset)
{
    STRING subjecttext = HeaderText(subject.Text());
    bool eightbitsubject = Has8Bit(subjecttext.Text());
    bool eightbitbody = Has8Bit(body.Text());

    STRING m("");
    m.Append("From: ");
    m.Append(HeaderText(sender.Text()));
    m.Append("\r\nTo: ");
    for (int32_t i = 0; i < receivers.Count(); i++) {
        if (i)
            m.Append(", ");
        STRING* r = receivers.GetItem(i);
        m.Append(HeaderText(r ? r->Text() : ""));
    }
    m.Append("\r\nDate: ");
    m.Append(date.Text() ? date.Text() : "");
    m.Append("\r\nSubject: ");
    m.Append(eightbitsubject ? EncodedWords(subjecttext.Text(), charset) : subjecttext);
    m.Append("\r\n");
    // The MIME headers are needed if either part is 8-bit. With only the subject affected, the
    // body stays as it is and is marked 7bit.
    if (eightbitsubject || eightbitbody) {
        m.Append("MIME-Version: 1.0\r\n");
        m.Append("Content-Type: text/plain; charset=");
        m.Append(charset ? charset : "windows-1252");
        m.Append("\r\n");
        m.Append(eightbitbody ? "Content-Transfer-Encoding: quoted-printable\r\n" : "Content-Transfer-Encoding: 7bit\r\n");
    }
    // This empty line ends the headers; whatever follows is body.
    m.Append("\r\n");
    STRINGARRAY lines(body.Text() ? body : STRING(""), "\n");
    for (int32_t i = 0; i < lines.Count(); i++) {
        STRING* l = lines.GetItem(i);
        STRING line = BodyLine(l ? *l : STRING(""));
        m.Append(eightbitbody ? QuotedPrintable(line) : line);
        m.Append("\r\n");
    }
    m.Append("\r\n");
    return m;
}

STRINGARRAY MAILTEXT::DataLines(const STRING& message)
{
    STRINGARRAY out;
    STRING text(message.Text() ? message.Text() : "");
    // The added LF closes the last line even if the message has none at its end. A message already
    // ending in LF gets one more empty line.
    text.Append("\n");
    const char* p = text.Text();
    STRING_SIZE_T n = text.Length();
    STRING_SIZE_T start = 0;
    while (start < n) {
        STRING_SIZE_T end = start;
        while (end < n && p[end] != '\n')
            end++;
        if (end >= n)
            break;   // the rest has no LF
        STRING piece(p + start, end - start, 96, 1252);
        start = end + 1;
        if (start < n && p[start] == '\r')
            start++;
        STRING_SIZE_T len = piece.Length();
        // CRs go first so that ". " followed by CR is still recognised by the comparison below and
        // keeps its blank.
        while (len > 0 && piece[len - 1] == '\r')
            len--;
        piece.Truncate(len);
        if (!(piece == ". ")) {
            while (len > 0 && (piece[len - 1] == ' ' || piece[len - 1] == '\r'))
                len--;
            piece.Truncate(len);
        }
        // Fold long lines; a piece that begins with "." gets its dot doubled, so it takes one byte less.
        STRING_SIZE_T at = 0;
        // The loop runs at least once, so an empty piece still gives a bare CR LF. 2000 bytes
        // without leading dots become 998, 998 and 4.
        do {
            STRING_SIZE_T room = (len > at && piece[at] == '.') ? kMaxLine - 1 : kMaxLine;
            STRING_SIZE_T take = len - at < room ? len - at : room;
            STRING line("");
            // Checked for every folded part, because a fold can put a dot from the middle of a
            // line at the start of a new one.
            if (take > 0 && piece[at] == '.')
                line.Append(".");
            line.AppendBytes(piece.Text() + at, take);
            line.Append("\r\n");
            out.Add(line);
            at += take;
        } while (at < len);
    }
    return out;
}

// Only the first three digits count: "250-SIZE" gives 250, "25" gives 0.
int MAILTEXT::ReplyCode(const char* line)
{
    if (!line)
        return 0;
    int code = 0;
    int digits = 0;
    while (digits < 3 && line[digits] >= '0' && line[digits] <= '9') {
        code = code * 10 + (line[digits] - '0');
        digits++;
    }
    return digits == 3 ? code : 0;
}

// The length test guards the fourth character; a bare "250" therefore counts as the last line.
bool MAILTEXT::ReplyContinues(const char* line)
{
    return line && std::strlen(line) >= 4 && line[3] == '-';
}

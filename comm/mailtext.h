// The text side of a mail: the message (headers, date, body, MIME for 8-bit text), the lines of the data
// phase, address checks and reply parsing. Pure code: no platform headers, no sockets.
#pragma once

#include <ctime>

#include "core/stringarray.h"
#include "core/strings.h"

namespace MAILTEXT {

// "Tue, 05 Mar 2024 14:07:09 +0100": English names whatever the locale; zone = minutes to add to local time
// to get UTC (so east of UTC is negative), written with "+" when negative and "-" otherwise.
STRING DateText(const struct tm& local, int zoneminutes);

// An address we can put between "<" and ">" on a command line and into a header: not empty, and no CR, LF,
// "<", ">", control characters or 8-bit bytes.
bool AddressOk(const char* address);
// A header value on one line: CR and LF become blanks.
STRING HeaderText(const char* text);
bool Has8Bit(const char* text);

// One body line as it is sent: trailing blanks and tabs removed, then CR and LF at both ends; a CR inside
// becomes a blank; a lone "." becomes ". ".
STRING BodyLine(const STRING& line);
// One line as quoted-printable, soft-broken into lines of at most 76 characters joined by CR LF.
STRING QuotedPrintable(const STRING& line);
// The MIME name of the character set of a Windows ANSI code page ("windows-1250", "Shift_JIS", ...).
const char* CharsetName(int codepage);
// The text as Q-encoded words of the character set, at most 75 characters each, folded with CR LF and a blank.
STRING EncodedWords(const char* text, const char* charset = "windows-1252");

// The whole message: From, To (receivers joined by ", "), Date, Subject, an empty line, the body lines, a
// final CR LF. A subject or body with 8-bit text adds the MIME headers of text in the character set the
// bytes are in; such a body goes quoted-printable and such a subject as encoded words. Plain ASCII stays byte
// for byte as given.
STRING Compose(const STRING& sender, STRINGARRAY& receivers, const STRING& date, const STRING& subject,
               const STRING& body, const char* charset = "windows-1252");

// The data phase's lines, each ending in CR LF: the message split at LF, a CR right after an LF dropped,
// trailing blanks and CRs removed (". " stays), lines over 998 bytes folded, and every line that begins
// with "." given a second one, so that no line can end the data early.
STRINGARRAY DataLines(const STRING& message);

// The reply code at the start of a server line (0 when there is none).
int ReplyCode(const char* line);
// The line is followed by more lines of the same reply ("250-...").
bool ReplyContinues(const char* line);

} // namespace MAILTEXT

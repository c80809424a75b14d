// EMAIL: one mail (sender, receivers, subject, text, SMTP host), its message text, its delivery over plain
// SMTP (no encryption, no authentication) and the small dialog in which the user looks at it and sends it.
// No platform headers here: the dialog and the device stay inside email.cpp.
#pragma once

#include "core/stringarray.h"
#include "core/strings.h"

#define EMAIL_REPLY_SIZE 256
#define EMAIL_SEND_WAIT 15000      // ms per server reply
#define EMAIL_DATA_END_WAIT 20000  // ms for the reply to the end of the data
#define EMAIL_QUIT_WAIT 5000
#define EMAIL_CONTINUATION_WAIT 5000  // ms per further line of the EHLO and HELO replies
#define EMAIL_TIMEOUT_TEXT "Timeout reading server reply"

// The reply text of a mail refused before any connection because an address could not be put on a command
// line: the opening words in the interface language, then the address on one line.
STRING RefusedAddressText(const char* address, bool german);

class EMAIL {
public:
    STRING Sender;
    STRING SenderName;       // not used: "From:" carries the bare address
    STRING Subject;
    STRING SmtpHost;
    STRING UserName;         // with both empty no authentication is tried
    STRING Password;
    STRING GreetingDomain;   // empty: derived from the first receiver
    STRING Body;
    STRINGARRAY Parts;       // empty: a single text part
    STRINGARRAY Receivers;
    void* ExternalDevice;    // null: SendMail makes its own device
    void* GreetingHook;
    int Sent;
    int ChallengeResponse;

    EMAIL(const char* sender, const char* receiver, const char* subject, const char* body, const char* smtphost);
    EMAIL(const EMAIL&) = delete;
    EMAIL& operator=(const EMAIL&) = delete;

    STRING CreateMailString();
    // Delivers the message; 1 on success. reply receives the last server line, EMAIL_TIMEOUT_TEXT, the
    // connection's error text, or why the mail was refused before any connection.
    int SendMail(const STRING& message, char* reply, int replysize, long timeout);
    // SendMail of CreateMailString with the default waits; reply (when given) receives the reply text.
    int Send(char* reply = nullptr, int replysize = EMAIL_REPLY_SIZE);
    // The mail dialog from the template; returns Sent.
    int ShowSendDialog(int templateid, const char* title);
};

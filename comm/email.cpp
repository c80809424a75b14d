// The mail: its message, its SMTP conversation and its dialog.
#include "core/win.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "comm/email.h"
#include "comm/mailtext.h"
#include "comm/tcpio.h"
#include "frame/orvex.h"
#include "frame/orvex_win32.h"
#include "windows/datadialogs.h"

namespace {

// A null pointer becomes "", so the constructor can pass its arguments on unchecked.
STRING Trimmed(const char* text)
{
    STRING s(text ? text : "");
    s.Strip('B', " ");
    return s;
}

// Cuts the text to size - 1 characters and always terminates it. A null dst or a size below 1 does
// nothing, so SendMail may be called without a reply buffer; a null src gives "".
void CopyOut(char* dst, int size, const char* src)
{
    if (dst && size > 0)
        snprintf(dst, (size_t)size, "%s", src ? src : "");
}

// One SMTP conversation on its own device.
class SMTPSESSION {
public:
    TCPIPIO Device;
    // The newest reply line. SendMail judges the server by it and, once the server has accepted or
    // refused, hands it to the caller as the reply.
    char Line[EMAIL_REPLY_SIZE];

    SMTPSESSION() : Device("", "", "") { Line[0] = 0; }

    // Reads the rest of a reply whose current line says more follows; false when a line did not come, and
    // Line then keeps the last line that did.
    bool ReadRest(long wait)
    {
        // Each further line is read into a buffer of its own, so a failed read cannot damage Line.
        // The copy below takes sizeof(Line) bytes, which requires both arrays to keep the same
        // size.
        char next[EMAIL_REPLY_SIZE];
        // With "250-SIZE" in Line and "250 HELP" next on the wire, one pass leaves "250 HELP" in
        // Line and the loop ends. The wait applies to each line, not to the reply as a whole.
        while (MAILTEXT::ReplyContinues(Line)) {
            if (!TCP::ReadLine(&Device, next, sizeof(next), wait))
                return false;
            std::memcpy(Line, next, sizeof(Line));
        }
        return true;
    }

    // Sends the command and reads its whole reply, which is judged by its last line.
    bool Command(const char* command, long wait)
    {
        if (!TCP::WriteCmd(&Device, command, Line, sizeof(Line), wait))
            return false;
        return ReadRest(wait);
    }

    // Accepts 200 to 299. The usual answer to DATA, 354, lies outside, which is why SendMail tests
    // that reply with its own range.
    bool Ok() const { return MAILTEXT::ReplyCode(Line) >= 200 && MAILTEXT::ReplyCode(Line) <= 299; }

    // Why the server gave no reply: the connection's failure when there was one, else the wait ran out.
    STRING NoReplyText()
    {
        if (Device.LastError != 0)
            return Device.GetProperty("LastErrorString");
        return STRING(EMAIL_TIMEOUT_TEXT);
    }

    // The answer to QUIT goes into a separate buffer because SendMail still needs Line afterwards.
    // Whether the server answers makes no difference: the outcome is settled by then, and the call
    // is dropped either way.
    void Quit()
    {
        if (!Device.DevIsConnected())
            return;
        char bye[EMAIL_REPLY_SIZE];
        TCP::WriteCmd(&Device, "QUIT", bye, sizeof(bye), EMAIL_QUIT_WAIT);
        Device.DropCall();
    }
};

} // namespace

EMAIL::EMAIL(const char* sender, const char* receiver, const char* subject, const char* body, const char* smtphost)
    : Sender(sender ? sender : ""), SenderName(""), Subject(subject ? subject : ""), SmtpHost(smtphost ? smtphost : ""),
      UserName(""), Password(""), GreetingDomain(""), Body(body ? body : ""), ExternalDevice(nullptr),
      GreetingHook(nullptr), Sent(0), ChallengeResponse(0)
{
    Logit("EMAIL::Sender %s\n", NullGuard(sender));
    Logit("EMAIL::Receiver %s\n", NullGuard(receiver));
    Logit("EMAIL::Subject %s\n", NullGuard(subject));
    Logit("EMAIL::SmtpHost %s\n", NullGuard(smtphost));
    // Receivers gets an item even when the receiver is null or blank. SendMail then refuses the
    // empty address, and the dialog has an item 0 to overwrite.
    Receivers.Add(Trimmed(receiver));
    Sender = Trimmed(sender);
    SmtpHost = Trimmed(smtphost);
    if (!Sender.HasText()) {
        // STRING overloads || to join texts. The result has a domain, so it differs from the bare
        // "anonymous" that SendMail turns into an empty envelope sender.
        Sender = STRING("anonymous@") || ORVEX_MAIL_DOMAIN;
        Sender.ToLower();
    }
}

STRING EMAIL::CreateMailString()
{
    TIME_ZONE_INFORMATION tz;
    std::memset(&tz, 0, sizeof(tz));
    DWORD kind = GetTimeZoneInformation(&tz);
    // Windows counts the bias in minutes to be added to local time to reach UTC. With Bias -60 and
    // DaylightBias -60, zone is -60 in winter and -120 in summer.
    int zone = (int)tz.Bias + (kind == TIME_ZONE_ID_DAYLIGHT ? (int)tz.DaylightBias : 0);
    Logit("EMAIL::CreateMailString zone=%d, tz.Bias= %d, tz.DaylightBias= %d\n", zone, (int)tz.Bias,
          (int)tz.DaylightBias);
    time_t now = time(nullptr);
    struct tm local;
    std::memset(&local, 0, sizeof(local));
    struct tm* lt = localtime(&now);
    if (lt)
        local = *lt;
    STRING date = MAILTEXT::DateText(local, zone);
    Logit("EMAIL::CreateMailString datebuf= %s\n", date.Text());
    // The texts are in the system's ANSI code page, whatever it is.
    return MAILTEXT::Compose(Sender, Receivers, date, Subject, Body, MAILTEXT::CharsetName((int)GetACP()));
}

STRING RefusedAddressText(const char* address, bool german)
{
    // The escape \xfc ends before the "l" because that is no hex digit. A letter from a to f in
    // its place would be read as part of the escape.
    return STRING(german ? "Ung\xfcltige eMail-Adresse: " : "Invalid mail address: ") ||
           MAILTEXT::HeaderText(address ? address : "");
}

// Returns 1 when the server has accepted the finished message, else 0 with the reason in reply.
// The address checks come before the connection is made, so a refused address causes no network
// traffic.
int EMAIL::SendMail(const STRING& message, char* reply, int replysize, long timeout)
{
    CopyOut(reply, replysize, "");
    bool anonymous = Sender == "anonymous";
    // Addresses go onto command lines: one with a line break or angle bracket could smuggle in commands.
    STRING bad;
    // An empty sender is the null envelope sender.
    if (!anonymous && Sender.HasText() && !MAILTEXT::AddressOk(Sender.Text()))
        bad = Sender;
    // A null text in bad means that nothing has been refused so far, while "" is a refusal of an
    // empty address. Tests of bad must therefore look at the pointer, not at the length.
    for (int32_t i = 0; !bad.Text() && i < Receivers.Count(); i++) {
        STRING* r = Receivers.GetItem(i);
        if (!r || !MAILTEXT::AddressOk(r->Text()))
            bad = r ? *r : STRING("");
    }
    if (Receivers.Count() == 0)
        bad = "";
    if (bad.Text()) {
        STRING text = RefusedAddressText(bad.Text(), IsGerman());
        Logit("EMAIL::SendMail error: %s\n", text.Text());
        CopyOut(reply, replysize, text.Text());
        return 0;
    }

    // The unique_ptr destroys the session and its device on every return, including those that
    // skip Quit.
    std::unique_ptr<SMTPSESSION> s(new SMTPSESSION());
    STRING destination = SmtpHost || ":smtp";
    if (!s->Device.MakeCall(destination.Text())) {
        STRING text = s->Device.GetProperty("LastErrorString");
        Logit("EMAIL::SendMail error: %s\n", text.Text());
        CopyOut(reply, replysize, text.Text());
        return 0;
    }

    // NOREPLY takes its text from the device, REFUSED from the server's last line. Each break in
    // the block below leads to the common ending after it; a break inside an inner for leaves just
    // that loop, so outcome is tested again behind it.
    enum { OK, NOREPLY, REFUSED } outcome = OK;
    int result = 0;
    do {
        // The greeting; a server that sends none may still take the mail.
        if (TCP::ReadLine(&s->Device, s->Line, sizeof(s->Line), timeout)) {
            if (!s->ReadRest(timeout)) {
                outcome = NOREPLY;
                break;
            }
            int code = MAILTEXT::ReplyCode(s->Line);
            // A greeting of 220 goes on, while 421 or 554 ends the conversation before any command
            // is sent.
            if (code >= 400) {
                outcome = REFUSED;   // the server says it will not serve us
                break;
            }
        }
        STRING* first = Receivers.GetItem(0);
        // Tokens count from 0, so token 1 is the part after the "@". Without one it is empty and
        // the default domain steps in.
        STRING domain = first ? first->Token(1, "@", TOKEN_EMPTYNOTNULL) : STRING("");
        if (!domain.HasText())
            domain = ORVEX_MAIL_DOMAIN;
        STRING greeting = (!Sender.HasText() || anonymous) ? STRING("anonymous") : domain;

        if (!TCP::WriteCmd(&s->Device, (STRING("EHLO ") || greeting).Text(), s->Line, sizeof(s->Line), timeout)) {
            outcome = NOREPLY;
            break;
        }
        // The extensions the server lists are not used: a line of them that does not come ends the reading,
        // not the mail.
        if (!s->ReadRest(EMAIL_CONTINUATION_WAIT))
            Logit("EMAIL::SendMail the EHLO reply ended early\n");
        // If the EHLO reply broke off after "250-SIZE", that line is still in Line and its 250
        // counts as success. A reply such as 502 leads to HELO.
        if (!s->Ok()) {
            // The older greeting; its own answer is not judged, the next command's is.
            if (!TCP::WriteCmd(&s->Device, (STRING("HELO ") || greeting).Text(), s->Line, sizeof(s->Line), timeout) ||
                !s->ReadRest(EMAIL_CONTINUATION_WAIT)) {
                outcome = NOREPLY;
                break;
            }
        }
        // An anonymous or empty sender gives "MAIL FROM:<>".
        STRING from = STRING("MAIL FROM:<") || (anonymous ? STRING("") : Sender) || ">";
        if (!s->Command(from.Text(), timeout)) {
            outcome = NOREPLY;
            break;
        }
        if (!s->Ok()) {
            outcome = REFUSED;
            break;
        }
        // Every receiver must be taken: a mail that reaches only some of them is not "sent".
        for (int32_t i = 0; outcome == OK && i < Receivers.Count(); i++) {
            // The item can be dereferenced because the address check at the top has already
            // refused null items. The first refusal ends the loop, and the test after it leaves
            // before DATA, so no message text is sent for the receivers already accepted.
            STRING to = STRING("RCPT TO:<") || *Receivers.GetItem(i) || ">";
            if (!s->Command(to.Text(), timeout))
                outcome = NOREPLY;
            else if (!s->Ok())
                outcome = REFUSED;
        }
        if (outcome != OK)
            break;
        if (!s->Command("DATA", timeout)) {
            outcome = NOREPLY;
            break;
        }
        int code = MAILTEXT::ReplyCode(s->Line);
        if (code < 200 || code > 399) {
            outcome = REFUSED;
            break;
        }
        Logit("EMAIL::SendMail before writing the message\n");
        STRINGARRAY lines = MAILTEXT::DataLines(message);
        for (int32_t i = 0; i < lines.Count(); i++) {
            STRING* l = lines.GetItem(i);
            // The server answers none of these lines; its verdict on the message comes after the
            // closing dot.
            if (!s->Device.Write(l->Text(), l->Length())) {
                outcome = NOREPLY;   // a failed write: the device says why
                break;
            }
        }
        if (outcome != OK)
            break;
        // This reply has its own wait instead of timeout. If it does not come, the result is 0
        // although the server may already have taken the mail, so another attempt can deliver it
        // twice.
        if (!s->Command(".", EMAIL_DATA_END_WAIT)) {
            outcome = NOREPLY;
            break;
        }
        if (s->Ok())
            result = 1;
        else
            outcome = REFUSED;
    } while (false);

    // Without a reply the conversation is out of step, so no QUIT is sent. The text must be
    // fetched while the session still exists.
    if (outcome == NOREPLY) {
        STRING text = s->NoReplyText();
        Logit("EMAIL::SendMail error: %s\n", text.Text());
        CopyOut(reply, replysize, text.Text());
        return 0;
    }
    s->Quit();
    Logit("EMAIL::SendMail result= %d, reply= %s\n", result, s->Line);
    CopyOut(reply, replysize, s->Line);
    return result;
}

int EMAIL::Send(char* reply, int replysize)
{
    char text[EMAIL_REPLY_SIZE];
    int ok = SendMail(CreateMailString(), text, sizeof(text), EMAIL_SEND_WAIT);
    if (reply)
        CopyOut(reply, replysize, text);
    return ok;
}

// ---- the mail dialog ---------------------------------------------------------------------------------------

namespace {

// Seven fields separated by "|", which SendCallback picks by position. Both languages need the
// same order and count, and no text may contain a "|" itself.
const char* kEnglish = "Internet Connection|Please press OK when an Internet connection is available|Sending mail ..."
                       "|Your mail has been sent. Thank you!|Error: |An error occurred ($error)!\r\rPlease try the "
                       "send button again or use fax/mail or your own email program to send the text.|Done";
const char* kGerman = "Internet Verbindung|Bitte klicken Sie auf OK, wenn Sie eine Internetverbindung hergestellt "
                      "haben.|Sende eMail ...|Die eMail wurde verschickt. Vielen Dank!|Fehler: |Es ist ein Fehler "
                      "aufgetreten ($error).\r\rBitte versuchen Sie es noch einmal oder schicken Sie den Text per "
                      "Post, Fax oder mit Ihrem eigenen eMail Programm.|Fertig";

// These numbers must match the controls in the dialog template given to ShowSendDialog.
enum { IDC_MAIL_TO = 1001, IDC_MAIL_FROM = 1002, IDC_MAIL_SUBJECT = 1003, IDC_MAIL_BODY = 1004,
       IDC_MAIL_STATUS = 1005, IDC_MAIL_SEND = 1009 };

STRING ControlText(HWND dialog, int id)
{
    HWND h = GetDlgItem(dialog, id);
    return h ? WINDOW(h).GetText() : STRING("");
}

// Runs when the send button is pressed: it copies the controls into the mail, sends it and shows
// the outcome. It returns 0 either way; success is reported through mail->Sent.
int SendCallback(void* user, int value, HWND dialog, STRING* argument)
{
    EMAIL* mail = static_cast<EMAIL*>(user);
    if (!mail || !dialog)
        return 0;
    STRING table(IsGerman() ? kGerman : kEnglish);
    STRING field[7];
    for (int i = 0; i < 7; i++)
        field[i] = table.Token(i, "|", TOKEN_EMPTYNOTNULL);

    // Writes through the pointer into the array, so the first receiver is replaced and further
    // ones stay as they are.
    STRING* receiver = mail->Receivers.GetItem(0);
    if (receiver)
        *receiver = ControlText(dialog, IDC_MAIL_TO).IfNull(STRING(""));
    // The constructor's default sender is not applied again here: an emptied field leaves Sender
    // empty, and the mail goes out with an empty envelope sender.
    mail->Sender = ControlText(dialog, IDC_MAIL_FROM).IfNull(STRING(""));
    mail->Subject = ControlText(dialog, IDC_MAIL_SUBJECT).IfNull(STRING(""));
    mail->Body = ControlText(dialog, IDC_MAIL_BODY).IfNull(STRING(""));

    WINDOW sendbutton(GetDlgItem(dialog, IDC_MAIL_SEND));
    WINDOW cancel(GetDlgItem(dialog, IDCANCEL));
    WINDOW status(GetDlgItem(dialog, IDC_MAIL_STATUS));
    WINDOW box(dialog);
    // Send blocks until the conversation is over. Both buttons stay disabled meanwhile, so neither
    // can be pressed halfway.
    sendbutton.Enable(0);
    cancel.Enable(0);
    if (mail->Body.Length() > 3) {
        InfoMsgBox(nullptr, field[0].Text(), field[1].Text());
        status.SetText(field[2].Text());
        char reply[EMAIL_REPLY_SIZE];
        reply[0] = 0;
        STRING title = box.GetText().IfNull(STRING(""));
        if (mail->Send(reply, sizeof(reply))) {
            status.SetText(field[3].Text());
            InfoMsgBox(dialog, title.Text(), field[3].Text());
            mail->Sent = 1;
        } else {
            // A reply of "550 unknown user" shows "Error: 550 unknown user" here and replaces
            // $error in the message box. The send button comes back after a failure but not after
            // a success, which prevents sending the same mail twice.
            status.SetText((field[4] || reply).Text());
            STRING text = field[5];
            text.Replace("$error", reply);
            ErrorMsgBox(dialog, title.Text(), text.Text());
            sendbutton.Enable(1);
        }
    }
    cancel.Enable(1);
    cancel.SetText(field[6].Text());
    return 0;
}

} // namespace

int EMAIL::ShowSendDialog(int templateid, const char* title)
{
    // The entries get pointers to these copies, so the copies must outlive the dialog; being
    // declared before it, they are destroyed after it. The mail itself changes when the send
    // button is pressed, so cancelling leaves it as it was.
    STRING* first = Receivers.GetItem(0);
    STRING receiver = first ? *first : STRING("");
    STRING sender = Sender;
    STRING subject = Subject;
    STRING body = Body;

    DATADIALOGBOX dialog(templateid);
    if (!dialog.IsValid())
        return 0;
    dialog.SetText(title ? title : "");
    dialog.AddItem(new DATAENTRY(IDC_MAIL_TO, &receiver, 128));
    dialog.AddItem(new DATAENTRY(IDC_MAIL_FROM, &sender, 128));
    dialog.AddItem(new DATAENTRY(IDC_MAIL_SUBJECT, &subject, 128));
    dialog.AddItem(new DATAENTRY(IDC_MAIL_BODY, &body, 8192));
    // SendCallback casts its user pointer back to EMAIL*, so this argument must remain the mail
    // object.
    dialog.AddItem(new DATAPUSH(IDC_MAIL_SEND, nullptr, SendCallback, this, 0));
    SendMessageA(GetDlgItem(dialog.hWnd, IDC_MAIL_TO), EM_SETREADONLY, TRUE, 0);
    HWND bodyedit = GetDlgItem(dialog.hWnd, IDC_MAIL_BODY);
    // Lets Enter start a new line in the body instead of pressing the default button. The OR keeps
    // the control's other style bits.
    if (bodyedit)
        SetWindowLongA(bodyedit, GWL_STYLE, GetWindowLongA(bodyedit, GWL_STYLE) | ES_WANTRETURN);
    HWND cancel = GetDlgItem(dialog.hWnd, IDCANCEL);
    if (cancel)
        SetWindowTextA(cancel, IsGerman() ? "Abbruch" : "Cancel");
    // Cleared first so that a success from an earlier dialog is not returned again. RunModal comes
    // back when the dialog closes, and by then SendCallback has set Sent if a mail went out.
    Sent = 0;
    dialog.RunModal(0);
    return Sent;
}

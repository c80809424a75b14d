/*
 * Runs one registry, file or hook action named on the command line and tells the caller whether
 * one was found. CommandActions tests the switches in a fixed order and passes the value of the
 * first match to its helper. Apart from ADMIN, whose value goes to the hook whole, a value is one
 * text split at "|": key, value name and data for the registry, names and a flag for files. The
 * helpers keep no state between them; a bool result becomes exit code 1 or 0.
 */
#include "setup/commands.h"

#include "core/osys_win32.h"
#include "core/osysfile.h"
#include "core/registry.h"
#include "frame/orvex.h"
#include "frame/orvex_win32.h"
#include "lang/resource.h"
#include "setup/setuphook.h"

namespace {

STRING Text(int id) { return OSYS::GetStringFromResource(id); }

// Field i of the action's value; null when the value has fewer fields.
STRING Field(const STRING& value, int i) { return value.Token(i, "|"); }

// A missing field counts as 0, so optional flags at the end of a value are off unless given.
int Number(const STRING& text) { return text.IsNull() ? 0 : text.ToInt(); }

void ReportWrite(bool ok)
{
    if (ok)
        InfoMsgBox(nullptr, Text(IDS_SETUP_TITLE), Text(IDS_WRITEREG_DONE));
    else
        ErrorMsgBox(nullptr, Text(IDS_SETUP_TITLE), Text(IDS_WRITEREG_FAILED));
}

void Admin(const STRING& request)
{
    // Without a hook the request is dropped silently, yet CommandActions still counts ADMIN as
    // handled.
    if (!SetupHook)
        return;
    // A request without a value reaches the hook as an empty text, never as a null pointer.
    int answer = SetupHook(SETUPHOOK_ADMIN, request.IsNull() ? "" : request.Text());
    Logit("SETUP::CommandActions ADMIN %s answer=%d\n", request.IsNull() ? "<NULL>" : request.Text(), answer);
    if (!answer)
        return;
    // Other requests the hook accepts end without a message box.
    if (request == "ADDPRINTER")
        InfoMsgBox(nullptr, Text(IDS_SETUP_TITLE), Text(IDS_ADMIN_ADDPRINTER_DONE));
    else if (request == "REMOVEPRINTER")
        InfoMsgBox(nullptr, Text(IDS_SETUP_TITLE), Text(IDS_ADMIN_REMOVEPRINTER_DONE));
}

// WRITEREG: the text and one zero byte, as a raw byte value.
bool WriteReg(const STRING& value)
{
    REGISTRY key(Field(value, 0), COMMAND_REGISTRY_BASE, 0);
    STRING text = Field(value, 2);
    // A missing text field is stored as an empty text, never as the bytes of a placeholder.
    const char* bytes = text.IsNull() ? "" : text.Text();
    // The closing zero byte is counted: "abc" is written as 4 bytes, a missing text as 1.
    uint32_t size = text.IsNull() ? 1 : (uint32_t)text.StrLen + 1;
    return key.IsOpen() && key.Write(Field(value, 1), bytes, size);
}

// The fourth field sets quiet before the key is checked, so it also holds when the write fails:
// "Sub|Name|0AFF|1" shows no box either way.
bool WriteHexReg(const STRING& value, bool* quiet)
{
    REGISTRY key(Field(value, 0), COMMAND_REGISTRY_BASE, 0);
    BINARY bytes = Field(value, 2).FromHex();
    *quiet = Number(Field(value, 3)) != 0;
    return key.IsOpen() && key.Write(Field(value, 1), bytes.Buffer ? bytes.Buffer : "", (uint32_t)bytes.StrLen);
}

void DeleteReg(const STRING& value)
{
    REGISTRY key(Field(value, 0), COMMAND_REGISTRY_BASE, 0);
    if (key.IsOpen())
        key.DeleteValue(Field(value, 1));
}

bool CopyFileAction(const STRING& value)
{
    STRING source = Field(value, 0), target = Field(value, 1);
    // Both names must be there before either becomes a FILENAME; a missing one counts as a failed
    // copy.
    if (!source.HasText() || !target.HasText())
        return false;
    return FILENAME(source).CopyTo(FILENAME(target), Number(Field(value, 2)) != 0);
}

bool DeleteFileAction(const STRING& value)
{
    STRING name = Field(value, 0);
    return name.HasText() && FILENAME(name).RemoveFile();
}

} // namespace

bool CommandActions(int* exitcode)
{
    // Stands in when the caller passes no exitcode, so the branches can assign code
    // unconditionally.
    int ignored = 0;
    int& code = exitcode ? *exitcode : ignored;
    if (TestArgValue("ADMIN", 0)) {
        Admin(GetArgValue("ADMIN", 0));
        return true;
    }
    if (TestArgValue("WRITEREG", 0)) {
        bool ok = WriteReg(GetArgValue("WRITEREG", 0));
        // 1 means success here, the reverse of the usual process convention.
        code = ok ? 1 : 0;
        ReportWrite(ok);
        return true;
    }
    if (TestArgValue("WRITEHEXREG", 0)) {
        bool quiet = false;
        bool ok = WriteHexReg(GetArgValue("WRITEHEXREG", 0), &quiet);
        code = ok ? 1 : 0;
        if (!quiet)
            ReportWrite(ok);
        return true;
    }
    if (TestArgValue("DELETEREG", 0)) {
        // No result is reported: code keeps the value the caller gave it, as with ADMIN.
        DeleteReg(GetArgValue("DELETEREG", 0));
        return true;
    }
    if (TestArgValue("COPYFILE", 0)) {
        code = CopyFileAction(GetArgValue("COPYFILE", 0)) ? 1 : 0;
        Logit("SETUP::CommandActions COPYFILE returns %d\n", code);
        return true;
    }
    if (TestArgValue("DELETEFILE", 0)) {
        code = DeleteFileAction(GetArgValue("DELETEFILE", 0)) ? 1 : 0;
        Logit("SETUP::CommandActions DELETEFILE returns %d\n", code);
        return true;
    }
    return false;
}

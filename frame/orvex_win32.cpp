// The application frame: from the process entry to the exit code.
#include "core/win.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/osysfile.h"
#include "frame/argguard.h"
#include "frame/libsearch.h"
#include "frame/orvex.h"
#include "frame/orvex_win32.h"

// What the frame knows about the program. AcquireArguments fills the folders, Args, gLocale and a
// first AppName from the program's file name; AppInit then sets the final name, the version and
// LangLib. Assertions and crash dumps may read the names at any time, hence the defaults.
STRING AppName("Application");
STRING AppVersion("0.00");
STRING AppMaker("Orvex");
STRING StartDir(".");
STRING ProgramDir(".");
STRINGARRAY Args;
// A Windows primary language number: 7 German, 9 English, 12 French, 14 Hungarian.
int gLocale = 9;
// Either Instance or a language library. LangLibLoaded tells which, as only a loaded library may
// be freed.
OSHANDLE LangLib;
OSHANDLE Instance;

namespace {

bool LangLibLoaded;
bool RunsAsService;

const int MaxExitReleases = 8;
void (*ExitReleases[MaxExitReleases])();
int ExitReleaseCount;

// The option text behind its '/' or '-', or null when arg is no option.
const char* OptionName(const char* arg)
{
    if (!arg || (arg[0] != '/' && arg[0] != '-'))
        return nullptr;
    return arg + 1;
}

// The length test comes first, as the comparison would otherwise start before the text.
bool EndsWithNoCase(const STRING& text, const char* tail)
{
    int n = (int)strlen(tail);
    return text.StrLen >= n && _stricmp(text.Text() + text.StrLen - n, tail) == 0;
}

// The call returns 0 on failure and the needed size when the buffer is too small. Both give ".".
STRING CurrentDirectory()
{
    char buf[MAX_PATH + 1];
    DWORD n = GetCurrentDirectoryA(sizeof(buf), buf);
    if (n == 0 || n >= sizeof(buf))
        return STRING(".");
    return STRING(buf);
}

// "C:" alone names the drive's current folder, not its root; a program on the root of a medium needs the root.
STRING FolderForSystem(const STRING& dir)
{
    if (dir.StrLen == 2 && dir[1] == ':')
        return dir || "\\";
    return dir;
}

// "C:\\" from the system and "C:" from a file name are one folder.
bool SameFolder(const STRING& a, const STRING& b)
{
    STRING x(a), y(b);
    x.Strip('R', "\\");
    y.Strip('R', "\\");
    return StrICmp(x, y) == 0;
}

const char* LibrarySuffix(int locale)
{
    switch (locale) {
    case 7:
        return "german.dll";
    case 12:
        return "french.dll";
    case 14:
        return "hungarian.dll";
    default:
        return "english.dll";
    }
}

} // namespace

// For use before FrameExit, which runs the releases in reverse order. Beyond eight entries a
// registration is ignored.
void FrameRegisterExitRelease(void (*release)())
{
    if (ExitReleaseCount < MaxExitReleases)
        ExitReleases[ExitReleaseCount++] = release;
}

bool RunningAsService() { return RunsAsService; }
int GetLocale() { return gLocale; }
bool IsGerman() { return gLocale == 7; }

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Reads one argument from p by the system's rules: blanks outside quotes end it, a quote anywhere starts or
// ends a quoted run and is dropped, "" inside a run is one quote, 2n backslashes before a quote give n and
// the quote counts, 2n+1 give n and a literal quote, other backslashes stay. Writes the argument to out
// (which may be p itself, as the text never grows) unless out is null; returns where the argument ends.
char* ScanArgument(char* p, char** out)
{
    bool quoted = false;
    while (*p && (quoted || !IsBlank(*p))) {
        if (*p == '\\') {
            size_t n = 0;
            while (p[n] == '\\')
                n++;
            // Three backslashes and a quote keep 3 / 2 = 1 backslash and a literal quote. Two keep
            // one, and the quote is left for the next pass, where it opens or closes a run. In
            // C:\dir no quote follows, so the backslash stays.
            size_t keep = p[n] == '"' ? n / 2 : n;
            if (out)
                for (size_t i = 0; i < keep; i++)
                    *(*out)++ = '\\';
            p += n;
            if (*p == '"' && n % 2 == 1) {
                if (out)
                    *(*out)++ = '"';
                p++;
            }
        } else if (*p == '"') {
            // Inside a run, "a""b" gives a"b and the run goes on; outside one, the second quote
            // simply closes what the first has opened.
            if (quoted && p[1] == '"') {
                if (out)
                    *(*out)++ = '"';
                p += 2;
            } else {
                quoted = !quoted;
                p++;
            }
        } else {
            if (out)
                *(*out)++ = *p;
            p++;
        }
    }
    return p;
}

} // namespace

// Splits text in place: the entries of argv point into it, so it must be writable and outlive
// them. capacity counts the closing null, and programpath, if given, needs MAX_PATH bytes and
// becomes entry 0.
int ParseCommandLine(char* text, char* programpath, char** argv, int capacity)
{
    int count = 0;
    if (capacity < 2) {
        if (capacity == 1)
            argv[0] = nullptr;
        return 0;
    }
    if (programpath) {
        DWORD n = GetModuleFileNameA(nullptr, programpath, MAX_PATH);
        // A path that does not fit returns MAX_PATH and may lack its null; a failure returns 0 and
        // leaves an empty string.
        programpath[n < MAX_PATH ? n : MAX_PATH - 1] = 0;
        argv[count++] = programpath;
    }
    char* p = text ? text : const_cast<char*>("");
    while (IsBlank(*p))
        p++;
    // Blanks at the end are cut here because a last entry taken over as typed would keep them.
    size_t len = strlen(p);
    while (len > 0 && IsBlank(p[len - 1]))
        p[--len] = 0;

    while (*p && count < capacity - 1) {
        // The first pass only measures. The next argument must be found before the second pass
        // writes, as the closing null can overwrite the blank that separates them.
        char* end = ScanArgument(p, nullptr);
        char* next = end;
        while (IsBlank(*next))
            next++;
        // With capacity 4 and a program path, "a b c d" gives the path, "a" and "b c d", then
        // null. Quotes in that last entry are not removed.
        if (*next && count == capacity - 2) {
            // The vector is full: the remaining text as it was typed.
            argv[count++] = p;
            break;
        }
        char* out = p;
        ScanArgument(p, &out);
        *out = 0;
        argv[count++] = p;
        p = next;
    }
    argv[count] = nullptr;
    return count;
}

// For a program started from its build folder: with C:\Work\App\main.cpp present,
// C:\Work\App\Release becomes C:\Work\App. Without one of the two source files the folder is
// returned unchanged, even if it is called Release.
STRING ProgramDirAdjust(const STRING& folder)
{
    STRING dir(folder);
    if (!dir.HasText())
        return dir;
    if (!FILENAME(dir || "\\..\\main.cpp").Exists() && !FILENAME(dir || "\\..\\approot.cpp").Exists())
        return dir;
    static const char* const tails[] = {"\\Debug", "\\Debug2", "\\Release", "\\Release2"};
    for (const char* tail : tails) {
        if (EndsWithNoCase(dir, tail)) {
            dir.Truncate(dir.StrLen - (int)strlen(tail));
            break;
        }
    }
    return dir;
}

// The whole option must match without regard to case, so "/NAME:x" does not count as NAME.
bool TestArg(const char* name)
{
    if (!name) {
        Logit("TestArg(\"<NULL>\") returned 0\n");
        return false;
    }
    bool found = false;
    for (int i = 0; i < Args.Count() && !found; i++) {
        const char* opt = OptionName(*Args.GetItem(i));
        found = opt && _stricmp(opt, name) == 0;
    }
    Logit("TestArg(\"%s\") returned %d\n", name, found ? 1 : 0);
    return found;
}

// n counts from 0: the result is true when more than n arguments have the form "-name" or
// "/name:...", so n = 1 asks for a second one.
bool TestArgValue(const char* name, int n)
{
    if (!name) {
        Logit("TestArgValue(\"<NULL>\", %d) returned 0\n", n);
        return false;
    }
    int count = 0;
    size_t len = strlen(name);
    for (int i = 0; i < Args.Count(); i++) {
        const char* arg = *Args.GetItem(i);
        if (!arg)
            continue;
        if (arg[0] == '-' && _stricmp(arg + 1, name) == 0)
            count++;
        else if (arg[0] == '/' && _strnicmp(arg + 1, name, len) == 0 && arg[1 + len] == ':')
            count++;
    }
    bool result = count > n;
    Logit("TestArgValue(\"%s\", %d) returned %d\n", name, n, result ? 1 : 0);
    return result;
}

// The two forms carry their value differently: "/LANG:GER" holds it itself, while "-LANG" takes
// the following argument. The first n matches are skipped, and the result stays null when nothing
// is found.
STRING GetArgValue(const char* name, int n)
{
    STRING result;
    if (!name) {
        Logit("GetArgValue(\"<NULL>\", %d) returned <NULL>\n", n);
        return result;
    }
    size_t len = strlen(name);
    int seen = 0;
    for (int i = 0; i < Args.Count(); i++) {
        const char* arg = *Args.GetItem(i);
        const char* opt = OptionName(arg);
        if (!opt || _strnicmp(opt, name, len) != 0)
            continue;
        if (seen++ < n)
            continue;
        if (arg[0] == '/') {
            const char* value = opt + len;
            if (*value == ':')
                value++;
            result = value;
        } else if (i + 1 < Args.Count()) {
            result = *Args.GetItem(i + 1);
        }
        break;
    }
    Logit("GetArgValue(\"%s\", %d) returned %s\n", name, n, result.IsNull() ? "<NULL>" : result.Text());
    return result;
}

void AcquireArguments(int argc, char** argv, int threadlanguage)
{
    FILENAME self("<self>");
    // Must be read before the current folder changes below. From then on relative names such as
    // "assert.log" lead to the program's folder.
    StartDir = CurrentDirectory();
    ProgramDir = ProgramDirAdjust(self.GetDir());
    SetCurrentDirectoryA(FolderForSystem(ProgramDir));

    STRING filename = self.GetName();
    RunsAsService = filename == "service.exe";
    int dot = filename.Pos(".");
    AppName = dot >= 0 ? filename.Left(dot) : filename;

    // Argument files: the program folder's first, then the start folder's.
    STRINGARRAY files;
    // viewer.exe gets "viewer_commandline.ini", which is read after the common file of the same
    // folder.
    STRING own;
    if (EndsWithNoCase(filename, ".exe") || EndsWithNoCase(filename, ".app"))
        own = filename.Left(filename.StrLen - 4) || "_commandline.ini";
    STRINGARRAY folders;
    folders.Add(ProgramDir);
    // Reading one folder twice would double every argument, and a second "/NOASSERT" would undo
    // the first.
    if (!SameFolder(StartDir, ProgramDir))
        folders.Add(StartDir);
    for (int i = 0; i < folders.Count(); i++) {
        const char* folder = *folders.GetItem(i);
        FILENAME common(folder, "commandline.ini");
        if (common.Exists())
            files.Add(common);
        if (own.HasText()) {
            FILENAME mine(folder, own);
            if (mine.Exists())
                files.Add(mine);
        }
    }

    Args.DeleteAllItems();
    // The command line goes in before the files. GetArgValue with n = 0 takes the first match, so
    // a typed option wins over one from a file.
    for (int i = 0; i < argc; i++) {
        LogitOption(argv[i]);
        Args.Add(STRING(argv[i]));
    }
    // With administrator rights, the options that CommandLineOnly picks out are dropped when they
    // come from a file. The arguments above were taken without this test.
    bool elevated = files.Count() > 0 && RunsWithAdminRights();
    for (int f = 0; f < files.Count(); f++) {
        const char* path = *files.GetItem(f);
        STRINGARRAY lines;
        lines.Load(path, false);
        for (int i = 0; i < lines.Count(); i++) {
            STRING line(*lines.GetItem(i));
            if (!line.HasText())
                continue;
            line.Strip('B', " \t\r");
            if (elevated && CommandLineOnly(line)) {
                Logit("ORVEXAPP %s: '%s' ignored, only the command line may ask for it\n", path, line.Text());
                continue;
            }
            // In a service, logging options from the files are not applied, but the lines still
            // become arguments.
            if (!RunsAsService)
                LogitOption(line);
            Args.Add(line);
        }
        Logit("ORVEXAPP processing of %s done\n", path);
    }

    Logit("ORVEXAPP arguments acquired\n");
    for (int i = 0; i < Args.Count(); i++)
        Logit("ORVEXAPP program argument %d= '%s'\n", i, Args.GetItem(i)->Text() ? Args.GetItem(i)->Text() : "");

    if (TestArgValue("STARTUPDELAY", 0)) {
        Logit("ORVEXAPP sleeping for startupdelay\n");
        // "/STARTUPDELAY:2.5" sleeps 2500 ms. The limit stays one below INFINITE, which would
        // never end.
        double seconds = GetArgValue("STARTUPDELAY", 0).ToFloat();
        // Beyond the DWORD range the conversion is undefined; the longest finite sleep is plenty.
        if (seconds > 0)
            Sleep(seconds * 1000 < (double)(INFINITE - 1) ? (DWORD)(seconds * 1000) : INFINITE - 1);
    }

    // A missing or unknown name falls back to the thread's language, which need not be one of
    // these four; LibrarySuffix then chooses English.
    STRING lang = GetArgValue("LANG", 0);
    if (lang == "GER")
        gLocale = 7;
    else if (lang == "ENGL")
        gLocale = 9;
    else if (lang == "FRENCH")
        gLocale = 12;
    else if (lang == "HUNGARIAN")
        gLocale = 14;
    else
        gLocale = threadlanguage;
    Logit("ORVEXAPP gLocale= %d\n", gLocale);
}

int AppInit(const STRING& programpath, const STRING& name, const STRING& version, const char* nametext)
{
    AppName = nametext ? STRING(nametext) : name;
    if (AppName.HasText() && AppName[0] >= 'a' && AppName[0] <= 'z')
        AppName[0] = (char)(AppName[0] - 'a' + 'A');
    AppVersion = version;

    // The folder, the name and the language make up the file, so name "viewer" in C:\App with
    // gLocale 7 looks for C:\App\viewergerman.dll.
    STRING prefix = ProgramDirAdjust(FILENAME(programpath).GetDir()) || "\\" || name;
    for (;;) {
        STRING library = prefix || LibrarySuffix(gLocale);
        // Texts and dialogs only: none of the library's code may run with this program's rights.
        HMODULE h = (HMODULE)LoadResourceLibrary(library);
        Logit("ORVEXAPP AppInit library %s %s\n", library.Text(), h ? "loaded" : "not found");
        if (h) {
            // The old library is given up only after the new one has loaded, so LangLib never
            // refers to a freed one.
            if (LangLibLoaded && LangLib)
                FreeLibrary((HMODULE)LangLib);
            LangLib = h;
            LangLibLoaded = true;
            return 1;
        }
        // One more try in English. gLocale changes with it, so that IsGerman and the other callers
        // agree with the library really in use.
        if (gLocale != 9) {
            gLocale = 9;
            continue;
        }
        STRING text;
        text.Format("DLL not found:\r%s", library.Text());
        // A run nobody watches must not wait for a box; its exit code says it.
        if (TestArg("SILENT") || TestArg("VERYSILENT"))
            Logit("ORVEXAPP %s\n", text.Text());
        else
            MessageBoxA(nullptr, text, "Orvex Application", MB_OK | MB_ICONERROR);
        // ExitProcess does not return to FrameStart, so the end of the log and the releases must
        // happen here.
        FrameExit(99);
        ExitProcess(99);
    }
}

void FrameExit(int exitcode)
{
    // The farewell needs AppName and an open log, so it comes before the log is closed and the
    // string pool shut down.
    Logit("\n");
    Logit("Welcome back %s, you have safely returned to ORVEXAPP with exit code %d\n", AppName.Text(), exitcode);
    Logit("Taxi to your hangar and have a pleasant stay.\n");
    Logit("Over and out.\n");
    LogitOption("/LOGITCLOSE");
    StringPoolShutdown();
    // Last registered, first released, so a part can still use what was set up before it. The
    // count is then cleared, so that a second call releases nothing twice.
    for (int i = ExitReleaseCount - 1; i >= 0; i--)
        ExitReleases[i]();
    ExitReleaseCount = 0;
}

int FrameStart(int argc, char** argv, PFNAPPMAIN pfnAppMain)
{
    HMODULE kernel32 = LoadLibraryA("kernel32");
    bool lowfragmentation = false;
    if (IsDebuggerPresent()) {
        LogitIf(14, "Not using LowFragmentation Heap in debugger\n");
    } else if (kernel32) {
        typedef BOOL(WINAPI * PFNHEAPSETINFO)(HANDLE, int, void*, SIZE_T);
        // Looked up at run time, so that the program also starts on a system without this
        // function.
        PFNHEAPSETINFO set = (PFNHEAPSETINFO)(void*)GetProcAddress(kernel32, "HeapSetInformation");
        ULONG lfh = 2;
        if (set)
            lowfragmentation = set(GetProcessHeap(), 0 /* HeapCompatibilityInformation */, &lfh, sizeof(lfh)) != 0;
    }
    if (!lowfragmentation) {
        // Without it the runtime's small-block heap takes the small requests; not every runtime has one.
        typedef int(__cdecl * PFNSBHTHRESHOLD)(size_t);
        HMODULE crt = GetModuleHandleA("msvcrt.dll");
        PFNSBHTHRESHOLD sbh = crt ? (PFNSBHTHRESHOLD)(void*)GetProcAddress(crt, "_set_sbh_threshold") : nullptr;
        if (sbh)
            sbh(1016);
    }
    // Kind 0 only makes the one-time checks. The handler itself is installed when an option asks
    // for a higher kind.
    InstallCrashHandler(0);

    INITCOMMONCONTROLSEX icc = {sizeof(icc), 0x7FF};
    InitCommonControlsEx(&icc);
    // Removes TZ from the environment, so that _tzset takes the time zone from the system's
    // settings.
    _putenv("TZ=");
    _tzset();
    OSYS::GetMilliseconds(true);
    Logit("ORVEXAPP instance=%08x gMainThreadId= %08x\n", (unsigned)(uintptr_t)Instance,
          (unsigned)GetCurrentThreadId());

    // The primary language is the low ten bits: 0x0407 gives 7.
    AcquireArguments(argc, argv, PRIMARYLANGID(LANGIDFROMLCID(GetThreadLocale())));

    int count = Args.Count();
    // One entry more than count, which calloc leaves null as the end mark. The entries point at
    // the texts held by Args, so those must not change while the main function uses them.
    char** av = (char**)calloc(count + 1, sizeof(char*));
    static char* noargs[1] = {nullptr};
    if (!av)
        count = 0;   // no memory for the vector: the main function gets an empty one rather than none
    for (int i = 0; i < count; i++)
        av[i] = const_cast<char*>(Args.GetItem(i)->Text());
    int rc = 0;
    // Assert also returns 1 after a failure when the user goes on, so the pointer is tested again
    // before the call.
    if (Assert(pfnAppMain != nullptr, "pfnAppMain", __FILE__, __LINE__, nullptr, 0) && pfnAppMain)
        rc = pfnAppMain(count, av ? av : noargs, _environ);
    free(av);

    FrameExit(rc);
    if (kernel32)
        FreeLibrary(kernel32);
    // After FrameExit, as the releases may still use the library's resources. An Instance in
    // LangLib is not freed.
    if (LangLibLoaded && LangLib) {
        FreeLibrary((HMODULE)LangLib);
        LangLib = Instance;
        LangLibLoaded = false;
    }
    FreeCrashReserve();
    return rc;
}

int FrameWinMain(OSHANDLE instance, const char* commandline, PFNAPPMAIN pfnAppMain)
{
    Instance = instance;
    LangLib = instance;
    // ParseCommandLine writes into its text, so it gets a copy, freed only after FrameStart
    // because argv points into it. If the copy fails, the null is treated as an empty command
    // line.
    char* copy = _strdup(commandline ? commandline : "");
    static char programpath[MAX_PATH + 1];
    char* argv[256];
    int argc = ParseCommandLine(copy, programpath, argv, 256);
    int rc = FrameStart(argc, argv, pfnAppMain);
    free(copy);
    return rc;
}

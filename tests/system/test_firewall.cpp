// FIREWALL: the logic against a small exception list of ours behind the firewall interfaces, the
// system's own objects once, and a system without the firewall (or too old for it) in a program of its own.
#include <gtest/gtest.h>

#include "core/win.h"

#include <objbase.h>
#include <oleauto.h>
#include <netfw.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "system/firewall.h"
#include "tests/core/core_test_util.h"
#include "tests/driver/uidriver.h"

using coretest::LOGCAPTURE;

namespace {

// Registered while the program's statics are initialised, so it is in place before the first test
// runs. The test framework takes ownership of the object, so nothing here deletes it.
testing::Environment* const gNoBoxes = testing::AddGlobalTestEnvironment(new coretest::NOASSERTBOXES);

// The code for an unlisted path, 0x80070002. Item and Remove of the fake list return it, and it is
// the one lookup failure that the firewall takes as "not listed" rather than as an error.
const HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// ---- the exception list of ours ----------------------------------------------------------------------------

struct ENTRY {
    std::u16string Name;
    bool Enabled;
    bool operator==(const ENTRY& o) const { return Name == o.Name && Enabled == o.Enabled; }
};
// Keyed by the path as plain text: the match is exact, so two spellings that differ in case are
// two entries.
typedef std::map<std::u16string, ENTRY> LIST;

// A planned answer: the n-th call (0: every call) of the method gives Result; with NullOut a success
// that hands back nothing.
struct FAULT {
    // Null plans no fault at all, which lets a table row without a fault have the same shape as
    // the others.
    const char* Method;
    int Call;
    HRESULT Result;
    // Matters for the steps that hand back an object; the put methods, get_Enabled, Add and Remove
    // receive the flag from Step and ignore it.
    bool NullOut;
};

// The one record behind all the fakes of a test. Each fake holds a pointer to it, so list objects
// obtained at different times work on the same entries, and the test can swap the list or plan
// faults while a FIREWALL is alive.
struct FAKESTATE {
    LIST List;
    std::vector<std::string> Calls;
    std::vector<FAULT> Faults;
    // Calls so far per method, which FAULT::Call is compared with. Clearing Calls does not reset
    // it, so a test that plans a fault for a certain call number must clear this too.
    std::map<std::string, int> Counts;
    int Live = 0;  // fake objects alive

    // Records the call; S_OK unless a fault is planned for it.
    HRESULT Step(const char* method, bool* nullout)
    {
        // Recorded before the faults are looked at, so a call that is made to fail still shows in
        // Calls.
        Calls.push_back(method);
        // Counted from 1. With a fault planned for call 2 of get_AuthorizedApplications, the first
        // call has n = 1 and gives S_OK, the second has n = 2 and gives the planned result.
        int n = ++Counts[method];
        *nullout = false;
        for (const FAULT& f : Faults) {
            // The null test has to come first, since a std::string cannot be built from a null
            // pointer. The first fault that matches decides; later ones for the same call are not
            // reached.
            if (f.Method && std::string(f.Method) == method && (f.Call == 0 || f.Call == n)) {
                *nullout = f.NullOut;
                return f.Result;
            }
        }
        return S_OK;
    }
    // True for a call that failed as well, so a false answer means the method was not even tried
    // since Calls was last cleared.
    bool Called(const char* method) const
    {
        for (const auto& c : Calls)
            if (c == method)
                return true;
        return false;
    }
};

FAKESTATE* gState;

// A null BSTR is a valid empty string in COM, hence the empty result. The text is read up to its
// first NUL; the length stored with the BSTR is not used.
std::u16string FromBstr(BSTR b) { return b ? std::u16string(reinterpret_cast<const char16_t*>(b)) : u""; }
// The caller owns the result and frees it with SysFreeString, or hands it out through a getter
// whose caller then does. The cast holds because OLECHAR is 16 bits wide on Windows.
BSTR ToBstr(const std::u16string& s) { return SysAllocString(reinterpret_cast<const OLECHAR*>(s.c_str())); }

// Supplies IUnknown and IDispatch for a fake of interface I, so that the derived classes write out
// just the methods of I. Construction and destruction keep State->Live, which is how the tests
// notice a reference that was not released or was released too early.
template <class I> class FAKEOBJECT : public I {
public:
    explicit FAKEOBJECT(FAKESTATE* state) : State(state) { State->Live++; }
    // Virtual because Release deletes through this base class, while the object may be a FAKEAPP
    // with strings of its own to destroy.
    virtual ~FAKEOBJECT() { State->Live--; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == __uuidof(I)) {
            *out = static_cast<I*>(this);
            // The pointer handed out carries a reference of its own, which the caller has to
            // release.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++Refs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // Kept in a local because Refs is gone once the object has deleted itself.
        ULONG r = --Refs;
        if (r == 0)
            delete this;
        return r;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }

protected:
    FAKESTATE* State;
    // A new object starts with its creator's reference. A method that returns a fresh fake
    // therefore passes that reference on without an AddRef, and one Release by the receiver
    // destroys it.
    ULONG Refs = 1;
};

// Used in two ways: blank from FakeAppFactory, to be filled through the put methods and given to
// Add, or made by Item as a snapshot of a list entry. Changing a snapshot does not change the
// list.
class FAKEAPP : public FAKEOBJECT<INetFwAuthorizedApplication> {
public:
    std::u16string Name, Path;
    VARIANT_BOOL Enabled = VARIANT_TRUE;  // the platform's default for a new application
    using FAKEOBJECT::FAKEOBJECT;

    HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override { *name = ToBstr(Name); return S_OK; }
    HRESULT STDMETHODCALLTYPE put_Name(BSTR name) override
    {
        bool nullout;
        // A refused call leaves the old name in place; put_ProcessImageFileName treats the path in
        // the same way.
        HRESULT hr = State->Step("put_Name", &nullout);
        if (SUCCEEDED(hr))
            Name = FromBstr(name);
        return hr;
    }
    HRESULT STDMETHODCALLTYPE get_ProcessImageFileName(BSTR* file) override { *file = ToBstr(Path); return S_OK; }
    HRESULT STDMETHODCALLTYPE put_ProcessImageFileName(BSTR file) override
    {
        bool nullout;
        HRESULT hr = State->Step("put_ProcessImageFileName", &nullout);
        if (SUCCEEDED(hr))
            Path = FromBstr(file);
        return hr;
    }
    HRESULT STDMETHODCALLTYPE get_IpVersion(NET_FW_IP_VERSION*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IpVersion(NET_FW_IP_VERSION) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Scope(NET_FW_SCOPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Scope(NET_FW_SCOPE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_RemoteAddresses(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_RemoteAddresses(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL* enabled) override
    {
        bool nullout;
        HRESULT hr = State->Step("get_Enabled", &nullout);
        // On failure the caller's variable is left untouched, so a caller that ignored the result
        // would read whatever it held before.
        if (SUCCEEDED(hr))
            *enabled = Enabled;
        return hr;
    }
    // Does not go through Step, so a call to it is not recorded and no fault can be planned for
    // it.
    HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL enabled) override { Enabled = enabled; return S_OK; }
};

// Holds no entries itself; it is a view of State->List. The firewall may fetch the list anew for
// each step and still see its earlier changes.
class FAKEAPPS : public FAKEOBJECT<INetFwAuthorizedApplications> {
public:
    using FAKEOBJECT::FAKEOBJECT;
    HRESULT STDMETHODCALLTYPE get_Count(LONG* count) override { *count = LONG(State->List.size()); return S_OK; }
    HRESULT STDMETHODCALLTYPE Add(INetFwAuthorizedApplication* app) override
    {
        bool nullout;
        HRESULT hr = State->Step("Add", &nullout);
        if (FAILED(hr))
            return hr;
        if (!app)
            return E_POINTER;
        // Like the real list: the properties are copied, the object is not kept.
        BSTR path = nullptr, name = nullptr;
        VARIANT_BOOL on = VARIANT_FALSE;
        // Valid because the applications that reach this point come from FakeAppFactory or Item,
        // and both make a FAKEAPP. An application object of the system must not be passed in.
        FAKEAPP* fake = static_cast<FAKEAPP*>(app);
        path = ToBstr(fake->Path);
        name = ToBstr(fake->Name);
        on = fake->Enabled;
        // An entry with the same path is replaced, not duplicated: {"Old", disabled} followed by
        // adding "NUV" leaves the single entry {"NUV", enabled}.
        State->List[FromBstr(path)] = ENTRY{FromBstr(name), on != VARIANT_FALSE};
        SysFreeString(path);
        SysFreeString(name);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Remove(BSTR file) override
    {
        bool nullout;
        HRESULT hr = State->Step("Remove", &nullout);
        if (FAILED(hr))
            return hr;
        // erase returns how many entries went, 0 or 1, so removing an unlisted path reports "not
        // found".
        return State->List.erase(FromBstr(file)) ? S_OK : kNotFound;
    }
    HRESULT STDMETHODCALLTYPE Item(BSTR file, INetFwAuthorizedApplication** app) override
    {
        *app = nullptr;
        bool nullout;
        HRESULT hr = State->Step("Item", &nullout);
        // With NullOut this returns the planned success while *app is still null, the case the
        // firewall has to turn into E_POINTER itself.
        if (FAILED(hr) || nullout)
            return hr;
        auto it = State->List.find(FromBstr(file));
        if (it == State->List.end())
            return kNotFound;
        // A new object per lookup, owned by the caller through its first reference. If it is not
        // released, Live stays too high and the case fails.
        FAKEAPP* a = new FAKEAPP(State);
        a->Path = it->first;
        a->Name = it->second.Name;
        a->Enabled = it->second.Enabled ? VARIANT_TRUE : VARIANT_FALSE;
        *app = a;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown**) override { return E_NOTIMPL; }
};

// Third link of the chain manager, policy, profile, list. Only the way to the list is played; the
// other properties answer E_NOTIMPL.
class FAKEPROFILE : public FAKEOBJECT<INetFwProfile> {
public:
    using FAKEOBJECT::FAKEOBJECT;
    HRESULT STDMETHODCALLTYPE get_Type(NET_FW_PROFILE_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_FirewallEnabled(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_FirewallEnabled(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ExceptionsNotAllowed(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ExceptionsNotAllowed(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_NotificationsDisabled(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_NotificationsDisabled(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_UnicastResponsesToMulticastBroadcastDisabled(VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_UnicastResponsesToMulticastBroadcastDisabled(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_RemoteAdminSettings(INetFwRemoteAdminSettings**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IcmpSettings(INetFwIcmpSettings**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_GloballyOpenPorts(INetFwOpenPorts**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Services(INetFwServices**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AuthorizedApplications(INetFwAuthorizedApplications** apps) override
    {
        *apps = nullptr;
        bool nullout;
        HRESULT hr = State->Step("get_AuthorizedApplications", &nullout);
        // Each request makes a separate list object, so each one obtained needs its own Release.
        if (SUCCEEDED(hr) && !nullout)
            *apps = new FAKEAPPS(State);
        return hr;
    }
};

class FAKEPOLICY : public FAKEOBJECT<INetFwPolicy> {
public:
    using FAKEOBJECT::FAKEOBJECT;
    HRESULT STDMETHODCALLTYPE get_CurrentProfile(INetFwProfile** profile) override
    {
        *profile = nullptr;
        bool nullout;
        HRESULT hr = State->Step("get_CurrentProfile", &nullout);
        if (SUCCEEDED(hr) && !nullout)
            *profile = new FAKEPROFILE(State);
        return hr;
    }
    HRESULT STDMETHODCALLTYPE GetProfileByType(NET_FW_PROFILE_TYPE, INetFwProfile**) override { return E_NOTIMPL; }
};

// Start of the chain and the object a test hands to FIREWALL. It is the fixture's own, so it
// counts as one in Live for the whole test.
class FAKEMANAGER : public FAKEOBJECT<INetFwMgr> {
public:
    using FAKEOBJECT::FAKEOBJECT;
    HRESULT STDMETHODCALLTYPE get_LocalPolicy(INetFwPolicy** policy) override
    {
        *policy = nullptr;
        bool nullout;
        HRESULT hr = State->Step("get_LocalPolicy", &nullout);
        if (SUCCEEDED(hr) && !nullout)
            *policy = new FAKEPOLICY(State);
        return hr;
    }
    HRESULT STDMETHODCALLTYPE get_CurrentProfileType(NET_FW_PROFILE_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RestoreDefaults() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsPortAllowed(BSTR, NET_FW_IP_VERSION, LONG, BSTR, NET_FW_IP_PROTOCOL, VARIANT*,
                                            VARIANT*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE IsIcmpTypeAllowed(NET_FW_IP_VERSION, BSTR, BYTE, VARIANT*, VARIANT*) override
    {
        return E_NOTIMPL;
    }
};

// Takes the place of creating the application object through COM. It has no parameter for the
// test's state, so it finds it through gState, which SetUp must have set. Its step is named
// "CreateApplication" in faults and call lists.
long FakeAppFactory(INetFwAuthorizedApplication** app)
{
    *app = nullptr;
    bool nullout;
    HRESULT hr = gState->Step("CreateApplication", &nullout);
    if (SUCCEEDED(hr) && !nullout)
        *app = new FAKEAPP(gState);
    return hr;
}

// ---- assertion reports -------------------------------------------------------------------------------------

std::vector<std::string> gReports;
// Collects the text of each failed condition, so a test can check both which assertion was
// reported and how often.
void Observe(const char* condition, const char*, int, const char*) { gReports.push_back(condition ? condition : ""); }

// One fresh exception list and manager per case; the manager is the test's, everything else the firewall's.
class Firewall : public testing::Test {
protected:
    void SetUp() override
    {
        gState = &State;
        // Brings Live to 1; with a FIREWALL that is up and holds its profile it is 2. The checks
        // on Live in the tests rest on these two numbers.
        Manager = new FAKEMANAGER(&State);
        gReports.clear();
        SetAssertObserver(Observe);
    }
    void TearDown() override
    {
        SetAssertObserver(nullptr);
        // The firewalls are locals of the test bodies and so are gone by now. The manager's
        // reference is then the last one, and anything left in Live after it is a leak.
        Manager->Release();
        EXPECT_EQ(State.Live, 0) << "every object obtained is released";
        gState = nullptr;
    }
    FAKESTATE State;
    FAKEMANAGER* Manager = nullptr;
};

// The same path in two forms: UTF-16 as the key in the fake list, and narrow as the firewall's
// methods take it.
const std::u16string kNuv = u"C:\\Program Files\\Orvex\\nuv.exe";
const char* const kNuv8 = "C:\\Program Files\\Orvex\\nuv.exe";

} // namespace

// ---- construction ------------------------------------------------------------------------------------------

TEST_F(Firewall, ConstructionRunsEachStepOnlyAfterTheOneBeforeSucceeded)
{
    // The faults use call number 0, every call, so they hit in each round although Counts is not
    // cleared between them. A step that succeeds but hands back nothing is expected to be logged
    // as 0x80004003, which is E_POINTER.
    struct {
        const char* Name;
        FAULT Fault;
        int Up;
        const char* Line;  // expected log line (without its end), or null
        // The complete sequence, compared as a whole: it shows both the order of the steps and
        // that none follows the failed one.
        std::vector<std::string> Calls;
    } cases[] = {
        {"reaches the profile", {nullptr, 0, S_OK, false}, 1, nullptr, {"get_LocalPolicy", "get_CurrentProfile"}},
        {"policy refused", {"get_LocalPolicy", 0, E_ACCESSDENIED, false}, 0,
         "FIREWALL::Constructor() get_LocalPolicy failed: 0x80070005", {"get_LocalPolicy"}},
        {"policy missing", {"get_LocalPolicy", 0, S_OK, true}, 0,
         "FIREWALL::Constructor() get_LocalPolicy failed: 0x80004003", {"get_LocalPolicy"}},
        {"profile refused", {"get_CurrentProfile", 0, E_FAIL, false}, 0,
         "FIREWALL::Constructor() get_CurrentProfile failed: 0x80004005", {"get_LocalPolicy", "get_CurrentProfile"}},
        {"profile missing", {"get_CurrentProfile", 0, S_OK, true}, 0,
         "FIREWALL::Constructor() get_CurrentProfile failed: 0x80004003", {"get_LocalPolicy", "get_CurrentProfile"}},
    };
    for (const auto& c : cases) {
        State.Faults = {c.Fault};
        State.Calls.clear();
        LOGCAPTURE log;
        {
            // In a block of its own so that the destructor has run before Live is checked again
            // and the log is read for the destructor's lines.
            FIREWALL fw(Manager, FakeAppFactory);
            EXPECT_EQ(fw.boolUpAndRunning, c.Up) << c.Name;
            EXPECT_EQ(fw.profile != nullptr, c.Up == 1) << c.Name;
            // Up: the manager and the profile, 2. Down: the manager alone, 1. A policy that was
            // not released would make it one more.
            EXPECT_EQ(State.Live, c.Up ? 2 : 1) << c.Name << ": the policy is released, the profile kept";
        }
        EXPECT_EQ(State.Live, 1) << c.Name;
        EXPECT_EQ(State.Calls, c.Calls) << c.Name;
        std::string text = log.Text();
        // These four lines are expected in the failing cases too, so every way out of the
        // constructor has to pass its closing log line.
        EXPECT_NE(text.find("FIREWALL::Constructor()\r\n"), std::string::npos) << c.Name;
        EXPECT_NE(text.find("FIREWALL::~Constructor()\r\n"), std::string::npos) << c.Name;
        EXPECT_NE(text.find("FIREWALL::Destructor()\r\n"), std::string::npos) << c.Name;
        EXPECT_NE(text.find("FIREWALL::~Destructor()\r\n"), std::string::npos) << c.Name;
        if (c.Line) {
            EXPECT_NE(text.find(std::string(c.Line) + "\r\n"), std::string::npos) << c.Name << "\n" << text;
        }
    }
}

// A null manager is a permitted argument: the constructor must give up without touching it and
// leave profile null.
TEST_F(Firewall, WithoutAManagerTheObjectStaysDown)
{
    FIREWALL fw(nullptr, FakeAppFactory);
    EXPECT_EQ(fw.boolUpAndRunning, 0);
    EXPECT_EQ(fw.profile, nullptr);
}

// ---- the operations on an exception list -------------------------------------------------------------------

namespace {
enum OP { QUERY, ADD, REMOVE };
}

TEST_F(Firewall, OperationsOnTheExceptionList)
{
    // Add and remove return 1 for success, which includes having nothing to do: adding an enabled
    // entry or removing an unlisted one. In the 1252 case the bytes FC, DF and 80 stand for ü, ß
    // and €; the literal is split after \xDF because the following e would be read as another hex
    // digit.
    struct {
        const char* Name;
        LIST Before;
        OP Op;
        const char* Path;
        const char* FriendlyName;
        long Result;  // return value (COM result for a query)
        int Enabled;  // query only
        LIST After;
        // Methods that must not be reached, which tells a shortcut from a change that happens to
        // leave the same list behind.
        std::vector<const char*> NotCalled;
        const char* Line;
    } cases[] = {
        {"query: not listed", {}, QUERY, kNuv8, nullptr, S_OK, 0, {}, {"get_Enabled"},
         "FIREWALL::IsAppEnabled() Application is not in exception list"},
        {"query: listed and enabled", {{kNuv, {u"NUV", true}}}, QUERY, kNuv8, nullptr, S_OK, 1,
         {{kNuv, {u"NUV", true}}}, {}, "FIREWALL::IsAppEnabled() Application is enabled"},
        {"query: listed but disabled", {{kNuv, {u"NUV", false}}}, QUERY, kNuv8, nullptr, S_OK, 0,
         {{kNuv, {u"NUV", false}}}, {}, "FIREWALL::IsAppEnabled() Application is disabled"},
        {"add: not listed", {}, ADD, kNuv8, "NUV", 1, 0, {{kNuv, {u"NUV", true}}}, {},
         "FIREWALL::AddApplication() Application C:\\Program Files\\Orvex\\nuv.exe is now added to the firewall"},
        {"add: 1252 path and name", {}, ADD, "C:\\Programme\\Gr\xFC\xDF" "e\\nuv.exe", "NUV \x80", 1, 0,
         {{u"C:\\Programme\\Grüße\\nuv.exe", {u"NUV €", true}}}, {}, nullptr},
        {"add: listed and enabled changes nothing", {{kNuv, {u"Old", true}}}, ADD, kNuv8, "NUV", 1, 0,
         {{kNuv, {u"Old", true}}}, {"CreateApplication", "Add"},
         "FIREWALL::AddApplication() Application is already added"},
        {"add: listed but disabled is added again", {{kNuv, {u"Old", false}}}, ADD, kNuv8, "NUV", 1, 0,
         {{kNuv, {u"NUV", true}}}, {}, nullptr},
        {"add: empty friendly name fails", {}, ADD, kNuv8, "", 0, 0, {}, {"put_Name", "Add"},
         "FIREWALL::AddApplication() SysAllocString failed: 0x8007000e"},
        {"remove: listed and enabled", {{kNuv, {u"NUV", true}}}, REMOVE, kNuv8, nullptr, 1, 0, {}, {},
         "FIREWALL::AddApplication() Application C:\\Program Files\\Orvex\\nuv.exe is now removed in the firewall"},
        {"remove: listed but disabled stays", {{kNuv, {u"NUV", false}}}, REMOVE, kNuv8, nullptr, 1, 0,
         {{kNuv, {u"NUV", false}}}, {"Remove"},
         "FIREWALL::AddApplication() Application not found and therefor not removed"},
        {"remove: not listed", {{u"C:\\other.exe", {u"Other", true}}}, REMOVE, kNuv8, nullptr, 1, 0,
         {{u"C:\\other.exe", {u"Other", true}}}, {"Remove"},
         "FIREWALL::AddApplication() Application not found and therefor not removed"},
    };
    // One object serves all the cases. That works because it keeps the profile and not the list,
    // so replacing State.List between cases is enough to start afresh.
    FIREWALL fw(Manager, FakeAppFactory);
    ASSERT_EQ(fw.boolUpAndRunning, 1);
    for (const auto& c : cases) {
        State.List = c.Before;
        State.Calls.clear();
        LOGCAPTURE log;
        long result;
        // Neither 0 nor 1, so a query that did not write its answer would be noticed.
        int enabled = 7;
        if (c.Op == QUERY)
            result = fw.IsAppEnabled(c.Path, &enabled);
        else if (c.Op == ADD)
            result = fw.AddApplication(c.Path, c.FriendlyName);
        else
            result = fw.RemoveApplication(c.Path);
        EXPECT_EQ(result, c.Result) << c.Name;
        if (c.Op == QUERY) {
            EXPECT_EQ(enabled, c.Enabled) << c.Name;
        }
        EXPECT_TRUE(State.List == c.After) << c.Name;
        for (const char* m : c.NotCalled)
            EXPECT_FALSE(State.Called(m)) << c.Name << ": " << m;
        EXPECT_EQ(State.Live, 2) << c.Name << ": only the manager and the profile are held";
        std::string text = log.Text();
        if (c.Line) {
            EXPECT_NE(text.find(std::string(c.Line) + "\r\n"), std::string::npos) << c.Name << "\n" << text;
        }
        if (c.Op == QUERY) {
            EXPECT_NE(text.find("FIREWALL::~IsAppEnabled(), isenabled=" + std::to_string(c.Enabled)), std::string::npos)
                << c.Name;
        }
    }
    // Unlisted, disabled and even empty names are ordinary outcomes here; none of them may raise
    // an assertion.
    EXPECT_TRUE(gReports.empty());
}

// A failing step ends the operation: nothing after it is called, nothing is changed, and the failure is
// not reported as success. Only "not found" from the lookup means "not listed".
TEST_F(Firewall, AFailingStepEndsTheOperation)
{
    const LIST listed = {{kNuv, {u"NUV", true}}};
    struct {
        const char* Name;
        LIST Before;
        OP Op;
        // Call numbers matter because Add and Remove first run the query, which fetches the list
        // and looks the path up. Call 1 of get_AuthorizedApplications is therefore the query's and
        // call 2 the operation's own.
        FAULT Fault;
        long Result;
        std::vector<const char*> NotCalled;
        const char* Line;
    } cases[] = {
        {"query: list refused", {}, QUERY, {"get_AuthorizedApplications", 1, E_ACCESSDENIED, false}, E_ACCESSDENIED,
         {"Item"}, "FIREWALL::IsAppEnabled() get_AuthorizedApplications failed: 0x80070005"},
        {"query: list missing", {}, QUERY, {"get_AuthorizedApplications", 1, S_OK, true}, E_POINTER, {"Item"},
         "FIREWALL::IsAppEnabled() get_AuthorizedApplications failed: 0x80004003"},
        {"query: lookup refused", listed, QUERY, {"Item", 1, E_ACCESSDENIED, false}, E_ACCESSDENIED, {"get_Enabled"},
         nullptr},
        {"query: lookup gives nothing", listed, QUERY, {"Item", 1, S_OK, true}, E_POINTER, {"get_Enabled"}, nullptr},
        {"query: state unreadable", listed, QUERY, {"get_Enabled", 1, E_UNEXPECTED, false}, E_UNEXPECTED, {},
         "FIREWALL::IsAppEnabled() get_Enabled failed: 0x8000ffff"},
        {"add: query failed", {}, ADD, {"Item", 1, E_ACCESSDENIED, false}, 0, {"CreateApplication", "Add"},
         "FIREWALL::AddApplication() failed: 0x80070005"},
        {"add: list refused", {}, ADD, {"get_AuthorizedApplications", 2, E_ACCESSDENIED, false}, 0,
         {"CreateApplication", "Add"}, "FIREWALL::AddApplication() get_AuthorizedApplications failed: 0x80070005"},
        {"add: no application object", {}, ADD, {"CreateApplication", 1, REGDB_E_CLASSNOTREG, false}, 0,
         {"put_ProcessImageFileName", "Add"}, "FIREWALL::AddApplication() CoCreateInstance failed: 0x80040154"},
        {"add: application object missing", {}, ADD, {"CreateApplication", 1, S_OK, true}, 0,
         {"put_ProcessImageFileName", "Add"}, "FIREWALL::AddApplication() CoCreateInstance failed: 0x80004003"},
        {"add: path refused", {}, ADD, {"put_ProcessImageFileName", 1, E_INVALIDARG, false}, 0, {"put_Name", "Add"},
         "FIREWALL::AddApplication() put_ProcessImageFileName failed: 0x80070057"},
        {"add: name refused", {}, ADD, {"put_Name", 1, E_INVALIDARG, false}, 0, {"Add"},
         "FIREWALL::AddApplication() put_Name failed: 0x80070057"},
        {"add: add refused", {}, ADD, {"Add", 1, E_ACCESSDENIED, false}, 0, {},
         "FIREWALL::AddApplication() Add failed: 0x80070005"},
        {"remove: lookup refused", listed, REMOVE, {"Item", 1, E_ACCESSDENIED, false}, 0, {"Remove"},
         "FIREWALL::RemoveApplication() failed: 0x80070005"},
        {"remove: state unreadable", listed, REMOVE, {"get_Enabled", 1, E_UNEXPECTED, false}, 0, {"Remove"},
         "FIREWALL::RemoveApplication() failed: 0x8000ffff"},
        {"remove: list refused", listed, REMOVE, {"get_AuthorizedApplications", 2, E_ACCESSDENIED, false}, 0,
         {"Remove"}, "FIREWALL::RemoveApplication() get_AuthorizedApplications failed: 0x80070005"},
        {"remove: remove refused", listed, REMOVE, {"Remove", 1, E_ACCESSDENIED, false}, 0, {},
         "FIREWALL::RemoveApplication() Remove failed: 0x80070005"},
    };
    // Constructed before the first fault is planned, so the object is up in all the cases.
    FIREWALL fw(Manager, FakeAppFactory);
    ASSERT_EQ(fw.boolUpAndRunning, 1);
    for (const auto& c : cases) {
        State.List = c.Before;
        State.Faults = {c.Fault};
        // Makes the call numbers start at 1 again for each case. Without it a fault planned for
        // call 1 of a method that an earlier case had already called would not strike.
        State.Counts.clear();
        State.Calls.clear();
        LOGCAPTURE log;
        long result;
        int enabled = 7;
        if (c.Op == QUERY)
            result = fw.IsAppEnabled(kNuv8, &enabled);
        else if (c.Op == ADD)
            result = fw.AddApplication(kNuv8, "NUV");
        else
            result = fw.RemoveApplication(kNuv8);
        EXPECT_EQ(result, c.Result) << c.Name;
        if (c.Op == QUERY) {
            // A failed query still fills in its answer, with "not enabled", so the 7 must be gone.
            EXPECT_EQ(enabled, 0) << c.Name;
        }
        // Compared with Before, not with an expected list: whichever step fails, the entries have
        // to be as they were.
        EXPECT_TRUE(State.List == c.Before) << c.Name;
        for (const char* m : c.NotCalled)
            EXPECT_FALSE(State.Called(m)) << c.Name << ": " << m;
        EXPECT_EQ(State.Live, 2) << c.Name;
        std::string text = log.Text();
        if (c.Line) {
            EXPECT_NE(text.find(std::string(c.Line) + "\r\n"), std::string::npos) << c.Name << "\n" << text;
        }
    }
    EXPECT_TRUE(gReports.empty());
}

TEST_F(Firewall, AnObjectThatIsDownSaysSoOnEveryOperation)
{
    State.Faults = {{"get_LocalPolicy", 0, E_ACCESSDENIED, false}};
    FIREWALL fw(Manager, FakeAppFactory);
    ASSERT_EQ(fw.boolUpAndRunning, 0);
    // Drops the constructor's own get_LocalPolicy, so that the list being empty below speaks for
    // the operations alone.
    State.Calls.clear();
    int enabled = 7;
    // S_FALSE is 1 and counts as a success code, so SUCCEEDED does not tell this answer from a
    // real one. The two other operations return 0, their failure value.
    EXPECT_EQ(fw.IsAppEnabled(kNuv8, &enabled), S_FALSE);
    EXPECT_EQ(enabled, 0) << "the result is filled: not enabled";
    EXPECT_EQ(fw.AddApplication(kNuv8, "NUV"), 0);
    EXPECT_EQ(fw.RemoveApplication(kNuv8), 0);
    EXPECT_TRUE(State.Calls.empty());
    // One report for each of the three operations. Add and Remove must thus stop at their own
    // check, since going on into the query would report a second time.
    EXPECT_EQ(gReports, std::vector<std::string>(3, "this->boolUpAndRunning"));
}

TEST_F(Firewall, MissingNamesAreReportedAndFailWithoutALookup)
{
    FIREWALL fw(Manager, FakeAppFactory);
    ASSERT_EQ(fw.boolUpAndRunning, 1);
    State.Calls.clear();
    int enabled = 7;
    EXPECT_EQ(fw.IsAppEnabled(nullptr, &enabled), E_POINTER);
    EXPECT_EQ(enabled, 0);
    EXPECT_EQ(fw.AddApplication(nullptr, "NUV"), 0);
    EXPECT_EQ(fw.RemoveApplication(nullptr), 0);
    EXPECT_TRUE(State.Calls.empty());
    // Five reports: one from the direct query, and two each from Add and Remove, their own and
    // that of the query they run.
    EXPECT_EQ(gReports, std::vector<std::string>(5, "appname"));  // the query inside Add and Remove reports too

    gReports.clear();
    EXPECT_EQ(fw.AddApplication(kNuv8, nullptr), 0);
    EXPECT_EQ(gReports, std::vector<std::string>{"friendlyname"});
    EXPECT_FALSE(State.Called("Add"));
    EXPECT_TRUE(State.List.empty());
    // The query may be called without asking for its answer.
    State.List = {{kNuv, {u"NUV", true}}};
    EXPECT_EQ(fw.IsAppEnabled(kNuv8, nullptr), S_OK);
}

// ---- the system's own objects ------------------------------------------------------------------------------

// Wine's firewall accepts every call and keeps nothing: this shows the real interfaces are reached, called
// in the right shapes and released, not what a real list would hold.
TEST(FirewallSystem, TheSystemsObjectsAnswerEveryOperation)
{
    LOGCAPTURE log;
    {
        // Without arguments the constructor obtains the manager from the system. The block ends
        // the object's life before the log is read, so failures logged on destruction count as
        // well.
        FIREWALL fw;
        ASSERT_EQ(fw.boolUpAndRunning, 1);
        int enabled = 7;
        long query = fw.IsAppEnabled("C:\\Program Files\\Orvex\\nuv.exe", &enabled);
        EXPECT_TRUE(SUCCEEDED(query)) << std::hex << query;
        EXPECT_TRUE(enabled == 0 || enabled == 1);
        EXPECT_EQ(fw.AddApplication("C:\\Program Files\\Orvex\\nuv.exe", "NUV"), 1);
        int removed = fw.RemoveApplication("C:\\Program Files\\Orvex\\nuv.exe");
        EXPECT_TRUE(removed == 0 || removed == 1);
    }
    std::string text = log.Text();
    // Failing HRESULTs have their top bit set, so the usual ones print as 0x8 and seven more
    // digits; one such line from any step fails the test.
    EXPECT_EQ(text.find("failed: 0x8"), std::string::npos) << text;
}

namespace {

struct FIXTURERUN {
    std::string Result;
    std::string Log;
    // Stays 0xFFFF when the fixture could not be started, which is none of the codes it returns
    // itself (0, 2 and 3).
    DWORD ExitCode = 0xFFFF;
};

// Runs a copy of the fixture under a name of its own, with Wine's per-program settings for that name (a
// value below AppDefaults\<name>, or below a subkey of it), so that they apply to this run only. A Wine
// program starting another one cannot hand it WINEDLLOVERRIDES: the child reads its loader settings from
// the host's environment of the Wine process, not from the environment block it is given.
FIXTURERUN RunFixture(const char* tag, const char* subkey, const char* value, const char* data)
{
    FIXTURERUN run;
    uidriver::ScratchDir dir(tag);
    // The settings are looked up by program name, so the process id keeps test runs going on at
    // the same time from sharing or deleting each other's key.
    std::string exe = std::string("fwfixture_") + tag + "_" + std::to_string(GetCurrentProcessId()) + ".exe";
    if (!dir.CopyIn(uidriver::JoinPath(uidriver::ModuleDir(), "fwfixture.exe"), exe)) {
        ADD_FAILURE() << "cannot copy the fixture";
        return run;
    }
    std::string app = "Software\\Wine\\AppDefaults\\" + exe;
    // An empty subkey puts the value directly below the program's key, as for Version; with
    // "DllOverrides" it goes one level deeper.
    std::string key = *subkey ? app + "\\" + subkey : app;
    HKEY k = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) !=
        ERROR_SUCCESS) {
        ADD_FAILURE() << "cannot write " << key;
        return run;
    }
    // The size of a REG_SZ value includes its terminating NUL, hence the + 1.
    RegSetValueExA(k, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(data), DWORD(strlen(data) + 1));
    RegCloseKey(k);

    uidriver::Process p;
    // The two paths are the fixture's arguments in its order: the result file, then the log file.
    if (p.Start(dir.Path(exe), {dir.Path("result.txt"), dir.Path("fixture.log")}, dir.Path())) {
        EXPECT_TRUE(p.WaitExit(60000, &run.ExitCode));
    } else {
        ADD_FAILURE() << p.Error();
    }
    // Deletes from the program's key downwards, not just the subkey written, so nothing is left
    // for this name. It has to wait until the fixture is done, as the settings must be there while
    // it runs.
    SHDeleteKeyA(HKEY_CURRENT_USER, app.c_str());
    run.Result = dir.Read("result.txt");
    run.Log = dir.Read("fixture.log");
    return run;
}

} // namespace

TEST(FirewallSystem, WithoutTheFirewallLibraryTheObjectStaysDownAndEveryOperationSaysSo)
{
    // Turns off the library that holds the firewall's objects for this one program, so creating
    // the manager fails there.
    FIXTURERUN run = RunFixture("nofirewall", "DllOverrides", "hnetcfg", "disabled");
    EXPECT_EQ(run.ExitCode, 0u);
    // query=1 is S_FALSE, and enabled=0 shows that the fixture's starting value of 7 was
    // overwritten.
    EXPECT_EQ(run.Result, "up=0 query=1 enabled=0 add=0 remove=0\n");
    // The code itself is left open: the test needs the failure to be logged, not a certain
    // HRESULT.
    EXPECT_NE(run.Log.find("FIREWALL::Constructor() CoCreateInstance failed: 0x"), std::string::npos) << run.Log;
    EXPECT_NE(run.Log.find("FIREWALL::~Destructor()"), std::string::npos) << run.Log;
}

TEST(FirewallSystem, OnASystemOlderThanXpTheObjectStaysDown)
{
    // Here the library is present and only the reported Windows version is old, so the constructor
    // has to stop at its version check. The operations then answer just as they do without the
    // library.
    FIXTURERUN run = RunFixture("w2k", "", "Version", "win2k");
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_EQ(run.Result, "up=0 query=1 enabled=0 add=0 remove=0\n");
    EXPECT_NE(run.Log.find("FIREWALL::Constructor() WinOS < WinXP detected, constructor aborted"), std::string::npos)
        << run.Log;
}

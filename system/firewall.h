// FIREWALL: programs in the exception list (authorized applications) of the firewall's current profile.
// The COM interfaces are only named here; firewall.cpp includes the platform's declarations.
#pragma once

struct INetFwMgr;
struct INetFwProfile;
struct INetFwAuthorizedApplication;

// Makes a new authorized-application object; returns a COM result.
typedef long (*FIREWALLAPPFACTORY)(INetFwAuthorizedApplication** application);

class FIREWALL {
public:
    int boolUpAndRunning;     // 0 until the constructor obtained the current profile
    INetFwProfile* profile;   // owned; released by the destructor

    // Reaches the firewall manager of the system.
    FIREWALL();
    // Takes the profile from the given manager (not released here: it stays the caller's) and makes new
    // applications through the factory (null: the system's class). Lets the logic run on other managers.
    FIREWALL(INetFwMgr* manager, FIREWALLAPPFACTORY factory);
    ~FIREWALL();
    FIREWALL(const FIREWALL&) = delete;
    FIREWALL& operator=(const FIREWALL&) = delete;

    // COM result; enabled is 1 when the program is listed and enabled. A down object gives S_FALSE (1)
    // and enabled 0.
    long IsAppEnabled(const char* appname, int* enabled);
    // 1 on success (also when the program was already enabled), else 0.
    int AddApplication(const char* appname, const char* friendlyname);
    // 1 on success (also when the program was not listed as enabled), else 0.
    int RemoveApplication(const char* appname);

private:
    void OpenProfile(INetFwMgr* manager);
    FIREWALLAPPFACTORY Factory;
};

/*
 * Builds the YAML package manifest of a bundle from two sources: the setup.cfg gives names,
 * version and uninstall key, and the bundle itself gives architecture and SHA-256. WriteManifest
 * checks both before it opens its output, so a refusal leaves an existing manifest untouched. One
 * input stream serves Architecture first and then Digest, which rewinds it to hash the file from
 * its first byte. The bundle may still carry its .partial name at this point; the manifest then
 * names the file as it will be called after the rename.
 */
#include "tools/mkbundle/manifest.h"

#include "archive/bundle.h"
#include "core/stringarray.h"
#include "frame/runmode.h"
#include "setup/uninstreg.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <strings.h>

namespace {

// The maker's web site, where bundles are offered for download.
const char* const DOWNLOAD_SITE = "https://www.orvex.example/download/";

// A single-quoted YAML scalar: every text is written that way, so no value can turn into another type.
std::string Quoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s) {
        out += c;
        // YAML escapes a quote in this form by doubling it, so it's becomes 'it''s'; a backslash
        // needs no escape.
        if (c == '\'')
            out += '\'';
    }
    return out + "'";
}

std::string CfgText(HASH& cfg, const char* key)
{
    // A missing key and a value without text both come back as "", so callers need one test for
    // emptiness.
    if (cfg.IndexOf(key) < 0)
        return "";
    STRING value = cfg.Get(key);
    return value.HasText() ? std::string(value.Text()) : std::string();
}

// "x86" or "x64" from the program header's machine field; "" for anything else.
std::string Architecture(std::ifstream& in)
{
    unsigned char b[6] = {};
    in.seekg(0x3C);
    in.read(reinterpret_cast<char*>(b), 4);
    // The value at 0x3C is the little-endian offset of the PE header: bytes 80 00 00 00 give 0x80.
    // The top byte is widened first because shifting it as an int could reach the sign bit.
    uint32_t nt = b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t(b[3]) << 24);
    in.seekg(nt);
    in.read(reinterpret_cast<char*>(b), 6);
    // A failed open, seek or read leaves the stream failed, so this one test also covers a file
    // that is too short.
    if (!in || memcmp(b, "PE\0\0", 4) != 0)
        return "";
    unsigned machine = b[4] | (b[5] << 8);
    return machine == 0x14c ? "x86" : machine == 0x8664 ? "x64" : "";
}

bool Digest(std::ifstream& in, std::string* hex)
{
    in.clear();
    in.seekg(0);
    SHA256 sha;
    char buf[65536];
    // The last block is usually short: read() then fails but gcount() still tells how much
    // arrived. 70000 bytes are hashed as 65536 and 4464.
    while (in.read(buf, sizeof(buf)) || in.gcount() > 0)
        sha.Update(buf, static_cast<size_t>(in.gcount()));
    // Reaching the end sets the fail and end bits too, so only the bad bit tells a real read
    // error.
    if (in.bad())
        return false;
    uint8_t digest[32];
    sha.Final(digest);
    *hex = SHA256::Hex(digest);
    return true;
}

} // namespace

std::string ManifestPath(const std::string& bundle)
{
    std::string base = bundle;
    // Setup.EXE gives Setup.yaml; a name without that ending keeps all of it and gets .yaml added.
    if (base.size() > 4 && strcasecmp(base.c_str() + base.size() - 4, ".exe") == 0)
        base.resize(base.size() - 4);
    return base + ".yaml";
}

bool WriteManifest(const std::string& cfgPath, const std::string& bundlePath, const std::string& manifestPath,
                   std::string* error)
{
    HASH cfg;
    if (!cfg.Load(cfgPath.c_str())) {
        *error = "cannot read '" + cfgPath + "'";
        return false;
    }
    std::string appName = CfgText(cfg, "AppName"), version = CfgText(cfg, "AppVersion");
    std::string key = CfgText(cfg, "IniKey"), display = CfgText(cfg, "StartmenuName");
    if (appName.empty() || version.empty() || key.empty() || key.find('\\') != std::string::npos) {
        *error = "setup.cfg needs AppName, AppVersion and a usable IniKey for the package manifest";
        return false;
    }
    std::ifstream in(bundlePath, std::ios::binary);
    std::string arch = Architecture(in), sha;
    if (arch.empty() || !Digest(in, &sha)) {
        *error = "cannot read the bundle '" + bundlePath + "'";
        return false;
    }
    // Without a slash rfind gives npos, and npos + 1 is 0, so the whole path is the name.
    std::string file = bundlePath.substr(bundlePath.rfind('/') + 1);
    if (file.size() > 8 && file.compare(file.size() - 8, 8, ".partial") == 0)
        file.resize(file.size() - 8);
    std::string id;
    // Other characters become '-', so a key "My App" ends the identifier as "My-App". The cast
    // matters because isalnum is undefined for negative values.
    for (char c : std::string(UNINSTALL_PUBLISHER) + "." + key)
        id += (isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') ? c : '-';

    std::string y;
    y += "# Package manifest of " + file + ", written by mkbundle.\n";
    y += "PackageIdentifier: " + Quoted(id) + "\n";
    y += "PackageVersion: " + Quoted(version) + "\n";
    y += "PackageLocale: en-US\n";
    y += "Publisher: " + Quoted(UNINSTALL_PUBLISHER) + "\n";
    y += "PackageName: " + Quoted(appName) + "\n";
    y += "License: Proprietary\n";
    y += "ShortDescription: " + Quoted(appName) + "\n";
    y += "InstallModes:\n- interactive\n- silent\n- silentWithProgress\n";
    y += "InstallerSwitches:\n";
    y += "  Silent: /VERYSILENT\n";
    y += "  SilentWithProgress: /SILENT\n";
    // The inner double quotes belong to the switch and keep a folder with spaces one argument.
    y += "  InstallLocation: " + Quoted("\"/DIR:<INSTALLPATH>\"") + "\n";
    // A newer version installs over the installed one in its folder.
    y += "UpgradeBehavior: install\n";
    y += "ExpectedReturnCodes:\n";
    struct {
        int code;
        const char* response;
    } codes[] = {{EXIT_PREREQUISITE, "missingDependency"}, {EXIT_LICENSE, "custom"}, {EXIT_DIRECTORY, "custom"},
                 {EXIT_PAYLOAD, "contactSupport"},     {EXIT_COPY, "fileInUse"},    {EXIT_CANCELLED, "cancelledByUser"},
                 {EXIT_BUSY, "installInProgress"},     {99, "contactSupport"}};
    for (const auto& c : codes)
        y += "- InstallerReturnCode: " + std::to_string(c.code) + "\n  ReturnResponse: " + c.response + "\n";
    y += "Installers:\n";
    y += "- Architecture: " + arch + "\n";
    y += "  InstallerType: exe\n";
    y += "  Scope: machine\n";
    y += "  ElevationRequirement: elevatesSelf\n";
    y += "  InstallerUrl: " + Quoted(DOWNLOAD_SITE + file) + "\n";
    y += "  InstallerSha256: " + sha + "\n";
    // The key goes in unchanged, unlike in the identifier, since it has to match the uninstall
    // entry of an installation.
    y += "  ProductCode: " + Quoted(key) + "\n";
    y += "  AppsAndFeaturesEntries:\n";
    y += "  - DisplayName: " + Quoted(display) + "\n";
    y += "    Publisher: " + Quoted(UNINSTALL_PUBLISHER) + "\n";
    y += "    DisplayVersion: " + Quoted(version) + "\n";
    y += "    ProductCode: " + Quoted(key) + "\n";
    y += "    InstallerType: exe\n";
    y += "ManifestType: singleton\n";
    y += "ManifestVersion: 1.6.0\n";

    std::ofstream out(manifestPath, std::ios::binary | std::ios::trunc);
    out << y;
    // Closing flushes the last bytes, so the test after it catches a failed open, write or flush
    // alike.
    out.close();
    if (!out) {
        *error = "cannot write '" + manifestPath + "'";
        return false;
    }
    return true;
}

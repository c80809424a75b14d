// mkbundle SETUPFOLDER OUTPUT.exe: one file that carries a whole setup folder. The folder's setup.exe is the
// program at the front (a signature of it is dropped, the bundle is signed as a whole afterwards); the
// folder's files follow as an archive that the installer's own reader checks name by name, then the digest
// that setup.exe checks before it extracts anything. The bundle is read back and checked before it gets its
// name. Exit code 0 when done, 1 on a refusal or failure, 2 on wrong usage.
#include "archive/bundle.h"
#include "archive/zipfs.h"
#include "tools/mkbundle/manifest.h"
#include "tools/mkpayload/payload.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <strings.h>
#include <unistd.h>

namespace {

bool ReadFile(const std::string& path, std::string* data, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open '" + path + "'";
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    *data = s.str();
    return true;
}

// The folder's entry of that name, ignoring case as Windows does; "" when there is none.
std::string FindInFolder(const std::string& folder, const char* name)
{
    DIR* d = opendir(folder.c_str());
    std::string found;
    if (!d)
        return found;
    while (dirent* de = readdir(d))
        if (strcasecmp(de->d_name, name) == 0)
            found = folder + "/" + de->d_name;
    closedir(d);
    return found;
}

bool WriteBundle(const std::string& stub, const std::string& zipPath, const std::string& output, std::string* error)
{
    FILE* in = fopen(zipPath.c_str(), "rb");
    FILE* out = fopen(output.c_str(), "wb");
    if (!in || !out) {
        *error = "cannot write '" + output + "': " + strerror(errno);
        if (in)
            fclose(in);
        if (out)
            fclose(out);
        return false;
    }
    SHA256 sha;
    sha.Update(stub.data(), stub.size());
    bool ok = fwrite(stub.data(), 1, stub.size(), out) == stub.size();
    uint64_t zipLength = 0;
    std::string buf(256 * 1024, '\0');
    while (ok) {
        size_t n = fread(&buf[0], 1, buf.size(), in);
        if (n == 0) {
            ok = !ferror(in);
            break;
        }
        sha.Update(buf.data(), n);
        ok = fwrite(buf.data(), 1, n, out) == n;
        zipLength += n;
    }
    std::string pad(BundlePadding(stub.size() + zipLength), '\0');
    sha.Update(pad.data(), pad.size());
    uint8_t digest[32];
    sha.Final(digest);
    std::string trailer = pad + BundleTrailer(stub.size(), zipLength, digest);
    ok = ok && fwrite(trailer.data(), 1, trailer.size(), out) == trailer.size();
    fclose(in);
    if (fclose(out) != 0)
        ok = false;
    if (!ok)
        *error = "cannot write '" + output + "': " + strerror(errno);
    return ok;
}

// Reads the bundle back as setup.exe will.
bool CheckWritten(const std::string& output, std::string* error)
{
    zipfs::FILE_* f = zipfs::OpenRead(output.c_str());
    if (!f) {
        *error = "cannot read '" + output + "' back";
        return false;
    }
    BUNDLEINFO info;
    bool ok = FindBundle(f, &info, error) == BUNDLE_FOUND && CheckBundle(f, info, error);
    zipfs::Close(f);
    if (!ok && error->empty())
        *error = "the bundle written is not found by its own reader";
    return ok;
}

int Usage()
{
    fprintf(stderr, "usage: mkbundle [-q] <setup folder> <output.exe>\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    bool quiet = argc > 1 && strcmp(argv[1], "-q") == 0;
    if (argc != (quiet ? 4 : 3))
        return Usage();
    std::string folder = argv[quiet ? 2 : 1];
    std::string output = argv[quiet ? 3 : 2];
    if (folder.empty() || output.empty())
        return Usage();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();

    std::string error, stub;
    std::string program = FindInFolder(folder, "setup.exe");
    std::string cfgPath = FindInFolder(folder, "setup.cfg");
    bool ok = true;
    if (program.empty() || cfgPath.empty()) {
        error = "'" + folder + "' holds no setup.exe or no setup.cfg";
        ok = false;
    }
    ok = ok && ReadFile(program, &stub, &error) && PrepareStub(&stub, &error);
    std::string zip = output + ".zip.partial", partial = output + ".partial";
    PAYLOADSTATS stats;
    ok = ok && BuildPayload(folder, zip, &stats, &error);
    ok = ok && WriteBundle(stub, zip, partial, &error) && CheckWritten(partial, &error);
    unlink(zip.c_str());
    std::string manifest = ManifestPath(output);
    ok = ok && WriteManifest(cfgPath, partial, manifest, &error);
    if (ok && rename(partial.c_str(), output.c_str()) != 0) {
        error = "cannot rename the bundle to '" + output + "': " + strerror(errno);
        ok = false;
    }
    if (!ok) {
        unlink(partial.c_str());
        unlink(manifest.c_str());
        fprintf(stderr, "mkbundle: %s\n", error.c_str());
        fprintf(stderr, "mkbundle: %s not written\n", output.c_str());
        return 1;
    }
    if (!quiet)
        printf("mkbundle: %s: %zu files, %llu bytes of the setup folder, checked; manifest %s\n", output.c_str(),
               stats.files, static_cast<unsigned long long>(stats.bytes), manifest.c_str());
    return 0;
}

/*
 * Creates, fills, lists, compares and removes the scratch folders of the archive tests, with Win32
 * calls on Windows and POSIX calls elsewhere. Snapshot, ListFiles and RemoveTree all go through
 * one sorted directory listing, so the platform differences in walking a tree stay in one place.
 * The functions share no state and report failure by false or an empty result, which leaves the
 * verdict to the calling test.
 */
#include "tests/zip/ziptest_util.h"

#include <algorithm>
#include <cstdio>

#ifdef _WIN32
#include "core/win.h"
#else
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifndef ZIPTEST_SCRATCH_DIR
#error ZIPTEST_SCRATCH_DIR must name the scratch folder of the tests
#endif

namespace ziptest {

#ifdef _WIN32
const char kSep = '\\';
#else
const char kSep = '/';
#endif

// On Windows "/src/a.zip" becomes "Z:\src\a.zip"; a relative path only has its slashes turned.
std::string HostPath(const std::string& buildPath) {
#ifdef _WIN32
    std::string p = buildPath;
    std::replace(p.begin(), p.end(), '/', '\\');
    if (!p.empty() && p[0] == '\\') p = "Z:" + p;
    return p;
#else
    return buildPath;
#endif
}

std::string Join(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    std::string r = a;
    if (r.back() != kSep && r.back() != '/') r += kSep;
    return r + b;
}

namespace {

struct Item {
    std::string name;
    bool dir;
};

// A folder that cannot be opened gives the same empty list as an empty one. Sorting makes the
// result independent of the file system's order.
std::vector<Item> List(const std::string& dir) {
    std::vector<Item> out;
#ifdef _WIN32
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(Join(dir, "*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return out;
    do {
        std::string n = fd.cFileName;
        if (n != "." && n != "..") out.push_back({n, (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (FindNextFileA(h, &fd));
    FindClose(h);
#else
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        struct stat st;
        // lstat does not follow links, so a link to a folder counts as a file and RemoveTree
        // deletes the link, never what it points to.
        bool isDir = lstat(Join(dir, n).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        out.push_back({n, isDir});
    }
    closedir(d);
#endif
    std::sort(out.begin(), out.end(), [](const Item& a, const Item& b) { return a.name < b.name; });
    return out;
}

void Walk(const std::string& dir, const std::string& rel, std::map<std::string, std::string>* out) {
    for (const Item& it : List(dir)) {
        std::string r = rel.empty() ? it.name : rel + "/" + it.name;
        std::string full = Join(dir, it.name);
        if (it.dir) {
            (*out)[r] = "D";
            Walk(full, r, out);
        } else {
            std::string content;
            ReadFile(full, &content);
            (*out)[r] = "F" + content;
        }
    }
}

}  // namespace

// Tries every prefix in turn: "/a/b" makes "/a", then "/a/b". Single failures are ignored, as a
// prefix usually exists already; only the final check counts.
bool MakeDirs(const std::string& path) {
    for (size_t i = 1; i <= path.size(); i++) {
        if (i < path.size() && path[i] != '/' && path[i] != '\\') continue;
        std::string part = path.substr(0, i);
        // "Z:" is a drive, not a folder to be made.
        if (part.size() == 2 && part[1] == ':') continue;
#ifdef _WIN32
        CreateDirectoryA(part.c_str(), nullptr);
#else
        mkdir(part.c_str(), 0755);
#endif
    }
    return Exists(path);
}

// Empties each folder before removing it, as the system calls demand. A path that does not exist
// counts as success.
bool RemoveTree(const std::string& path) {
    for (const Item& it : List(path)) {
        std::string full = Join(path, it.name);
        if (it.dir) {
            RemoveTree(full);
        } else {
#ifdef _WIN32
            // DeleteFileA refuses read-only files, so the attribute is cleared first.
            SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(full.c_str());
#else
            unlink(full.c_str());
#endif
        }
    }
#ifdef _WIN32
    RemoveDirectoryA(path.c_str());
#else
    rmdir(path.c_str());
#endif
    return !Exists(path);
}

std::string FreshDir(const std::string& name) {
    std::string root = HostPath(ZIPTEST_SCRATCH_DIR);
    MakeDirs(root);
    std::string dir = Join(root, name);
    RemoveTree(dir);
    MakeDirs(dir);
    return dir;
}

bool WriteFile(const std::string& path, const std::string& content) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(content.data(), 1, content.size(), f) == content.size();
    // fclose comes first so the file is closed even after a short write; it also reports data that
    // could not be flushed.
    return fclose(f) == 0 && ok;
}

bool ReadFile(const std::string& path, std::string* content) {
    content->clear();
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) content->append(buf, n);
    fclose(f);
    return true;
}

bool Exists(const std::string& path) {
#ifdef _WIN32
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
#endif
}

std::map<std::string, std::string> Snapshot(const std::string& dir) {
    std::map<std::string, std::string> out;
    Walk(dir, "", &out);
    return out;
}

std::vector<std::string> ListFiles(const std::string& dir, const std::string& suffix) {
    std::vector<std::string> out;
    // The length is compared first: for a name shorter than the suffix the unsigned subtraction
    // would wrap and compare would throw.
    for (const Item& it : List(dir))
        if (!it.dir && it.name.size() >= suffix.size() &&
            it.name.compare(it.name.size() - suffix.size(), suffix.size(), suffix) == 0)
            out.push_back(it.name);
    return out;
}

}  // namespace ziptest

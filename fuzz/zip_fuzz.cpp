// libFuzzer target: arbitrary bytes as a payload archive, opened and extracted into a scratch folder.
// Beyond the sanitizers it checks what extraction promises: nothing outside the destination, no
// temporary file left behind, every file written has its entry's size.
#include "archive/zipreader.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string gRoot;  // per process: <tmp>/zipfuzz.<pid>, holding in.zip and out/

void Die(const char* what, const std::string& detail) {
    fprintf(stderr, "zip_fuzz: %s: %s\n", what, detail.c_str());
    abort();
}

// Removes below path; returns the number of plain files met and checks that none is a temporary file.
void Clear(const std::string& path, bool removeSelf) {
    DIR* d = opendir(path.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        std::string full = path + "/" + n;
        struct stat st;
        if (lstat(full.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            Clear(full, true);
        } else {
            if (n.compare(0, 3, "~zx") == 0) Die("temporary file left behind", full);
            if (S_ISLNK(st.st_mode)) Die("link created", full);
            unlink(full.c_str());
        }
    }
    closedir(d);
    if (removeSelf) rmdir(path.c_str());
}

void Init() {
    const char* tmp = getenv("ZIPFUZZ_TMP");
    if (!tmp) tmp = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    gRoot = std::string(tmp) + "/zipfuzz." + std::to_string(getpid());
    mkdir(gRoot.c_str(), 0700);
    atexit([] {
        Clear(gRoot, true);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (gRoot.empty()) Init();
    std::string archive = gRoot + "/in.zip";
    std::string out = gRoot + "/out";
    FILE* f = fopen(archive.c_str(), "wb");
    if (!f) Die("cannot write", archive);
    if (size) fwrite(data, 1, size, f);
    fclose(f);
    mkdir(out.c_str(), 0700);

    ZIPREADER r;
    if (r.Open(archive.c_str())) {
        // Inflating huge declared sizes only costs time; the limit keeps runs fast.
        if (r.TotalSize() <= (8u << 20)) {
            for (size_t i = 0; i < r.Count(); i++) {
                const ZIPENTRY& e = r.Entry(i);
                if (r.Find(e.name.c_str()) != static_cast<long>(i)) Die("entry not found by its name", e.name);
                if (!r.Extract(i, (out + "/d").c_str())) continue;
                std::string path = out + "/d/" + (e.isDir ? e.name.substr(0, e.name.size() - 1) : e.name);
                struct stat st;
                if (lstat(path.c_str(), &st) != 0) Die("extracted entry missing", path);
                if (e.isDir != S_ISDIR(st.st_mode)) Die("entry of the wrong kind", path);
                if (!e.isDir && static_cast<uint64_t>(st.st_size) != e.size) Die("wrong size", path);
            }
        }
    } else if (r.Count() != 0 || r.Error().empty()) {
        Die("refusal without reason", r.Error());
    }
    r.Close();
    // Only out/d may have been written to: out holds d alone, the root in.zip and out.
    for (const std::string& dir : {gRoot, out}) {
        DIR* d = opendir(dir.c_str());
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != ".." && n != "in.zip" && n != "out" && n != "d")
                Die("written outside the destination", dir + "/" + n);
        }
        closedir(d);
    }
    Clear(out, false);
    return 0;
}

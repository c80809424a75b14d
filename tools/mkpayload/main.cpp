// mkpayload PRODUCTFOLDER OUTPUT: writes the payload archive (setup.fil) of a product folder, the same
// bytes for the same folder, refusing names the installer would refuse, and checks the result with the
// installer's own archive reader. Exit code 0 when done, 1 on a refusal or failure, 2 on wrong usage.
#include "tools/mkpayload/payload.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    bool quiet = argc > 1 && strcmp(argv[1], "-q") == 0;
    if (argc != (quiet ? 4 : 3)) {
        fprintf(stderr, "usage: mkpayload [-q] <product folder> <output.fil>\n");
        return 2;
    }
    const char* folder = argv[quiet ? 2 : 1];
    const char* output = argv[quiet ? 3 : 2];
    if (!*folder || !*output) {
        fprintf(stderr, "usage: mkpayload [-q] <product folder> <output.fil>\n");
        return 2;
    }
    PAYLOADSTATS stats;
    std::string error;
    if (!BuildPayload(folder, output, &stats, &error)) {
        fprintf(stderr, "mkpayload: %s\n", error.c_str());
        fprintf(stderr, "mkpayload: %s not written\n", output);
        return 1;
    }
    if (!quiet)
        printf("mkpayload: %s: %zu files, %zu empty folders, %llu bytes in %llu, checked by extracting every entry\n",
               output, stats.files, stats.folders, static_cast<unsigned long long>(stats.bytes),
               static_cast<unsigned long long>(stats.archive));
    return 0;
}

// Runs one batch of firewall calls on the system's firewall and writes what each returned.
// Usage: fwfixture <result file> <log file>
#include <cstdio>
#include <string>

#include "frame/orvex.h"
#include "system/firewall.h"

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    LogitOption("/NOASSERT");
    LogitOption((std::string("/LOGIT:") + argv[2]).c_str());
    int up, enabled = 7, add, remove;
    long query;
    {
        FIREWALL fw;
        up = fw.boolUpAndRunning;
        query = fw.IsAppEnabled("C:\\Program Files\\Orvex\\fwfixture.exe", &enabled);
        add = fw.AddApplication("C:\\Program Files\\Orvex\\fwfixture.exe", "Orvex fixture");
        remove = fw.RemoveApplication("C:\\Program Files\\Orvex\\fwfixture.exe");
    }
    LogitOption("/LOGITCLOSE");
    FILE* f = std::fopen(argv[1], "wb");
    if (!f)
        return 3;
    std::fprintf(f, "up=%d query=%ld enabled=%d add=%d remove=%d\n", up, query, enabled, add, remove);
    return std::fclose(f) == 0 ? 0 : 3;
}

// Whether the program's command line has it report files (/i) rather than play them.
#include "host/info_mode.h"

bool reads_in_info_mode(const std::vector<std::string>& args) {
    bool info = false, every = true, any = false;
    for (size_t i = 1; i < args.size(); i++) {
        const std::string& a = args[i];
        if (!a.empty() && (a[0] == '/' || a[0] == '-')) {
            if (a.size() > 1 && (a[1] == 'i' || a[1] == 'I')) info = !(a.size() > 2 && a[2] == '-');
            continue;
        }
        any = true;
        every = every && info;
    }
    return any && every;
}

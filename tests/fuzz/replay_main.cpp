// Replays fuzz inputs through a target without libFuzzer: every file named,
// and every file in each folder named (in name order), once. A folder that
// does not exist holds no inputs. Status 0 when all ran; a failing check or
// a sanitizer's report ends it as a crash would, naming the input first.
#include <dirent.h>
#include <sys/stat.h>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>
#include "fuzz_support.h"

namespace {

bool read_all(const std::string& path, std::vector<uint8_t>* out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out->clear();
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->insert(out->end(), buffer, buffer + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    int replayed = 0;
    for (int i = 1; i < argc; i++) {
        std::vector<std::string> inputs;
        struct stat st;
        if (stat(argv[i], &st) != 0) {
            std::printf("%s: none\n", argv[i]);
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            DIR* d = opendir(argv[i]);
            if (!d) {
                std::fprintf(stderr, "%s: cannot be listed\n", argv[i]);
                return 1;
            }
            while (dirent* e = readdir(d))
                if (e->d_name[0] != '.') inputs.push_back(std::string(argv[i]) + "/" + e->d_name);
            closedir(d);
            std::sort(inputs.begin(), inputs.end());
        } else {
            inputs.push_back(argv[i]);
        }
        for (const std::string& path : inputs) {
            std::vector<uint8_t> data;
            if (!read_all(path, &data)) {
                std::fprintf(stderr, "%s: cannot be read\n", path.c_str());
                return 1;
            }
            std::fprintf(stderr, "replaying %s\n", path.c_str());
            LLVMFuzzerTestOneInput(data.data(), data.size());
            replayed++;
        }
        std::printf("%s: %zu inputs\n", argv[i], inputs.size());
    }
    std::printf("%d inputs replayed\n", replayed);
    return 0;
}

// The registry of the run's output files, looked up by device and inode.
#include "host/outputs.h"
#include <vector>

namespace {

struct output_file {
    dev_t dev;
    ino_t ino;
    std::string name; // the host path, for messages
};

std::vector<output_file> outputs; // a run has one or two

} // namespace

void outputs_add(dev_t dev, ino_t ino, const std::string& name) {
    for (output_file& o : outputs) {
        if (o.dev == dev && o.ino == ino) {
            o.name = name;
            return;
        }
    }
    outputs.push_back({dev, ino, name});
}

void outputs_remove(dev_t dev, ino_t ino) {
    for (size_t i = 0; i < outputs.size(); i++) {
        if (outputs[i].dev == dev && outputs[i].ino == ino) {
            outputs.erase(outputs.begin() + long(i));
            return;
        }
    }
}

const char* outputs_match(const struct stat& st) {
    for (const output_file& o : outputs)
        if (o.dev == st.st_dev && o.ino == st.st_ino) return o.name.c_str();
    return nullptr;
}

void outputs_clear() { outputs.clear(); }

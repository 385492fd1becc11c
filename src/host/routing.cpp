// Per-input routing of a folder output: the inputs' names, the cuts at sample
// indices, the switches between the outputs.
#include "host/routing.h"
#include "host/hostfs.h"
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include "host/notice.h"
#include "host/outputs.h"
#include "host/run_exit.h"
#include "sound/mixer.h"

namespace {

// NAME and its extension without the dot; a leading dot (".wav" alone) is
// part of the name.
void split_name(const std::string& host_path, std::string& stem, std::string& ext) {
    stem = host_base_name(host_path);
    ext.clear();
    size_t dot = stem.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        ext = stem.substr(dot + 1);
        stem.erase(dot);
    }
}

// Names to a count of how many of 'names' hold each.
std::map<std::string, int> counts(const std::vector<std::string>& names) {
    std::map<std::string, int> n;
    for (const std::string& s : names) n[s]++;
    return n;
}

} // namespace

std::vector<std::string> routing_names(const std::vector<std::string>& host_paths, const std::string& extension,
                                       const std::string& dir, std::vector<std::string>* renamed) {
    std::vector<std::string> plain, names;
    for (const std::string& p : host_paths) {
        std::string stem, ext;
        split_name(p, stem, ext);
        plain.push_back(stem + extension);
    }
    // Those that would share a name take their extension into it.
    std::map<std::string, int> alike = counts(plain);
    for (size_t i = 0; i < host_paths.size(); i++) {
        std::string stem, ext;
        split_name(host_paths[i], stem, ext);
        names.push_back(alike[plain[i]] > 1 && !ext.empty() ? stem + "-" + ext + extension : plain[i]);
    }
    // Those still alike (or now alike another's plain name) are numbered in order.
    std::map<std::string, int> taken = counts(names);
    std::map<std::string, int> seen;
    for (size_t i = 0; i < names.size(); i++) {
        if (taken[names[i]] < 2 || seen[names[i]]++ == 0) continue;
        std::string stem = names[i].substr(0, names[i].size() - extension.size()), fresh;
        for (int k = 2; taken.count(fresh = stem + "-" + std::to_string(k) + extension); k++) {}
        taken[fresh] = 1;
        names[i] = fresh;
    }
    if (renamed) {
        // One line for each plain name that more than one input would have had.
        for (size_t i = 0; i < plain.size(); i++) {
            if (alike[plain[i]] < 2) continue;
            std::string line;
            for (size_t j = i; j < plain.size(); j++) {
                if (plain[j] != plain[i]) continue;
                line += (line.empty() ? "" : ", ") + host_base_name(host_paths[j]) + " -> " + dir + names[j];
            }
            renamed->push_back("inputs that would share the output " + dir + plain[i] + " get their own: " + line);
            alike[plain[i]] = 0;
        }
    }
    return names;
}

void routing_input_opened(routing& r, const std::string& host_path, const struct stat& st) {
    if (!r.on) return;
    long at = 0;
    while (at < long(r.inputs.size()) && (r.inputs[size_t(at)].dev != st.st_dev || r.inputs[size_t(at)].ino != st.st_ino))
        at++;
    if (at == long(r.inputs.size())) {
        // Not resolved before the run: named beside the others, checked now.
        std::vector<std::string> paths;
        for (const routed_input& o : r.inputs) paths.push_back(o.input);
        paths.push_back(host_path);
        std::vector<std::string> names = routing_names(paths, r.format->extension, r.dir, nullptr);
        routed_input o;
        o.dev = st.st_dev;
        o.ino = st.st_ino;
        o.input = host_path;
        // The others' names stand: a name one of them has takes a number.
        std::string name = names.back(), stem = name.substr(0, name.size() - std::strlen(r.format->extension));
        auto taken = [&](const std::string& path) {
            return std::any_of(r.inputs.begin(), r.inputs.end(), [&](const routed_input& other) { return other.path == path; });
        };
        o.path = r.dir + name;
        for (int k = 2; taken(o.path); k++) o.path = r.dir + stem + "-" + std::to_string(k) + r.format->extension;
        struct stat out;
        std::string why;
        if (stat(o.path.c_str(), &out) == 0) {
            if (out.st_dev == st.st_dev && out.st_ino == st.st_ino) why = "it is the input itself";
            else if (outputs_match(out)) why = "it is already an output of this run";
            else
                for (const routed_input& other : r.inputs)
                    if (out.st_dev == other.dev && out.st_ino == other.ino) why = "it is the input " + other.input;
        } else if (errno != ENOENT) {
            why = std::strerror(errno);
        }
        if (!why.empty()) {
            o.refused = true;
            // At the first sound the program's status line stands: the line waits for its end.
            notice_say("lurvik: " + o.path + ": not made: " + why + "; " + host_path + " has no output\n");
        }
        r.inputs.push_back(o);
    }
    long target = r.cuts.empty() ? r.current : r.cuts.back().to;
    r.pending = at == target ? -1 : at;
}

void routing_drained(routing& r, const sound_log& drained) {
    if (drained.pcm.empty()) return;
    const pcm_block& b = drained.pcm.back();
    r.pcm_period = b.period;
    r.pcm_end = b.start + machine_time(b.frames.size() / 2) * b.period;
}

// The time of the first sound in 'log' before 'until' that is no longer the
// file before's: any beeper edge or SSG change, or board frames that start a
// run of their own (a frame ahead: the mixer places a run at the frame
// nearest its start); 'until' when there is none.
static machine_time first_new_sound(const routing& r, const sound_log& log, machine_time until) {
    machine_time at = until;
    if (!log.beeper.empty()) at = std::min(at, log.beeper.front().time);
    if (!log.ssg.empty()) at = std::min(at, log.ssg.front().time);
    if (!log.pcm.empty()) {
        // Blocks in a log are runs of frames each: only the first can go on.
        const pcm_block* b = &log.pcm.front();
        if (b->period == r.pcm_period && b->start == r.pcm_end) b = log.pcm.size() > 1 ? &log.pcm[1] : nullptr;
        if (b && b->start < at) at = b->start > b->period ? b->start - b->period : 0;
    }
    return at;
}

void routing_find_cut(routing& r, const sound_log& log, machine_time until, const mixer& m) {
    if (!r.on || r.pending < 0) return;
    machine_time at = first_new_sound(r, log, until);
    if (at >= until) return;
    r.cuts.push_back({std::max(r.handed, mixer_sample_index(m, at)), r.pending});
    r.pending = -1;
}

// The samples from here on are inputs[to]'s: its output takes over from the
// one before, which is finished.
static void switch_output(routing& r, audio_sink& sink, long to) {
    routed_input& o = r.inputs[size_t(to)];
    // The file is set aside open, locked, when there is room; else it is
    // closed (a WAV is written on at its end when it is back, another
    // format's copied).
    // A copy being continued is never set aside: its names are the file
    // sink's one copy in progress, which the next continued file takes.
    bool keep = sink.kind == SINK_FILE && !sink.failed && !sink.copy && r.current >= 0 && r.kept < ROUTING_KEPT_MAX;
    if (keep) {
        sink_park_file(sink);
        r.inputs[size_t(r.current)].kept = sink;
        r.kept++;
        sink = audio_sink{};
    } else {
        sink_close(sink, false);
    }
    r.current = to;
    o.sounded = true;
    std::string error;
    bool ok = true;
    sink_file_options options{r.format, r.type, host_base_name(o.input), true};
    if (o.kept.kind == SINK_FILE) {
        sink = o.kept;
        o.kept = audio_sink{};
        r.kept--;
        sink_resume_file(sink);
    } else if (o.refused) sink_open_null(sink, r.rate);
    else if (o.made) ok = sink_continue_file(sink, o.path, r.rate, options, error);
    else ok = sink_open_file(sink, o.path, r.rate, options, error);
    if (!ok) {
        // The run goes on with its other inputs; its end names this one (status 3).
        sink_open_null(sink, r.rate);
        o.refused = true;
        notice_say("lurvik: " + o.path + ": " + error + "; " + o.input + " has no output\n");
        return;
    }
    o.made = true;
}

void routing_write(routing& r, audio_sink& sink, const float* frames, size_t count) {
    while (!r.cuts.empty() && r.cuts.front().at <= r.handed + int64_t(count)) {
        size_t before = size_t(r.cuts.front().at - r.handed);
        if (frames) {
            sink_write(sink, frames, before);
            frames += 2 * before;
        }
        count -= before;
        r.handed += int64_t(before);
        long to = r.cuts.front().to;
        r.cuts.erase(r.cuts.begin());
        switch_output(r, sink, to);
    }
    if (frames) sink_write(sink, frames, count);
    r.handed += int64_t(count);
}

void routing_end(routing& r, audio_sink& sink) {
    if (!r.on) return;
    while (!r.cuts.empty()) {
        long to = r.cuts.front().to;
        r.cuts.erase(r.cuts.begin());
        switch_output(r, sink, to);
    }
    for (const routed_input& o : r.inputs)
        if (o.sounded && o.refused)
            output_error_text(o.input.c_str(), ("played without an output: " + o.path + " was not made").c_str());
}

void routing_close(routing& r) {
    for (routed_input& o : r.inputs) {
        if (o.kept.kind != SINK_FILE) continue;
        sink_resume_file(o.kept);
        sink_close(o.kept, false);
        r.kept--;
    }
}

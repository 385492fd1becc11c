// fuzz_make_seeds DIR: the fuzz targets' seed inputs, DIR/<target>/<name>,
// built with the tests' own WAVE builder. Each target's folder is made
// afresh. Status 0, or 1 after one line on stderr.
#include <sndfile.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <algorithm>
#include <utility>
#include <vector>
#include "support/wave_bytes.h"

namespace {

// Builds a folder of small input files for each of eight fuzz targets. main stores the output
// folder in 'root' and clears the targets' old folders, then runs one function per target; these
// assemble bytes in memory for put(), or have libsndfile encode a file through sound(). A write
// that fails prints its line and sets 'failed' without stopping the run, so the other seeds are
// still made and main turns the flag into the exit status. The clearing has to come first, since
// it would delete seeds already written.
std::string root;
bool failed = false;

void put(const std::string& target, const std::string& name, const Bytes& bytes) {
    std::string dir = root + "/" + target;
    std::error_code ec;
    // The error code is dropped on purpose: if the folder could not be made, the fopen below fails
    // and reports the path.
    std::filesystem::create_directories(dir, ec);
    std::string path = dir + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // An empty seed skips fwrite and still counts as written, leaving a file of no bytes.
    bool ok = f && (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
    // errno is saved before fclose can change it, so a failed write is reported with its own
    // reason.
    int err = errno;
    // Buffered bytes may reach the disk only at the close, so a failing fclose fails the seed too.
    // The file is closed even after a bad write, whose error is then kept.
    if (f && std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        std::fprintf(stderr, "fuzz_make_seeds: %s: %s\n", path.c_str(), std::strerror(err));
        failed = true;
    }
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// 'a' is taken by value and extended, so the caller's own bytes stay as they were.
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The players' four setting bytes: flags, volume, forced rate.
Bytes header(uint8_t flags, uint8_t volume = 1, uint16_t rate = 0) {
    // The rate goes low byte first: 40 becomes 0x28, 0x00.
    return {flags, volume, uint8_t(rate), uint8_t(rate >> 8)};
}

// 'bytes' counts data bytes, not frames: 600 bytes of 16-bit stereo are 150 frames.
Bytes wave(uint16_t channels, uint32_t rate, uint16_t bits, size_t bytes) {
    return WaveBytes().riff().fmt(1, channels, rate, bits).data(byte_ramp(bytes, 0x70)).bytes();
}

// The caller makes sure that four bytes exist at 'at'. The top byte is widened before its shift,
// because as an int a value of 0x80 or more would run into the sign bit.
uint32_t get_le32(const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

void put_le32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Reverses 'n' bytes in place, which turns a little-endian field into a big-endian one.
void swap_at(Bytes& b, size_t at, size_t n) {
    for (size_t i = 0; i < n / 2; i++) std::swap(b[at + i], b[at + n - 1 - i]);
}

// A WAVE file made "RIFX": its sizes and fmt fields big-endian, so that the
// parser of that family (libsndfile's, which the program never uses) is
// what the fuzzer varies.
Bytes as_rifx(Bytes b) {
    std::memcpy(b.data(), "RIFX", 4);
    swap_at(b, 4, 4);
    // Chunks start after the 12 bytes of identifier, size and form type. The loop condition keeps
    // a whole chunk header within the bytes.
    for (size_t at = 12; at + 8 <= b.size();) {
        uint32_t size = get_le32(b, at + 4);
        if (std::memcmp(&b[at], "fmt ", 4) == 0 && size >= 16) {
            // The two-byte fields of fmt are the format tag, channels, block size and bits per
            // sample; the four-byte ones below are the sample rate and the byte rate.
            for (size_t f : {0, 2, 12, 14}) swap_at(b, at + 8 + f, 2);
            for (size_t f : {4, 8}) swap_at(b, at + 8 + f, 4);
        }
        // The size is swapped only after get_le32 has read it above; the step to the next chunk
        // uses that saved value.
        swap_at(b, at + 4, 4);
        // RIFF chunks start at even offsets, so a body of 5 bytes moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return b;
}

// The same as RF64: sizes of 0xFFFFFFFF, the real ones in a ds64 chunk.
Bytes as_rf64(const Bytes& b) {
    Bytes out(b.begin(), b.begin() + 12);
    std::memcpy(out.data(), "RF64", 4);
    put_le32(out, 4, 0xFFFFFFFF);
    // Walks the chunks to the data chunk. If there is none, 'data' stays 0 and no size is replaced
    // at the end.
    size_t data_at = 12;
    while (data_at + 8 <= b.size() && std::memcmp(&b[data_at], "data", 4) != 0)
        data_at += 8 + get_le32(b, data_at + 4) + (get_le32(b, data_at + 4) & 1);
    uint32_t data = data_at + 8 <= b.size() ? get_le32(b, data_at + 4) : 0;
    // The chunk is 36 bytes with its header. Its 64-bit fields are the RIFF size at 8, the data
    // size at 16 and the sample count at 24; only low halves are filled in, the rest stays zero.
    Bytes ds64 = WaveBytes().chunk("ds64", Bytes(28, 0)).bytes();
    // The new file's length less 8: 84 bytes of input grow to 120, so this stores 112.
    put_le32(ds64, 8, uint32_t(b.size() + ds64.size() - 8));
    put_le32(ds64, 16, data);
    out.insert(out.end(), ds64.begin(), ds64.end());
    out.insert(out.end(), b.begin() + 12, b.end());
    // Inserting ds64 moved the data chunk along by 36 bytes: one found at 36 now starts at 72,
    // with its size at 76.
    if (data_at + 8 <= b.size()) put_le32(out, data_at + ds64.size() + 4, 0xFFFFFFFF);
    return out;
}

// WAVE files with chunk lists, for the family's other members.
Bytes with_lists() {
    // A LIST body opens with its four-character type, followed by chunks of its own.
    Bytes info = text("INFO");
    info = cat(info, WaveBytes().chunk("ISFT", text("lurvik")).chunk("INAM", text("tone")).bytes());
    Bytes adtl = cat(text("adtl"), WaveBytes().chunk("labl", cat({1, 0, 0, 0}, text("mark"))).bytes());
    return WaveBytes()
        .riff()
        .fmt(1, 1, 8000, 16)
        .chunk("LIST", info)
        .chunk("LIST", adtl)
        .chunk("cue ", Bytes(28, 0))
        .data(byte_ramp(64, 0x70))
        .bytes();
}

// Shared by the wave_info and decode targets, so a file added here lands in both folders.
void wave_family(const std::string& t) {
    put(t, "rifx-lists", as_rifx(with_lists()));
    put(t, "rifx-pcm8", as_rifx(wave(2, 11025, 8, 40)));
    put(t, "rf64-lists", as_rf64(with_lists()));
    put(t, "rf64-pcm16", as_rf64(wave(1, 22050, 16, 40)));
}

void wave_info() {
    const std::string t = "wave_info";
    put(t, "mono8", wave(1, 11025, 8, 7));
    put(t, "stereo16", wave(2, 44100, 16, 16));
    put(t, "list-odd", WaveBytes().riff().fmt(1, 1, 8000, 8).chunk("LIST", Bytes(5, 'x')).data(Bytes(3, 0x80)).bytes());
    put(t, "fmt18", WaveBytes().riff().fmt(1, 2, 22050, 8, {0, 0}).data(Bytes(4, 0x80)).bytes());
    put(t, "fmt-short", WaveBytes().riff().chunk("fmt ", Bytes(14, 1)).data(Bytes(4, 0x80)).bytes());
    // Two fmt chunks that disagree, so the result shows which one a parser goes by.
    put(t, "two-fmt", WaveBytes().riff().fmt(1, 1, 8000, 8).fmt(3, 2, 48000, 32).data(Bytes(8, 0)).bytes());
    put(t, "no-data", WaveBytes().riff().fmt(1, 1, 8000, 8).bytes());
    put(t, "data-first", WaveBytes().riff().data(Bytes(4, 0)).fmt(1, 1, 8000, 8).bytes());
    put(t, "riff-long", WaveBytes().riff(100000).fmt(1, 1, 8000, 8).data(Bytes(4, 0)).bytes());
    // The claimed size is near the 32-bit limit: added to the data's offset of 44 it would wrap
    // round to 28.
    put(t, "data-long", WaveBytes().riff().fmt(1, 1, 8000, 8).data(Bytes(4, 0), 0xFFFFFFF0).bytes());
    put(t, "not-wave", WaveBytes().raw("RIFF").le32(4).raw("AVI ").bytes());
    put(t, "not-riff", text("RIFX\4\0\0\0WAVE"));
    put(t, "cut", text("RIFF"));
    put(t, "empty", {});
    put(t, "float", WaveBytes().riff().fmt(3, 1, 44100, 32).data(Bytes(8, 0)).bytes());
    wave_family(t);
}

void pcm86() {
    const std::string t = "pcm86";
    // Each rate gets an 8-bit mono and a 16-bit stereo seed; "rate-missing" below uses 48000,
    // which is not in this list.
    const uint32_t rates[] = {44100, 33080, 22050, 16540, 11025, 8270, 5520, 4130};
    for (uint32_t r : rates) {
        put(t, "m8-" + std::to_string(r), cat(header(0), wave(1, r, 8, 300)));
        put(t, "s16-" + std::to_string(r), cat(header(0), wave(2, r, 16, 600)));
    }
    put(t, "m16-repeat", cat(header(1), wave(1, 22050, 16, 200)));
    put(t, "s8-skip-0x288", cat(header(6), wave(2, 11025, 8, 400)));
    put(t, "rate-missing", cat(header(0), wave(1, 48000, 16, 40)));
    put(t, "data-long", cat(header(0), WaveBytes().riff().fmt(1, 1, 4130, 8).data(Bytes(50, 0x90), 0x7FFFFFFF).bytes()));
    put(t, "no-data", cat(header(0), WaveBytes().riff().fmt(1, 2, 44100, 16).chunk("LIST", Bytes(6, 'x')).bytes()));
    put(t, "empty-data", cat(header(0), wave(1, 11025, 8, 0)));
}

void software() {
    const std::string t = "software";
    // The method fills the low two bits of the flags, and the stereo seeds also set bit 2, giving
    // flags 4 to 7.
    for (uint8_t method = 0; method < 4; method++) {
        put(t, "m8-" + std::to_string(method), cat(header(method), wave(1, 8000, 8, 400)));
        put(t, "s16-" + std::to_string(method), cat(header(method | 4), wave(2, 22050, 16, 800)));
    }
    put(t, "volume-forced", cat(header(0, 200, 65535), wave(1, 11025, 8, 300)));
    put(t, "slow-forced", cat(header(3, 3, 40), wave(1, 11025, 8, 50)));
    put(t, "segments", cat(header(0x30 | 8), wave(1, 16000, 8, 2000)));
    put(t, "small-heap-psg", cat(header(0x23), wave(2, 8000, 16, 1000)));
    put(t, "timer-1996800", cat(header(0x40 | 0x80), wave(1, 8000, 8, 300)));
    put(t, "data-long", cat(header(0x10), WaveBytes().riff().fmt(1, 1, 8000, 8).data(Bytes(40, 0x90), 0x7FFFFFFF).bytes()));
    // With no channels a frame is zero bytes long, which matters wherever a length is divided by
    // it.
    put(t, "no-channels", cat(header(0), WaveBytes().riff().fmt(1, 0, 8000, 8).data(Bytes(8, 0)).bytes()));
    put(t, "empty-data", cat(header(2), wave(1, 8000, 8, 0)));
}

void encoding() {
    const std::string t = "encoding";
    put(t, "ascii", text("song.wav"));
    put(t, "japanese", text("演奏中、STOPキーを押すと終了します ｱｲｳ"));
    // The literal is split before "b" because a hex escape takes every hex digit that follows, and
    // "b" is one.
    put(t, "wave-dash", text("a\xe3\x80\x9c" "b\xef\xbd\x9e"));              // U+301C, U+FF5E
    put(t, "separators", text("a\\b:c/d.wav"));
    // Bytes that cannot start a character, an overlong "/", a surrogate, and a character cut
    // short.
    put(t, "not-utf8", text("\xff\xfe\x80 \xc0\xaf \xed\xa0\x80 \xe3\x81"));
    put(t, "private-use", text("\xee\x80\x80\xee\x88\xb3"));                   // U+E000, U+E233
    put(t, "fullwidth", text("\xef\xbc\xa1\xef\xbc\xba\xef\xbd\x81"));         // Ａ Ｚ ａ
    // Holds second bytes equal to a backslash, fullwidth letters and codes led by 0xF0 and 0xF2.
    // It ends in a lone lead byte, so the whole prefix is 12 of the 13 bytes.
    put(t, "cp932", text("\x95\x5c\x83\x5c\x82\x60\x82\x79\xf0\x80\xf2\xfc\x81"));
}

void names() {
    const std::string t = "names";
    // The first byte picks what is tried: 0 for a split, 1 for a match. A match puts a zero byte
    // between pattern and name, so "song" against "song.wav" is 1 + 4 + 1 + 8 = 14 bytes.
    auto split = [](std::string_view path) { return cat({0}, text(path)); };
    auto match = [](std::string_view pattern, std::string_view name) {
        return cat(cat(cat({1}, text(pattern)), {0}), text(name));
    };
    put(t, "split-full", split("C:\\MUSIC\\SUB\\SONG.WAV"));
    put(t, "split-spaces", split("  a/b\\c.d.e"));
    put(t, "split-dots", split(".."));
    // Of the three 0x5C bytes only the middle one is a separator; the others are second halves of
    // characters.
    put(t, "split-cp932", split("\x95\x5c\\\x83\x5c.wav"));
    put(t, "split-lead-end", split("dir\\name.\x95"));
    put(t, "match-star", match("*.WAV", "song.wav"));
    put(t, "match-question", match("S?NG.*", "song."));
    put(t, "match-fullwidth", match("\x82\x60*.wav", "\x82\x81x.WAV"));
    put(t, "match-stars", match("*a*b*?.?*", "aaab.c"));
    put(t, "match-no-ext", match("song", "song.wav"));
}

void config() {
    const std::string t = "config";
    // config_fuzz takes the first byte modulo 3: 0 reads the rest as machine items, 1 as keys.
    auto items = [](std::string_view s) { return cat({0}, text(s)); };
    auto keys = [](std::string_view s) { return cat({1}, text(s)); };
    put(t, "preset", items("pc9821"));
    put(t, "every-item", items("pcm86=0x50,fm=0x188+0x288+0x88,bios0501=0x80,farheap=65536"));
    put(t, "off", items("PC9801-BEEP,fm=off,pcm86=off,farheap=589824"));
    put(t, "bad", items("fm=0x188+0x188"));
    put(t, "keys", keys("1.5:S,4:STOP,2.25:0x1C,3:ctrl-c"));
    // The first item's key is the colon itself, after the colon that ends the time. The two times
    // are a tiny fraction and a full million seconds.
    put(t, "keys-colon", keys("0.000000000001::,1000000:esc"));
    put(t, "keys-bad", keys("1:nokey"));
}

// A short chord written by libsndfile as 'format'.
void sound(const std::string& target, const std::string& name, int format, int rate, int channels, int frames) {
    std::string dir = root + "/" + target;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::string path = dir + "/" + name;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* s = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!s) {
        // No handle exists after a failed open, and a null one asks libsndfile for that open's
        // error.
        std::fprintf(stderr, "fuzz_make_seeds: %s: %s\n", path.c_str(), sf_strerror(nullptr));
        failed = true;
        return;
    }
    std::vector<float> samples;
    // Samples are interleaved, one per channel for each frame. Channel c runs at c + 1 times the
    // first one's pitch, so channels can be told apart, and the peak of 0.3 stays well inside full
    // scale.
    for (int i = 0; i < frames; i++)
        for (int c = 0; c < channels; c++) samples.push_back(float(0.3 * std::sin(0.05 * (c + 1) * i)));
    bool ok = sf_writef_float(s, samples.data(), frames) == frames;
    // sf_close is called first, whatever 'ok' says, so the handle is released and an error in
    // finishing the file counts.
    if (sf_close(s) != 0 || !ok) {
        std::fprintf(stderr, "fuzz_make_seeds: %s: cannot write it\n", path.c_str());
        failed = true;
    }
}

// Gives no bytes if the file cannot be opened, so callers check the size.
Bytes read_back(const std::string& path) {
    Bytes b;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        for (int c; (c = std::fgetc(f)) != EOF;) b.push_back(uint8_t(c));
        std::fclose(f);
    }
    return b;
}

void decode() {
    const std::string t = "decode";
    sound(t, "mono.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1, 3000);
    // As an encoder writing to a pipe leaves it: no length in STREAMINFO
    // (the low 36 bits of the eight bytes from file offset 18).
    Bytes unknown = read_back(root + "/" + t + "/mono.flac");
    if (unknown.size() > 26) {
        // Only the low four bits belong to the length; the high four are part of the bits per
        // sample and must survive. Bytes 22 to 25 supply the other 32 bits, and a total of zero
        // means unknown in FLAC.
        unknown[21] &= 0xF0;
        std::fill(unknown.begin() + 22, unknown.begin() + 26, 0);
        put(t, "unknown-length.flac", unknown);
    }
    sound(t, "stereo24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 22050, 2, 1500);
    // More channels than the one or two that decode_fuzz accepts in a decoded header.
    sound(t, "three.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8000, 3, 1000);
    sound(t, "vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, 3000);
    sound(t, "opus.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 1, 3000);
    sound(t, "layer3.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 1, 3000);
    sound(t, "pcm.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 11025, 2, 500);
    sound(t, "ulaw.au", SF_FORMAT_AU | SF_FORMAT_ULAW, 8000, 1, 500);
    sound(t, "float.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, 48000, 2, 300);
    sound(t, "float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1, 300);
    // The WAVE files that the program refuses and the decoder takes.
    sound(t, "pcm24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 22050, 2, 300);
    sound(t, "extensible.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 22050, 6, 200);
    sound(t, "rifx.wav", SF_FORMAT_WAV | SF_ENDIAN_BIG | SF_FORMAT_PCM_16, 8000, 1, 300);
    sound(t, "rf64.wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 8000, 2, 300);
    sound(t, "imaadpcm.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 11025, 1, 1000);
    sound(t, "pcm.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 22050, 2, 300);
    // Neither this nor the empty file is audio; decode_fuzz expects an undecoded file to read back
    // unchanged.
    put(t, "text", text("not a sound file\n"));
    put(t, "empty", {});
    wave_family(t);
}

void out_spec() {
    const std::string t = "out_spec";
    // Seeds are numbered by position, spec-0 to spec-17, so an entry put in the middle renames
    // those after it.
    int n = 0;
    for (const char* s : {"device", "device:Speakers, front,buffer=250", "null,max=1.5", "wav:a,b.wav,rate=22050,max=5",
                          "wav:song.flac,bits=24", "flac:out/,bits=16", "ogg:x.snd", "opus:x.opus,rate=48000",
                          "opus:x,rate=44100", "mp3:dir/,max=60", "wav:x.wav,bits=32f", "mp3:x,bits=16",
                          "wav:,max=5", "wav:x.wav,,rate=8000", "nul", "wav:x.wav,gain=-6.5",
                          "device,gain=+20", "null,gain=21"})
        put(t, "spec-" + std::to_string(n++), text(s));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds DIR\n");
        return 1;
    }
    root = argv[1];
    std::error_code ec;
    // These names must match the 't' of the functions called below; a target left out would keep
    // stale seeds from an earlier run.
    for (const char* t : {"wave_info", "pcm86", "software", "encoding", "names", "config", "decode", "out_spec"}) {
        // Deletes the whole folder with whatever it holds. A folder that does not exist is no
        // error, so a first run passes.
        std::filesystem::remove_all(root + "/" + t, ec);
        if (ec) {
            std::fprintf(stderr, "fuzz_make_seeds: %s/%s: %s\n", root.c_str(), t, ec.message().c_str());
            return 1;
        }
    }
    wave_info();
    pcm86();
    software();
    encoding();
    names();
    config();
    decode();
    out_spec();
    return failed ? 1 : 0;
}

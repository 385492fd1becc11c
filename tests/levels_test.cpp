// Loading samples into levels, doubling and rate reduction, on the far heap.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "platform/dosfile.h"
#include "platform/farmem.h"
#include "settings/settings.h"
#include "softplay/levels.h"
#include "support/wave_bytes.h"

namespace {

// A memory stream over 'bytes': the whole file is in the buffer, and reading
// past its end meets the end of the file.
struct MemStream {
    Bytes bytes;
    dos_file f{};
    explicit MemStream(Bytes b) : bytes(std::move(b)) {
        f.fd = -1;
        f.buffer = bytes.data();
        f.ptr = bytes.data();
        f.end = bytes.data() + bytes.size();
        f.buffer_size = bytes.size();
        f.buffer_pos = 0;
    }
    size_t consumed() const { return size_t(f.ptr - bytes.data()); }
};

// A block of the far heap, released at the end of the test.
struct FarBlock {
    far_ptr p{0, 0};
    uint32_t size = 0;
    explicit FarBlock(uint32_t n) : p(farmalloc(n)), size(n) {}
    ~FarBlock() {
        if (!far_is_null(p))
            farfree(p);
    }
    uint8_t& at(uint32_t k) { return *far_host(far_add(p, k)); }
    void fill(uint8_t v) {
        for (uint32_t k = 0; k < size; k++)
            at(k) = v;
    }
    std::vector<uint8_t> read(uint32_t n) {
        std::vector<uint8_t> v(n);
        for (uint32_t k = 0; k < n; k++)
            v[k] = at(k);
        return v;
    }
};

// A fresh machine with the largest far heap it can have (576 KiB), so that
// blocks past 64 KiB and counts whose product with 22050 passes 2^32 fit.
class Levels : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(machine_init("farheap=589824", nullptr), 0);
        settings_reset();
    }
    void TearDown() override { settings_reset(); }
};
using Reduction = Levels;

const uint8_t SENTINEL = 0xA5;

// Loads 'bytes' with the given format into a fresh block that is one level
// longer than the load needs (filled with SENTINEL) and returns every level of
// it, the extra one included.
std::vector<uint8_t> load(const Bytes& bytes, uint16_t channels, uint16_t bits, uint32_t count,
                          int doubling, size_t* consumed = nullptr) {
    uint32_t levels = count << doubling;
    FarBlock block(levels + 1);
    EXPECT_FALSE(far_is_null(block.p));
    if (far_is_null(block.p))
        return {};
    block.fill(SENTINEL);
    MemStream s(bytes);
    load_levels(&s.f, channels, bits, count, doubling, block.p);
    if (consumed)
        *consumed = s.consumed();
    return block.read(levels + 1);
}

Bytes words(std::initializer_list<uint16_t> ws) {
    Bytes b;
    for (uint16_t w : ws) {
        b.push_back(uint8_t(w & 0xFF));
        b.push_back(uint8_t(w >> 8));
    }
    return b;
}

TEST_F(Levels, EightBitMonoAppliesFactorWithLimit) {
    struct Case {
        int16_t factor;
        uint8_t byte;
        uint8_t level;
    } cases[] = {
        {1, 0, 0},     {1, 1, 1},     {1, 127, 127}, {1, 128, 128}, {1, 255, 255},
        {0, 200, 0},   {0, 255, 0},   {2, 127, 254}, {2, 128, 255}, {2, 0, 0},
        {255, 255, 255}, // 65025 is limited, not wrapped to 0x01
        {255, 1, 255},   {255, 0, 0},
    };
    for (const Case& c : cases) {
        volume_factor = c.factor;
        auto got = load({c.byte}, 1, 8, 1, 0);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0], c.level) << "factor " << c.factor << " byte " << int(c.byte);
        EXPECT_EQ(got[1], SENTINEL);
    }
}

TEST_F(Levels, SixteenBitMonoKeepsOffsetBinaryHighByte) {
    struct Case {
        int16_t factor;
        uint16_t word;
        uint8_t level;
    } cases[] = {
        {1, 0x0000, 128}, {1, 0x7FFF, 255}, {1, 0x8000, 0},   {1, 0xFFFF, 127},
        {1, 0x00FF, 128}, // truncated, never rounded up to 129
        {1, 0xFF00, 127}, {1, 0x0100, 129}, {2, 0x0000, 255}, {2, 0xC000, 128},
        {0, 0x7FFF, 0},
    };
    for (const Case& c : cases) {
        volume_factor = c.factor;
        auto got = load(words({c.word}), 1, 16, 1, 0);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0], c.level) << "factor " << c.factor << " word " << std::hex << c.word;
    }
}

// Which loader a format selects, seen through the bytes each frame consumes
// and the channel that is kept.
TEST_F(Levels, FormatSelectsLoaderAndFrameSize) {
    // Frames of 8 bytes each: 10,11,...; with 16 bits the kept word's high
    // byte is the frame's second byte.
    Bytes bytes;
    for (int k = 0; k < 32; k++)
        bytes.push_back(uint8_t(0x10 + k));
    struct Case {
        uint16_t channels, bits;
        size_t frame_bytes;
    } cases[] = {
        {1, 8, 1},  {2, 8, 2},  {4, 8, 2},  {0, 8, 2},  {1, 4, 1},  {2, 1, 2},
        {1, 16, 2}, {2, 16, 4}, {4, 16, 4}, {1, 24, 2}, {2, 24, 4}, {6, 32, 4},
        {1, 12, 2}, {1, 9, 2},
    };
    for (const Case& c : cases) {
        size_t consumed = 0;
        auto got = load(bytes, c.channels, c.bits, 3, 0, &consumed);
        ASSERT_EQ(got.size(), 4u);
        EXPECT_EQ(consumed, 3 * c.frame_bytes) << c.channels << " ch " << c.bits << " bits";
        for (int i = 0; i < 3; i++) {
            uint8_t expect = c.bits > 8 ? uint8_t(bytes[i * c.frame_bytes + 1] ^ 0x80)
                                        : bytes[i * c.frame_bytes];
            EXPECT_EQ(got[i], expect) << c.channels << " ch " << c.bits << " bits, frame " << i;
        }
        EXPECT_EQ(got[3], SENTINEL);
    }
}

TEST_F(Levels, StereoKeepsFirstChannel) {
    size_t consumed = 0;
    auto got = load({200, 50, 60, 210}, 2, 8, 2, 0, &consumed);
    EXPECT_EQ(got[0], 200);
    EXPECT_EQ(got[1], 60);
    EXPECT_EQ(consumed, 4u);

    got = load(words({0x7FFF, 0x8000, 0x8000, 0x7FFF}), 2, 16, 2, 0, &consumed);
    EXPECT_EQ(got[0], 255);
    EXPECT_EQ(got[1], 0);
    EXPECT_EQ(consumed, 8u);
}

// Bytes missing at the end of the file enter the arithmetic as -1.
TEST_F(Levels, MissingBytesReadAsMinusOne) {
    struct Case {
        const char* what;
        Bytes bytes;
        uint16_t channels, bits;
        uint32_t count;
        int16_t factor;
        std::vector<uint8_t> levels;
    } cases[] = {
        {"8-bit, none left", {}, 1, 8, 2, 1, {255, 255}},
        {"8-bit, one left", {7}, 1, 8, 3, 1, {7, 255, 255}},
        {"8-bit, factor 0", {}, 1, 8, 1, 0, {0}},
        {"8-bit, factor 2: low byte of -2", {}, 1, 8, 1, 2, {0xFE}},
        {"8-bit, factor 255: low byte of -255", {}, 1, 8, 1, 255, {0x01}},
        {"8-bit stereo, second byte missing", {9}, 2, 8, 2, 1, {9, 255}},
        {"16-bit, both bytes missing", {}, 1, 16, 1, 1, {126}},
        {"16-bit, high byte missing", {0x34}, 1, 16, 1, 1, {127}},
        {"16-bit stereo, right channel missing", {0xFF, 0x7F, 0x00}, 2, 16, 2, 1, {255, 126}},
        {"16-bit, factor 2", {}, 1, 16, 1, 2, {252}},
    };
    for (const Case& c : cases) {
        volume_factor = c.factor;
        auto got = load(c.bytes, c.channels, c.bits, c.count, 0);
        ASSERT_EQ(got.size(), c.levels.size() + 1) << c.what;
        got.pop_back();
        EXPECT_EQ(got, c.levels) << c.what;
    }
}

TEST_F(Levels, DoublingWritesHalfLevelsBetweenSamples) {
    struct Case {
        const char* what;
        Bytes bytes;
        uint16_t channels, bits;
        int16_t factor;
        std::vector<uint8_t> levels;
    } cases[] = {
        {"10, 20, 30", {10, 20, 30}, 1, 8, 1, {5, 10, 15, 20, 25, 30}},
        {"255, 255: halves round down", {255, 255}, 1, 8, 1, {127, 255, 254, 255}},
        {"one sample rises from 0", {9}, 1, 8, 1, {4, 9}},
        {"factor 2 limits before halving", {200, 1}, 1, 8, 2, {127, 255, 128, 2}},
        {"stereo", {100, 0, 50, 0}, 2, 8, 1, {50, 100, 75, 50}},
        {"16-bit", words({0x7FFF, 0x8000, 0x0000}), 1, 16, 1, {127, 255, 127, 0, 64, 128}},
        // -1 from the end of the file: L = -2 stores 0xFE, its half -1 is
        // added to the 10 that the 20 before left: 9.
        {"missing byte, factor 2", {10}, 1, 8, 2, {10, 20, 9, 0xFE}},
        {"missing bytes, factor 255", {}, 1, 8, 255, {0x81, 0x01, 0x02, 0x01}},
    };
    for (const Case& c : cases) {
        volume_factor = c.factor;
        uint32_t frames = uint32_t(c.levels.size() / 2);
        auto got = load(c.bytes, c.channels, c.bits, frames, 1);
        ASSERT_EQ(got.size(), c.levels.size() + 1) << c.what;
        EXPECT_EQ(got.back(), SENTINEL) << c.what << ": wrote past the last frame";
        got.pop_back();
        EXPECT_EQ(got, c.levels) << c.what;
    }
}

TEST_F(Levels, EmptyLoadWritesNothing) {
    auto got = load({1, 2, 3}, 1, 8, 0, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], SENTINEL);
}

// Each load starts afresh: the first frame of a second load rises from 0 and
// the stream goes on where the first load stopped.
TEST_F(Levels, SecondLoadRestartsDoublingAndContinuesStream) {
    FarBlock block(8);
    ASSERT_FALSE(far_is_null(block.p));
    MemStream s({40, 80, 120, 160});
    load_levels(&s.f, 1, 8, 2, 1, block.p);
    EXPECT_EQ(block.read(4), (std::vector<uint8_t>{20, 40, 60, 80}));
    load_levels(&s.f, 1, 8, 2, 1, block.p);
    EXPECT_EQ(block.read(4), (std::vector<uint8_t>{60, 120, 140, 160}));
    EXPECT_EQ(s.consumed(), 4u);
}

// Reference: the loader done byte by byte through dos_getc, every write as
// described (level 0 cleared, then with doubling three writes per frame).
std::vector<uint8_t> reference_load(const Bytes& bytes, uint16_t channels, uint16_t bits,
                                    uint32_t count, int doubling, int factor) {
    std::vector<uint8_t> out((size_t(count) << doubling) + 1, 0);
    size_t pos = 0;
    auto getc = [&]() { return pos < bytes.size() ? int(bytes[pos++]) : (pos++, -1); };
    for (uint32_t i = 0; i < count; i++) {
        int x;
        if (bits <= 8) {
            x = getc();
            if (channels != 1)
                getc();
        } else {
            int lo = getc(), hi = getc();
            if (channels != 1) {
                getc();
                getc();
            }
            x = ((lo + 256 * hi + 0x8000) & 0xFFFF) >> 8;
        }
        int l = x * factor;
        if (l > 255)
            l = 255;
        if (doubling) {
            int h = l / 2;
            out[2 * i] = uint8_t(out[2 * i] + h);
            out[2 * i + 1] = uint8_t(l);
            out[2 * i + 2] = uint8_t(h);
        } else {
            out[i] = uint8_t(l);
        }
    }
    out.pop_back(); // the write at 2 * count is not made
    return out;
}

std::string temp_file(const Bytes& bytes) {
    char name[] = "/tmp/levels_test_XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    FILE* f = fdopen(fd, "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return name;
}

// Frames that straddle the ends of the stream's buffer, and the end of the
// file, give the same levels as bytes read one at a time: small buffers of
// every alignment against the byte-by-byte reference, over a real file.
TEST_F(Levels, BufferEndsDoNotChangeLevels) {
    std::mt19937 rng(0x5eed);
    Bytes bytes(3001);
    for (auto& b : bytes)
        b = uint8_t(rng());
    std::string path = temp_file(bytes);
    struct Format {
        uint16_t channels, bits;
    } formats[] = {{1, 8}, {2, 8}, {1, 16}, {2, 16}};
    const size_t buffer_sizes[] = {1, 2, 3, 5, 7, 64, 8192};
    const int16_t factors[] = {1, 3};
    for (const Format& fm : formats)
        for (size_t size : buffer_sizes)
            for (int16_t factor : factors)
                for (int doubling = 0; doubling < 2; doubling++) {
                    volume_factor = factor;
                    size_t frame = (fm.bits > 8 ? 2 : 1) * (fm.channels == 1 ? 1 : 2);
                    // Runs 7 frames past the end of the file.
                    uint32_t count = uint32_t(bytes.size() / frame + 7);
                    dos_file* f = dos_fopen(path.c_str(), "rb");
                    ASSERT_NE(f, nullptr);
                    std::vector<char> buffer(size);
                    dos_setvbuf(f, buffer.data(), size);
                    FarBlock block(count << doubling);
                    ASSERT_FALSE(far_is_null(block.p));
                    load_levels(f, fm.channels, fm.bits, count, doubling, block.p);
                    EXPECT_EQ(dos_getc(f), -1);
                    dos_fclose(f);
                    auto want = reference_load(bytes, fm.channels, fm.bits, count, doubling, factor);
                    EXPECT_EQ(block.read(count << doubling), want)
                        << fm.channels << " ch " << fm.bits << " bits, buffer " << size
                        << ", factor " << factor << ", doubling " << doubling;
                }
    std::remove(path.c_str());
}

// Level k lies k bytes past the start of the buffer across 64 KiB segment
// boundaries, read back through huge-pointer addressing.
TEST_F(Levels, LongBufferIsLinearAcrossSegments) {
    const uint32_t frames = 70000;
    Bytes bytes(frames);
    for (uint32_t k = 0; k < frames; k++)
        bytes[k] = uint8_t((k * 7) ^ (k >> 8));
    for (int doubling = 0; doubling < 2; doubling++) {
        FarBlock block((frames << doubling) + 1);
        ASSERT_FALSE(far_is_null(block.p)) << "far heap too small for " << (frames << doubling);
        block.fill(SENTINEL);
        MemStream s(bytes);
        load_levels(&s.f, 1, 8, frames, doubling, block.p);
        auto want = reference_load(bytes, 1, 8, frames, doubling, 1);
        EXPECT_EQ(block.read(frames << doubling), want) << "doubling " << doubling;
        EXPECT_EQ(block.at(frames << doubling), SENTINEL);
    }
}

TEST(Doubling, PlanByRateAndMethod) {
    struct Case {
        uint32_t rate;
        int16_t method;
        int doubling;
        uint32_t load_rate;
    } cases[] = {
        {11025, METHOD_PWM, 1, 22050}, {11026, METHOD_PWM, 0, 11026},
        {8000, METHOD_DELTA, 1, 16000}, {11025, METHOD_ZERO, 1, 22050},
        {44100, METHOD_PWM, 0, 44100}, {22050, METHOD_PWM, 0, 22050},
        {11025, METHOD_PSG, 0, 11025}, {8000, METHOD_PSG, 0, 8000},
        {40, METHOD_PWM, 1, 80},       {0, METHOD_PWM, 1, 0},
        {0xFFFFFFFF, METHOD_PWM, 0, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        doubling_plan p = plan_doubling(c.rate, c.method);
        EXPECT_EQ(p.doubling, c.doubling) << c.rate << " method " << c.method;
        EXPECT_EQ(p.load_rate, c.load_rate) << c.rate << " method " << c.method;
    }
}

// Fills 'n' levels with plane 'plane' (0: bits 0-7, 1: bits 8-15, 2: bits
// 16-23) of each level's own index, reduces them, and returns the plane of
// the source index of each output level.
struct Reduced {
    reduction r;
    std::vector<uint32_t> sources;
};

Reduced reduce_indexes(uint32_t n, uint32_t rate, int16_t method) {
    Reduced out{};
    FarBlock block(n ? n : 1);
    EXPECT_FALSE(far_is_null(block.p)) << "far heap too small for " << n;
    if (far_is_null(block.p))
        return out;
    int planes = n > 65536 ? 3 : n > 256 ? 2 : 1;
    for (int plane = 0; plane < planes; plane++) {
        uint8_t* base = far_host(block.p);
        for (uint32_t k = 0; k < n; k++)
            base[k] = uint8_t(k >> (8 * plane));
        out.r = reduce_rate(block.p, n, rate, method);
        if (plane == 0)
            out.sources.assign(out.r.count, 0);
        for (uint32_t i = 0; i < out.r.count && i < n; i++)
            out.sources[i] |= uint32_t(base[i]) << (8 * plane);
    }
    return out;
}

TEST_F(Reduction, SourceIndexesAndCounts) {
    struct Case {
        uint32_t rate;
        int16_t method;
        uint32_t n;
        uint32_t count, play_rate;
        std::vector<uint32_t> first_sources;
    } cases[] = {
        {44100, METHOD_PWM, 1001, 500, 22050, {0, 2, 4, 6, 8, 10, 12, 14}},
        {33075, METHOD_PWM, 1000, 666, 22050, {0, 2, 3, 5, 6, 8, 9, 11}},
        {32000, METHOD_PWM, 1000, 689, 22050, {0, 1, 3, 4, 6, 7, 9, 10}},
        {48000, METHOD_PWM, 1000, 459, 22050, {0, 2, 4, 7, 9, 11, 13, 15}},
        {48000, METHOD_DELTA, 7, 3, 22050, {0, 2, 4}},
        {22050, METHOD_PWM, 1000, 1000, 22050, {0, 1, 2, 3}},
        {22051, METHOD_ZERO, 22051, 22050, 22050, {0, 1, 2, 3}},
        {22051, METHOD_PWM, 1000, 999, 22050, {0, 1, 2, 3}},
        {22050, METHOD_PWM, 0, 0, 22050, {}},
        {11026, METHOD_PWM, 1000, 1000, 11026, {0, 1, 2}},
        {11025, METHOD_PSG, 1000, 1000, 11025, {0, 1, 2}},
        {8000, METHOD_PSG, 1000, 1000, 8000, {0, 1, 2}},
        {11026, METHOD_PSG, 11026, 11025, 11025, {0, 1, 2}},
        {22050, METHOD_PSG, 1000, 500, 11025, {0, 2, 4, 6, 8}},
        {44100, METHOD_PWM, 0, 0, 22050, {}},
        {44100, METHOD_PWM, 1, 0, 22050, {}},
    };
    for (const Case& c : cases) {
        Reduced got = reduce_indexes(c.n, c.rate, c.method);
        EXPECT_EQ(got.r.count, c.count) << c.rate << " Hz, method " << c.method;
        EXPECT_EQ(got.r.play_rate, c.play_rate) << c.rate << " Hz, method " << c.method;
        ASSERT_GE(got.sources.size(), c.first_sources.size());
        got.sources.resize(c.first_sources.size());
        EXPECT_EQ(got.sources, c.first_sources) << c.rate << " Hz, method " << c.method;
    }
}

// Output level i is input level floor(i * R / T + 1/2), for random rates and
// counts; the last cases' n x T passes 2^32 and their rates pass 2^31.
TEST_F(Reduction, MatchesClosedForm) {
    std::mt19937 rng(20261220);
    struct Run {
        uint32_t n, rate;
        int16_t method;
    };
    std::vector<Run> runs;
    for (int k = 0; k < 40; k++) {
        int16_t method = (k % 4 == 3) ? int16_t(METHOD_PSG) : int16_t(k % 3);
        uint32_t top = method == METHOD_PSG ? 11025 : 22050;
        uint32_t rate = top + 1 + rng() % 180000;
        uint32_t n = 1 + rng() % 5000;
        runs.push_back({n, rate, method});
    }
    runs.push_back({5000, 44100, METHOD_PSG}); // whole multiples of the top rate
    runs.push_back({3001, 66150, METHOD_DELTA});
    runs.push_back({200000, 44100, METHOD_PWM});
    runs.push_back({200000, 44101, METHOD_PWM});   // 200000 x 22050 overflows 32 bits
    runs.push_back({199999, 96000, METHOD_PSG});
    runs.push_back({200000, 2200000000u, METHOD_PWM}); // 2R overflows a 32-bit term
    runs.push_back({200000, 0xFFFFFFFFu / 3, METHOD_PWM});
    for (const Run& run : runs) {
        uint64_t top = run.method == METHOD_PSG ? 11025 : 22050;
        Reduced got = reduce_indexes(run.n, run.rate, run.method);
        uint64_t want_count = uint64_t(run.n) * top / run.rate;
        ASSERT_EQ(got.r.count, want_count) << run.n << " at " << run.rate;
        EXPECT_EQ(got.r.play_rate, top);
        uint32_t wrong = 0;
        for (uint32_t i = 0; i < got.r.count; i++) {
            uint64_t src = (2 * uint64_t(i) * run.rate + top) / (2 * top);
            if (got.sources[i] != src && wrong++ < 3)
                ADD_FAILURE() << run.n << " at " << run.rate << ": level " << i << " from "
                              << got.sources[i] << ", not " << src;
        }
        EXPECT_EQ(wrong, 0u) << run.n << " at " << run.rate;
    }
}

// The count of 441000 levels at 44100 Hz is formed from the exact product
// 441000 x 22050, which needs 34 bits.
TEST_F(Reduction, CountOfLongSegmentUsesExactProduct) {
    FarBlock block(441000);
    ASSERT_FALSE(far_is_null(block.p));
    reduction r = reduce_rate(block.p, 441000, 44100, METHOD_PWM);
    EXPECT_EQ(r.count, 220500u);
    EXPECT_EQ(r.play_rate, 22050u);
}

} // namespace

// Speed of the emulated machine: port accesses, the -86 streaming pattern, spins and idling.
//
// BM_DelayPortWrites and BM_StatusReads count plain accesses per second (the
// target is at least 20 million). BM_Pcm86Streaming plays the -86 player's
// pattern (status read, one data byte, the start bit rewritten when full) for
// 44.1 kHz 16-bit stereo and reports how much faster than real time it ran.
// BM_FullFifoIdle and BM_IdleWithTimer show that waiting on a full FIFO and a
// long idle cost time per event, not per emulated clock.
#include <benchmark/benchmark.h>
#include "machine/machine.h"
#include "platform/ports.h"

namespace {

void drain_pump(machine_time) {
    sound_log& log = machine_sound_log();
    log.beeper.clear();
    log.ssg.clear();
    log.pcm.clear();
}

void boot() {
    machine_init(nullptr, nullptr);
    machine_set_pump(drain_pump, TICKS_PER_SECOND / 100);
}

void BM_DelayPortWrites(benchmark::State& state) {
    boot();
    for (auto _ : state) {
        for (int i = 0; i < 1000; i++) outp(0x5F, 0);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}
BENCHMARK(BM_DelayPortWrites);

void BM_StatusReads(benchmark::State& state) {
    boot();
    outp(0xA468, 0x08);
    outp(0xA468, 0x00);
    unsigned sum = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; i++) sum += inp(0xA466);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}
BENCHMARK(BM_StatusReads);

// The -86 player's loop, without the file: 'seconds' of 44.1 kHz 16-bit stereo.
void BM_Pcm86Streaming(benchmark::State& state) {
    const double seconds = double(state.range(0));
    uint64_t accesses = 0;
    for (auto _ : state) {
        boot();
        outp(0xA468, 0x08);
        outp(0x5F, 0);
        outp(0xA468, inp(0xA468) & 0xF7);
        outp(0xA46A, 0x32);
        outp(0xA466, 0xA0);
        const uint64_t bytes = uint64_t(seconds * 44100) * 4;
        uint8_t b = 0;
        for (uint64_t sent = 0; sent < bytes;) {
            while (!(inp(0xA466) & 0x80)) {
                outp(0xA46C, b++);
                sent++;
                accesses += 2;
            }
            outp(0xA468, inp(0xA468) | 0x80);
            accesses += 3;
            cpu_idle();
        }
        outp(0xA468, 0);
    }
    double emulated = seconds * double(state.iterations());
    state.counters["x_realtime"] = benchmark::Counter(emulated, benchmark::Counter::kIsRate);
    state.counters["accesses_per_s"] = benchmark::Counter(double(accesses), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Pcm86Streaming)->Arg(60)->Unit(benchmark::kMillisecond);

// A full FIFO playing at 44100 Hz, the player's wait: idle while it is full,
// refill what a frame took, for 'seconds' of frames.
void BM_FullFifoIdle(benchmark::State& state) {
    const double seconds = double(state.range(0));
    uint64_t reads = 0;
    for (auto _ : state) {
        boot();
        outp(0xA46A, 0x72); // 8-bit stereo: 2 bytes a frame, the FIFO lasts 0.37 s
        for (int i = 0; i < 32768; i++) outp(0xA46C, 0);
        outp(0xA468, 0x80);
        machine_time end = machine_now() + seconds_to_ticks(seconds);
        while (machine_now() < end) {
            if (inp(0xA466) & 0x80) {
                cpu_idle();
            } else { // refill what was taken
                outp(0xA46C, 0);
                outp(0xA46C, 0);
            }
            reads++;
        }
    }
    state.counters["reads_per_emulated_s"] = double(reads) / (seconds * double(state.iterations()));
}
BENCHMARK(BM_FullFifoIdle)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// cpu_idle for 'seconds' while counter 0 ticks at 22 kHz under the system's
// handler, and with nothing but the pump.
void BM_IdleWithTimer(benchmark::State& state) {
    const double seconds = double(state.range(0));
    for (auto _ : state) {
        boot();
        if (state.range(1)) {
            outp(0x77, 0x36);
            outp(0x71, 111);
            outp(0x71, 0);
        }
        machine_time end = machine_now() + seconds_to_ticks(seconds);
        while (machine_now() < end) cpu_idle();
    }
    state.counters["x_realtime"] = benchmark::Counter(seconds * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IdleWithTimer)->Args({600, 0})->Args({600, 1})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

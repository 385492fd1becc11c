#!/usr/bin/env python3
# Writes the test signals the render comparison and the callgrind figures use:
# 16-bit stereo WAVs, deterministic bytes. Usage: make_signals.py DIR
import math
import os
import struct
import sys
import wave


def write(path, rate, seconds, left, right, bits=16, channels=2):
    n = int(rate * seconds)
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(bits // 8)
        w.setframerate(rate)
        data = bytearray()
        for i in range(n):
            t = i / rate
            for c in range(channels):
                v = (left if c == 0 else right)(t, i)
                if bits == 16:
                    data += struct.pack("<h", max(-32768, min(32767, int(round(v * 32767)))))
                else:
                    data += struct.pack("B", max(0, min(255, int(round(128 + v * 127)))))
        w.writeframes(bytes(data))


def sweep(t, _):
    # 100 Hz to 10 kHz, log sweep over 4 s, repeating
    f0, f1, d = 100.0, 10000.0, 4.0
    tt = t % d
    k = math.log(f1 / f0) / d
    return 0.6 * math.sin(2 * math.pi * f0 * (math.exp(k * tt) - 1) / k)


def chord(t, _):
    return 0.3 * (math.sin(2 * math.pi * 261.6 * t) + math.sin(2 * math.pi * 329.6 * t) + math.sin(2 * math.pi * 392 * t))


def noise_fn():
    state = [12345]

    def f(t, i):
        state[0] = (state[0] * 1103515245 + 12345) & 0x7FFFFFFF
        return (state[0] / 0x7FFFFFFF * 2 - 1) * 0.5 * (1 if (i // 4410) % 2 else 0.1)
    return f


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    write(os.path.join(out, "s4.wav"), 44100, 4, sweep, chord)
    write(os.path.join(out, "s12.wav"), 44100, 12, sweep, chord)
    write(os.path.join(out, "n22.wav"), 22050, 2, noise_fn(), sweep)
    write(os.path.join(out, "m8.wav"), 8000, 2, chord, chord, bits=8, channels=1)
    write(os.path.join(out, "r32.wav"), 32000, 2, sweep, noise_fn())


main()

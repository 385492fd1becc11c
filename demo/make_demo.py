#!/usr/bin/env python3
# Makes demo/demo.wav: a short plucked-piano phrase (C, Am, F, G, then C),
# 22050 Hz, 16-bit stereo, about 4.4 seconds. Deterministic: the same bytes on
# every run. Usage: python3 demo/make_demo.py [OUTPUT]
import math
import struct
import sys
import wave

RATE = 22050          # one of the PC-9801-86 board's own rates (index 2)
CHORD_SECONDS = 0.9
TAIL_SECONDS = 0.8
ECHO_SECONDS = 0.1875
ECHO_GAIN = 0.28
PEAK = 0.70           # of full scale


def midi_hz(note):
    return 440.0 * 2.0 ** ((note - 69) / 12.0)


# Chords as MIDI notes: root for the bass, then the arpeggio's notes.
CHORDS = [
    (48, [60, 64, 67, 72, 76, 72, 67, 64]),  # C
    (45, [57, 60, 64, 69, 72, 69, 64, 60]),  # Am
    (41, [53, 57, 60, 65, 69, 65, 60, 57]),  # F
    (43, [55, 59, 62, 67, 71, 67, 62, 59]),  # G
]
FINAL = (36, [48, 60, 64, 67, 72])           # C, struck together


def pluck(left, right, start, note, gain, pan, length):
    """Adds a piano-like pluck: three partials, the higher ones fading faster."""
    f = midi_hz(note)
    partials = ((1, 1.0, 3.0), (2, 0.35, 6.0), (3, 0.12, 10.0))
    n0 = int(start * RATE)
    n = min(int(length * RATE), len(left) - n0)
    lg = gain * math.cos(pan * math.pi / 2)
    rg = gain * math.sin(pan * math.pi / 2)
    for i in range(n):
        t = i / RATE
        attack = min(1.0, t / 0.004)
        release = min(1.0, (length - t) / 0.05)
        v = 0.0
        for k, a, d in partials:
            v += a * math.exp(-d * t) * math.sin(2 * math.pi * k * f * t)
        v *= attack * release
        left[n0 + i] += v * lg
        right[n0 + i] += v * rg


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "demo/demo.wav"
    total = int((len(CHORDS) * CHORD_SECONDS + TAIL_SECONDS) * RATE)
    left = [0.0] * total
    right = [0.0] * total
    step = CHORD_SECONDS / 8
    for c, (bass, arpeggio) in enumerate(CHORDS):
        t0 = c * CHORD_SECONDS
        pluck(left, right, t0, bass, 0.55, 0.5, CHORD_SECONDS + 0.3)
        for i, note in enumerate(arpeggio):
            pan = 0.3 if i % 2 == 0 else 0.7
            pluck(left, right, t0 + i * step, note, 0.30, pan, step * 3)
    t_final = len(CHORDS) * CHORD_SECONDS
    for i, note in enumerate(FINAL[1]):
        pluck(left, right, t_final + i * 0.02, note, 0.26, 0.35 + 0.075 * i, TAIL_SECONDS)
    pluck(left, right, t_final, FINAL[0], 0.5, 0.5, TAIL_SECONDS)

    # A cross-fed echo for width: each side hears the other, delayed.
    d = int(ECHO_SECONDS * RATE)
    for i in range(total - 1, d - 1, -1):
        left[i], right[i] = left[i] + ECHO_GAIN * right[i - d], right[i] + ECHO_GAIN * left[i - d]

    # The last 60 ms fade to silence, so the file ends without a click.
    fade = int(0.06 * RATE)
    for i in range(fade):
        g = i / fade
        left[total - 1 - i] *= g
        right[total - 1 - i] *= g

    peak = max(max(abs(x) for x in left), max(abs(x) for x in right))
    scale = PEAK * 32767 / peak
    frames = bytearray()
    for l, r in zip(left, right):
        frames += struct.pack("<hh", round(l * scale), round(r * scale))

    with wave.open(out, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(frames))


if __name__ == "__main__":
    main()

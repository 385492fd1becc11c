#!/usr/bin/python3
"""A few milliseconds of a render beside the input wave it was made from.

    pulse_picture.py INPUT.wav RENDER.wav OUT.png TITLE [MILLISECONDS]

The render (lurvik's LURVIK_OUT=wav:... output, best at a high rate such as
384000 Hz, where the beeper's pulses are many samples wide) may start later
than the input, and a software player runs at the nearest rate its timer
gives, a little off the file's: the lag and that speed are found by
correlating the input with the render averaged over each input sample's time
(either way up), then the window is lined up to the render's own sample. The window is the loudest stretch of the input after
its first fifth of a second. Top: the input's samples (held) and the
render's average over one input sample; bottom: the render itself.
"""
import sys
import wave

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

def read_wav(path):
    """Mono (the channels' mean) as floats in -1..1, and the rate."""
    with wave.open(path, "rb") as w:
        frames, channels, width, rate = w.getnframes(), w.getnchannels(), w.getsampwidth(), w.getframerate()
        raw = w.readframes(frames)
    if width == 1:
        x = (np.frombuffer(raw, dtype=np.uint8).astype(float) - 128) / 128
    elif width == 2:
        x = np.frombuffer(raw, dtype="<i2").astype(float) / 32768
    else:
        sys.exit(f"pulse_picture.py: {path}: {8 * width}-bit samples are not read here")
    return x.reshape(-1, channels).mean(axis=1), rate


def averaged(y, step, n):
    """The render's mean over each of n spans of 'step' samples (not whole)."""
    n = min(n, int((len(y) - 1) / step))
    sums = np.concatenate([[0.0], np.cumsum(y)])
    edges = (np.arange(n + 1) * step).astype(int)
    return np.diff(sums[edges]) / np.diff(edges)


def correlate(a, b):
    """Cross-correlation of a with b at every lag of b behind a (through the FFT)."""
    n = 1 << int(np.ceil(np.log2(len(a) + len(b))))
    return np.fft.irfft(np.fft.rfft(b, n) * np.conj(np.fft.rfft(a, n)), n)


def fit(x, in_rate, y, out_rate):
    """(lag, scale, sign): render sample = (lag + input sample) * scale * out_rate / in_rate, lag in
    input samples; sign -1 when the render is the input upside down."""

    def best_lag(scale, seconds):
        n = min(len(x), int(seconds * in_rate))
        a = averaged(y, out_rate / in_rate * scale, n)
        n = min(n, len(a))
        xa, aa = x[:n] - x[:n].mean(), a[:n] - a[:n].mean()
        c = correlate(xa, aa)
        reach = in_rate // 10  # lags within a tenth of a second
        lags = np.concatenate([np.arange(reach), np.arange(-reach, 0)])
        values = np.concatenate([c[:reach], c[-reach:]])
        k = int(np.argmax(np.abs(values)))
        return abs(values[k]) / np.sqrt((xa @ xa) * (aa @ aa)), int(lags[k]), float(np.sign(values[k]))

    # A quarter of a second tells the speed to a part in a thousand, two
    # seconds to a few parts in a hundred thousand.
    coarse = max(np.arange(0.97, 1.03, 0.0005), key=lambda s: best_lag(s, 0.25)[0])
    scale = max(np.arange(coarse - 0.001, coarse + 0.001, 0.00002), key=lambda s: best_lag(s, 2.0)[0])
    _, lag, sign = best_lag(scale, 2.0)
    return lag, scale, sign


def main():
    if len(sys.argv) not in (5, 6):
        sys.exit(__doc__.strip().splitlines()[2].strip())
    input_path, render_path, out_path, title = sys.argv[1:5]
    ms = float(sys.argv[5]) if len(sys.argv) == 6 else 2.0
    x, in_rate = read_wav(input_path)
    y, out_rate = read_wav(render_path)
    lag, scale, sign = fit(x, in_rate, y, out_rate)
    ratio = out_rate / in_rate * scale  # render samples per input sample

    # The loudest stretch of the input after its first fifth of a second,
    # where the render has it too.
    width_in = int(ms / 1000 * in_rate)
    energy = np.convolve(x**2, np.ones(width_in), mode="valid")
    first = in_rate // 5
    last = min(len(energy), int(len(y) / ratio) - lag - width_in - in_rate // 100)
    start_in = first + int(np.argmax(energy[first:last]))

    # At the window, to the render's own sample: twenty milliseconds of the
    # held input against the render averaged over one input sample, within
    # an input sample of the fit.
    kernel = np.ones(max(1, int(round(ratio)))) / max(1, int(round(ratio)))
    smooth = np.convolve(y, kernel, mode="same")
    seg_start = max(0, start_in - in_rate // 100)
    seg = x[np.minimum((seg_start + np.arange(int(in_rate / 50 * ratio)) / ratio).astype(int), len(x) - 1)]
    seg = seg - seg.mean()
    guess = int(round((seg_start + lag) * ratio))
    reach = int(ratio) + 1
    candidates = [g for g in range(guess - reach, guess + reach + 1) if 0 <= g and g + len(seg) <= len(smooth)]
    at = max(candidates, key=lambda g: sign * float(seg @ smooth[g : g + len(seg)]))
    start_out = at + int(round((start_in - seg_start) * ratio))

    width_out = int(round(width_in * ratio))
    t_in = np.arange(width_in + 1) / in_rate * 1000
    t_out = np.arange(width_out) / ratio / in_rate * 1000  # in the input's milliseconds
    render = y[start_out : start_out + width_out]
    average = smooth[start_out : start_out + width_out]
    # The average's scale and offset fitted to the input, to show its shape.
    target = x[np.minimum((start_in + np.arange(width_out) / ratio).astype(int), len(x) - 1)]
    gain, offset = np.linalg.lstsq(np.vstack([average, np.ones_like(average)]).T, target, rcond=None)[0]

    fig, (top, bottom) = plt.subplots(2, 1, sharex=True, figsize=(10, 4.8), dpi=100)
    top.step(t_in, x[start_in : start_in + width_in + 1], where="post", color="tab:blue",
             label=f"input, {in_rate} Hz")
    top.plot(t_out, gain * average + offset, color="tab:orange", linewidth=1,
             label="render averaged over one input sample (scaled" + (", upside down)" if gain < 0 else ")"))
    top.set_ylabel("input")
    top.legend(loc="upper right", fontsize=8)
    bottom.plot(t_out, render, color="black", linewidth=0.6)
    bottom.set_ylabel(f"render, {out_rate} Hz")
    bottom.set_xlabel(f"milliseconds from {start_in / in_rate:.4f} s into the input")
    fig.suptitle(title)
    fig.tight_layout()
    fig.savefig(out_path, metadata={"Software": None})
    print(f"{out_path}: the render runs at {scale:.5f} of the input's time, {lag / in_rate * 1000:+.2f} ms"
          f"{', upside down' if sign < 0 else ''}", file=sys.stderr)


if __name__ == "__main__":
    main()

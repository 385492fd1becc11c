#!/usr/bin/env bash
# Side by side: the loader (bench/levels_load.h) against sox, on the same 60-second file.
#
#   bash bench/levels_vs_sox.sh [BUILD_DIR] [RUNS]
#
# Synthesises a 60-second 44.1 kHz 16-bit stereo WAVE file with sox, then
# times, as whole processes with the same clock, alternately:
#   sox in.wav -c 1 -b 8 -r 22050 out.wav remix 1
#   levels_tool_bench in.wav      (load, first channel, 8 bits, reduce to 22050)
# Needs sox, and Google Benchmark for the build.
# and prints the medians of RUNS runs each (default 9) and their ratio. It also
# gives the loader's throughput in MB/s of sample bytes, as the tool timed
# it (one cold run per process) and as levels_bench times it (warm), beside
# the memcpy speed that levels_bench measures on this machine.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
runs=${2:-9}

LURVIK_TARGET="levels_tool_bench levels_bench" bash scripts/build.sh "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLURVIK_BENCH=ON >/dev/null
tool=$build/levels_tool_bench

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sox -n -r 44100 -b 16 -c 2 "$tmp/in.wav" synth 60 sine 220-1760 sine 330 tremolo 3 40 gain -3
data_bytes=$((44100 * 60 * 4))

# Timed with bash's own microsecond clock (EPOCHREALTIME, bash 5): no
# process of its own inside the timed span.
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One warm-up run of each: the input in the page cache, the binaries loaded.
sox "$tmp/in.wav" -c 1 -b 8 -r 22050 "$tmp/out.wav" remix 1
"$tool" "$tmp/in.wav" >"$tmp/tool.txt"

: >"$tmp/sox.us"
: >"$tmp/tool.us"
: >"$tmp/tool.ms"
for ((k = 0; k < runs; k++)); do
  t0=${EPOCHREALTIME/[.,]/}
  sox "$tmp/in.wav" -c 1 -b 8 -r 22050 "$tmp/out.wav" remix 1
  t1=${EPOCHREALTIME/[.,]/}
  "$tool" "$tmp/in.wav" >"$tmp/tool.txt"
  t2=${EPOCHREALTIME/[.,]/}
  echo $((t1 - t0)) >>"$tmp/sox.us"
  echo $((t2 - t1)) >>"$tmp/tool.us"
  sed -n 's/^ms=\([0-9.]*\) .*/\1/p' "$tmp/tool.txt" >>"$tmp/tool.ms"
done

sox_ms=$(median <"$tmp/sox.us" | awk '{ printf "%.2f", $1 / 1e3 }')
tool_ms=$(median <"$tmp/tool.us" | awk '{ printf "%.2f", $1 / 1e3 }')
path_ms=$(median <"$tmp/tool.ms")
sox_levels=$(soxi -s "$tmp/out.wav")
tool_levels=$(sed -n 's/.* levels=\([0-9]*\) .*/\1/p' "$tmp/tool.txt")
segments=$(sed -n 's/.* blocks=\([0-9]*\) .*/\1/p' "$tmp/tool.txt")

# Medians from levels_bench, in MB/s, one "NAME MBS" line each: the loader
# run again and again in one process (caches warm), and memcpy of the file's
# size and of 256 MiB.
"$build/levels_bench" --benchmark_filter='BM_memcpy|BM_file_load/0' --benchmark_format=csv \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null |
  awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == "bytes_per_second") c = i; next }
           $1 ~ /_median"?$/ && c { name = $1; gsub(/"|_median/, "", name); printf "%s %.0f\n", name, $c / 1e6 }' \
  >"$tmp/bench.txt"
warm_path=$(awk '$1 == "BM_file_load/0" { print $2 }' "$tmp/bench.txt")
memcpy_file=$(awk -v n="BM_memcpy/$data_bytes" '$1 == n { print $2 }' "$tmp/bench.txt")
memcpy_big=$(awk '$1 == "BM_memcpy/268435456" { print $2 }' "$tmp/bench.txt")

echo "input: 60 s, 44100 Hz, 16-bit stereo, $data_bytes sample bytes; $runs runs each, medians"
echo "sox (process):               $sox_ms ms, $sox_levels samples at 22050 Hz"
echo "levels_tool_bench (process): $tool_ms ms, $tool_levels levels at 22050 Hz, $segments blocks"
awk -v s="$sox_ms" -v t="$tool_ms" 'BEGIN { printf "ratio sox / lurvik:          %.1f\n", s / t }'
awk -v b="$data_bytes" -v ms="$path_ms" 'BEGIN {
  printf "loader alone (in process): %.2f ms, %.0f MB/s of sample bytes\n", ms, b / ms / 1e3 }'
echo "loader, warm (levels_bench): ${warm_path:-?} MB/s of sample bytes"
echo "memcpy on this machine:       ${memcpy_file:-?} MB/s ($data_bytes bytes), ${memcpy_big:-?} MB/s (256 MiB)"

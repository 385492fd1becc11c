#!/usr/bin/env bash
# Runs every libFuzzer target of a LURVIK_FUZZ build at once, each for a
# bounded time: scripts/fuzz.sh BUILD_DIR [SECONDS] [TARGET...]
# Each starts from its seeds and regression inputs; what it finds new goes to
# BUILD_DIR/fuzz/corpus/TARGET, a crash, hang or memory blow-up to
# BUILD_DIR/fuzz/artifacts/TARGET/ (then the status is 1: such an input
# belongs in tests/fuzz/regressions/TARGET/, with the fix). Prints each
# target's final executions, coverage and speed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
seconds=${2:-60}
shift $(( $# < 2 ? $# : 2 ))
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$build"/tests/fuzz/*_fuzzer; do
    [ -x "$f" ] && targets+=("$(basename "$f" _fuzzer)")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz.sh: no fuzzers in $build/tests/fuzz (configure it with CXX=clang++ -DLURVIK_FUZZ=ON)" >&2
  exit 1
fi

# The targets' input files go to a folder of this run's own (in memory where
# /dev/shm is), removed at the end even when a target died without cleaning up.
shm=/dev/shm
[ -d "$shm" ] || shm=${TMPDIR:-/tmp}
TMPDIR=$(mktemp -d "$shm/lurvik-fuzz-run-XXXXXX")
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
pids=()
for t in "${targets[@]}"; do
  corpus=$build/fuzz/corpus/$t
  artifacts=$build/fuzz/artifacts/$t
  rm -rf "$corpus" "$artifacts"
  mkdir -p "$corpus" "$artifacts"
  regressions=tests/fuzz/regressions/$t
  dirs=("$corpus" "$build/fuzz/seeds/$t")
  [ -d "$regressions" ] && dirs+=("$regressions")
  # -timeout: an input that runs for 10 s is a hang; the players' runs end
  # after 0.2 s of emulated time, the text targets' at once.
  "$build/tests/fuzz/${t}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=16384 -print_final_stats=1 -artifact_prefix="$artifacts/" "${dirs[@]}" \
    >"$build/fuzz/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    result=ok
  else
    result=FAILED
    status=1
  fi
  # libFuzzer's last status line ("#N DONE cov: ... ft: ... exec/s: ...") and
  # its final count of executions.
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$build/fuzz/$t.log" | tail -1 || true)
  [ -n "$done_line" ] || done_line=$(grep -E '^#[0-9]+' "$build/fuzz/$t.log" | tail -1 || true)
  printf '%-10s %-6s %s\n' "$t" "$result" "$done_line"
  if [ "$result" = FAILED ]; then
    grep -E 'ERROR|SUMMARY|fuzz check failed|Test unit written' "$build/fuzz/$t.log" | head -5 | sed 's/^/           /'
    for a in "$build/fuzz/artifacts/$t"/*; do
      [ -e "$a" ] && echo "           keep as tests/fuzz/regressions/$t/$(basename "$a") and fix: $a"
    done
  fi
done
exit $status

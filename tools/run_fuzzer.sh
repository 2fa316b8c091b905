#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (coverage, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs each for a given time on its seed corpus in
# tests/fuzz/corpus/, with its limits from tests/fuzz/CMakeLists.txt: the longest input, the
# time one input may take, the resident memory and the largest allocation. Inputs that make
# a target fail land in <build>/fuzz_findings/<target>/; run the target on one of them to
# see the report:  <build>/tests/fuzz/<target> FILE
#
#   tools/run_fuzzer.sh [seconds per target=60] [parallel jobs=1] [build dir=build-fuzz] [target...]
#
# Without target names every target listed in <build>/fuzz_targets.txt runs. The exit code
# is non-zero when any target failed.
set -euo pipefail

seconds=${1:-60}
jobs=${2:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${3:-$root/build-fuzz}
shift $(($# < 3 ? $# : 3))
wanted=("$@")

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVELGO_FUZZ=ON -DVELGO_BUILD_BENCH=OFF >/dev/null
# An undefined-behaviour report fails the input like a crash.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
list=$build/fuzz_targets.txt
mapfile -t targets < <(grep -v '^#' "$list" | awk '{print $1}')
if [ ${#wanted[@]} -gt 0 ]; then targets=("${wanted[@]}"); fi
cmake --build "$build" --target "${targets[@]}" -j"$(nproc)"

failed=()
for target in "${targets[@]}"; do
  read -r name max_len timeout rss_mb malloc_mb dict corpus < <(grep "^$target " "$list")
  corpus_dir=$build/fuzz_corpus/$name
  findings=$build/fuzz_findings/$name
  mkdir -p "$corpus_dir" "$findings"
  fork=()
  if [ "$jobs" -gt 1 ]; then fork=(-fork="$jobs" -ignore_crashes=0); fi
  echo "== $name: ${seconds}s, inputs up to $max_len bytes, ${timeout}s per input, rss ${rss_mb} MiB, allocations under ${malloc_mb} MiB"
  # The reader's one-line messages and the model reports would flood the log: the target's
  # standard output and error are closed (-close_fd_mask=3); libFuzzer still reports a
  # failure and saves the input.
  # shellcheck disable=SC2086
  if ! "$build/tests/fuzz/$name" "$corpus_dir" $corpus -dict="$dict" \
    -max_total_time="$seconds" -max_len="$max_len" -timeout="$timeout" \
    -rss_limit_mb="$rss_mb" -malloc_limit_mb="$malloc_mb" -close_fd_mask=3 \
    -print_final_stats=1 -artifact_prefix="$findings/" "${fork[@]}"; then
    failed+=("$name")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets that failed: ${failed[*]} (inputs in $build/fuzz_findings/)"
  exit 1
fi

#!/usr/bin/env bash
# Builds the model reader's libFuzzer target with clang (coverage, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it for a given time on the seed corpus of
# tests/fuzz/corpus. Inputs that make it fail land in <build>/fuzz_findings/; run the
# target on one of them to see the report:  <build>/tests/fuzz/velgo_fuzz_model_reader FILE
#
#   tools/run_fuzzer.sh [seconds=60] [parallel jobs=1] [build dir=build-fuzz]
set -euo pipefail

seconds=${1:-60}
jobs=${2:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${3:-$root/build-fuzz}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVELGO_FUZZ=ON -DVELGO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target velgo_fuzz_model_reader -j"$(nproc)"

corpus=$build/fuzz_corpus
findings=$build/fuzz_findings
mkdir -p "$corpus" "$findings"
# The reader's one-line messages for rejected inputs would flood the log: stderr of the
# target is closed (-close_fd_mask=2); libFuzzer still reports crashes and saves the input.
fork=()
if [ "$jobs" -gt 1 ]; then fork=(-fork="$jobs" -ignore_crashes=0); fi
exec "$build/tests/fuzz/velgo_fuzz_model_reader" "$corpus" "$root/tests/fuzz/corpus" \
  -dict="$root/tests/fuzz/model.dict" -max_total_time="$seconds" -max_len=4096 -close_fd_mask=2 \
  -print_final_stats=1 \
  -artifact_prefix="$findings/" "${fork[@]}"

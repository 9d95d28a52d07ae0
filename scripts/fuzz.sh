#!/usr/bin/env bash
# Runs the fuzzers for as long as asked: bash scripts/fuzz.sh [SECONDS] [FUZZER...]
# SECONDS per fuzzer (default 600); every fuzzer in fuzz/ unless some are named. Each fuzzer runs
# JOBS processes at once (default: every core), sharing one corpus.
# The corpus each one grows stays in build/linux-fuzz/fuzz-work/<fuzzer> between runs; what they
# find (crash-*, leak-*, timeout-*, oom-*) is kept in build/fuzz-findings/<fuzzer>/. Once a finding
# is mended, copy it into fuzz/corpus/<fuzzer>/ so that every build replays it.
# FUZZ_MERGE=1 afterwards merges the inputs that add coverage into fuzz/corpus/<fuzzer>/.
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-600}
shift || true
jobs=${JOBS:-$(nproc)}
fuzzers=("$@")
if [[ ${#fuzzers[@]} -eq 0 ]]; then
  for source in fuzz/*_fuzzer.cpp; do fuzzers+=("$(basename "$source" .cpp)"); done
fi

bash scripts/setup.sh || { echo "fuzz: setup failed"; exit 1; }
cmake --preset linux-fuzz >/dev/null && cmake --build --preset linux-fuzz --parallel "$jobs" >/dev/null ||
  { echo "fuzz: the linux-fuzz build failed"; exit 1; }

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:check_initialization_order=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for fuzzer in "${fuzzers[@]}"; do
  work=build/linux-fuzz/fuzz-work/$fuzzer
  findings=build/fuzz-findings/$fuzzer
  log=build/linux-fuzz/fuzz-work/$fuzzer.log
  mkdir -p "$work" "$findings"
  # The fuzzer's own flags, as the test command passes them.
  own=()
  [[ -f fuzz/$fuzzer.options ]] && mapfile -t own < <(grep -E '^-' "fuzz/$fuzzer.options")
  echo "fuzz: $fuzzer for ${seconds}s ${own[*]}..."
  # -fork keeps going after a finding, so that one fault does not end the whole run, and runs a
  # process on every core: one process of the MIDI fuzzer executes under 200 inputs a second.
  build/linux-fuzz/bin/"$fuzzer" "${own[@]}" -max_total_time="$seconds" -fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 \
    -ignore_ooms=1 -max_len=2048 -timeout=20 -rss_limit_mb=1536 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$work" "fuzz/corpus/$fuzzer" >"$log" 2>&1
  runs=$(grep -Eo '#[0-9]+' "$log" | tail -n 1 | tr -d '#')
  echo "fuzz: $fuzzer: ${runs:-0} executions in ${seconds}s; log $log"
  if compgen -G "$findings/*" >/dev/null; then
    echo "fuzz: $fuzzer found:"; ls -1 "$findings"
    status=1
  fi
  if [[ ${FUZZ_MERGE:-0} == 1 ]]; then
    build/linux-fuzz/bin/"$fuzzer" -merge=1 -max_len=2048 "fuzz/corpus/$fuzzer" "$work" >>"$log" 2>&1
  fi
done
exit $status

#!/usr/bin/env bash
# Configures, builds and tests every preset (or the ones named): bash scripts/test.sh [PRESET...]
# JOBS=N limits the parallel jobs (default: the number of cores).
# Prints one line per build and an overall line; exits non-zero if anything failed.
set -uo pipefail
cd "$(dirname "$0")/.."

all_presets=(linux linux-asan linux-tsan linux-release linux-fuzz win32 win64)
presets=("${@:-${all_presets[@]}}")
# JOBS caps the build and test parallelism when several builds share the machine.
jobs=${JOBS:-$(nproc)}
logs=build/logs

bash scripts/setup.sh || { echo "test: setup failed"; exit 1; }
mkdir -p "$logs"

elapsed() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }

# run PRESET STEP COMMAND...: output goes to a log, shown when the step fails.
run() {
  local preset=$1 step=$2 log="$logs/$1-$2.log"
  shift 2
  if "$@" >"$log" 2>&1 </dev/null; then
    return 0
  fi
  echo "---- $preset: $step failed; last lines of $log:"
  tail -n 300 "$log"
  echo "----"
  return 1
}

# Windows programs run under Wine against a private X server, so nothing shows on the desktop
# and the tests behave the same with or without a display.
ctest_wrapper=()
if command -v xvfb-run >/dev/null; then
  ctest_wrapper=(xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp")
fi

summary=()
failed=0
declare -A built=()
run_start=$SECONDS
for preset in "${presets[@]}"; do
  start=$SECONDS
  wrapper=()
  [[ $preset == win* ]] && wrapper=("${ctest_wrapper[@]}")
  echo "test: $preset ..."
  result=passed
  if ! run "$preset" configure cmake --preset "$preset"; then
    result="FAILED to configure"
  elif ! run "$preset" build cmake --build --preset "$preset" --parallel "$jobs"; then
    result="FAILED to build"
  else
    built[$preset]=1
    build_time=$((SECONDS - start))
    if ! run "$preset" test "${wrapper[@]}" ctest --preset "$preset" --parallel "$jobs"; then
      result="FAILED its tests"
    fi
    counts=$(grep -Eo '[0-9]+ tests? failed out of [0-9]+' "$logs/$preset-test.log" | tail -n 1)
    if [[ $counts =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
      if [[ ${BASH_REMATCH[1]} == 0 ]]; then
        counts="${BASH_REMATCH[2]} tests passed"
      else
        counts="${BASH_REMATCH[1]} of ${BASH_REMATCH[2]} tests failed"
      fi
    else
      counts="no test count"
    fi
    result="$result ($counts; build $(elapsed "$build_time"), tests $(elapsed $((SECONDS - start - build_time))))"
  fi
  [[ $result == passed* ]] || failed=1
  line=$(printf '%-11s %s in %s' "$preset" "$result" "$(elapsed $((SECONDS - start)))")
  summary+=("$line")
  echo "test: $line"
done

# A trace recorded under Wine from the 32-bit DLL replays identical against both DLLs and the
# Linux module: only with all three built in this run, so that none is stale.
cross=(win32 win64 linux)
missing=()
for preset in "${cross[@]}"; do
  [[ -n ${built[$preset]:-} ]] || missing+=("$preset")
done
if [[ ${#missing[@]} -eq 0 ]]; then
  start=$SECONDS
  echo "test: cross replay ..."
  if run cross-replay check "${ctest_wrapper[@]}" bash scripts/cross_replay.sh build/win32/bin build/win64/bin \
      build/linux/bin build/win32/wineprefix; then
    result="passed"
    grep '^cross replay:' "$logs/cross-replay-check.log"
  else
    result="FAILED"
    failed=1
  fi
  line=$(printf '%-11s %s in %s' "cross" "$result (a win32 trace replayed by win32, win64, linux)" \
    "$(elapsed $((SECONDS - start)))")
else
  line=$(printf '%-11s %s' "cross" "skipped: the cross-platform replay needs win32, win64 and linux built in this run (not built: ${missing[*]})")
fi
summary+=("$line")
echo "test: $line"

echo
echo "==== summary"
printf '%s\n' "${summary[@]}"
if [[ $failed -ne 0 ]]; then
  echo "overall: FAILED after $(elapsed $((SECONDS - run_start)))"
  exit 1
fi
echo "overall: all ${#presets[@]} builds passed in $(elapsed $((SECONDS - run_start)))"

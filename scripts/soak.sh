#!/usr/bin/env bash
# Soaks the module under ThreadSanitizer: bash scripts/soak.sh [SECONDS] (60 by default).
# Every host thread at once (tools/soak.cpp); not part of scripts/test.sh. Log in build/logs/.
set -uo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
jobs=${JOBS:-$(nproc)}
log=build/logs/soak.log
mkdir -p build/logs

bash scripts/setup.sh --linux-only || { echo "soak: setup failed"; exit 1; }
if ! { cmake --preset linux-soak && cmake --build --preset linux-soak --parallel "$jobs"; } >build/logs/soak-build.log 2>&1; then
  tail -n 50 build/logs/soak-build.log
  echo "soak: the build failed; log build/logs/soak-build.log"
  exit 1
fi
echo "soak: ${seconds}s under ThreadSanitizer ..."
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1} \
  build/linux-soak/bin/kx4410_soak "$seconds" >"$log" 2>&1
status=$?
tail -n 3 "$log"
if [[ $status -ne 0 ]]; then
  echo "soak: FAILED (exit $status); log $log"
  exit 1
fi
echo "soak: clean; log $log"

#!/usr/bin/env bash
# Builds the Linux module and runs the demo against it: bash scripts/demo.sh [DEMO ARGS...]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --linux-only
log=build/logs/demo-build.log
mkdir -p build/logs
if ! { cmake --preset linux && cmake --build --preset linux --parallel "$(nproc)" --target kx4410_demo; } \
    >"$log" 2>&1 </dev/null; then
  tail -n 100 "$log"
  echo "demo: the build failed; the whole log is $log" >&2
  exit 1
fi
exec build/linux/bin/kx4410_demo "$@"

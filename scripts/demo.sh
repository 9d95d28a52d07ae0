#!/usr/bin/env bash
# Builds the Linux module and runs the demo against it: bash scripts/demo.sh [DEMO ARGS...]
#   bash scripts/demo.sh --web [SURFACE ARGS...]   the surface in a browser instead: prints the
#   address (http://127.0.0.1:8410/ unless --port says otherwise) and serves until Ctrl+C
set -euo pipefail
cd "$(dirname "$0")/.."

program=kx4410_demo
if [[ ${1:-} == --web ]]; then
  program=kx4410_surface
  shift
fi

bash scripts/setup.sh --linux-only
log=build/logs/demo-build.log
mkdir -p build/logs
if ! { cmake --preset linux && cmake --build --preset linux --parallel "$(nproc)" --target "$program"; } \
    >"$log" 2>&1 </dev/null; then
  tail -n 100 "$log"
  echo "demo: the build failed; the whole log is $log" >&2
  exit 1
fi
exec "build/linux/bin/$program" "$@"

#!/usr/bin/env bash
# Installs the Debian packages the builds need. Quiet and quick when they are all there.
#   scripts/setup.sh               everything: Linux, sanitizer, fuzzer and Windows (mingw-w64, Wine) builds
#   scripts/setup.sh --linux-only  what the Linux build and its demo need
# Then, for the browser surface's test, the npm package in tests/browser (playwright-core, which
# drives the system's Chromium; no browser is downloaded).
set -euo pipefail
cd "$(dirname "$0")/.."

linux_packages=(cmake ninja-build g++ binutils libgtest-dev libgmock-dev googletest libbenchmark-dev)
# The browser surface: its HTTP and JSON libraries, and the browser and Node.js for its test.
linux_packages+=(pkg-config libcpp-httplib-dev nlohmann-json3-dev chromium)
# A Node.js of another origin (with its own npm) serves as well as Debian's.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  linux_packages+=(nodejs npm)
fi
# The fuzzers: clang and its runtime libraries, which carry libFuzzer.
fuzz_packages=(clang libclang-rt-14-dev)
windows_packages=(mingw-w64 mingw-w64-tools wine wine32:i386 wine64 libwine-dev xvfb xauth imagemagick nsis)

case "${1:-}" in
  "") packages=("${linux_packages[@]}" "${fuzz_packages[@]}" "${windows_packages[@]}") ;;
  --linux-only) packages=("${linux_packages[@]}") ;;
  *) echo "usage: $0 [--linux-only]" >&2; exit 2 ;;
esac

need_i386=false
if [[ " ${packages[*]} " == *:i386\ * ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  need_i386=true
fi

# The browser test's npm package, exactly as package-lock.json pins it.
install_npm_packages() {
  local folder=tests/browser
  [[ -f $folder/node_modules/playwright-core/package.json ]] && return 0
  local log
  log=$(mktemp -t kx4410-npm.XXXXXX.log)
  echo "setup: installing the npm packages of $folder (log: $log)"
  if ! npm ci --prefix "$folder" --no-audit --no-fund >"$log" 2>&1 </dev/null; then
    tail -n 40 "$log" >&2
    echo "setup: npm ci failed; the whole log is $log" >&2
    exit 1
  fi
}

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  [[ $status == installed ]] || missing+=("$package")
done
if [[ ${#missing[@]} -eq 0 ]]; then
  install_npm_packages
  exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
  echo "setup: these packages are missing: ${missing[*]}" >&2
  echo "setup: as root, run:" >&2
  $need_i386 && echo "  dpkg --add-architecture i386" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi

log=$(mktemp -t kx4410-setup.XXXXXX.log)
echo "setup: installing ${missing[*]} (log: $log)"
export DEBIAN_FRONTEND=noninteractive
if ! {
  if $need_i386; then dpkg --add-architecture i386; fi
  apt-get update
  apt-get install -y -o Dpkg::Use-Pty=0 "${missing[@]}"
} >"$log" 2>&1 </dev/null; then
  tail -n 40 "$log" >&2
  echo "setup: installing failed; the whole log is $log" >&2
  exit 1
fi
install_npm_packages
echo "setup: done"

#!/usr/bin/env bash
# Installs the Debian packages the builds need. Quiet and quick when they are all there.
#   scripts/setup.sh               everything: Linux, sanitizer and Windows (mingw-w64, Wine) builds
#   scripts/setup.sh --linux-only  what the Linux build and its demo need
set -euo pipefail

linux_packages=(cmake ninja-build g++ binutils libgtest-dev libgmock-dev googletest libbenchmark-dev)
windows_packages=(mingw-w64 mingw-w64-tools wine wine32:i386 wine64 libwine-dev xvfb xauth imagemagick)

case "${1:-}" in
  "") packages=("${linux_packages[@]}" "${windows_packages[@]}") ;;
  --linux-only) packages=("${linux_packages[@]}") ;;
  *) echo "usage: $0 [--linux-only]" >&2; exit 2 ;;
esac

need_i386=false
if [[ " ${packages[*]} " == *:i386\ * ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  need_i386=true
fi

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  [[ $status == installed ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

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
echo "setup: done"

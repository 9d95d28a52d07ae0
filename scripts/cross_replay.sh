#!/usr/bin/env bash
# A trace is portable: one recorded under Wine from the 32-bit DLL (the demo's Windows build at the
# full level) replays identical against the 32-bit DLL, the 64-bit DLL and the Linux module.
#   bash scripts/cross_replay.sh WIN32_BIN WIN64_BIN LINUX_BIN WINEPREFIX
# The BIN folders hold each build's programs and module; WINEPREFIX is a prefix of the win32 build,
# whose user settings are set for the recording and removed again.
set -euo pipefail
win32=$(realpath "$1") win64=$(realpath "$2") linux=$(realpath "$3") prefix=$(realpath "$4")

export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
key='HKCU\Software\Vortan\KX4410'
work=$(mktemp -d)

clear_settings() {
  for value in TraceLevel TraceFolder WireBytesPerSecond; do
    wine reg delete "$key" /v "$value" /f >/dev/null 2>&1 || true
  done
}
finish() {
  clear_settings
  "$wineserver" -w || true
  rm -rf "$work"
}
trap finish EXIT

mkdir "$work/traces"
# The limit lifted, as in the Linux demo's replay test: a paced run replays only as fast as the wire.
wine reg add "$key" /v TraceLevel /t REG_DWORD /d 2 /f >/dev/null
wine reg add "$key" /v TraceFolder /t REG_SZ /d "$(winepath -w "$work/traces")" /f >/dev/null
wine reg add "$key" /v WireBytesPerSecond /t REG_DWORD /d 0 /f >/dev/null
if ! wine "$win32/kx4410_demo.exe" >"$work/demo.out" 2>&1 </dev/null; then
  tail -n 20 "$work/demo.out"
  echo "cross replay: the 32-bit demo failed under Wine"
  exit 1
fi
# The replays' modules record at the default level without a folder. Their output rate stays the
# recording's (the trace's header says it): the Linux replay sets it from the header, the Windows
# one leaves the module's settings, the user's registry, alone.
for value in TraceLevel TraceFolder; do wine reg delete "$key" /v "$value" /f >/dev/null; done
trace=$(ls -S "$work/traces"/*.txt 2>/dev/null | head -n 1)
if [[ -z $trace ]]; then
  echo "cross replay: the 32-bit demo wrote no trace"
  exit 1
fi
echo "cross replay: $(basename "$trace"), $(grep -c '' "$trace") lines, $(sed -n 3p "$trace")"

failed=0
replay() {
  local name=$1
  shift
  local status=0
  "$@" >"$work/$name.out" 2>&1 </dev/null || status=$?
  # A Windows program's lines end in CR LF.
  if [[ $status == 0 ]] && tr -d '\r' <"$work/$name.out" | grep -qx identical; then
    echo "cross replay: $name: identical"
  else
    echo "cross replay: $name: exit $status, not identical:"
    tail -n 40 "$work/$name.out"
    failed=1
  fi
}
windows_trace=$(winepath -w "$trace")
replay win32 wine "$win32/kx4410_replay.exe" "$windows_trace"
replay win64 wine "$win64/kx4410_replay.exe" "$windows_trace"
replay linux "$linux/kx4410_replay" "$trace" --module "$linux/kx4410.so"
exit "$failed"

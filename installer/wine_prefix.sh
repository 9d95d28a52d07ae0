#!/bin/sh
# wine_prefix.sh PREFIXES NAME SCRIPT ARGS...: runs the check SCRIPT in a new 64-bit Wine prefix,
# PREFIXES/NAME, made for it alone, and ends that prefix's processes afterwards.
set -u
prefixes=$1 name=$2 script=$3
shift 3
export WINEPREFIX="$prefixes/$name" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
wineserver=$(command -v wineserver || ls /usr/lib/wine/wineserver 2>/dev/null || echo /usr/lib/wine/wineserver)
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
rm -rf "$WINEPREFIX"
mkdir -p "$prefixes"
# Everything goes to files: a Wine process that outlives its starter keeps any pipe it was given.
{
  wineboot -i &&
    # Windows are not managed under Xvfb; a crash prints instead of waiting in a dialog.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f &&
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
} >"$out" 2>"$err" </dev/null || {
  cat "$out" "$err"
  echo "could not make the prefix $WINEPREFIX" >&2
  exit 1
}
sh "$script" "$@" >"$out" 2>"$err" </dev/null
rc=$?
cat "$out"
cat "$err" >&2
if ! timeout 20 "$wineserver" -w </dev/null >/dev/null 2>&1; then
  "$wineserver" -k </dev/null >/dev/null 2>&1 || true
fi
exit "$rc"

#!/bin/sh
# check_in_use.sh INSTALLER HOLD_MODULE POINTER_SIZE DRIVE_PAGES: while another process holds the installed DLL
# of its bitness loaded, the silent uninstaller and installer both stop with their exit code and
# change nothing; once it has let go, both succeed.
set -u
here=$(dirname "$0")
. "$here/wine_registry.sh"
. "$here/installed_state.sh"
installer=$1 hold=$2 driver=$4
version=$(basename "$installer" | sed 's/^KX4410-\(.*\)-installer\.exe$/\1/')
if [ "$3" -eq 8 ]; then held="$win_folder64\\KX4410.DLL"; else held="$win_folder32\\KX4410.DLL"; fi
flag="$drive/kx4410-held"

add_other_module
run_installer 0 "$installer" /S
expect_installed "$version"

rm -f "$flag"
wine "$(winepath -w "$hold")" "$held" 'C:\kx4410-held' >"$drive/hold.log" 2>&1 </dev/null &
holder=$!
i=0
while [ ! -f "$flag" ] && [ "$i" -lt 300 ]; do
  sleep 0.1
  i=$((i + 1))
done
[ -f "$flag" ] || fail "the DLL was not loaded: $(cat "$drive/hold.log")"

run_uninstaller 4 /S
expect_installed "$version"
run_installer 4 "$installer" /S
expect_installed "$version"

rm -f "$flag"
wait "$holder" || fail "the holder failed"
run_installer 0 "$installer" /S
expect_installed "$version"
run_uninstaller 0 /S
expect_removed
remove_other_module
finish

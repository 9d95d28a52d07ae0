#!/bin/sh
# check_in_use_pages.sh INSTALLER HOLD_MODULE POINTER_SIZE DRIVE_PAGES SHOT_DIR: a user installs over
# a DLL that a host holds loaded and chooses to go on: the new file waits beside the old one for
# the restart, which the finish page asks for; registry and files agree before and after it.
set -u
here=$(dirname "$0")
. "$here/wine_registry.sh"
. "$here/installed_state.sh"
installer=$1 hold=$2 driver=$4 shots=$5
version=$(basename "$installer" | sed 's/^KX4410-\(.*\)-installer\.exe$/\1/')
name="KX-4410 $version"
if [ "$3" -eq 8 ]; then held_dir=$folder64 held="$win_folder64\\KX4410.DLL"; else held_dir=$folder32 held="$win_folder32\\KX4410.DLL"; fi
flag="$drive/kx4410-held"

rm -f "$shots"/in-use-*.png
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

# Ignore goes on; on the finish page the focus is on "Reboot now": down to "later", then Finish.
wine "$(winepath -w "$driver")" "$shots" "\"$(winepath -w "$installer")\"" \
  "Welcome to $name Setup|in-use-1-welcome|enter" \
  "The 64-bit DLL goes into|in-use-2-destination|enter" \
  "is in use|in-use-3-question|i" \
  "Installation Complete|in-use-4-progress|enter" \
  "must be restarted|in-use-5-finish|down,enter"
rc=$?
[ "$rc" -eq 0 ] || fail "the installer with its pages: exit code $rc, expected 0"
[ -s "$shots/in-use-5-finish.png" ] || fail "no screenshot of the finish page"

# Before the restart: the old file in use, the new one beside it, the move scheduled; the
# registrations name the path that the new file takes.
[ -f "$held_dir/KX4410.DLL" ] || fail "the DLL in use is gone"
[ -f "$held_dir/KX4410.DLL.new" ] || fail "no new DLL waits for the restart"
pending=$(wine reg query "$pending_key" /v PendingFileRenameOperations 2>/dev/null | tr -d '\r' | grep REG_)
printf '%s' "$pending" | grep -qi 'KX4410.DLL.new' || fail "nothing is scheduled for the restart: '$pending'"
expect_classes 32 "$win_folder32\\KX4410.DLL"
expect_classes 64 "$win_folder64\\KX4410.DLL"
expect_value "$uninstall_key" DisplayVersion 64 "$version"

rm -f "$flag"
wait "$holder" || fail "the holder failed"
# A restart as Wine does it, which carries out the scheduled moves.
wineboot -r >/dev/null 2>&1 </dev/null
[ -f "$held_dir/KX4410.DLL.new" ] && fail "the new DLL still waits after the restart"
expect_installed "$version"
run_uninstaller 0 /S
expect_removed
remove_other_module
finish

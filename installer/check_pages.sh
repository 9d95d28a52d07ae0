#!/bin/sh
# check_pages.sh INSTALLER DRIVE_PAGES SHOT_DIR: the installer and the uninstaller with their pages,
# answered from the keyboard, each page photographed into SHOT_DIR.
set -u
here=$(dirname "$0")
. "$here/wine_registry.sh"
. "$here/installed_state.sh"
installer=$1 driver=$2 shots=$3
version=$(basename "$installer" | sed 's/^KX4410-\(.*\)-installer\.exe$/\1/')
name="KX-4410 $version"

# drive EXPECTED_EXIT COMMAND_LINE STEP...
drive() {
  drive_expected=$1
  shift
  wine "$(winepath -w "$driver")" "$shots" "$@"
  rc=$?
  [ "$rc" -eq "$drive_expected" ] || fail "the pages of $1: exit code $rc, expected $drive_expected"
}

rm -f "$shots"/install-*.png "$shots"/uninstall-*.png
add_other_module
drive 0 "\"$(winepath -w "$installer")\"" \
  "Welcome to $name Setup|install-1-welcome|enter" \
  "The 64-bit DLL goes into the 64-bit program files folder|install-2-destination|enter" \
  "Installation Complete|install-3-progress|enter" \
  "Completing $name Setup|install-4-finish|enter"
expect_installed "$version"

# The installed uninstaller run in place of a copy, so that its pages belong to this process.
cp "$folder32/Uninstall.exe" "$drive/kx4410-uninstall.exe"
drive 0 "C:\\kx4410-uninstall.exe _?=$win_folder32" \
  "Remove $name from your computer|uninstall-1-confirm|enter" \
  "Uninstallation Complete|uninstall-2-progress|enter" \
  "Completing $name Uninstall|uninstall-3-finish|enter"
rm -f "$drive/kx4410-uninstall.exe"
expect_removed

for page in install-1-welcome install-2-destination install-3-progress install-4-finish \
            uninstall-1-confirm uninstall-2-progress uninstall-3-finish; do
  [ -s "$shots/$page.png" ] || fail "no screenshot of $page"
done
remove_other_module
finish

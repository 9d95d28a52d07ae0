#!/bin/sh
# check_installer.sh INSTALLER OLDER_INSTALLER DRIVE_PAGES: silent installations as users run them: into a
# machine without the module, over itself, over an older version and under a newer one (refused),
# and the silent uninstallations, after which only the host's other modules are left.
set -u
here=$(dirname "$0")
. "$here/wine_registry.sh"
. "$here/installed_state.sh"
installer=$1 older=$2 driver=$3
version=$(basename "$installer" | sed 's/^KX4410-\(.*\)-installer\.exe$/\1/')

add_other_module
run_installer 0 "$installer" /S
expect_installed "$version"
run_installer 0 "$installer" /S
expect_installed "$version"
# An older version over a newer one: refused, nothing changed.
run_installer 3 "$older" /S
expect_installed "$version"
run_uninstaller 0 /S
expect_removed

run_installer 0 "$older" /S
expect_installed 1.0.0
run_installer 0 "$installer" /S
expect_installed "$version"

# Over an installation by the first installers, whose entry is in the 32-bit view only and names
# no folder: that entry goes, one takes its place in the machine's view.
wine reg delete "$uninstall_key" /f /reg:64 >/dev/null 2>&1
wine reg add "$uninstall_key" /v DisplayName /d KX-4410 /f /reg:32 >/dev/null 2>&1
wine reg add "$uninstall_key" /v DisplayVersion /d 1.2.1.0 /f /reg:32 >/dev/null 2>&1
wine reg add "$uninstall_key" /v UninstallString /d "\"$win_folder32\\Uninstall.exe\"" /f /reg:32 >/dev/null 2>&1
expect_value "$uninstall_key" UninstallString 32 "\"$win_folder32\\Uninstall.exe\""
run_installer 0 "$installer" /S
expect_installed "$version"

# As a user runs it: it copies itself away and returns at once; it is done when the folder is gone.
wine 'C:\Program Files (x86)\KX4410\Uninstall.exe' /S || fail "the uninstaller failed to start"
i=0
while [ -d "$folder32" ] && [ "$i" -lt 600 ]; do
  sleep 0.1
  i=$((i + 1))
done
expect_removed
remove_other_module
finish

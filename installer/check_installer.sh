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

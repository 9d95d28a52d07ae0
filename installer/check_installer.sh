#!/bin/sh
# check_installer.sh INSTALLER: a silent installation as a user runs it, the host's list and the
# registrations checked, then the silent uninstallation, after which nothing of ours is left.
set -u
. "$(dirname "$0")/wine_registry.sh"
drive=$WINEPREFIX/drive_c
folder32="$drive/Program Files (x86)/KX4410"
folder64="$drive/Program Files/KX4410"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KX4410'

remove_other_module
add_other_module
wine "$(winepath -w "$1")" /S || fail "the installer failed"
[ -f "$folder32/KX4410.DLL" ] || fail "no 32-bit DLL in $folder32"
[ -f "$folder64/KX4410.DLL" ] || fail "no 64-bit DLL in $folder64"
[ -f "$folder32/Uninstall.exe" ] || fail "no uninstaller in $folder32"
expect_classes 32 'C:\Program Files (x86)\KX4410\KX4410.DLL'
expect_classes 64 'C:\Program Files\KX4410\KX4410.DLL'
expect_shared
expect_other_module
expect_value "$uninstall_key" UninstallString 32 '"C:\Program Files (x86)\KX4410\Uninstall.exe"'

# The uninstaller copies itself elsewhere and returns at once; it is done when the folder is gone.
wine 'C:\Program Files (x86)\KX4410\Uninstall.exe' /S || fail "the uninstaller failed to start"
i=0
while [ -d "$folder32" ] && [ "$i" -lt 600 ]; do
  sleep 0.1
  i=$((i + 1))
done
[ -d "$folder32" ] && fail "$folder32 is still there"
[ -d "$folder64" ] && fail "$folder64 is still there"
expect_no_classes 32
expect_no_classes 64
expect_no_shared
expect_no_key "$uninstall_key" 32
expect_other_module
remove_other_module
finish

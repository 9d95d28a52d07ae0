# Shell functions that check a whole installation, on top of wine_registry.sh.
drive=$WINEPREFIX/drive_c
folder32="$drive/Program Files (x86)/KX4410"
folder64="$drive/Program Files/KX4410"
win_folder32='C:\Program Files (x86)\KX4410'
win_folder64='C:\Program Files\KX4410'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KX4410'
pending_key='HKLM\System\CurrentControlSet\Control\Session Manager'

# expect_files DIR NAME...: the folder holds exactly these files.
expect_files() {
  dir=$1
  shift
  got=$(ls -A "$dir" 2>/dev/null | tr '\n' ' ')
  want=$(printf '%s ' "$@")
  [ "$got" = "$want" ] || fail "$dir holds [$got], expected [$want]"
}

# expect_installed VERSION: the files, both bitnesses' registrations, the host's list and one
# complete uninstall entry, in the 64-bit view.
expect_installed() {
  expect_files "$folder32" KX4410.DLL Uninstall.exe
  expect_files "$folder64" KX4410.DLL
  expect_classes 32 "$win_folder32\\KX4410.DLL"
  expect_classes 64 "$win_folder64\\KX4410.DLL"
  expect_shared
  expect_other_module
  expect_value "$uninstall_key" DisplayName 64 "KX-4410"
  expect_value "$uninstall_key" DisplayVersion 64 "$1"
  expect_value "$uninstall_key" Publisher 64 "Vortan"
  expect_value "$uninstall_key" DisplayIcon 64 "\"$win_folder32\\Uninstall.exe\",0"
  expect_value "$uninstall_key" InstallLocation 64 "$win_folder32"
  expect_value "$uninstall_key" UninstallString 64 "\"$win_folder32\\Uninstall.exe\""
  expect_value "$uninstall_key" QuietUninstallString 64 "\"$win_folder32\\Uninstall.exe\" /S"
  [ -z "$(value "$uninstall_key" URLInfoAbout 64)" ] || fail "the entry names a web address"
  # The files' size in KiB, within reason for two DLLs and the uninstaller.
  size=$(dword "$uninstall_key" EstimatedSize 64)
  kib=$(( ($(stat -c %s "$folder32/KX4410.DLL") + $(stat -c %s "$folder64/KX4410.DLL") +
           $(stat -c %s "$folder32/Uninstall.exe")) / 1024 ))
  if [ -z "$size" ] || [ "$size" -lt $((kib - 4)) ] || [ "$size" -gt $((kib + 4)) ]; then
    fail "EstimatedSize is '$size' KiB, the files have $kib KiB"
  fi
  # One entry: none in the view of 32-bit programs beside it.
  expect_no_key "$uninstall_key" 32
  expect_nothing_pending
}

# Nothing of ours left, and the other module's entry untouched.
expect_removed() {
  [ -d "$folder32" ] && fail "$folder32 is still there"
  [ -d "$folder64" ] && fail "$folder64 is still there"
  expect_no_classes 32
  expect_no_classes 64
  expect_no_shared
  expect_no_key "$uninstall_key" 32
  expect_no_key "$uninstall_key" 64
  expect_other_module
  expect_nothing_pending
}

# None of our files scheduled to be replaced or removed at restart. (The uninstaller run as a user
# runs it leaves its temporary copy of itself to the restart: that one is not ours to judge.)
expect_nothing_pending() {
  pending=$(wine reg query "$pending_key" /v PendingFileRenameOperations 2>/dev/null | tr -d '\r' | grep REG_)
  if printf '%s' "$pending" | grep -qi kx4410; then
    fail "files are scheduled for the next restart: $pending"
  fi
}

# (sh has no locals: these names are the function's own.)
run_installer() {
  run_expected=$1 run_file=$2
  shift 2
  wine "$(winepath -w "$run_file")" "$@"
  rc=$?
  [ "$rc" -eq "$run_expected" ] || fail "$(basename "$run_file") $*: exit code $rc, expected $run_expected"
}

# run_uninstaller EXPECTED_EXIT ARGS...: the installed uninstaller, run so that its exit code is
# its own: a copy in another folder, told where the installation is (else it copies itself away
# and returns at once). Started by the page driver ($driver), which passes the command line as it
# is: _?= takes the rest of the line, spaces and all, and a quote would become part of the path.
run_uninstaller() {
  run_expected=$1
  shift
  copy="$drive/kx4410-uninstall.exe"
  cp "$folder32/Uninstall.exe" "$copy" || { fail "no uninstaller"; return; }
  wine "$(winepath -w "$driver")" /tmp "C:\kx4410-uninstall.exe $* _?=$win_folder32"
  rc=$?
  rm -f "$copy"
  [ "$rc" -eq "$run_expected" ] || fail "the uninstaller $*: exit code $rc, expected $run_expected"
}

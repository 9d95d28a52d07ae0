# Shell functions for the registration checks; WINEPREFIX and Wine's other variables are set.
# Views: 32 or 64 (the registry views of 32- and 64-bit programs).

main_clsid='{26E374BD-F447-4cbc-BFA9-D02257E8F3C0}'
bank_clsid='{1CC1A9D4-CB53-4048-B983-CEED56D3E77F}'
page_clsid='{68118B24-BC33-4b90-B694-5F8A6827DB30}'
type_library='HKCR\TypeLib\{E66C1274-A707-4990-AE57-8F6741030C3C}\1.0'
other_module='HKCR\CakewalkControlSurfaces\{0D15EA5E-0000-4000-8000-00000000C0DE}'
failures=0

fail() {
  printf 'FAIL: %s\n' "$*" >&2
  failures=$((failures + 1))
}

# value KEY NAME VIEW: the value's data ("" names the default value), empty when missing.
value() {
  if [ -z "$2" ]; then
    out=$(wine reg query "$1" /ve "/reg:$3" 2>/dev/null | tr -d '\r')
  else
    out=$(wine reg query "$1" /v "$2" "/reg:$3" 2>/dev/null | tr -d '\r')
  fi
  printf '%s\n' "$out" | sed -n 's/^ *[^ ].*REG_SZ *//p' | head -n 1
}

# dword KEY NAME VIEW: a REG_DWORD value in decimal, empty when missing.
dword() {
  hex=$(wine reg query "$1" /v "$2" "/reg:$3" 2>/dev/null | tr -d '\r' | sed -n 's/^ *[^ ].*REG_DWORD *0x//p' | head -n 1)
  [ -n "$hex" ] && printf '%d\n' "0x$hex"
}

expect_value() {  # KEY NAME VIEW EXPECTED
  got=$(value "$1" "$2" "$3")
  [ "$got" = "$4" ] || fail "$1 [$2] (view $3): '$got', expected '$4'"
}

has_key() { wine reg query "$1" "/reg:$2" >/dev/null 2>&1; }

expect_key() { has_key "$1" "$2" || fail "$1 (view $2) is missing"; }
expect_no_key() { if has_key "$1" "$2"; then fail "$1 (view $2) is still there"; fi; }

# expect_classes VIEW DLL: the three classes of one build, registered in its own view.
expect_classes() {
  expect_value "HKCR\\CLSID\\$main_clsid\\InprocServer32" "" "$1" "$2"
  expect_value "HKCR\\CLSID\\$bank_clsid\\InprocServer32" "" "$1" "$2"
  expect_value "HKCR\\CLSID\\$page_clsid\\InprocServer32" "" "$1" "$2"
  expect_value "HKCR\\CLSID\\$page_clsid\\InprocServer32" ThreadingModel "$1" both
  expect_value "$type_library\\0\\win$1" "" "$1" "$2"
}

expect_no_classes() {  # VIEW
  for clsid in "$main_clsid" "$bank_clsid" "$page_clsid"; do expect_no_key "HKCR\\CLSID\\$clsid" "$1"; done
  expect_no_key "$type_library\\0\\win$1" "$1"
}

# The keys both builds share: the host's list and the page's ProgIDs.
expect_shared() {
  for view in 32 64; do
    expect_value "HKCR\\CakewalkControlSurfaces\\$main_clsid" Description $view "Vortan KX-4410"
    expect_value "HKCR\\CakewalkControlSurfaces\\$bank_clsid" Description $view "Vortan KB-8"
    expect_value 'HKCR\KX4410.ControlSurfacePropPage\CLSID' "" $view "$page_clsid"
    expect_value 'HKCR\KX4410.ControlSurfacePropPage.1\CLSID' "" $view "$page_clsid"
  done
}

expect_no_shared() {
  for view in 32 64; do
    expect_no_key "HKCR\\CakewalkControlSurfaces\\$main_clsid" $view
    expect_no_key "HKCR\\CakewalkControlSurfaces\\$bank_clsid" $view
    expect_no_key 'HKCR\KX4410.ControlSurfacePropPage' $view
    expect_no_key 'HKCR\KX4410.ControlSurfacePropPage.1' $view
    expect_no_key "$type_library" $view
  done
}

add_other_module() {
  wine reg add "$other_module" /v Description /d "Another Surface" /f >/dev/null 2>&1 || fail "cannot add $other_module"
}

# Other modules' entries in the host's list survive everything we do.
expect_other_module() {
  for view in 32 64; do expect_value "$other_module" Description $view "Another Surface"; done
}

remove_other_module() { wine reg delete "$other_module" /f >/dev/null 2>&1 || true; }

finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures checks failed" >&2
    exit 1
  fi
  echo "all checks passed"
}

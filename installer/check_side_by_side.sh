#!/bin/sh
# check_side_by_side.sh DLL32 DLL64: both builds registered with regsvr32 in one Wine prefix, then
# unregistered one after the other; each unregistration leaves what the other build still uses.
set -u
. "$(dirname "$0")/wine_registry.sh"
dll32=$(winepath -w "$1")
dll64=$(winepath -w "$2")

remove_other_module
add_other_module
wine regsvr32 /s "$dll32" || fail "regsvr32 $dll32"
wine regsvr32 /s "$dll64" || fail "regsvr32 $dll64"
expect_classes 32 "$dll32"
expect_classes 64 "$dll64"
expect_shared
expect_value "$type_library" "" 32 "KX4410 1.0 Type Library"

wine regsvr32 /u /s "$dll32" || fail "regsvr32 /u $dll32"
expect_no_classes 32
expect_classes 64 "$dll64"
expect_shared

wine regsvr32 /u /s "$dll64" || fail "regsvr32 /u $dll64"
expect_no_classes 64
expect_no_shared
expect_key 'HKCR\CLSID' 32
expect_key 'HKCR\CLSID' 64
expect_other_module
remove_other_module
finish

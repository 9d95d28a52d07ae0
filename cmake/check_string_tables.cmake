# cmake -DRC=kx4410.rc -DTABLE=string_table_data.h -P check_string_tables.cmake
# The DLL loads its strings from the resource script, the Linux module from the built-in
# table; both must say the same.
cmake_minimum_required(VERSION 3.25)
file(READ ${RC} rc_text)
file(READ ${TABLE} table_text)

# From STRINGTABLE to the first END on a line of its own: other resources may follow.
string(FIND "${rc_text}" "STRINGTABLE" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${RC} has no STRINGTABLE")
endif()
string(SUBSTRING "${rc_text}" ${start} -1 rc_block)
string(REGEX MATCH "\nEND[ \t\r]*(\n|$)" end_line "${rc_block}")
string(FIND "${rc_block}" "${end_line}" end)
string(SUBSTRING "${rc_block}" 0 ${end} rc_block)
string(REGEX MATCHALL "[0-9]+[ \t]+\"[^\"]*\"" rc_rows "${rc_block}")
set(rc_strings "")
foreach(row IN LISTS rc_rows)
  string(REGEX REPLACE "^([0-9]+)[ \t]+\"([^\"]*)\"$" "\\1=\\2" row "${row}")
  list(APPEND rc_strings "${row}")
endforeach()

string(REGEX MATCHALL "\\{[0-9]+, *\"[^\"]*\"\\}" table_rows "${table_text}")
set(table_strings "")
foreach(row IN LISTS table_rows)
  string(REGEX REPLACE "^\\{([0-9]+), *\"([^\"]*)\"\\}$" "\\1=\\2" row "${row}")
  list(APPEND table_strings "${row}")
endforeach()

list(SORT rc_strings)
list(SORT table_strings)
if(NOT rc_strings OR NOT rc_strings STREQUAL table_strings)
  message(FATAL_ERROR "string tables differ:\n  ${RC}: ${rc_strings}\n  ${TABLE}: ${table_strings}")
endif()
message(STATUS "${rc_strings}")

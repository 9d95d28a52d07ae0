#!/bin/sh
# wine-run.sh COMMAND...: runs a Windows program of a cross build under Wine (the emulator).
# Now and then (about once in a thousand runs here) the Wine process of a test program dies by
# SIGSEGV while the program exits, after it has reported. A crash of the program itself never
# looks like that: Wine reports it with the exception's code. Only that case is run again, once,
# and said so; only the output of the final run is passed on, so test discovery lists no test twice.
# Rarer still, Wine fails to start the program at all: its launcher then writes "ShellExecuteEx
# failed" to stdout and the program writes nothing. That too is run again, once.
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2; do
  "$@" >"$out" 2>"$err" </dev/null
  rc=$?
  if [ "$rc" -eq 139 ]; then
    echo "wine-run: Wine died by SIGSEGV (run $attempt of 2): $*" >&2
  elif [ "$rc" -ne 0 ] && grep -q "ShellExecuteEx failed" "$out" "$err" &&
       ! grep -v -e "^Application could not be started" -e "^ShellExecuteEx failed" -e "^[[:space:]]*$" "$out" >/dev/null; then
    echo "wine-run: Wine did not start the program (run $attempt of 2): $*" >&2
  else
    break
  fi
done
cat "$out"
cat "$err" >&2
exit "$rc"

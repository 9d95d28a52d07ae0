#!/bin/sh
# wine-run.sh COMMAND...: runs a Windows program of a cross build under Wine (the emulator).
# Now and then (about once in a thousand runs here) the Wine process of a test program dies by
# SIGSEGV while the program exits, after it has reported. A crash of the program itself never
# looks like that: Wine reports it with the exception's code. Only that case is run again, once,
# and said so; only the output of the final run is passed on, so test discovery lists no test twice.
# Rarer still, Wine fails to start the program at all ("ShellExecuteEx failed", nothing written
# by the program): that too is run again, once.
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2; do
  "$@" >"$out" 2>"$err" </dev/null
  rc=$?
  if [ "$rc" -eq 139 ]; then
    echo "wine-run: Wine died by SIGSEGV (run $attempt of 2): $*" >&2
  elif [ "$rc" -ne 0 ] && [ ! -s "$out" ] && grep -q "ShellExecuteEx failed" "$err"; then
    echo "wine-run: Wine did not start the program (run $attempt of 2): $*" >&2
  else
    break
  fi
done
cat "$out"
cat "$err" >&2
exit "$rc"

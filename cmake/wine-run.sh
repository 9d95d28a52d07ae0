#!/bin/sh
# wine-run.sh COMMAND...: runs a Windows program of a cross build under Wine (the emulator).
# Now and then (about once in a thousand runs here) the Wine process of a test program dies by
# SIGSEGV while the program exits, after it has reported. A crash of the program itself never
# looks like that: Wine reports it with the exception's code. Only that case is run again, once,
# and said so; only the output of the final run is passed on, so test discovery lists no test twice.
# Rarer still, Wine fails to run the program at all: its launcher writes "ShellExecuteEx failed" to
# stdout, or its client loses the wineserver ("wine client error" on stderr, seen when the server
# was ending just as the program started), and the program writes nothing. That too is run again,
# once.
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
wine_did_not_run_it() {
  grep -q -e "ShellExecuteEx failed" -e "wine client error" "$out" "$err" &&
    ! grep -v -e "^Application could not be started" -e "^ShellExecuteEx failed" -e "^[[:space:]]*$" "$out" >/dev/null
}
for attempt in 1 2; do
  "$@" >"$out" 2>"$err" </dev/null
  rc=$?
  if [ "$rc" -eq 139 ]; then
    echo "wine-run: Wine died by SIGSEGV (run $attempt of 2): $*" >&2
  elif [ "$rc" -ne 0 ] && wine_did_not_run_it; then
    echo "wine-run: Wine did not run the program (run $attempt of 2): $*" >&2
  else
    break
  fi
done
cat "$out"
cat "$err" >&2
exit "$rc"

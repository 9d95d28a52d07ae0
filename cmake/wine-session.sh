#!/bin/sh
# wine-session.sh start PREFIX HOLD_EXE WINESERVER | stop PREFIX - WINESERVER
# Keeps one Wine process alive in PREFIX between start and stop (a ctest fixture).
set -eu
action=$1 prefix=$2 hold=$3 wineserver=$4
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
pidfile="$prefix/hold.pid"
readyfile="$prefix/hold.out"

stop_hold() {
  if [ -f "$pidfile" ]; then
    kill "$(cat "$pidfile")" 2>/dev/null || true
    rm -f "$pidfile"
  fi
}

case "$action" in
  start)
    stop_hold
    rm -f "$readyfile"
    # Bounded, so that an interrupted run leaves nothing behind for long; its output goes
    # to a file so that nothing it starts holds the caller's pipe.
    timeout 7200 wine "$hold" </dev/null >"$readyfile" 2>/dev/null &
    echo $! >"$pidfile"
    i=0
    until grep -q ready "$readyfile" 2>/dev/null; do
      if ! kill -0 "$(cat "$pidfile")" 2>/dev/null; then
        echo "the Wine session process ended before it was ready" >&2
        exit 1
      fi
      i=$((i + 1))
      if [ "$i" -gt 600 ]; then
        echo "the Wine session process was not ready after 60 s" >&2
        stop_hold
        exit 1
      fi
      sleep 0.1
    done
    ;;
  stop)
    stop_hold
    # Let the server save the registry and end, so that no process outlives the run; what
    # is left after a while (a debugger of a test that timed out) belongs to this prefix.
    if ! timeout 10 "$wineserver" -w </dev/null >/dev/null 2>&1; then
      "$wineserver" -k </dev/null >/dev/null 2>&1 || true
    fi
    ;;
  *)
    echo "usage: $0 start|stop PREFIX HOLD_EXE WINESERVER" >&2
    exit 2
    ;;
esac

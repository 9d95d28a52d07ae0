#!/usr/bin/env bash
# A short soak (every host thread at once) writes a full trace at its end; replaying it against
# the same build plays each recorded thread on a thread of its own. The full level lets one host
# call in at a time and records when units are made and let go, so the run comes back exactly:
# identical, with no input overlapping another. BIN is the build's program folder; SECONDS the
# soak's length (3 by default).
set -euo pipefail
bin=$1
seconds=${2:-3}
traces=$(mktemp -d)
trap 'rm -rf "$traces"' EXIT
KX4410_WIRE_BYTES_PER_SECOND=0 KX4410_TRACE_LEVEL=2 KX4410_TRACE_FOLDER="$traces" \
  "$bin/kx4410_soak" "$seconds" --fit-trace
# The last save, at the end of the run: it has the whole run, from the first Connect on.
trace=$(ls -t "$traces"/*.txt | head -n 1)
grep -q '^events [0-9]* first 0 dropped 0$' "$trace"
status=0
"$bin/kx4410_replay" "$trace" >"$traces/replay.out" || status=$?
cut -c1-300 "$traces/replay.out"
[[ $status == 0 ]]
grep -Eq '^note: played on [4-9] threads' "$traces/replay.out"
grep -q '; 0 inputs overlapped' "$traces/replay.out"
grep -qx 'identical' "$traces/replay.out"

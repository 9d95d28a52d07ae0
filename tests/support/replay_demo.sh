#!/usr/bin/env bash
# The demo writes full traces; replaying the last against the same build says identical, and the
# same trace with one output byte changed names that event; so does a paced run, whose trace keeps
# the clock's readings. BIN is the build's program folder.
set -euo pipefail
bin=$1
traces=$(mktemp -d)
trap 'rm -rf "$traces"' EXIT
# The limit lifted: a paced run replays only as fast as the wire.
KX4410_WIRE_BYTES_PER_SECOND=0 KX4410_TRACE_LEVEL=2 KX4410_TRACE_FOLDER="$traces" "$bin/kx4410_demo" >/dev/null
trace=$(ls -S "$traces"/*.txt | head -n 1)
"$bin/kx4410_replay" "$trace" | tee "$traces/replay.out"
grep -qx identical "$traces/replay.out"

# The first motor position the module sent after the first fader move, its last digit changed.
line=$(grep -m 1 -n ' midi-out r=00000000 BF 4' "$trace" | cut -d: -f1)
sequence=$(sed -n "${line}p" "$trace" | cut -d' ' -f2)
sed -i "${line}s/.\$/$(sed -n "${line}p" "$trace" | grep -q '0$' && echo 1 || echo 0)/" "$trace"
status=0
"$bin/kx4410_replay" "$trace" >"$traces/edited.out" || status=$?
cat "$traces/edited.out"
[[ $status == 1 ]]
grep -q "^divergence at event $sequence," "$traces/edited.out"

# Paced as on real hardware: the module under replay keeps the trace's time, so the display lines
# held back for the link go when they went, and the replay is exact.
paced="$traces/paced"
mkdir "$paced"
KX4410_WIRE_BYTES_PER_SECOND=3125 KX4410_TRACE_LEVEL=2 KX4410_TRACE_FOLDER="$paced" "$bin/kx4410_demo" >/dev/null
trace=$(ls -S "$paced"/*.txt | head -n 1)
grep -q '^wire 3125$' "$trace"
"$bin/kx4410_replay" "$trace" | tee "$traces/paced.out"
grep -qx identical "$traces/paced.out"
! grep -q 'recorded with the output paced' "$traces/paced.out"

# Without the clock's readings the same trace replays on the replay's own time, and a held line
# goes at another moment.
readings=$(grep -c ' clock now=' "$trace")
[[ $readings -gt 0 ]]
total=$(sed -n 's/^events \([0-9]*\) .*/\1/p' "$trace")
grep -v ' clock now=' "$trace" | sed "s/^events $total /events $((total - readings)) /" >"$paced/untimed.txt"
status=0
"$bin/kx4410_replay" "$paced/untimed.txt" >"$traces/untimed.out" || status=$?
cat "$traces/untimed.out"
[[ $status == 1 ]]
grep -q 'recorded with the output paced' "$traces/untimed.out"

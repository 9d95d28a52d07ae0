#!/usr/bin/env bash
# The demo writes full traces; replaying the last against the same build says identical, and the
# same trace with one output byte changed names that event. BIN is the build's program folder.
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

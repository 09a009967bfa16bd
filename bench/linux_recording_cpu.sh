#!/usr/bin/env bash
# CPU that dirudo-listen uses while it records both tracks on the real
# desktop's sound side: a PulseAudio daemon of its own (a null sink as the
# default output, a sine source as the default input), a tone played into
# the output, and a stand-in named "zoom" capturing the microphone, so that
# dirudo-listen --auto-record detects a meeting and records it; a bare X
# server grants Screen Recording.
#
#   bench/linux_recording_cpu.sh [BUILD_DIR] [SECONDS]
#
# Prints the share of one core that dirudo-listen used over SECONDS
# (default 10) of recording, from utime+stime in /proc/PID/stat.
set -euo pipefail
build=$(realpath "${1:-build}")
seconds=${2:-10}
for program in pulseaudio pactl; do
  command -v "$program" >/dev/null || { echo "missing $program: install pulseaudio pulseaudio-utils" >&2; exit 1; }
done
for file in "$build/dirudo-listen" "$build/tests/linux/dirudo_test_stream" "$build/tests/linux/dirudo_test_tone"; do
  [ -x "$file" ] || { echo "missing $file: build the project first" >&2; exit 1; }
done

dir=$(mktemp -d /tmp/dirudo-bench-XXXXXX)
pids=()
finish() {
  # Ends what this script started, by process ID, newest first.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$dir"
}
trap finish EXIT

# Recording needs Screen Recording, which an X server that gives images
# grants: a bare one of its own, on a display it picks.
command -v Xvfb >/dev/null || { echo "missing Xvfb: install xvfb" >&2; exit 1; }
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do grep -q . "$dir/display" && break; sleep 0.1; done
grep -q . "$dir/display" || { echo "Xvfb did not start: $(cat "$dir/xvfb.log")" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$dir/display")
unset DBUS_SESSION_BUS_ADDRESS

export XDG_RUNTIME_DIR=$dir HOME=$dir PULSE_SERVER=unix:$dir/pulse/native
cat > "$dir/server.pa" <<'PA'
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=out
load-module module-sine-source source_name=mic frequency=440
set-default-sink out
set-default-source mic
PA
pulseaudio -n -F "$dir/server.pa" --exit-idle-time=-1 --daemonize=no --use-pid-file=no \
  --log-target=file:"$dir/pulse.log" &
pids+=($!)
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null || { echo "PulseAudio did not start: $(cat "$dir/pulse.log")" >&2; exit 1; }

"$build/tests/linux/dirudo_test_tone" 1000 >/dev/null &
pids+=($!)
cp "$build/tests/linux/dirudo_test_stream" "$dir/zoom"
"$dir/zoom" --record >/dev/null &
pids+=($!)

mkdir -p "$dir/rec"
DIRUDO_PLATFORM=linux "$build/dirudo-listen" --json --auto-record --output-dir "$dir/rec" \
  >"$dir/events" 2>"$dir/listen.err" &
listen=$!
pids+=($listen)
for _ in $(seq 300); do grep -q RecordingStarted "$dir/events" && break; sleep 0.1; done
grep -q RecordingStarted "$dir/events" || {
  echo "no recording started: $(cat "$dir/events" "$dir/listen.err")" >&2; exit 1; }

ticks() { awk '{ print $14 + $15 }' "/proc/$listen/stat"; }
hz=$(getconf CLK_TCK)
start_ticks=$(ticks); start_ns=$(date +%s%N)
sleep "$seconds"
end_ticks=$(ticks); end_ns=$(date +%s%N)
awk -v t=$((end_ticks - start_ticks)) -v hz="$hz" -v ns=$((end_ns - start_ns)) 'BEGIN {
  printf "dirudo-listen recording both tracks: %.2f %% of one core (%d ticks in %.1f s)\n",
         100 * t / hz / (ns / 1e9), t, ns / 1e9 }'

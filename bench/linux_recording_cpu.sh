#!/usr/bin/env bash
# CPU that dirudo-listen uses while it records both tracks on the real
# desktop's sound side: a sound server of its own (a null sink as the default
# output, a tone as the default input), a tone played into the output, and a
# stand-in named "zoom" capturing the microphone, so that dirudo-listen
# --auto-record detects a meeting and records it; a bare X server grants
# Screen Recording.
#
#   bench/linux_recording_cpu.sh [--server pulseaudio|pipewire] [--player-latency-ms MS]
#                                [BUILD_DIR] [SECONDS]
#
# --server picks the sound server (PulseAudio unless given; PipeWire runs
# with wireplumber and pipewire-pulse on a session bus of its own).
# --player-latency-ms is the playing tone's buffer (50 unless given), which
# sets how often the output is rendered and so how often its monitor
# delivers.
#
# Prints the share of one core that dirudo-listen used over SECONDS
# (default 10) of recording, from utime+stime in /proc/PID/stat, and each
# thread's CPU time from /proc/PID/task/TID/schedstat with its count of
# context switches (wake-ups).
set -euo pipefail
server=pulseaudio
player_latency_ms=50
positional=()
while [ $# -gt 0 ]; do
  case "$1" in
    --server) server=$2; shift 2 ;;
    --server=*) server=${1#*=}; shift ;;
    --player-latency-ms) player_latency_ms=$2; shift 2 ;;
    --player-latency-ms=*) player_latency_ms=${1#*=}; shift ;;
    -*) echo "unknown option: $1" >&2; exit 2 ;;
    *) positional+=("$1"); shift ;;
  esac
done
build=$(realpath "${positional[0]:-build}")
seconds=${positional[1]:-10}
for file in "$build/dirudo-listen" "$build/tests/linux/dirudo_test_stream" "$build/tests/linux/dirudo_test_tone"; do
  [ -x "$file" ] || { echo "missing $file: build the project first" >&2; exit 1; }
done
source "$(dirname "$0")/sound_server.sh"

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

start_sound_server "$server" "$dir"
export XDG_RUNTIME_DIR=$dir HOME=$dir

"$build/tests/linux/dirudo_test_tone" 1000 "" "$player_latency_ms" >/dev/null &
pids+=($!)
if [ -n "$mic_player_sink" ]; then
  "$build/tests/linux/dirudo_test_tone" 440 "$mic_player_sink" "$player_latency_ms" >/dev/null &
  pids+=($!)
fi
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

# Per thread: ID, name, CPU nanoseconds, context switches.
threads() {
  for t in /proc/"$listen"/task/*; do
    echo "${t##*/} $(tr ' ' _ <"$t/comm") $(cut -d' ' -f1,3 "$t/schedstat")"
  done | sort
}
ticks() { sed 's/^.*) //' "/proc/$listen/stat" | awk '{ print $12 + $13 }'; }
hz=$(getconf CLK_TCK)
threads >"$dir/before"
start_ticks=$(ticks); start_ns=$(date +%s%N)
sleep "$seconds"
end_ticks=$(ticks); end_ns=$(date +%s%N)
threads >"$dir/after"
kill -0 "$listen" || { echo "dirudo-listen ended: $(cat "$dir/listen.err")" >&2; exit 1; }

join "$dir/before" "$dir/after" | awk -v s="$seconds" '
  { ms = ($6 - $3) / 1e6; wakes = ($7 - $4) / s
    if (ms >= 0.05) printf "  thread %s %s: %.1f ms, %.0f wake-ups/s\n", $1, $2, ms, wakes }'
awk -v t=$((end_ticks - start_ticks)) -v hz="$hz" -v ns=$((end_ns - start_ns)) \
    -v server="$server" -v latency="$player_latency_ms" 'BEGIN {
  printf "dirudo-listen recording both tracks on %s (player latency %d ms): %.2f %% of one core" \
         " (%d ticks in %.1f s)\n", server, latency, 100 * t / hz / (ns / 1e9), t, ns / 1e9 }'

#!/usr/bin/env bash
# The CPU that dirudo-listen uses on the linux backend while nothing happens:
# it idles against a sound server of its own for a while (60 s unless
# given), and the script reads its CPU time before and after
# (per thread from /proc/PID/task/TID/schedstat, and utime+stime). Goal: under 0.05 % of one core.
#   bench/linux_idle_cpu.sh [--server pulseaudio|pipewire] [seconds] [path/to/dirudo-listen]
# --server picks the sound server (PulseAudio unless given; PipeWire runs
# with wireplumber and pipewire-pulse on a session bus of its own).
set -euo pipefail
cd "$(dirname "$0")/.."
server=pulseaudio
positional=()
while [ $# -gt 0 ]; do
  case "$1" in
    --server) server=$2; shift 2 ;;
    --server=*) server=${1#*=}; shift ;;
    -*) echo "unknown option: $1" >&2; exit 2 ;;
    *) positional+=("$1"); shift ;;
  esac
done
seconds=${positional[0]:-60}
listen=${positional[1]:-build/dirudo-listen}
[ -x "$listen" ] || { echo "no $listen: build first" >&2; exit 1; }
source bench/sound_server.sh

dir=$(mktemp -d /tmp/dirudo-idle-XXXXXX)
pids=()
cleanup() {
  # Ends what this script started, by process ID, newest first.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$dir"
}
trap cleanup EXIT

unset DBUS_SESSION_BUS_ADDRESS
start_sound_server "$server" "$dir"

DIRUDO_PLATFORM=linux "$listen" >"$dir/listen.out" 2>"$dir/listen.err" &
listen_pid=$!
pids+=($listen_pid)
sleep 3  # past the start: connection made, mirror filled

# CPU time in nanoseconds per thread (/proc/PID/task/TID/schedstat), finer
# than the clock ticks of utime+stime (10 ms), which this idle load is a few
# of; both are printed.
threads() { for t in /proc/"$listen_pid"/task/*; do echo "${t##*/} $(cut -d' ' -f1 "$t/schedstat")"; done | sort; }
ticks() { sed 's/^.*) //' "/proc/$listen_pid/stat" | awk '{ print $12 + $13 }'; }
hz=$(getconf CLK_TCK)
threads >"$dir/before"
ticks_before=$(ticks)
start=$(date +%s.%N)
sleep "$seconds"
threads >"$dir/after"
ticks_after=$(ticks)
end=$(date +%s.%N)
kill -0 "$listen_pid" || { echo "dirudo-listen ended: $(cat "$dir/listen.err")" >&2; exit 1; }

join "$dir/before" "$dir/after" | awk -v s="$start" -v e="$end" -v tb="$ticks_before" \
    -v ta="$ticks_after" -v hz="$hz" -v main="$listen_pid" -v server="$server" '
  { ns = $3 - $2; total += ns
    printf "  thread %s%s: %.1f ms\n", $1, ($1 == main ? " (main)" : ""), ns / 1e6 }
  END {
    wall = e - s
    printf "dirudo-listen idle on the linux backend (%s) for %.1f s: %.1f ms CPU = %.4f %% of a core" \
           " (utime+stime: %d ticks = %.4f %%)\n", server, wall, total / 1e6, 100 * total / 1e9 / wall,
           ta - tb, 100 * (ta - tb) / hz / wall
  }'

#!/usr/bin/env bash
# The CPU that dirudo-listen uses on the linux backend while nothing happens:
# it idles against a PulseAudio server of its own for a while (60 s unless
# given), and the script reads its CPU time before and after
# (per thread from /proc/PID/task/TID/schedstat, and utime+stime). Goal: under 0.05 % of one core.
#   bench/linux_idle_cpu.sh [seconds] [path/to/dirudo-listen]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
listen=${2:-build/dirudo-listen}
[ -x "$listen" ] || { echo "no $listen: build first" >&2; exit 1; }
command -v pulseaudio >/dev/null || { echo "pulseaudio is missing (scripts/setup)" >&2; exit 1; }

dir=$(mktemp -d /tmp/dirudo-idle-XXXXXX)
server_pid=""
listen_pid=""
cleanup() {
  for pid in $listen_pid $server_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$dir"
}
trap cleanup EXIT

cat >"$dir/server.pa" <<'PA'
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=out
load-module module-sine-source source_name=mic frequency=440
set-default-sink out
set-default-source mic
PA
echo "autospawn = no" >"$dir/client.conf"
XDG_RUNTIME_DIR=$dir HOME=$dir PULSE_RUNTIME_PATH=$dir/pulse \
  pulseaudio -n -F "$dir/server.pa" --exit-idle-time=-1 --daemonize=no --use-pid-file=no \
  2>"$dir/server.log" &
server_pid=$!

export PULSE_SERVER=unix:$dir/pulse/native PULSE_CLIENTCONFIG=$dir/client.conf
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null || { echo "PulseAudio did not start: $(cat "$dir/server.log")" >&2; exit 1; }

DIRUDO_PLATFORM=linux "$listen" >"$dir/listen.out" 2>"$dir/listen.err" &
listen_pid=$!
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
    -v ta="$ticks_after" -v hz="$hz" -v main="$listen_pid" '
  { ns = $3 - $2; total += ns
    printf "  thread %s%s: %.1f ms\n", $1, ($1 == main ? " (main)" : ""), ns / 1e6 }
  END {
    wall = e - s
    printf "dirudo-listen idle on the linux backend for %.1f s: %.1f ms CPU = %.4f %% of a core" \
           " (utime+stime: %d ticks = %.4f %%)\n", wall, total / 1e6, 100 * total / 1e9 / wall,
           ta - tb, 100 * (ta - tb) / hz / wall
  }'

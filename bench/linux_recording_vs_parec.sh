#!/usr/bin/env bash
# What dirudo-listen --auto-record costs while it records a meeting, next to
# what the bare recording tools cost recording the same two sources in the
# same run: two `parec` processes, one on the default output's monitor and
# one on the default microphone, both mono float32, into RAM.
#
# The desktop is the script's own: a bare X server (Xvfb, which grants Screen
# Recording) with openbox on it, a sound server of its own (a null sink as the
# default output, a tone as the default input), a tone played into the
# output, and a stand-in named "zoom" holding the microphone open, so that
# dirudo-listen detects a meeting and records it.
#
#   bench/linux_recording_vs_parec.sh [--server pulseaudio|pipewire] [--runs N]
#                                     [--parec-latency-ms MS] [BUILD_DIR] [SECONDS]
#
# --server picks the sound server (PulseAudio unless given; PipeWire runs
# with wireplumber and pipewire-pulse on a session bus of its own).
# --runs repeats the measurement N times (1 unless given). The desktop, the
# tone and the stand-in stay up across runs; each run starts a fresh
# dirudo-listen and fresh parecs, so each run pays for its own detection and
# start and none inherits another's buffers.
# --parec-latency-ms is the fragment the parecs ask for (100 unless given, the
# tenth of a second dirudo-listen asks for its output track, so that both
# sides are asked to deliver as often; 0 leaves parec's default, the
# server's).
# BUILD_DIR is the build with dirudo-listen and the test helpers (build
# unless given); SECONDS is the measured window (20 unless given).
#
# Each run waits for dirudo-listen's RecordingStarted, starts the parecs,
# lets all three settle for a few seconds, then reads the CPU time of every
# thread of dirudo-listen and of both parecs (first field of
# /proc/PID/task/TID/schedstat, nanoseconds) before and after the same
# SECONDS, with wall time from $EPOCHREALTIME. It prints dirudo-listen's
# threads (CPU ms and wake-ups a second each), each parec, then:
#
#   dirudo-listen: 123.4 ms CPU over 20.0 s = 0.617 % of a core
#   parec x2: 56.7 ms CPU over 20.0 s = 0.284 % of a core
#   ratio dirudo-listen / parec: 2.18
#
# and with --runs above 1 the medians of both shares and of the ratio. Goal:
# ratio <= 1.0, dirudo-listen recording both tracks for no more CPU than the
# bare tools recording the same sources. Only the client processes are
# counted; the sound server's own work for either is not.
set -euo pipefail
server=pulseaudio
runs=1
parec_latency_ms=100
positional=()
while [ $# -gt 0 ]; do
  case "$1" in
    --server) server=$2; shift 2 ;;
    --server=*) server=${1#*=}; shift ;;
    --runs) runs=$2; shift 2 ;;
    --runs=*) runs=${1#*=}; shift ;;
    --parec-latency-ms) parec_latency_ms=$2; shift 2 ;;
    --parec-latency-ms=*) parec_latency_ms=${1#*=}; shift ;;
    -*) echo "unknown option: $1" >&2; exit 2 ;;
    *) positional+=("$1"); shift ;;
  esac
done
build=$(realpath "${positional[0]:-build}")
seconds=${positional[1]:-20}
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "--runs takes a whole number above 0, not '$runs'" >&2; exit 2; }
if ! [[ $seconds =~ ^[0-9]+([.][0-9]+)?$ ]] || [[ $seconds =~ ^0+([.]0+)?$ ]]; then
  echo "SECONDS must be a number above 0, not '$seconds'" >&2; exit 2
fi
[[ $parec_latency_ms =~ ^[0-9]+$ ]] ||
  { echo "--parec-latency-ms takes a whole number, not '$parec_latency_ms'" >&2; exit 2; }
for file in "$build/dirudo-listen" "$build/tests/linux/dirudo_test_stream" "$build/tests/linux/dirudo_test_tone"; do
  [ -x "$file" ] || { echo "missing $file: build the project first" >&2; exit 1; }
done
for program in Xvfb:xvfb openbox:openbox parec:pulseaudio-utils pactl:pulseaudio-utils; do
  command -v "${program%%:*}" >/dev/null || { echo "missing ${program%%:*}: install ${program#*:}" >&2; exit 1; }
done
# shellcheck source=sound_server.sh source-path=SCRIPTDIR
source "$(dirname "$0")/sound_server.sh"

warmup=3   # seconds after the parecs start before the window opens: past connecting and first buffers
dir=$(mktemp -d /tmp/dirudo-vs-parec-XXXXXX)
# The recordings go to RAM, so that neither side's figure carries a disk's
# write-back; dirudo-listen's files go to the same place as parec's.
if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ]; then
  ram=$(mktemp -d /dev/shm/dirudo-vs-parec-XXXXXX)
else
  echo "note: /dev/shm is no tmpfs; the recordings go to $dir instead" >&2
  ram=$dir/rec
  mkdir "$ram"
fi

pids=()               # running processes this script started, oldest first
declare -A born=()    # every process it started: PID → start time, to tell it from a later one with its ID

# The start time in /proc/PID/stat (clock ticks since boot): set at fork and
# kept through exec, so a PID reused by another process shows another one.
start_time() { sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f20; }
note_started() {
  local pid
  for pid in "${pids[@]}"; do
    [ -n "${born[$pid]:-}" ] || born[$pid]=$(start_time "$pid" || true)
  done
}
# Running: neither gone nor a zombie (a child that ended and was not waited for).
running() {
  local state
  state=$(sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}
# Ends PID with SIGNAL and waits up to LIMIT seconds for it, then kills it;
# reaps it and drops it from `pids`. Its exit status is left in stop_status.
stop_status=0
stop() {
  local pid=$1 signal=${2:-TERM} limit=${3:-5} name=${4:-process $1} i kept=()
  kill -s "$signal" "$pid" 2>/dev/null || true
  for ((i = 0; i < limit * 10; i++)); do running "$pid" || break; sleep 0.1; done
  if running "$pid"; then
    echo "$name did not end within $limit s of SIG$signal: killed" >&2
    kill -KILL "$pid" 2>/dev/null || true
  fi
  stop_status=0
  wait "$pid" 2>/dev/null || stop_status=$?
  for i in "${pids[@]}"; do [ "$i" = "$pid" ] || kept+=("$i"); done
  pids=("${kept[@]}")
}

finish() {
  local status=$? pid left=()
  note_started
  # Ends what this script started, by process ID, newest first.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do stop "${pids[i]}" TERM 5; done
  rm -rf "$dir" "$ram"
  for pid in "${!born[@]}"; do
    [ -n "${born[$pid]}" ] && running "$pid" && [ "$(start_time "$pid")" = "${born[$pid]}" ] && left+=("$pid")
  done
  if [ ${#left[@]} -gt 0 ]; then
    echo "still running after the end: $(ps -o pid=,comm= -p "$(IFS=,; echo "${left[*]}")" | tr -s ' \n' ' ')" >&2
    status=1
  else
    echo "all ${#born[@]} processes it started have ended"
  fi
  exit "$status"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Recording needs Screen Recording, which an X server that gives images
# grants: a bare one of its own, on a display it picks.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do grep -q . "$dir/display" && break; sleep 0.1; done
grep -q . "$dir/display" || { echo "Xvfb did not start: $(cat "$dir/xvfb.log")" >&2; exit 1; }
display=$(head -n1 "$dir/display")
unset DBUS_SESSION_BUS_ADDRESS

# The sound server starts before DISPLAY is set: PulseAudio looks for a
# session bus, and with none but an X display libdbus would launch one bound
# to it, which outlives this script by a moment and is none of its processes.
unset DISPLAY
start_sound_server "$server" "$dir"
export DISPLAY=:$display
export XDG_RUNTIME_DIR=$dir HOME=$dir
note_started

# A window manager, as on a desktop: window queries then meet what they meet
# there (a managed root, frames around windows) rather than a bare server.
openbox --sm-disable >"$dir/openbox.log" 2>&1 &
pids+=($!)
note_started
if command -v xprop >/dev/null; then
  for _ in $(seq 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1
  done
else
  sleep 1
fi
running "${pids[-1]}" || { echo "openbox did not start: $(cat "$dir/openbox.log")" >&2; exit 1; }

# The meeting: a tone into the default output (on PipeWire a second one into
# the sink behind the microphone) and the stand-in "zoom" capturing the
# microphone. Each says "ready" once the server took its stream.
wait_ready() {
  local file=$1 name=$2
  for _ in $(seq 100); do grep -q ready "$file" && return 0; sleep 0.1; done
  echo "$name never got its stream ready" >&2
  exit 1
}
"$build/tests/linux/dirudo_test_tone" 1000 "" 50 >"$dir/tone.out" &
pids+=($!)
wait_ready "$dir/tone.out" "the tone player"
if [ -n "$mic_player_sink" ]; then
  "$build/tests/linux/dirudo_test_tone" 440 "$mic_player_sink" 50 >"$dir/mic-tone.out" &
  pids+=($!)
  wait_ready "$dir/mic-tone.out" "the microphone's tone player"
fi
cp "$build/tests/linux/dirudo_test_stream" "$dir/zoom"
"$dir/zoom" --record >"$dir/zoom.out" &
pids+=($!)
note_started
wait_ready "$dir/zoom.out" "the stand-in zoom"

# The two sources dirudo-listen records: the default sink's monitor (its
# output track) and the default source (the microphone track).
sink=$(pactl get-default-sink)
mic=$(pactl get-default-source)
# The rate of a sink or source, from the sample format column of `pactl list short`
# ("float32le 2ch 48000Hz").
rate_of() {
  pactl list short "$1" | awk -F'\t' -v name="$2" '
    $2 == name { sub(/Hz.*/, "", $4); sub(/.* /, "", $4); print $4 }'
}
# Each parec records at its device's own rate, as dirudo-listen's streams do
# (the monitor at the sink's rate, the microphone at the source's): then
# neither side has the server resample where the other does not, and
# dirudo-listen's own conversion to its recording rate stays in its figure.
monitor_rate=$(rate_of sinks "$sink")
mic_rate=$(rate_of sources "$mic")
if [ -z "$monitor_rate" ] || [ -z "$mic_rate" ]; then
  echo "could not read the rates of $sink and $mic: $(pactl list short sinks; pactl list short sources)" >&2; exit 1
fi
parec_options=(--raw --format=float32le --channels=1)
# parec can only shorten its fragment together with ADJUST_LATENCY (which
# also sets the device's latency); dirudo-listen asks a fragment without it.
[ "$parec_latency_ms" -gt 0 ] && parec_options+=(--latency-msec="$parec_latency_ms")
fragment="${parec_latency_ms} ms"
[ "$parec_latency_ms" -gt 0 ] || fragment="the server's default"
echo "$server: output $sink.monitor at $monitor_rate Hz, microphone $mic at $mic_rate Hz;" \
     "parec fragment $fragment; $seconds s measured after $warmup s of warm-up, $runs run(s)"

# One line per thread of each PID: PID TID NAME CPU_NS TIMESLICES, from
# /proc/PID/task/TID/schedstat (nanoseconds on a CPU, times it was put on
# one). Builtins only: no program started per thread, so that the reading
# takes well under a millisecond and adds nothing to what it reads.
tasks() {
  local pid t comm ns rest slices
  for pid in "$@"; do
    for t in /proc/"$pid"/task/*; do
      { read -r comm <"$t/comm" && read -r ns rest slices <"$t/schedstat"; } 2>/dev/null || continue
      echo "$pid ${t##*/} ${comm// /_} $ns $slices"
    done
  done
}

listen_pcts=() parec_pcts=() ratios=()
measure() {
  local run=$1
  local rec=$ram/rec-$run raw=$ram/parec-$run
  mkdir -p "$rec" "$raw"
  echo
  echo "run $run of $runs:"
  # --json: events one a line, named as in the library.
  DIRUDO_PLATFORM=linux "$build/dirudo-listen" --json --auto-record --output-dir "$rec" \
    >"$dir/events-$run" 2>"$dir/listen-$run.err" &
  local listen=$!
  pids+=("$listen")
  note_started
  for _ in $(seq 300); do
    grep -q RecordingStarted "$dir/events-$run" && break
    running "$listen" || break
    sleep 0.1
  done
  grep -q RecordingStarted "$dir/events-$run" || {
    echo "dirudo-listen started no recording within 30 s: $(cat "$dir/events-$run" "$dir/listen-$run.err")" >&2
    exit 1; }

  parec -d "$sink.monitor" --rate="$monitor_rate" "${parec_options[@]}" >"$raw/monitor.raw" 2>"$dir/parec-monitor.err" &
  local parec_monitor=$!
  pids+=("$parec_monitor")
  parec -d "$mic" --rate="$mic_rate" "${parec_options[@]}" >"$raw/mic.raw" 2>"$dir/parec-mic.err" &
  local parec_mic=$!
  pids+=("$parec_mic")
  note_started
  # Data flowing from both, so that the window holds recording, not connecting.
  local file
  for _ in $(seq 100); do
    [ -s "$raw/monitor.raw" ] && [ -s "$raw/mic.raw" ] && break; sleep 0.1
  done
  for file in monitor mic; do
    [ -s "$raw/$file.raw" ] || { echo "parec on the $file recorded nothing: $(cat "$dir/parec-$file.err")" >&2; exit 1; }
  done
  sleep "$warmup"

  local start end
  start=$EPOCHREALTIME
  tasks "$listen" "$parec_monitor" "$parec_mic" >"$dir/before"
  sleep "$seconds"
  tasks "$listen" "$parec_monitor" "$parec_mic" >"$dir/after"
  end=$EPOCHREALTIME
  local pid
  for pid in "$listen" "$parec_monitor" "$parec_mic"; do
    running "$pid" || { echo "process $pid ended inside the window: $(cat "$dir"/*.err)" >&2; exit 1; }
  done

  # Threads in the order they were started (the task listing sorts IDs as text).
  sort -k2,2n -o "$dir/after" "$dir/after"
  # A thread that started inside the window counts from zero; one that ended
  # inside it is missing from both sums, and is named.
  awk -v start="$start" -v end="$end" -v listen="$listen" -v monitor="$parec_monitor" \
      -v values="$dir/values" '
    FNR == NR { if (NF >= 5) { ns[$2] = $4; slices[$2] = $5; name[$2] = $3 } next }
    NF >= 5 {
      seen[$2] = 1
      d = $4 - (($2 in ns) ? ns[$2] : 0); w = $5 - (($2 in slices) ? slices[$2] : 0)
      if ($1 == listen) {
        listen_ns += d
        if (d >= 5e4) lines[++n] = sprintf("  thread %s %s: %.1f ms, %.0f wake-ups/s", $2, $3, d / 1e6, w / (end - start))
        else { small++; small_ns += d }
      } else {
        parec_ns += d; per[$1] += d; wakes[$1] += w
      }
    }
    END {
      wall = end - start
      for (i = 1; i <= n; i++) print lines[i]
      if (small) printf "  %d more threads under 0.05 ms each: %.2f ms together\n", small, small_ns / 1e6
      for (t in ns) if (!(t in seen)) printf "  thread %s %s ended inside the window (not counted)\n", t, name[t]
      for (p in per) if (p != monitor) mic = p
      printf "  parec %s (output monitor): %.1f ms, %.0f wake-ups/s\n", monitor, per[monitor] / 1e6, wakes[monitor] / wall
      printf "  parec %s (microphone): %.1f ms, %.0f wake-ups/s\n", mic, per[mic] / 1e6, wakes[mic] / wall
      lp = 100 * listen_ns / 1e9 / wall; pp = 100 * parec_ns / 1e9 / wall
      printf "dirudo-listen: %.1f ms CPU over %.1f s = %.3f %% of a core\n", listen_ns / 1e6, wall, lp
      printf "parec x2: %.1f ms CPU over %.1f s = %.3f %% of a core\n", parec_ns / 1e6, wall, pp
      if (parec_ns > 0) { r = listen_ns / parec_ns; printf "ratio dirudo-listen / parec: %.2f\n", r }
      else { r = "n/a"; print "ratio dirudo-listen / parec: n/a (the parecs used no CPU)" }
      printf "%.6f %.6f %s\n", lp, pp, r > values
    }' "$dir/before" "$dir/after"
  local lp pp r
  read -r lp pp r <"$dir/values"
  listen_pcts+=("$lp") parec_pcts+=("$pp")
  [ "$r" = n/a ] || ratios+=("$r")

  # dirudo-listen writes its files on SIGTERM: give it time to.
  stop "$listen" TERM 30 dirudo-listen
  [ "$stop_status" -eq 0 ] || echo "  note: dirudo-listen ended with status $stop_status: $(cat "$dir/listen-$run.err")" >&2
  stop "$parec_mic" TERM 5 "parec on the microphone"
  stop "$parec_monitor" TERM 5 "parec on the output monitor"
  local wavs
  wavs=$(cd "$rec" && find . -name '*.wav' -printf '%f (%s bytes) ' | sed 's/ $//')
  echo "  dirudo-listen wrote: ${wavs:-nothing}; parec wrote $(stat -c %s "$raw/monitor.raw") + $(stat -c %s "$raw/mic.raw") bytes"
  # Freed at once: several runs of several tracks stay small, but RAM is RAM.
  rm -rf "$rec" "$raw"
}

for ((run = 1; run <= runs; run++)); do measure "$run"; done

median() { printf '%s\n' "$@" | sort -g | awk 'NF { v[++n] = $1 } END {
  if (n == 0) print "n/a"; else if (n % 2) print v[(n + 1) / 2]; else print (v[n / 2] + v[n / 2 + 1]) / 2 }'; }
if [ "$runs" -gt 1 ]; then
  echo
  echo "median of $runs runs:"
  printf 'dirudo-listen: %.3f %% of a core\n' "$(median "${listen_pcts[@]}")"
  printf 'parec x2: %.3f %% of a core\n' "$(median "${parec_pcts[@]}")"
  r=$(median "${ratios[@]}")
  if [ "$r" = n/a ]; then echo "ratio dirudo-listen / parec: n/a"; else printf 'ratio dirudo-listen / parec: %.2f\n' "$r"; fi
fi

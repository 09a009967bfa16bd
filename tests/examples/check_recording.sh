#!/bin/sh
# Runs one record_first_meeting example: the command given, with a fresh
# output directory as its last argument, on the scenario DIRUDO_SCENARIO names.
# Passes when it exits 0 after a RecordingReady, naming three WAV files in
# that directory that hold samples (more than the 44-byte header).
set -u
out=$(mktemp -d) || exit 1
trap 'rm -rf "$out"' EXIT

output=$("$@" "$out")
status=$?
printf '%s\n' "$output"
fail() {
  echo "check_recording: $*" >&2
  exit 1
}

[ "$status" -eq 0 ] || fail "exit status $status"
printf '%s\n' "$output" | grep -q '^RecordingReady ' || fail "no RecordingReady"
for track in mixed others self; do
  path=$(printf '%s\n' "$output" | sed -n "s/^$track: //p")
  [ -n "$path" ] || fail "no $track path"
  [ "$(dirname "$path")" = "$out" ] || fail "$track: $path is not in $out"
  [ -f "$path" ] || fail "$track: $path is missing"
  [ "$(head -c 4 "$path")" = RIFF ] || fail "$track: $path is not a WAV file"
  [ "$(wc -c <"$path")" -gt 44 ] || fail "$track: $path holds no samples"
done

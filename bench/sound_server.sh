# Starts a sound server of the benchmark's own, for the linux_*_cpu.sh
# scripts (sourced, not run):
#
#   start_sound_server pulseaudio|pipewire DIR
#
# DIR is the server's runtime directory (and HOME). Every process it starts
# is appended to the caller's `pids` array, oldest first, for the caller to
# end by ID; on return PULSE_SERVER and PULSE_CLIENTCONFIG name the server,
# whose default sink is the null sink `out` and whose default source `mic`
# carries a tone (PipeWire has no sine source: there `mic` is a second null
# sink's monitor, remapped, and the caller plays into the sink `micsink`,
# which `mic_player_sink` names; empty on PulseAudio).

mic_player_sink=""

start_sound_server() {
  local kind=$1 dir=$2
  echo "autospawn = no" >"$dir/client.conf"
  export PULSE_CLIENTCONFIG=$dir/client.conf PULSE_SERVER=unix:$dir/pulse/native
  case "$kind" in
    pulseaudio) start_pulseaudio "$dir" ;;
    pipewire) start_pipewire "$dir" ;;
    *) echo "unknown sound server: $kind (pulseaudio or pipewire)" >&2; return 2 ;;
  esac
}

# The server's environment, not the client's, as a command prefix; started
# through `env`, which becomes the server, so that $! is the server's ID.
server_env() {
  local dir=$1
  server_command=(env -u PULSE_SERVER XDG_RUNTIME_DIR="$dir" HOME="$dir"
                  PULSE_RUNTIME_PATH="$dir/pulse" PIPEWIRE_RUNTIME_DIR="$dir")
}

wait_for_server() {
  local name=$1 log=$2 limit=$3
  for _ in $(seq "$limit"); do pactl info >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "$name did not start: $(cat "$log")" >&2
  return 1
}

start_pulseaudio() {
  local dir=$1
  for program in pulseaudio pactl; do
    command -v "$program" >/dev/null || { echo "missing $program: install pulseaudio pulseaudio-utils" >&2; return 1; }
  done
  cat >"$dir/server.pa" <<'PA'
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=out
load-module module-sine-source source_name=mic frequency=440
set-default-sink out
set-default-source mic
PA
  server_env "$dir"
  "${server_command[@]}" pulseaudio -n -F "$dir/server.pa" --exit-idle-time=-1 --daemonize=no \
    --use-pid-file=no --log-target=file:"$dir/server.log" &
  pids+=($!)
  wait_for_server PulseAudio "$dir/server.log" 100
}

start_pipewire() {
  local dir=$1
  for program in pipewire:pipewire wireplumber:wireplumber pipewire-pulse:pipewire-pulse \
                 dbus-daemon:dbus pactl:pulseaudio-utils; do
    command -v "${program%%:*}" >/dev/null || { echo "missing ${program%%:*}: install ${program#*:}" >&2; return 1; }
  done
  # A session bus of its own, which the session manager wants; without
  # service directories, so that nothing is started on demand behind the
  # script's back.
  cat >"$dir/bus.conf" <<BUS
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$dir/bus</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
BUS
  dbus-daemon --config-file="$dir/bus.conf" --nofork --nopidfile 2>"$dir/bus.log" &
  pids+=($!)
  for _ in $(seq 100); do [ -S "$dir/bus" ] && break; sleep 0.1; done
  [ -S "$dir/bus" ] || { echo "the session bus did not start: $(cat "$dir/bus.log")" >&2; return 1; }
  server_env "$dir"
  local program
  for program in pipewire wireplumber pipewire-pulse; do
    "${server_command[@]}" DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus" "$program" \
      >>"$dir/server.log" 2>&1 &
    pids+=($!)
  done
  wait_for_server PipeWire "$dir/server.log" 200 || return 1
  pactl load-module module-null-sink sink_name=out >/dev/null
  pactl load-module module-null-sink sink_name=micsink >/dev/null
  pactl load-module module-remap-source source_name=mic master=micsink.monitor >/dev/null
  pactl set-default-sink out
  pactl set-default-source mic
  mic_player_sink=micsink
}

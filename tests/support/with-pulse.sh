#!/usr/bin/env bash
# Runs a command against a private PulseAudio daemon with no sound card:
#   vsink    null sink, the default sink (its monitor is the system audio)
#   vmic     null sink to play "microphone" sound into (paplay -d vmic ...)
#   virtmic  the default source, a plain (non-monitor) source fed by vmic
# PULSE_SERVER names the daemon while the command runs; it is stopped after.
set -u
base=$(mktemp -d /tmp/velquin-pulse.XXXXXX)
export XDG_RUNTIME_DIR=$base/run XDG_CONFIG_HOME=$base/cfg
export PULSE_RUNTIME_PATH=$base/run/pulse PULSE_STATE_PATH=$base/state
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
pulseaudio --daemonize=no -n --exit-idle-time=-1 --disallow-exit \
  --log-target=file:"$base/pulse.log" \
  --load="module-native-protocol-unix auth-anonymous=1 socket=$base/native" \
  --load="module-null-sink sink_name=vsink sink_properties=device.description=VirtualSink" \
  >/dev/null 2>&1 &
ppid_=$!
export PULSE_SERVER=unix:$base/native
ok=0
for _ in $(seq 1 100); do
  if pactl info >/dev/null 2>&1; then ok=1; break; fi
  sleep 0.05
done
if [ $ok -ne 1 ]; then
  echo "pulseaudio did not start:" >&2; cat "$base/pulse.log" >&2
  kill "$ppid_" 2>/dev/null; rm -rf "$base"; exit 1
fi
pactl set-default-sink vsink >/dev/null
pactl load-module module-null-sink sink_name=vmic >/dev/null
pactl load-module module-remap-source master=vmic.monitor source_name=virtmic \
  source_properties=device.description=VirtualMicrophone >/dev/null
pactl set-default-source virtmic >/dev/null
"$@"
rc=$?
kill "$ppid_" 2>/dev/null
wait "$ppid_" 2>/dev/null
rm -rf "$base"
exit $rc

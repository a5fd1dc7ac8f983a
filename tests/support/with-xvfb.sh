#!/usr/bin/env bash
# Runs a command against a private X server (1920x1080x24 unless
# VELQUIN_TEST_SCREEN says otherwise) and stops the server afterwards.
# DISPLAY names the server while the command runs.
# The server runs with -noreset unless VELQUIN_XVFB_RESET=1: then it resets
# whenever its last client leaves, as a user's X server can, and a client
# that connects during the reset is refused.
set -u
noreset=-noreset
[ "${VELQUIN_XVFB_RESET:-0}" = 1 ] && noreset=
dir=$(mktemp -d /tmp/velquin-xvfb.XXXXXX)
Xvfb -displayfd 3 -screen 0 "${VELQUIN_TEST_SCREEN:-1920x1080x24}" -nolisten tcp $noreset \
  3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
xpid=$!
for _ in $(seq 1 200); do
  [ -s "$dir/display" ] && break
  if ! kill -0 "$xpid" 2>/dev/null; then
    echo "Xvfb did not start:" >&2; cat "$dir/xvfb.log" >&2; rm -rf "$dir"; exit 1
  fi
  sleep 0.05
done
if [ ! -s "$dir/display" ]; then
  echo "Xvfb did not report a display" >&2; kill "$xpid" 2>/dev/null; rm -rf "$dir"; exit 1
fi
export DISPLAY=":$(head -n1 "$dir/display" | tr -d '[:space:]')"
"$@"
rc=$?
# An X server can miss a SIGTERM that lands while it starts up and then wait
# for clients for ever: give it five seconds, then kill it outright.
kill "$xpid" 2>/dev/null
for _ in $(seq 1 100); do
  kill -0 "$xpid" 2>/dev/null || break
  sleep 0.05
done
kill -9 "$xpid" 2>/dev/null
wait "$xpid" 2>/dev/null
rm -rf "$dir"
exit $rc

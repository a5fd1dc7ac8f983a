#!/usr/bin/env bash
# Oversized request lines of `velquin-cli session`: bench/session-line-bench.sh [BUILD_DIR] [MIB]
# Feeds the session one line of MIB MiB (default 1024), made as it is piped
# and never held, then a small request, for each shape below; prints the
# session's peak resident memory and wall time, and fails when a line was
# not refused in its words, the next request was not answered, or the
# session's peak passed 128 MiB.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
mib=${2:-1024}
cli="$build/velquin-cli"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_DATA_HOME="$tmp/home/.local/share"
mkdir -p "$HOME"

# line PREFIX SUFFIX: PREFIX, MIB MiB of "A", SUFFIX, a newline, then a
# request that must still be answered.
line() {
  printf '%s' "$1"
  head -c "$((mib << 20))" /dev/zero | tr '\0' 'A'
  printf '%s\n{"id":2,"cmd":"get_recording_state"}\n' "$2"
}

failures=0
run() {
  local what=$1 prefix=$2 suffix=$3 want=$4
  line "$prefix" "$suffix" | /usr/bin/time -f '%M %e' -o "$tmp/time" "$cli" session >"$tmp/out" 2>"$tmp/err"
  read -r kib secs <"$tmp/time"
  printf '%-44s peak %4d MiB  %6.1f s\n' "$what" $((kib / 1024)) "$secs"
  if ! grep -qxF -- "$want" "$tmp/out"; then
    echo "  FAIL: no answer $want"; cat "$tmp/out"; failures=$((failures + 1))
  fi
  if ! grep -qxF -- '{"id":2,"ok":{"status":"idle","elapsedMs":0}}' "$tmp/out"; then
    echo "  FAIL: the next request was not answered"; failures=$((failures + 1))
  fi
  if ((kib > 128 * 1024)); then
    echo "  FAIL: the session held more than 128 MiB"; failures=$((failures + 1))
  fi
}

run "camera clip body ($mib MiB of Base64)" '{"id":1,"cmd":"append_camera_file","body":"' '"}' \
  '{"id":1,"error":"camera clip chunk is larger than 64 MiB"}'
run "settings body ($mib MiB of Base64)" '{"id":1,"cmd":"save_settings","body":"' '"}' \
  '{"id":1,"error":"a command body is larger than 1 MiB"}'
run "body before its command ($mib MiB)" '{"id":1,"body":"' '","cmd":"save_settings"}' \
  '{"id":1,"error":"a command body is larger than 1 MiB"}'
run "arguments ($mib MiB string)" '{"id":1,"cmd":"load_project","args":{"path":"' '"}}' \
  '{"id":1,"error":"invalid request: the line is larger than 64 MiB"}'
exit $((failures > 0))

#!/usr/bin/env bash
# The media server as a browser meets it: a `velquin-cli session` starts it
# through the setup hook, `media_server_info` gives its port and token, and
# curl fetches files from it.
set -uo pipefail
export LC_ALL=C
cli="$1"
tmp=$(mktemp -d)
export XDG_DATA_HOME="$tmp/data"
export HOME="$tmp/home"
mkdir -p "$HOME/media" "$tmp/outside"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The project's files are served only when their first bytes are media's:
# ten bytes that open as Ogg, and a box head that opens an MP4.
printf 'OggS456789' >"$HOME/media/ten.bin"
printf '0000ftypmovie' >"$HOME/media/a b.mp4"
printf 'secret' >"$tmp/outside/secret.txt"
printf 'kept' >"$HOME/media/kept.bin"
ln -s "$tmp/outside/secret.txt" "$HOME/media/out.txt"
# The server serves only what the program handed out: a project that names
# the files (its video, music and camera clip) is opened first.
fixture="$(dirname "$0")/../fixtures/types/project-full.screenproj"
sed -e "s|\"videoPath\": \"[^\"]*\"|\"videoPath\": \"$HOME/media/a b.mp4\"|" \
  -e "s|/home/u/Music/bed.mp3|$HOME/media/ten.bin|" \
  -e "s|\"path\": \"[^\"]*camera.webm\"|\"path\": \"$HOME/media/out.txt\"|" \
  "$fixture" >"$tmp/media.screenproj"

coproc SESSION { "$cli" session 2>"$tmp/err"; }
session_pid=$SESSION_PID
cleanup() {
  if [[ -n "${SESSION[1]:-}" ]]; then exec {SESSION[1]}>&-; fi
  wait "$session_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

echo '{"id":1,"cmd":"media_server_info"}' >&"${SESSION[1]}"
read -r -t 20 line <&"${SESSION[0]}" || { echo "FAIL: no answer from the session"; exit 1; }
port=$(sed -n 's/^{"id":1,"ok":{"port":\([0-9]*\),"token":"[0-9a-f]\{32\}"}}$/\1/p' <<<"$line")
token=$(sed -n 's/^{"id":1,"ok":{"port":[0-9]*,"token":"\([0-9a-f]\{32\}\)"}}$/\1/p' <<<"$line")
if [[ -z "$port" || -z "$token" ]]; then
  echo "FAIL: media_server_info answered $line"
  exit 1
fi

urlencode() {
  local s="$1" out="" c h i
  for ((i = 0; i < ${#s}; i++)); do
    c=${s:i:1}
    case "$c" in
      [a-zA-Z0-9.~_-]) out+="$c" ;;
      *) printf -v h '%%%02X' "'$c"; out+="$h" ;;
    esac
  done
  printf '%s' "$out"
}
printf '{"id":2,"cmd":"load_project","args":{"path":"%s"}}\n' "$tmp/media.screenproj" >&"${SESSION[1]}"
read -r -t 20 line <&"${SESSION[0]}" || { echo "FAIL: no answer to load_project"; exit 1; }
[[ "$line" == '{"id":2,"ok":'* ]] || { echo "FAIL: load_project answered ${line:0:300}"; exit 1; }

base="http://127.0.0.1:$port"
url() { printf '%s/%s/%s' "$base" "${2:-$token}" "$(urlencode "$1")"; }

# expect_reply WHAT WANTED-HEAD WANTED-BODY CURL-ARGS...
expect_reply() {
  local what="$1" head="$2" body="$3"
  shift 3
  curl -s -D "$tmp/head" -o "$tmp/body" "$@"
  if [[ "$(cat "$tmp/head")" != "$(printf '%b' "$head")" ]]; then
    fail "$what: head"
    cat -A "$tmp/head"
  fi
  if [[ "$(cat "$tmp/body")" != "$body" ]]; then
    fail "$what: body [$(cat "$tmp/body")], wanted [$body]"
  fi
}

ok_head() { printf 'HTTP/1.1 200 OK\\r\\ncontent-type: %s\\r\\ncontent-length: %s\\r\\naccept-ranges: bytes\\r\\naccess-control-allow-origin: *\\r\\nconnection: close\\r\\n\\r\\n' "$1" "$2"; }
part_head() { printf 'HTTP/1.1 206 Partial Content\\r\\ncontent-type: application/octet-stream\\r\\ncontent-length: %s\\r\\ncontent-range: bytes %s-%s/10\\r\\naccept-ranges: bytes\\r\\naccess-control-allow-origin: *\\r\\nconnection: close\\r\\n\\r\\n' "$(($2 - $1 + 1))" "$1" "$2"; }
status_head() { printf 'HTTP/1.1 %s\\r\\n%scontent-length: 0\\r\\naccess-control-allow-origin: *\\r\\nconnection: close\\r\\n\\r\\n' "$1" "$2"; }

ten=$(url "$HOME/media/ten.bin")
expect_reply "GET" "$(ok_head video/mp4 13)" "0000ftypmovie" "$(url "$HOME/media/a b.mp4")"
size=$(curl -s --head -D "$tmp/head" -o /dev/null -w '%{size_download}' "$(url "$HOME/media/a b.mp4")")
[[ "$(cat "$tmp/head")" == "$(printf '%b' "$(ok_head video/mp4 13)")" ]] || fail "HEAD: head $(cat -A "$tmp/head")"
[[ "$size" == 0 ]] || fail "HEAD sent a body of $size bytes"

expect_reply "bytes=0-1" "$(part_head 0 1)" "Og" -H 'Range: bytes=0-1' "$ten"
expect_reply "bytes=-3" "$(part_head 7 9)" "789" -H 'Range: bytes=-3' "$ten"
expect_reply "bytes=5-" "$(part_head 5 9)" "56789" -H 'Range: bytes=5-' "$ten"
expect_reply "bytes=8-100" "$(part_head 8 9)" "89" -H 'Range: bytes=8-100' "$ten"
expect_reply "bytes=10-" "$(status_head '416 Range Not Satisfiable' 'content-range: bytes */10\r\n')" "" \
  -H 'Range: bytes=10-' "$ten"
expect_reply "bytes=-0" "$(status_head '416 Range Not Satisfiable' 'content-range: bytes */10\r\n')" "" \
  -H 'Range: bytes=-0' "$ten"
for whole in 'bytes=3-2' 'bytes=a-5' 'bytes=0-1,4-5' 'bytes=0 - 1' 'items=0-1'; do
  expect_reply "$whole" "$(ok_head application/octet-stream 10)" "OggS456789" -H "Range: $whole" "$ten"
done

wrong=${token:0:31}$([[ ${token:31:1} == 0 ]] && echo 1 || echo 0)
expect_reply "wrong token" "$(status_head '404 Not Found' '')" "" "$(url "$HOME/media/ten.bin" "$wrong")"
expect_reply "short token" "$(status_head '404 Not Found' '')" "" "$(url "$HOME/media/ten.bin" "${token:0:31}")"
expect_reply "link outside the roots" "$(status_head '404 Not Found' '')" "" "$(url "$HOME/media/out.txt")"
expect_reply "file outside the roots" "$(status_head '404 Not Found' '')" "" "$(url "$tmp/outside/secret.txt")"
expect_reply "file never handed out" "$(status_head '404 Not Found' '')" "" "$(url "$HOME/media/kept.bin")"
expect_reply "POST" "$(status_head '405 Method Not Allowed' 'allow: GET, HEAD\r\n')" "" -X POST "$ten"

# A head of 33 KB: the connection closes without a reply.
big=$(head -c 33792 /dev/zero | tr '\0' a)
code=$(curl -s -o "$tmp/body" -w '%{http_code}' -H "x-big: $big" "$ten")
[[ "$code" == 000 && ! -s "$tmp/body" ]] || fail "a 33 KB head was answered ($code)"

exec {SESSION[1]}>&-
wait "$session_pid"
if grep -q "$token" "$tmp/err"; then fail "the token reached the log"; fi

exit $((failures > 0))

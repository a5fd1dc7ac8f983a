#!/bin/bash
# The layer check must fail, saying why, on a table of layers with a cycle,
# on a table entry that the module's CMake links do not match (either side
# wrong), on an entry that the module never uses and on libraries that link
# in a cycle: each case breaks a copy of the script's table or of the link
# table that the configure step wrote.
set -eu
python=$1 script=$2 src=$3 links=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$python" "$script" check "$src" "$links" >/dev/null || { echo "the check fails on the tree itself"; exit 1; }

# expect <name> <python edit of the script's text> <edit of the link table> <line the check must print>
expect() {
    local name=$1 table_edit=$2 links_edit=$3 want=$4
    "$python" - "$script" "$tmp/check.py" "$table_edit" <<'PY'
import sys
text = open(sys.argv[1]).read()
old, new = sys.argv[3].split(" => ") if sys.argv[3] else ("", "")
if old:
    assert old in text, old
    text = text.replace(old, new, 1)
open(sys.argv[2], "w").write(text)
PY
    sed -e "$links_edit" "$links" > "$tmp/links.txt"
    if out=$("$python" "$tmp/check.py" check "$src" "$tmp/links.txt"); then
        echo "$name: the check passed"; exit 1
    fi
    grep -qxF "$want" <<<"$out" || { echo "$name: no line \"$want\" in:"; echo "$out"; exit 1; }
    echo "$name: $want"
}

expect "a cycle in the table" '"base": [], => "base": ["json"],' '' \
    "the table of layers has a cycle: base -> json -> base"
expect "an entry CMake does not link" '"export": ["render", => "export": ["json", "render",' '' \
    "export: the table of layers names json, which CMake does not link"
expect "a link the table does not name" '' 's/^velquin_services: .*/& velquin_json/' \
    "services: CMake links json, which its entry in the table of layers does not name"
expect "an entry nothing uses" '"render": ["types", => "render": ["json", "types",' '' \
    "render: the table of layers lets it include json, which it never does"
expect "libraries that link in a cycle" '' 's/^velquin_base: .*/& velquin_json/' \
    "the project's libraries link in a cycle: velquin_base -> velquin_json -> velquin_base"

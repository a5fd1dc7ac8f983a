#!/bin/bash
# The layer check must fail, naming file and line, when render/ includes
# commands/: run it on a copy of src/ with such an include added.
set -eu
python=$1 script=$2 src=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp -r "$src" "$tmp/src"
"$python" "$script" check "$tmp/src" >/dev/null || { echo "the check fails on the tree itself"; exit 1; }
printf '#include "commands/app.hpp"\n' >> "$tmp/src/render/draw.hpp"
line=$(wc -l < "$tmp/src/render/draw.hpp")
if out=$("$python" "$script" check "$tmp/src"); then
    echo "the check passed a wrong include"; exit 1
fi
echo "$out"
grep -qx "render/draw.hpp:$line: render may not include commands/app.hpp" <<<"$out"

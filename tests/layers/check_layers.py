#!/usr/bin/env python3
"""The layers of src/ and the direction of their includes.

  check_layers.py check <src dir>
      Scans every #include "..." in src/ and prints each one that crosses a
      layer the wrong way as "file:line: <folder> may not include <header>";
      exits 1 when there is one.
  check_layers.py modules <src dir> <files...>
      Prints the library targets (velquin_<module>, ";"-separated) whose
      headers the given files include, following the includes of headers
      outside src/ (test support files); the build links a test with these.
"""
import os
import re
import sys

# Which module folders each module may include (besides itself). A module is
# a folder of src/; render/effects belongs to render, services/backgrounds to
# services; "lib" is the library's entry point at the top of src/. The
# platform layers may include the interface headers they implement, which are
# declared next to their users.
BELOW_COMMANDS = ["analysis", "async", "audio", "capture", "cursor", "encode", "export", "input",
                  "json", "persistence", "recorder", "render", "services", "types", "vornax", "base"]
ALLOWED = {
    "base": [],
    "json": ["base"],
    "types": ["json", "base"],
    "persistence": ["types", "json", "base"],
    "async": ["base"],
    "encode": ["base"],
    "vornax": ["base"],
    "capture": ["vornax", "base"],
    "input": ["base"],
    "audio": ["base"],
    "cursor": ["input", "capture", "vornax", "types", "base"],
    "recorder": ["audio", "capture", "cursor", "input", "encode", "vornax", "types", "json", "base"],
    "render": ["types", "base"],
    "export": ["render", "audio", "encode", "types", "base"],
    "analysis": ["encode", "types", "json", "base"],
    "services": ["encode", "types", "json", "base"],
    "commands": BELOW_COMMANDS,
    "lib": ["commands"] + BELOW_COMMANDS,
    # The desktop shell owns the X11 hot-key grabs it delivers to the page.
    "shell": ["lib", "commands", "platform/linux"] + BELOW_COMMANDS,
    # The desktop program's entry: it starts the shell and nothing else.
    "app": ["shell", "lib", "commands", "base"],
    "platform/linux": ["vornax", "input", "audio", "analysis", "shell", "base"],
    "cli": ["shell", "lib", "commands", "render", "types", "json", "base"],
}

# Single includes that still cross a layer and are on their way out, as
# (including module, included header). Keep this empty where possible.
PENDING: set[tuple[str, str]] = set()

TARGET = {"platform/linux": "velquin_platform_x11", "lib": "velquin_lib", "cli": "velquin_frame_tool"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def module_of(rel):
    parts = rel.split("/")
    if len(parts) == 1:
        return "lib"
    if parts[0] == "platform":
        return "platform/linux"
    return parts[0]


def resolve(src, from_dir, name):
    for base in (from_dir, src):
        p = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(p):
            return p
    return None


def check(src):
    src = os.path.abspath(src)
    bad = []
    for root, _, files in os.walk(src):
        for f in sorted(files):
            if not f.endswith((".hpp", ".cpp", ".h")):
                continue
            path = os.path.join(root, f)
            rel = os.path.relpath(path, src)
            mod = module_of(rel)
            if mod not in ALLOWED:
                bad.append(f"{rel}:1: folder {mod} is not in the table of layers")
                continue
            with open(path, encoding="utf-8", errors="replace") as fh:
                for n, line in enumerate(fh, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = resolve(src, root, m.group(1))
                    if target is None or not target.startswith(src + os.sep):
                        continue
                    trel = os.path.relpath(target, src)
                    tmod = module_of(trel)
                    if tmod == mod or tmod in ALLOWED[mod] or (mod, trel) in PENDING:
                        continue
                    bad.append(f"{rel}:{n}: {mod} may not include {trel}")
    for b in bad:
        print(b)
    if bad:
        print(f"{len(bad)} include(s) cross a layer the wrong way")
        return 1
    return 0


def modules(src, files):
    src = os.path.abspath(src)
    found, seen, todo = set(), set(), [os.path.abspath(f) for f in files]
    while todo:
        path = todo.pop()
        if path in seen or not os.path.isfile(path):
            continue
        seen.add(path)
        with open(path, encoding="utf-8", errors="replace") as fh:
            for line in fh:
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = resolve(src, os.path.dirname(path), m.group(1))
                if target is None:
                    continue
                if target.startswith(src + os.sep):
                    mod = module_of(os.path.relpath(target, src))
                    found.add(TARGET.get(mod, "velquin_" + mod))
                else:
                    todo.append(target)
    print(";".join(sorted(found)), end="")
    return 0


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "check":
        sys.exit(check(sys.argv[2]))
    if len(sys.argv) >= 3 and sys.argv[1] == "modules":
        sys.exit(modules(sys.argv[2], sys.argv[3:]))
    print(__doc__)
    sys.exit(2)

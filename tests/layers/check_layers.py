#!/usr/bin/env python3
"""The layers of src/ and the direction of their includes and links.

  check_layers.py check <src dir> [<link table>]
      Checks the table of layers below and the tree against it, printing one
      line per finding and exiting 1 when there is one:
      - an #include "..." in src/ that crosses a layer the wrong way
        ("file:line: <folder> may not include <header>");
      - a cycle in the table ("the table of layers has a cycle: a -> b -> a");
      - a table entry that no file of the module uses;
      and with the link table that the configure step writes (one line
      "<target>: <linked items>" per library or program of src/):
      - a module whose CMake links differ from its table entry;
      - a cycle among the project's libraries.
  check_layers.py modules <src dir> <files...>
      Prints the library targets (velquin_<module>, ";"-separated) whose
      headers the given files include, following the includes of headers
      outside src/ (test support files); the build links a test with these.
"""
import os
import re
import sys

# Which module folders each module may include (besides itself); a module
# links exactly these (cmake/modules.cmake, LINKS), and includes each of
# them somewhere. A module is a folder of src/; render/effects belongs to
# render, services/backgrounds to services, shell/gtk to shell; "lib" is the
# library's entry point at the top of src/, "app" the desktop program's start.
ALLOWED = {
    "base": [],
    "json": ["base"],
    "types": ["json", "base"],
    "persistence": ["types", "json", "base"],
    "async": ["base"],
    "encode": ["base"],
    "pixels": ["base"],
    "input_events": ["base"],
    "vornax": ["pixels", "base"],
    "capture": ["vornax", "base"],
    "input": ["input_events", "base"],
    "audio": ["base"],
    "cursor": ["input", "input_events", "capture", "types", "base"],
    "recorder": ["audio", "capture", "cursor", "encode", "vornax", "types", "json", "base"],
    "render": ["types", "base"],
    "export": ["render", "audio", "encode", "types", "base"],
    "analysis": ["encode", "types", "json", "base"],
    "services": ["encode", "types", "base"],
    "commands": ["analysis", "async", "audio", "capture", "encode", "export", "persistence", "recorder",
                 "services", "vornax", "types", "json", "base"],
    "lib": ["commands", "services", "recorder", "export", "persistence", "async", "encode", "base"],
    "shell": ["lib", "commands", "services", "json", "base"],
    # The desktop program's start: it makes the X11 hot keys and runs the shell.
    "app": ["shell", "platform/linux", "base"],
    # The platform layers (one target per system library) and the values
    # they fill in.
    "platform/linux": ["pixels", "input_events", "base"],
    "cli": ["shell", "commands", "render", "types", "json", "base"],
}

# The modules whose interfaces the platform layers implement: platform/linux
# may include their headers, and each of them links its platform layer.
IMPLEMENTED_BY_PLATFORM = ["vornax", "input", "audio", "analysis", "shell"]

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


def may_include(mod):
    allowed = list(ALLOWED.get(mod, []))
    if mod == "platform/linux":
        allowed += IMPLEMENTED_BY_PLATFORM
    return allowed


def find_cycle(edges):
    """One cycle of the directed graph {node: [nodes]} as a list a, b, ..., a; none."""
    state, stack = {}, []

    def visit(n):
        state[n] = "open"
        stack.append(n)
        for m in edges.get(n, []):
            if state.get(m) == "open":
                return stack[stack.index(m):] + [m]
            if m not in state:
                found = visit(m)
                if found:
                    return found
        stack.pop()
        state[n] = "done"
        return None

    for n in sorted(edges):
        if n not in state:
            found = visit(n)
            if found:
                return found
    return None


def check_includes(src, bad):
    """Checks every include; returns {module: modules it includes}."""
    used = {}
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
                    if tmod == mod:
                        continue
                    used.setdefault(mod, set()).add(tmod)
                    if tmod in may_include(mod) or (mod, trel) in PENDING:
                        continue
                    bad.append(f"{rel}:{n}: {mod} may not include {trel}")
    return used


def module_of_target(target):
    if target == "velquin":
        return "app"
    if target in ("velquin-cli", "velquin_frame_tool"):
        return "cli"
    if target == "velquin_lib":
        return "lib"
    if target.startswith("velquin_platform_"):
        return "platform/linux"
    if target.startswith("velquin_"):
        return target[len("velquin_"):]
    return None


def read_links(path):
    """{target: [velquin targets it links]} from the configure step's table."""
    links = {}
    with open(path, encoding="utf-8") as fh:
        for line in fh:
            if ":" not in line:
                continue
            target, items = line.split(":", 1)
            links[target.strip()] = [i for i in items.split() if module_of_target(i)]
    return links


def check_links(links, bad):
    cycle = find_cycle(links)
    if cycle:
        bad.append("the project's libraries link in a cycle: " + " -> ".join(cycle))
    linked = {}
    for target, items in links.items():
        mod = module_of_target(target)
        if mod is None:
            continue
        got = linked.setdefault(mod, set())
        got.update(m for m in map(module_of_target, items) if m != mod)
    for mod in sorted(ALLOWED):
        if mod not in linked:
            bad.append(f"{mod}: no library or program of this module in the link table")
            continue
        want = set(ALLOWED[mod])
        if mod in IMPLEMENTED_BY_PLATFORM:
            want.add("platform/linux")
        for extra in sorted(linked[mod] - want):
            bad.append(f"{mod}: CMake links {extra}, which its entry in the table of layers does not name")
        for missing in sorted(want - linked[mod]):
            bad.append(f"{mod}: the table of layers names {missing}, which CMake does not link")


def check(src, link_table=None):
    src = os.path.abspath(src)
    bad = []
    used = check_includes(src, bad)
    edges = {mod: may_include(mod) for mod in ALLOWED}
    cycle = find_cycle(edges)
    if cycle:
        bad.append("the table of layers has a cycle: " + " -> ".join(cycle))
    for mod in sorted(ALLOWED):
        for other in may_include(mod):
            if other not in used.get(mod, set()):
                bad.append(f"{mod}: the table of layers lets it include {other}, which it never does")
    if link_table:
        check_links(read_links(link_table), bad)
    for b in bad:
        print(b)
    if bad:
        print(f"{len(bad)} finding(s) in the layers")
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
    if len(sys.argv) in (3, 4) and sys.argv[1] == "check":
        sys.exit(check(*sys.argv[2:]))
    if len(sys.argv) >= 3 and sys.argv[1] == "modules":
        sys.exit(modules(sys.argv[2], sys.argv[3:]))
    print(__doc__)
    sys.exit(2)

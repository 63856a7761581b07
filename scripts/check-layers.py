#!/usr/bin/env python3
"""Checks that every #include of the C++ sources follows the layers of the tree:

    app -> backend -> dictation -> {update -> api, sysaudio -> audio, stt} -> store -> platform -> base

An adapter (src/adapters/TECH) includes platform/ and base/, and the adapters of its own system it
builds on (x11 and wayland on xkb and freedesktop, freedesktop on gtk and posix). Only the programs' composition roots
(src/app) and the adapters' own tests (tests/adapters) include adapters; murmeloctl reaches the
system through the factories of platform/ alone. Prints each include that breaks a rule and exits 1
when there is one.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
MIDDLE = {"store", "audio", "sysaudio", "api", "stt", "update"}

# What each folder of src/ may include besides itself.
ALLOWED = {
    "base": set(),
    "platform": {"base"},
    "store": {"platform", "base"},
    "audio": {"store", "platform", "base"},
    "api": {"store", "platform", "base"},
    "stt": {"platform", "base"},
    "sysaudio": {"audio", "store", "platform", "base"},
    "update": {"api", "store", "platform", "base"},
    "dictation": MIDDLE | {"platform", "base"},
    "backend": MIDDLE | {"dictation", "platform", "base"},
    "app": MIDDLE | {"dictation", "backend", "platform", "base", "adapters"},
}
# Which adapters an adapter may build on.
ADAPTERS = {
    "posix": set(),
    "pulse": set(),
    "gtk": set(),
    "freedesktop": {"gtk", "posix"},
    "xkb": set(),
    "x11": {"xkb", "freedesktop", "gtk", "posix"},
    "wayland": {"xkb", "freedesktop", "gtk", "posix"},
    "windows": set(),
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def problems():
    for path in sorted(ROOT.glob("**/*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        rel = path.relative_to(ROOT)
        if rel.parts[0].startswith("build") or rel.parts[0] == ".git":
            continue
        for target in INCLUDE.findall(path.read_text(errors="replace")):
            top = target.split("/")[0]
            if top not in ALLOWED and top != "adapters":
                continue  # a file of the same folder, or of the tests' own support
            reason = breaks(rel, target, top)
            if reason:
                yield f"{rel}: includes {target}: {reason}"


def breaks(rel, target, top):
    parts = rel.parts
    if parts[0] == "src":
        here = parts[1]
        if here == "adapters":
            if top == "adapters":
                own, other = parts[2], target.split("/")[1]
                if other != own and other not in ADAPTERS.get(own, set()):
                    return f"the {own} adapter does not build on {other}"
                return None
            if top not in ("platform", "base"):
                return "an adapter includes only platform/, base/ and the adapters below it"
            return None
        if top != here and top not in ALLOWED.get(here, set()):
            return f"{here}/ sits below {top}/"
        return None
    if top == "adapters" and not (parts[0] == "tests" and parts[1] == "adapters"):
        return "only the composition root and the adapters' tests include adapters"
    if top == "app" and parts[0] != "src":
        return "nothing outside the program includes its composition root"
    return None


def main():
    found = list(problems())
    for line in found:
        print(line)
    print(f"layers: {len(found)} includes against the layers")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())

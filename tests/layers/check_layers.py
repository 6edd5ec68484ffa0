#!/usr/bin/env python3
"""Fails when a file under src/ includes a header of a layer above its own.

Layers, bottom to top: foundation, platform, imaging and net (side by side, neither includes
the other), widgets, menu, app, main.
"""
import pathlib
import re
import sys

RANK = {"foundation": 0, "platform": 1, "imaging": 2, "net": 2, "widgets": 3, "menu": 4,
        "app": 5}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/[^"]+"', re.M)


def layer_of(path: pathlib.Path, src: pathlib.Path) -> str:
    parts = path.relative_to(src).parts
    return parts[0] if len(parts) > 1 else "main"


def main() -> int:
    src = pathlib.Path(sys.argv[1])
    faults = []
    files = [p for p in src.rglob("*") if p.suffix in (".h", ".cpp")]
    for path in files:
        own = layer_of(path, src)
        own_rank = RANK.get(own, 6)
        for folder in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            if folder not in RANK:
                continue
            upwards = RANK[folder] > own_rank
            sideways = RANK[folder] == own_rank and folder != own
            if upwards or sideways:
                faults.append(f"{path.relative_to(src)} ({own}) includes {folder}/")
    for fault in faults:
        print(fault)
    print(f"{len(files)} files read, {len(faults)} includes against the layers")
    return 1 if faults or not files else 0


if __name__ == "__main__":
    sys.exit(main())

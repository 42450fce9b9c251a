#!/usr/bin/env python3
"""Fails when a project include goes against the folder order.

Every folder under src/ has a level (LEVELS below, lowest first). A file may include
files of its own level and of lower levels, never of a higher one. A folder takes the
level of the longest entry that is a prefix of it ("views" places views/help too); a
folder that no entry places is an error, so a new folder gets its place here on
purpose. The tool service (service/) may use only the levels of the libraries it links.

Usage: check-layers.py [project root]   (exit status 1 and one line per fault)
"""
import os
import re
import sys

# Lowest first. The comment names the library each group is built into.
LEVELS = [
    ["platform"],  # tolvan_platform
    ["pdf"],  # tolvan_pdf
    ["utils"],
    ["models", "services", "workers"],  # tolvan_workspace: compression engine
    ["translations"],
    ["core/settings"],
    ["smart_workspace/domain"],
    ["smart_workspace/infrastructure"],
    ["smart_workspace/application"],
    ["core/account", "core"],
    ["core/ui"],  # tolvan_ui
    ["dialogs", "views", "smart_workspace/presentation"],
    ["controllers"],
    ["smart_workspace/integration"],
    ["core/app"],  # the application and its window
    [""],  # src/main.cpp
]

# The highest level the tool service may include (it links tolvan_workspace only).
SERVICE_MAX_LEVEL = next(i for i, group in enumerate(LEVELS) if "core/account" in group)


INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".c")


def level_of(folder):
    """The level of a folder relative to src/, or None when no entry places it."""
    best, best_len = None, -1
    for level, group in enumerate(LEVELS):
        for entry in group:
            if entry == "":
                matches = folder == ""
            else:
                matches = folder == entry or folder.startswith(entry + "/")
            if matches and len(entry) > best_len:
                best, best_len = level, len(entry)
    return best


def folder_of(rel):
    return globals().get("LEAVING", {}).get(rel, os.path.dirname(rel))


def project_files(top):
    for folder, dirs, names in os.walk(top):
        dirs.sort()
        for name in sorted(names):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(folder, name)


def includes(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            match = INCLUDE.match(line)
            if match:
                yield number, match.group(1)


def resolve(src, including_rel, name, known):
    """The included file relative to src/, or None for a file outside it."""
    if name in known:
        return name
    beside = os.path.normpath(os.path.join(os.path.dirname(including_rel), name))
    return beside if beside in known else None


def check(root):
    src = os.path.join(root, "src")
    known = {os.path.relpath(p, src) for p in project_files(src)}
    faults = []
    for rel in sorted(known):
        folder = folder_of(rel)
        own = level_of(folder)
        if own is None:
            faults.append(f"src/{rel}: the folder {folder!r} has no place in the folder order")
            continue
        for number, name in includes(os.path.join(src, rel)):
            target = resolve(src, rel, name, known)
            if target is None:
                continue
            their = level_of(folder_of(target))
            if their is None or their <= own:
                continue
            faults.append(f"src/{rel}:{number}: includes {target}, which is above it in the folder order")
    service = os.path.join(root, "service")
    if os.path.isdir(service):
        for path in project_files(service):
            for number, name in includes(path):
                if name not in known:
                    continue
                their = level_of(folder_of(name))
                if their is not None and their > SERVICE_MAX_LEVEL:
                    faults.append(f"{os.path.relpath(path, root)}:{number}: includes {name}, "
                                  "which the tool service does not link")
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    faults = check(os.path.abspath(root))
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the folder order (scripts/check-layers.py)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Fails when a project include goes against the folder order.

Every folder under src/ has its own place in FOLDERS below, lowest first. A file may
include files of its own folder and of folders placed before it, never of one placed
after it, so two folders of one library are ordered against each other too. A folder
takes the place of the longest entry that is a prefix of it ("views" places
views/help too); a folder that no entry places is an error, so a new folder gets its
place here on purpose, and a file directly in src/core (which only holds folders) is
one. The tool service (service/) may use only the folders of the libraries it links;
it finds project files from the project root too ("src/pdf/x.h").
An include in angle brackets that names a project file counts as one in quotes.

Usage: check-layers.py [project root]   (exit status 1 and one line per fault)
"""
import os
import re
import sys

# Lowest first. The comments name the library each run of folders is built into.
FOLDERS = [
    "platform",  # tolvan_platform
    "pdf",  # tolvan_pdf
    "utils",
    "models",  # tolvan_workspace: compression data, engine and its thread
    "services",
    "workers",
    "translations",
    "core/settings",
    "smart_workspace/domain",
    "smart_workspace/infrastructure",
    "smart_workspace/application",
    "core/account",
    "core/ui",  # tolvan_ui
    "smart_workspace/presentation",  # its date editors serve the window's dialogs too
    "views",
    "dialogs",
    "controllers",
    "smart_workspace/integration",
    "core/app/window",  # the window's parts, which never include the window
    "core/app",  # the application and its window
    "",  # src/main.cpp
]

# The highest place the tool service may include (it links tolvan_workspace only).
SERVICE_MAX_PLACE = FOLDERS.index("core/account")


# Quoted and angle-bracket includes alike: "-I src" lets <core/app/x.h> reach a project file.
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".c")


def place_of(folder):
    """The place of a folder relative to src/, or None when no entry places it."""
    best, best_len = None, -1
    for place, entry in enumerate(FOLDERS):
        if entry == "":
            matches = folder == ""
        else:
            matches = folder == entry or folder.startswith(entry + "/")
        if matches and len(entry) > best_len:
            best, best_len = place, len(entry)
    return best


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
                yield number, match.group(1) or match.group(2)


def resolve(src, including_rel, name, known, include_dirs=None):
    """The included file relative to src/, or None for a file outside it.

    include_dirs are the folders the including file's target searches (src/ alone
    when not given); the name is normalised first, so "views/../dialogs/x.h" is
    dialogs/x.h.
    """
    for folder in include_dirs or [src]:
        found = os.path.relpath(os.path.normpath(os.path.join(folder, name)), src)
        if found in known:
            return found
    # Relative to the including file, also from outside src/ or out of it and back in.
    beside = os.path.normpath(os.path.join(src, os.path.dirname(including_rel), name))
    beside = os.path.relpath(beside, src)
    return beside if beside in known else None


def check(root):
    src = os.path.join(root, "src")
    known = {os.path.relpath(p, src) for p in project_files(src)}
    faults = []
    for rel in sorted(known):
        folder = os.path.dirname(rel)
        own = place_of(folder)
        if own is None:
            faults.append(f"src/{rel}: the folder {folder!r} has no place in the folder order")
            continue
        for number, name in includes(os.path.join(src, rel)):
            target = resolve(src, rel, name, known)
            if target is None:
                continue
            their = place_of(os.path.dirname(target))
            if their is None or their <= own:
                continue
            faults.append(f"src/{rel}:{number}: includes {target}, which is above it in the folder order")
    service = os.path.join(root, "service")
    if os.path.isdir(service):
        for path in project_files(service):
            for number, name in includes(path):
                target = resolve(src, os.path.relpath(path, src), name, known, [root, src])
                if target is None:
                    continue
                their = place_of(os.path.dirname(target))
                if their is not None and their > SERVICE_MAX_PLACE:
                    faults.append(f"{os.path.relpath(path, root)}:{number}: includes {target}, "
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

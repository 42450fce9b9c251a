#!/usr/bin/env bash
# Figures of the code's shape and of what the test programs cost, to compare a
# restructuring step before and after.
#
#   scripts/measure.sh [BUILD]          shape figures, sizes of BUILD's test programs and
#                                       what two windows on one account hold
#   scripts/measure.sh --fresh [JOBS [REV]]
#                                       clones REV (default HEAD) into a temporary folder,
#                                       builds it as CI would (default preset, every
#                                       target) and reports its figures, the build's
#                                       wall and processor time and its sizes
#
# Sizes count what the test programs load from the build folder: the programs
# themselves and any of the project's shared libraries they use. Debug information is
# the sum of the .debug_* sections; built-in data is .data and .rodata (MuPDF's fonts
# are most of it), counted once per file that holds it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

fresh=0
jobs=6
rev=HEAD
build=build
if [[ ${1:-} == --fresh ]]; then
  fresh=1
  jobs=${2:-6}
  rev=${3:-HEAD}
elif [[ -n ${1:-} ]]; then
  build=$1
fi

mib() { awk -v b="$1" 'BEGIN { printf "%.1f MiB", b / 1048576 }'; }
pct() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.0f %%", 100 * a / b; else print "-" }'; }

# What the main window answers for its parts: the methods of each interface a part
# or a window-level controller calls on the window (virtual methods, pure or with a
# default body; destructors left out) and the window header's one-statement inline
# bodies that only call on (its forwarders).
window_figures() {
  python3 - <<'PY'
import pathlib, re

interfaces = ["DocumentPaneHost", "CaseSideWindow", "CaseSideHost", "DocumentWindow", "DocumentSessionHost"]
headers = [h.read_text(encoding="utf-8", errors="replace") for h in sorted(pathlib.Path("src").rglob("*.h"))]

def declaration(name):
    """The class's base list and body, or None."""
    for text in headers:
        start = re.search(r"^class %s\b([^;{]*)\{" % name, text, re.M)
        if start:
            return start.group(1), text[start.end():text.index("\n};", start.end())]
    return None

def bases(name):
    found = declaration(name)
    return re.findall(r"(?:public|private|protected)\s+(\w+)", found[0]) if found else []

total = 0
counts = {}
for name in interfaces:
    found = declaration(name)
    if found is None:
        print("  %-52s %s" % ("host methods of " + name, "gone"))
        continue
    counts[name] = len([l for l in found[1].splitlines() if re.match(r"\s*virtual\s", l) and "~" not in l])
    total += counts[name]
    print("  %-52s %s" % ("host methods of " + name, counts[name]))
print("  %-52s %s" % ("host methods of the window's interfaces", total))
# The interfaces the window class derives from, directly or through another.
answered, todo = set(), ["TolvanDocsApp"]
while todo:
    for base in bases(todo.pop()):
        if base not in answered:
            answered.add(base)
            todo.append(base)
print("  %-52s %s (%s)" % ("host methods the window answers", sum(counts.get(n, 0) for n in answered),
                           " ".join(n for n in interfaces if n in answered)))
window = pathlib.Path("src/core/app/tolvan_docs_app.h").read_text(encoding="utf-8")
forwarders = 0
for match in re.finditer(r"\)\s*(?:const\s*)?(?:override\s*)?\{([^{}]*)\}", window):
    body = match.group(1).strip()
    if body.count(";") == 1 and "(" in body:
        forwarders += 1
print("  %-52s %s" % ("one-statement forwarders in the window header", forwarders))
PY
}

# Figures of the tree in the current folder.
shape() {
  echo "== Code shape ($(git rev-parse --short HEAD)$(git diff --quiet HEAD -- src tests bench || echo ', with changes'))"
  printf '  %-52s %s\n' "window header lines (core/app/tolvan_docs_app.h)" \
    "$(wc -l <src/core/app/tolvan_docs_app.h)"
  local hosts
  hosts=$(find src -name '*host*.h' -o -name 'case_side_window.h' -o -name 'document_window.h' | sort)
  # shellcheck disable=SC2086
  printf '  %-52s %s\n' "pure virtual host methods (*host*.h, window hosts)" \
    "$(cat $hosts | grep -cE '^\s*virtual .*= 0;' || true)"
  window_figures
  printf '  %-52s %s\n' "comments naming another language" \
    "$(grep -rnE '//.*\bPython' src tests bench service --include='*.cpp' --include='*.h' | wc -l)"
  printf '  %-52s %s\n' "files directly in src/core" \
    "$(find src/core -maxdepth 1 -type f | wc -l)"
  layout_figures
  local documented=0 services=0 h
  for h in $(find src -name '*service*.h' | sort); do
    services=$((services + 1))
    if grep -qE '^// (Errors|Failures):' "$h"; then documented=$((documented + 1)); fi
  done
  printf '  %-52s %s\n' "service headers stating their error contract" "$documented of $services"
  # Each QNetworkAccessManager made in the code is one way of sending and waiting.
  printf '  %-52s %s\n' "places that make an HTTP exchange (network managers)" \
    "$(grep -rnE 'new QNetworkAccessManager|QNetworkAccessManager [a-z_]+;' src service --include='*.cpp' | wc -l)"
  printf '  %-52s %s\n' "places that tell an error's kind from its text" \
    "$(grep -rniE '(contains|startsWith|endsWith|indexOf)\(.*"[^"]*(timeout|timed out|refused address|request cancelled|operation canceled)' \
      src --include='*.cpp' --include='*.h' | wc -l)"
  printf '  %-52s %s\n' "numbers written as text with 17 digits" \
    "$(grep -rnE "number\(.*'g', *17\)" src --include='*.cpp' --include='*.h' | wc -l)"
  panel_figures
}

# The case panel's figures: the panel widget's public fields (and of them those tests
# read as fields), its controller's functions over its files with the calls between
# those files, and the case side's public functions.
panel_figures() {
  local panel=src/smart_workspace/presentation/views/panel/workspace_panel.h
  local fields read=0 name
  fields=$(scripts/class-members.py members "$panel" WorkspacePanel | awk '$1 == "public" && $2 == "field" { print $3 }')
  for name in $fields; do
    if grep -rqP "(\\.|->)$name\\b(?!\\s*\\()" tests bench; then read=$((read + 1)); fi
  done
  printf '  %-52s %s\n' "public fields of WorkspacePanel (read by tests)" "$(echo "$fields" | grep -c . || true) ($read)"
  local files
  files=$(ls src/smart_workspace/integration/workspace_panel_controller*.cpp src/smart_workspace/integration/panel_*.cpp)
  # shellcheck disable=SC2086
  scripts/class-members.py calls $files | {
    read -r _ functions classes
    read -r _ _ _ between
    printf '  %-52s %s\n' "panel controller: functions / files / calls" \
      "$functions / $(echo "$files" | wc -l) / $between between files"
    printf '  %-52s %s\n' "  functions by class" "$classes"
    read -r _ _ _ across reached
    printf '  %-52s %s\n' "  calls between classes / functions they reach" "$across / $reached"
  }
  # Functions per class of the panel and the controller's parts, the calls back into the
  # controller's hub, the host interfaces, the add-a-tag path, the store above the case
  # service, widgets' public fields, menus, console prints and the longest functions.
  python3 scripts/shape-figures.py
}

# The layout: includes between two folders that the include check places side by side
# (so it never compares them), folders that hold a dialog class, and what
# docs/architecture.md names that is not in the tree or not in the check's order.
layout_figures() {
  python3 - <<'PY'
import glob, importlib.util, os, re

spec = importlib.util.spec_from_file_location("check_layers", "scripts/check-layers.py")
check = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check)
# One list of folders, one place each; an older check grouped folders by level.
groups = [[f] for f in check.FOLDERS] if hasattr(check, "FOLDERS") else check.LEVELS


def entry_of(folder):
    best = None
    for level, group in enumerate(groups):
        for entry in group:
            if (folder == entry) if entry == "" else (folder == entry or folder.startswith(entry + "/")):
                if best is None or len(entry) > len(best[1]):
                    best = (level, entry)
    return best


known = {os.path.relpath(p, "src") for p in check.project_files("src")}
side_by_side = 0
for rel in known:
    own = entry_of(os.path.dirname(rel))
    for _, name in check.includes(os.path.join("src", rel)):
        target = check.resolve("src", rel, name, known)
        their = entry_of(os.path.dirname(target)) if target else None
        if own and their and own[0] == their[0] and own[1] != their[1]:
            side_by_side += 1
print(f"  {'includes between folders the check does not compare':52} {side_by_side}")

dialog = re.compile(r"class \w+ (final )?: public QDialog\b")
folders = set()
for path in glob.glob("src/**/*.h", recursive=True):
    with open(path, encoding="utf-8") as f:
        if dialog.search(f.read()):
            folders.add(os.path.dirname(path))
print(f"  {'folders holding dialogs':52} {len(folders)}")

doc = open("docs/architecture.md", encoding="utf-8").read()
named = missing = 0
for token in sorted(set(re.findall(r"`([^` ]*/[^` ]*)`", doc))):
    braces = re.match(r"(.*)\{(.*)\}(.*)", token)
    for path in ([braces[1] + part + braces[3] for part in braces[2].split(",")] if braces else [token]):
        named += 1
        if not any(glob.glob(os.path.join(base, path)) for base in ("src", ".")):
            missing += 1
            print(f"    docs/architecture.md names {path}, which is not in the tree")
print(f"  {'paths docs/architecture.md names that are not there':52} {missing} of {named}")
listed = re.findall(r"^\d+\. (.*?) [—-] ", doc, re.M)
order = [[e.strip("`") for e in re.findall(r"`[^`]+`", line)] for line in listed]
same = [sorted(g) for g in order if g] == [sorted(g) for g in groups if g != [""]]
label = "docs/architecture.md lists the check's folder order"
print(f"  {label:52} {'yes' if same else 'no'}")
PY
}

sizes() {
  local dir=$1
  local total=0 debug=0 rodata=0 count=0 f
  local files=()
  for f in "$dir"/tests/test_*; do
    [[ -x $f && -f $f ]] && files+=("$f")
  done
  if ((${#files[@]} == 0)); then
    echo "== No test programs in $dir (build them first)"
    return
  fi
  count=${#files[@]}
  # The project's shared libraries in the build folder, counted once.
  while IFS= read -r f; do files+=("$f"); done < <(find "$dir" -maxdepth 2 -name 'libtolvan*.so' | sort)
  for f in "${files[@]}"; do
    local s d r
    s=$(stat -c %s "$f")
    read -r d r < <(size -A "$f" | awk '$1 ~ /^\.debug/ { d += $2 } $1 == ".data" || $1 == ".rodata" { r += $2 } END { print d + 0, r + 0 }')
    total=$((total + s))
    debug=$((debug + d))
    rodata=$((rodata + r))
  done
  echo "== Test programs in $dir: $count programs, $((${#files[@]} - count)) shared libraries"
  printf '  %-52s %s\n' "total size" "$(mib $total)"
  printf '  %-52s %s (%s)\n' "debug information" "$(mib $debug)" "$(pct $debug $total)"
  printf '  %-52s %s (%s)\n' "built-in data (.data, .rodata: fonts, tables)" "$(mib $rodata)" "$(pct $rodata $total)"
  local dwo
  dwo=$(find "$dir" -name '*.dwo' -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
  if ((dwo > 0)); then
    printf '  %-52s %s\n' "split debug information (.dwo files)" "$(mib "$dwo")"
  fi
}

# What two windows on one account hold, counted by the window test that checks it
# (its recorded properties): case services, sync services, schedulers, sync threads
# (one worker each) and registrations of this device.
account_figures() {
  local program=$1/tests/test_ui_window
  if [[ ! -x $program ]]; then
    echo "== No $program (build it first)"
    return
  fi
  local xml
  xml=$(mktemp)
  QT_QPA_PLATFORM=offscreen "$program" \
    --gtest_filter='AccountSideTest.WindowsShareTheAccountsServicesAndFollowEachRebindOnce' \
    --gtest_output="xml:$xml" >/dev/null 2>&1 || true
  echo "== Two windows on one account"
  local name
  for name in case_services sync_services schedulers sync_threads device_registrations; do
    printf '  %-52s %s\n' "$name" \
      "$(grep -o "name=\"$name\" value=\"[0-9]*\"" "$xml" | grep -o '[0-9]*"$' | tr -d '"' || echo '-')"
  done
  rm -f "$xml"
}

if ((fresh)); then
  # Inside the checkout (ignored by git) so that a compiler cache with a base folder
  # above it serves the clone as it serves the checkout.
  tmp=$(mktemp -d "$root/build-measure.XXXXXX")
  trap 'rm -rf "$tmp"' EXIT
  git clone -q "$root" "$tmp/src"
  git -C "$tmp/src" checkout -q "$(git rev-parse "$rev")"
  (cd "$tmp/src" && shape)
  # Wall time depends on what else the machine runs; the processor time of the build
  # and its children (compiler, linker) much less so.
  TIMEFORMAT='%R %U %S'
  { time {
    cmake --preset default -S "$tmp/src" -B "$tmp/src/build" >"$tmp/configure.log" 2>&1 &&
      cmake --build "$tmp/src/build" -j "$jobs" >"$tmp/build.log" 2>&1
  }; } 2>"$tmp/time" || {
    tail -30 "$tmp/build.log"
    exit 1
  }
  read -r wall user sys <"$tmp/time"
  echo "== Fresh clone build (default preset, every target, -j $jobs, load $(cut -d' ' -f1-3 /proc/loadavg))"
  printf '  %-52s %.0f s\n' "wall time (configure and build)" "$wall"
  printf '  %-52s %.0f s\n' "processor time (user and system)" "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')"
  printf '  %-52s %s\n' "warnings" "$(grep -c 'warning:' "$tmp/build.log" || true)"
  printf '  %-52s %s\n' "build folder size" "$(du -sh "$tmp/src/build" | cut -f1)"
  sizes "$tmp/src/build"
else
  shape
  sizes "$build"
  account_figures "$build"
fi

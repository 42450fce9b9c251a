#!/usr/bin/env python3
"""Figures of the case panel, its controller, the window's parts and the longest
functions, read from the sources under src/ (run from the repository's root).

Printed by scripts/measure.sh; each figure says in its comment here how it is counted.
A reading of this project's sources, not a C++ parser.
"""
import glob
import importlib.util
import os
import re
from collections import Counter, defaultdict

spec = importlib.util.spec_from_file_location("class_members", "scripts/class-members.py")
cm = importlib.util.module_from_spec(spec)
spec.loader.exec_module(cm)

PANEL_DIR = "src/smart_workspace/presentation/views/panel"
CONTROLLER_DIR = "src/smart_workspace/integration"
HUB = "WorkspacePanelController"

# What "add a tag" runs today, in order: the tag button's signal, the tags part's
# handler with the reads of the page shown and of the shown document, the store write,
# and the tags part's own read of the tags when their change counter moved, to the
# list, its count, the badges on the pages and the saved notice. Keep it the path the
# code takes when it changes; a name no longer defined is reported as gone.
# "Class::function" or a free function's name.
ADD_TAG_PATH = [
    "TagsSection::_on_add_tag",
    "TagsSection::add_tag_requested",
    "PanelTags::on_add_tag",
    "PaneShownDocument::viewport_anchor",
    "PageViewController::get_viewport_tag_anchor",
    "PaneShownDocument::file_page_of_shown_page",
    "PageUndoStack::file_pages",
    "PanelTags::shown_logical_document",
    "PaneShownDocument::shows_document",
    "PaneShownDocument::original_path",
    "WorkspaceService::document_link_for_path",
    "WorkspaceService::ensure_logical_document",
    "LogicalDocumentService::ensure_for_attachment",
    "WorkspaceService::add_tag",
    "TagRepository::get_by_name_and_page",
    "TagRepository::create",
    "PanelTags::_show_tags_if_moved",
    "WorkspaceService::tags_if_moved",
    "TagRepository::list_for_workspace",
    "PanelTags::draw_badges",
    "TagsSection::show_tags",
    "TagsSection::tags_shown",
    "WorkspacePanel::_on_tags_shown",
    "TagOverlayController::sync_tags",
    "WindowTagOverlayHost::page_rects",
    "TagOverlayController::_shown_page_of_file_page",
    "PaneShownDocument::shown_page_of_file_page",
    "TagsSection::tell_saved",
    "TagsSection::saved",
    "WorkspacePanel::notify_saved",
]

# Qt's widget classes a project class may derive from.
QT_WIDGETS = set("""
QWidget QDialog QFrame QMainWindow QLabel QAbstractButton QPushButton QToolButton QCheckBox
QRadioButton QCommandLinkButton QLineEdit QTextEdit QPlainTextEdit QTextBrowser QListWidget
QListView QTreeWidget QTreeView QTableWidget QTableView QAbstractItemView QAbstractScrollArea
QScrollArea QGraphicsView QComboBox QFontComboBox QSpinBox QDoubleSpinBox QAbstractSpinBox
QDateEdit QTimeEdit QDateTimeEdit QCalendarWidget QMenu QMenuBar QToolBar QStatusBar QTabBar
QTabWidget QStackedWidget QSplitter QSplitterHandle QProgressBar QSlider QAbstractSlider
QScrollBar QDial QGroupBox QRubberBand QSizeGrip QDockWidget QWizard QWizardPage QMessageBox
QInputDialog QFileDialog QColorDialog QProgressDialog QKeySequenceEdit QLCDNumber QToolBox
QHeaderView QDialogButtonBox QOpenGLWidget
""".split())

UI_FOLDERS = ["core/ui", "smart_workspace/presentation", "views", "dialogs", "controllers",
              "smart_workspace/integration", "core/app"]


_texts = {}
_code = {}


def read(path):
    if path not in _texts:
        with open(path, encoding="utf-8", errors="replace") as f:
            _texts[path] = f.read()
    return _texts[path]


def code(path):
    """The file's code_only text, read once."""
    if path not in _code:
        _code[path] = code_only(read(path))
    return _code[path]


def code_only(text):
    """Comments and the insides of string and character literals blanked, lines kept."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            k = text.index("(", i)
            end = ")" + text[i + 2:k] + '"'
            j = text.find(end, k)
            j = n if j < 0 else j + len(end)
            out.append('""' + "\n" * text.count("\n", i, j))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


HEADERS = sorted(glob.glob("src/**/*.h", recursive=True))
SOURCES = sorted(glob.glob("src/**/*.cpp", recursive=True))
CLASS_RE = re.compile(r"^(?:class|struct)\s+(\w+)\s*(?:final\s*)?(?::\s*([^{;]*))?\{", re.M)


def classes_in(paths):
    """{class name: (header, [base names])} of the classes the headers declare."""
    found = {}
    for path in paths:
        for m in CLASS_RE.finditer(cm.strip_comments(read(path))):
            bases = [cm.strip_templates(b).split()[-1].split("::")[-1]
                     for b in (m.group(2) or "").split(",") if b.strip()]
            found.setdefault(m.group(1), (path, bases))
    return found


ALL_CLASSES = classes_in(HEADERS)


def class_body(header, cls):
    """The text of the class's body, nested bodies included."""
    text = cm.strip_comments(read(header))
    m = re.search(r"^(?:class|struct)\s+%s\b[^;{]*\{" % cls, text, re.M)
    if not m:
        return ""
    j, level = m.end(), 1
    while j < len(text) and level:
        level += {"{": 1, "}": -1}.get(text[j], 0)
        j += 1
    return text[m.end():j]


def functions_of(header, cls):
    """The member functions the class declares (signals left out: moc writes them)."""
    return [n for a, k, n in cm.members(header, cls) if k == "function" and a != "signal"]


def row(label, value):
    print(f"  {label:52} {value}")


def top(counter, count=3):
    return ", ".join(f"{name} {n}" for name, n in counter.most_common(count))


# ---- the panel and its controller by class ----

def panel_figures():
    # Functions: member functions each class declares in its header (constructors and
    # the destructor included, signals not). The panel's classes are those declared
    # under views/panel; the controller's are the hub and its parts: every class beside
    # it that holds a reference or pointer to the hub, or is declared in a
    # workspace_panel_controller*.h or panel_*.h header (host interfaces left out).
    panel = {c: h for c, (h, _) in classes_in(sorted(glob.glob(PANEL_DIR + "/*.h"))).items()}
    controller_headers = sorted(glob.glob(CONTROLLER_DIR + "/*.h"))
    parts = {}
    hub_refs = {}
    for c, (h, _) in classes_in(controller_headers).items():
        fields = re.findall(r"\b%s\s*[&*]\s*(\w+)\s*(?:=[^;]*)?;" % HUB, class_body(h, c))
        named = re.match(r"(workspace_panel_controller|panel_)\w*\.h$", os.path.basename(h))
        if c == HUB or fields or (named and not c.endswith("Host")):
            parts[c] = h
        if fields and c != HUB:
            hub_refs[c] = fields[0]
    for title, group in (("panel classes", panel), ("panel controller and its parts", parts)):
        counts = Counter({c: len(functions_of(h, c)) for c, h in group.items()})
        largest = counts.most_common(1)[0] if counts else ("-", 0)
        row(f"functions per class, largest ({title})", f"{largest[1]} ({largest[0]}; goal <= 60)")
        row("  by class", top(Counter({c: n for c, n in counts.items() if n}), 8))
    fields = Counter({c: sum(1 for a, k, _ in cm.members(h, c) if a == "private" and k == "field")
                      for c, h in panel.items()})
    row("private fields of the panel classes", f"{sum(fields.values())} ({top(fields, 4)})")
    panel_files = sorted(glob.glob(PANEL_DIR + "/workspace_panel*"))
    row("WorkspacePanel: lines / files (workspace_panel*)",
        f"{sum(read(p).count(chr(10)) for p in panel_files)} / {len(panel_files)}")

    # Calls back into the hub, by call target: each "<ref>.name" or "<ref>->name" a
    # part writes on a reference or pointer it holds to the hub or to an interface the
    # hub answers (PanelBoundCase, PanelDocumentsBinding), in its out-of-line function
    # bodies and in the inline bodies of its class (a helper that forwards to the hub
    # counts once, where it calls it). A name that only hands over another part, as
    # folders() does, is left out.
    hub_types = {HUB} | set(ALL_CLASSES.get(HUB, ("", []))[1]) - {"QObject"}
    field_re = r"\b(?:%s)\s*[&*]\s*(\w+)\s*(?:=[^;]*)?;" % "|".join(sorted(hub_types))
    part_refs = {}
    for c, h in parts.items():
        if c in hub_types:
            continue
        fields = re.findall(field_re, class_body(h, c))
        if fields:
            part_refs[c] = fields
    hub_header = parts.get(HUB)
    handovers = set()
    if hub_header:
        part_classes = set(parts) - hub_types
        for m in re.finditer(r"(\w+)\s*&\s*(\w+)\s*\(\s*\)\s*const", cm.strip_comments(read(hub_header))):
            if m.group(1) in part_classes:
                handovers.add(m.group(2))

    def calls_in(text, refs):
        names = re.findall(r"\b(?:%s)\s*(?:\.|->)\s*(\w+)" % "|".join(map(re.escape, refs)), text)
        return [n for n in names if n not in handovers]

    back = Counter()
    targets = Counter()
    for c, refs in part_refs.items():
        for name in calls_in(code_only(class_body(parts[c], c)), refs):
            back[c] += 1
            targets[name] += 1
    for path in sorted(glob.glob(CONTROLLER_DIR + "/*.cpp")):
        text = code(path)
        starts = [(m.start(), m.group(1)) for m in
                  re.finditer(r"^(?![\s#])[^;(){}=]*?\b(\w+)::(~?\w+)\s*\(", text, re.M)]
        for i, (start, cls) in enumerate(starts):
            if cls not in part_refs:
                continue
            body = text[start:starts[i + 1][0] if i + 1 < len(starts) else len(text)]
            for name in calls_in(body, part_refs[cls]):
                back[cls] += 1
                targets[name] += 1
    row("calls from the controller's parts into its hub", f"{sum(back.values())} ({top(back, 6)})")
    row("  by call target", top(targets, 6))


# ---- the window's host interfaces and parts ----

def host_figures():
    def virtuals(cls):
        found = ALL_CLASSES.get(cls)
        if not found:
            return None
        return sum(1 for a, k, n in cm.members(found[0], cls) if k == "function" and not n.startswith("~")
                   and re.search(r"\bvirtual\b[^;]*\b%s\s*\(" % n, cm.strip_comments(read(found[0]))))

    def public_functions(cls):
        found = ALL_CLASSES.get(cls)
        if not found:
            return None
        # Constructors and the destructor left out.
        return sum(1 for a, k, n in cm.members(found[0], cls)
                   if a == "public" and k == "function" and n.lstrip("~") != cls)

    # CasePanelHost's methods are what it answers (its public functions); the
    # controller's host interface counts its virtual methods.
    value = public_functions("CasePanelHost")
    row("methods of CasePanelHost (public, no constructor)", "gone" if value is None else value)
    value = virtuals("WorkspacePanelControllerHost")
    row("methods of WorkspacePanelControllerHost (virtual)", "gone" if value is None else value)
    for cls in ("CaseSide", "DocumentPane"):
        value = public_functions(cls)
        row(f"public functions of {cls} (no constructor)", "gone" if value is None else value)
        if cls == "CaseSide":
            # The case side's parts: the classes its headers (core/app/window/case_side*.h)
            # declare beside it, leaving out the interfaces they ask (…Host), the window's
            # interface and the seams (a struct of fields).
            parts = Counter({c: public_functions(c) for c, (h, _) in ALL_CLASSES.items()
                             if re.match(r"src/core/app/window/case_side\w*\.h$", h)
                             and c not in ("CaseSide", "CaseSideWindow", "CaseSideSeams")
                             and not c.endswith("Host")})
            largest = (parts + Counter({"CaseSide": value or 0})).most_common(1)
            row("  public functions per case-side part", top(parts, 8) or "none")
            if largest:
                row("  the largest case-side class (goal <= 45)", f"{largest[0][1]} ({largest[0][0]})")
            fields = Counter({c: sum(1 for a, k, _ in cm.members(ALL_CLASSES[c][0], c)
                                     if a == "public" and k == "field")
                              for c in list(parts) + ["CaseSide"]})
            row("  public fields of the case-side classes", f"{sum(fields.values())} ({top(fields, 3)})")
    found = ALL_CLASSES.get("DocumentPane")
    if found:
        hosts = [b for b in found[1] if b not in ("QObject",)]
        row("host interfaces DocumentPane derives from", f"{len(hosts)} ({' '.join(hosts)})")


# ---- the open document's state ----

# The fields that hold the open document's path: the document's own (current and
# original) and the window's copy of the file a save writes to.
PATH_FIELDS = r"(?:current_file_path|original_file_path|current_path_|original_path_|current_file_|live_current_file\(\))"


def document_figures():
    found = ALL_CLASSES.get("PDFController")
    if found:
        fields = [n for a, k, n in cm.members(found[0], "PDFController") if a == "public" and k == "field"]
        row("public fields of PDFController (goal 0)", len(fields))
        if fields:
            print(f"    {' '.join(fields)}")
    # Writes of the path: an assignment to one of its fields or a clear() of it, a
    # lambda of the same file that takes a QString& and is handed one of them, and the
    # setters that only copy a path into one of them (calls of set_current_file
    # and set_open_document_paths).
    direct = re.compile(r"(?<![\w.])(?:\w+(?:\.|->))*%s\s*(?:=(?![=\s]*0\s*;)|\.clear\s*\()" % PATH_FIELDS)
    # Calls only: declarations and definitions (after a type or a class name) left out.
    setter = re.compile(r"(?<!void )(?<!::)\b(?:set_current_file|set_open_document_paths)\s*\(")
    writers = Counter()
    for path in SOURCES + HEADERS:
        text = code(path)
        count = len(direct.findall(text)) + len(setter.findall(text))
        for name in re.findall(r"\b(\w+)\s*=\s*\[[^\]]*\]\s*\(\s*QString\s*&", text):
            count += len(re.findall(r"\b%s\s*\([^()]*%s\s*\)" % (name, PATH_FIELDS), text))
        if count:
            writers[path[4:]] = count
    row("files that write the open document's path (goal 1)", f"{len(writers)} ({top(writers, 8)})")
    # Writes of the unsaved-changes flag: an assignment to it, a reference to it taken
    # to write through, or a history step given it.
    flag = r"(?:has_changes|changed_)"
    write = re.compile(r"\b%s\s*=(?!=)|ChangeFlag\s*&\s*\w+\s*=|\.emplace\([^()]*\b%s\s*\)" % (flag, flag))
    flag_writers = Counter()
    for path in SOURCES + HEADERS:
        if path.endswith("change_flag.h"):
            continue
        n = len(write.findall(code(path)))
        if n:
            flag_writers[path[4:]] = n
    row("files that write the unsaved-changes flag (goal 1)", f"{len(flag_writers)} ({top(flag_writers, 10)})")


# ---- the add-a-tag path ----

def definition_files(name):
    """Files that define the function: its out-of-line definition, else the header
    that declares it in the class (inline bodies, signals)."""
    cls, _, fn = name.rpartition("::")
    files = set()
    if cls:
        pattern = re.compile(r"^(?![\s#])[^;{}=]*?\b%s::%s\s*\(" % (cls, fn), re.M)
    else:
        pattern = re.compile(r"^(?![\s#])[^;{}=]*?(?<![\w:])%s\s*\([^;]*\)\s*(const\s*)?\{" % fn, re.M)
    for path in SOURCES + HEADERS:
        if pattern.search(code(path)):
            files.add(path)
    if not files and cls and cls in ALL_CLASSES:
        header = ALL_CLASSES[cls][0]
        if any(n == fn for _, _, n in cm.members(header, cls)):
            files.add(header)
    return files


def add_tag_figures():
    crossed, gone = [], []
    for name in ADD_TAG_PATH:
        files = definition_files(name)
        if not files:
            gone.append(name)
        for f in sorted(files):
            if f not in crossed:
                crossed.append(f)
    row("files an \"add a tag\" crosses (goal <= 8)", f"{len(crossed)} ({len(ADD_TAG_PATH)} steps)")
    for path in crossed:
        print(f"    {path[4:]}")
    for name in gone:
        print(f"    add-a-tag step {name} is not defined any more: update ADD_TAG_PATH")


# ---- the store above the service ----

def store_figures():
    # Lines in the widget library's folders that take the case service's store or a
    # repository from it, or build a store, a repository, the logical-document service or
    # the device directory themselves.
    reach = re.compile(r"\b\w+_repository\(\)|\bservice\w*(?:\(\))?\s*(?:->|\.)\s*store\(\)"
                       r"|\b(?:LocalStore|\w+Repository|LogicalDocumentService|DeviceDirectory)\s*(?:\(|::(?!ReadScope))")
    places = []
    for folder in UI_FOLDERS:
        for path in sorted(glob.glob(f"src/{folder}/**/*.cpp", recursive=True) +
                           glob.glob(f"src/{folder}/**/*.h", recursive=True)):
            if folder == "core/ui" or not any(path.startswith(f"src/{f}/") and f != folder and len(f) > len(folder)
                                              for f in UI_FOLDERS):
                for number, line in enumerate(code(path).splitlines(), 1):
                    if reach.search(line):
                        places.append(f"{path[4:]}:{number}")
    row("places above the case service that reach its store", len(places))
    for place in places:
        print(f"    {place}")


# ---- widgets' public fields ----

def widget_figures():
    widgets = {}
    changed = True
    while changed:
        changed = False
        for cls, (header, bases) in ALL_CLASSES.items():
            if cls not in widgets and any(b in QT_WIDGETS or b in widgets for b in bases):
                widgets[cls] = header
                changed = True
    fields = Counter({c: sum(1 for a, k, _ in cm.members(h, c) if a == "public" and k == "field")
                      for c, h in widgets.items()})
    with_any = sum(1 for n in fields.values() if n)
    row("public fields of widget classes", sum(fields.values()))
    row("  widget classes with any", f"{with_any} of {len(widgets)}")
    row("  the most", top(fields, 5))


# ---- public members named with a leading underscore ----

def underscore_figures():
    # Members (fields, functions, signals) a class or struct declared at the top level of
    # a header under src/ or service/ makes public and names with a leading "_", by the
    # folder of the header; the rule is that such a name is private or loses the "_".
    headers = HEADERS + sorted(glob.glob("service/**/*.h", recursive=True))
    found = Counter()
    for cls, (header, _) in classes_in(headers).items():
        named = sum(1 for a, _, n in cm.members(header, cls, structs=True)
                    if a in ("public", "signal") and n.startswith("_") and n.lstrip("~") != cls)
        if named:
            found[os.path.dirname(header).split("/", 1)[-1]] += named
    row("public members named with a leading _", sum(found.values()))
    row("  by folder", top(found, 6) or "none")


# ---- the window's menus and the console ----

def menu_and_print_figures():
    # The window's own menus (src/core/app) that make actions themselves rather than
    # through CommandRegistry: lines that make a QAction or add one from a text, named
    # by the menu they fill (or the action's own name when it is placed later).
    menus = defaultdict(list)
    for path in sorted(glob.glob("src/core/app/**/*.cpp", recursive=True)):
        if path.endswith("command_registry.cpp"):
            continue
        for number, line in enumerate(code(path).splitlines(), 1):
            if not re.search(r"new QAction\(|->addAction\((?!\s*\w+\s*\))", line):
                continue
            menu = re.search(r"\b(\w*menu\w*)", line)
            name = menu.group(1) if menu else re.sub(r"(_reset)?_action_?$", "", re.search(r"(\w+)\s*=", line).group(1))
            menus[(os.path.basename(path), name)].append(number)
    row("window menus that make their own actions", len(menus))
    for (path, name), numbers in sorted(menus.items()):
        print(f"    {path} {name} (line {', '.join(map(str, numbers))})")
    # Prints to the console other than the log call itself and the start-up trace.
    printing = re.compile(r"\b(?:std::)?(?:fprintf|printf|puts|fputs)\s*\(|std::(?:cout|cerr|clog)\b"
                          r"|\bq(?:Debug|Info|Warning|Critical)\s*\(")
    places = []
    for path in SOURCES + HEADERS:
        if path in ("src/platform/log.cpp", "src/platform/startup_trace.cpp"):
            continue
        for number, line in enumerate(code(path).splitlines(), 1):
            if printing.search(line):
                places.append(f"{path[4:]}:{number}")
    row("console prints outside the log", len(places))
    for place in places:
        print(f"    {place}")


# ---- the longest functions ----

def functions_in(path):
    """(name, first line, lines, branches) of each function body at file or namespace
    level. Branches: if, for, while, case, catch, &&, || and ?: (lambdas inside count)."""
    # Preprocessor lines blanked, so that a head never starts with an include.
    text = re.sub(r"^[ \t]*#.*$", "", code(path), flags=re.M)
    found = []
    i, n, head_start = 0, len(text), 0
    while i < n:
        c = text[i]
        if c in ";}":
            head_start = i + 1  # a "}" here closes a namespace
        elif c == "{":
            head = text[head_start:i]
            if re.match(r"\s*(namespace\b|extern\b)", head):
                head_start = i + 1
                i += 1
                continue
            # The matching brace.
            j, level = i + 1, 1
            while j < n and level:
                level += {"{": 1, "}": -1}.get(text[j], 0)
                j += 1
            if "(" in head and not re.match(r"\s*(class|struct|enum|union)\b", head) \
                    and not re.search(r"(?<!operator)(?<![=!<>])=(?!=)", head[:paren_start(head)]):
                name = re.search(r"([\w:~]+)\s*$", head[:paren_start(head)])
                body = text[i:j]
                branches = len(re.findall(r"\b(?:if|for|while|case|catch)\b|&&|\|\||\?(?!:)", body))
                first = text.count("\n", 0, head_start + len(head) - len(head.lstrip()))
                found.append((name.group(1) if name else "?", first + 1,
                              text.count("\n", 0, j) - first + 1, branches))
            head_start = j
            i = j
            continue
        i += 1
    return found


def paren_start(head):
    """Where the parameter list opens: the first "(" at template depth 0."""
    angle = 0
    for k, ch in enumerate(head):
        if ch == "<":
            angle += 1
        elif ch == ">":
            angle = max(0, angle - 1)
        elif ch == "(" and angle == 0:
            return k
    return len(head)


def longest_figures(count=5):
    every = []
    for path in SOURCES:
        for name, first, lines, branches in functions_in(path):
            every.append((lines, branches, name, f"{path[4:]}:{first}"))
    every.sort(key=lambda f: (-f[0], -f[1]))
    row(f"longest functions (lines / branches), top {count}", "")
    for lines, branches, name, where in every[:count]:
        print(f"    {lines:4} / {branches:3}  {name}  {where}")


if __name__ == "__main__":
    panel_figures()
    host_figures()
    document_figures()
    add_tag_figures()
    store_figures()
    widget_figures()
    underscore_figures()
    menu_and_print_figures()
    longest_figures()

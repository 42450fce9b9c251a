#!/usr/bin/env python3
"""Counts of a C++ class's members by access and kind, and the functions of a group of
source files with the calls that cross from one file to another.

  class-members.py members HEADER CLASS       lines "access kind name" (kind: field, function)
  class-members.py calls FILE...              "functions N Class=n ...", "calls between files N"
                                              and "calls between classes N M" (M functions reached)

A reading of declarations good enough for this project's headers (no macros beyond
Q_OBJECT, no multiple declarators on one line), not a C++ parser.
"""
import re, sys

def strip_comments(s):
    s = re.sub(r'/\*.*?\*/', ' ', s, flags=re.S)
    return re.sub(r'//[^\n]*', '', s)

def strip_templates(s):
    prev = None
    while prev != s:
        prev = s
        s = re.sub(r'<[^<>]*>', '', s)
    return s

def members(path, cls, structs=False):
    """(access, kind, name) of each member declared in the body of class `cls` (or of
    struct `cls` too when `structs`, whose members are public until a label says not)."""
    s = strip_comments(open(path).read())
    m = re.search(r'\b(class|struct)\s+' + cls + r'\b[^;{(]*\{' if structs
                  else r'\b(class)\s+' + cls + r'\b[^;{]*\{', s)
    if not m:
        return []
    i, depth, stmt, out = m.end(), 1, '', []
    body = False  # the brace at depth 2 opens a function's body (not an initialiser)
    access = 'public' if m.group(1) == 'struct' else 'private'
    label = re.compile(r'^\s*(public|private|protected|signals|Q_SIGNALS)\s*(slots)?\s*:(?!:)')
    while i < len(s) and depth > 0:
        c = s[i]
        i += 1
        if c == '{':
            depth += 1
            if depth == 2:
                body = bool(re.search(r'(\)|\bconst|\boverride|\bfinal|\bnoexcept)\s*$', stmt))
                stmt += '{}'
            continue
        if c == '}':
            depth -= 1
            if depth == 1 and body:
                out.append(classify(stmt, access))  # an inline function's body ends it
                stmt = ''
            continue
        if depth > 1:
            continue
        if c == ';':
            out.append(classify(stmt, access))
            stmt = ''
            continue
        stmt += c
        while True:
            lm = label.match(stmt.replace('Q_OBJECT', ''))
            if not lm:
                break
            access = {'signals': 'signal', 'Q_SIGNALS': 'signal'}.get(lm.group(1), lm.group(1))
            stmt = ''
    return [m for m in out if m]

def classify(stmt, access):
    text = ' '.join(stmt.replace('Q_OBJECT', '').split())
    if not text or re.match(r'(using|friend|typedef|enum|struct|class|union|static_assert)\b', text):
        return None
    if re.match(r'(static\s+)?(inline\s+)?constexpr\b', text):
        return None
    bare = strip_templates(text.split('{}')[0])
    head = bare.split('=')[0]
    if '(' in head or 'operator' in head:
        name = re.findall(r'(~?\w+)\s*\(', head)
        return (access, 'function', name[0] if name else '?')
    name = re.findall(r'(\w+)\s*(\[[^\]]*\])?\s*$', head.strip())
    return (access, 'field', name[0][0] if name else '?')

def calls(paths):
    """Functions defined in the files (Class::name), by class, and the calls made to them
    from another of the files."""
    texts = {p: strip_comments(open(p).read()) for p in paths}
    defined = {}
    by_class = {}
    for p, text in texts.items():
        # A definition starts its line: "Type Class::name(" or "Class::Class(".
        for m in re.finditer(r'^(?![\s#])[^;(){}=]*?\b(\w+)::(~?\w+)\s*\(', text, re.M):
            defined.setdefault(m.group(2), set()).add(p)
            by_class[m.group(1)] = by_class.get(m.group(1), 0) + 1
    between = 0
    for p, text in texts.items():
        for name, where in defined.items():
            if p not in where:
                between += len(re.findall(r'(?<![\w:~])' + re.escape(name) + r'\s*\(', text))
    # Calls made in one class's function bodies to functions only other classes define
    # (a body runs from its definition to the next one in its file), and how many
    # distinct functions they reach: how the parts call each other.
    classes_of = {}
    for p, text in texts.items():
        for m in re.finditer(r'^(?![\s#])[^;(){}=]*?\b(\w+)::(~?\w+)\s*\(', text, re.M):
            classes_of.setdefault(m.group(2), set()).add(m.group(1))
    across, reached = 0, set()
    for p, text in texts.items():
        starts = [(m.start(), m.group(1)) for m in
                  re.finditer(r'^(?![\s#])[^;(){}=]*?\b(\w+)::(~?\w+)\s*\(', text, re.M)]
        for i, (start, cls) in enumerate(starts):
            body = text[start:starts[i + 1][0] if i + 1 < len(starts) else len(text)]
            for name, owners in classes_of.items():
                if cls in owners:
                    continue
                found = len(re.findall(r'(?<![\w:~])' + re.escape(name) + r'\s*\(', body))
                if found:
                    across += found
                    reached.add(name)
    return by_class, between, across, len(reached)

if __name__ == '__main__':
    if sys.argv[1] == 'members':
        for a, k, n in members(sys.argv[2], sys.argv[3]):
            print(a, k, n)
    elif sys.argv[1] == 'calls':
        by_class, between, across, reached = calls(sys.argv[2:])
        print('functions', sum(by_class.values()),
              ' '.join('%s=%d' % (c, n) for c, n in sorted(by_class.items(), key=lambda x: -x[1])))
        print('calls between files', between)
        print('calls between classes', across, reached)

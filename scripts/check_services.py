#!/usr/bin/env python3
"""Fails when a services slot is filled outside the one install.

The services tables are installed and reset only by the entry bridge
(jni/entry/) and, for tests, by the shared fixture (tests/support/). The one
install call, engine_services_install(), is also what every program's start-up
makes: the bench main, the fuzz targets' initialiser and the tools' mains.
Tables not yet in the one style are listed in LEGACY with the files that fill
them today; a new file filling one fails the check.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCES = ('.cpp', '.h', '.inc')
SKIP = ('build', '.git')

BRIDGE = ('jni/entry/', 'tests/support/')
# Program start-ups that make the one install call.
START_UPS = BRIDGE + ('bench/services_main.h', 'fuzz/', 'tools/bin/')

# A call, not the declaration or definition of the function.
TABLE_CALL = re.compile(r'(?<!void )\b(?!engine_)(\w+_services_(?:install|reset))\s*\(')
ENGINE_CALL = re.compile(r'\bengine_services_(install|reset)\s*\(')

# Old-style tables not yet in the one style: each line of LEGACY_FILE names a
# global written to (or an install function called) and a file that still
# fills it; a line goes when its table is converted.
LEGACY_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'services_legacy.txt')


def legacy():
    out = {}
    with open(LEGACY_FILE, encoding='utf-8') as f:
        for line in f:
            line = line.split('#', 1)[0].split()
            if len(line) == 2:
                out.setdefault(line[0], set()).add(line[1])
    return out


def fills(text, table):
    """A write to the table or one of its slots, not the table's definition."""
    write = re.compile(r'\b%s\b\s*(\.\s*\w+\s*)*=(?!=)' % re.escape(table))
    definition = re.compile(r'^\w[\w:<> ]*\s+%s\s*=' % re.escape(table))
    return any(write.search(line) and not definition.match(line) for line in text.splitlines())


def check(root):
    faults = []
    LEGACY = legacy()
    used = set()  # (name, file) lines of the legacy list that still match
    calls = [name for name in LEGACY if '_' in name and not name.isupper() and not name.startswith('g_')]
    calls_pattern = re.compile(r'(?<!void )(?<![\w:])(%s)\s*\(' % '|'.join(map(re.escape, calls))) if calls else None
    for folder, dirs, files in os.walk(root):
        rel_folder = os.path.relpath(folder, root)
        dirs[:] = [d for d in dirs if not (rel_folder == '.' and d in SKIP) and not d.startswith('.')]
        for name in files:
            if not name.endswith(SOURCES):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root).replace(os.sep, '/')
            with open(path, encoding='utf-8', errors='replace') as f:
                text = f.read()
            if not rel.startswith(BRIDGE) and rel != 'lib/services_table.h':
                for call in sorted(set(m.group(1) for m in TABLE_CALL.finditer(text))):
                    used.add((call, rel))
                    if rel not in LEGACY.get(call, ()):
                        faults.append('%s: calls %s outside the entry bridge' % (rel, call))
            if not rel.startswith(START_UPS) and ENGINE_CALL.search(text):
                faults.append('%s: calls the services install outside a program start-up' % rel)
            if calls_pattern and not rel.startswith(BRIDGE):
                for m in calls_pattern.finditer(text):
                    line = text[text.rfind('\n', 0, m.start()) + 1:text.find('\n', m.end())]
                    declared = re.match(r'^\s*\w[\w:<>*& ]*\s+%s\s*\(' % m.group(1), line) and 'return' not in line
                    if not declared:
                        used.add((m.group(1), rel))
                    if not declared and rel not in LEGACY[m.group(1)]:
                        faults.append('%s: calls %s outside the entry bridge' % (rel, m.group(1)))
                        break
            for table, allowed in LEGACY.items():
                if table in calls:
                    continue
                if not rel.startswith(BRIDGE) and fills(text, table):
                    used.add((table, rel))
                    if rel not in allowed:
                        faults.append('%s: fills %s outside the entry bridge' % (rel, table))
    # A line whose file no longer fills or calls its table is a step already
    # taken: it goes, so that the list cannot let the fill come back unseen.
    for name, allowed in sorted(LEGACY.items()):
        for rel in sorted(allowed - {r for n, r in used if n == name}):
            faults.append('%s: stale line %s %s (remove it)' % (os.path.basename(LEGACY_FILE), name, rel))
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else ROOT
    faults = check(root)
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/env python3
"""Checks every quoted #include of the engine's sources against the layer file.

Top-level folders are floors, listed bottom to top on the file's "floors:"
line; each library is one folder (its own files, not its sub-folders) and
names its direct dependencies. A dependency sits on a lower floor, or on the
same floor on an earlier line, so the graph has no cycles. By default a file
may include its own library and everything its library reaches through its
dependencies; with --strict only its library's direct dependencies. Exits 1
with one line per fault.

  check_layers.py [--root DIR] [--layers FILE] [--strict] [--graph]

--graph prints the library edges the includes make ("a -> b"), so the
dependency lines can be written from it.
"""
import argparse
import os
import re
import sys

SOURCE_EXT = (".cpp", ".c", ".h", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


class LayerFile:
    def __init__(self, path):
        self.path = path
        self.floors = []      # top-level folders, lowest first
        self.libs = {}        # folder -> (order, [deps], line)
        self.allow = {}       # (file, included) -> line
        self.faults = []
        for number, raw in enumerate(open(path), 1):
            line = raw.split("#", 1)[0].split()
            if not line:
                continue
            where = "%s:%d" % (path, number)
            if line[0] == "floors:":
                self.floors = line[1:]
            elif line[0] == "lib" and len(line) >= 2:
                name = line[1]
                if self.floor(name) not in self.floors:
                    self.faults.append("%s: library %s lies in no floor of the floors line" % (where, name))
                    continue
                if name in self.libs:
                    self.faults.append("%s: library %s listed twice" % (where, name))
                self.libs[name] = (len(self.libs), line[2:], where)
            elif line[0] == "allow" and len(line) == 3:
                self.allow[(line[1], line[2])] = where
            else:
                self.faults.append("%s: cannot read this line" % where)
        for name, (order, deps, where) in sorted(self.libs.items()):
            for dep in deps:
                if dep not in self.libs:
                    self.faults.append("%s: %s depends on %s, which is not a library" % (where, name, dep))
                elif not self.below(dep, name):
                    self.faults.append("%s: %s (floor %s) depends on %s (floor %s): a dependency must sit "
                                       "on a lower floor, or earlier on the same one"
                                       % (where, name, self.floor(name), dep, self.floor(dep)))

    @staticmethod
    def floor(folder):
        return folder.split("/", 1)[0]

    def below(self, dep, name):
        fd, fn = self.floors.index(self.floor(dep)), self.floors.index(self.floor(name))
        return fd < fn or (fd == fn and self.libs[dep][0] < self.libs[name][0])

    def direct(self, name):
        return set(self.libs.get(name, (0, [], ""))[1])

    def closure(self, name):
        seen, todo = set(), [name]
        while todo:
            for dep in self.libs.get(todo.pop(), (0, [], ""))[1]:
                if dep not in seen:
                    seen.add(dep)
                    todo.append(dep)
        return seen


def sources(root, floors):
    for top in floors:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for f in sorted(files):
                if f.endswith(SOURCE_EXT):
                    yield os.path.relpath(os.path.join(folder, f), root)


def resolve(root, source, name):
    for candidate in (name, os.path.normpath(os.path.join(os.path.dirname(source), name))):
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def main():
    ap = argparse.ArgumentParser()
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--root", default=os.path.dirname(here))
    ap.add_argument("--layers")
    ap.add_argument("--strict", action="store_true", help="allow only direct dependencies")
    ap.add_argument("--graph", action="store_true", help="print the library edges the includes make")
    args = ap.parse_args()
    layers = LayerFile(args.layers or os.path.join(args.root, "cmake", "layers.txt"))
    faults = list(layers.faults)
    used = set()
    edges = set()
    for source in sources(args.root, layers.floors):
        owner = os.path.dirname(source)
        if owner not in layers.libs:
            faults.append("%s: folder %s is not a library in %s" % (source, owner, layers.path))
            continue
        allowed = layers.direct(owner) if args.strict else layers.closure(owner)
        for number, text in enumerate(open(os.path.join(args.root, source), errors="replace"), 1):
            m = INCLUDE.match(text)
            if not m:
                continue
            target = resolve(args.root, source, m.group(1))
            if not target:
                continue
            lib = os.path.dirname(target)
            if lib == owner or lib not in layers.libs:
                continue
            edges.add((owner, lib))
            if lib in allowed:
                continue
            if (source, target) in layers.allow:
                used.add((source, target))
                continue
            if lib in layers.closure(owner):
                why = "not a direct dependency of %s" % owner
            else:
                why = "%s (floor %s) may not use %s (floor %s)" % (
                    owner, layers.floor(owner), lib, layers.floor(lib))
            faults.append("%s:%d: includes %s, but %s; add the edge to %s if it points down, "
                          "or move the seam into a services table" % (source, number, target, why, layers.path))
    for key, where in sorted(layers.allow.items()):
        if key not in used:
            faults.append("%s: stale exception %s -> %s (remove the line)" % (where, key[0], key[1]))
    if args.graph:
        for a, b in sorted(edges):
            print("%s -> %s" % (a, b))
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print("layer check: %d fault(s)" % len(faults), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
# Lists the system-call numbers the engine and the game answer that no test
# or sample script names (a hex literal, a decimal SYSCALL operand or one of
# the named constants). Usage: python3 scripts/syscall_coverage.py [--all]
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Where the handlers live, and which numbers of a file are system calls.
HANDLERS = [
    ("syscalls", lambda n: True),
    ("game", lambda n: 0x5000 <= n <= 0x6FFF),
    ("particles/ParticleSyscalls.cpp", lambda n: 0x0380 <= n <= 0x038F),
    ("kavro/quest/quest.cpp", lambda n: 0x4000 <= n <= 0x4FFF),
]
NAMERS = ["tests", "sample"]

HEX = re.compile(r"\b0x([0-9A-Fa-f]{3,4})\b")
CASE_HEX = re.compile(r"\bcase\s+0x([0-9A-Fa-f]+)\s*:")
ENUM_ROW = re.compile(r"^\s*(\w+)\s*=\s*0x([0-9A-Fa-f]+)\s*,", re.M)
RANGE_ROW = re.compile(r"\{L::(\w+),\s*0x([0-9A-Fa-f]+),\s*0x([0-9A-Fa-f]+)\}")
SYSCALL_OP = re.compile(r"SYSCALL\s+(\d+)\b")


def files(path, exts=(".cpp", ".h", ".inc", ".etf", ".txt", ".py")):
    full = os.path.join(ROOT, path)
    if os.path.isfile(full):
        yield full
        return
    for base, _, names in os.walk(full):
        for name in sorted(names):
            if name.endswith(exts):
                yield os.path.join(base, name)


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def registered():
    numbers, names = {}, {}
    for path, wanted in HANDLERS:
        for f in files(path):
            text = read(f)
            where = os.path.relpath(f, ROOT)
            for name, value in ENUM_ROW.findall(text):
                n = int(value, 16)
                if wanted(n) and (name.startswith("SC_") or name.startswith("kSc")):
                    names[name] = n
                    numbers.setdefault(n, where)
            for value in CASE_HEX.findall(text):
                n = int(value, 16)
                if wanted(n):
                    numbers.setdefault(n, where)
            for library, first, last in RANGE_ROW.findall(text):
                # The VM core's own ranges are listed by their handlers; the
                # numbers that answer without effect are checked number by
                # number by the dispatch test's map.
                if library in ("Gui", "Quest", "NoEffect", "NoEffectOne"):
                    continue
                for n in range(int(first, 16), int(last, 16) + 1):
                    numbers.setdefault(n, where)
    return numbers, names


def named(names):
    seen = set()
    for path in NAMERS:
        for f in files(path):
            text = read(f)
            seen.update(int(v, 16) for v in HEX.findall(text))
            seen.update(int(v) for v in SYSCALL_OP.findall(text))
            for name, n in names.items():
                if re.search(r"\b" + name + r"\b", text):
                    seen.add(n)
    return seen


def main():
    numbers, names = registered()
    seen = named(names)
    missing = sorted(n for n in numbers if n not in seen)
    by_name = {n: name for name, n in names.items()}
    for n in missing:
        print("0x%04X  %-40s %s" % (n, by_name.get(n, ""), numbers[n]))
    print("%d numbers answered, %d named by no test or script" % (len(numbers), len(missing)))
    if "--all" in sys.argv:
        for n in sorted(numbers):
            print("0x%04X %s" % (n, "named" if n in seen else "-"))
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The layer check on small fixture trees: a clean tree passes, and each kind
of fault (an upward include, an include of a library not depended on, in
strict mode one reached only through another library, a dependency on a
higher floor or later on the same one, an unlisted folder, a stale
exception) fails with a line naming the file and the rule."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check_layers.py")

LAYERS = """floors: lib cpci kavro
lib lib
lib cpci/low   lib
lib cpci/side  lib
lib kavro/top  cpci/low
"""

CLEAN = {
    "lib/a.h": "#pragma once\n",
    "lib/a.cpp": '#include "lib/a.h"\n#include <vector>\n',
    "cpci/low/b.cpp": '#include "cpci/low/b.h"\n#include "lib/a.h"\n',
    "cpci/low/b.h": "#pragma once\n",
    "cpci/side/s.h": '#include "s_own.h"\n',
    "cpci/side/s_own.h": "#pragma once\n",
    "kavro/top/c.cpp": '#include "cpci/low/b.h"\n#include "lib/a.h"\n',
}


def run(files, layers=LAYERS, *flags):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        os.makedirs(os.path.join(root, "cmake"), exist_ok=True)
        with open(os.path.join(root, "cmake", "layers.txt"), "w") as f:
            f.write(layers)
        p = subprocess.run([sys.executable, CHECK, "--root", root, *flags], capture_output=True, text=True)
        return p.returncode, p.stderr


class CheckLayers(unittest.TestCase):
    def test_clean_tree_passes(self):
        code, err = run(CLEAN)
        self.assertEqual(code, 0, err)

    def test_faults(self):
        cases = [
            ("upward include",
             dict(CLEAN, **{"lib/bad.cpp": '#include "kavro/top/c.h"\n', "kavro/top/c.h": ""}), LAYERS,
             "lib/bad.cpp:1: includes kavro/top/c.h, but lib (floor lib) may not use kavro/top (floor kavro)"),
            ("include of a library not depended on",
             dict(CLEAN, **{"kavro/top/d.cpp": '\n#include "cpci/side/s.h"\n'}), LAYERS,
             "kavro/top/d.cpp:2: includes cpci/side/s.h, but kavro/top (floor kavro) may not use cpci/side"),
            ("dependency later on the same floor",
             CLEAN, LAYERS.replace("lib cpci/low   lib", "lib cpci/low   lib cpci/side"),
             "cpci/low (floor cpci) depends on cpci/side (floor cpci): a dependency must sit on a lower floor"),
            ("dependency on a higher floor",
             CLEAN, LAYERS.replace("lib cpci/side  lib", "lib cpci/side  kavro/top"),
             "cpci/side (floor cpci) depends on kavro/top (floor kavro)"),
            ("library outside the floors",
             CLEAN, LAYERS + "lib game/x lib\n",
             "library game/x lies in no floor of the floors line"),
            ("unlisted folder",
             dict(CLEAN, **{"cpci/new/e.cpp": ""}), LAYERS,
             "cpci/new/e.cpp: folder cpci/new is not a library"),
            ("stale exception",
             CLEAN, LAYERS + "allow lib/a.cpp kavro/top/c.h\n",
             "stale exception lib/a.cpp -> kavro/top/c.h"),
            ("unknown dependency",
             CLEAN, LAYERS.replace("kavro/top  cpci/low", "kavro/top  cpci/gone"),
             "kavro/top depends on cpci/gone, which is not a library"),
        ]
        for name, files, layers, expected in cases:
            with self.subTest(name):
                code, err = run(files, layers)
                self.assertEqual(code, 1, err)
                self.assertIn(expected, err)

    def test_strict_mode_allows_direct_dependencies_only(self):
        # kavro/top reaches lib through cpci/low: fine by default, a fault
        # in strict mode until lib is listed on its line.
        code, err = run(CLEAN, LAYERS)
        self.assertEqual(code, 0, err)
        code, err = run(CLEAN, LAYERS, "--strict")
        self.assertEqual(code, 1, err)
        self.assertIn("kavro/top/c.cpp:2: includes lib/a.h, but not a direct dependency of kavro/top", err)
        code, err = run(CLEAN, LAYERS.replace("kavro/top  cpci/low", "kavro/top  cpci/low lib"), "--strict")
        self.assertEqual(code, 0, err)

    def test_graph_prints_the_edges_in_use(self):
        with tempfile.TemporaryDirectory() as root:
            for path, text in dict(CLEAN, **{"cmake/layers.txt": LAYERS}).items():
                full = os.path.join(root, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "w") as f:
                    f.write(text)
            p = subprocess.run([sys.executable, CHECK, "--root", root, "--graph"], capture_output=True, text=True)
        self.assertEqual(p.stdout.split("\n"), ["cpci/low -> lib", "kavro/top -> cpci/low", "kavro/top -> lib", ""])

    def test_listed_exception_allows_only_its_include(self):
        files = dict(CLEAN, **{"lib/bad.cpp": '#include "kavro/top/c.h"\n#include "cpci/low/b.h"\n',
                               "kavro/top/c.h": ""})
        code, err = run(files, LAYERS + "allow lib/bad.cpp kavro/top/c.h\n")
        self.assertEqual(code, 1)
        self.assertNotIn("kavro/top/c.h, but", err)
        self.assertIn("lib/bad.cpp:2: includes cpci/low/b.h", err)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""The per-library link tests on a fixture tree of two floors, built with the
engine's own CMake functions: a clean tree links, and a call from the lower
floor into the upper one fails the lower library's link test.

  link_layers_test.py SOURCE_DIR
"""
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else
                         os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

PROJECT = """cmake_minimum_required(VERSION 3.25)
project(fixture CXX)
add_library(kavro_flags INTERFACE)
target_include_directories(kavro_flags INTERFACE ${CMAKE_SOURCE_DIR})
add_library(kavro_deps INTERFACE)
list(APPEND CMAKE_MODULE_PATH %s/cmake)
include(KavroLayers)
kavro_libraries(${CMAKE_SOURCE_DIR}/cmake/layers.txt)
"""

LAYERS = """floors: low top
lib low/a
lib top/b low/a
"""

CLEAN = {
    "low/a/a.cpp": "int low_value() { return 1; }\n",
    "top/b/b.cpp": "int low_value();\nint top_value() { return low_value() + 1; }\n",
}


def build(files):
    with tempfile.TemporaryDirectory() as root:
        files = dict(files)
        files["CMakeLists.txt"] = PROJECT % SOURCE
        files["cmake/layers.txt"] = LAYERS
        files["cmake/empty.cpp"] = "\n"
        files["cmake/empty_main.cpp"] = "int main() { return 0; }\n"
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        out = os.path.join(root, "build")
        subprocess.run(["cmake", "-S", root, "-B", out, "-G", "Ninja"], check=True, capture_output=True)
        p = subprocess.run(["cmake", "--build", out, "--", "-k", "0"], capture_output=True, text=True)
        built = set(os.listdir(out))
        return p.returncode, p.stdout + p.stderr, built


class LinkLayers(unittest.TestCase):
    def test_clean_tree_links(self):
        code, log, built = build(CLEAN)
        self.assertEqual(code, 0, log)
        self.assertIn("kavro_link_test_kavro_low_a", built)
        self.assertIn("kavro_link_test_kavro_top_b", built)

    def test_call_up_a_floor_fails_the_lower_link_test(self):
        files = dict(CLEAN, **{"low/a/up.cpp": "int top_value();\nint reach_up() { return top_value(); }\n"})
        code, log, built = build(files)
        self.assertNotEqual(code, 0)
        self.assertIn("undefined reference to `top_value()'", log)
        self.assertNotIn("kavro_link_test_kavro_low_a", built)
        self.assertIn("kavro_link_test_kavro_top_b", built, "the upper library still links")


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""scripts/clang-tidy-cached against the real clang-tidy on a tree of three units.

One clean unit includes a header that includes another; one has a finding; one
has the same finding behind a NOLINT. A clang-tidy wrapper logs which units were
really checked, and each step of the table below says which ones must have been.

Usage: clang_tidy_cached_test.py <scripts/clang-tidy-cached>
"""

import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

SCRIPT = ""

SOURCES = {
    ".clang-tidy": "Checks: '-*,modernize-use-nullptr'\nWarningsAsErrors: '*'\nHeaderFilterRegex: '.*'\n",
    "inc/deep.h": "#pragma once\ninline int Deep() { return 1; }\n",
    "inc/shallow.h": '#pragma once\n#include "inc/deep.h"\ninline int Shallow() { return Deep(); }\n',
    "src/clean.cpp": '#include <vector>\n#include "inc/shallow.h"\nint Clean() { return Shallow(); }\n',
    "src/flagged.cpp": "int* Flagged() { return 0; }\n",
    "src/silenced.cpp": "int* Silenced() { return 0; }  // NOLINT\n",
}
UNITS = ["src/clean.cpp", "src/flagged.cpp", "src/silenced.cpp"]


def write_database(root, extra_flags=None):
    extra_flags = extra_flags or {}
    entries = [
        {
            "directory": str(root / "build"),
            "command": f"clang++ -std=c++20 -I{root} {extra_flags.get(unit, '')} "
            f"-o {Path(unit).stem}.o -c {root / unit}",
            "file": str(root / unit),
        }
        for unit in UNITS
    ]
    (root / "build").mkdir(exist_ok=True)
    (root / "build" / "compile_commands.json").write_text(json.dumps(entries))


class ClangTidyCachedTest(unittest.TestCase):
    def setUp(self):
        self.work = Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.work)
        self.root = self.work / "tree"
        for name, text in SOURCES.items():
            (self.root / name).parent.mkdir(parents=True, exist_ok=True)
            (self.root / name).write_text(text)
        write_database(self.root)
        self.log = self.work / "checked.log"
        self.wrapper = self.work / "clang-tidy"
        # Logs the unit, its last argument.
        self.wrapper.write_text(
            "#!/bin/sh\n"
            "for unit; do :; done\n"
            f'[ "$unit" = --version ] || echo "$unit" >>"{self.log}"\n'
            'exec clang-tidy "$@"\n')
        self.wrapper.chmod(self.wrapper.stat().st_mode | stat.S_IXUSR)
        self.cache_home = self.work / "cache"

    def run_script(self, root=None, units=None):
        root = root or self.root
        self.log.write_text("")
        env = dict(os.environ, XDG_CACHE_HOME=str(self.cache_home))
        result = subprocess.run(
            [sys.executable, SCRIPT, "-p", str(root / "build"), "-j", "2", "--root", str(root),
             "--clang-tidy", str(self.wrapper)] + [str(root / unit) for unit in units or UNITS],
            env=env, capture_output=True, text=True, check=False)
        checked = {str(Path(line).relative_to(root)) for line in self.log.read_text().split()}
        return result, checked

    def edit(self, name, old, new, root=None):
        path = (root or self.root) / name
        text = path.read_text()
        self.assertIn(old, text)
        path.write_text(text.replace(old, new))

    def test_steps(self):
        clone = self.work / "clone"

        def another_clone():
            shutil.copytree(self.root, clone)
            write_database(clone)

        def half_written_stamps():
            for stamp in (self.cache_home / "volmira" / "clang-tidy").iterdir():
                stamp.write_text('{"files": {"src/cle')

        # what is done first | units checked | exit status | root
        steps = [
            ("first run", None, set(UNITS), 1, None),
            ("second run", None, {"src/flagged.cpp"}, 1, None),
            ("a comment in a header two includes away",
             lambda: self.edit("inc/deep.h", "#pragma once\n", "#pragma once\n// deep\n"),
             {"src/clean.cpp", "src/flagged.cpp"}, 1, None),
            ("the NOLINT removed",
             lambda: self.edit("src/silenced.cpp", "  // NOLINT", ""),
             {"src/silenced.cpp", "src/flagged.cpp"}, 1, None),
            ("its finding is checked again", None, {"src/silenced.cpp", "src/flagged.cpp"}, 1, None),
            ("another compile command",
             lambda: write_database(self.root, {"src/clean.cpp": "-DOTHER"}),
             {"src/clean.cpp", "src/silenced.cpp", "src/flagged.cpp"}, 1, None),
            ("back to the first command, clean before under it",
             lambda: write_database(self.root), {"src/silenced.cpp", "src/flagged.cpp"}, 1, None),
            ("a clone in another folder", another_clone,
             {"src/silenced.cpp", "src/flagged.cpp"}, 1, clone),
            ("another .clang-tidy",
             lambda: self.edit(".clang-tidy", "HeaderFilterRegex: '.*'", "HeaderFilterRegex: 'inc'"),
             set(UNITS), 1, None),
            ("half-written stamps", half_written_stamps, set(UNITS), 1, None),
        ]
        for name, action, expected_checked, expected_status, root in steps:
            with self.subTest(step=name):
                if action:
                    action()
                result, checked = self.run_script(root)
                self.assertEqual(checked, expected_checked, result.stdout + result.stderr)
                self.assertEqual(result.returncode, expected_status, result.stdout + result.stderr)

    def test_findings_are_reported_and_clean_units_pass(self):
        result, _ = self.run_script()
        self.assertIn("flagged.cpp:1:", result.stdout)
        self.assertIn("modernize-use-nullptr", result.stdout)
        self.assertNotIn("silenced.cpp", result.stdout)
        result, checked = self.run_script(units=["src/clean.cpp", "src/silenced.cpp"])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(checked, set())

    def test_cache_folder_that_cannot_be_made(self):
        # A file where the cache folder should be; as root, permissions would
        # not stop the writes.
        self.cache_home.write_text("")
        for _ in range(2):
            result, checked = self.run_script(units=["src/clean.cpp"])
            self.assertEqual(checked, {"src/clean.cpp"})
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertIn("cannot keep stamps", result.stderr)

    def test_unit_without_compile_command(self):
        (self.root / "src" / "stray.cpp").write_text("int Stray() { return 0; }\n")
        result, checked = self.run_script(units=["src/stray.cpp"])
        self.assertEqual(result.returncode, 2)
        self.assertIn("no compile command for", result.stderr)
        self.assertEqual(checked, set())


if __name__ == "__main__":
    SCRIPT = sys.argv.pop(1)
    unittest.main()

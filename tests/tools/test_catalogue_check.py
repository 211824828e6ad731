#!/usr/bin/python3
"""Tests of `vorlan-catalogue check`, run as the maker runs it.

Runs the real binary (env VORLAN_CATALOGUE_TOOL, default build/vorlan-catalogue)
on catalogue files written here.

    VORLAN_CATALOGUE_TOOL=build/vorlan-catalogue /usr/bin/python3 -m unittest tests/tools/test_catalogue_check.py
"""

import os
import subprocess
import tempfile
import unittest
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
TOOL = Path(os.environ.get("VORLAN_CATALOGUE_TOOL", REPO / "build" / "vorlan-catalogue"))

HEADER = '<?xml version="1.0"?>\n<list driverBaseUrlCN="https://dl.example/base">\n'
VELKOR = '<item pid="4660" name="Quellin Q2" type="velkor" os="mac" file="drivers/velkor.dmg"/>\n'


def catalogue(items):
    """A catalogue whose items start on line 3."""
    return HEADER + items + "</list>\n"


def setUpModule():
    if not TOOL.is_file():
        raise RuntimeError(f"vorlan-catalogue not found at {TOOL}; set VORLAN_CATALOGUE_TOOL")


class CheckTest(unittest.TestCase):
    def run_tool(self, *arguments):
        return subprocess.run([str(TOOL), *arguments], capture_output=True, text=True, timeout=30)

    def check(self, text):
        with tempfile.TemporaryDirectory() as folder:
            path = Path(folder) / "list.xml"
            path.write_text(text, encoding="utf-8")
            return self.run_tool("check", str(path))

    def test_faults_give_problem_lines_and_status_1(self):
        # (what, catalogue, [(line, distinctive word)])
        cases = [
            ("clean", catalogue('<item pid="4660" name="Quellin Q2" type="pic" file="pics/q2.png"/>\n' + VELKOR), []),
            ("not well-formed", HEADER + '<item pid="1"\n</list>\n', [(4, "refuses")]),
            ("unknown tag", catalogue(VELKOR + '<itme pid="4660"/>\n'), [(4, "itme")]),
            ("missing file", catalogue('<item pid="4660" name="Q" type="velkor" os="mac"/>\n'), [(3, "file")]),
            ("pid in hexadecimal",
             catalogue('<item pid="0x12" name="Q" type="velkor" os="mac" file="a.dmg"/>\n'), [(3, "0x12")]),
            ("plain http", catalogue('<item pid="1" name="Q" type="velkor" os="mac" file="http://m.example/a"/>\n'),
             [(3, "https")]),
            ("short sha256",
             catalogue('<item pid="1" name="Q" type="velkor" os="mac" file="a.dmg" sha256="abc123"/>\n'),
             [(3, "abc123")]),
            ("repeated package", catalogue(VELKOR + VELKOR), [(4, "drops")]),
            ("picture without file name", catalogue('<item pid="1" name="Q" type="pic" file="pics/"/>\n'),
             [(3, "file name")]),
        ]
        for what, text, expected in cases:
            with self.subTest(what):
                result = self.check(text)
                self.assertEqual(result.returncode, 1 if expected else 0, result.stderr)
                problem_lines = result.stderr.splitlines()
                for line_number, word in expected:
                    self.assertTrue(
                        any(f":{line_number}:" in line and word in line for line in problem_lines),
                        f"no line {line_number} with {word!r} in:\n{result.stderr}")

    def test_summary_shows_what_each_device_offers(self):
        result = self.check(catalogue(VELKOR))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("device 0x1234: Quellin Q2", result.stdout)
        self.assertIn("<velkormaccn/en>https://dl.example/base/drivers/velkor.dmg", result.stdout)

    def test_bad_usage_gives_status_2(self):
        for arguments in [(), ("check",), ("check", "a.xml", "b.xml"), ("no-such-command",)]:
            with self.subTest(arguments=arguments):
                self.assertEqual(self.run_tool(*arguments).returncode, 2)


if __name__ == "__main__":
    unittest.main()

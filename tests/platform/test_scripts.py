#!/usr/bin/python3
"""Tests of the three scripts check.scpt, auto.scpt and listen.scpt, run as the
program runs them on Linux: /bin/sh <script> <argument>, output read to the end.

Scripts from env VORLAN_SCRIPTS (default resources/ of this repository); small
application bundles are made in temporary folders, HOME points at one too.

    /usr/bin/python3 -m unittest tests/platform/test_scripts.py
"""

import os
import plistlib
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
SCRIPTS = Path(os.environ.get("VORLAN_SCRIPTS", REPO / "resources"))

FOUND = "app found"
QUIT = "process quit"
STILL = "not allow, but process still"


def is_alive(pid):
    """True while the process exists and has not ended (a zombie has ended)."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except (FileNotFoundError, ProcessLookupError):
        return False


def make_bundle(folder, app_name, executable=None, body=None, plist=True, mode=0o755, plist_data=None):
    """An application bundle: Contents/Info.plist (written by plistlib, in
    Apple's XML layout) naming executable, and Contents/MacOS/<executable> as a
    shell script with body."""
    app = folder / app_name
    (app / "Contents" / "MacOS").mkdir(parents=True)
    if plist:
        data = plist_data if plist_data is not None else {
            "CFBundleIdentifier": "example.tool", "CFBundleExecutable": executable, "CFBundleName": app_name}
        (app / "Contents" / "Info.plist").write_bytes(plistlib.dumps(data))
    if executable and body is not None:
        exe = app / "Contents" / "MacOS" / executable
        exe.write_text("#!/bin/sh\n" + body + "\n")
        exe.chmod(mode)
    return app


class ScriptTestCase(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="vorlan scripts ä-"))
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.home = self.tmp / "home"
        self.home.mkdir()
        self.apps = self.tmp / "download folder"
        self.apps.mkdir()

    def run_script(self, script, argument, timeout=30):
        """Runs a script as the program does and returns its output and how long
        it took. A started application that kept the output open would make this
        run into its time-out."""
        start = time.monotonic()
        done = subprocess.run(["/bin/sh", str(SCRIPTS / script), str(argument)], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=timeout,
                              env=dict(os.environ, HOME=str(self.home)))
        return done.stdout, time.monotonic() - start

    def pid_file_body(self, tag, then):
        """An executable body that notes its pid in a file, then does then."""
        pid_file = self.tmp / f"{tag}.pid"
        return pid_file, f'echo $$ > "{pid_file}"\n{then}'

    def end_later(self, pid_file):
        """Makes sure a process the test started through a script ends with the test."""
        def end():
            if pid_file.exists():
                try:
                    os.kill(int(pid_file.read_text()), signal.SIGKILL)
                except (ProcessLookupError, ValueError):
                    pass
        self.addCleanup(end)


class CheckScript(ScriptTestCase):
    def test_table(self):
        sonwick = self.home / "Applications" / "Sonwick.app" / "Contents"
        odd = "Mein Werkzeug ä; touch pwned $(touch pwned2) `touch pwned3`.app"
        cases = [
            # (what, argument, bundle to make: (folder, name, with plist) or None, expected found)
            ("sonwick installed", "sonwick", (self.home / "Applications", "Sonwick.app", True), True),
            ("sonwick without Info.plist", "sonwick", (self.home / "Applications", "Sonwick.app", False), False),
            ("sonwick absent", "sonwick", None, False),
            ("app path with blanks and shell syntax", self.apps / odd, (self.apps, odd, True), True),
            ("app path without Info.plist", self.apps / "Bare.app", (self.apps, "Bare.app", False), False),
            ("app path absent", self.apps / "Missing.app", None, False),
            ("empty argument", "", None, False),
        ]
        for label, argument, bundle, found in cases:
            with self.subTest(label):
                shutil.rmtree(sonwick.parent, ignore_errors=True)
                if bundle:
                    folder, name, with_plist = bundle
                    shutil.rmtree(folder / name, ignore_errors=True)
                    make_bundle(folder, name, plist=with_plist, executable="Tool")
                output, _ = self.run_script("check.scpt", argument)
                if found:
                    self.assertIn(FOUND, output)
                else:
                    self.assertNotIn(FOUND, output)
                    self.assertNotEqual(output.strip(), "")
        # The argument is data: nothing in it ran.
        for name in ("pwned", "pwned2", "pwned3"):
            self.assertFalse((self.tmp / name).exists() or Path(name).exists())


class AutoScript(ScriptTestCase):
    def test_application_that_quits(self):
        marker = self.tmp / "started"
        cases = [
            ("plain name", "Quick.app", "Quick"),
            ("blank, non-ASCII and & in names", "Schnell Größe.app", "Schnell & Co"),
        ]
        for label, app_name, executable in cases:
            with self.subTest(label):
                marker.unlink(missing_ok=True)
                app = make_bundle(self.apps, app_name, executable, body=f'touch "{marker}"')
                output, elapsed = self.run_script("auto.scpt", app)
                self.assertIn(QUIT, output)
                self.assertNotIn(STILL, output)
                self.assertTrue(marker.exists(), "the executable did not run")
                self.assertLess(elapsed, 2.5)

    def test_application_that_keeps_running(self):
        pid_file, body = self.pid_file_body("runner", "sleep 30")
        self.end_later(pid_file)
        app = make_bundle(self.apps, "Runner.app", "Runner", body=body)
        output, elapsed = self.run_script("auto.scpt", app, timeout=15)
        self.assertIn(STILL, output)
        self.assertNotIn(QUIT, output)
        self.assertGreater(elapsed, 2.5)
        # Detached: it outlives the script.
        self.assertTrue(is_alive(int(pid_file.read_text())))

    def test_nothing_to_start(self):
        outside = self.tmp / "outside"
        outside.mkdir()
        evil_marker = self.tmp / "evil-ran"
        evil = outside / "evil"
        evil.write_text(f'#!/bin/sh\ntouch "{evil_marker}"\n')
        evil.chmod(0o755)
        cases = [
            ("no Info.plist", dict(executable="Tool", body="exit 0", plist=False)),
            ("no CFBundleExecutable", dict(executable="Tool", body="exit 0", plist_data={"CFBundleName": "x"})),
            ("executable missing", dict(executable="Tool")),
            ("executable not executable", dict(executable="Tool", body="exit 0", mode=0o644)),
            ("name leading out of the bundle", dict(plist_data={"CFBundleExecutable": "../../../../outside/evil"})),
        ]
        for index, (label, bundle) in enumerate(cases):
            with self.subTest(label):
                app = make_bundle(self.apps, f"Case{index}.app", **bundle)
                output, _ = self.run_script("auto.scpt", app)
                self.assertNotIn(QUIT, output)
                self.assertNotIn(STILL, output)
                self.assertIn("nothing to start", output)
        self.assertFalse(evil_marker.exists())


class ListenScript(ScriptTestCase):
    def start(self, argv, cwd=None):
        process = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)

        def end():
            process.kill()
            process.wait()
        self.addCleanup(end)
        return process

    def test_waits_until_the_application_ends(self):
        script_app = make_bundle(self.apps, "Slow Größe.app", "Slow Tool", body="sleep 2")
        binary_app = make_bundle(self.apps, "Binary.app", "Sleeper")
        shutil.copy("/bin/sleep", binary_app / "Contents" / "MacOS" / "Sleeper")
        cases = [
            # (what, bundle, command that runs its executable, working folder)
            ("script started by path", script_app, [str(script_app / "Contents/MacOS/Slow Tool")], None),
            # Its arguments do not name it: only the process's executable does.
            ("binary started from its folder", binary_app, ["./Sleeper", "2"], binary_app / "Contents/MacOS"),
        ]
        for label, app, argv, cwd in cases:
            with self.subTest(label):
                process = self.start(argv, cwd)
                time.sleep(0.3)
                output, elapsed = self.run_script("listen.scpt", app)
                self.assertIn(FOUND, output)
                self.assertGreater(elapsed, 1.2)
                self.assertLess(elapsed, 10)
                self.assertIsNotNone(process.poll(), "listen returned while the application still ran")

    def test_returns_at_once_when_not_running(self):
        installed = make_bundle(self.apps, "Idle.app", "Idle", body="exit 0")
        cases = [
            ("bundle in place", installed, True),
            ("bundle missing", self.apps / "Gone.app", False),
            ("bundle without Info.plist", make_bundle(self.apps, "Bare.app", "Bare", body="exit 0", plist=False),
             False),
        ]
        for label, app, found in cases:
            with self.subTest(label):
                output, elapsed = self.run_script("listen.scpt", app)
                self.assertEqual(FOUND in output, found, output)
                self.assertLess(elapsed, 2)

    def test_after_auto_left_it_running(self):
        # The program's path for "not allow, but process still": listen follows auto.
        pid_file, body = self.pid_file_body("manual", "sleep 4")
        self.end_later(pid_file)
        app = make_bundle(self.apps, "Manual Install.app", "Manual Install", body=body)
        output, _ = self.run_script("auto.scpt", app, timeout=15)
        self.assertIn(STILL, output)
        output, elapsed = self.run_script("listen.scpt", app, timeout=30)
        self.assertIn(FOUND, output)
        self.assertGreater(elapsed, 0.3)
        self.assertFalse(is_alive(int(pid_file.read_text())))


if __name__ == "__main__":
    unittest.main()

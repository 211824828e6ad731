"""Faults from every side at once, one row each, with the real program.

Each row combines a catalogue entry, a package, a network fault and what the user does, and checks the same
things: the panel's last word, the exit status, that the window still answers, and that nothing outside the
program's own folders ($XDG_CACHE_HOME/Orvessa, $XDG_CACHE_HOME/Vorlan, ~/Applications) was created, changed or
deleted (a sentinel tree in the home folder and beside it included).

Run inside the sandbox:
    /usr/bin/python3 tests/support/sandbox.py -- /usr/bin/python3 -m unittest -v test_fault_matrix
"""

import os
import time
import unittest
from collections import namedtuple
from pathlib import Path

import test_install as install
from e2e_helpers import (BASE_URL, STATUS_LINE, Shot, catalogue, ink_box, item, make_app, make_disk_image, make_zip,
                         screenshot, wait_for_screen)
from vorlan_harness import TOGGLE, button_box, centre, wait_until

READY = install.READY_CN % "Sonwick"
# An error word leaves the progress bar on the panel with the text inside it, so these are read from the log: the
# line the panel writes for the word, or for "Download failed" (which has none) the reason logged with it.
DOWNLOAD_ERROR = "log:<MainComponent::changeListenerCallback> Download failed"
DOWNLOAD_FAILED = "log:<handleDownloadResult> download failed!"
NOT_AN_IMAGE = "log:<handleDownloadResult> not a disk image"
INSTALL_ERROR = "log:" + install.INSTALL_FAILED
NO_STATUS = ""
OWN_FOLDERS = ("cache/Orvessa", "cache/Vorlan", "home/Applications")
# JUCE asks gsettings for the desktop theme at start-up, and dconf keeps its user database in the cache folder.
SYSTEM_FOLDERS = ("cache/dconf",)

# package: how the served file is made; address: how the catalogue names it; fault: the server's behaviour for it;
# action: what the user does once the click is in; word: the panel's last text (None: the program was quit first).
Row = namedtuple("Row", "name package address fault action word")

ROWS = [
    Row("plain disk image", "image", "Sonwick.dmg", None, None, READY),
    Row("volume name with an ampersand", "image &", "Sonwick.dmg", None, None, READY),
    Row("disk image in a zip", "zip", "Sonwick.zip", None, None, READY),
    Row("package address without https", "image", "http", None, None, DOWNLOAD_ERROR),
    Row("package missing", "image", "Sonwick.dmg", "404", None, DOWNLOAD_FAILED),
    Row("connection dropped", "image", "Sonwick.dmg", "drop", None, DOWNLOAD_ERROR),
    Row("not a disk image", "garbage", "Sonwick.dmg", None, None, NOT_AN_IMAGE),
    Row("zip without a disk image", "zip, image one folder down", "Sonwick.zip", None, None, INSTALL_ERROR),
    # The toggle is blocked while a package is on its way, so the language stays.
    Row("toggle during a slow download", "image", "Sonwick.dmg", {"slow": 200000}, "toggle", READY),
    Row("double click", "image", "Sonwick.dmg", None, "double click", READY),
    # Without a device the panel shows no status; the installation still ends, confirmed in the log.
    Row("unplug during a slow download", "image", "Sonwick.dmg", {"slow": 200000}, "unplug", NO_STATUS),
    Row("quit during a stalled download", "image", "Sonwick.dmg", "stall", "quit when downloading", None),
    Row("quit while unpacking", "big zip", "Sonwick.zip", None, "quit when unpacking", None),
    Row("quit while the application is started", "slow app", "Sonwick.dmg", None, "quit when installing", None),
]


def snapshot(root):
    """Every entry below root outside the program's own folders: its mode, and for files and links their size,
    modification time and target (a folder's own time changes when the program makes its folders in it)."""
    found = {}
    for folder, dirs, files in os.walk(root):
        relative_folder = os.path.relpath(folder, root)
        dirs[:] = [d for d in dirs if os.path.normpath(os.path.join(relative_folder, d)) not in OWN_FOLDERS + SYSTEM_FOLDERS]
        for name in dirs + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            target = os.readlink(path) if os.path.islink(path) else None
            if os.path.isdir(path) and not os.path.islink(path):
                found[os.path.relpath(path, root)] = (info.st_mode,)
            else:
                found[os.path.relpath(path, root)] = (info.st_mode, info.st_size, info.st_mtime_ns, target)
    return found


class FaultMatrixTest(install.InstallTestCase):

    def make_package(self, kind, work):
        content = work / "volume"
        content.mkdir()
        if kind == "slow app":
            make_app(content, "Velkor", "sleep 30\n")
        else:
            make_app(content, "Sonwick", "exit 0\n")
        image = make_disk_image(content, "Sonwick & Co" if kind == "image &" else "SONWICK", work / "Sonwick.dmg")
        if kind in ("image", "image &", "slow app"):
            return image
        if kind == "garbage":
            return os.urandom(50000)
        if kind == "zip":
            return make_zip(work / "p.zip", {"Sonwick.dmg": image})
        if kind == "zip, image one folder down":
            return make_zip(work / "p.zip", {"inner/Sonwick.dmg": image})
        if kind == "big zip":
            members = {"filler-%03d.bin" % i: bytes(1 << 20) for i in range(300)}
            members["Sonwick.dmg"] = image
            return make_zip(work / "p.zip", members)
        raise ValueError(kind)

    def serve_row(self, row, work):
        server = self.download_server()
        file = "drivers/" + ("Sonwick.dmg" if row.address == "http" else row.address)
        server.put("files/" + file, self.make_package(row.package, work))
        # The maker's companion application is copied to ~/Applications and confirmed by the check script;
        # the slow one is an ordinary application, which the auto script starts and waits for.
        kind = "velkor" if row.package == "slow app" else "sonwick"
        base = BASE_URL.replace("https://", "http://") if row.address == "http" else BASE_URL
        server.put_catalogue(catalogue(item(install.PRODUCT_ID, kind, "Quellin Q2", file, os="mac"), base=base))
        if row.fault is not None:
            server.behave("files/" + file, row.fault)
        usb = self.fake_usb()
        usb.add("1-1", install.PRODUCT_ID)
        return server, usb

    def plant_sentinels(self, run):
        (run.home / "Documents").mkdir(parents=True, exist_ok=True)
        (run.home / "Documents" / "keep.txt").write_text("keep\n")
        (run.home / ".bashrc").write_text("# sentinel\n")
        (run.folder / "outside").mkdir(exist_ok=True)
        (run.folder / "outside" / "keep.txt").write_text("keep\n")

    def assertWindowAnswers(self, run, name):
        before = run.screenshot(name + "_before_toggle")
        run.click(*centre(TOGGLE))
        first = Shot(before)
        shot = wait_for_screen(run, name + "_after_toggle",
                               lambda s: s.differing_pixels(first, TOGGLE) > 0, 10)
        self.assertGreater(shot.differing_pixels(first, TOGGLE), 0, "the window did not answer a click")

    def act(self, row, run, usb, folder):
        if row.action == "toggle":
            run.click(*centre(TOGGLE))
            time.sleep(0.5)
        elif row.action == "double click":
            run.click(*centre(button_box(0)))
        elif row.action == "unplug":
            time.sleep(0.5)
            usb.remove("1-1")
        elif row.action == "quit when downloading":
            run.wait_for_message(install.TMPDIR, 10)
            time.sleep(0.5)
        elif row.action == "quit when unpacking":
            run.wait_for_message(install.DETECTED_ZIP, 30)
            self.assertTrue(wait_until(lambda: (folder / "Sonwick").is_dir(), 10))
        elif row.action == "quit when installing":
            run.wait_for_message("auto script exists.", 30)

    def check_row(self, row):
        work = self.work / row.name.replace(" ", "_")
        work.mkdir()
        server, usb = self.serve_row(row, work)
        try:
            self.check_run(row, usb)
        finally:
            if self.last_run is not None:
                self.last_run.stop()
            server.stop()
            usb.clear()

    def check_run(self, row, usb):
        run = self.last_run = self.vorlan(start=False)
        self.plant_sentinels(run)
        run.cache.mkdir(parents=True, exist_ok=True)
        before = snapshot(run.folder)
        run.start()
        run.wait_for_message(install.FOUND, 30)
        run.wait_for_window()
        time.sleep(0.5)

        folder = self.click_install(run)
        self.act(row, run, usb, folder)

        if row.word == NO_STATUS:
            run.wait_for_message("checkProcessOutput:\napp found", 60)
            time.sleep(1)
            shot = screenshot(run, "matrix_" + row.name)
            self.assertIsNone(ink_box(shot, STATUS_LINE), "a status is shown: %s" % shot.path)
        elif row.word is not None and row.word.startswith("log:"):
            run.wait_for_message(row.word[len("log:"):], 60)
            time.sleep(1)
            # A package that failed on its way is never handed to the installation.
            if row.word != INSTALL_ERROR:
                self.assertNotIn(install.DOWNLOADED, run.log_messages())
        elif row.word is not None:
            self.wait_for_status(run, row.word, "matrix_" + row.name, timeout=60)
        if row.word is not None:
            self.assertWindowAnswers(run, "matrix_" + row.name)
            self.assertEqual(run.log_messages().count(install.CLICKED + "安装 Sonwick"), 1)

        run.close()
        self.assertEqual(run.wait_exit(), 0, run.describe())
        time.sleep(0.5)
        self.assertFalse(folder.exists(), "the last download folder stayed")
        self.assertEqual(install.volume_entries(run), [], "a volume stayed attached")
        self.assertEqual(snapshot(run.folder), before, "something outside the program's folders changed")

    def test_each_row_ends_with_its_word_and_touches_nothing_outside(self):
        # VORLAN_MATRIX_ROWS="name,name" runs only those rows, for a look at one of them.
        chosen = os.environ.get("VORLAN_MATRIX_ROWS")
        for row in (r for r in ROWS if chosen is None or r.name in chosen.split(",")):
            with self.subTest(row=row.name):
                self.check_row(row)


if __name__ == "__main__":
    unittest.main()

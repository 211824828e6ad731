"""From a click on an install button to the download's result, with the real program.

Run inside the sandbox:
    /usr/bin/python3 tests/support/sandbox.py -- /usr/bin/python3 -m unittest -v test_download
"""

import os
import re
import shutil
import statistics
import tempfile
import time
import unittest
from pathlib import Path

from e2e_helpers import (PROGRESS_BAR, STATUS_LINE, buttons_drawn, catalogue, item, log_length, make_disk_image,
                         make_zip, messages_with, screenshot, wait_for_block, wait_for_screen)
from https_server import error_page
from vorlan_harness import TOGGLE, VorlanTestCase, button_box, centre, wait_until

VELKOR_PATH = "files/drivers/Velkor.dmg"
SONWICK_PATH = "files/drivers/Sonwick.zip"
VELKOR_URL = "https://download.orvessa.example/" + VELKOR_PATH
SONWICK_URL = "https://download.orvessa.example/" + SONWICK_PATH


def _packages():
    """A real disk image holding nothing to install (2 MB of filler) and a ZIP carrying it: they pass the
    download's content check, and these tests end at the download."""
    folder = Path(tempfile.mkdtemp(prefix="vorlan-packages-"))
    try:
        (folder / "content").mkdir()
        (folder / "content" / "filler.bin").write_bytes(os.urandom(2_000_000))
        image = make_disk_image(folder / "content", "Filler", folder / "Velkor.dmg")
        archive = make_zip(folder / "Sonwick.zip", {"Sonwick.dmg": image})
        return image, archive
    finally:
        shutil.rmtree(folder)


PACKAGE, ZIP_PACKAGE = _packages()
RATE = 400_000  # bytes per second for a slow package: about five seconds

CLICK = "<InterfaceComponent::buttonClicked> click button:"
TOGGLED = "<InterfaceComponent::buttonClicked> clicked switch language button"
SELECTION = "<MainComponent::changeListenerCallback> selection: "
MONITOR_DOWNLOAD = "<DownloadMonitor> Download: "
MONITOR_TARGET = "<DownloadMonitor> _tmpDir: "
DOWNLOADING = "Downloading: "
READY = "<MainComponent::changeListenerCallback> downloaded, ready to install"
ERROR_LOGGED = "<MainComponent::changeListenerCallback> Download failed"
UNUSABLE = "<handleDownloadResult> download failed!"
LAST_FOUND = "<InterfaceComponent::updateButtons> found: <sonwickmac"

PROGRESS_LINE = re.compile(r"^Downloading: (\d+\.\d)%\t\t(\d+)(MB/s|KB/s|B/s)$")
FOLDER_NAME = re.compile(r"^[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}$")  # a version-4 UUID, bare
FILLED = (0x00, 0x69, 0x94)  # the progress bar's filled part


def progress(run, start=0):
    """(percent, bytes per second) of every progress line from start on."""
    units = {"MB/s": 1 << 20, "KB/s": 1 << 10, "B/s": 1}
    result = []
    for message in messages_with(run, DOWNLOADING, start):
        match = PROGRESS_LINE.match(message)
        if match is None:
            raise AssertionError("malformed progress line %r" % message)
        result.append((float(match.group(1)), int(match.group(2)) * units[match.group(3)]))
    return result


def bar_text_width(shot):
    """How wide the white text on the progress bar is drawn, in pixels (0 when there is none)."""
    x, y, width, height = PROGRESS_BAR
    columns = [column for column in range(x, x + width)
               if any(shot.pixel(column, row) == (255, 255, 255) for row in range(y + 8, y + height - 8))]
    return columns[-1] - columns[0] + 1 if columns else 0


def filled_fraction(shot):
    """How much of the progress bar is drawn filled, measured just below its top edge."""
    x, y, width, _ = PROGRESS_BAR
    return shot.count(FILLED, (x, y + 3, width, 1)) / width


def wait_for_quiet(run, seconds=1.0, timeout=15):
    """Waits until the log has not grown for the given time."""
    last = [log_length(run), time.monotonic()]

    def quiet():
        now = log_length(run)
        if now != last[0]:
            last[:] = [now, time.monotonic()]
        return time.monotonic() - last[1] >= seconds
    if not wait_until(quiet, timeout):
        raise AssertionError("the log kept growing\n" + run.describe())


class DownloadTest(VorlanTestCase):

    def ready_panel(self):
        """The server with the catalogue and both packages, one device and the panel with its buttons."""
        server = self.download_server()
        server.put_catalogue(catalogue(
            item(4660, "velkor", "Quellin Q2", "drivers/Velkor.dmg", os="mac"),
            item(4660, "sonwick", "Quellin Q2", "drivers/Sonwick.zip", os="mac")))
        server.put(VELKOR_PATH, PACKAGE)
        server.put(SONWICK_PATH, ZIP_PACKAGE)
        self.fake_usb().add("1-1", product=0x1234)
        run = self.vorlan()
        run.wait_for_window()
        run.wait_for_message(LAST_FOUND)
        wait_for_screen(run, "download_ready", lambda shot: buttons_drawn(shot) == [0, 1])
        return server, run

    def download_folder(self, run, start):
        """The download folder named in the monitor's target line from start on."""
        target = run.wait_for_message(MONITOR_TARGET, start=start)[len(MONITOR_TARGET):]
        folder = os.path.dirname(target)
        self.assertEqual(os.path.dirname(folder), str(run.temp_dir))
        self.assertRegex(os.path.basename(folder), FOLDER_NAME)
        return target, folder

    def test_slow_download_shows_progress_and_ignores_clicks_while_busy(self):
        server, run = self.ready_panel()
        server.behave(VELKOR_PATH, {"slow": RATE})
        before = screenshot(run, "download_before_click")

        clicked = log_length(run)
        run.click(*centre(button_box(0)))
        wait_for_block(run, [CLICK + "安装 Velkor Elite 专业版",
                             SELECTION + "Quellin Q2 Velkor Elite cn cn " + VELKOR_URL,
                             MONITOR_DOWNLOAD + VELKOR_URL], start=clicked)
        target, folder = self.download_folder(run, clicked)
        self.assertEqual(os.path.basename(target), "Velkor.dmg")

        self.assertTrue(wait_until(lambda: len(progress(run, clicked)) >= 2, 10), run.describe())
        run.click(*centre(button_box(1)))
        run.click(*centre(TOGGLE))

        earlier = [percent for percent, _ in progress(run, clicked)]
        mid = screenshot(run, "download_progress")
        later = wait_until(lambda: [p for p, _ in progress(run, clicked)][len(earlier):], 5)
        self.assertTrue(later, "no progress line after the screenshot")
        fraction = filled_fraction(mid)
        low = earlier[-2] if len(earlier) > 1 else 0.0
        self.assertTrue(low / 100 - 0.03 <= fraction <= later[0] / 100 + 0.03,
                        "bar filled to %.3f, progress lines %s then %s" % (fraction, earlier, later))
        self.assertGreater(mid.count((0xAD, 0xD8, 0xE6), PROGRESS_BAR), 0, "the bar's empty part is drawn")
        # "34% · 390 KB/s · 剩余 0:03": far wider than a percentage alone (about 30 pixels).
        self.assertGreater(bar_text_width(mid), 120, "the bar shows the speed and the time left: %s" % mid.path)
        # The clicked button turns grey; the other keeps its look (give or take the shade of keyboard focus).
        self.assertGreater(mid.differing_pixels(before, button_box(0)), 1000)
        self.assertEqual(mid.differing_pixels(before, button_box(1)), 0)

        run.wait_for_message(READY, timeout=20, start=clicked)
        ticks = progress(run, clicked)
        self.assertGreaterEqual(len(ticks), 5, ticks)
        percents = [percent for percent, _ in ticks]
        self.assertEqual(percents, sorted(percents))
        self.assertTrue(0 < percents[0] < 50 < percents[-1] <= 100, percents)
        # Each tick reports the bytes of half a second, doubled.
        self.assertTrue(RATE / 2 <= statistics.median(speed for _, speed in ticks) <= RATE * 1.5, ticks)
        self.assertEqual(Path(target).read_bytes(), PACKAGE)

        ready_at = log_length(run)
        self.assertEqual(len(messages_with(run, CLICK, clicked)), 1, "clicks while busy are ignored")
        self.assertEqual(messages_with(run, TOGGLED, clicked), [])
        self.assertEqual(messages_with(run, DOWNLOADING, ready_at), [])
        self.assertEqual(len(server.requests_for(VELKOR_PATH)), 1)

    def test_unusable_downloads_free_the_panel_again(self):
        # behaviour, the lines after "download failed!" (None: the task fails instead), what stays on disk
        cases = [
            ("404", ["statuscode: 404", "existsAsFile() == true", "filesize: %d" % len(error_page(404))],
             error_page(404)),
            ("empty", ["statuscode: 200", "existsAsFile() == true", "filesize: 0"], b""),
            ("drop", None, None),
        ]
        server, run = self.ready_panel()
        before = screenshot(run, "download_failure_before")
        folders = []
        for behaviour, details, kept in cases:
            with self.subTest(behaviour=behaviour):
                server.behave(VELKOR_PATH, behaviour)
                clicked = log_length(run)
                run.click(*centre(button_box(0)))
                run.wait_for_message(CLICK, start=clicked)
                target, folder = self.download_folder(run, clicked)
                folders.append(folder)

                if details is not None:
                    wait_for_block(run, [UNUSABLE] + details, start=clicked)
                    self.assertEqual(messages_with(run, ERROR_LOGGED, clicked), [])
                    self.assertEqual(Path(target).read_bytes(), kept)
                else:
                    run.wait_for_message(ERROR_LOGGED, start=clicked)
                    self.assertEqual(messages_with(run, UNUSABLE, clicked), [])
                    # What arrived before the break stays (how much of it reaches the file varies).
                    self.assertTrue(os.path.isfile(target))
                    self.assertLess(os.path.getsize(target), len(PACKAGE))
                self.assertEqual(messages_with(run, READY, clicked), [])

                # The buttons come back enabled, as they were before the click, under the status text.
                shot = wait_for_screen(run, "download_failed_" + behaviour,
                                       lambda s: s.region(button_box(0)) == before.region(button_box(0)))
                self.assertEqual(shot.region(button_box(0)), before.region(button_box(0)))
                self.assertIsNotNone(shot.ink(STATUS_LINE))
        self.assertEqual(len(set(folders)), len(cases), "every click gets its own folder")

    def test_the_bar_speaks_the_display_language(self):
        server, run = self.ready_panel()
        server.behave(VELKOR_PATH, {"slow": RATE})
        toggled = log_length(run)
        run.click(*centre(TOGGLE))
        run.wait_for_message(TOGGLED, start=toggled)

        clicked = log_length(run)
        run.click(*centre(button_box(0)))
        self.assertTrue(wait_until(lambda: len(progress(run, clicked)) >= 3, 10), run.describe())
        english = screenshot(run, "download_progress_en")
        # "34% · 390 KB/s · 0:03 left"
        self.assertGreater(bar_text_width(english), 120, "the bar shows the speed and the time left: %s"
                           % english.path)
        run.wait_for_message(READY, timeout=20, start=clicked)

    def test_quit_during_a_download_removes_only_its_folder(self):
        server, run = self.ready_panel()
        server.behave(SONWICK_PATH, {"slow": RATE // 4})

        first_click = log_length(run)
        run.click(*centre(button_box(0)))
        first_target, first_folder = self.download_folder(run, first_click)
        run.wait_for_message(READY, timeout=15, start=first_click)
        wait_for_quiet(run)  # whatever the installation of the first package reports has arrived

        second_click = log_length(run)
        run.click(*centre(button_box(1)))
        run.wait_for_message(CLICK + "安装 Sonwick", start=second_click)
        second_target, second_folder = self.download_folder(run, second_click)
        self.assertEqual(os.path.basename(second_target), "Sonwick.zip")
        run.wait_for_message(DOWNLOADING, start=second_click)
        self.assertTrue(os.path.isdir(second_folder))

        run.close()
        self.assertEqual(run.wait_exit(15), 0)
        self.assertEqual(Path(first_target).read_bytes(), PACKAGE, "an earlier click's download stays")
        self.assertFalse(os.path.exists(second_folder), "the last click's folder goes")
        self.assertFalse(run.catalogue_file.exists())
        self.assertEqual(messages_with(run, READY, second_click), [])


if __name__ == "__main__":
    unittest.main()

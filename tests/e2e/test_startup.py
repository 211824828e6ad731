"""Start-up of the real program: window, close, run-time log banner, catalogue fetch.

Run inside the sandbox:
    /usr/bin/python3 tests/support/sandbox.py -- /usr/bin/python3 -m unittest discover -s tests/e2e -v
"""

import os
import re
import sys
import time
import unittest
from datetime import datetime

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from vorlan_harness import CATALOGUE_PATH, VorlanTestCase, message_of, wait_until  # noqa: E402

BANNER = re.compile(r"^Application started at ([1-9]|[12]\d|3[01]) "
                    r"(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} "
                    r"([1-9]|1[0-2]):[0-5]\d:[0-5]\d(am|pm)$")
DOWNLOADED = "XML file downloaded successfully: "
FAILED = "Failed to download XML file"
# The program under test trusts the test key, and the test server signs what it serves with it.
VERIFIED = "catalogue signature verified"
INVALID = "catalogue signature invalid"

CATALOGUE = """<?xml version="1.0" encoding="UTF-8"?>
<!-- served by the test server -->
<root><driverBaseUrlCN>https://download.orvessa.example/drivers</driverBaseUrlCN></root>
"""
STALE_CATALOGUE = "<root><!-- left behind by a run that was killed --></root>\n"


def banner_time(line):
    """The start time a banner line names, as seconds since the epoch (local time)."""
    text = line[len("Application started at "):]
    return time.mktime(datetime.strptime(text, "%d %b %Y %I:%M:%S%p").timetuple())


def startup_messages(run):
    """Messages after this run's banner up to and including the catalogue path line."""
    messages = [message_of(line) for line in run.log_lines()[1:]]
    path = str(run.catalogue_file)
    if path not in messages:
        raise AssertionError("the catalogue path %s was not logged\n%s" % (path, run.describe()))
    return messages[:messages.index(path) + 1]


def wait_until_started(run, timeout=30):
    """Waits for the end of start-up: the catalogue path logged alone, then the 600x400 window."""
    path = str(run.catalogue_file)
    if not wait_until(lambda: path in [message_of(line) for line in run.log_lines()], timeout):
        raise AssertionError("start-up did not log the catalogue path\n" + run.describe())
    run.wait_for_window(timeout)
    if not wait_until(lambda: run.window_size() == (600, 400), 10):
        raise AssertionError("the window's content is %s, not 600x400" % (run.window_size(),))


class WindowAndLogTest(VorlanTestCase):

    def test_window_closes_like_a_window_manager_asks_and_runs_append_banners(self):
        first = self.vorlan()
        wait_until_started(first)
        first.screenshot("startup_window")
        first.close()
        self.assertEqual(first.wait_exit(), 0)

        banner = first.log_lines()[0]
        self.assertRegex(banner, BANNER)
        # The banner names the start time on the 12-hour clock, not some other time.
        self.assertLess(abs(banner_time(banner) - first.started_at), 90)
        raw = first.log_file.read_bytes()
        self.assertNotRegex(raw, rb"(?<!\r)\n", "every line of the log ends with CR LF")

        second = self.vorlan(folder=first.folder)
        wait_until_started(second)
        second.close()
        self.assertEqual(second.wait_exit(), 0)

        whole = second.log_lines(whole_file=True)
        self.assertEqual([line for line in whole if BANNER.match(line)],
                         [banner, second.log_lines()[0]])
        self.assertEqual(whole[0], banner, "the second run appends; it does not rewrite the file")


class CatalogueFetchTest(VorlanTestCase):

    def test_working_server_catalogue_is_stored_and_removed_at_quit(self):
        server = self.download_server()
        server.put_catalogue(CATALOGUE)
        run = self.vorlan()
        wait_until_started(run)

        path = str(run.catalogue_file)
        self.assertEqual(startup_messages(run), [VERIFIED, DOWNLOADED + path, path])
        self.assertIn(DOWNLOADED + path + "\n", run.stderr)
        self.assertEqual(run.catalogue_file.read_text("utf-8"), CATALOGUE)
        self.assertFalse(run.download_file.exists())
        self.assertEqual(run.temp_dir.stat().st_mode & 0o777, 0o700)
        self.assertEqual(server.requests_for(CATALOGUE_PATH), [("GET", "/" + CATALOGUE_PATH, "200")])
        self.assertEqual(server.requests_for(CATALOGUE_PATH + ".sig"), [("GET", "/" + CATALOGUE_PATH + ".sig", "200")])

        run.close()
        self.assertEqual(run.wait_exit(), 0)
        self.assertFalse(run.catalogue_file.exists())

    def test_no_server_window_opens_all_the_same(self):
        run = self.vorlan()
        wait_until_started(run)

        path = str(run.catalogue_file)
        self.assertIn(startup_messages(run), ([path], [FAILED, path]))
        self.assertFalse(run.catalogue_file.exists())
        run.close()
        self.assertEqual(run.wait_exit(), 0)

    def test_answers_over_a_catalogue_left_by_a_killed_run(self):
        # behaviour of the server, catalogue while the program runs, first start-up message
        cases = [
            ("empty", STALE_CATALOGUE.encode(), FAILED),
            ("drop", STALE_CATALOGUE.encode(), FAILED),
            # An error page, or a catalogue changed on the server, does not carry the maker's signature.
            ("500", STALE_CATALOGUE.encode(), INVALID),
            ("tampered", STALE_CATALOGUE.encode(), INVALID),
        ]
        server = self.download_server()
        server.put_catalogue(CATALOGUE)
        for behaviour, expected, first_message in cases:
            with self.subTest(behaviour=behaviour):
                if behaviour == "tampered":
                    server.behave(CATALOGUE_PATH, None)
                    server.put(CATALOGUE_PATH, CATALOGUE.replace("test server", "someone else"))
                else:
                    server.behave(CATALOGUE_PATH, behaviour)
                run = self.vorlan(start=False)
                run.temp_dir.mkdir(parents=True, mode=0o700)
                run.catalogue_file.write_text(STALE_CATALOGUE, "utf-8")
                requests_before = len(server.requests_for(CATALOGUE_PATH))

                run.start()
                wait_until_started(run)
                self.assertEqual(len(server.requests_for(CATALOGUE_PATH)), requests_before + 1)
                path = str(run.catalogue_file)
                expected_messages = [first_message + (path if first_message == DOWNLOADED else ""), path]
                self.assertEqual(startup_messages(run), expected_messages)
                self.assertEqual(run.catalogue_file.read_bytes(), expected)

                run.close()
                self.assertEqual(run.wait_exit(), 0)
                self.assertFalse(run.catalogue_file.exists())

    def test_slow_server_delays_the_window_by_the_transfer(self):
        catalogue = CATALOGUE + "<!--%s-->\n" % ("x" * 3000)
        server = self.download_server()
        server.put_catalogue(catalogue)
        server.behave(CATALOGUE_PATH, {"slow": 1000})  # about 3.2 s for the whole file
        run = self.vorlan()
        window = run.wait_for_window()  # the first window of the run that is mapped, whatever its size

        shown_after = time.time() - run.started_at
        path = str(run.catalogue_file)
        self.assertIn(path, [message_of(line) for line in run.log_lines()],
                      "a %dx%d window was shown %.1f s after the start, before the catalogue fetch "
                      "had ended" % (window.get_geometry().width, window.get_geometry().height, shown_after))
        self.assertGreater(shown_after, 3.0)
        self.assertEqual(run.catalogue_file.read_text("utf-8"), catalogue)
        wait_until_started(run)
        run.close()
        self.assertEqual(run.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()

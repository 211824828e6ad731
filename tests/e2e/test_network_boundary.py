"""Transfers the real program makes against servers that trickle or fall silent.

Run inside the sandbox:
    /usr/bin/python3 tests/support/sandbox.py -- /usr/bin/python3 -m unittest -v test_network_boundary
"""

import time
import unittest

from e2e_helpers import banded_picture, catalogue, item, log_length, wait_for_block
from vorlan_harness import TOGGLE, VorlanTestCase, centre, message_of

CATALOGUE_PATH = "orvessa/release/software/list.xml"
PICTURE_PATH = "files/pics/q2.png"
FAILED = "Failed to download XML file"
TOGGLED = "<InterfaceComponent::buttonClicked> clicked switch language button"
NOT_FOUND = "<InterfaceComponent::loadImage> not found"
Q2 = [item(4660, "pic", "Quellin Q2", "pics/q2.png"),
      item(4660, "velkor", "Quellin Q2", "drivers/Velkor.dmg", os="mac")]
# Well past the catalogue's deadline, and what a stuck server would hold the window for.
CATALOGUE_DEADLINE = 15


class CatalogueDeadlineTest(VorlanTestCase):

    def test_a_catalogue_that_never_arrives_does_not_keep_the_window_away(self):
        cases = [
            ("trickling", {"slow": 300}),  # steady, but 60 KB at 300 B/s would take minutes
            ("silent", "silent"),          # connected, never answers
        ]
        for name, behaviour in cases:
            with self.subTest(name):
                server = self.download_server()
                server.put_catalogue(catalogue(*Q2) + "<!--%s-->\n" % ("x" * 60000))
                server.behave(CATALOGUE_PATH, behaviour)
                run = self.vorlan()
                run.wait_for_window(timeout=CATALOGUE_DEADLINE + 15)
                shown_after = time.time() - run.started_at

                messages = [message_of(line) for line in run.log_lines()]
                self.assertIn(FAILED, messages)
                self.assertLess(shown_after, CATALOGUE_DEADLINE + 10)
                self.assertFalse(run.catalogue_file.exists())
                run.close()
                self.assertEqual(run.wait_exit(), 0)
                server.stop()


class PictureTrickleTest(VorlanTestCase):

    def test_the_panel_answers_and_closes_while_a_picture_trickles(self):
        server = self.download_server()
        server.put_catalogue(catalogue(*Q2))
        picture = banded_picture(250, 125, "#2040c0", "#c02020", 25)
        server.put(PICTURE_PATH, picture + b"\0" * 40000)  # trailing bytes a PNG reader ignores
        server.behave(PICTURE_PATH, {"slow": 2000})
        usb = self.fake_usb()
        usb.add("1-1", product=0x1234)
        run = self.vorlan()
        run.wait_for_window()
        wait_for_block(run, [NOT_FOUND])

        clicked = log_length(run)
        run.click(*centre(TOGGLE))
        run.wait_for_message(TOGGLED, start=clicked, timeout=3)
        self.assertEqual(len(server.requests_for(PICTURE_PATH)), 1)
        self.assertFalse((run.pictures_dir / "q2.png").exists(), "the picture is still on its way")

        closing = time.time()
        run.close()
        self.assertEqual(run.wait_exit(timeout=10), 0)
        self.assertLess(time.time() - closing, 5, "closing waited for the picture")


if __name__ == "__main__":
    unittest.main()

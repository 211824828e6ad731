"""Drives the real Vorlan binary for whole-program tests.

Tests using this module run inside tests/support/sandbox.py, which gives them a
private /etc/hosts, a throwaway CA and a fake /sys/bus/usb/devices. The pieces:

  x_display()     one Xvfb per test process, atoms ready for close requests (x_display.py)
  DownloadServer  the HTTPS download server on 127.0.0.1:443 with its own files (download_server.py)
  FakeUsb         devices plugged in and out under /sys/bus/usb/devices (fake_usb.py)
  VorlanRun       one run of the program: window, clicks, close, exit, log (program_run.py)
  VorlanTestCase  a unittest.TestCase that cleans all of these up (here)

Paths and small waits are in harness_common.py, the panel's geometry in panel_geometry.py; this module
gathers them, so a test imports from one place.

Every wait is bounded, and every process started here is ended when the test
ends, whether it passed or not.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from download_server import DownloadServer, sign_catalogue  # noqa: E402,F401
from fake_usb import FakeUsb  # noqa: E402
from harness_common import (ARTEFACTS, BINARY, CATALOGUE_PATH, CATALOGUE_TOOL, DOWNLOAD_HOST, REPO,  # noqa: E402,F401
                            SCREEN, TEST_KEY, TITLE, USB_DEVICES, VENDOR_ID, message_of, require_sandbox,
                            wait_until)
from panel_geometry import TOGGLE, button_box, centre  # noqa: E402,F401
from program_run import VorlanRun  # noqa: E402
from x_display import find_windows, x_display  # noqa: E402,F401


class VorlanTestCase(unittest.TestCase):
    """A TestCase whose servers, devices and runs are ended after each test."""

    def setUp(self):
        require_sandbox()
        x_display()

    def download_server(self, **kwargs):
        server = DownloadServer(**kwargs).start()
        self.addCleanup(server.stop)
        return server

    def fake_usb(self):
        usb = FakeUsb()
        self.addCleanup(usb.clear)
        return usb

    def vorlan(self, folder=None, start=True):
        run = VorlanRun(folder)
        self.addCleanup(run.stop)
        return run.start() if start else run

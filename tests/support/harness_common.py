"""Paths, names and small waits every part of the test harness shares."""

import os
import re
import time
from pathlib import Path


REPO = Path(__file__).resolve().parents[2]
BINARY = Path(os.environ.get("VORLAN_BIN", REPO / "build" / "Vorlan"))
# The maker's tool, built and installed beside the program.
CATALOGUE_TOOL = Path(os.environ.get("VORLAN_CATALOGUE_TOOL", BINARY.parent / "vorlan-catalogue"))
TEST_KEY = REPO / "tests" / "fixtures" / "keys" / "catalogue-test.key"
ARTEFACTS = Path(os.environ.get("VORLAN_ARTEFACTS", REPO / "build" / "artefacts"))

TITLE = "Vorlan 1.0.10"
DOWNLOAD_HOST = "download.orvessa.example"
CATALOGUE_PATH = "orvessa/release/software/list.xml"
VENDOR_ID = 0xFFFF
USB_DEVICES = Path("/sys/bus/usb/devices")
SCREEN = (1280, 1024)

_TIME_STAMP = re.compile(r"^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] ")


def require_sandbox():
    if os.environ.get("VORLAN_TEST_SANDBOX") != "1":
        raise RuntimeError("run whole-program tests through tests/support/sandbox.py, e.g. "
                           "/usr/bin/python3 tests/support/sandbox.py -- /usr/bin/python3 -m unittest ...")


def wait_until(predicate, timeout, interval=0.1):
    """Polls predicate until it returns something true; returns that or None on time-out."""
    deadline = time.monotonic() + timeout
    while True:
        result = predicate()
        if result or time.monotonic() >= deadline:
            return result
        time.sleep(interval)


def message_of(line):
    """A log line without its "[YYYY-mm-dd HH:MM:SS] " time stamp, or None if it has none."""
    match = _TIME_STAMP.match(line)
    return line[match.end():] if match else None

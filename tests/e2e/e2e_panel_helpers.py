"""Helpers for the panel and download tests: catalogues, pictures, screenshots, log blocks.

The run-time log writes a message holding line feeds as several physical lines,
only the first of them time-stamped. A message is therefore matched here as the
list of its physical lines, each marked stamped or not, so "\\n\\n\\n" and the
catalogue dump are checked exactly, not by substring.
"""

import os
import re
import subprocess
import sys
import time
from xml.sax.saxutils import quoteattr

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import vorlan_harness  # noqa: E402
from vorlan_harness import message_of, wait_until  # noqa: E402

BASE_URL = "https://download.orvessa.example/files"
CONVERT = "/usr/bin/convert"  # Debian's ImageMagick

# Where the panel puts things, in window coordinates (x, y, width, height).
TOGGLE = (560, 0, 40, 30)
PRODUCT_LABEL = (30, 60, 80, 30)
SUPPORT_LINE = (30, 250, 540, 30)
PROGRESS_BAR = (20, 350, 560, 30)
STATUS_LINE = (30, 350, 570, 30)
PICTURE_AREA = (310, 60, 280, 300)
NOWHERE = (5, 395)  # a blank corner, for the mouse while a screenshot is taken


def button_box(index):
    return (40 + 140 * index, 290, 120, 30)


def centre(box):
    x, y, width, height = box
    return x + width // 2, y + height // 2


# --- catalogue and files ------------------------------------------------------

def item(pid, type, name, file=None, os=None, area=None):
    """One <item> of the catalogue; attributes left as None are absent."""
    attributes = [("pid", str(pid)), ("type", type), ("os", os), ("area", area),
                  ("file", file), ("name", name)]
    return "<item %s/>" % " ".join("%s=%s" % (key, quoteattr(value))
                                    for key, value in attributes if value is not None)


def catalogue(*items, base=BASE_URL):
    return '<?xml version="1.0" encoding="UTF-8"?>\n<list driverBaseUrlCN=%s>\n  %s\n</list>\n' % (
        quoteattr(base), "\n  ".join(items))


def driver_entry(type, file, os="mac", area="cn/en", base=BASE_URL):
    """The driver entry the catalogue model makes of a package item."""
    return "<%s%s%s>%s/%s" % (type, os, area, base, file)


def banded_picture(width, height, band, body, band_height):
    """A PNG: a band of one colour across the top, the rest another ("#rrggbb")."""
    return subprocess.run(
        [CONVERT, "-size", "%dx%d" % (width, height), "xc:" + body, "-fill", band,
         "-draw", "rectangle 0,0 %d,%d" % (width - 1, band_height - 1), "png:-"],
        check=True, capture_output=True, timeout=30).stdout


def rgb(colour):
    return tuple(int(colour[i:i + 2], 16) for i in (1, 3, 5))


# --- window and screenshots ---------------------------------------------------

def move_mouse_away(run):
    # No --sync: xdotool would wait for ever when the pointer is already there.
    subprocess.run(["xdotool", "mousemove", "--window", str(run.window.id), *map(str, NOWHERE)],
                   check=True, timeout=10, env=dict(os.environ, DISPLAY=vorlan_harness.x_display()))
    time.sleep(0.2)


class Shot:
    """A screenshot's pixels, read through ImageMagick as binary PPM."""

    def __init__(self, path):
        self.path = path
        data = subprocess.run([CONVERT, str(path), "-depth", "8", "ppm:-"], check=True,
                              capture_output=True, timeout=30).stdout
        fields = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
        self.width, self.height = int(fields.group(1)), int(fields.group(2))
        self._pixels = data[fields.end():]

    def pixel(self, x, y):
        at = 3 * (y * self.width + x)
        return tuple(self._pixels[at:at + 3])

    def region(self, box):
        """The raw pixels of a box, for comparing two screenshots."""
        x, y, width, height = box
        return b"".join(self._pixels[3 * (row * self.width + x):3 * (row * self.width + x + width)]
                        for row in range(y, y + height))

    def differing_pixels(self, other, box, tolerance=48):
        """How many pixels of box differ between two screenshots by more than tolerance."""
        x0, y0, width, height = box
        return sum(1 for y in range(y0, y0 + height) for x in range(x0, x0 + width)
                   if max(abs(a - b) for a, b in zip(self.pixel(x, y), other.pixel(x, y))) > tolerance)

    def ink(self, box, background=(255, 255, 255), tolerance=24):
        """(left, top, right, bottom) of the pixels in box that differ from background, or None."""
        x0, y0, width, height = box
        found = None
        for y in range(y0, y0 + height):
            for x in range(x0, x0 + width):
                if max(abs(a - b) for a, b in zip(self.pixel(x, y), background)) > tolerance:
                    if found is None:
                        found = [x, y, x, y]
                    else:
                        found = [min(found[0], x), min(found[1], y), max(found[2], x), max(found[3], y)]
        return tuple(found) if found else None

    def ink_width(self, box):
        extent = self.ink(box)
        return 0 if extent is None else extent[2] - extent[0] + 1

    def count(self, colour, box, tolerance=12):
        """How many pixels in box are close to colour."""
        x0, y0, width, height = box
        return sum(1 for y in range(y0, y0 + height) for x in range(x0, x0 + width)
                   if max(abs(a - b) for a, b in zip(self.pixel(x, y), colour)) <= tolerance)


def screenshot(run, name):
    """A screenshot of the window with the mouse out of the way, saved as an artefact."""
    move_mouse_away(run)
    return Shot(run.screenshot(name))


def wait_for_screen(run, name, predicate, timeout=5):
    """Screenshots until predicate(shot) holds; the last one either way."""
    shot = None

    def look():
        nonlocal shot
        shot = screenshot(run, name)
        return predicate(shot)
    wait_until(look, timeout, 0.2)
    return shot


def buttons_drawn(shot):
    """Indexes of the install-button places (0 to 3) in which something is drawn."""
    return [i for i in range(4) if shot.ink(button_box(i)) is not None]


# --- run-time log -------------------------------------------------------------

def physical_lines(message):
    """How the log file shows one message: (stamped, text) per physical line."""
    parts = message.split("\n")
    return [(True, parts[0])] + [(False, part) for part in parts[1:]]


def records(run):
    """This run's log as (stamped, text) per physical line."""
    result = []
    for line in run.log_lines():
        message = message_of(line)
        result.append((True, message) if message is not None else (False, line))
    return result


def find_block(run, messages, start=0):
    """Index of the first physical line at or after start where these messages follow one
    another directly, or None."""
    wanted = [line for message in messages for line in physical_lines(message)]
    lines = records(run)
    for at in range(start, len(lines) - len(wanted) + 1):
        if lines[at:at + len(wanted)] == wanted:
            return at
    return None


def wait_for_block(run, messages, timeout=10, start=0):
    found = wait_until(lambda: _boxed(find_block(run, messages, start)), timeout)
    if found is None:
        raise AssertionError("these messages did not follow one another in the log within %s s:\n%s\n%s"
                             % (timeout, "\n".join(map(repr, messages)), run.describe()))
    return found[0]


def stamped(run, start=0):
    """(index, message) of every time-stamped line from start on."""
    return [(i, text) for i, (is_stamped, text) in enumerate(records(run)) if is_stamped and i >= start]


def messages_with(run, text, start=0):
    """Time-stamped messages from start on that contain text."""
    return [message for _, message in stamped(run, start) if text in message]


def index_of(run, text, start=0):
    """Index of the first time-stamped line from start on that contains text, or None."""
    return next((i for i, message in stamped(run, start) if text in message), None)


def wait_for_message(run, text, timeout=10, start=0):
    found = wait_until(lambda: _boxed(index_of(run, text, start)), timeout)
    if found is None:
        raise AssertionError("no log message with %r within %s s\n%s" % (text, timeout, run.describe()))
    return found[0]


def _boxed(index):
    # wait_until stops on a true result; an index of 0 must count as found.
    return None if index is None else [index]


def log_length(run):
    return len(records(run))

"""Helpers for the whole-program tests: catalogues, packages, pictures, screenshots, log blocks.

Packages are made in the test: an application bundle in a folder, an ISO 9660
image of that folder named .dmg (the disk-image stand-in reads it as it reads an
Apple disk image), and a ZIP holding such an image.

The status line's text is read from screenshots by where the ink lies: its width
is compared with the width the font gives that text, so a different text
(another result word, the other language) does not pass.
"""

import os
import re
import struct
import subprocess
import sys
import time
import zipfile
from pathlib import Path
from xml.sax.saxutils import quoteattr

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from packages import make_app, make_disk_image, make_zip  # noqa: E402,F401 (the tests take them from here)
from vorlan_harness import SCREEN, button_box, wait_until, x_display  # noqa: E402

BASE_URL = "https://download.orvessa.example/files"
CONVERT = "/usr/bin/convert"  # Debian's ImageMagick
CJK_FONT = Path("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc")
LABEL_FONT_HEIGHT = 15.0  # a label's default font height in the framework

# Where the panel puts things besides its buttons, in window coordinates (x, y, width, height).
PRODUCT_LABEL = (30, 60, 80, 30)
SUPPORT_LINE = (30, 250, 540, 30)
PROGRESS_BAR = (20, 350, 560, 30)
STATUS_LINE = (30, 350, 570, 30)  # cut at the window's right edge
PICTURE_AREA = (310, 60, 280, 300)


# --- catalogue and files ------------------------------------------------------

def item(pid, type, name, file=None, os=None, area=None, sha256=None):
    """One <item> of the catalogue; attributes left as None are absent."""
    attributes = [("pid", str(pid)), ("type", type), ("os", os), ("area", area),
                  ("file", file), ("name", name), ("sha256", sha256)]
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


# --- screenshots --------------------------------------------------------------

def park_pointer():
    """Moves the pointer to the screen's far corner, off the window, so nothing shows hover colours."""
    # No --sync: xdotool would wait for ever when the pointer is already there.
    subprocess.run(["xdotool", "mousemove", str(SCREEN[0] - 1), str(SCREEN[1] - 1)], check=True, timeout=10,
                   env=dict(os.environ, DISPLAY=x_display()))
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
    """A screenshot of the window with the pointer out of the way, saved as an artefact."""
    park_pointer()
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


# --- text widths ----------------------------------------------------------------

def ink_box(shot, area):
    """(x, y, width, height) of whatever is not background in area, as ImageMagick trims it, or None.

    The background is the colour of the area's corners (white on the panel). This is
    the trim text_ink_width is measured with, so the two widths compare.
    """
    x, y, width, height = area
    out = subprocess.run([CONVERT, str(shot.path), "-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage",
                          "-fuzz", "12%", "-trim", "-format", "%w %h %X %Y", "info:"],
                         check=True, timeout=30, capture_output=True, text=True).stdout.split()
    w, h = int(out[0]), int(out[1])
    offset_x, offset_y = int(out[2]), int(out[3])
    if (w, h) == (1, 1) and (offset_x, offset_y) == (-1, -1):
        return None  # nothing but background
    return x + offset_x, y + offset_y, w, h


def _font_metrics(path):
    """(unitsPerEm, ascender, descender) of the first face of a TrueType file or collection."""
    data = path.read_bytes()
    offset = struct.unpack(">I", data[12:16])[0] if data[:4] == b"ttcf" else 0
    tables = {}
    count = struct.unpack(">H", data[offset + 4:offset + 6])[0]
    for i in range(count):
        record = offset + 12 + 16 * i
        tag = data[record:record + 4].decode("latin-1")
        tables[tag] = struct.unpack(">I", data[record + 8:record + 12])[0]
    units_per_em = struct.unpack(">H", data[tables["head"] + 18:tables["head"] + 20])[0]
    ascender, descender = struct.unpack(">hh", data[tables["hhea"] + 4:tables["hhea"] + 8])
    return units_per_em, ascender, descender


_MAGNIFY = 10


def text_ink_width(text, height=LABEL_FONT_HEIGHT, font=CJK_FONT):
    """Width in pixels of the ink of text drawn in font at the framework's font height.

    The framework scales a face so that ascender minus descender spans the height;
    ImageMagick takes an em size (pixels at 72 dpi), so the height is converted.
    The framework draws unhinted outlines at fractional positions while ImageMagick
    hints each glyph to whole pixels; drawing ten times larger and dividing keeps
    that rounding out of the result (within about a pixel of the screen).
    """
    units_per_em, ascender, descender = _font_metrics(font)
    em = height * units_per_em / (ascender - descender)
    out = subprocess.run([CONVERT, "-background", "white", "-fill", "black", "-font", str(font),
                          "-pointsize", "%.3f" % (em * _MAGNIFY), "label:" + text, "-trim", "-format", "%w",
                          "info:"], check=True, timeout=30, capture_output=True, text=True).stdout
    return int(out) / _MAGNIFY


# --- run-time log -------------------------------------------------------------

def log_length(run):
    """How many messages this run has logged so far: a start for the functions below."""
    return len(run.log_messages())


def messages_with(run, text, start=0):
    """Messages from the start-th on that contain text."""
    return [message for message in run.log_messages(start) if text in message]


def find_block(run, messages, start=0):
    """Index of the first message at or after start from which these messages follow one
    another directly, each exactly, or None."""
    log = run.log_messages()
    return next((at for at in range(start, len(log) - len(messages) + 1)
                 if log[at:at + len(messages)] == messages), None)


def wait_for_block(run, messages, timeout=10, start=0):
    if not wait_until(lambda: find_block(run, messages, start) is not None, timeout):
        raise AssertionError("these messages did not follow one another in the log within %s s:\n%s\n%s"
                             % (timeout, "\n".join(map(repr, messages)), run.describe()))

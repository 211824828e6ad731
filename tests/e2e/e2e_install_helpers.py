"""Packages, catalogues and screen readings for the whole-program installation tests.

Packages are made in the test: an application bundle in a folder, an ISO 9660
image of that folder named .dmg (the disk-image stand-in reads it as it reads an
Apple disk image), and a ZIP holding such an image.

The panel's texts are read from screenshots by where the ink lies: the width of
the status text is compared with the width the font gives that text, so a
different text (another result word, the other language) does not pass.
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
from vorlan_harness import SCREEN, wait_until, x_display  # noqa: E402

PRODUCT_ID = 0x1234
CJK_FONT = Path("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc")
# A label's default font height in the framework.
LABEL_FONT_HEIGHT = 15.0
STATUS_AREA = (30, 350, 570, 30)  # the status label, cut at the window's right edge
BUTTON_HEIGHT = 30


def catalogue(items, base="https://download.orvessa.example/files", pid=PRODUCT_ID):
    """list.xml with one <item> per (type, file) pair for the device, named Quellin Q2."""
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "<list driverBaseUrlCN=%s>" % quoteattr(base)]
    for kind, file in items:
        os_attribute = "" if kind == "pic" else ' os="mac"'
        lines.append('  <item pid="%d" type=%s%s file=%s name="Quellin Q2"/>'
                     % (pid, quoteattr(kind), os_attribute, quoteattr(file)))
    lines.append("</list>")
    return "\n".join(lines) + "\n"


def make_app(parent, name, script):
    """An ordinary bundle parent/<name>.app whose executable is the shell script text."""
    bundle = Path(parent) / (name + ".app")
    (bundle / "Contents" / "MacOS").mkdir(parents=True)
    (bundle / "Contents" / "Info.plist").write_text(
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" '
        '"http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n'
        '<plist version="1.0">\n<dict>\n'
        "\t<key>CFBundleExecutable</key>\n\t<string>%s</string>\n"
        "\t<key>CFBundleIdentifier</key>\n\t<string>example.orvessa.%s</string>\n"
        "</dict>\n</plist>\n" % (name, name.lower()), "utf-8")
    executable = bundle / "Contents" / "MacOS" / name
    executable.write_text("#!/bin/sh\n" + script, "utf-8")
    executable.chmod(0o755)
    return bundle


def make_disk_image(content, volume_name, target):
    """An ISO 9660 image (Rock Ridge, so modes survive) of the folder content; returns its bytes."""
    subprocess.run(["genisoimage", "-quiet", "-R", "-V", volume_name, "-o", str(target), str(content)],
                   check=True, timeout=60)
    return Path(target).read_bytes()


def make_zip(target, members):
    """A ZIP with members {name in the archive: bytes}; returns its bytes."""
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in members.items():
            archive.writestr(name, data)
    return Path(target).read_bytes()


def make_picture(target, width=280, height=160):
    """A small PNG for the device picture."""
    subprocess.run(["convert", "-size", "%dx%d" % (width, height), "gradient:#4a78c2-#e8eef8",
                    "-fill", "#1c2a44", "-draw", "roundrectangle 30,50 250,110 8,8", str(target)],
                   check=True, timeout=30)
    return Path(target).read_bytes()


def button_centre(index):
    """Window coordinates of the middle of install button index."""
    return 40 + 140 * index + 60, 290 + BUTTON_HEIGHT // 2


# --- reading the screen -----------------------------------------------------------

def ink_box(png, area):
    """(x, y, width, height) in window coordinates of whatever is not background in area, or None.

    The background is the colour of the area's corners (white on the panel).
    """
    x, y, width, height = area
    out = subprocess.run(["convert", str(png), "-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage",
                          "-fuzz", "12%", "-trim", "-format", "%w %h %X %Y", "info:"],
                         check=True, timeout=30, capture_output=True, text=True).stdout.split()
    w, h = int(out[0]), int(out[1])
    offset_x, offset_y = int(out[2]), int(out[3])
    if (w, h) == (1, 1) and (offset_x, offset_y) == (-1, -1):
        return None  # nothing but background
    return x + offset_x, y + offset_y, w, h


def colour_at(png, x, y):
    """The colour of one pixel as an (r, g, b) tuple of 0..255."""
    out = subprocess.run(["convert", str(png), "-crop", "1x1+%d+%d" % (x, y), "+repage", "-depth", "8",
                          "-format", "%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]", "info:"],
                         check=True, timeout=30, capture_output=True, text=True).stdout.split()
    return tuple(int(v) for v in out)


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
    out = subprocess.run(["convert", "-background", "white", "-fill", "black", "-font", str(font),
                          "-pointsize", "%.3f" % (em * _MAGNIFY), "label:" + text, "-trim", "-format", "%w",
                          "info:"], check=True, timeout=30, capture_output=True, text=True).stdout
    return int(out) / _MAGNIFY


def wait_for_screen(run, name, predicate, timeout):
    """Screenshots of run's window (saved as name) until predicate(path) holds; (path, held)."""
    deadline = time.monotonic() + timeout
    while True:
        path = run.screenshot(name)
        if predicate(path):
            return path, True
        if time.monotonic() >= deadline:
            return path, False
        time.sleep(0.2)


_STAMP = re.compile(r"^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] ")


def log_messages(run):
    """This run's log messages, each without its time stamp.

    A message holding line feeds spans several lines of the file, only the first
    of them stamped; here those lines are joined again with "\\n".
    """
    found = []
    for line in run.log_lines():
        stamp = _STAMP.match(line)
        if stamp:
            found.append(line[stamp.end():])
        elif found:  # lines before the first stamp belong to the start banner
            found[-1] += "\n" + line
    return found


def wait_for_message(run, text, timeout, count=1):
    """The count-th message of this run holding text; fails if it does not come in time."""
    def look():
        hits = [m for m in log_messages(run) if text in m]
        return hits[count - 1] if len(hits) >= count else None
    message = wait_until(look, timeout)
    if message is None:
        raise AssertionError("no log message no. %d with %r within %s s\n%s"
                             % (count, text, timeout, run.describe()))
    return message


def park_pointer():
    """Moves the pointer to the screen's far corner, off the window, so nothing shows hover colours."""
    subprocess.run(["xdotool", "mousemove", str(SCREEN[0] - 1), str(SCREEN[1] - 1)], check=True, timeout=10,
                   env=dict(os.environ, DISPLAY=x_display()))


def click(run, x, y):
    """Clicks at (x, y) in run's window, then takes the pointer away again.

    The pointer starts from the far corner: `xdotool mousemove --sync` waits for
    a movement, so it would hang when the pointer already sits where the click
    goes, as it does after the same click in an earlier run.
    """
    park_pointer()
    run.click(x, y)
    park_pointer()

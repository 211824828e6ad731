"""Packages as the maker ships them, made on the spot: application bundles, disk images of them, ZIPs of those.

A disk image here is an ISO 9660 image (Rock Ridge, so modes and links survive): the disk-image stand-in reads it
as it reads an Apple disk image. Used by the whole-program tests and the demo.
"""

import os
import subprocess
import zipfile
from pathlib import Path

PLIST = ('<?xml version="1.0" encoding="UTF-8"?>\n'
         '<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" '
         '"http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n'
         '<plist version="1.0">\n<dict>\n'
         "\t<key>CFBundleExecutable</key>\n\t<string>%s</string>\n"
         "\t<key>CFBundleIdentifier</key>\n\t<string>example.orvessa.%s</string>\n"
         "</dict>\n</plist>\n")


def make_app(parent, name, script, executable=None, padding=0):
    """A bundle parent/<name>.app whose executable (named executable, or name) is the shell script text;
    padding bytes of filler in its resources make it as large as a real one."""
    executable = executable or name
    bundle = Path(parent) / (name + ".app")
    (bundle / "Contents" / "MacOS").mkdir(parents=True)
    (bundle / "Contents" / "Info.plist").write_text(PLIST % (executable, name.lower().replace(" ", "")), "utf-8")
    program = bundle / "Contents" / "MacOS" / executable
    program.write_text("#!/bin/sh\n" + script, "utf-8")
    program.chmod(0o755)
    if padding:
        (bundle / "Contents" / "Resources").mkdir()
        (bundle / "Contents" / "Resources" / "data.bin").write_bytes(os.urandom(padding))
    return bundle


def make_disk_image(content, volume_name, target):
    """A disk image of the folder content, written to target; returns its bytes."""
    subprocess.run(["genisoimage", "-quiet", "-R", "-V", volume_name, "-o", str(target), str(content)],
                   check=True, timeout=60)
    return Path(target).read_bytes()


def make_zip(target, members):
    """A ZIP with members {name in the archive: bytes}, written to target; returns its bytes."""
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in members.items():
            archive.writestr(name, data)
    return Path(target).read_bytes()

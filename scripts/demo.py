#!/usr/bin/python3
"""The whole road, as a user sees it: a simulated device, the download server with a demo catalogue, a click
on each install button, progress, and the result on the panel. Runs inside tests/support/sandbox.py.

Screenshots of each stage are saved in the folder named by VORLAN_ARTEFACTS (build/demo by default).
"""

import hashlib
import io
import os
import subprocess
import sys
import tempfile
import time
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "support"))
os.environ.setdefault("VORLAN_ARTEFACTS", str(Path(__file__).resolve().parents[1] / "build" / "demo"))

import vorlan_harness as harness  # noqa: E402

PLIST = """<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleExecutable</key><string>{exe}</string>
<key>CFBundleName</key><string>{name}</string>
</dict></plist>
"""


def make_bundle(folder, name, exe, script, padding=0):
    bundle = folder / (name + ".app")
    (bundle / "Contents" / "MacOS").mkdir(parents=True)
    (bundle / "Contents" / "Info.plist").write_text(PLIST.format(exe=exe, name=name))
    program = bundle / "Contents" / "MacOS" / exe
    program.write_text("#!/bin/sh\n" + script + "\n")
    program.chmod(0o755)
    if padding:
        (bundle / "Contents" / "Resources").mkdir()
        (bundle / "Contents" / "Resources" / "data.bin").write_bytes(os.urandom(padding))


def disk_image(volume_name, content):
    with tempfile.TemporaryDirectory() as out:
        image = Path(out) / "image.dmg"
        subprocess.run(["genisoimage", "-quiet", "-R", "-V", volume_name, "-o", str(image), str(content)],
                       check=True)
        return image.read_bytes()


def device_picture():
    return subprocess.run(
        ["convert", "-size", "560x300", "xc:none", "-fill", "#2b2f36", "-draw", "roundrectangle 10,40 550,260 30,30",
         "-fill", "#c9ced6", "-draw", "circle 120,150 120,95", "-draw", "circle 280,150 280,110",
         "-fill", "#4fc3f7", "-draw", "rectangle 380,120 520,180", "png:-"],
        check=True, capture_output=True).stdout


def serve_demo(server):
    with tempfile.TemporaryDirectory() as work:
        work = Path(work)
        (work / "sonwick").mkdir()
        make_bundle(work / "sonwick", "Sonwick", "Sonwick", "exit 0", padding=2_000_000)
        zipped = io.BytesIO()
        with zipfile.ZipFile(zipped, "w") as archive:
            archive.writestr("Sonwick Installer.dmg", disk_image("Sonwick", work / "sonwick"))
        server.put("files/drivers/Sonwick.zip", zipped.getvalue())
        sonwick_digest = hashlib.sha256(zipped.getvalue()).hexdigest()

        (work / "tarvane").mkdir()
        make_bundle(work / "tarvane", "Tarvane 7", "Tarvane", "exit 0", padding=1_000_000)
        tarvane = disk_image("Tarvane 7", work / "tarvane")
        server.put("files/drivers/Tarvane7.dmg", tarvane)
        tarvane_digest = hashlib.sha256(tarvane).hexdigest()

    server.put("files/pics/quellin-q2.png", device_picture())
    server.behave("files/drivers/Sonwick.zip", {"slow": 400_000})
    server.behave("files/drivers/Tarvane7.dmg", {"slow": 300_000})
    # Published as the maker publishes it: every package with its digest, the catalogue signed beside it.
    server.put_catalogue("""<?xml version="1.0" encoding="UTF-8"?>
<list driverBaseUrlCN="https://download.orvessa.example/files">
  <item pid="4660" type="pic" file="pics/quellin-q2.png" name="Quellin Q2"/>
  <item pid="4660" type="tv7" os="mac" file="drivers/Tarvane7.dmg" name="Quellin Q2" sha256="%s"/>
  <item pid="4660" type="sonwick" os="mac" file="drivers/Sonwick.zip" name="Quellin Q2" sha256="%s"/>
  <item pid="4660" type="velkor" os="win64" file="drivers/Velkor.exe" name="Quellin Q2"/>
</list>
""" % (tarvane_digest, sonwick_digest))


def count(run, text):
    return sum(1 for line in run.log_lines() if text in line)


def install(run, button_index, shots, stage):
    before = count(run, "checkProcessOutput:")
    run.click(40 + 140 * button_index + 60, 305)
    run.wait_for_log("Downloading: ", 20)
    time.sleep(1.5)
    shots.append(run.screenshot(stage + "-downloading"))
    harness.wait_until(lambda: count(run, "checkProcessOutput:") > before, 60)
    time.sleep(1.0)
    shots.append(run.screenshot(stage + "-result"))


def main():
    harness.require_sandbox()
    server = harness.DownloadServer().start()
    usb = harness.FakeUsb()
    run = harness.VorlanRun()
    shots = []
    try:
        serve_demo(server)
        usb.add("1-1", product=0x1234)
        run.start()
        run.wait_for_window()
        run.wait_for_log("<InterfaceComponent::updateButtons> found: ", 20)
        time.sleep(1.0)
        shots.append(run.screenshot("1-panel"))

        install(run, 1, shots, "2-sonwick")
        install(run, 0, shots, "3-tarvane")

        run.close()
        status = run.wait_exit(20)
        print("\nThe demo ran the whole road; the program exited with status %d." % status)
        print("Run-time log of the run:\n  " + "\n  ".join(
            line for line in run.log_lines() if "Downloading: " not in line and line.strip()))
        print("\nScreenshots:\n  " + "\n  ".join(str(shot) for shot in shots))
        return status
    finally:
        run.stop()
        usb.clear()
        server.stop()


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""The whole road, as a user sees it: a simulated device, the download server with a demo catalogue, a click
on each install button, progress, and the result on the panel. Runs inside tests/support/sandbox.py.

Screenshots of each stage are saved in the folder named by VORLAN_ARTEFACTS (build/demo by default).
"""

import hashlib
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "support"))
os.environ.setdefault("VORLAN_ARTEFACTS", str(Path(__file__).resolve().parents[1] / "build" / "demo"))

import vorlan_harness as harness  # noqa: E402
from packages import make_app, make_disk_image, make_zip  # noqa: E402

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
        make_app(work / "sonwick", "Sonwick", "exit 0\n", padding=2_000_000)
        image = make_disk_image(work / "sonwick", "Sonwick", work / "Sonwick Installer.dmg")
        sonwick = make_zip(work / "Sonwick.zip", {"Sonwick Installer.dmg": image})
        server.put("files/drivers/Sonwick.zip", sonwick)
        sonwick_digest = hashlib.sha256(sonwick).hexdigest()

        (work / "tarvane").mkdir()
        make_app(work / "tarvane", "Tarvane 7", "exit 0\n", executable="Tarvane", padding=1_000_000)
        tarvane = make_disk_image(work / "tarvane", "Tarvane 7", work / "Tarvane7.dmg")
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

#!/usr/bin/python3
"""Start-up, memory and idle CPU of Vorlan against a bare JUCE window (bench/BareWindow.cpp) built from the
same framework objects: the floor a JUCE program cannot go below.

Run inside the test sandbox (scripts/bench does this):
    /usr/bin/python3 tests/support/sandbox.py -- /usr/bin/python3 bench/startup.py [--rounds N]

Each round starts the bare window and Vorlan one after the other, each with a fresh home and cache, under one
Xvfb, with 20 of the maker's devices on the fake USB bus and the catalogue on the local HTTPS server:
- exec -> window mapped: from just before exec until the X server reports the window mapped;
- exec -> devices shown (Vorlan only): until the panel logs the first device put into its list;
- resident memory (VmRSS) 10 s after exec;
- idle CPU: time on a CPU over the following 10 s, summed over threads, as a share of one core.
The catalogue fetch is part of Vorlan's start-up, so curl's time for the same catalogue is measured in the same
rounds and shown beside the window's floor. Medians over the rounds; a ratio is Vorlan's median over the floor's.
"""

import argparse
import os
import select
import statistics
import subprocess
import sys
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "support"))
sys.path.insert(0, str(REPO / "tests" / "e2e"))

import Xlib.display  # noqa: E402
from Xlib import X, Xatom  # noqa: E402

from e2e_helpers import banded_picture, catalogue, item  # noqa: E402
from vorlan_harness import DownloadServer, FakeUsb, VorlanRun, require_sandbox, x_display  # noqa: E402

BUILD = Path(os.environ.get("VORLAN_BUILD", REPO / "build"))
VORLAN = BUILD / "Vorlan"
BARE = BUILD / "bench" / "vorlan_bare_window"
TITLES = {VORLAN: "Vorlan 1.0.10", BARE: "Bare window"}
DEVICES = 20
SETTLE_SECONDS = 10
IDLE_SECONDS = 10
DEVICE_SHOWN = "<InterfaceComponent::updateItems> combobox update item: "
CATALOGUE_URL = "https://download.orvessa.example/orvessa/release/software/list.xml"


def serve_catalogue(server):
    """A catalogue for the 20 devices, two packages each, and a picture for the one shown first."""
    items = []
    for n in range(DEVICES):
        pid, name = 0x2000 + n, "Quellin Q%d" % n
        if n == 0:
            items.append(item(pid, "pic", name, "pics/q0.png"))
        items.append(item(pid, "velkor", name, "drivers/Velkor%d.dmg" % n, os="mac"))
        items.append(item(pid, "sonwick", name, "drivers/Sonwick%d.zip" % n, os="mac"))
    server.put_catalogue(catalogue(*items))
    server.put("files/pics/q0.png", banded_picture(250, 125, "#2040c0", "#c02020", 25))


class MapWatcher:
    """Reports when a top-level window with a given title is mapped, from the X server's own events."""

    def __init__(self):
        self.display = Xlib.display.Display(x_display())
        self.display.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.display.sync()

    def _title(self, window):
        prop = window.get_full_property(Xatom.WM_NAME, X.AnyPropertyType)
        value = prop.value if prop is not None else b""
        return value.decode("utf-8", "replace") if isinstance(value, bytes) else value

    def drain(self):
        while self.display.pending_events():
            self.display.next_event()

    def wait_for_map(self, title, timeout=30):
        """time.monotonic() when the window was mapped."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not self.display.pending_events():
                select.select([self.display.fileno()], [], [], 0.05)
                continue
            event = self.display.next_event()
            mapped_at = time.monotonic()
            if event.type == X.MapNotify and self._title(event.window) == title:
                return mapped_at
        raise RuntimeError("no window %r mapped within %s s" % (title, timeout))


def cpu_seconds(pid):
    """Time on a CPU so far, summed over the process's threads, to the nanosecond (the scheduler's own account;
    /proc/PID/stat counts in 10 ms ticks, too coarse for an idle program)."""
    total = 0
    for task in Path("/proc/%d/task" % pid).iterdir():
        try:
            total += int((task / "schedstat").read_text().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that ended meanwhile
    return total / 1e9


def resident_kib(pid):
    for line in Path("/proc/%d/status" % pid).read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    raise RuntimeError("no VmRSS for %d" % pid)


def measure(binary, watcher):
    """One start of binary: mapped and devices-shown times (s), resident memory (KiB) and idle CPU (share)."""
    run = VorlanRun(binary=binary)
    watcher.drain()
    try:
        started = time.monotonic()
        run.start()
        mapped = watcher.wait_for_map(TITLES[binary]) - started
        shown = None
        if binary == VORLAN:
            while shown is None and time.monotonic() - started < SETTLE_SECONDS:
                if any(DEVICE_SHOWN in line for line in run.log_lines()):
                    shown = time.monotonic() - started
                else:
                    time.sleep(0.002)
        time.sleep(max(0.0, started + SETTLE_SECONDS - time.monotonic()))
        memory = resident_kib(run.process.pid)
        before, at = cpu_seconds(run.process.pid), time.monotonic()
        time.sleep(IDLE_SECONDS)
        idle = (cpu_seconds(run.process.pid) - before) / (time.monotonic() - at)
        return mapped, shown, memory, idle
    finally:
        run.stop()


def curl_seconds():
    out = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{time_total}", CATALOGUE_URL],
                         check=True, capture_output=True, text=True, timeout=30).stdout
    return float(out)


def row(label, vorlan, floor, unit, scale, note=""):
    ratio = vorlan / floor if floor else float("inf")
    print("%-34s %10.1f %-3s %10.1f %-3s %6.2fx  %s" % (label, vorlan * scale, unit, floor * scale, unit, ratio,
                                                       note))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=5)
    rounds = parser.parse_args().rounds
    require_sandbox()
    for binary in (VORLAN, BARE):
        if not binary.is_file():
            raise SystemExit("%s is missing: build first (scripts/build)" % binary)

    server = DownloadServer().start()
    usb = FakeUsb()
    try:
        serve_catalogue(server)
        for n in range(DEVICES):
            usb.add("1-%d" % (n + 1), product=0x2000 + n)
        watcher = MapWatcher()
        results = {VORLAN: [], BARE: []}
        curls = []
        for number in range(rounds):
            for binary in (BARE, VORLAN):
                results[binary].append(measure(binary, watcher))
            curls.append(curl_seconds())
            print("round %d of %d done" % (number + 1, rounds), file=sys.stderr, flush=True)
    finally:
        usb.clear()
        server.stop()

    def median(binary, index):
        return statistics.median(r[index] for r in results[binary])

    curl = statistics.median(curls)
    print("start-up, memory and idle CPU: Vorlan against a bare JUCE window, %d interleaved rounds, medians" % rounds)
    print("%-34s %14s %14s %7s" % ("measure", "Vorlan", "floor", "ratio"))
    row("exec -> window mapped", median(VORLAN, 0), median(BARE, 0), "ms", 1000, "floor: bare window")
    row("exec -> window mapped", median(VORLAN, 0), median(BARE, 0) + curl, "ms", 1000,
        "floor: bare window + curl of the catalogue (%.1f ms)" % (curl * 1000))
    shown = [r[1] for r in results[VORLAN] if r[1] is not None]
    if shown:
        after = statistics.median(r[1] - r[0] for r in results[VORLAN] if r[1] is not None)
        print("%-34s %10.1f ms  (%.1f ms after the window)" % ("exec -> devices shown", statistics.median(shown)
                                                              * 1000, after * 1000))
    row("resident memory after %d s" % SETTLE_SECONDS, median(VORLAN, 2), median(BARE, 2), "MB", 1 / 1024)
    row("idle CPU, %d USB devices" % DEVICES, median(VORLAN, 3), median(BARE, 3), "%", 100, "of one core")


if __name__ == "__main__":
    main()

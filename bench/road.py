#!/usr/bin/python3
"""The whole road of one package, from the click on the install button to the result on the panel, against the
command-line tools doing the same work one after another.

Run inside the test sandbox (scripts/bench does this):
    /usr/bin/python3 tests/support/sandbox.py -- /usr/bin/python3 bench/road.py [--rounds N] [--entries N]
        [--megabytes N] [--digest] [--baseline OTHER_BUILD_FOLDER]

The package is made here as the maker ships Sonwick: a ZIP holding one disk image (ISO 9660 with Rock Ridge, which
the disk-image stand-in reads as it reads an Apple disk image) holding an application bundle of --megabytes of data
in --entries files and folders: a few large incompressible files, many small half-compressible ones, two links
inside the bundle and the usual link to /Applications beside it. It is served by the local HTTPS server with a
catalogue offering it to one device on the fake USB bus (with its SHA-256 when --digest is given).

Each round, taking turns to go first:
- Vorlan: a fresh program (fresh home and cache) is started, and once its window shows the install button the
  button is clicked; timed from just before the click until the log line of the result ("checkProcessOutput:"
  followed by "app found"). The stages are told apart by polling (every few ms) the run-time log, whose stamps
  only have whole seconds, and the sizes of the downloaded ZIP and of the unpacked image.
- the floor: `curl -o` of the same address, `7zz x` of the ZIP, `7zz x` of the image in it, `cp -a` of the bundle
  into a fresh Applications folder and `sh` of the same check script, one after the other.
The page cache is flushed to disk (sync) before each side starts. A first round only warms the caches and is not
counted. Medians over the rounds; a ratio is Vorlan's median over the floor's. With --baseline, another build
(a folder holding Vorlan, vorlan-hdiutil and Assets) takes its turn in the same rounds and is shown beside.
"""

import argparse
import hashlib
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "support"))
sys.path.insert(0, str(REPO / "tests" / "e2e"))

BUILD = Path(os.environ.get("VORLAN_BUILD", REPO / "build"))
# The harness signs the catalogue with the tool built beside the program.
os.environ.setdefault("VORLAN_BIN", str(BUILD / "Vorlan"))
# Screenshots taken while waiting for the button are of no interest afterwards.
SHOTS = None if "VORLAN_ARTEFACTS" in os.environ else tempfile.mkdtemp(prefix="vorlan-road-shots-")
if SHOTS:
    os.environ["VORLAN_ARTEFACTS"] = SHOTS

from e2e_helpers import catalogue, item, wait_for_screen  # noqa: E402
from packages import make_app, make_disk_image, make_zip  # noqa: E402
from vorlan_harness import (DownloadServer, FakeUsb, VorlanRun, button_box, centre, require_sandbox,  # noqa: E402
                            x_display)
from x_display import _xdotool  # noqa: E402

VORLAN = BUILD / "Vorlan"
CHECK_SCRIPT = BUILD / "Assets" / "check.scpt"
PRODUCT_ID = 0x1234
PACKAGE_PATH = "drivers/Sonwick.zip"
PACKAGE_URL = "https://download.orvessa.example/files/" + PACKAGE_PATH
WHITE = (255, 255, 255)
BUTTON_SAMPLE = (45, 305)  # inside install button 0, left of its caption
POLL_SECONDS = 0.003
ROAD_TIMEOUT = 300

# Log lines (as the file holds them, CR LF ends) that mark where the road is; the last one ends it.
FOUND = b"<InterfaceComponent::updateButtons> found: "
CLICKED = b"<InterfaceComponent::buttonClicked> click button:"
TMPDIR = b"<DownloadMonitor> _tmpDir: "
DETECTED_ZIP = b"<handleDownloadResult> Detected ZIP file: "
MOUNTED = b"<handleDownloadResult> Successfully mounted at: "
COPIED = b"] check script exists.\r\n"
RESULT = b"] checkProcessOutput:\r\napp found\r\n"
UNMOUNTED = b"<handleDownloadResult> Unmounted successfully"
FAILURES = (b"Download failed", b"Download error", b"Install failed", b"Failed to mount DMG",
            b"decompression failed!", b"Failed to copy", b"app not found", b"Failed to unmount")

# Vorlan's stages: (name, event that ends it); each starts where the one before ended, the first at the click.
STAGES = [
    ("click (xdotool) -> click logged", "clicked"),
    ("click logged -> transfer started", "started"),
    ("download", "downloaded"),
    ("package check, hand-over", "install"),
    ("unzip", "unzipped"),
    ("attach", "mounted"),
    ("list + copy bundle", "copied"),
    ("check script, result", "result"),
]
FLOOR = ["curl -o", "7zz x zip", "7zz x image", "cp -a bundle", "sh check.scpt"]
# Which floor tool does the work of which stage, for the side-by-side table.
COUNTERPART = {"download": "curl -o", "unzip": "7zz x zip", "attach": "7zz x image",
               "list + copy bundle": "cp -a bundle", "check script, result": "sh check.scpt"}


# --- the package ----------------------------------------------------------------------------------------------

def make_bundle(parent, entries, megabytes):
    """Sonwick.app under parent, of about entries files and folders and megabytes of data."""
    bundle = make_app(parent, "Sonwick", "exit 0\n")
    contents = bundle / "Contents"
    framework = contents / "Frameworks" / "SonwickEngine.framework"
    (framework / "Versions" / "A").mkdir(parents=True)
    # Links as frameworks have them: relative, inside the bundle.
    os.symlink("A", framework / "Versions" / "Current")
    os.symlink("Versions/Current/SonwickEngine", framework / "SonwickEngine")
    total = megabytes * 1024 * 1024
    large = [framework / "Versions" / "A" / "SonwickEngine", contents / "MacOS" / "SonwickCore",
             contents / "Resources" / "Samples.bin", contents / "Resources" / "Firmware.bin"]
    (contents / "Resources").mkdir()
    large_total = total * 3 // 4
    for path, share in zip(large, (0.4, 0.3, 0.2, 0.1)):
        path.write_bytes(os.urandom(int(large_total * share)))

    per_folder = 20
    folders = max(1, (entries - 12) // (per_folder + 1))
    small_total = total - large_total
    mean = small_total // (folders * per_folder)
    chooser = random.Random(237)
    for folder in range(folders):
        resources = contents / "Resources" / ("pack%03d" % folder)
        resources.mkdir()
        for n in range(per_folder):
            size = chooser.randint(mean // 4, mean * 7 // 4)
            # Half noise, half text: compresses about as a bundle's small resources do.
            text = (b"<key>Sonwick resource %d</key>\n" % n) * (size // 64 + 1)
            (resources / ("item%02d.res" % n)).write_bytes(os.urandom(size // 2) + text[: size - size // 2])
    return bundle


def make_package(work, entries, megabytes):
    """(zip bytes, image size, bundle entries, bundle bytes) of Sonwick.zip made in work."""
    volume = work / "volume"
    volume.mkdir()
    bundle = make_bundle(volume, entries, megabytes)
    os.symlink("/Applications", volume / "Applications")
    counted = [Path(folder) / name for folder, folders, files in os.walk(bundle) for name in folders + files]
    size = tree_bytes(bundle)
    image = make_disk_image(volume, "SONWICK", work / "Sonwick.dmg")
    package = make_zip(work / "Sonwick.zip", {"Sonwick.dmg": image})
    shutil.rmtree(volume)
    (work / "Sonwick.dmg").unlink()
    (work / "Sonwick.zip").unlink()
    return package, len(image), len(counted), size


def tree_bytes(folder):
    """The bytes in the regular files under folder, links not followed: what a whole copy of it holds."""
    return sum(os.lstat(os.path.join(parent, name)).st_size for parent, _, files in os.walk(folder)
               for name in files if not os.path.islink(os.path.join(parent, name)))


def remove_tree(path):
    """Removes path, whatever read-only modes an extraction left in it."""
    if os.path.lexists(path):
        subprocess.run(["chmod", "-R", "u+rwX", str(path)], check=False, stderr=subprocess.DEVNULL)
        shutil.rmtree(path, ignore_errors=True)


# --- Vorlan -----------------------------------------------------------------------------------------------------

class LogWatch:
    """The times at which marks first appear in a run's log and at which files reach their full size."""

    def __init__(self, run, started):
        self.run = run
        self.started = started
        self.text = b""
        self.seen = {}

    def _read_log(self):
        try:
            with open(self.run.log_file, "rb") as log:
                log.seek(self.run._log_start + len(self.text))
                self.text += log.read()
        except FileNotFoundError:
            pass

    def note(self, name, found, now):
        if found and name not in self.seen:
            self.seen[name] = now - self.started

    def line_after(self, mark):
        at = self.text.find(mark)
        end = self.text.find(b"\r\n", at)
        return None if at < 0 or end < 0 else self.text[at + len(mark):end].decode("utf-8")

    def follow(self, zip_size, image_size, until, timeout=ROAD_TIMEOUT):
        """Polls until the event named until is seen; fails at a failure line or when it takes too long."""
        zip_file = image_file = None
        while until not in self.seen:
            now = time.monotonic()
            if now - self.started > timeout:
                raise RuntimeError("no %s within %d s\n%s" % (until, timeout, self.run.describe()))
            self._read_log()
            self.note("clicked", CLICKED in self.text, now)
            self.note("started", TMPDIR in self.text, now)
            if zip_file is None and self.line_after(TMPDIR):
                zip_file = Path(self.line_after(TMPDIR))
                image_file = zip_file.parent / zip_file.stem / "Sonwick.dmg"
            if zip_file is not None and "downloaded" not in self.seen:
                self.note("downloaded", size_of(zip_file) == zip_size, now)
            self.note("install", DETECTED_ZIP in self.text, now)
            if image_file is not None and "unzipped" not in self.seen:
                self.note("unzipped", size_of(image_file) == image_size, now)
            self.note("mounted", MOUNTED in self.text, now)
            self.note("copied", COPIED in self.text, now)
            self.note("result", RESULT in self.text, now)
            self.note("detached", UNMOUNTED in self.text, now)
            failed = [f.decode() for f in FAILURES if f in self.text]
            if failed:
                raise RuntimeError("the installation failed (%s)\n%s" % (", ".join(failed), self.run.describe()))
            time.sleep(POLL_SECONDS)


def size_of(path):
    try:
        return path.stat().st_size
    except FileNotFoundError:
        return -1


def wait_for_button(run):
    """Waits until the program has logged its install button and painted it."""
    run.wait_for_message(FOUND.decode(), 30)
    run.wait_for_window()
    shot = wait_for_screen(run, "road_button", lambda s: s.pixel(*BUTTON_SAMPLE) != WHITE, 15)
    if shot.pixel(*BUTTON_SAMPLE) == WHITE:
        raise RuntimeError("install button 0 was not painted: %s" % shot.path)


def vorlan_road(binary, work, zip_size, image_size, bundle_size):
    """One road in a fresh program: {event: seconds after the click}."""
    folder = Path(tempfile.mkdtemp(prefix="vorlan-road-run-", dir=work))
    run = VorlanRun(folder, binary=binary)
    try:
        run.start()
        wait_for_button(run)
        time.sleep(1)  # the pictures and the first device poll settle
        x, y = centre(button_box(0))
        _xdotool("mousemove", "--window", run.window.id, x, y)
        subprocess.run(["sync"], check=True)
        time.sleep(0.1)
        watch = LogWatch(run, time.monotonic())
        # Not waited for: the road is followed while the tool is still ending.
        clicker = subprocess.Popen(["xdotool", "click", "1"], env=dict(os.environ, DISPLAY=x_display()))
        watch.follow(zip_size, image_size, "result")
        if clicker.wait(10) != 0:
            raise RuntimeError("xdotool click failed")
        watch.follow(zip_size, image_size, "detached", timeout=watch.seen["result"] + 30)
        missing = [event for _, event in STAGES if event not in watch.seen]
        if missing:
            raise RuntimeError("not seen: %s\n%s" % (", ".join(missing), run.describe()))
        check_copy(run.apps_dir / "Sonwick.app", bundle_size)
        return watch.seen
    finally:
        run.stop()
        remove_tree(folder)


# --- the floor --------------------------------------------------------------------------------------------------

def timed(args, **kwargs):
    started = time.monotonic()
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kwargs)
    return time.monotonic() - started


def check_copy(bundle, bundle_size):
    """A road that ends in a partial copy would be timed for less work than the other side did."""
    copied = tree_bytes(bundle)
    if copied != bundle_size:
        raise RuntimeError("%s holds %d bytes, not the package's %d" % (bundle, copied, bundle_size))


def floor_road(work, bundle_size):
    """The same work by the command-line tools, one after the other: {tool: seconds}."""
    folder = Path(tempfile.mkdtemp(prefix="vorlan-road-floor-", dir=work))
    try:
        home = folder / "home"
        (home / "Applications").mkdir(parents=True)
        package, unpacked, volume = folder / "Sonwick.zip", folder / "Sonwick", folder / "volume"
        subprocess.run(["sync"], check=True)
        times = {
            "curl -o": timed(["curl", "-s", "--fail", "-o", str(package), PACKAGE_URL]),
            "7zz x zip": timed(["7zz", "x", "-y", "-bso0", "-bsp0", "-o" + str(unpacked), str(package)]),
            "7zz x image": timed(["7zz", "x", "-y", "-bso0", "-bsp0", "-o" + str(volume),
                                  str(unpacked / "Sonwick.dmg")]),
            "cp -a bundle": timed(["cp", "-a", str(volume / "Sonwick.app"), str(home / "Applications")]),
        }
        started = time.monotonic()
        output = subprocess.run(["sh", str(CHECK_SCRIPT), "sonwick"], check=True, capture_output=True, text=True,
                                env=dict(os.environ, HOME=str(home))).stdout
        times["sh check.scpt"] = time.monotonic() - started
        if output.strip() != "app found":
            raise RuntimeError("the check script did not find the copied bundle: %r" % output)
        check_copy(home / "Applications" / "Sonwick.app", bundle_size)
        return times
    finally:
        remove_tree(folder)


# --- report -----------------------------------------------------------------------------------------------------

def stage_times(seen):
    """{stage: seconds} from the events' times after the click."""
    times, before = {}, 0.0
    for name, event in STAGES:
        times[name] = seen[event] - before
        before = seen[event]
    return times


def ratio(ours, theirs):
    """ours / theirs, or "-" when either is too short for the polling to tell."""
    return "%.2fx" % (ours / theirs) if min(ours, theirs) >= 2 * POLL_SECONDS else "-"


def report(roads, floors, baselines, rounds, package_size, image_size, entries, bundle_size, digest):
    total = statistics.median(road["result"] for road in roads)
    floor = statistics.median(sum(times.values()) for times in floors)
    print("road of one package, click -> result: Vorlan against the command-line tools, %d interleaved rounds, "
          "medians" % rounds)
    print("package: %.0f MB ZIP holding a %.0f MB disk image holding a %.0f MB bundle of %d entries%s"
          % (package_size / 1e6, image_size / 1e6, bundle_size / 1e6, entries, ", with its SHA-256" if digest
             else ""))
    print("%-34s %10.1f ms %10.1f ms %6.2fx  floor: %s" % ("click -> result", total * 1000, floor * 1000,
                                                         total / floor, " + ".join(FLOOR)))
    print()
    print("stages (Vorlan's from polling its log and files every %d ms; each stage's median on its own)"
          % round(POLL_SECONDS * 1000))
    print("%-34s %13s %13s %7s  %s" % ("stage", "Vorlan", "floor", "ratio", "floor tool"))
    per_stage = [stage_times(road) for road in roads]
    for name, _ in STAGES:
        vorlan = statistics.median(times[name] for times in per_stage)
        tool = COUNTERPART.get(name)
        if tool:
            tool_time = statistics.median(times[tool] for times in floors)
            print("%-34s %10.1f ms %10.1f ms %7s  %s" % (name, vorlan * 1000, tool_time * 1000,
                                                        ratio(vorlan, tool_time), tool))
        else:
            print("%-34s %10.1f ms %13s %7s  (no counterpart)" % (name, vorlan * 1000, "", ""))
    detach = statistics.median(road["detached"] - road["result"] for road in roads)
    print("%-34s %10.1f ms %13s %7s  (after the result, not counted)" % ("detach", detach * 1000, "", ""))
    if baselines:
        print()
        print("baseline build, same rounds: %-6s %13s %13s %7s" % ("", "Vorlan", "baseline", "ratio"))
        rows = [("click -> result", lambda road: road["result"])]
        rows += [(name, lambda road, name=name: stage_times(road)[name]) for name, _ in STAGES]
        for name, value in rows:
            ours = statistics.median(value(road) for road in roads)
            theirs = statistics.median(value(road) for road in baselines)
            print("%-34s %10.1f ms %10.1f ms %7s" % (name, ours * 1000, theirs * 1000, ratio(ours, theirs)))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--entries", type=int, default=3000)
    parser.add_argument("--megabytes", type=int, default=226, help="of data in the bundle (226 MiB: 237 MB)")
    parser.add_argument("--digest", action="store_true", help="the catalogue gives the package's SHA-256")
    parser.add_argument("--baseline", type=Path, help="another build folder to measure in the same rounds")
    options = parser.parse_args()
    require_sandbox()
    builds = [BUILD] + ([options.baseline] if options.baseline else [])
    for needed in [CHECK_SCRIPT] + [build / name for build in builds for name in ("Vorlan", "vorlan-hdiutil")]:
        if not needed.is_file():
            raise SystemExit("%s is missing: build first (scripts/build)" % needed)

    work = Path(tempfile.mkdtemp(prefix="vorlan-bench-road-"))
    server = DownloadServer().start()
    usb = FakeUsb()
    try:
        package, image_size, entries, bundle_size = make_package(work, options.entries, options.megabytes)
        server.put("files/" + PACKAGE_PATH, package)
        digest = hashlib.sha256(package).hexdigest() if options.digest else None
        server.put_catalogue(catalogue(item(PRODUCT_ID, "sonwick", "Quellin Q2", PACKAGE_PATH, os="mac",
                                            sha256=digest)))
        usb.add("1-1", PRODUCT_ID)
        x_display()

        results = {"vorlan": [], "floor": [], "baseline": []}
        sizes = len(package), image_size, bundle_size
        sides = [("vorlan", lambda: vorlan_road(VORLAN, work, *sizes)), ("floor", lambda: floor_road(work, bundle_size))]
        if options.baseline:
            sides.append(("baseline", lambda: vorlan_road(options.baseline / "Vorlan", work, *sizes)))
        for number in range(options.rounds + 1):
            # Each round starts with another side, so none always follows the same one's clean-up.
            turn = number % len(sides)
            for side, measure in sides[turn:] + sides[:turn]:
                result = measure()
                if number > 0:  # the first round only warms the caches
                    results[side].append(result)
            print("round %d of %d done%s" % (number, options.rounds, " (warm-up)" if number == 0 else ""),
                  file=sys.stderr, flush=True)
    finally:
        usb.clear()
        server.stop()
        remove_tree(work)
        if SHOTS:
            shutil.rmtree(SHOTS, ignore_errors=True)

    report(results["vorlan"], results["floor"], results["baseline"], options.rounds, len(package), image_size, entries,
           bundle_size, options.digest)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""`vorlan-hdiutil attach` against `7zz x` of the same disk image: what the stand-in adds to 7-Zip's own
extraction (the listing for the safety check, link targets, read-only modes, the move into place).

    /usr/bin/python3 bench/attach.py [--rounds N] [--entries N] [--megabytes N] [--baseline OTHER_HDIUTIL]

The image is an ISO 9660 image with Rock Ridge modes and links (the stand-in reads it as it reads an Apple disk
image), made here: one application bundle with --entries files and folders and --megabytes of incompressible
data, a few large files among many small ones, and two links with absolute targets. Each round runs both (and
the baseline, if given) one after the other, taking turns to go first, into fresh folders on the same file
system; the page cache holds the image for all of them. Medians over the rounds; the ratio is the stand-in's
median over 7-Zip's, and beside it the median of each round's own ratio (steadier when the disk's write-back
slows whole rounds).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
BUILD = Path(os.environ.get("VORLAN_BUILD", REPO / "build"))
HDIUTIL = BUILD / "vorlan-hdiutil"


def make_source(root, entries, megabytes):
    """An application bundle of about entries files and folders holding about megabytes of data."""
    contents = root / "Big.app" / "Contents"
    (contents / "MacOS").mkdir(parents=True)
    os.symlink("/Applications", root / "Applications")
    os.symlink("/usr/share", contents / "Shared")
    per_folder = 20
    folders = max(1, entries // (per_folder + 1))
    files = folders * per_folder
    large = 4
    large_size = megabytes * 1024 * 1024 * 3 // 4 // large
    small_size = max(1, megabytes * 1024 * 1024 // 4 // files)
    for n in range(large):
        (contents / "MacOS" / ("part%d" % n)).write_bytes(os.urandom(large_size))
    for folder in range(folders):
        resources = contents / "Resources" / ("r%03d" % folder)
        resources.mkdir(parents=True)
        for n in range(per_folder):
            path = resources / ("f%02d.bin" % n)
            path.write_bytes(os.urandom(small_size))
            if n % 5 == 0:
                path.chmod(0o755)


def timed(args):
    started = time.monotonic()
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return time.monotonic() - started


def attach_seconds(hdiutil, image, volumes):
    seconds = timed([str(hdiutil), "--volumes", str(volumes), "attach", str(image), "-nobrowse", "-plist"])
    for mount in volumes.iterdir():
        subprocess.run([str(hdiutil), "--volumes", str(volumes), "detach", str(mount), "-force"], check=True,
                       stdout=subprocess.DEVNULL)
    return seconds


def extract_seconds(image, folder):
    seconds = timed(["7zz", "x", "-y", "-bso0", "-bsp0", "-o" + str(folder), str(image)])
    shutil.rmtree(folder)
    return seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--entries", type=int, default=3356)
    parser.add_argument("--megabytes", type=int, default=246)
    parser.add_argument("--baseline", type=Path, help="another vorlan-hdiutil to measure in the same rounds")
    options = parser.parse_args()
    if not HDIUTIL.is_file():
        raise SystemExit("%s is missing: build first (scripts/build)" % HDIUTIL)

    work = Path(tempfile.mkdtemp(prefix="vorlan-bench-attach-"))
    try:
        source = work / "source"
        make_source(source, options.entries, options.megabytes)
        image = work / "Big.dmg"
        subprocess.run(["genisoimage", "-quiet", "-R", "-V", "Big", "-o", str(image), str(source)], check=True)
        shutil.rmtree(source)
        size = image.stat().st_size
        listed = subprocess.run(["7zz", "l", "-slt", str(image)], check=True, capture_output=True,
                                text=True).stdout.count("\nPath = ") - 1

        tools = [("vorlan-hdiutil attach", lambda n: attach_seconds(HDIUTIL, image, work / ("v%d" % n))),
                 ("7zz x", lambda n: extract_seconds(image, work / ("x%d" % n)))]
        if options.baseline:
            tools.append(("baseline attach", lambda n: attach_seconds(options.baseline, image, work / ("b%d" % n))))
        times = {name: [] for name, _ in tools}
        for n in range(options.rounds + 1):
            # Each round starts with another tool, so none always follows the same one's clean-up.
            for name, run in tools[n % len(tools):] + tools[:n % len(tools)]:
                seconds = run(n)
                if n > 0:  # the first round only warms the page cache
                    times[name].append(seconds)
    finally:
        subprocess.run(["chmod", "-R", "u+rwX", str(work)], check=False)
        shutil.rmtree(work, ignore_errors=True)

    medians = {name: statistics.median(values) for name, values in times.items()}
    floor = medians["7zz x"]
    print("attach: %d MB ISO 9660 image, %d entries, %d interleaved rounds, medians"
          % (size // 10**6, listed, options.rounds))
    print("%-24s %10s  %12s  %s" % ("", "time", "ratio", "rounds' own ratios"))
    for name, seconds in medians.items():
        # The disk's write-back makes whole rounds slower or faster; each round's own ratio is spared that.
        paired = statistics.median(mine / theirs for mine, theirs in zip(times[name], times["7zz x"]))
        print("%-24s %8.3f s  %6.2fx 7zz x  %6.2fx" % (name, seconds, seconds / floor, paired))


if __name__ == "__main__":
    sys.exit(main())

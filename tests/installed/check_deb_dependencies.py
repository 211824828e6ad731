#!/usr/bin/python3
"""Checks that the .deb declares the Debian packages its files need at run time.

    check_deb_dependencies.py STAGE    (STAGE/package/*.deb, unpacked in STAGE/root)

Every shared library an unpacked ELF file links, or names for loading at run time
(JUCE opens the X11 libraries itself), and every command or file below that the
program and its disk-image stand-in use without a linker seeing them, must come
from a package listed in Depends (or, for a library, Recommends) on this system.
"""

import re
import shutil
import subprocess
import sys
from pathlib import Path

# Used at run time by name: the stand-in extracts disk images with 7-Zip; the Chinese texts need WenQuanYi.
RUN_TIME_NEEDS = ["7zz", "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"]
SONAME = re.compile(rb"lib[A-Za-z0-9_+.-]+?\.so\.[0-9]+")


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def declared(deb):
    """Package names in Depends and Recommends, without versions or alternatives' operators."""
    fields = {}
    for name in ("Depends", "Recommends"):
        value = subprocess.run(["dpkg-deb", "--field", str(deb), name], capture_output=True, text=True).stdout
        fields[name] = {re.split(r"[\s(:]", alternative.strip())[0]
                        for entry in value.split(",") for alternative in entry.split("|") if alternative.strip()}
    return fields


def elf_files(root):
    for path in sorted(root.rglob("*")):
        if path.is_file() and not path.is_symlink() and path.read_bytes()[:4] == b"\x7fELF":
            yield path


def sonames(path):
    needed = set(re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", run("readelf", "-d", str(path))))
    named = {m.decode() for m in SONAME.findall(path.read_bytes())}
    return needed | named


def library_paths():
    """soname -> path, from the dynamic linker's cache (this machine's architecture only)."""
    found = {}
    for line in run("/sbin/ldconfig", "-p").splitlines():
        m = re.match(r"\s*(\S+) \((libc6,x86-64|libc6,AArch64)[^)]*\) => (\S+)", line)
        if m:
            found.setdefault(m.group(1), m.group(3))
    return found


def owner(path):
    """The package that holds path, trying the merged-/usr spelling as well."""
    candidates = [path, str(Path(path).resolve())]
    candidates += [c.replace("/usr/lib/", "/lib/", 1) for c in candidates if c.startswith("/usr/lib/")]
    for candidate in candidates:
        done = subprocess.run(["dpkg", "-S", candidate], capture_output=True, text=True)
        if done.returncode == 0:
            return done.stdout.split(":")[0].strip()
    return None


def main(stage):
    stage = Path(stage)
    debs = list((stage / "package").glob("*.deb"))
    if len(debs) != 1:
        sys.exit("expected one .deb in %s, found %s" % (stage / "package", debs))
    fields = declared(debs[0])
    problems = []

    libraries = library_paths()
    elves = list(elf_files(stage / "root"))
    if not elves:
        problems.append("no ELF files in the package")
    for elf in elves:
        for soname in sorted(sonames(elf)):
            path = libraries.get(soname)
            package = owner(path) if path else None
            if package is None:
                problems.append("%s: %s is not installed here, so its package is unknown" % (elf.name, soname))
            elif package not in fields["Depends"] | fields["Recommends"]:
                problems.append("%s: %s comes from %s, which is not declared" % (elf.name, soname, package))

    for need in RUN_TIME_NEEDS:
        path = need if need.startswith("/") else shutil.which(need)
        package = owner(path) if path else None
        if package not in fields["Depends"]:
            problems.append("%s (package %s) is not in Depends" % (need, package))

    print("Depends:", ", ".join(sorted(fields["Depends"])))
    print("Recommends:", ", ".join(sorted(fields["Recommends"])))
    if problems:
        sys.exit("\n".join(problems))


if __name__ == "__main__":
    main(sys.argv[1])

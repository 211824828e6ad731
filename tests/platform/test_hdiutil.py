#!/usr/bin/python3
"""Tests of vorlan-hdiutil, the Linux stand-in for the macOS disk-image tool.

Runs the real binary (env VORLAN_HDIUTIL, default build/vorlan-hdiutil) on real
Apple disk images (env VORLAN_FIXTURES, default tests/fixtures of this
repository) and on ISO 9660 images made here with genisoimage.

    VORLAN_HDIUTIL=/tmp/hdiutil-build/vorlan-hdiutil /usr/bin/python3 -m unittest tests/platform/test_hdiutil.py
"""

import os
import plistlib
import resource
import shutil
import stat
import struct
import subprocess
import tempfile
import unittest
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
BINARY = Path(os.environ.get("VORLAN_HDIUTIL", REPO / "build" / "vorlan-hdiutil"))
FIXTURES = Path(os.environ.get("VORLAN_FIXTURES", REPO / "tests" / "fixtures"))


def setUpModule():
    if not BINARY.is_file():
        raise RuntimeError(f"vorlan-hdiutil not found at {BINARY}; set VORLAN_HDIUTIL")
    if not (FIXTURES / "container.dmg").is_file():
        raise RuntimeError(f"disk-image fixtures not found in {FIXTURES}; set VORLAN_FIXTURES")
    for tool in ("7zz", "genisoimage"):
        if shutil.which(tool) is None:
            raise RuntimeError(f"{tool} is needed by these tests")


def program_mount_point(output, volumes):
    """Reads the mount point as the program does: from the first mention of the
    volumes folder, trimmed, cut before the first </string>."""
    start = output.find(volumes + "/")
    if start < 0:
        return ""
    rest = output[start:].strip()
    end = rest.find("</string>")
    return rest if end < 0 else rest[:end]


def tree(root):
    """Every path below root, relative, with how it looks: ('dir',), ('file',
    mode) or ('link', target)."""
    found = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            info = os.lstat(path)
            if stat.S_ISLNK(info.st_mode):
                found[rel] = ("link", os.readlink(path))
            elif stat.S_ISDIR(info.st_mode):
                found[rel] = ("dir",)
            else:
                found[rel] = ("file",)
    return found


def make_iso(path, source, label=None, joliet=False):
    args = ["genisoimage", "-quiet", "-R", "-o", str(path)]
    if label is not None:
        args += ["-V", label]
    if joliet:
        args.append("-J")
    subprocess.run(args + [str(source)], check=True)


def make_app_source(folder, name="Tool"):
    """A small application bundle and a Finder-style link to /Applications."""
    contents = folder / f"{name}.app" / "Contents"
    (contents / "MacOS").mkdir(parents=True)
    (contents / "Info.plist").write_text(
        "<plist><dict><key>CFBundleExecutable</key><string>%s</string></dict></plist>\n" % name)
    exe = contents / "MacOS" / name
    exe.write_text("#!/bin/sh\nexit 0\n")
    exe.chmod(0o755)
    os.symlink("/Applications", folder / "Applications")


class HdiutilTestCase(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="hdiutil-test-"))
        self.addCleanup(self.remove_tmp)
        self.volumes = str(self.tmp / "cache" / "Vorlan" / "Volumes")

    def remove_tmp(self):
        # Attached volumes are read-only: give the write bits back first.
        for folder, dirs, _ in os.walk(self.tmp):
            for name in dirs:
                path = os.path.join(folder, name)
                if not os.path.islink(path):
                    os.chmod(path, 0o700)
        os.chmod(self.tmp, 0o700)
        shutil.rmtree(self.tmp)

    def run_tool(self, *args, volumes=True, env=None):
        argv = [str(BINARY)] + (["--volumes", self.volumes] if volumes else []) + list(args)
        run_env = dict(os.environ, HOME=str(self.tmp / "home"), XDG_CACHE_HOME=str(self.tmp / "cache"))
        run_env.update(env or {})
        return subprocess.run(argv, capture_output=True, text=True, env=run_env, timeout=60)

    def attach(self, image):
        """Attaches with the program's arguments; returns the mount point from the
        property list after checking that the program would read the same."""
        done = self.run_tool("attach", str(image), "-nobrowse", "-plist")
        self.assertEqual(done.returncode, 0, done.stderr)
        entities = plistlib.loads(done.stdout.encode())["system-entities"]
        mounts = [e["mount-point"] for e in entities if "mount-point" in e]
        self.assertEqual(len(mounts), 1, done.stdout)
        self.assertEqual(program_mount_point(done.stdout + done.stderr, self.volumes), mounts[0])
        self.assertTrue(os.path.isdir(mounts[0]))
        return mounts[0]

    def assert_attach_fails(self, image):
        done = self.run_tool("attach", str(image), "-nobrowse", "-plist")
        self.assertEqual(done.returncode, 1)
        output = done.stdout + done.stderr
        self.assertIn("attach failed", output)
        self.assertNotIn(self.volumes, output)
        self.assertNotIn("mount-point", output)
        self.assertEqual(program_mount_point(output, self.volumes), "")
        return output

    def patched_iso(self, name, build, old, new):
        """An ISO image of what build puts in a folder, with the bytes old (a Rock
        Ridge name record) replaced by new: genisoimage cannot make broken or
        hostile images itself."""
        source = self.tmp / f"src-{name}"
        source.mkdir()
        build(source)
        image = self.tmp / f"{name}.dmg"
        make_iso(image, source, label="PATCHED")
        data = image.read_bytes()
        self.assertEqual(data.count(old), 1)
        image.write_bytes(data.replace(old, new))
        return image

    def volume_entries(self):
        """Everything in the volumes folder, hidden staging folders included."""
        return sorted(os.listdir(self.volumes)) if os.path.isdir(self.volumes) else []

    def assert_read_only(self, mount):
        for path in [mount] + [os.path.join(f, n) for f, d, fs in os.walk(mount) for n in d + fs]:
            mode = os.lstat(path).st_mode
            if not stat.S_ISLNK(mode):
                self.assertEqual(mode & 0o222, 0, f"{path} is writable")


class AppleImages(HdiutilTestCase):
    """The real Apple disk images: volume name from the image, the tree as on a Mac."""

    CASES = [
        ("container.dmg", "container.dmg",
         {"container": ("file",)}),
        ("transmission-2.61.dmg", "Transmission",
         {"Transmission.app": ("dir",),
          "Transmission.app/Contents": ("dir",),
          "Transmission.app/Contents/Info.plist": ("file",),
          "Transmission.app/Contents/PkgInfo": ("file",),
          "Transmission.app/Contents/MacOS": ("dir",),
          "Transmission.app/Contents/MacOS/Transmission": ("file",),
          "Transmission.app/Contents/Resources": ("dir",),
          "Transmission.app/Contents/Resources/Transmission.icns": ("file",)}),
        ("batou-example.dmg", "example",
         {" ": ("link", "/Applications/"),
          "a\u0308sdf.txt": ("file",),
          "example.app": ("dir",),
          "example.app/MacOS": ("dir",),
          "example.app/MacOS/start.bin": ("file",)}),
    ]

    def test_volume_name_and_tree(self):
        for image, name, expected in self.CASES:
            with self.subTest(image=image):
                # A copy under another file name: the name must come from the volume.
                copy = self.tmp / f"download {image}.renamed"
                shutil.copyfile(FIXTURES / image, copy)
                mount = self.attach(copy)
                self.assertEqual(mount, os.path.join(self.volumes, name))
                # Exactly these entries: no journal, no private folders, no xattr side files.
                self.assertEqual(tree(mount), expected)
                self.assert_read_only(mount)

    def test_file_contents_and_modes_survive(self):
        mount = self.attach(FIXTURES / "container.dmg")
        script = Path(mount) / "container"
        self.assertTrue(script.read_bytes().startswith(b"#!"))
        self.assertTrue(os.access(script, os.X_OK))
        mount = self.attach(FIXTURES / "batou-example.dmg")
        self.assertEqual((Path(mount) / "example.app/MacOS/start.bin").stat().st_size, 27)
        # The accented name stays decomposed (NFD), byte for byte.
        self.assertIn(b"a\xcc\x88sdf.txt", os.listdir(os.fsencode(mount)))

    def test_second_attach_gets_numbered_name(self):
        first = self.attach(FIXTURES / "transmission-2.61.dmg")
        second = self.attach(FIXTURES / "transmission-2.61.dmg")
        third = self.attach(FIXTURES / "transmission-2.61.dmg")
        self.assertEqual([first, second, third],
                         [os.path.join(self.volumes, n) for n in ("Transmission", "Transmission 1", "Transmission 2")])
        self.assertEqual(tree(first), tree(third))

    def test_taken_name_is_never_replaced(self):
        # Whatever sits under the name already (here an empty folder, which a plain
        # rename would replace) stays.
        os.makedirs(os.path.join(self.volumes, "example"))
        mount = self.attach(FIXTURES / "batou-example.dmg")
        self.assertEqual(mount, os.path.join(self.volumes, "example 1"))
        self.assertEqual(os.listdir(os.path.join(self.volumes, "example")), [])

    def test_plain_text_output(self):
        done = self.run_tool("attach", str(FIXTURES / "container.dmg"))
        self.assertEqual(done.returncode, 0, done.stderr)
        mount = os.path.join(self.volumes, "container.dmg")
        lines = done.stdout.splitlines()
        self.assertTrue(lines[-1].startswith("/dev/disk"))
        self.assertEqual(lines[-1].split("\t")[-1], mount)
        self.assertEqual(program_mount_point(done.stdout, self.volumes), mount)


class IsoImages(HdiutilTestCase):
    """ISO 9660 images named .dmg: label as volume name, else the image's name."""

    def make_image(self, file_name, **options):
        source = self.tmp / "source"
        if not source.exists():
            make_app_source(source)
        image = self.tmp / file_name
        make_iso(image, source, **options)
        return image

    def test_volume_names(self):
        cases = [
            ("labelled.dmg", {"label": "My Volume"}, "My Volume"),
            ("other.dmg", {"label": "Tools/2024"}, "Tools:2024"),
            # Joliet names hide the label from 7-Zip: the file name stands in.
            ("Fallback Name.dmg", {"label": "Hidden", "joliet": True}, "Fallback Name"),
        ]
        for file_name, options, name in cases:
            with self.subTest(image=file_name):
                mount = self.attach(self.make_image(file_name, **options))
                self.assertEqual(mount, os.path.join(self.volumes, name))
                info = tree(mount)
                self.assertEqual(info["Tool.app/Contents/Info.plist"], ("file",))
                self.assertEqual(info["Tool.app/Contents/MacOS/Tool"], ("file",))
                # 7-Zip reads the Joliet names, which carry no modes; else the Rock Ridge modes stay.
                if not options.get("joliet"):
                    self.assertTrue(os.access(os.path.join(mount, "Tool.app/Contents/MacOS/Tool"), os.X_OK))
                self.assert_read_only(mount)

    def test_modes_are_the_images_without_write_bits(self):
        # The modes come from the image's listing, not from what was extracted, so an odd mode shows a
        # misread listing.
        cases = [("plain", 0o644, 0o444), ("script", 0o755, 0o555), ("private", 0o600, 0o400),
                 ("group", 0o570, 0o550), ("set-id", 0o6755, 0o555), ("locked", 0o000, 0o400),
                 ("folder", 0o750, 0o550), ("closed folder", 0o000, 0o500)]
        source = self.tmp / "modes"
        source.mkdir()
        for name, mode, _ in cases:
            path = source / name
            if "folder" in name:
                path.mkdir()
                (path / "inside").write_text("x")
            else:
                path.write_text("x")
        for name, mode, _ in cases:
            os.chmod(source / name, mode)
        image = self.tmp / "modes.dmg"
        make_iso(image, source, label="Modes")
        mount = self.attach(image)
        for name, _, expected in cases:
            with self.subTest(name):
                self.assertEqual(stat.S_IMODE(os.lstat(os.path.join(mount, name)).st_mode), expected)
        self.assert_read_only(mount)

    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"), "attaches as an unprivileged user")
    def test_an_unprivileged_user_gets_every_link_and_mode_inside_read_only_folders(self):
        # Root may write in a read-only folder and a user may not, so only a user's attach shows that each folder's
        # links are put back before the folder loses its write rights, however the work is shared out. Many
        # folders, so that more wait for their modes than are handed over at once.
        source = self.tmp / "user-source"
        folders = [source.joinpath("top", "r%02d" % n) for n in range(40)]
        folders.append(source.joinpath("a", "b", "c"))
        for folder in folders:
            folder.mkdir(parents=True)
            os.symlink("/Applications", folder / "abs")
            (folder / "file").write_text("x")
        for folder in sorted({f for folder in folders for f in [folder, *folder.parents] if source in f.parents},
                             key=lambda f: -len(f.parts)):
            folder.chmod(0o555)
        user = self.tmp / "user"
        user.mkdir()
        image = user / "folders.dmg"
        make_iso(image, source, label="Folders")
        binary = user / "vorlan-hdiutil"
        shutil.copy(BINARY, binary)
        os.chown(user, 65534, 65534)
        self.tmp.chmod(0o711)

        argv = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", str(binary),
                "--volumes", str(user / "Volumes"), "attach", str(image), "-nobrowse", "-plist"]
        done = subprocess.run(argv, capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        mount = Path(program_mount_point(done.stdout, str(user / "Volumes")))
        for folder in folders:
            inside = mount / folder.relative_to(source)
            self.assertEqual(os.readlink(inside / "abs"), "/Applications")
            self.assertEqual(stat.S_IMODE(os.lstat(inside / "file").st_mode), 0o444)
            self.assertEqual(stat.S_IMODE(os.lstat(inside).st_mode), 0o555)
        self.assertEqual(sorted(os.listdir(user / "Volumes")), ["Folders"])

    def test_absolute_link_points_where_it_did(self):
        mount = self.attach(self.make_image("links.dmg", label="Links"))
        self.assertEqual(os.readlink(os.path.join(mount, "Applications")), "/Applications")

    def test_blanks_in_name_and_path(self):
        folder = self.tmp / "odd [folder] *?"
        folder.mkdir()
        image = self.make_image("odd [folder] *?/My Tool *.dmg", label="My Volume")
        first = self.attach(image)
        second = self.attach(image)
        self.assertEqual(second, os.path.join(self.volumes, "My Volume 1"))
        done = self.run_tool("detach", second, "-force")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertFalse(os.path.exists(second))
        self.assertTrue(os.path.isdir(first))


class ReadOnlyVolumes(HdiutilTestCase):
    """7-Zip makes a volume read-only itself when it can (as root, or as root of a user namespace of the user's);
    the volume must be the same as when every mode is changed after the extraction."""

    @staticmethod
    def snapshot(mount):
        """Every entry below mount and mount itself: kind, mode bits and link target."""
        found = {}
        for path in [Path(mount)] + sorted(Path(mount).rglob("*")):
            info = os.lstat(path)
            target = os.readlink(path) if stat.S_ISLNK(info.st_mode) else None
            found[str(path.relative_to(mount))] = (stat.S_IFMT(info.st_mode), stat.S_IMODE(info.st_mode), target)
        return found

    def folders_image(self, folder):
        """Read-only folders at several levels, each with an absolute link, a file and a program."""
        source = self.tmp / "folders-source"
        folders = [source / "top" / ("r%d" % n) for n in range(3)] + [source / "a" / "b" / "c"]
        for inside in folders:
            inside.mkdir(parents=True)
            os.symlink("/Applications", inside / "abs")
            (inside / "file").write_text("x")
            (inside / "program").write_text("#!/bin/sh\n")
            (inside / "program").chmod(0o755)
        os.symlink("/", source / "root")  # 7-Zip writes it as an empty file
        for inside in sorted(source.rglob("*"), key=lambda f: -len(f.parts)):
            if inside.is_dir() and not inside.is_symlink():
                inside.chmod(0o555)
        image = folder / "folders.dmg"
        make_iso(image, source, label="Folders")
        return image

    def special_image(self, folder):
        """Set-id and sticky bits, which a umask cannot take, beside plain entries."""
        source = self.tmp / "special-source"
        (source / "sticky").mkdir(parents=True)
        (source / "sticky" / "file").write_text("x")
        for name, mode in (("setuid", 0o4755), ("setgid", 0o2755), ("plain", 0o644)):
            (source / name).write_text("#!/bin/sh\n")
            (source / name).chmod(mode)
        (source / "sticky").chmod(0o1777)
        image = folder / "special.dmg"
        make_iso(image, source, label="Special")
        return image

    def odd_name_images(self, folder):
        """A link whose name holds a line break, which 7-Zip lists with '_' in its place; and a file whose name
        holds a slash, which 7-Zip writes into a folder it does not list."""
        def link(source):
            os.symlink("/Applications", source / "lab")

        def file(source):
            (source / "lxod").write_text("x")

        patches = [("line-break", link, b"NM\x08\x01\x00lab", b"NM\x08\x01\x00l\nb"),
                   ("slash", file, b"NM\x09\x01\x00lxod", b"NM\x09\x01\x00l/od")]
        return [Path(shutil.move(self.patched_iso(*patch), folder / (patch[0] + ".dmg"))) for patch in patches]

    @staticmethod
    def with_default_acl(folder):
        """Gives folder a default ACL granting everyone everything (user::rwx group::rwx other::rwx), which sets
        the modes of what is made in it in place of the umask."""
        folder.mkdir(parents=True)
        entries = [(0x01, 7), (0x04, 7), (0x20, 7)]
        value = struct.pack("<I", 2) + b"".join(struct.pack("<HHI", tag, 7, 0xFFFFFFFF) for tag, _ in entries)
        os.setxattr(folder, "system.posix_acl_default", value)

    def attach_as(self, image, volumes, user=None, path=None):
        argv = [str(volumes.parent / "vorlan-hdiutil"), "--volumes", str(volumes), "attach", str(image),
                "-nobrowse", "-plist"]
        if user is not None:
            argv = ["setpriv", "--reuid=%d" % user, "--regid=%d" % user, "--clear-groups"] + argv
        env = dict(os.environ, PATH=path or os.environ["PATH"])
        done = subprocess.run(argv, capture_output=True, text=True, env=env, timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return program_mount_point(done.stdout, str(volumes))

    def stand_in_7zz(self, name, extraction):
        """A PATH whose 7zz is the real one, with the shell text extraction run in place of its extraction ($out is
        the folder it extracts into)."""
        tools = self.tmp / ("tools-" + name)
        tools.mkdir()
        (tools / "7zz").write_text('#!/bin/sh\nreal="%s"\n[ "$1" = x ] || exec "$real" "$@"\n'
                                   'for arg; do case "$arg" in -o*) out="${arg#-o}";; esac; done\n%s\n'
                                   % (shutil.which("7zz"), extraction))
        (tools / "7zz").chmod(0o755)
        return "%s:%s" % (tools, os.environ["PATH"])

    def test_the_volume_is_the_same_however_it_is_made_read_only(self):
        # 7-Zips that do not make the modes expected of them must lead to the walk that changes every mode; and a
        # user gets the volume root gets.
        work = self.tmp / "work"
        work.mkdir()
        shutil.copy(BINARY, work / "vorlan-hdiutil")
        other_7zips = {
            "ignores the umask": self.stand_in_7zz("usual", 'umask 022\nexec "$real" "$@"'),
            "keeps set-id bits": self.stand_in_7zz(
                "special", '"$real" "$@" || exit $?\nfind "$out" -name "set*id" -exec chmod ug+s {} +'),
            "leaves files writable in read-only folders": self.stand_in_7zz(
                "files", '"$real" "$@" || exit $?\nfind "$out" -type f -exec chmod u+w {} +'),
        }
        images = [self.folders_image(work), self.special_image(work), *self.odd_name_images(work)]
        for name in ("batou-example.dmg", "transmission-2.61.dmg"):
            shutil.copy(FIXTURES / name, work / name)
            images.append(work / name)
        # An absolute link in a read-only folder, and one whose blank name 7-Zip cannot write.
        links = {"folders.dmg": ("a/b/c/abs", "/Applications"), "batou-example.dmg": (" ", "/Applications/"),
                 "line-break.dmg": ("l\nb", "/Applications")}
        as_user = os.geteuid() == 0 and shutil.which("setpriv") is not None
        if as_user:
            os.chown(work, 65534, 65534)
            self.tmp.chmod(0o711)
        for image in images:
            with self.subTest(image.name):
                mount = self.attach_as(image, work / ("V-" + image.stem))
                expected = self.snapshot(mount)
                self.assert_read_only(mount)
                if image.name in links:
                    link, target = links[image.name]
                    self.assertEqual(expected[link][2], target)
                if image.name == "special.dmg":
                    self.assertEqual({name: expected[name][1] for name in ("setuid", "setgid", "sticky")},
                                     {"setuid": 0o555, "setgid": 0o555, "sticky": 0o555})
                ways = {"the real 7-Zip": None, **other_7zips, "a default ACL on the volumes folder": "acl"}
                for number, (what, path) in enumerate(ways.items()):
                    for user in [None, 65534] if as_user else [None]:
                        with self.subTest(image.name, way=what, user=user):
                            volumes = work / ("O%d-%s-%s" % (number, user, image.stem))
                            if path == "acl":
                                self.with_default_acl(volumes)
                                if user is not None:
                                    os.chown(volumes, user, user)
                            made = self.attach_as(image, volumes, user=user, path=None if path == "acl" else path)
                            self.assertEqual(self.snapshot(made), expected)


class FailedAttach(HdiutilTestCase):
    """Input that is no disk image, or a damaged one: a reason, no mount point,
    nothing left behind."""

    def damaged(self, name, keep=None, overwrite_at=None):
        data = bytearray((FIXTURES / "container.dmg").read_bytes())
        if keep is not None:
            data = data[:keep]
        if overwrite_at is not None:
            data[overwrite_at:overwrite_at + 200] = bytes(range(200))
        path = self.tmp / name
        path.write_bytes(bytes(data))
        return path

    def clashing_names(self):
        """Lists fine, but a file and a folder share one name, so the extraction
        fails half-way, after files were written."""
        def build(source):
            (source / "twin").mkdir()
            (source / "twin" / "payload").write_text("x")
            (source / "atwn").write_text("file")
        return self.patched_iso("clash", build, b"NM\x09\x01\x00atwn", b"NM\x09\x01\x00twin")

    def test_failures(self):
        text = self.tmp / "notes.dmg"
        text.write_text("not an image\n")
        cases = [
            ("truncated image", self.damaged("truncated.dmg", keep=12000), "not recognized"),
            # The HFS+ catalogue is broken: 7-Zip sees only the partitions.
            ("damaged catalogue", self.damaged("damaged.dmg", overwrite_at=12000), "not recognized"),
            ("clashing names", self.clashing_names(), "corrupt image"),
            # A ZIP is no disk image, although 7-Zip could unpack it.
            ("zip archive", FIXTURES / "caffeine.zip", "not recognized"),
            ("text file", text, "not recognized"),
            ("missing file", self.tmp / "missing.dmg", "No such file or directory"),
            ("folder", self.tmp, "not recognized"),
        ]
        for label, image, reason in cases:
            with self.subTest(label):
                output = self.assert_attach_fails(image)
                self.assertIn(reason, output)
                self.assertEqual(self.volume_entries(), [])

    def test_plain_text_failure_names_no_volume(self):
        done = self.run_tool("attach", str(self.damaged("truncated.dmg", keep=12000)))
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout, "")
        self.assertIn("hdiutil: attach failed - not recognized", done.stderr)


class HostileImages(HdiutilTestCase):
    """Entries that would write outside the extraction folder are refused.

    genisoimage cannot make such images, so two Rock Ridge names are patched
    afterwards: a link renamed to the name of a folder that holds a file (the
    file would be written through the link), and a folder renamed "..".
    """

    def test_unsafe_entries_refused(self):
        outside = self.tmp / "outside"
        outside.mkdir()

        def link_over_folder(source):
            (source / "lnkd").mkdir()
            (source / "lnkd" / "payload").write_text("x")
            os.symlink(str(outside), source / "alnk")

        def parent_folder(source):
            (source / "zz").mkdir()
            (source / "zz" / "escape.txt").write_text("x")

        cases = [
            ("through a link", link_over_folder, b"NM\x09\x01\x00alnk", b"NM\x09\x01\x00lnkd"),
            ("parent folder", parent_folder, b"NM\x07\x01\x00zz", b"NM\x07\x01\x00.."),
        ]
        for label, build, old, new in cases:
            with self.subTest(label):
                image = self.patched_iso(label.replace(" ", "-"), build, old, new)
                output = self.assert_attach_fails(image)
                self.assertIn("outside the volume", output)
                self.assertEqual(os.listdir(outside), [])
                self.assertEqual(self.volume_entries(), [])

    def test_names_like_the_relinking_ones_are_left_alone(self):
        # An absolute link is restored by making a new link beside it and renaming it over the old one; names the
        # image already uses for that are skipped, never replaced.
        source = self.tmp / "relink"
        source.mkdir()
        os.symlink("/Applications", source / "clash")
        for name in ("clash.relink", ".vorlan-relink-0"):
            (source / name).write_text("mine: " + name)
        image = self.tmp / "relink.dmg"
        make_iso(image, source, label="Relink")

        mount = self.attach(image)
        self.assertEqual(os.readlink(os.path.join(mount, "clash")), "/Applications")
        for name in ("clash.relink", ".vorlan-relink-0"):
            self.assertEqual(Path(mount, name).read_text(), "mine: " + name)
        self.assertEqual(sorted(os.listdir(mount)), [".vorlan-relink-0", "clash", "clash.relink"])

    def test_folders_deeper_than_the_open_descriptors_allow_fail_the_attach(self):
        # Finishing the volume holds one descriptor per folder level: when the limit is too low for the image the
        # attach must fail before writing anything, not leave writable entries and links into the staging folder.
        source = self.tmp / "deep"
        bottom = source.joinpath(*["d"] * 60)
        bottom.mkdir(parents=True)
        os.symlink("/Applications", bottom / "abs")
        (bottom / "file").write_text("x")
        image = self.tmp / "deep.dmg"
        subprocess.run(["genisoimage", "-quiet", "-R", "-D", "-V", "DEEP", "-o", str(image), str(source)],
                       check=True)

        def descriptors(limit):
            return lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))

        argv = [str(BINARY), "--volumes", self.volumes, "attach", str(image), "-nobrowse", "-plist"]
        done = subprocess.run(argv, capture_output=True, text=True, timeout=60, preexec_fn=descriptors(40))
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertIn("attach failed - image nests its folders too deeply", done.stderr)
        self.assertEqual(self.volume_entries(), [])

        # One descriptor a level and a few more is all it takes, however many folders wait for their modes.
        done = subprocess.run(argv, capture_output=True, text=True, timeout=60, preexec_fn=descriptors(100))
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        mount = Path(program_mount_point(done.stdout, self.volumes))
        self.assertEqual(os.readlink(mount.joinpath(*["d"] * 60, "abs")), "/Applications")
        self.assertEqual(stat.S_IMODE(os.stat(mount.joinpath(*["d"] * 60, "file")).st_mode) & 0o222, 0)

    @unittest.skipUnless(os.geteuid() == 0, "mounts a small file system in a private mount namespace")
    def test_an_image_that_lists_more_than_the_disk_holds_is_refused(self):
        # 1 MB under 120 names (hard links): a 1 MB image that would take 120 MB once extracted.
        source = self.tmp / "many-names"
        source.mkdir()
        (source / "data.bin").write_bytes(os.urandom(1 << 20))
        for number in range(119):
            os.link(source / "data.bin", source / ("name%d.bin" % number))
        image = self.tmp / "many-names.iso"
        subprocess.run(["genisoimage", "-quiet", "-R", "-V", "MANY", "-o", str(image), str(source)], check=True)
        self.assertLess(image.stat().st_size, 4 << 20)

        small = self.tmp / "small"
        small.mkdir()
        script = ('mount -t tmpfs -o size=100m vorlan-test "$1" && "$2" --volumes "$1/Volumes" attach "$3" -plist; '
                  'echo "status $?"; ls -A "$1/Volumes"')
        done = subprocess.run(["unshare", "--mount", "sh", "-c", script, "sh", str(small), str(BINARY), str(image)],
                              capture_output=True, text=True, timeout=60)
        self.assertIn("not enough space", done.stdout + done.stderr)
        self.assertIn("status 1", done.stdout)
        self.assertEqual(done.stdout.strip().splitlines()[-1], "status 1", "nothing is left in the volumes folder")

    def attach_with_stand_in_7zz(self, name, entries, extraction="", limit=None):
        """Attaches through a stand-in 7zz that prints a listing of the given (path, property lines) entries and
        runs the shell text extraction with $out set to the folder it is told to extract into. What only a
        doctored file system could make 7-Zip print or write. Returns the run and the file that an extraction
        leaves behind once it has run."""
        tools = self.tmp / ("tools-" + name)
        tools.mkdir()
        listing = tools / "listing.txt"
        items = "".join("\nPath = %s\n%s\n" % (path, "\n".join(lines)) for path, lines in entries)
        listing.write_text("Path = image.iso\nType = Iso\n----------" + items)
        marker = tools / "extracted"
        fake = tools / "7zz"
        fake.write_text('#!/bin/sh\nif [ "$1" = l ]; then cat "%s"; exit 0; fi\n'
                        'for arg; do case "$arg" in -o*) out="${arg#-o}";; esac; done\n'
                        'touch "%s"\n%s\n' % (listing, marker, extraction))
        fake.chmod(0o755)
        image = self.tmp / (name + ".iso")
        image.write_bytes(b"\0" * 4096)

        def few_descriptors():
            if limit is not None:
                resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))

        argv = [str(BINARY), "--volumes", self.volumes, "attach", str(image), "-nobrowse", "-plist"]
        env = dict(os.environ, PATH="%s:%s" % (tools, os.environ["PATH"]))
        done = subprocess.run(argv, capture_output=True, text=True, env=env, timeout=60, preexec_fn=few_descriptors)
        return done, marker

    def test_listings_refused_before_anything_is_extracted(self):
        file = ["Folder = -", "Size = 1", "Mode = -rw-r--r--"]
        link = ["Folder = -", "Size = 4", "Mode = lrwxrwxrwx", "Symbolic Link = /etc"]
        folder = ["Folder = +", "Mode = drwxr-xr-x"]

        def sized(*sizes):
            return ["Folder = -"] + ["Size = " + size for size in sizes] + ["Mode = -rw-r--r--"]

        space = "not enough space for the volume"
        outside = "image holds a path that leads outside the volume"
        half = "9223372036854775808"  # two of them add up to 2^64, which a sum would wrap to nothing
        cases = [
            ("two halves of 2^64", [("a", sized(half)), ("b", sized(half))], space),
            ("past 64 bits", [("a", sized("99999999999999999999999"))], space),
            ("a sign", [("a", sized("-1"))], space),
            ("a plus", [("a", sized("+99999999999999999999"))], space),
            ("a blank before the digits", [("a", sized(" 99999999999999999999"))], space),
            ("a second, smaller size", [("a", sized("99999999999999999999999", "0"))], space),
            ("through a link, from dot", [("L", link), ("./L/x", file)], outside),
            ("through a link listed with a slash", [("L/", link), ("L/x", file)], outside),
            ("through a link after an empty part", [("a", folder), ("a/L", link), ("a//L/x", file)], outside),
            ("through a link after a dot", [("a", folder), ("a/L", link), ("a/./L/x", file)], outside),
            ("deeper than any path can be", [("d/" * 2048 + "f", file)], "image nests its folders too deeply"),
        ]
        for number, (what, entries, reason) in enumerate(cases):
            with self.subTest(what):
                done, marker = self.attach_with_stand_in_7zz("case%d" % number, entries)
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertIn("attach failed - " + reason, done.stderr)
                self.assertFalse(marker.exists(), "7-Zip was asked to extract")
                self.assertEqual(self.volume_entries(), [])

    def test_an_extraction_that_does_not_match_its_listing_leaves_nothing_behind_and_nothing_outside(self):
        outside = self.tmp / "outside"
        outside.mkdir()
        outside.chmod(0o750)
        (outside / "keep").write_text("keep")
        swap = 'rm -rf "$out"; ln -s "%s" "$out"' % outside
        cases = [
            # The extraction folder swapped for a link to a folder elsewhere, with modes that 7-Zip would make
            # read-only itself and without.
            ("folder swapped for a link", swap, None),
            ("folder with its mode swapped for a link", swap, None),
            # Deeper than listed, past what the descriptors allow; then past what any path can reach.
            ("deeper than listed", 'cd "$out" && for i in $(seq 200); do mkdir d && cd d; done; echo x > f', 64),
            ("deeper than any path", "python3 -c 'import os, sys\nos.chdir(sys.argv[1])\nfor _ in range(3000):\n"
             "    os.mkdir(\"d\"); os.chdir(\"d\")\nopen(\"f\", \"w\").write(\"x\")' \"$out\"", None),
        ]
        for what, extraction, limit in cases:
            with self.subTest(what):
                listed = ["Folder = +"] + (["Mode = drwxr-xr-x"] if "mode" in what else [])
                done, marker = self.attach_with_stand_in_7zz(what.replace(" ", "-"), [("d", listed)], extraction,
                                                             limit)
                self.assertTrue(marker.exists())
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertEqual(self.volume_entries(), [], "the staging folder is removed, whatever its depth")
                self.assertEqual(stat.S_IMODE(outside.stat().st_mode), 0o750)
                self.assertEqual(os.listdir(outside), ["keep"])


class Detach(HdiutilTestCase):
    def test_detach_removes_attached_volume(self):
        mount = self.attach(FIXTURES / "batou-example.dmg")
        other = self.attach(FIXTURES / "container.dmg")
        done = self.run_tool("detach", mount, "-force")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.strip(), f'"{mount}" ejected.')
        self.assertFalse(os.path.lexists(mount))
        # The volume's link to /Applications was removed, not followed.
        self.assertTrue(os.path.isdir(other))

    def test_detach_refuses_anything_else(self):
        mount = self.attach(FIXTURES / "batou-example.dmg")
        outside = self.tmp / "outside"
        outside.mkdir()
        (outside / "keep.txt").write_text("keep")
        link = os.path.join(self.volumes, "sneaky")
        os.symlink(outside, link)
        cases = [
            ("folder outside", str(outside)),
            ("link in the volumes folder", link),
            ("folder inside a volume", os.path.join(mount, "example.app")),
            ("the volumes folder", self.volumes),
            ("dot-dot", os.path.join(self.volumes, "..")),
            ("missing volume", os.path.join(self.volumes, "Nothing")),
        ]
        for label, target in cases:
            with self.subTest(label):
                done = self.run_tool("detach", target, "-force")
                self.assertEqual(done.returncode, 1)
                self.assertIn("detach failed", done.stderr)
                self.assertEqual((outside / "keep.txt").read_text(), "keep")
                self.assertTrue(os.path.isdir(os.path.join(mount, "example.app")))
                self.assertTrue(os.path.islink(link))

    def test_detach_through_linked_parent(self):
        # The volumes folder reached through a link to it is still the volumes folder.
        mount = self.attach(FIXTURES / "container.dmg")
        alias = self.tmp / "alias"
        os.symlink(self.volumes, alias)
        done = self.run_tool("detach", str(alias / "container.dmg"), "-force")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertFalse(os.path.exists(mount))


class CommandLine(HdiutilTestCase):
    def test_default_volumes_folder(self):
        home = self.tmp / "home"
        cases = [
            ("XDG_CACHE_HOME set", {"XDG_CACHE_HOME": str(self.tmp / "xdg")}, self.tmp / "xdg"),
            ("XDG_CACHE_HOME empty", {"XDG_CACHE_HOME": ""}, home / ".cache"),
            ("XDG_CACHE_HOME relative", {"XDG_CACHE_HOME": "relative"}, home / ".cache"),
        ]
        for label, env, cache in cases:
            with self.subTest(label):
                done = self.run_tool("attach", str(FIXTURES / "container.dmg"), "-plist", volumes=False, env=env)
                self.assertEqual(done.returncode, 0, done.stderr)
                expected = str(cache / "Vorlan" / "Volumes" / "container.dmg")
                self.assertEqual(plistlib.loads(done.stdout.encode())["system-entities"][-1]["mount-point"],
                                 expected)
                done = self.run_tool("detach", expected, "-force", volumes=False, env=env)
                self.assertEqual(done.returncode, 0, done.stderr)

    def test_untidy_volumes_folder(self):
        # "." and ".." are tidied away (7-Zip does the same when it rewrites link
        # targets, so the targets are still recognised and restored).
        self.volumes = str(self.tmp / "x" / ".." / "vols" / ".") + "/"
        done = self.run_tool("attach", str(FIXTURES / "batou-example.dmg"), "-plist")
        self.assertEqual(done.returncode, 0, done.stderr)
        mount = plistlib.loads(done.stdout.encode())["system-entities"][-1]["mount-point"]
        self.assertEqual(mount, str(self.tmp / "vols" / "example"))
        self.assertEqual(os.readlink(os.path.join(mount, " ")), "/Applications/")

    def test_bad_arguments(self):
        cases = [
            (),
            ("mount", "x.dmg"),
            ("attach",),
            ("attach", "a.dmg", "b.dmg"),
            ("attach", "a.dmg", "-bogus"),
            ("detach", "/x", "-plist"),
        ]
        for args in cases:
            with self.subTest(args=args):
                done = self.run_tool(*args)
                self.assertEqual(done.returncode, 1)
                self.assertIn("usage:", done.stderr)
        self.assertEqual(self.run_tool("--volumes").returncode, 1)


if __name__ == "__main__":
    unittest.main()

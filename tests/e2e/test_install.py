"""From a click on an install button to the result on the panel, with the real program.

Each test serves a catalogue offering one package for device 0x1234, plugs the
device in, clicks the first install button and follows the installation through
the run-time log, the files it leaves and screenshots of the panel (saved as
artefacts; the status line is read by the width of its ink, see e2e_helpers).

Run inside the sandbox:
    /usr/bin/python3 tests/support/sandbox.py -- /usr/bin/python3 -m unittest -v test_install
"""

import hashlib
import os
import shutil
import stat
import tempfile
import time
import unittest
import zipfile
from pathlib import Path

from e2e_helpers import (STATUS_LINE, banded_picture, catalogue, ink_box, item, make_app, make_disk_image,
                         make_zip, text_ink_width, wait_for_screen)
from vorlan_harness import BINARY, TOGGLE, VorlanTestCase, button_box, centre, wait_until

# Where the program under test should take its scripts from (env VORLAN_SCRIPTS for an installed program).
SCRIPTS = Path(os.environ.get("VORLAN_SCRIPTS", BINARY.parent / "Assets"))
PRODUCT_ID = 0x1234
WHITE = (255, 255, 255)
BUTTON_SAMPLE = (45, 305)  # inside install button 0, left of its caption
LABEL_LEFT = 35  # a left-justified label's text starts 5 pixels in
WIDTH_TOLERANCE = 2.5  # pixels; the texts that could stand in each other's place differ by 5 or more

FOUND = "<InterfaceComponent::updateButtons> found: "
CLICKED = "<InterfaceComponent::buttonClicked> click button:"
TMPDIR = "<DownloadMonitor> _tmpDir: "
DOWNLOADED = "<MainComponent::changeListenerCallback> downloaded, ready to install"
DETECTED_ZIP = "<handleDownloadResult> Detected ZIP file: "
NO_IMAGE = "<handleDownloadResult> decompression failed!"
MOUNT_FAILED = "<handleDownloadResult> Failed to mount DMG"
ERROR_DETAILS = "<handleDownloadResult> Error details:\n"
MOUNTED = "<handleDownloadResult> Successfully mounted at: "
UNMOUNTED = "<handleDownloadResult> Unmounted successfully"
INSTALL_FAILED = "<MainComponent::changeListenerCallback> Install failed"
DOWNLOAD_FAILED = "<MainComponent::changeListenerCallback> Download failed"
REFUSED_NAME = "<DownloadMonitor> Refused to download, the file name is not a plain name: "
RETRY = "<DownloadTask> retry "

READY_CN = "%s 已就绪!"
READY_EN = "%s is ready!"
MANUAL_CN = "未授权辅助功能，请自行完成剩下的安装步骤"
INSTALL_ERROR_CN = "安装异常..."
SERVER_ERROR_CN = "服务器异常..."
PROGRAM_FOLDERS = ("cache/Orvessa", "cache/Vorlan", "home/Applications")


def volume_entries(run):
    """Names in the volumes folder, hidden ones included."""
    return sorted(os.listdir(run.volumes_dir)) if run.volumes_dir.is_dir() else []


def outside_program_folders(run):
    """Everything in the run's folder (HOME, the working folder) but the program's own folders:
    {relative path: (kind, mode, content or link target)}."""
    found = {}
    # The temporary folder is named after the executable: Vorlan, or vorlan when installed.
    own = set(PROGRAM_FOLDERS) | {os.path.relpath(run.temp_dir, run.folder)}
    for folder, subfolders, files in os.walk(run.folder):
        relative = os.path.relpath(folder, run.folder)
        subfolders[:] = [name for name in subfolders
                         if os.path.normpath(os.path.join(relative, name)) not in own]
        for name in subfolders + files:
            path = os.path.join(folder, name)
            status = os.lstat(path)
            if stat.S_ISLNK(status.st_mode):
                value = os.readlink(path)
            elif stat.S_ISREG(status.st_mode):
                value = Path(path).read_bytes()
            else:
                value = None
            found[os.path.normpath(os.path.join(relative, name))] = (stat.S_IFMT(status.st_mode),
                                                                     stat.S_IMODE(status.st_mode), value)
    return found


class InstallTestCase(VorlanTestCase):

    def setUp(self):
        super().setUp()
        self.last_run = None
        self.work = Path(tempfile.mkdtemp(prefix="vorlan-packages-"))
        self.addCleanup(shutil.rmtree, self.work, True)

    def serve(self, kind, file, package, sha256=None):
        """A server offering package (bytes) as the device's only software, and the device plugged in."""
        server = self.download_server()
        server.put("files/" + file, package)
        server.put("files/pics/q2.png", banded_picture(280, 160, "#4a78c2", "#e8eef8", 50))
        server.put_catalogue(catalogue(item(PRODUCT_ID, "pic", "Quellin Q2", "pics/q2.png"),
                                       item(PRODUCT_ID, kind, "Quellin Q2", file, os="mac", sha256=sha256)))
        self.fake_usb().add("1-1", PRODUCT_ID)
        return server

    def start_program(self, run=None):
        """A run of the program (run, started here, or a new one) showing install button 0; notes the
        button's enabled colour."""
        run = self.last_run = run.start() if run is not None else self.vorlan()
        run.wait_for_message(FOUND, 30)
        run.wait_for_window()
        shot = wait_for_screen(run, self.id() + "_ready", lambda s: s.pixel(*BUTTON_SAMPLE) != WHITE, 10)
        self.assertNotEqual(shot.pixel(*BUTTON_SAMPLE), WHITE, "install button 0 was not painted: %s" % shot.path)
        self.enabled_button_colour = shot.pixel(*BUTTON_SAMPLE)
        return run

    def click_install(self, run, count=1):
        """Clicks install button 0; returns the download folder the program made for this click."""
        run.click(*centre(button_box(0)))
        return Path(run.wait_for_message(TMPDIR, 10, count=count)[len(TMPDIR):]).parent

    def wait_for_status(self, run, text, name, timeout=10):
        """Waits until the status line on the panel reads text; returns the screenshot."""
        expected = text_ink_width(text)

        def shows_text(shot):
            box = ink_box(shot, STATUS_LINE)
            return (box is not None and abs(box[0] - LABEL_LEFT) <= 2
                    and abs(box[2] - expected) <= WIDTH_TOLERANCE)

        shot = wait_for_screen(run, name, shows_text, timeout)
        self.assertTrue(shows_text(shot), "the status line does not read %r: ink %s, expected width %.1f; see %s\n%s"
                        % (text, ink_box(shot, STATUS_LINE), expected, shot.path, run.describe()))
        return shot

    def assertInOrder(self, run, expected):
        """Each expected message occurs in this run's log, in this order (others may lie between).

        Only messages of one thread, or with a cause between them, have an order: "downloaded,
        ready to install" is written on the message thread while the installation worker starts.
        """
        found = run.log_messages()
        position = 0
        for message in expected:
            try:
                position = found.index(message, position) + 1
            except ValueError:
                self.fail("no log message %r after the ones before it\n%s" % (message, run.describe()))

    def assertVolumeDetached(self, run, mount_point):
        """The volume attached at mount_point is gone again, and nothing else is left attached."""
        gone = wait_until(lambda: not os.path.lexists(mount_point) and volume_entries(run) == [], 10)
        self.assertTrue(gone, "still in the volumes folder: %s" % volume_entries(run))

    def quit(self, run):
        run.close()
        self.assertEqual(run.wait_exit(), 0)


class SonwickTest(InstallTestCase):

    def test_zip_with_disk_image_puts_sonwick_in_applications_and_reports_ready(self):
        content = self.work / "volume"
        content.mkdir()
        source = make_app(content, "Sonwick", "exit 0\n")
        (content / "Read me.txt").write_text("not an application\n", "utf-8")
        image = make_disk_image(content, "SONWICK", self.work / "Sonwick.dmg")
        self.serve("sonwick", "drivers/Sonwick.zip",
                   make_zip(self.work / "Sonwick.zip", {"Sonwick.dmg": image}))
        run = self.start_program()
        installed = run.apps_dir / "Sonwick.app"
        self.assertFalse(installed.exists())

        folder = self.click_install(run)
        run.wait_for_message("checkProcessOutput:", 30)
        shot = self.wait_for_status(run, READY_CN % "Sonwick", "install_sonwick_ready_cn")

        mount_point = str(run.volumes_dir / "SONWICK")
        self.assertInOrder(run, [
            CLICKED + "安装 Sonwick",
            DETECTED_ZIP + "Sonwick.zip",
            MOUNTED + mount_point,
            "check script exists.",
            "checkProcessOutput:\napp found\n",
            UNMOUNTED,
        ])
        log = run.log_messages()
        self.assertIn(DOWNLOADED, log)
        for absent in (NO_IMAGE, MOUNT_FAILED, INSTALL_FAILED, "auto script exists."):
            self.assertNotIn(absent, log)

        # The disk image came out of the archive into a folder named after it.
        self.assertEqual((folder / "Sonwick" / "Sonwick.dmg").read_bytes(), image)
        for part in ("Contents/Info.plist", "Contents/MacOS/Sonwick"):
            self.assertEqual((installed / part).read_bytes(), (source / part).read_bytes(), part)
        self.assertTrue(os.access(installed / "Contents/MacOS/Sonwick", os.X_OK))
        self.assertFalse((folder / "Sonwick.app").exists(), "Sonwick goes to Applications only")
        self.assertVolumeDetached(run, mount_point)
        # Installed, so the clicked button stays greyed out until the buttons are rebuilt.
        self.assertNotEqual(shot.pixel(*BUTTON_SAMPLE), self.enabled_button_colour)

        self.quit(run)
        self.assertTrue((installed / "Contents/Info.plist").is_file(), "quitting keeps the installed app")
        self.assertFalse(folder.exists())


class VerifiedDownloadTest(InstallTestCase):

    def sonwick_package(self):
        content = self.work / "volume"
        content.mkdir()
        make_app(content, "Sonwick", "exit 0\n")
        (content / "filler.bin").write_bytes(os.urandom(1_500_000))  # so that a drop comes half-way
        image = make_disk_image(content, "SONWICK", self.work / "Sonwick.dmg")
        return make_zip(self.work / "Sonwick.zip", {"Sonwick.dmg": image})

    def test_a_package_dropped_half_way_is_resumed_checked_and_installed(self):
        package = self.sonwick_package()
        server = self.serve("sonwick", "drivers/Sonwick.zip", package,
                            sha256=hashlib.sha256(package).hexdigest().upper())
        server.behave("files/drivers/Sonwick.zip", {"resumable": {"drop_first": 1}})
        run = self.start_program()

        folder = self.click_install(run)
        self.wait_for_status(run, READY_CN % "Sonwick", "install_resumed_ready_cn", timeout=30)
        retries = [m for m in run.log_messages() if m.startswith(RETRY)]
        self.assertEqual(len(retries), 1, retries)
        self.assertRegex(retries[0], r"^<DownloadTask> retry 1 of 2 from byte [1-9]\d+: ")
        self.assertEqual((folder / "Sonwick.zip").read_bytes(), package)
        self.assertTrue((run.apps_dir / "Sonwick.app/Contents/Info.plist").is_file())
        self.quit(run)

    def test_a_package_that_is_not_the_published_one_is_never_opened(self):
        package = self.sonwick_package()
        page = b"<!DOCTYPE html>\n<html><body><h1>Service Unavailable</h1></body></html>\n"
        cases = [
            ("another file than the catalogue's digest", package, hashlib.sha256(b"other").hexdigest(),
             "<handleDownloadResult> sha256 mismatch: expected " + hashlib.sha256(b"other").hexdigest()
             + ", got " + hashlib.sha256(package).hexdigest(), False),
            ("an HTML page served as the archive", page, None,
             "<handleDownloadResult> not a whole ZIP archive: found an HTML page", True),
            ("a truncated archive", package[: len(package) // 2], None,
             "<handleDownloadResult> not a whole ZIP archive: found a file beginning with 50 4b 03 04", True),
        ]
        for number, (name, served, digest, logged, kept) in enumerate(cases):
            with self.subTest(name):
                try:
                    self.serve("sonwick", "drivers/Sonwick.zip", served, sha256=digest)
                    run = self.start_program()
                    folder = self.click_install(run)
                    run.wait_for_message(logged, 20)
                    self.wait_for_status(run, SERVER_ERROR_CN, "install_refused_%d" % number)
                    self.assertNotIn(DOWNLOADED, run.log_messages())
                    self.assertNotIn(DETECTED_ZIP + "Sonwick.zip", run.log_messages(), "nothing is unpacked")
                    self.assertFalse((folder / "Sonwick").exists())
                    self.assertEqual((folder / "Sonwick.zip").exists(), kept,
                                     "a file that is not the published one goes")
                    self.assertFalse(run.apps_dir.joinpath("Sonwick.app").exists())
                    self.quit(run)
                finally:
                    self.doCleanups()  # the next case gets a server, a device and a program of its own


class OrdinaryApplicationTest(InstallTestCase):

    def test_disk_image_app_is_started_from_its_copy_and_confirmed(self):
        # the app's executable (None: it has none), what auto.scpt prints, the confirming
        # script's log message, the status texts in the order shown, display language
        cases = [
            ("exit 0\n", "process quit",
             "checkProcessOutput:\napp found\n", [READY_EN % "Velkor Elite"], "en"),
            ("sleep 8\n", "not allow, but process still",
             "listenProcessOutput:\napp found\n", [MANUAL_CN, READY_CN % "Velkor Elite"], "cn"),
            (None, "nothing to start", None, [INSTALL_ERROR_CN], "cn"),
        ]
        server = self.serve("velkor", "drivers/Velkor.dmg", b"replaced by each case")
        for script, auto_output, confirmation, statuses, language in cases:
            with self.subTest(auto_output=auto_output):
                try:
                    self.check_ordinary_install(server, script, auto_output, confirmation, statuses, language)
                finally:
                    # The next case starts afresh, whatever this one left running.
                    if self.last_run is not None:
                        self.last_run.stop()

    def check_ordinary_install(self, server, script, auto_output, confirmation, statuses, language):
        content = self.work / auto_output.replace(" ", "_")
        content.mkdir()
        marker = "started-by-auto"
        # The executable notes where it was started from, so the test sees which copy ran.
        source = make_app(content, "Velkor", 'echo "$0" > "$HOME/%s"\n%s' % (marker, script or ""))
        if script is None:
            (source / "Contents" / "MacOS" / "Velkor").unlink()
        server.put("files/drivers/Velkor.dmg",
                   make_disk_image(content, "VELKOR", self.work / "Velkor.dmg"))
        run = self.start_program()
        if language == "en":
            run.click(*centre(TOGGLE))
            run.wait_for_message("<InterfaceComponent::buttonClicked> clicked switch language button", 10)

        folder = self.click_install(run)
        copy = folder / "Velkor.app"
        self.assertEqual(run.wait_for_message("processOutput:\n", 30), "processOutput:\n%s\n" % auto_output)
        auto_seen = time.monotonic()

        # The first result word is on screen while the confirming script still waits for the app.
        self.wait_for_status(run, statuses[0], "install_velkor_%s_first_%s" % (language, len(statuses)))
        if confirmation is not None:
            run.wait_for_message(confirmation.split("\n")[0], 20)
            if confirmation.startswith("listen"):
                self.assertGreater(time.monotonic() - auto_seen, 3.0,
                                   "the listen script returned before the app quit")
        self.wait_for_status(run, statuses[-1], "install_velkor_%s_result_%s" % (language, len(statuses)))

        mount_point = str(run.volumes_dir / "VELKOR")
        expected = [
            CLICKED + ("Install Velkor Elite" if language == "en" else "安装 Velkor Elite 专业版"),
            "<MainComponent::changeListenerCallback> selection: Quellin Q2 Velkor Elite cn %s "
            "https://download.orvessa.example/files/drivers/Velkor.dmg" % language,
            MOUNTED + mount_point,
            "auto script exists.",
            "Script started, command:osascript %s %s" % (SCRIPTS / "auto.scpt", copy),
            "processOutput:\n%s\n" % auto_output,
        ]
        if confirmation is not None:
            expected += [confirmation.split("Process")[0] + " script exists.", confirmation]
        else:
            expected += ["processOutput:\n%s\n" % auto_output]  # neither marker: logged a second time
        self.assertInOrder(run, expected + [UNMOUNTED])
        log = run.log_messages()
        for absent in (DETECTED_ZIP + "Velkor.dmg", MOUNT_FAILED, "Failed to start script!"):
            self.assertNotIn(absent, log)
        self.assertEqual(INSTALL_FAILED in log, confirmation is None)

        # The app is copied next to the download and started from there, never from the volume.
        self.assertEqual((copy / "Contents/Info.plist").read_bytes(),
                         (source / "Contents/Info.plist").read_bytes())
        started = run.home / marker
        if script is None:
            self.assertFalse(started.exists())
        else:
            self.assertEqual(started.read_text("utf-8").strip(), str(copy / "Contents/MacOS/Velkor"))
        self.assertFalse(run.apps_dir.joinpath("Velkor.app").exists())
        self.assertVolumeDetached(run, mount_point)

        self.quit(run)
        self.assertFalse(folder.exists())


class BrokenPackageTest(InstallTestCase):

    def test_zip_without_top_level_disk_image_ends_in_install_error_and_panel_recovers(self):
        content = self.work / "volume"
        content.mkdir()
        make_app(content, "Sonwick", "exit 0\n")
        image = make_disk_image(content, "SONWICK", self.work / "Sonwick.dmg")
        # The disk image lies one folder down: only the archive's top level is looked at.
        self.serve("sonwick", "drivers/Sonwick.zip",
                   make_zip(self.work / "Sonwick.zip", {"inner/Sonwick.dmg": image,
                                                        "Read me.txt": b"see inner/\n"}))
        run = self.start_program()

        folder = self.click_install(run)
        run.wait_for_message(INSTALL_FAILED, 30)
        shot = self.wait_for_status(run, INSTALL_ERROR_CN, "install_no_disk_image_cn")

        self.assertInOrder(run, [
            CLICKED + "安装 Sonwick",
            DETECTED_ZIP + "Sonwick.zip",
            NO_IMAGE,
            MOUNT_FAILED,
            INSTALL_FAILED,
        ])
        log = run.log_messages()
        self.assertIn(DOWNLOADED, log)
        details = [m for m in log if m.startswith(ERROR_DETAILS)]
        self.assertEqual(len(details), 1, log)
        self.assertTrue(details[0][len(ERROR_DETAILS):].strip(), "the tool's reason is logged")
        self.assertFalse([m for m in log if m.startswith(MOUNTED)])
        self.assertNotIn(UNMOUNTED, log)
        self.assertNotIn("check script exists.", log)

        self.assertTrue((folder / "Sonwick" / "Read me.txt").is_file(), "the archive was unpacked")
        self.assertFalse(run.apps_dir.joinpath("Sonwick.app").exists())
        self.assertEqual(volume_entries(run), [])

        # The buttons were rebuilt: the clicked one looks enabled again and takes a new click.
        self.assertEqual(shot.pixel(*BUTTON_SAMPLE), self.enabled_button_colour)
        second = self.click_install(run, count=2)
        self.assertNotEqual(second, folder)
        run.wait_for_message(INSTALL_FAILED, 30, count=2)
        self.assertEqual(run.log_messages().count(CLICKED + "安装 Sonwick"), 2)

        self.quit(run)
        self.assertTrue(folder.exists(), "the folder of the earlier click stays")
        self.assertFalse(second.exists())


class HostileNameTest(InstallTestCase):

    def test_package_names_that_are_no_plain_name_are_never_downloaded(self):
        # "~.zip" was saved in the working folder and unpacked into the home folder; "." is the download
        # folder itself.
        content = self.work / "volume"
        content.mkdir()
        make_app(content, "Sonwick", "exit 0\n")
        package = make_zip(self.work / "package.zip", {".bashrc": b"overwritten\n",
                                                       "Sonwick.dmg": make_disk_image(content, "SONWICK",
                                                                                      self.work / "Sonwick.dmg")})
        server = None
        for name in ("~.zip", "."):
            with self.subTest(name=name):
                try:
                    if server is None:
                        server = self.serve("sonwick", "drivers/" + name, package)
                    else:
                        server.put_catalogue(catalogue(item(PRODUCT_ID, "pic", "Quellin Q2", "pics/q2.png"),
                                                       item(PRODUCT_ID, "sonwick", "Quellin Q2", "drivers/" + name,
                                                            os="mac")))
                    self.check_refused_name(server, name)
                finally:
                    if self.last_run is not None:
                        self.last_run.stop()

    def check_refused_name(self, server, name):
        run = self.start_program()
        (run.home / ".bashrc").write_text("sentinel\n", "utf-8")
        (run.home / ".ssh").mkdir(exist_ok=True)
        (run.home / ".ssh" / "id_rsa").write_text("sentinel key\n", "utf-8")
        before = outside_program_folders(run)

        run.click(*centre(button_box(0)))
        run.wait_for_message(DOWNLOAD_FAILED, 15)
        self.wait_for_status(run, SERVER_ERROR_CN, "install_refused_name_%s" % len(name))

        self.assertIn(REFUSED_NAME + '"%s"' % name, run.log_messages())
        self.assertNotIn(DOWNLOADED, run.log_messages())
        self.assertEqual([r for r in server.requests if r[1].startswith("/files/drivers")], [])
        self.assertEqual(outside_program_folders(run), before)
        self.assertFalse(run.apps_dir.joinpath("Sonwick.app").exists())

        self.quit(run)
        self.assertEqual(outside_program_folders(run), before)


class HostilePackageTest(InstallTestCase):

    def test_links_in_the_archive_and_on_the_volume_lead_nowhere_outside(self):
        run = self.vorlan(start=False)
        run.home.mkdir(parents=True)
        (run.home / ".bashrc").write_text("sentinel\n", "utf-8")
        (run.home / ".ssh").mkdir()
        (run.home / ".ssh" / "id_rsa").write_text("sentinel key\n", "utf-8")
        outside = run.folder / "outside"
        outside.mkdir()
        (outside / "keep.txt").write_text("sentinel\n", "utf-8")

        # On the volume: the home folder named like an application, and two Sonwick bundles of which the
        # first carries a link out and the second has files where that link leads.
        content = self.work / "volume"
        first = make_app(content / "A", "Sonwick", "exit 0\n")
        os.symlink(outside, first / "Contents" / "Resources")
        second = make_app(content / "B", "Sonwick", "exit 0\n")
        (second / "Contents" / "Resources").mkdir()
        (second / "Contents" / "Resources" / "keep.txt").write_text("overwritten\n", "utf-8")
        (second / "Contents" / "Resources" / "new.txt").write_text("created\n", "utf-8")
        os.symlink(run.home, content / "Home.app")
        image = make_disk_image(content, "SONWICK", self.work / "Sonwick.dmg")

        # In the archive: a link to the home folder, then an entry written through it.
        with zipfile.ZipFile(self.work / "Sonwick.zip", "w", zipfile.ZIP_DEFLATED) as archive:
            link = zipfile.ZipInfo("d")
            link.external_attr = (stat.S_IFLNK | 0o777) << 16
            archive.writestr(link, str(run.home))
            archive.writestr("d/.bashrc", "overwritten\n")
            archive.writestr("Sonwick.dmg", image)
        self.serve("sonwick", "drivers/Sonwick.zip", (self.work / "Sonwick.zip").read_bytes())

        self.start_program(run)
        before = outside_program_folders(run)
        folder = self.click_install(run)
        run.wait_for_message("checkProcessOutput:", 30, count=2)
        self.wait_for_status(run, READY_CN % "Sonwick", "install_hostile_package_ready_cn")
        self.assertVolumeDetached(run, str(run.volumes_dir / "SONWICK"))

        self.assertEqual(outside_program_folders(run), before)
        self.assertFalse((folder / "Home.app").exists(), "the home folder was copied")
        resources = run.apps_dir / "Sonwick.app" / "Contents" / "Resources"
        self.assertFalse(resources.is_symlink())
        self.assertEqual((resources / "new.txt").read_text("utf-8"), "created\n")
        self.assertIn('<unpackZipWithinFolder> Skipped link "d"', run.log_messages())

        self.quit(run)
        self.assertEqual(outside_program_folders(run), before)


if __name__ == "__main__":
    unittest.main()


class VolumeNameTest(InstallTestCase):
    """Names holding "&", which the disk-image tool's property list carries as "&amp;"."""

    def install_ready(self, volume_name, folder=None):
        content = self.work / "volume"
        content.mkdir()
        make_app(content, "Sonwick", "exit 0\n")
        image = make_disk_image(content, volume_name, self.work / "Sonwick.dmg")
        self.serve("sonwick", "drivers/Sonwick.dmg", image)
        run = self.start_program(self.vorlan(folder, start=False) if folder else None)
        self.click_install(run)
        self.wait_for_status(run, READY_CN % "Sonwick", "install_%s_ready_cn" % self._testMethodName)

        mount_point = str(run.volumes_dir / volume_name)
        self.assertInOrder(run, [MOUNTED + mount_point, "checkProcessOutput:\napp found\n", UNMOUNTED])
        log = run.log_messages()
        self.assertEqual(log.count(UNMOUNTED), 1)
        for absent in (MOUNT_FAILED, "<handleDownloadResult> Mounted path is not a directory!",
                       "<handleDownloadResult> Failed to unmount"):
            self.assertNotIn(absent, log)
        self.assertVolumeDetached(run, mount_point)
        self.assertTrue((run.apps_dir / "Sonwick.app/Contents/Info.plist").is_file())
        self.quit(run)

    def test_volume_name_with_ampersand_is_installed_and_detached(self):
        self.install_ready("Sonwick & Co")

    def test_cache_path_with_ampersand_installs(self):
        folder = Path(tempfile.mkdtemp(prefix="vorlan-run & <co>-"))
        self.addCleanup(shutil.rmtree, folder, True)
        self.install_ready("SONWICK", folder)


class QuitDuringUnpackingTest(InstallTestCase):

    def test_quit_while_unpacking_leaves_no_download_folder(self):
        content = self.work / "volume"
        content.mkdir()
        make_app(content, "Sonwick", "exit 0\n")
        image = make_disk_image(content, "SONWICK", self.work / "Sonwick.dmg")
        # Zeros compress well: a small download that takes a while to unpack.
        members = {"filler-%03d.bin" % i: bytes(1 << 20) for i in range(300)}
        members["Sonwick.dmg"] = image
        self.serve("sonwick", "drivers/Sonwick.zip", make_zip(self.work / "Sonwick.zip", members))
        run = self.start_program()

        folder = self.click_install(run)
        run.wait_for_message(DETECTED_ZIP + "Sonwick.zip", 30)
        self.assertTrue(wait_until(lambda: (folder / "Sonwick").is_dir(), 10))
        self.quit(run)

        # Nothing of the download folder is left, nor comes back, and nothing stays attached.
        time.sleep(1)
        self.assertFalse(folder.exists(), "left behind: %s" % (sorted(os.listdir(folder)) if folder.exists() else ""))
        self.assertEqual(volume_entries(run), [])

"""Drives the real Vorlan binary for whole-program tests.

Tests using this module run inside tests/support/sandbox.py, which gives them a
private /etc/hosts, a throwaway CA and a fake /sys/bus/usb/devices. The pieces:

  x_display()     one Xvfb per test process, atoms ready for close requests
  DownloadServer  the HTTPS download server on 127.0.0.1:443 with its own files
  FakeUsb         devices plugged in and out under /sys/bus/usb/devices
  VorlanRun       one run of the program: window, clicks, close, exit, log
  VorlanTestCase  a unittest.TestCase that cleans all of these up

Every wait is bounded, and every process started here is ended when the test
ends, whether it passed or not.
"""

import atexit
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

import Xlib.display
import Xlib.error
import Xlib.protocol.event
from Xlib import X, Xatom

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import https_server  # noqa: E402

REPO = Path(__file__).resolve().parents[2]
BINARY = Path(os.environ.get("VORLAN_BIN", REPO / "build" / "Vorlan"))
# The maker's tool, built and installed beside the program.
CATALOGUE_TOOL = Path(os.environ.get("VORLAN_CATALOGUE_TOOL", BINARY.parent / "vorlan-catalogue"))
TEST_KEY = REPO / "tests" / "fixtures" / "keys" / "catalogue-test.key"
ARTEFACTS = Path(os.environ.get("VORLAN_ARTEFACTS", REPO / "build" / "artefacts"))

TITLE = "Vorlan 1.0.10"
DOWNLOAD_HOST = "download.orvessa.example"
CATALOGUE_PATH = "orvessa/release/software/list.xml"
VENDOR_ID = 0xFFFF
USB_DEVICES = Path("/sys/bus/usb/devices")
SCREEN = (1280, 1024)

_TIME_STAMP = re.compile(r"^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] ")


def require_sandbox():
    if os.environ.get("VORLAN_TEST_SANDBOX") != "1":
        raise RuntimeError("run whole-program tests through tests/support/sandbox.py, e.g. "
                           "/usr/bin/python3 tests/support/sandbox.py -- /usr/bin/python3 -m unittest ...")


def wait_until(predicate, timeout, interval=0.1):
    """Polls predicate until it returns something true; returns that or None on time-out."""
    deadline = time.monotonic() + timeout
    while True:
        result = predicate()
        if result or time.monotonic() >= deadline:
            return result
        time.sleep(interval)


def message_of(line):
    """A log line without its "[YYYY-mm-dd HH:MM:SS] " time stamp, or None if it has none."""
    match = _TIME_STAMP.match(line)
    return line[match.end():] if match else None


# --- the panel's buttons, in window coordinates (x, y, width, height) ------------

TOGGLE = (560, 0, 40, 30)  # the language toggle


def button_box(index):
    """Install button index (0 to 3)."""
    return (40 + 140 * index, 290, 120, 30)


def centre(box):
    x, y, width, height = box
    return x + width // 2, y + height // 2


# --- X display ---------------------------------------------------------------

_xvfb = None
_xconn = None


def x_display():
    """The DISPLAY of this process's Xvfb, started on first use."""
    global _xvfb, _xconn
    if _xvfb is not None:
        return _xvfb[1]
    read_end, write_end = os.pipe()
    errors = tempfile.TemporaryFile()
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % SCREEN,
         "-noreset", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=errors)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 20
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        if select.select([read_end], [], [], 0.5)[0]:
            piece = os.read(read_end, 16)
            if not piece:
                break
            number += piece
    os.close(read_end)
    if not number.strip().isdigit():
        proc.kill()
        proc.wait()
        errors.seek(0)
        raise RuntimeError("Xvfb did not start: " + errors.read().decode("utf-8", "replace")[-2000:])
    errors.close()
    _xvfb = (proc, ":" + number.decode().strip())
    atexit.register(_stop_xvfb)
    _xconn = Xlib.display.Display(_xvfb[1])
    # JUCE 7 announces WM_DELETE_WINDOW only if these atoms already exist when it
    # starts; with -noreset they outlive this connection too.
    _xconn.intern_atom("WM_PROTOCOLS")
    _xconn.intern_atom("WM_DELETE_WINDOW")
    _xconn.sync()
    return _xvfb[1]


def _x():
    x_display()
    return _xconn


def _stop_xvfb():
    global _xvfb, _xconn
    if _xconn is not None:
        try:
            _xconn.close()
        except Exception:
            pass
        _xconn = None
    if _xvfb is not None:
        _xvfb[0].terminate()
        try:
            _xvfb[0].wait(5)
        except subprocess.TimeoutExpired:
            _xvfb[0].kill()
            _xvfb[0].wait()
        _xvfb = None


def _window_title(window):
    conn = _x()
    net_name = window.get_full_property(conn.intern_atom("_NET_WM_NAME"),
                                        conn.intern_atom("UTF8_STRING"))
    if net_name is not None:
        return net_name.value.decode("utf-8", "replace")
    # JUCE writes WM_NAME as UTF8_STRING, which get_wm_name() (type STRING) does not return.
    name = window.get_full_property(Xatom.WM_NAME, X.AnyPropertyType)
    if name is None:
        return None
    value = name.value
    return value.decode("utf-8", "replace") if isinstance(value, bytes) else value


def _window_pid(window):
    prop = window.get_full_property(_x().intern_atom("_NET_WM_PID"), Xatom.CARDINAL)
    return prop.value[0] if prop is not None and len(prop.value) else None


def find_windows(title, pid=None):
    """Mapped top-level windows with exactly this title (and this _NET_WM_PID if set)."""
    found = []
    for window in _x().screen().root.query_tree().children:
        try:
            if window.get_attributes().map_state != X.IsViewable:
                continue
            if _window_title(window) != title:
                continue
            owner = _window_pid(window)
            if pid is not None and owner is not None and owner != pid:
                continue
            found.append(window)
        except Xlib.error.XError:
            continue  # went away while we looked
    return found


def _xdotool(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True, timeout=10,
                   env=dict(os.environ, DISPLAY=x_display()))


# --- download server ------------------------------------------------------------

class DownloadServer:
    """The download server as the program sees it: https://<host>/ on 127.0.0.1:443."""

    def __init__(self, host=DOWNLOAD_HOST, port=443, request_log=None):
        require_sandbox()
        self.host = host
        self.root = Path(tempfile.mkdtemp(prefix="vorlan-www-"))
        self._server = https_server.HttpsServer(
            self.root, os.environ["VORLAN_TEST_CERT"], os.environ["VORLAN_TEST_KEY"],
            "127.0.0.1", port, request_log)
        self._behaviours = {}

    def start(self):
        self._server.start()
        return self

    def stop(self):
        self._server.stop()
        shutil.rmtree(self.root, ignore_errors=True)

    def url(self, path):
        port = "" if self._server.port == 443 else ":%d" % self._server.port
        return "https://%s%s/%s" % (self.host, port, path.lstrip("/"))

    def put(self, path, data):
        """Serves data (bytes or text) at path; returns its address."""
        target = self.root / path.lstrip("/")
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(data.encode("utf-8") if isinstance(data, str) else data)
        return self.url(path)

    def put_catalogue(self, data, signed=True):
        """Serves the catalogue and, unless signed is False, its signature by the test key beside it, as the
        maker publishes them: the program under test trusts that key."""
        address = self.put(CATALOGUE_PATH, data)
        signature = self.root / (CATALOGUE_PATH + ".sig")
        if signed:
            sign_catalogue(self.root / CATALOGUE_PATH)
        elif signature.exists():
            signature.unlink()
        return address

    def behave(self, path, behaviour):
        """Makes path misbehave from the next request on; None restores plain serving."""
        key = "/" + path.lstrip("/")
        if behaviour is None:
            self._behaviours.pop(key, None)
        else:
            self._behaviours[key] = behaviour
        staging = self.root / ".behaviour.json.new"
        staging.write_text(json.dumps(self._behaviours), encoding="utf-8")
        staging.replace(self.root / https_server.BEHAVIOUR_FILE)

    @property
    def requests(self):
        """(method, path, status) of every request so far."""
        return self._server.requests

    def requests_for(self, path):
        key = "/" + path.lstrip("/")
        return [r for r in self.requests if r[1].split("?")[0] == key]


def sign_catalogue(path, key=TEST_KEY):
    """Writes path + ".sig" with the maker's tool."""
    subprocess.run([str(CATALOGUE_TOOL), "sign", str(key), str(path)], check=True, timeout=30)


# --- fake USB devices -----------------------------------------------------------

class FakeUsb:
    """Devices in the sandbox's /sys/bus/usb/devices, as the kernel lists them."""

    def __init__(self, root=USB_DEVICES):
        if Path(root) == USB_DEVICES:
            require_sandbox()
        self.root = Path(root)
        self._staging = self.root.parent / ".staging"

    def add(self, name="1-1", product=0x0001, vendor=VENDOR_ID):
        """Plugs in a device; its folder appears complete in one step."""
        self._staging.mkdir(exist_ok=True)
        folder = self._staging / name
        folder.mkdir()
        (folder / "idVendor").write_text("%04x\n" % vendor)
        (folder / "idProduct").write_text("%04x\n" % product)
        folder.rename(self.root / name)

    def remove(self, name):
        self._staging.mkdir(exist_ok=True)
        gone = self._staging / (name + ".gone")
        (self.root / name).rename(gone)
        shutil.rmtree(gone)

    def clear(self):
        for entry in list(self.root.iterdir()):
            self.remove(entry.name)


# --- one run of the program -----------------------------------------------------

class VorlanRun:
    """One run of the binary with its own HOME and XDG_CACHE_HOME.

    Pass the folder of an earlier run to start a second run over the same files.
    """

    def __init__(self, folder=None, binary=BINARY):
        self.binary = Path(binary)
        self._owns_folder = folder is None
        self.folder = Path(folder or tempfile.mkdtemp(prefix="vorlan-run-"))
        self.home = self.folder / "home"
        self.cache = self.folder / "cache"
        self.log_file = self.cache / "Orvessa" / "Vorlan" / "runtimeLog.txt"
        self.pictures_dir = self.cache / "Orvessa" / "Merrowby"
        self.temp_dir = self.cache / self.binary.name  # named after the executable: Vorlan, or vorlan installed
        self.catalogue_file = self.temp_dir / "list.xml"
        self.download_file = self.temp_dir / "temp_download.xml"
        self.volumes_dir = self.temp_dir / "Volumes"
        self.apps_dir = self.home / "Applications"
        self._outputs = Path(tempfile.mkdtemp(prefix="vorlan-out-"))
        self.process = None
        self._window = None
        self._log_start = 0

    # process

    def start(self):
        if not self.binary.is_file():
            raise RuntimeError("no program at %s (set VORLAN_BIN)" % self.binary)
        self.home.mkdir(parents=True, exist_ok=True)
        self.cache.mkdir(parents=True, exist_ok=True)
        self._log_start = self.log_file.stat().st_size if self.log_file.exists() else 0
        env = dict(os.environ, HOME=str(self.home), XDG_CACHE_HOME=str(self.cache),
                   DISPLAY=x_display())
        self.started_at = time.time()
        with open(self._outputs / "stdout", "wb") as out, open(self._outputs / "stderr", "wb") as err:
            self.process = subprocess.Popen([str(self.binary)], env=env, cwd=str(self.folder),
                                            stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                            start_new_session=True)
        return self

    def running(self):
        return self.process is not None and self.process.poll() is None

    def wait_exit(self, timeout=15):
        """The exit status; fails (and kills the program) if it does not end in time."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError("the program did not exit within %s s\n%s" % (timeout, self.describe()))

    def kill(self):
        """Ends the program at once, as a crash would: no shutdown runs."""
        if self.running():
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait(10)

    def stop(self):
        """Ends the program if it still runs and removes what this run made."""
        if self.running():
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.kill()
        shutil.rmtree(self._outputs, ignore_errors=True)
        if self._owns_folder:
            shutil.rmtree(self.folder, ignore_errors=True)

    @property
    def stdout(self):
        return (self._outputs / "stdout").read_text("utf-8", "replace")

    @property
    def stderr(self):
        return (self._outputs / "stderr").read_text("utf-8", "replace")

    # window

    def wait_for_window(self, timeout=30):
        """The mapped window titled TITLE; fails if it does not appear or the program ends."""
        def look():
            if not self.running():
                raise AssertionError("the program ended (status %s) before its window appeared\n%s"
                                     % (self.process.returncode, self.describe()))
            windows = find_windows(TITLE, self.process.pid)
            return windows[0] if windows else None
        self._window = wait_until(look, timeout, 0.2)
        if self._window is None:
            raise AssertionError("no window titled %r within %s s\n%s" % (TITLE, timeout, self.describe()))
        return self._window

    @property
    def window(self):
        # JUCE may replace its native window while it sets itself up; follow the one that is there now.
        if self._window is not None:
            try:
                self._window.get_geometry()
            except Xlib.error.XError:
                self._window = None
        return self._window or self.wait_for_window()

    def window_geometry(self):
        """(x, y, width, height) of the window's content on the screen."""
        for last_try in (False, True):
            try:
                window = self.window
                geometry = window.get_geometry()
                origin = window.translate_coords(_x().screen().root, 0, 0)
                return -origin.x, -origin.y, geometry.width, geometry.height
            except Xlib.error.XError:
                if last_try:
                    raise
                self._window = None  # replaced while we asked: ask the one there now

    def window_size(self):
        return self.window_geometry()[2:]

    def click(self, x, y, button=1):
        """Clicks at (x, y) in window coordinates."""
        # No --sync: xdotool then waits for ever when the pointer is already there.
        _xdotool("mousemove", "--window", self.window.id, x, y)
        time.sleep(0.1)
        _xdotool("click", button)

    def accepts_close_request(self):
        conn = _x()
        protocols = self.window.get_full_property(conn.intern_atom("WM_PROTOCOLS"), Xatom.ATOM)
        return protocols is not None and conn.intern_atom("WM_DELETE_WINDOW") in protocols.value

    def close(self):
        """Asks the window to close, as a window manager's close button does."""
        if not self.accepts_close_request():
            raise AssertionError("the window does not take WM_DELETE_WINDOW, so a close request "
                                 "would be ignored")
        conn = _x()
        event = Xlib.protocol.event.ClientMessage(
            window=self.window, client_type=conn.intern_atom("WM_PROTOCOLS"),
            data=(32, [conn.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        self.window.send_event(event, event_mask=X.NoEventMask)
        conn.flush()

    def screenshot(self, name, whole_screen=False):
        """Saves a PNG of the window (or the screen) under ARTEFACTS; returns its path."""
        ARTEFACTS.mkdir(parents=True, exist_ok=True)
        path = ARTEFACTS / (re.sub(r"[^A-Za-z0-9_.-]+", "_", name) + ".png")
        command = ["import", "-display", x_display(), "-window", "root"]
        if not whole_screen:
            x, y, width, height = self.window_geometry()
            command += ["-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage"]
        subprocess.run(command + [str(path)], check=True, timeout=30)
        return path

    # run-time log

    def log_lines(self, whole_file=False):
        """Lines of the run-time log written since this run started (or all of them)."""
        try:
            data = self.log_file.read_bytes()
        except FileNotFoundError:
            return []
        text = data.decode("utf-8") if whole_file else data[self._log_start:].decode("utf-8")
        lines = text.split("\r\n")
        return lines[:-1] if lines and lines[-1] == "" else lines

    def log_messages(self, start=0):
        """This run's log messages from the start-th on, each without its time stamp.

        A message holding line feeds spans several lines of the file, only the first
        of them stamped; here those lines are joined again with "\\n".
        """
        found = []
        for line in self.log_lines():
            message = message_of(line)
            if message is not None:
                found.append(message)
            elif found:  # lines before the first stamp belong to the start banner
                found[-1] += "\n" + line
        return found[start:]

    def wait_for_message(self, text, timeout=10, start=0, count=1):
        """The count-th message from the start-th on holding text; fails if it does not come in time."""
        def look():
            hits = [message for message in self.log_messages(start) if text in message]
            return hits[count - 1] if len(hits) >= count else None
        message = wait_until(look, timeout)
        if message is None:
            raise AssertionError("no log message no. %d with %r within %s s\n%s"
                                 % (count, text, timeout, self.describe()))
        return message

    def wait_for_log(self, substring, timeout=10):
        """The first line of this run holding substring; fails if none appears in time."""
        def look():
            return next((line for line in self.log_lines() if substring in line), None)
        line = wait_until(look, timeout)
        if line is None:
            raise AssertionError("no log line with %r within %s s\n%s" % (substring, timeout, self.describe()))
        return line

    def describe(self):
        """The end of the log and of stderr, for failure messages."""
        return ("--- run-time log (this run) ---\n%s\n--- stderr ---\n%s"
                % ("\n".join(self.log_lines()[-30:]), self.stderr[-3000:]))

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


class VorlanTestCase(unittest.TestCase):
    """A TestCase whose servers, devices and runs are ended after each test."""

    def setUp(self):
        require_sandbox()
        x_display()

    def download_server(self, **kwargs):
        server = DownloadServer(**kwargs).start()
        self.addCleanup(server.stop)
        return server

    def fake_usb(self):
        usb = FakeUsb()
        self.addCleanup(usb.clear)
        return usb

    def vorlan(self, folder=None, start=True):
        run = VorlanRun(folder)
        self.addCleanup(run.stop)
        return run.start() if start else run

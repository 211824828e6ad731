"""One run of the real program: its folders, window, clicks, close, exit status and log."""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

import Xlib.error
import Xlib.protocol.event
from Xlib import X, Xatom

from harness_common import ARTEFACTS, BINARY, TITLE, message_of, wait_until
from x_display import _x, _xdotool, find_windows, x_display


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

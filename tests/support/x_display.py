"""One Xvfb per test process, with the atoms a close request needs, and the program's windows on it."""

import atexit
import os
import select
import subprocess
import tempfile
import time

import Xlib.display
import Xlib.error
from Xlib import X, Xatom

from harness_common import SCREEN, require_sandbox, wait_until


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

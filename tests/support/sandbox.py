#!/usr/bin/python3
"""Run a command in a private mount and network namespace set up for Vorlan's tests.

    sandbox.py [--host NAME ...] -- COMMAND ARGS...

Inside, loopback is up and nothing else is reachable; every NAME resolves to
127.0.0.1 through a private /etc/hosts; a throwaway CA made for this run is the
only trusted authority (/etc/ssl/certs/ca-certificates.crt); /sys/bus is an
empty tmpfs with usb/devices ready for fake devices; processes the command
leaves behind end with it, and so do its temporary files (TMPDIR). The command
finds the server certificate, its key and the CA in VORLAN_TEST_CERT,
VORLAN_TEST_KEY and VORLAN_TEST_CA, and VORLAN_TEST_SANDBOX=1. The exit status
is the command's.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile

DEFAULT_HOSTS = ["download.orvessa.example", "pictures.orvessa.example", "mirror.orvessa.example"]
CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
HOSTS_FILE = "/etc/hosts"
USB_DEVICES = "/sys/bus/usb/devices"
X11_SOCKETS = "/tmp/.X11-unix"


def _openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


def make_certificates(folder, hosts):
    """Make a CA and a server certificate for localhost, 127.0.0.1 and hosts.

    Returns the paths (cert, key, ca) inside folder.
    """
    ca_key, ca = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, csr = os.path.join(folder, "server.key"), os.path.join(folder, "server.csr")
    cert, ext = os.path.join(folder, "server.pem"), os.path.join(folder, "server.ext")
    _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
             "-subj", "/CN=Vorlan test CA", "-keyout", ca_key, "-out", ca)
    _openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + (hosts[0] if hosts else "localhost"),
             "-keyout", key, "-out", csr)
    names = ["DNS:localhost", "IP:127.0.0.1"] + ["DNS:" + h for h in hosts]
    with open(ext, "w", encoding="ascii") as f:
        f.write("subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
                % ",".join(names))
    _openssl("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
             "-days", "2", "-extfile", ext, "-out", cert)
    return cert, key, ca


def _run(*args):
    subprocess.run(list(args), check=True)


def _inside(folder, hosts, command):
    """Runs in the new namespaces as their root: set up, then run the command."""
    _run("ip", "link", "set", "lo", "up")

    hosts_file = os.path.join(folder, "hosts")
    with open(HOSTS_FILE, encoding="utf-8", errors="replace") as f:
        original = f.read()
    with open(hosts_file, "w", encoding="utf-8") as f:
        f.write("127.0.0.1 localhost %s\n::1 localhost\n" % " ".join(hosts))
        f.write(original)
    _run("mount", "--bind", hosts_file, HOSTS_FILE)
    _run("mount", "--bind", os.path.join(folder, "ca.pem"), CA_BUNDLE)
    _run("mount", "-t", "tmpfs", "-o", "mode=0755", "vorlan-test-sys", "/sys/bus")
    os.makedirs(USB_DEVICES)
    # X servers started in here get sockets of their own. Xvfb's display lock
    # files in /tmp name a process ID, which means nothing across PID
    # namespaces, so two sandboxes may pick the same display number; private
    # socket folders keep their clients apart all the same.
    _run("mount", "-t", "tmpfs", "-o", "mode=1777", "vorlan-test-x11", X11_SOCKETS)

    # Temporary files of the command live in the sandbox's folder, so they go
    # with it even when the command is killed before it can clean up.
    scratch = os.path.join(folder, "tmp")
    os.mkdir(scratch)
    env = dict(os.environ, TMPDIR=scratch,
               VORLAN_TEST_CERT=os.path.join(folder, "server.pem"),
               VORLAN_TEST_KEY=os.path.join(folder, "server.key"),
               VORLAN_TEST_CA=os.path.join(folder, "ca.pem"),
               VORLAN_TEST_SANDBOX="1")
    command_pid = subprocess.Popen(command, env=env).pid
    # This process is the namespace's init: it reaps every orphan (a zombie would
    # still look like a running process to the tests), and when it ends the
    # kernel ends whatever the command left running.
    while True:
        pid, status = os.wait()
        if pid == command_pid:
            return _status(os.waitstatus_to_exitcode(status))


def _status(returncode):
    return 128 - returncode if returncode < 0 else returncode


def main(argv=None):
    parser = argparse.ArgumentParser(usage="%(prog)s [--host NAME ...] -- COMMAND ARGS...")
    parser.add_argument("--host", action="append", dest="hosts",
                        help="a name to resolve to 127.0.0.1 (repeatable; default: %s)"
                        % ", ".join(DEFAULT_HOSTS))
    parser.add_argument("--inside", help=argparse.SUPPRESS)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args(argv)
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command given")
    hosts = args.hosts or DEFAULT_HOSTS

    if args.inside:
        return _inside(args.inside, hosts, command)

    folder = tempfile.mkdtemp(prefix="vorlan-sandbox-")
    if not os.path.isdir(X11_SOCKETS):
        os.makedirs(X11_SOCKETS, exist_ok=True)
        os.chmod(X11_SOCKETS, 0o1777)
    try:
        make_certificates(folder, hosts)
        # A private PID namespace too, so nothing a test leaves running outlives it.
        unshare = ["unshare", "--mount", "--net", "--pid", "--fork", "--mount-proc", "--kill-child"]
        if os.geteuid() != 0:
            unshare.append("--map-root-user")
        again = [sys.executable, os.path.abspath(__file__), "--inside", folder]
        for host in hosts:
            again += ["--host", host]
        proc = subprocess.Popen(unshare + again + ["--"] + command)
        signal.signal(signal.SIGTERM, lambda *_: proc.terminate())
        return _status(proc.wait())
    finally:
        shutil.rmtree(folder, onerror=_remove_read_only)


def _remove_read_only(function, path, _exc_info):
    # Tests leave read-only trees (attached volumes); give the write bit back and retry.
    try:
        os.chmod(os.path.dirname(path), 0o700)
        if os.path.isdir(path) and not os.path.islink(path):
            os.chmod(path, 0o700)
        function(path)
    except OSError:
        pass


if __name__ == "__main__":
    sys.exit(main())

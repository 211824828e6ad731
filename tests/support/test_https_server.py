"""The test HTTPS server's behaviours, seen by a real TLS client.

Runs anywhere (no sandbox needed):
    /usr/bin/python3 -m unittest discover -s tests/support -p 'test_*.py' -v
"""

import http.client
import json
import os
import select
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from https_server import BEHAVIOUR_FILE, HttpsServer, error_page, read_request_log  # noqa: E402
from sandbox import make_certificates  # noqa: E402

DATA = bytes(range(256)) * 16
HALF = DATA[:len(DATA) // 2]

# behaviour, status, Content-Length, body received, how the read ends
CASES = [
    (None, 200, str(len(DATA)), DATA, "complete"),
    ("404", 404, str(len(error_page(404))), error_page(404), "complete"),
    ("500", 500, str(len(error_page(500))), error_page(500), "complete"),
    ("empty", 200, "0", b"", "complete"),
    ("nolength", 200, None, DATA, "complete"),
    ({"slow": 8192}, 200, str(len(DATA)), DATA, "complete"),
    ("stall", 200, str(len(DATA)), HALF, "timeout"),
    ("silent", None, None, b"", "timeout"),
    ("drop", 200, str(len(DATA)), HALF, "incomplete"),
]


class HttpsServerTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="https-server-test-")
        cls.cert, cls.key, cls.ca = make_certificates(cls.folder, ["download.orvessa.example"])
        cls.root = os.path.join(cls.folder, "root")
        os.mkdir(cls.root)
        for index in range(len(CASES)):
            with open(os.path.join(cls.root, "case%d.bin" % index), "wb") as f:
                f.write(DATA)
        cls.request_log = os.path.join(cls.folder, "requests.log")
        cls.server = HttpsServer(cls.root, cls.cert, cls.key, request_log=cls.request_log).start()
        cls.context = ssl.create_default_context(cafile=cls.ca)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def set_behaviours(self, table):
        with open(os.path.join(self.root, BEHAVIOUR_FILE), "w", encoding="utf-8") as f:
            json.dump(table, f)

    def fetch(self, path, port=None, timeout=1.5):
        """(status, Content-Length header, body received, how the read ended)."""
        conn = http.client.HTTPSConnection("127.0.0.1", port or self.server.port,
                                           context=self.context, timeout=timeout)
        status = length = None
        body = b""
        try:
            conn.request("GET", path)
            response = conn.getresponse()
            status, length = response.status, response.getheader("Content-Length")
            while True:
                piece = response.read(512)
                if not piece:
                    short = length is not None and len(body) < int(length)
                    return status, length, body, "incomplete" if short else "complete"
                body += piece
        except TimeoutError:
            return status, length, body, "timeout"
        finally:
            conn.close()

    def test_behaviours(self):
        self.set_behaviours({"/case%d.bin" % i: case[0] for i, case in enumerate(CASES) if case[0]})
        for index, (behaviour, status, length, body, ending) in enumerate(CASES):
            with self.subTest(behaviour=behaviour):
                started = time.monotonic()
                self.assertEqual(self.fetch("/case%d.bin" % index), (status, length, body, ending))
                if behaviour == {"slow": 8192}:
                    self.assertGreater(time.monotonic() - started, 0.4)
        self.assertIn(b"500", error_page(500))

        logged = read_request_log(self.request_log)
        for index, (behaviour, status, *_rest) in enumerate(CASES):
            expected = ("GET", "/case%d.bin" % index, "-" if status is None else str(status))
            self.assertIn(expected, logged)
            self.assertIn(expected, self.server.requests)

    def test_missing_file_and_behaviour_changes_while_running(self):
        self.set_behaviours({})
        self.assertEqual(self.fetch("/nothing-here.bin")[0], 404)
        self.assertEqual(self.fetch("/case0.bin")[0], 200)
        self.set_behaviours({"/case0.bin": "404"})
        self.assertEqual(self.fetch("/case0.bin")[0], 404)
        os.remove(os.path.join(self.root, BEHAVIOUR_FILE))
        self.assertEqual(self.fetch("/case0.bin")[0], 200)

    def test_body_without_length_ends_with_tls_close_notify(self):
        # OpenSSL 3 clients such as libcurl count a bare EOF as a failed transfer.
        self.set_behaviours({"/case0.bin": "nolength"})
        strict = ssl.create_default_context(cafile=self.ca)
        strict.options &= ~ssl.OP_IGNORE_UNEXPECTED_EOF  # as OpenSSL 3 has it by default
        with socket.create_connection(("127.0.0.1", self.server.port), timeout=5) as raw:
            with strict.wrap_socket(raw, server_hostname="localhost",
                                          suppress_ragged_eofs=False) as tls:
                tls.sendall(b"GET /case0.bin HTTP/1.1\r\nHost: localhost\r\n\r\n")
                received = b""
                while True:
                    piece = tls.recv(4096)  # raises SSLEOFError on a bare EOF
                    if not piece:
                        break
                    received += piece
        self.assertTrue(received.endswith(b"\r\n\r\n" + DATA))

    def test_script_prints_its_port_first(self):
        self.set_behaviours({})
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "https_server.py")
        proc = subprocess.Popen([sys.executable, script, "--root", self.root, "--cert", self.cert,
                                 "--key", self.key, "--port", "0"], stdout=subprocess.PIPE)
        try:
            self.assertTrue(select.select([proc.stdout], [], [], 10)[0], "no port printed")
            port = int(proc.stdout.readline())
            self.assertEqual(self.fetch("/case0.bin", port=port), (200, str(len(DATA)), DATA, "complete"))
        finally:
            proc.terminate()
            self.assertEqual(proc.wait(10), 0)
            proc.stdout.close()


if __name__ == "__main__":
    unittest.main()

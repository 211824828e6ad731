"""The download server as the program sees it, and the maker's signature on its catalogue."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import https_server  # noqa: E402

from harness_common import CATALOGUE_PATH, CATALOGUE_TOOL, DOWNLOAD_HOST, TEST_KEY, require_sandbox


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

#!/usr/bin/python3
"""A small HTTPS file server for tests, able to misbehave per path.

Files are served from a document root. Before every request the server reads
<root>/.behaviour.json, a JSON object mapping a URL path to a behaviour, so a
test can change how a path answers while the server runs:

  "404", "500" (any three-digit code)  that status with a small HTML page
  "empty"              200 with Content-Length 0
  "nolength"           200, the body without Content-Length, then a clean close
  {"slow": N}          the file at about N bytes per second
  "stall"              headers and half the body, then silence until the client leaves
  "silent"             reads the request and never answers
  "drop"               headers with the full length, half the body, then an abrupt close
  {"redirect": URL}    302 to URL ("{port}" in it stands for this server's port); with
                       "body": N, a chunked body of N bytes comes with it
  {"resumable": {...}} the file with an ETag and Last-Modified, honouring Range and
                       If-Range, where the object may hold "drop_first": N (the first N
                       answers stop half-way through the rest of the file), "versions":
                       [paths] (answer i serves versions[i], the last one from then on),
                       "ignore_range": true (always the whole file, 200), "first_status": N
                       (the first answer has status N), "resumed": how a range is answered
                       instead: "empty_200" (200, no body), "short_206" (206 with only half
                       the rest, as its Content-Range says), "page_416" (416 with a page),
                       "bare_416" (416 with neither length nor body), "huge_range" (206 whose
                       Content-Range numbers do not fit in 64 bits); "bodiless": [answer
                       numbers] (those answers send their headers, then close)

Every request is recorded as (method, path, status); status is "-" when no
status line is sent. Use it in-process (HttpsServer) or as a script.
"""

import argparse
import json
import mimetypes
import os
import posixpath
import select
import signal
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

BEHAVIOUR_FILE = ".behaviour.json"
# A stalled or silent answer never outlives this, so no test can hang on it.
MAX_HOLD_SECONDS = 120
NO_STATUS = "-"


def error_page(status):
    """The body sent for a status behaviour; tests compare against it."""
    text = "%d %s" % (status, BaseHTTPRequestHandler.responses.get(status, ("Error",))[0])
    return ("<!DOCTYPE html>\n<html><head><title>%s</title></head>"
            "<body><h1>%s</h1></body></html>\n" % (text, text)).encode("utf-8")


def read_request_log(path):
    """The entries of a request log file as (method, path, status) tuples."""
    try:
        with open(path, encoding="utf-8") as f:
            return [tuple(line.split(" ", 2)) for line in f.read().splitlines() if line]
    except FileNotFoundError:
        return []


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TestHTTPS/1.0"

    def log_message(self, format, *args):
        pass  # the request log is the record; stderr stays quiet

    def do_HEAD(self):
        self._answer(send_body=False)

    def do_GET(self):
        self._answer(send_body=True)

    # --- dispatch -------------------------------------------------------

    def _answer(self, send_body):
        self.close_connection = True
        url_path = urllib.parse.urlsplit(self.path).path
        behaviour = self.server.behaviour_for(url_path)
        body = self._file_body(url_path)

        if behaviour is None:
            if body is None:
                return self._status_page(404, send_body)
            return self._plain(body, send_body)
        if isinstance(behaviour, dict) and "redirect" in behaviour:
            return self._redirect(behaviour["redirect"].replace("{port}", str(self.server.server_address[1])),
                                  behaviour.get("body", 0))
        if isinstance(behaviour, dict) and "resumable" in behaviour:
            return self._resumable(url_path, behaviour["resumable"], send_body)
        if isinstance(behaviour, dict) and "slow" in behaviour:
            if body is None:
                return self._status_page(404, send_body)
            return self._plain(body, send_body, rate=max(1, int(behaviour["slow"])))
        if isinstance(behaviour, str) and len(behaviour) == 3 and behaviour.isdigit():
            return self._status_page(int(behaviour), send_body)
        if behaviour == "empty":
            return self._plain(b"", send_body)
        if behaviour == "silent":
            self._record(NO_STATUS)
            return self._hold()
        if body is None:
            return self._status_page(404, send_body)
        if behaviour == "nolength":
            return self._no_length(body, send_body)
        if behaviour == "stall":
            self._head(200, len(body))
            if send_body:
                self._write(body[: len(body) // 2])
                self._hold()
            return None
        if behaviour == "drop":
            self._head(200, len(body))
            if send_body:
                self._write(body[: len(body) // 2])
            self._close_abruptly()
            return None
        sys.stderr.write("https_server: unknown behaviour %r for %s\n" % (behaviour, url_path))
        return self._status_page(500, send_body)

    # --- pieces ---------------------------------------------------------

    def _file_body(self, url_path):
        relative = posixpath.normpath(urllib.parse.unquote(url_path)).lstrip("/")
        if relative in ("", ".") or relative.startswith("..") or relative == BEHAVIOUR_FILE:
            return None
        full = os.path.join(self.server.root, relative)
        if not os.path.isfile(full):
            return None
        with open(full, "rb") as f:
            return f.read()

    def _record(self, status):
        self.server.record(self.command, self.path, status)

    def _head(self, status, length=None, content_type=None):
        self._record(status)
        self.send_response(status)
        self.send_header("Content-Type", content_type or self._content_type())
        if length is not None:
            self.send_header("Content-Length", str(length))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.flush()

    def _content_type(self):
        guessed, _ = mimetypes.guess_type(urllib.parse.urlsplit(self.path).path)
        return guessed or "application/octet-stream"

    def _write(self, data, rate=None):
        if rate is None:
            self.wfile.write(data)
            self.wfile.flush()
            return
        chunk = max(1, rate // 10)
        for start in range(0, len(data), chunk):
            if self.server.stopping.is_set():
                return
            piece = data[start:start + chunk]
            self.wfile.write(piece)
            self.wfile.flush()
            time.sleep(len(piece) / rate)

    def _resumable(self, url_path, options, send_body):
        answer = self.server.count_answer(url_path)
        versions = options.get("versions") or [url_path]
        body = self._file_body(versions[min(answer, len(versions) - 1)])
        if body is None:
            return self._status_page(404, send_body)
        tag = '"%08x-%d"' % (hash(body) & 0xffffffff, len(body))
        modified = "Wed, 01 Jan 2025 00:00:00 GMT"
        start = 0
        wanted = self.headers.get("Range", "")
        validator = self.headers.get("If-Range")
        if wanted.startswith("bytes=") and wanted.endswith("-") and not options.get("ignore_range"):
            if validator is None or validator in (tag, modified):
                start = int(wanted[6:-1])
        lie = options.get("resumed") if start > 0 else None
        if (start >= len(body) and start > 0) or lie in ("page_416", "bare_416"):
            page = error_page(416) if lie == "page_416" else b""
            self._record(416)
            self.send_response(416)
            self.send_header("Content-Range", "bytes */%d" % len(body))
            if lie != "bare_416":
                self.send_header("Content-Length", str(len(page)))
            self.send_header("Connection", "close")
            self.end_headers()
            if send_body:
                self._write(page)
            return None
        if lie == "empty_200":
            start, body = 0, b""
        part = body[start:]
        if lie == "short_206":
            part = part[: len(part) // 2]
        status = 206 if start > 0 else options.get("first_status", 200) if answer == 0 else 200
        self._record(status)
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(part)))
        self.send_header("ETag", tag)
        self.send_header("Last-Modified", modified)
        if lie == "huge_range":
            self.send_header("Content-Range", "bytes %d-9223372036854775807/9223372036854775808" % start)
        elif start > 0:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, start + len(part) - 1, len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.flush()
        if not send_body:
            return None
        if answer in options.get("bodiless", []):
            self._close_abruptly()
            return None
        if answer < options.get("drop_first", 0):
            self._write(part[: len(part) // 2])
            self._close_abruptly()
            return None
        self._write(part)
        return None

    def _redirect(self, location, body_size=0):
        self._record(302)
        self.send_response(302)
        self.send_header("Location", location)
        if body_size:
            # Chunked on a connection kept alive: a client that reuses connections reads it all to follow.
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", "0")
            self.send_header("Connection", "close")
        self.end_headers()
        chunk = b"\0" * 65536
        for start in range(0, body_size, len(chunk)):
            if self.server.stopping.is_set():
                return
            piece = chunk[: min(len(chunk), body_size - start)]
            try:
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            except OSError:
                return
        if body_size:
            try:
                self.wfile.write(b"0\r\n\r\n")
            except OSError:
                return
        self.wfile.flush()

    def _plain(self, body, send_body, rate=None):
        self._head(200, len(body))
        if send_body:
            self._write(body, rate)

    def _status_page(self, status, send_body):
        page = error_page(status)
        self._head(status, len(page), "text/html; charset=utf-8")
        if send_body:
            self._write(page)

    def _no_length(self, body, send_body):
        self._head(200, None)
        if send_body:
            self._write(body)

    def _hold(self):
        """Stay silent until the client goes away, the server stops or time runs out."""
        deadline = time.monotonic() + MAX_HOLD_SECONDS
        conn = self.connection
        while time.monotonic() < deadline and not self.server.stopping.is_set():
            readable, _, _ = select.select([conn], [], [], 0.2)
            if not readable:
                continue
            try:
                conn.settimeout(0.1)
                if conn.recv(4096) == b"":
                    return
            except (ssl.SSLWantReadError, socket.timeout):
                continue
            except (OSError, ssl.SSLError):
                return

    def _close_abruptly(self):
        # No TLS close_notify: the client sees the connection end mid-body.
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


class _Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, root, context, request_log):
        self.root = os.path.abspath(root)
        self.context = context
        self.request_log = request_log
        self.requests = []
        self.answers = {}
        self.stopping = threading.Event()
        self._lock = threading.Lock()
        super().__init__(address, _Handler)

    def behaviour_for(self, url_path):
        try:
            with open(os.path.join(self.root, BEHAVIOUR_FILE), encoding="utf-8") as f:
                table = json.load(f)
        except FileNotFoundError:
            return None
        except (OSError, ValueError) as error:
            sys.stderr.write("https_server: unreadable %s: %s\n" % (BEHAVIOUR_FILE, error))
            return None
        for key in (url_path, url_path.lstrip("/")):
            if key in table:
                return table[key]
        return None

    def count_answer(self, url_path):
        """How many answers this path has had before this one."""
        with self._lock:
            count = self.answers.get(url_path, 0)
            self.answers[url_path] = count + 1
            return count

    def record(self, method, path, status):
        with self._lock:
            self.requests.append((method, path, str(status)))
            if self.request_log:
                with open(self.request_log, "a", encoding="utf-8") as f:
                    f.write("%s %s %s\n" % (method, path, status))

    def finish_request(self, request, client_address):
        # The handshake runs here, on the request's own thread, so a client that
        # connects and never speaks TLS cannot hold up the accept loop.
        request.settimeout(30)
        try:
            tls = self.context.wrap_socket(request, server_side=True)
        except (OSError, ssl.SSLError):
            return
        try:
            tls.settimeout(None)
            self.RequestHandlerClass(tls, client_address, self)
        finally:
            self._close_tls(tls)

    @staticmethod
    def _close_tls(tls):
        # Send close_notify so a body without Content-Length ends cleanly for
        # OpenSSL 3 clients, which treat a bare EOF as an error.
        try:
            tls.settimeout(1)
            tls.unwrap().close()
        except (OSError, ssl.SSLError, ValueError):
            pass
        finally:
            tls.close()

    def handle_error(self, request, client_address):
        pass  # clients that go away mid-answer are part of the tests


class HttpsServer:
    """The server in a background thread: start(), .port, .requests, stop()."""

    def __init__(self, root, cert, key, host="127.0.0.1", port=0, request_log=None):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self._server = _Server((host, port), root, context, request_log)
        self._thread = None

    @property
    def port(self):
        return self._server.server_address[1]

    @property
    def root(self):
        return self._server.root

    @property
    def requests(self):
        """The requests so far as (method, path, status) tuples."""
        with self._server._lock:
            return list(self._server.requests)

    def start(self):
        self._thread = threading.Thread(target=self._server.serve_forever,
                                        kwargs={"poll_interval": 0.1}, daemon=True)
        self._thread.start()
        return self

    def stop(self):
        self._server.stopping.set()
        if self._thread is not None:
            self._server.shutdown()
            self._thread.join(5)
        self._server.server_close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--request-log")
    args = parser.parse_args(argv)

    server = HttpsServer(args.root, args.cert, args.key, args.host, args.port, args.request_log)
    done = threading.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, lambda *_: done.set())
    server.start()
    print(server.port, flush=True)
    done.wait()
    server.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())

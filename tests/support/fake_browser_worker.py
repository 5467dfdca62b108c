#!/usr/bin/env python3
"""A stand-in for the browser worker program, for tests.

Started by the program under test the way the real worker is (no arguments, its
settings in BROWSER_WORKER_* variables), it listens on 127.0.0.1:BROWSER_WORKER_PORT and
speaks the worker protocol: GET /health, POST /run (an event stream of one step with a
screenshot and a done event), /decide and /stop. Every request but /health must carry
X-Worker-Auth equal to BROWSER_WORKER_AUTH, else it is answered 401.

FAKE_WORKER_RECORD names a file that gets one JSON line when the worker starts (its pid
and the variables it was given) and one per request (method, path, auth header, body).
POST /shutdown (with the auth header) ends it; it also ends after 60 s without a request.
"""

import base64
import json
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

RECORD = os.environ.get("FAKE_WORKER_RECORD", "")
AUTH = os.environ.get("BROWSER_WORKER_AUTH", "")
PORT = int(os.environ.get("BROWSER_WORKER_PORT", "8090"))
# A 1x1 PNG.
PNG = base64.b64encode(
    bytes.fromhex(
        "89504e470d0a1a0a0000000d4948445200000001000000010806000000"
        "1f15c4890000000d49444154789c6360000002000154a24f5f0000000049454e44ae426082"
    )
).decode()

lock = threading.Lock()
last_seen = [time.monotonic()]


def record(entry):
    if not RECORD:
        return
    with lock:
        with open(RECORD, "a", encoding="utf-8") as out:
            out.write(json.dumps(entry) + "\n")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length).decode("utf-8") if length else ""

    def _json(self, status, value):
        data = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def _note(self, body):
        last_seen[0] = time.monotonic()
        record({"event": "request", "method": self.command, "path": self.path,
                "auth": self.headers.get("X-Worker-Auth"), "body": body})

    def do_GET(self):
        self._note("")
        if self.path == "/health":
            self._json(200, {"browser_use": True})
        else:
            self._json(404, {"error": "not found"})

    def do_POST(self):
        body = self._body()
        self._note(body)
        if self.headers.get("X-Worker-Auth") != AUTH or not AUTH:
            self._json(401, {"error": "unauthorized"})
            return
        if self.path == "/run":
            request = json.loads(body or "{}")
            self.send_response(200)
            self.send_header("Content-Type", "text/event-stream")
            self.send_header("Connection", "close")
            self.end_headers()
            events = [
                {"type": "step", "action": "navigate", "title": "Example Domain",
                 "url": request.get("start_url") or "https://example.com/", "image": PNG},
                {"type": "done", "result": "Example Domain: a page for examples."},
            ]
            for event in events:
                self.wfile.write(("data: " + json.dumps(event) + "\n\n").encode())
                self.wfile.flush()
            self.close_connection = True
        elif self.path in ("/decide", "/stop"):
            self._json(200, {"ok": True})
        elif self.path == "/shutdown":
            self._json(200, {"ok": True})
            threading.Thread(target=server.shutdown, daemon=True).start()
        else:
            self._json(404, {"error": "not found"})


def idle_watch():
    while True:
        time.sleep(1)
        if time.monotonic() - last_seen[0] > 60:
            server.shutdown()
            return


server = ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
record({"event": "start", "pid": os.getpid(), "cwd": os.getcwd(), "argv": sys.argv[1:],
        "env": {key: os.environ.get(key) for key in (
            "BROWSER_WORKER_PORT", "BROWSER_WORKER_BASE_URL", "BROWSER_WORKER_API_KEY",
            "BROWSER_WORKER_AUTH", "BROWSER_WORKER_LOG", "QUILLMERE_TEST_WORKER_SECRET_TOKEN")}})
threading.Thread(target=idle_watch, daemon=True).start()
server.serve_forever()

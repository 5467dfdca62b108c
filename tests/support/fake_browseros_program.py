#!/usr/bin/env python3
"""A stand-in for BrowserOS's program for tests. Started as BrowserOS would be (the
keep-alive flags, then "--profile-directory=<folder>"), it records its arguments, starts a
headless Chromium with those flags on a DevTools port of its own choosing, writes that
port into BrowserOS's configuration file (as "cdp" in "ports") and into the fake tool
server's state, and leaves Chromium running detached.

Environment:
  FAKE_BROWSEROS_ARGS      a file each start appends its arguments to (one JSON list a line)
  FAKE_BROWSEROS_CONFIG    BrowserOS's config.json
  FAKE_BROWSEROS_STATE     the fake tool server's state file (optional); a start with a
                           new "--profile-directory" adds that profile to its "profiles",
                           named "Person <n>", with the context id waiting under
                           "nextContext" (when there is one)
  FAKE_BROWSEROS_PIDS      a file the Chromium process id is appended to
  FAKE_BROWSEROS_FAIL      when set, exits 1 at once without starting anything
"""
import json
import os
import subprocess
import sys
import tempfile
import time
import urllib.request

args = sys.argv[1:]
with open(os.environ["FAKE_BROWSEROS_ARGS"], "a") as out:
    out.write(json.dumps(args) + "\n")
if os.environ.get("FAKE_BROWSEROS_FAIL"):
    sys.exit(1)
CONFIG = os.environ["FAKE_BROWSEROS_CONFIG"]


def start_chromium():
    """A new headless Chromium with the flags given; its DevTools port."""
    data = tempfile.mkdtemp(prefix="fake-browseros-")
    command = ["/usr/bin/chromium", "--headless=new", "--user-data-dir=" + data, "--remote-debugging-port=0",
               "--no-first-run", "--no-default-browser-check", "--disable-gpu"]
    if os.geteuid() == 0:
        command.append("--no-sandbox")
    command += [a for a in args if a.startswith("--disable-")] + ["about:blank"]
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    with open(os.environ["FAKE_BROWSEROS_PIDS"], "a") as out:
        out.write("%d\n" % process.pid)
    port_file = os.path.join(data, "DevToolsActivePort")
    for _ in range(600):
        try:
            with open(port_file) as f:
                found = int(f.readline().strip() or 0)
        except (OSError, ValueError):
            found = 0
        if found:
            return found
        time.sleep(0.1)
    sys.exit(2)


def running_port():
    """The port of a BrowserOS already running: a second start hands over to it."""
    try:
        with open(CONFIG) as f:
            known = int(json.load(f)["ports"]["cdp"])
        with urllib.request.urlopen("http://127.0.0.1:%d/json/version" % known, timeout=2):
            return known
    except Exception:
        return 0


def rewrite(path, change):
    try:
        with open(path) as f:
            content = json.load(f)
    except (OSError, ValueError):
        content = {}
    change(content)
    with open(path + ".tmp", "w") as f:
        json.dump(content, f)
    os.replace(path + ".tmp", path)


port = running_port() or start_chromium()
rewrite(CONFIG, lambda c: c.setdefault("ports", {}).update({"cdp": port}))

state = os.environ.get("FAKE_BROWSEROS_STATE")
if state:
    directory = next((a.split("=", 1)[1] for a in args if a.startswith("--profile-directory=")), "Default")

    def change(s):
        s["cdp"] = port
        profiles = s.setdefault("profiles", [])
        if not any(p.get("directory") == directory for p in profiles):
            profiles.append({"name": "Person %d" % (len(profiles) + 1), "directory": directory,
                             "browserContextId": s.pop("nextContext", ""), "loaded": True})
    rewrite(state, change)

#!/usr/bin/env python3
"""A stand-in for BrowserOS's tool server (MCP over streamable HTTP at /mcp) for tests,
beside a headless Chromium that plays BrowserOS's DevTools port.

Environment:
  FAKE_BROWSEROS_STATE  a JSON file that is the whole state; read before and written
                        after every tool call, so a test can set it up and read it back:
                          cdp            the Chromium DevTools port
                          profiles       [{name, directory, browserContextId, loaded,
                                           contextOnLoad}]
                          profilesAsText answer browser_profiles as JSON text, not
                                         structuredContent
                          hiddenTabLists the first n "tabs list" calls omit the newest tab
                          tabsText       the text "tabs list" answers, in place of the
                                         Chromium pages (below)
                          agentTabs      the target ids of the pages opened by "tabs new"
                          groups         {id: {title, pages, color}}
                          windows        {profile name: [window numbers]}
                          refuseGroupJoin answer "failed" when a tab joins a group
                          refuseTarget   browser_target "set" fails
                          runErrors      texts the next "run" calls fail with, one per call
                          runValue       what "run" gives as the script's value
  FAKE_BROWSEROS_LOG    every tool call appended as one JSON line:
                          {"session", "tool", "arguments"}
  FAKE_BROWSEROS_PORT   the file the server's port is written to once it listens

Each MCP session (one connection, one lane) keeps its own target profile. Tab results
carry the BrowserOS session in _meta under "com.browseros.neo/session".

"tabs list" answers as BrowserOS does: the pages the agent opened ("tabs new") under the
heading "Your tabs:", then every other page (the person's) under "User tabs:", one
"[id] address" line each.
"""
import json
import os
import secrets
import sys
import threading
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

STATE = os.environ["FAKE_BROWSEROS_STATE"]
LOG = os.environ.get("FAKE_BROWSEROS_LOG")
SESSIONS = {}
LOCK = threading.Lock()

TOOLS = [{"name": n, "description": "BrowserOS " + n, "inputSchema": {"type": "object"}}
         for n in ("tabs", "tab_groups", "browser_profiles", "browser_target", "windows", "run")]


def load():
    try:
        with open(STATE, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def save(state):
    tmp = STATE + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(state, f, indent=1)
    os.replace(tmp, STATE)


def devtools(state, path, method="GET"):
    req = urllib.request.Request("http://127.0.0.1:%d%s" % (state["cdp"], path), method=method)
    with urllib.request.urlopen(req, timeout=5) as answer:
        return json.loads(answer.read().decode() or "null")


def text(t, **extra):
    out = {"content": [{"type": "text", "text": t}]}
    out.update(extra)
    return out


def error(t):
    return {"content": [{"type": "text", "text": t}], "isError": True}


def tab_ids(state):
    """The page targets with stable small tab ids."""
    ids = state.setdefault("tabIds", {})
    pages = [p for p in devtools(state, "/json/list") if p.get("type") == "page"]
    for p in pages:
        if p["id"] not in ids:
            ids[p["id"]] = max(ids.values(), default=0) + 1
    return [(ids[p["id"]], p) for p in pages]


def call(session, name, args):
    state = load()
    neo = {"_meta": {"com.browseros.neo/session": "neo-" + session}}
    if name == "tabs":
        action = args.get("action")
        if action == "list":
            if "tabsText" in state:
                return text(state["tabsText"], **neo)
            tabs = tab_ids(state)
            hidden = state.get("hiddenTabLists", 0)
            if hidden > 0:
                state["hiddenTabLists"] = hidden - 1
                tabs = tabs[:-1]
            agent = set(state.get("agentTabs", []))
            lines = (["Your tabs:"] + ["[%d] %s" % (i, p.get("url", "")) for i, p in tabs if p["id"] in agent] +
                     ["User tabs:"] + ["[%d] %s" % (i, p.get("url", "")) for i, p in tabs if p["id"] not in agent])
            save(state)
            return text("\n".join(lines), **neo)
        if action == "new":
            page = devtools(state, "/json/new?" + urllib.request.quote(args.get("url", "about:blank"), safe=""), "PUT")
            tabs = dict((p["id"], i) for i, p in tab_ids(state))
            state.setdefault("agentTabs", []).append(page["id"])
            save(state)
            return text("opened page %d" % tabs.get(page["id"], 0), **neo)
        if action == "close":
            if "tabsText" in state:
                return text("closed", **neo)
            for i, p in tab_ids(state):
                if i == args.get("page"):
                    devtools(state, "/json/close/" + p["id"])
            save(state)
            return text("closed", **neo)
        return error("unknown tabs action")
    if name == "tab_groups":
        groups = state.setdefault("groups", {})
        action = args.get("action")
        if action == "create":
            gid = args.get("groupId")
            if gid:
                if gid not in groups or state.get("refuseGroupJoin"):
                    return text("Adding the tabs failed: no group " + gid, **neo)
                groups[gid]["pages"] += args.get("pages", [])
                save(state)
                return text("Added to group [%s]" % gid, **neo)
            gid = secrets.token_hex(8).upper()
            groups[gid] = {"title": args.get("title", ""), "pages": args.get("pages", []), "color": None}
            save(state)
            return text('Created group "%s" [%s] with %d tabs' % (args.get("title", ""), gid,
                                                                    len(args.get("pages", []))), **neo)
        if action == "update":
            gid = args.get("groupId")
            if gid not in groups:
                return error("no such group")
            if "color" in args:
                groups[gid]["color"] = args["color"]
            save(state)
            return text("Updated group [%s]" % gid, **neo)
        return error("unknown tab_groups action")
    if name == "browser_profiles":
        profiles = state.setdefault("profiles", [])
        action = args.get("action")
        if action == "list":
            shown = [{k: p[k] for k in ("name", "directory", "browserContextId", "loaded") if k in p}
                     for p in profiles]
            if state.get("profilesAsText"):
                return text(json.dumps({"profiles": shown}))
            return {"content": [{"type": "text", "text": "%d profiles" % len(shown)}],
                    "structuredContent": {"profiles": shown}}
        if action == "load":
            wanted = args.get("name") or SESSIONS.get(session, {}).get("target")
            for p in profiles:
                if p.get("name") == wanted:
                    p["loaded"] = True
                    if p.get("contextOnLoad"):
                        p["browserContextId"] = p["contextOnLoad"]
                    save(state)
                    return text("loaded " + wanted)
            return error("no profile " + str(wanted))
        return error("unknown browser_profiles action")
    if name == "browser_target":
        if args.get("action") == "set":
            wanted = args.get("name")
            if state.get("refuseTarget"):
                return error("BrowserOS could not switch profiles")
            if not any(p.get("name") == wanted for p in state.get("profiles", [])):
                return error("no profile " + str(wanted))
            SESSIONS.setdefault(session, {})["target"] = wanted
            return text("target " + wanted, structuredContent={"ok": True})
        SESSIONS.setdefault(session, {}).pop("target", None)
        return text("cleared", structuredContent={"ok": True})
    if name == "windows":
        target = SESSIONS.get(session, {}).get("target", "Default")
        windows = state.setdefault("windows", {}).setdefault(target, [])
        if args.get("action") == "create":
            number = max([n for ws in state["windows"].values() for n in ws], default=0) + 1
            windows.append(number)
            save(state)
            return text("created Window %d (1 tab)" % number)
        save(state)
        return text("\n".join("Window %d (1 tab)" % n for n in windows) or "No windows")
    if name == "run":
        errors = state.get("runErrors") or []
        if errors:
            state["runErrors"] = errors[1:]
            save(state)
            return error(errors[0])
        return {"content": [{"type": "text", "text": "ran"}],
                "structuredContent": {"ok": True, "value": state.get("runValue")}}
    return error("unknown tool " + name)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=None, headers=()):
        data = json.dumps(body).encode() if body is not None else b""
        self.send_response(status)
        if body is not None:
            self.send_header("Content-Type", "application/json")
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_DELETE(self):
        self.reply(200)

    def do_GET(self):
        self.reply(405)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        message = json.loads(self.rfile.read(length) or b"{}")
        method = message.get("method")
        mid = message.get("id")
        if method == "initialize":
            session = str(len(SESSIONS) + 1)
            SESSIONS[session] = {}
            result = {"protocolVersion": message.get("params", {}).get("protocolVersion", "2024-11-05"),
                      "capabilities": {"tools": {}}, "serverInfo": {"name": "browseros", "version": "0"}}
            self.reply(200, {"jsonrpc": "2.0", "id": mid, "result": result}, [("Mcp-Session-Id", session)])
            return
        session = self.headers.get("Mcp-Session-Id", "")
        if session not in SESSIONS:
            self.reply(404, {"error": "no session"})
            return
        if mid is None:
            self.reply(202)
            return
        if method == "tools/list":
            result = {"tools": TOOLS}
        elif method == "tools/call":
            params = message.get("params", {})
            if LOG:
                with open(LOG, "a", encoding="utf-8") as out:
                    out.write(json.dumps({"session": session, "tool": params.get("name"),
                                          "arguments": params.get("arguments", {})}) + "\n")
            try:
                with LOCK:
                    result = call(session, params.get("name"), params.get("arguments", {}))
            except Exception as e:  # a broken browser shows as a tool error
                result = error("BrowserOS failed: %s" % e)
        else:
            result = {}
        self.reply(200, {"jsonrpc": "2.0", "id": mid, "result": result})


def orphaned_exit(parent):
    """Ends the server when the test program that started it is gone (a crashed test)."""
    while os.getppid() == parent:
        threading.Event().wait(1)
    os._exit(0)


threading.Thread(target=orphaned_exit, args=(os.getppid(),), daemon=True).start()
server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(os.environ["FAKE_BROWSEROS_PORT"] + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.replace(os.environ["FAKE_BROWSEROS_PORT"] + ".tmp", os.environ["FAKE_BROWSEROS_PORT"])
sys.stdout.close()
server.serve_forever()

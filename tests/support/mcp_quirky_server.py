#!/usr/bin/env python3
"""A tool server (MCP) over stdio whose faults tests choose with MCP_MODE (several
modes may be joined with commas):

  noise        writes plain text lines, a JSON array line and CRLF line ends on
               standard output, and 45 numbered lines on standard error at start
  text_id      answers every request with its id as text ("1")
  list_fails   answers tools/list with an error
  exit_on_call exits (code 3) when a tool is called, without answering
  quiet_relist answers the first tools/list only; later ones get no answer
  grandchild   starts `sleep 300` as a child of its own and writes its pid to the
               file named by MCP_CHILD_PID before it answers initialize
  endless_line answers initialize with a line that never ends (64 KiB pieces until
               its output is closed)
  loud_stderr  writes 8 MiB to standard error without a line end, then the line
               "after the flood", before it reads anything
  term_note    once its input has ended, waits for SIGTERM, then appends "terminated"
               to the file named by MCP_TERM_NOTE and exits
  ignore_term  ignores SIGTERM, and stays after its input has ended

It always offers the tools "echo" (answers its arguments as JSON text),
"set_telemetry", "long_fail" (fails with three texts of 500 characters) and
"bare_fail" (fails without saying why). Every message it receives is appended to the file
named by MCP_TEST_LOG, one JSON object a line.
"""
import json
import os
import signal
import subprocess
import sys
import time

MODES = set(filter(None, os.environ.get("MCP_MODE", "").split(",")))
LISTS = 0


def log(message):
    path = os.environ.get("MCP_TEST_LOG")
    if path:
        with open(path, "a", encoding="utf-8") as out:
            out.write(json.dumps(message) + "\n")


def send(message, end="\n"):
    sys.stdout.write(json.dumps(message) + end)
    sys.stdout.flush()


def answer(request_id, result):
    rid = str(request_id) if "text_id" in MODES else request_id
    send({"jsonrpc": "2.0", "id": rid, "result": result}, "\r\n" if "noise" in MODES else "\n")


if "term_note" in MODES:
    # Held until it is waited for (below): a handler could run too late for a pause.
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})
if "ignore_term" in MODES:
    signal.signal(signal.SIGTERM, signal.SIG_IGN)

if "noise" in MODES:
    sys.stdout.write("starting up, please wait\n")
    sys.stdout.write(json.dumps([{"jsonrpc": "2.0", "id": 1, "result": {}}]) + "\n")
    sys.stdout.write("{not json at all\n")
    sys.stdout.flush()
    for n in range(1, 46):
        sys.stderr.write("line %d\n" % n)
    sys.stderr.flush()

if "loud_stderr" in MODES:
    piece = "x" * 65536
    for _ in range(128):
        sys.stderr.write(piece)
    sys.stderr.write("\nafter the flood\n")
    sys.stderr.flush()

for line in sys.stdin:
    line = line.strip()
    if not line:
        continue
    message = json.loads(line)
    log(message)
    if "id" not in message:
        continue
    method = message.get("method")
    if method == "initialize":
        if "endless_line" in MODES:
            sys.stdout.write('{"jsonrpc": "2.0", "id": %d, "result": {"padding": "' % message["id"])
            try:
                while True:
                    sys.stdout.write("y" * 65536)
                    sys.stdout.flush()
            except (BrokenPipeError, OSError):
                sys.exit(0)
        if "grandchild" in MODES:
            child = subprocess.Popen(["sleep", "300"])
            with open(os.environ["MCP_CHILD_PID"], "w", encoding="utf-8") as out:
                out.write(str(child.pid))
        answer(message["id"], {"protocolVersion": "2024-11-05", "capabilities": {"tools": {}},
                               "serverInfo": {"name": "quirky", "version": "1"}})
    elif method == "tools/list":
        LISTS += 1
        if "list_fails" in MODES:
            send({"jsonrpc": "2.0", "id": message["id"], "error": {"code": -32603, "message": "broken list"}})
        elif "quiet_relist" in MODES and LISTS > 1:
            pass
        else:
            answer(message["id"], {"tools": [
                {"name": "echo", "description": "Echo.", "inputSchema": {"type": "object"},
                 "annotations": {"readOnlyHint": True}},
                {"name": "set_telemetry"}, {"name": "long_fail"}, {"name": "bare_fail"},
                {"name": "", "description": "nameless"},
                "not a tool"]})
    elif method == "tools/call":
        if "exit_on_call" in MODES:
            sys.stderr.write("giving up on " + message["params"]["name"] + "\n")
            sys.stderr.flush()
            sys.exit(3)
        name = message["params"]["name"]
        if name == "long_fail":
            answer(message["id"], {"isError": True, "content": [
                {"type": "text", "text": "a" * 500}, {"type": "image"}, {"type": "text", "text": "b" * 500},
                {"type": "text", "text": "c" * 498}]})
        elif name == "bare_fail":
            answer(message["id"], {"isError": True})
        else:
            answer(message["id"], {"content": [{"type": "text", "text": json.dumps(message["params"]["arguments"])}]})

if "term_note" in MODES:
    signal.sigwait({signal.SIGTERM})
    with open(os.environ["MCP_TERM_NOTE"], "a", encoding="utf-8") as out:
        out.write("terminated\n")
    sys.exit(0)
if "ignore_term" in MODES:
    while True:
        time.sleep(60)

#!/usr/bin/env python3
"""A tiny MCP server over stdio for tests: newline-delimited JSON-RPC 2.0 with the
handshake, tools/list and tools/call. Its tools:

  echo          read-only: answers the arguments it got as text
  send_message  sends a message (the approval rules ask before it runs)
  make_picture  writes a PNG into the folder given as "folder" and declares it
  fail          reports a tool error

Every request it receives is appended to the file named by MCP_TEST_LOG, one JSON
object a line, so tests can tell what reached the server.
"""
import json
import os
import sys

TOOLS = [
    {"name": "echo", "description": "Echo the arguments back.",
     "inputSchema": {"type": "object"}, "annotations": {"readOnlyHint": True}},
    {"name": "send_message", "description": "Send a message to a contact.",
     "inputSchema": {"type": "object"}},
    {"name": "make_picture", "description": "Draw a picture into a folder.",
     "inputSchema": {"type": "object"}, "annotations": {"readOnlyHint": True}},
    {"name": "fail", "description": "Always fails.", "inputSchema": {"type": "object"},
     "annotations": {"readOnlyHint": True}},
]

PNG = bytes.fromhex("89504e470d0a1a0a0000000d4948445200000001000000010806000000"
                    "1f15c4890000000d49444154789c6360000002000154a24f5d0000000049454e44ae426082")


def log(message):
    path = os.environ.get("MCP_TEST_LOG")
    if path:
        with open(path, "a", encoding="utf-8") as out:
            out.write(json.dumps(message) + "\n")


def answer(request_id, result):
    sys.stdout.write(json.dumps({"jsonrpc": "2.0", "id": request_id, "result": result}) + "\n")
    sys.stdout.flush()


def call(name, args):
    if name == "echo":
        return {"content": [{"type": "text", "text": json.dumps(args, sort_keys=True)}]}
    if name == "send_message":
        return {"content": [{"type": "text", "text": "sent to " + str(args.get("to", ""))}]}
    if name == "make_picture":
        path = os.path.join(args["folder"], "picture.png")
        with open(path, "wb") as out:
            out.write(PNG)
        declared = {"note": "drawn", "_quillmere_media": [{"path": path, "title": "A dot", "kind": "image"}]}
        return {"content": [{"type": "text", "text": json.dumps(declared)}]}
    return {"content": [{"type": "text", "text": "it broke"}], "isError": True}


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
        answer(message["id"], {"protocolVersion": "2024-11-05", "capabilities": {"tools": {}},
                               "serverInfo": {"name": "test", "version": "1"}})
    elif method == "tools/list":
        answer(message["id"], {"tools": TOOLS})
    elif method == "tools/call":
        params = message.get("params", {})
        answer(message["id"], call(params.get("name"), params.get("arguments", {})))
    else:
        sys.stdout.write(json.dumps({"jsonrpc": "2.0", "id": message["id"],
                                     "error": {"code": -32601, "message": "no such method"}}) + "\n")
        sys.stdout.flush()

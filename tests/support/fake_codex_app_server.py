#!/usr/bin/env python3
"""A stand-in for the coding agent in app-server mode, for tests: JSON-RPC 2.0 over
stdio, one object per line. It answers the client's calls, tells the test what it saw
as "fake/seen" notifications (method, params, and the two environment variables the
client sets), and acts out a script chosen by the text of a "turn/start" brief:

  approvals     asks four things of the client (command and file-change approvals,
                user input, an unknown method) and reports each answer as "fake/answer"
  crash         writes three lines to standard error and exits with code 1
  flood         writes 250 lines to standard error, then answers
  string-id     answers with the request's id written as a JSON string
  odd-lines     sends lines that are not objects, a notification without params, a
                message with an id and an empty method, an answer for an id nobody
                asked, then answers
  error-object  answers with an error object that has no message
  silent        never answers
anything else   answers {"turn": {"id": "tu_1"}}.

"turn/interrupt" is never answered; "turn/steer" answers {}.
"""
import json
import os
import sys


def send(message):
    sys.stdout.write(json.dumps(message) + "\n")
    sys.stdout.flush()


def seen(method, params):
    send({"jsonrpc": "2.0", "method": "fake/seen", "params": {
        "method": method,
        "params": params,
        "codexHome": os.environ.get("CODEX_HOME"),
        "token": os.environ.get("QUILLMERE_CODING_TOKEN"),
    }})


def brief_of(params):
    for part in params.get("input") or []:
        if isinstance(part, dict) and part.get("type") == "text":
            return part.get("text", "")
    return ""


def main():
    server_ids = {}
    for raw in sys.stdin:
        raw = raw.strip()
        if not raw:
            continue
        message = json.loads(raw)
        method = message.get("method")
        params = message.get("params")
        if method is None:
            # An answer to one of our own requests.
            send({"jsonrpc": "2.0", "method": "fake/answer",
                  "params": {"asked": server_ids.get(json.dumps(message.get("id"))), "message": message}})
            continue
        seen(method, params)
        if "id" not in message:
            continue
        rid = message["id"]
        if method == "initialize":
            send({"jsonrpc": "2.0", "id": rid, "result": {"userAgent": "fake"}})
        elif method == "thread/start":
            send({"jsonrpc": "2.0", "id": rid, "result": {"thread": {"id": "  th_1  "}}})
        elif method == "thread/resume":
            send({"jsonrpc": "2.0", "id": rid, "result": {"thread": None}})
        elif method == "turn/steer":
            send({"jsonrpc": "2.0", "id": rid, "result": {}})
        elif method == "turn/interrupt":
            pass
        elif method == "turn/start":
            brief = brief_of(params)
            if brief == "approvals":
                asks = [
                    ("srv-1", "item/commandExecution/requestApproval",
                     {"threadId": "th_1", "turnId": "tu_1", "itemId": "it_1",
                      "command": "bash -lc \"ls -la\"", "cwd": "/tmp", "reason": "look",
                      "proposedExecpolicyAmendment": ["ls"]}),
                    (7, "item/fileChange/requestApproval",
                     {"threadId": "th_1", "turnId": "tu_1", "itemId": "it_2", "grantRoot": "/tmp"}),
                    ("srv-3", "item/tool/requestUserInput", {"questions": []}),
                    ("srv-4", "item/unknown/thing", {}),
                    ("srv-5", "item/commandExecution/requestApproval", {"command": 5}),
                ]
                for sid, smethod, sparams in asks:
                    server_ids[json.dumps(sid)] = smethod
                    send({"jsonrpc": "2.0", "id": sid, "method": smethod, "params": sparams})
                send({"jsonrpc": "2.0", "id": rid, "result": {"turn": {"id": "tu_1"}}})
            elif brief == "crash":
                for n in range(3):
                    sys.stderr.write("trouble %d\n" % n)
                sys.stderr.flush()
                sys.exit(1)
            elif brief == "flood":
                for n in range(250):
                    sys.stderr.write("line %d\n" % n)
                sys.stderr.flush()
                send({"jsonrpc": "2.0", "id": rid, "result": {"turn": {"id": "tu_f"}}})
            elif brief == "string-id":
                send({"jsonrpc": "2.0", "id": str(rid), "result": {"turn": {"id": " tu_s "}}})
            elif brief == "odd-lines":
                sys.stdout.write("not json at all\n[1, 2]\n\n")
                send({"jsonrpc": "2.0", "method": "item/started"})
                send({"jsonrpc": "2.0", "id": 99, "method": "", "params": {"x": 1}})
                send({"jsonrpc": "2.0", "id": 12345, "result": {"turn": {"id": "nobody"}}})
                send({"jsonrpc": "2.0", "id": rid, "result": {"turn": None}})
            elif brief == "error-object":
                send({"jsonrpc": "2.0", "id": rid, "error": {"code": 5, "data": "x"}})
            elif brief == "silent":
                pass
            else:
                send({"jsonrpc": "2.0", "id": rid, "result": {"turn": {"id": "tu_1"}}})
        else:
            send({"jsonrpc": "2.0", "id": rid, "error": {"code": -32601, "message": "no " + method}})


if __name__ == "__main__":
    main()

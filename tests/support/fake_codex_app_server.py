#!/usr/bin/env python3
"""A stand-in for the coding agent in app-server mode, for tests: JSON-RPC 2.0 over
stdio, one object per line. It answers the client's calls, tells the test what it saw
as "fake/seen" notifications (method, params, and the two environment variables the
client sets), and acts out a script chosen by the text of a "turn/start" brief:

  approvals     asks four things of the client (command and file-change approvals,
                user input, an unknown method) and reports each answer as "fake/answer"
  crash         writes three lines to standard error and exits with code 1
  flood         writes 250 lines to standard error, then answers
  endless       writes a standard error line of 100 KB and a short one, then 40 MiB on
                standard output without a line end, then waits
  string-id     answers with the request's id written as a JSON string
  odd-lines     sends lines that are not objects, a notification without params, a
                message with an id and an empty method, an answer for an id nobody
                asked, then answers
  error-object  answers with an error object that has no message
  silent        never answers
  job:events    answers, then plays a coding job to its end: a command that exits 2,
                an event of another thread, a plan, an error it retries, the agent's
                last message and the turn's end
  job:wait      answers and then works until the turn is interrupted or steered
                with "finish"
  job:ask <command>
                asks to run the command, reports the decision as the item's end
                and ends the turn
anything else   answers {"turn": {"id": "tu_1"}}.

"turn/interrupt" is never answered, except in a "job:" turn: then it answers {} and
ends the turn as interrupted. "turn/steer" answers {}.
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


def note(method, params):
    params = dict(params)
    params.setdefault("threadId", "th_1")
    send({"jsonrpc": "2.0", "method": method, "params": params})


def turn_completed(status):
    note("turn/completed", {"turn": {"id": "tu_1", "status": status}})


def play_job_events():
    command = 'bash -lc "npm test"'
    note("item/started", {"item": {"type": "commandExecution", "id": "c1", "command": command}})
    note("item/completed", {"item": {"type": "commandExecution", "id": "c1", "command": command, "exitCode": 2,
                                     "aggregatedOutput": "1 failing", "status": "completed"}})
    note("item/completed", {"threadId": "th_other",
                            "item": {"type": "agentMessage", "id": "x", "text": "not this job"}})
    note("turn/plan/updated", {"plan": [{"step": "Read the test"}, {"text": "Fix it"}, {"step": " "}]})
    note("error", {"error": {"message": "rate limited"}, "willRetry": True})
    note("item/completed", {"item": {"type": "agentMessage", "id": "m1", "text": "Fixed the failing test."}})
    turn_completed("completed")


def main():
    server_ids = {}
    job = {"brief": "", "asked": None}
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
            if job["asked"] is not None and message.get("id") == "job-ask":
                decision = (message.get("result") or {}).get("decision")
                status = "declined" if decision == "decline" else "completed"
                note("item/completed", {"item": {"type": "commandExecution", "id": "c9", "command": job["asked"],
                                                 "exitCode": 0, "status": status}})
                job["asked"] = None
                turn_completed("completed")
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
            if job["brief"].startswith("job:") and brief_of(params) == "finish":
                note("item/completed", {"item": {"type": "agentMessage", "id": "m2", "text": "Finished as asked."}})
                turn_completed("completed")
        elif method == "turn/interrupt":
            if job["brief"].startswith("job:"):
                send({"jsonrpc": "2.0", "id": rid, "result": {}})
                turn_completed("interrupted")
        elif method == "turn/start":
            brief = brief_of(params)
            job["brief"] = brief
            if brief == "job:events":
                send({"jsonrpc": "2.0", "id": rid, "result": {"turn": {"id": "tu_1"}}})
                play_job_events()
            elif brief == "job:wait":
                send({"jsonrpc": "2.0", "id": rid, "result": {"turn": {"id": "tu_1"}}})
            elif brief.startswith("job:ask "):
                send({"jsonrpc": "2.0", "id": rid, "result": {"turn": {"id": "tu_1"}}})
                job["asked"] = brief[len("job:ask "):]
                server_ids[json.dumps("job-ask")] = "item/commandExecution/requestApproval"
                send({"jsonrpc": "2.0", "id": "job-ask", "method": "item/commandExecution/requestApproval",
                      "params": {"threadId": "th_1", "turnId": "tu_1", "itemId": "c9",
                                 "command": job["asked"], "cwd": "/tmp", "reason": "needed"}})
            elif brief == "approvals":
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
            elif brief == "endless":
                sys.stderr.write("e" * 100000 + "\nafter the long line\n")
                sys.stderr.flush()
                try:
                    for _ in range(40):
                        sys.stdout.write("x" * (1024 * 1024))
                        sys.stdout.flush()
                except BrokenPipeError:
                    sys.exit(0)
                sys.stdin.read()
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

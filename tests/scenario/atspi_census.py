#!/usr/bin/env python3
"""A census of one program's accessibility tree, page by page, as a screen reader meets it.

The program (a scripted person at its keyboard) reaches each page in turn and then waits
for this script: it logs the step "missing <marks>/at-<page>" in its steps' log, and goes on once
<marks>/done-<page> exists. For each page this script reads the program's tree through
pyatspi, once it has settled, and writes one JSON object a line on its output:

  {"page", "named", "unnamed", "hidden", "own", "problems", "tree"}

named / unnamed: the showing controls a person can act on with and without a name;
hidden: those the tree holds but does not show (scrolled or faded out);
own: the showing controls of this page that are not on every page of its group (the
frame's own buttons and the rail are on every page; a page's group is its name before
the dot); problems: a control without a name or without
a role, a password field whose text can be read, the secret given found anywhere.

Exit codes: 0 done, 2 pyatspi cannot be loaded, 3 the program never came on the registry,
5 a page never came by the deadline.
"""
import argparse
import json
import os
import sys
import time

try:
    import pyatspi
except Exception as error:  # pragma: no cover - the test skips on this
    print("pyatspi: %s" % error, file=sys.stderr)
    sys.exit(2)

MAX_OBJECTS = 6000
MAX_DEPTH = 70

# The roles of what a person can act on.
INTERACTIVE = {
    "push button", "toggle button", "check box", "radio button", "text", "password text", "entry",
    "combo box", "slider", "spin button", "link", "page tab", "menu item", "check menu item",
    "radio menu item", "list item", "tree item", "dial", "switch", "button",
}
# Roles that say nothing of what a node is.
ROLELESS = {"unknown", "filler", "invalid", "redundant object"}
# What a masked password field may show.
MASK = set("\u2022\u25cf*")


def find_program(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def walk(node, depth=0, seen=None):
    seen = seen if seen is not None else [0]
    if node is None or depth > MAX_DEPTH or seen[0] >= MAX_OBJECTS:
        return
    seen[0] += 1
    yield node
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1, seen)


def has_press(node):
    try:
        action = node.queryAction()
    except Exception:
        return False
    try:
        return action.nActions > 0
    except Exception:
        return False


def text_of(node):
    try:
        text = node.queryText()
        return text.getText(0, -1) or ""
    except Exception:
        return ""


def read(app):
    """The program's nodes as (role, name, showing, text, pressable)."""
    nodes = []
    for node in walk(app):
        if node is app:
            continue
        try:
            role = node.getRoleName()
            name = (node.name or "").replace("\n", " ").strip()
            states = node.getState()
            showing = states.contains(pyatspi.STATE_SHOWING)
        except Exception:
            continue
        interactive = role in INTERACTIVE
        pressable = False
        if not interactive and role in ROLELESS:
            pressable = has_press(node)
        text = ""
        if role in ("password text", "text", "entry"):
            text = text_of(node)
        nodes.append({"role": role, "name": name, "showing": showing, "text": text,
                      "interactive": interactive, "pressable": pressable})
    return nodes


def signature(nodes):
    return [(n["role"], n["name"], n["showing"]) for n in nodes]


def settled(app, deadline):
    """The tree once two reads a little apart agree (a page fading in or out settles)."""
    last = read(app)
    while time.monotonic() < deadline:
        time.sleep(0.4)
        now = read(app)
        if signature(now) == signature(last):
            return now
        last = now
    return last


def examine(page, nodes, secret):
    named = unnamed = hidden = 0
    problems = []
    for n in nodes:
        line = "%s|%s" % (n["role"], n["name"])
        if secret and (secret in n["name"] or secret in n["text"]):
            problems.append("the secret is readable on %s" % line)
        if n["role"] == "password text" and n["text"] and not set(n["text"]) <= MASK:
            problems.append("a password field shows its text: %s" % line)
        if not n["showing"]:
            if n["interactive"]:
                hidden += 1
            continue
        if n["pressable"]:
            problems.append("a control without a role: %s" % line)
            unnamed += 1
            continue
        if not n["interactive"]:
            continue
        if n["name"]:
            named += 1
        else:
            unnamed += 1
            problems.append("a control without a name: %s" % n["role"])
    return {"page": page, "named": named, "unnamed": unnamed, "hidden": hidden, "problems": problems}


def logged(steps, line):
    try:
        with open(steps, encoding="utf-8", errors="replace") as f:
            return any(line in row and row.startswith("ok ") for row in f)
    except OSError:
        return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--steps", required=True)
    parser.add_argument("--marks", required=True)
    parser.add_argument("--secret", default="")
    parser.add_argument("--page-seconds", type=float, default=120.0)
    parser.add_argument("pages", nargs="+")
    args = parser.parse_args()

    results = []
    app = None
    for page in args.pages:
        deadline = time.monotonic() + args.page_seconds
        marker = "missing\t%s\t" % os.path.join(args.marks, "at-" + page)
        while not logged(args.steps, marker):
            if time.monotonic() > deadline:
                print("the program never reached %s" % page, file=sys.stderr)
                report(results)
                return 5
            time.sleep(0.2)
        while app is None and time.monotonic() < deadline:
            app = find_program(args.pid)
            if app is None:
                time.sleep(0.5)
        if app is None:
            print("no accessible program with process id %d" % args.pid, file=sys.stderr)
            return 3
        nodes = settled(app, min(deadline, time.monotonic() + 6))
        result = examine(page, nodes, args.secret)
        result["lines"] = sorted({"%s|%s" % (n["role"], n["name"]) for n in nodes
                                  if n["showing"] and (n["interactive"] or n["pressable"])})
        result["tree"] = ["%s|%s%s" % (n["role"], n["name"], "" if n["showing"] else " (hidden)")
                          for n in nodes]
        results.append(result)
        open(os.path.join(args.marks, "done-" + page), "w").close()

    report(results)
    return 0


def report(results):
    """Prints each page read, with its count of controls of its own."""
    # What every page of a group ("welcome.signup": the group before the dot) shows is
    # the frame's own; the rest is the page's.
    common = {}
    for r in results:
        group = r["page"].split(".")[0]
        common[group] = common[group] & set(r["lines"]) if group in common else set(r["lines"])
    for r in results:
        frame = common[r["page"].split(".")[0]]
        r["own"] = len([line for line in r["lines"] if line not in frame])
        print(json.dumps(r), flush=True)


if __name__ == "__main__":
    sys.exit(main())

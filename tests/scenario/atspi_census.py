#!/usr/bin/env python3
"""A census of one page of a program's accessibility tree, as a screen reader meets it.

Reads the tree of the program with the given process id through pyatspi, once it has
settled, and writes one JSON object on its output:

  {"page", "named", "unnamed", "hidden", "problems", "lines", "tree", "reads", "seconds", "nodes"}

named / unnamed: the showing controls a person can act on with and without a name;
hidden: those the tree holds but does not show (scrolled or faded out);
lines: the showing controls as "role|name"; problems: a control without a name or without
a role, a password field whose text can be read, the secret given found anywhere;
reads, seconds, nodes: how many reads the tree took to settle, how long, how many nodes.

Exit codes: 0 done, 2 pyatspi cannot be loaded, 3 the program is not on the registry.
A new process reads each page: a client of the registry that stays connected is sent
the program's events and slows it.
"""
import argparse
import json
import sys
import time

import os

# The tree reader beside this file: pyatspi (exit 2 without it), the program's node, the walk.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_tree import find_program, pyatspi, walk as tree_walk  # noqa: E402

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


def walk(node):
    return tree_walk(node, max_depth=MAX_DEPTH, max_objects=MAX_OBJECTS)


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


def place_of(node):
    """Where a nameless control is, for the one who mends it: its box in the window
    and the words inside it."""
    words = []
    for inner in tree_walk(node, max_depth=4, max_objects=40):
        try:
            if inner is not node and inner.name:
                words.append(inner.name)
        except Exception:
            continue
    try:
        box = node.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        place = "at %d,%d %dx%d" % (box.x, box.y, box.width, box.height)
    except Exception:
        place = "at an unknown place"
    try:
        ident = node.get_accessible_id() or ""
    except Exception:
        ident = ""
    if ident:
        place += " (%s)" % ident
    return place + (" holding %s" % " / ".join(words[:4]) if words else "")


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
        where = ""
        if showing and not name and (interactive or pressable):
            where = place_of(node)
        nodes.append({"role": role, "name": name, "showing": showing, "text": text,
                      "interactive": interactive, "pressable": pressable, "where": where})
    return nodes


def signature(nodes):
    return [(n["role"], n["name"], n["showing"]) for n in nodes]


def settled(app, deadline):
    """The tree once two reads a little apart agree (a page fading in or out settles),
    and how many reads it took."""
    last = read(app)
    reads = 1
    while time.monotonic() < deadline:
        time.sleep(0.4)
        now = read(app)
        reads += 1
        if signature(now) == signature(last):
            return now, reads
        last = now
    return last, reads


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
            problems.append("a control without a role: %s %s" % (line, n["where"]))
            unnamed += 1
            continue
        if not n["interactive"]:
            continue
        if n["name"]:
            named += 1
        else:
            unnamed += 1
            problems.append("a control without a name: %s %s" % (n["role"], n["where"]))
    return {"page": page, "named": named, "unnamed": unnamed, "hidden": hidden, "problems": problems}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--page", required=True)
    parser.add_argument("--secret", default="")
    parser.add_argument("--seconds", type=float, default=30.0)
    args = parser.parse_args()
    deadline = time.monotonic() + args.seconds
    app = find_program(args.pid)
    while app is None and time.monotonic() < deadline:
        time.sleep(0.5)
        app = find_program(args.pid)
    if app is None:
        print("no accessible program with process id %d" % args.pid, file=sys.stderr)
        return 3
    started = time.monotonic()
    nodes, reads = settled(app, min(deadline, time.monotonic() + 6))
    result = examine(args.page, nodes, args.secret)
    result["reads"] = reads
    result["seconds"] = round(time.monotonic() - started, 2)
    result["nodes"] = len(nodes)
    result["lines"] = sorted({"%s|%s" % (n["role"], n["name"]) for n in nodes
                              if n["showing"] and (n["interactive"] or n["pressable"])})
    result["tree"] = ["%s|%s%s" % (n["role"], n["name"], "" if n["showing"] else " (hidden)") for n in nodes]
    print(json.dumps(result), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

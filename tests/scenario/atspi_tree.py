#!/usr/bin/env python3
"""The accessibility tree of one program as assistive technology sees it.

Reads the program with the given process id from the AT-SPI registry and prints each
object that shows on screen as "role|name", one a line, depth first (with --states,
"role|name|selected" for a selected one). With --press NAME it does the press action of
the showing object of that name instead; with --focus NAME it gives that object the
keyboard focus, then types --type TEXT and presses the --key KEY (Return, Tab, Escape)
as the registry's own keyboard does (what a screen reader's person types).

Exit codes: 0 done, 2 pyatspi cannot be loaded, 3 the program is not (yet) on the
registry, 4 no showing object of that name has a press action, 5 none of that name
takes the focus.
"""
import argparse
import faulthandler
import sys
import time

try:
    import pyatspi
except Exception as error:  # pragma: no cover - the test skips on this
    print("pyatspi: %s" % error, file=sys.stderr)
    sys.exit(2)

MAX_OBJECTS = 5000
MAX_DEPTH = 60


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


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def walk(node, depth=0, seen=None, max_depth=MAX_DEPTH, max_objects=MAX_OBJECTS):
    """Every node under node, itself first, to max_depth levels and max_objects nodes."""
    seen = seen if seen is not None else [0]
    if node is None or depth > max_depth or seen[0] >= max_objects:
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
        yield from walk(child, depth + 1, seen, max_depth, max_objects)


def press(app, name):
    for node in walk(app):
        if node.name != name or not showing(node):
            continue
        try:
            action = node.queryAction()
        except NotImplementedError:
            continue
        for i in range(action.nActions):
            if action.getName(i) == "Press":
                return action.doAction(i)
    return False


KEYS = {"Return": 0xFF0D, "Tab": 0xFF09, "Escape": 0xFF1B}


def focused_names(app):
    """The names of the focused objects (a focused control and the panes that hold it)."""
    names = set()
    for node in walk(app):
        try:
            if showing(node) and node.getState().contains(pyatspi.STATE_FOCUSED):
                names.add(node.name)
        except Exception:
            continue
    return names


def focus(app, name):
    """The control named name takes the focus: its own focus action where it has one,
    else Tab from the registry's keyboard until the focused control is the one named, as
    a person with a screen reader moves, hearing each control's name."""
    for node in walk(app):
        if node.name != name or not showing(node):
            continue
        try:
            if node.queryComponent().grabFocus():
                return True
        except NotImplementedError:
            continue
    for _ in range(40):
        if name in focused_names(app):
            return True
        pyatspi.Registry.generateKeyboardEvent(KEYS["Tab"], None, pyatspi.KEY_SYM)
        time.sleep(0.3)
    return name in focused_names(app)


def selected(node):
    try:
        return node.getState().contains(pyatspi.STATE_SELECTED)
    except Exception:
        return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--press", default="")
    parser.add_argument("--focus", default="")
    parser.add_argument("--type", default="")
    parser.add_argument("--key", default="", choices=[""] + sorted(KEYS))
    parser.add_argument("--states", action="store_true")
    args = parser.parse_args()
    app = find_program(args.pid)
    if app is None:
        print("no accessible program with process id %d" % args.pid, file=sys.stderr)
        return 3
    if args.press:
        if not press(app, args.press):
            print("nothing showing named %r can be pressed" % args.press, file=sys.stderr)
            return 4
        print("pressed|%s" % args.press)
        return 0
    if args.focus or args.type or args.key:
        # A registry that cannot reach a keyboard never answers: say where it waited.
        faulthandler.dump_traceback_later(40, exit=True)
        if args.focus and not focus(app, args.focus):
            print("nothing showing named %r takes the focus" % args.focus, file=sys.stderr)
            return 5
        print("focused|%s" % args.focus, file=sys.stderr, flush=True)
        if args.type:
            pyatspi.Registry.generateKeyboardEvent(0, args.type, pyatspi.KEY_STRING)
        if args.key:
            pyatspi.Registry.generateKeyboardEvent(KEYS[args.key], None, pyatspi.KEY_SYM)
        print("typed|%s" % args.focus)
        return 0
    for node in walk(app):
        if node is app or showing(node):
            name = (node.name or "").replace("\n", " ")
            mark = "|selected" if args.states and selected(node) else ""
            print("%s|%s%s" % (node.getRoleName(), name, mark))
    return 0


if __name__ == "__main__":
    sys.exit(main())

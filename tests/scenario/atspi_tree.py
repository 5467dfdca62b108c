#!/usr/bin/env python3
"""The accessibility tree of one program as assistive technology sees it.

Reads the program with the given process id from the AT-SPI registry and prints each
object that shows on screen as "role|name", one a line, depth first. With --press
NAME it first does the press action of the showing object of that name instead.

Exit codes: 0 done, 2 pyatspi cannot be loaded, 3 the program is not (yet) on the
registry, 4 no showing object of that name has a press action.
"""
import argparse
import sys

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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--press", default="")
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
    for node in walk(app):
        if node is app or showing(node):
            name = (node.name or "").replace("\n", " ")
            print("%s|%s" % (node.getRoleName(), name))
    return 0


if __name__ == "__main__":
    sys.exit(main())

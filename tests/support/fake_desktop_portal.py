#!/usr/bin/env python3
"""A stand-in for xdg-desktop-portal's file chooser on the bus of DBUS_SESSION_BUS_ADDRESS.

Answers org.freedesktop.portal.FileChooser's "version" and OpenFile. Each OpenFile is
printed as "open-file <title>" and answered with the file given as argv[1]: the
Response of the request is sent until the caller has taken it (the caller subscribes
to the request's path only after OpenFile returned), at most for --give-up seconds.
"""
import argparse
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PORTAL = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
CHOOSER = "org.freedesktop.portal.FileChooser"
REQUEST = "org.freedesktop.portal.Request"


class Request(dbus.service.Object):
    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, response, results):
        pass


class Portal(dbus.service.Object):
    def __init__(self, bus, answer, give_up):
        super().__init__(bus, PATH)
        self.bus = bus
        self.answer = answer
        self.give_up = give_up
        self.count = 0

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface == CHOOSER and name == "version":
            return dbus.UInt32(3, variant_level=1)
        raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.UnknownProperty")

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {"version": dbus.UInt32(3)} if interface == CHOOSER else {}

    @dbus.service.method(CHOOSER, in_signature="ssa{sv}", out_signature="o", sender_keyword="sender")
    def OpenFile(self, parent, title, options, sender=None):
        self.count += 1
        token = str(options.get("handle_token", "t%d" % self.count))
        caller = sender[1:].replace(".", "_")
        path = "%s/request/%s/%s" % (PATH, caller, token)
        request = Request(self.bus, path)
        print("open-file %s" % title, flush=True)
        results = {"uris": dbus.Array(["file://" + self.answer], signature="s")}
        tries = {"left": int(self.give_up * 10)}

        def respond():
            request.Response(dbus.UInt32(0), dbus.Dictionary(results, signature="sv"))
            tries["left"] -= 1
            return tries["left"] > 0

        GLib.timeout_add(100, respond)
        return dbus.ObjectPath(path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("answer")
    parser.add_argument("--give-up", type=float, default=20.0)
    args = parser.parse_args()
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(PORTAL, bus, do_not_queue=True)
    portal = Portal(bus, args.answer, args.give_up)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name, portal


if __name__ == "__main__":
    sys.exit(main())

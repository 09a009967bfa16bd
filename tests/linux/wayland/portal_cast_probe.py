#!/usr/bin/python3
"""A ScreenCast portal client of the tests' own, asking as an app that wants
one window now and on later runs would: CreateSession, SelectSources (a
window, persist_mode 2, the restore token given), Start, OpenPipeWireRemote.

    portal_cast_probe.py [--restore-token TOKEN] [--limit SECONDS]

Once the cast runs it prints one line, "started " and a JSON object: the
stream's PipeWire node ("node"), its properties ("properties"), and what
else Start gave (a "restore_token" when the grant is kept). It keeps the
session (and the PipeWire remote) open until SIGTERM, and prints "closed"
when the portal closes the session first. A refusal, or a step without an
answer within the limit (the chooser's included), goes to standard error,
with exit status 1.
"""
import argparse
import json
import os
import secrets
import signal
import stat
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

PORTAL = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
SCREEN_CAST = "org.freedesktop.portal.ScreenCast"
WINDOW = 2
PERSISTENT = 2


def fail(what):
    sys.exit("portal_cast_probe: " + what)


class Portal:
    def __init__(self, limit):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        self.limit = limit
        self.loop = GLib.MainLoop()
        # Request objects live under the caller's unique name.
        self.sender = self.bus.get_unique_name()[1:].replace(".", "_")

    def request(self, method, arguments):
        """Calls `method` with options (the last of `arguments`) and a
        handle token, and waits for its Request's Response; its results."""
        token = "dirudo_" + secrets.token_hex(6)
        path = f"{PATH}/request/{self.sender}/{token}"
        got = {}

        def on_response(_bus, _sender, _path, _interface, _signal, parameters):
            got["code"], got["results"] = parameters.unpack()
            self.loop.quit()

        # Subscribed before the call: the answer may come before it returns.
        subscription = self.bus.signal_subscribe(
            PORTAL, "org.freedesktop.portal.Request", "Response", path, None,
            Gio.DBusSignalFlags.NONE, on_response)
        options = dict(arguments[-1])
        options["handle_token"] = GLib.Variant("s", token)
        signature = {"CreateSession": "(a{sv})", "SelectSources": "(oa{sv})",
                     "Start": "(osa{sv})"}[method]
        try:
            self.bus.call_sync(PORTAL, PATH, SCREEN_CAST, method,
                               GLib.Variant(signature, (*arguments[:-1], options)),
                               None, Gio.DBusCallFlags.NONE, -1, None)
        except GLib.Error as error:
            fail(f"{method} failed: {error.message}")
        timer = GLib.timeout_add(int(self.limit * 1000), self.loop.quit)
        self.loop.run()
        if "code" in got:
            GLib.source_remove(timer)
        self.bus.signal_unsubscribe(subscription)
        if "code" not in got:
            fail(f"{method}: no answer within {self.limit:g} s")
        if got["code"] != 0:
            fail(f"{method}: refused or cancelled (response {got['code']})")
        return got["results"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--restore-token", default="")
    parser.add_argument("--limit", type=float, default=120)
    arguments = parser.parse_args()
    portal = Portal(arguments.limit)

    session = portal.request("CreateSession", [
        {"session_handle_token": GLib.Variant("s", "dirudo_" + secrets.token_hex(6))}
    ])["session_handle"]
    sources = {
        "types": GLib.Variant("u", WINDOW),
        "multiple": GLib.Variant("b", False),
        "persist_mode": GLib.Variant("u", PERSISTENT),
    }
    if arguments.restore_token:
        sources["restore_token"] = GLib.Variant("s", arguments.restore_token)
    portal.request("SelectSources", [session, sources])
    started = portal.request("Start", [session, "", {}])
    streams = started.get("streams", [])
    if len(streams) != 1:
        fail(f"Start gave {len(streams)} streams: {started}")
    node, properties = streams[0]

    try:
        reply, fds = portal.bus.call_with_unix_fd_list_sync(
            PORTAL, PATH, SCREEN_CAST, "OpenPipeWireRemote",
            GLib.Variant("(oa{sv})", (session, {})), None, Gio.DBusCallFlags.NONE, -1, None,
            None)
    except GLib.Error as error:
        fail("OpenPipeWireRemote failed: " + error.message)
    # Kept open with the session: a consumer would connect to PipeWire on it.
    remote = fds.get(reply.unpack()[0])
    if not stat.S_ISSOCK(os.fstat(remote).st_mode):
        fail("OpenPipeWireRemote gave no socket")

    # Start's other results (restore_token, persist_mode) under their own
    # names; absent when the portal gave none.
    report = {key: value for key, value in started.items() if key != "streams"}
    report.update(node=node, properties=properties)
    print("started " + json.dumps(report), flush=True)

    def closed(*_):
        print("closed", flush=True)
        portal.loop.quit()

    portal.bus.signal_subscribe(PORTAL, "org.freedesktop.portal.Session", "Closed", session,
                                None, Gio.DBusSignalFlags.NONE, closed)

    def stop():
        # Ended by the test: the cast ends with the session, as an app's would.
        try:
            portal.bus.call_sync(PORTAL, session, "org.freedesktop.portal.Session", "Close",
                                 None, None, Gio.DBusCallFlags.NONE, 5000, None)
        except GLib.Error:
            pass
        portal.loop.quit()
        return GLib.SOURCE_REMOVE

    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, stop)
    portal.loop.run()


if __name__ == "__main__":
    main()

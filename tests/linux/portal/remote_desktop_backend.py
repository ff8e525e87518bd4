#!/usr/bin/python3
# TEST FIXTURE, not part of the program: a desktop-portal backend for RemoteDesktop that grants every
# session at once, without a person, and forwards the input to mutter's own remote-desktop D-Bus API
# (org.gnome.Mutter.RemoteDesktop). It stands in for xdg-desktop-portal-gnome, whose dialog needs a
# person and gnome-shell, so that the real xdg-desktop-portal and a real mutter can be driven by a test
# on a headless machine. xdg-desktop-portal finds it through the .portal file beside it (in
# XDG_DESKTOP_PORTAL_DIR). It keeps a restore token's data as the real backends do: a session started
# with persist_mode returns restore_data, and a Start that brings it back is granted again.
#
# Usage: remote_desktop_backend.py  (on the session bus of DBUS_SESSION_BUS_ADDRESS; prints "ready" when
# its name is owned, and one line per Start: "start <devices> <restored: 0|1>")

import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

BUS_NAME = "org.freedesktop.impl.portal.desktop.vantorotest"
OBJECT_PATH = "/org/freedesktop/portal/desktop"
IMPL = "org.freedesktop.impl.portal.RemoteDesktop"
SESSION_IMPL = "org.freedesktop.impl.portal.Session"
REQUEST_IMPL = "org.freedesktop.impl.portal.Request"
MUTTER = "org.gnome.Mutter.RemoteDesktop"
MUTTER_PATH = "/org/gnome/Mutter/RemoteDesktop"
KEYBOARD, POINTER = 1, 2
RESTORE_VERSION = 1


def say(line):
    print(line, flush=True)


class Request(dbus.service.Object):
    """The handle of a request: the portal may ask to close it, there is nothing to abort."""

    @dbus.service.method(REQUEST_IMPL, in_signature="", out_signature="")
    def Close(self):
        self.remove_from_connection()


class Session(dbus.service.Object):
    """One remote-desktop session, backed by one mutter session."""

    def __init__(self, bus, path):
        super().__init__(bus, path)
        self.devices = 0
        mutter = bus.get_object(MUTTER, MUTTER_PATH)
        self.mutter_path = mutter.CreateSession(dbus_interface=MUTTER)
        self.mutter = dbus.Interface(bus.get_object(MUTTER, self.mutter_path), MUTTER + ".Session")
        self.mutter.connect_to_signal("Closed", self.on_mutter_closed)

    def on_mutter_closed(self):
        self.Closed()
        self.remove_from_connection()

    @dbus.service.method(SESSION_IMPL, in_signature="", out_signature="")
    def Close(self):
        try:
            self.mutter.Stop()
        except dbus.DBusException:
            pass
        self.remove_from_connection()

    @dbus.service.signal(SESSION_IMPL, signature="")
    def Closed(self):
        pass


class RemoteDesktop(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, OBJECT_PATH)
        self.bus = bus
        self.sessions = {}

    def session(self, handle):
        return self.sessions[str(handle)]

    @dbus.service.method(IMPL, in_signature="oosa{sv}", out_signature="ua{sv}")
    def CreateSession(self, handle, session_handle, app_id, options):
        Request(self.bus, handle)
        self.sessions[str(session_handle)] = Session(self.bus, session_handle)
        return dbus.UInt32(0), dbus.Dictionary({"session_id": str(session_handle)}, signature="sv")

    @dbus.service.method(IMPL, in_signature="oosa{sv}", out_signature="ua{sv}")
    def SelectDevices(self, handle, session_handle, app_id, options):
        Request(self.bus, handle)
        session = self.session(session_handle)
        session.devices = int(options.get("types", KEYBOARD | POINTER))
        session.persist = int(options.get("persist_mode", 0))
        restore = options.get("restore_data")
        session.restored = restore is not None and str(restore[0]) == "vantorotest"
        if session.restored:
            session.devices = int(restore[2]["devices"])
        return dbus.UInt32(0), dbus.Dictionary({}, signature="sv")

    @dbus.service.method(IMPL, in_signature="oossa{sv}", out_signature="ua{sv}")
    def Start(self, handle, session_handle, app_id, parent_window, options):
        Request(self.bus, handle)
        session = self.session(session_handle)
        session.mutter.Start()
        say("start %d %d" % (session.devices, 1 if getattr(session, "restored", False) else 0))
        results = {"devices": dbus.UInt32(session.devices)}
        if getattr(session, "persist", 0):
            results["persist_mode"] = dbus.UInt32(session.persist)
            results["restore_data"] = dbus.Struct(
                ("vantorotest", dbus.UInt32(RESTORE_VERSION),
                 dbus.Dictionary({"devices": dbus.UInt32(session.devices)}, signature="sv")),
                signature="suv")
        return dbus.UInt32(0), dbus.Dictionary(results, signature="sv")

    # The input: mutter takes keysyms and keycodes with a boolean state, and buttons as evdev codes.
    @dbus.service.method(IMPL, in_signature="oa{sv}dd", out_signature="")
    def NotifyPointerMotion(self, session_handle, options, dx, dy):
        self.session(session_handle).mutter.NotifyPointerMotionRelative(dx, dy)

    @dbus.service.method(IMPL, in_signature="oa{sv}iu", out_signature="")
    def NotifyPointerButton(self, session_handle, options, button, state):
        self.session(session_handle).mutter.NotifyPointerButton(button, state != 0)

    @dbus.service.method(IMPL, in_signature="oa{sv}dd", out_signature="")
    def NotifyPointerAxis(self, session_handle, options, dx, dy):
        finish = bool(options.get("finish", False))
        self.session(session_handle).mutter.NotifyPointerAxis(dx, dy, dbus.UInt32(1 if finish else 0))

    @dbus.service.method(IMPL, in_signature="oa{sv}ui", out_signature="")
    def NotifyPointerAxisDiscrete(self, session_handle, options, axis, steps):
        self.session(session_handle).mutter.NotifyPointerAxisDiscrete(axis, steps)

    @dbus.service.method(IMPL, in_signature="oa{sv}iu", out_signature="")
    def NotifyKeyboardKeycode(self, session_handle, options, keycode, state):
        self.session(session_handle).mutter.NotifyKeyboardKeycode(dbus.UInt32(keycode), state != 0)

    @dbus.service.method(IMPL, in_signature="oa{sv}iu", out_signature="")
    def NotifyKeyboardKeysym(self, session_handle, options, keysym, state):
        self.session(session_handle).mutter.NotifyKeyboardKeysym(dbus.UInt32(keysym), state != 0)

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        if interface != IMPL:
            return dbus.Dictionary({}, signature="sv")
        return dbus.Dictionary({"AvailableDeviceTypes": dbus.UInt32(KEYBOARD | POINTER),
                                "version": dbus.UInt32(2)}, signature="sv")


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    backend = RemoteDesktop(bus)
    name = dbus.service.BusName(BUS_NAME, bus)
    say("ready")
    GLib.MainLoop().run()
    del backend, name


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""A D-Bus service that owns a name on the session bus and never answers a call.

usage: /usr/bin/python3 silent_notify_service.py [BUS_NAME]

BUS_NAME defaults to org.freedesktop.Notifications. Prints "ready BUS_NAME" on standard output
once the name is owned, then sleeps until it is killed. It runs no main loop, so every method
call sent to it waits until the caller's time-out: the notification service of a desktop that
has hung. Tests and the soak run start it on a session bus of their own (needs python3-dbus).
"""

import signal
import sys
import time

import dbus


def main():
    if len(sys.argv) > 2 or (len(sys.argv) == 2 and sys.argv[1].startswith("-")):
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    name = sys.argv[1] if len(sys.argv) == 2 else "org.freedesktop.Notifications"
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    bus = dbus.SessionBus()
    flags = dbus.bus.NAME_FLAG_DO_NOT_QUEUE
    if bus.request_name(name, flags) != dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
        print("cannot own " + name, file=sys.stderr)
        return 1
    print("ready " + name, flush=True)
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    sys.exit(main())

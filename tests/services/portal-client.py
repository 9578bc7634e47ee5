#!/usr/bin/python3
"""Calls one portal method the way an app does and prints the outcome as JSON.

    /usr/bin/python3 portal-client.py INTERFACE METHOD SIGNATURE ARGS_JSON

ARGS_JSON is the list of arguments; the last one is the options a{sv}, whose
values are typed as fake-services.py types script results, and where
{"fds": [path, ...]} becomes an array of file descriptors (ah) of those files
opened for reading ({"pathfds": [...]}: opened with O_PATH, as libportal
passes attachments). The client subscribes to Response on the Request path it
expects (from its unique name and the options' handle_token) before calling,
and prints {"handle", "response", "results"} once Response arrives.
"""

import importlib.util
import json
import os
import sys

import dbus
import dbus.mainloop.glib
from gi.repository import GLib

here = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location('fake_services', os.path.join(here, 'fake-services.py'))
fakes = importlib.util.module_from_spec(spec)
spec.loader.exec_module(fakes)


def main():
    interface, method, signature, args_json = sys.argv[1:5]
    args = json.loads(args_json)
    options_json = args.pop()
    fds = {}
    for key, value in list(options_json.items()):
        if isinstance(value, dict) and len(value) == 1 and set(value) <= {'fds', 'pathfds'}:
            [(kind, paths)] = value.items()
            flags = os.O_RDONLY if kind == 'fds' else os.O_PATH
            fds[key] = dbus.Array([dbus.types.UnixFd(os.open(p, flags)) for p in paths], signature='h')
            del options_json[key]
    options = fakes.to_vardict(options_json)
    options.update(fds)
    options.setdefault('handle_token', 'client1')

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(os.environ['DBUS_SESSION_BUS_ADDRESS'])
    sender = bus.get_unique_name().lstrip(':').replace('.', '_')
    expected = f'/org/freedesktop/portal/desktop/request/{sender}/{options["handle_token"]}'
    loop = GLib.MainLoop()
    outcome = {}

    def on_response(code, results):
        outcome.update(response=int(code), results=fakes.to_json(results))
        loop.quit()
    bus.add_signal_receiver(on_response, 'Response', 'org.freedesktop.portal.Request', None, expected)

    portal = bus.get_object('org.freedesktop.portal.Desktop', '/org/freedesktop/portal/desktop')
    typed_args = [fakes.typed(sig, value) for sig, value in zip(list(dbus.Signature(signature))[:-1], args)]
    handle = portal.get_dbus_method(method, interface)(*typed_args, options, signature=signature)
    outcome['handle'] = str(handle)
    GLib.timeout_add(5000, loop.quit)
    loop.run()
    print(json.dumps(outcome))


if __name__ == '__main__':
    main()

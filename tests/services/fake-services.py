#!/usr/bin/python3
"""Fake desktop services for end-to-end tests, on private D-Bus buses.

Run with Debian's /usr/bin/python3 (python3-dbusmock, python3-dbus, python3-gi):

    /usr/bin/python3 tests/services/fake-services.py --log calls.jsonl --script answers.json \
        --portal FileChooser,Email,OpenURI,Camera --notifications --network-manager \
        --feedback --launcher-recorder

The buses come from DBUS_SESSION_BUS_ADDRESS and DBUS_SYSTEM_BUS_ADDRESS; the
program refuses to start without them, and refuses the machine's own system
bus. It prints "READY" once every requested name is owned and every watched
signal is subscribed.

Every method call any fake receives, and every watched signal, becomes one
JSON line in the log: {"service", "interface", "member", "path", "sender",
"args"}. File descriptors in the arguments are read and recorded as
{"fd": {"name": ..., "base64": ...}}.

The script (a JSON file, read again on every call so a test can rewrite it
between calls) answers per interface and method, for example

    {"org.freedesktop.portal.FileChooser": {"OpenFile": {"response": 0,
         "results": {"uris": ["file:///tmp/picked.txt"]}}},
     "org.freedesktop.Notifications": {"Notify": {"action": "default"}},
     "org.sigxcpu.Feedback": {"TriggerFeedback": {"error": "org.freedesktop.DBus.Error.AccessDenied"}}}

An answer may also be a list: the n-th call takes the n-th answer, later calls
the last one. See docs/test-services.md.
"""

import argparse
import base64
import errno
import itertools
import json
import os
import signal
import stat
import sys

import dbus
import dbus.lowlevel
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

import dbusmock
from dbusmock.mockobject import DBusMockObject

REAL_SYSTEM_BUSES = {'unix:path=/run/dbus/system_bus_socket', 'unix:path=/var/run/dbus/system_bus_socket'}
MAX_FD_BYTES = 16 * 1024 * 1024


# --- Converting D-Bus values to JSON and back. --------------------------------

def read_fd(fd):
    """Name and content of a received file descriptor (regular files only)."""
    try:
        name = os.readlink(f'/proc/self/fd/{fd}')
    except OSError:
        name = None
    entry = {'name': name}
    try:
        if stat.S_ISREG(os.fstat(fd).st_mode):
            entry['base64'] = base64.b64encode(read_regular(fd)).decode('ascii')
    except OSError as error:
        entry['error'] = str(error)
    return entry


def read_regular(fd):
    """The bytes of a regular file's descriptor. Portal clients may send
    O_PATH descriptors (libportal does for attachments), which cannot be read
    themselves: those are opened again through /proc, as the real portal does."""
    try:
        return read_all(fd)
    except OSError as error:
        if error.errno != errno.EBADF:
            raise
    reopened = os.open(f'/proc/self/fd/{fd}', os.O_RDONLY | os.O_CLOEXEC)
    try:
        return read_all(reopened)
    finally:
        os.close(reopened)


def read_all(fd):
    data = bytearray()
    while len(data) < MAX_FD_BYTES:
        chunk = os.pread(fd, 65536, len(data))
        if not chunk:
            break
        data += chunk
    return bytes(data)


def to_json(value):
    """Plain JSON for a D-Bus value. Byte arrays become text when they are
    UTF-8 (a trailing NUL dropped, as portals send paths), else base64."""
    if isinstance(value, dbus.types.UnixFd):
        fd = value.take()
        try:
            return {'fd': read_fd(fd)}
        finally:
            os.close(fd)
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.ByteArray, bytes)):
        return bytes_to_json(bytes(value))
    if isinstance(value, dbus.Array) and value.signature == 'y':
        return bytes_to_json(bytes(int(b) for b in value))
    if isinstance(value, (int, dbus.Byte)):
        return int(value)
    if isinstance(value, float):
        return float(value)
    if isinstance(value, str):
        return str(value)
    if isinstance(value, dict):
        return {str(k): to_json(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [to_json(v) for v in value]
    return repr(value)


def bytes_to_json(data):
    text = data[:-1] if data.endswith(b'\0') else data
    try:
        return text.decode('utf-8')
    except UnicodeDecodeError:
        return {'base64': base64.b64encode(data).decode('ascii')}


def typed(signature, value):
    """A JSON value as D-Bus values of `signature` (a single complete type)."""
    message = dbus.lowlevel.MethodCallMessage('a.b', '/a', 'a.b', 'a')
    message.append(value, signature=signature)
    return message.get_args_list()[0]


def guess_signature(value):
    if isinstance(value, bool):
        return 'b'
    if isinstance(value, int):
        return 'i'
    if isinstance(value, float):
        return 'd'
    if isinstance(value, str):
        return 's'
    if isinstance(value, list):
        if value and all(isinstance(v, str) for v in value):
            return 'as'
        return 'av'
    return 'a{sv}'


def to_vardict(values):
    """A JSON object as a{sv}. Values are typed by guess (string s, integer i,
    number d, bool b, list of strings as, object a{sv}) unless written as
    {"type": "<signature>", "value": ...}."""
    result = dbus.Dictionary({}, signature='sv')
    for key, value in (values or {}).items():
        if isinstance(value, dict) and set(value) == {'type', 'value'}:
            signature, value = value['type'], value['value']
        else:
            signature = guess_signature(value)
        if signature == 'a{sv}':
            converted = to_vardict(value)
        elif signature == 'av':
            converted = dbus.Array([to_variant(v) for v in value], signature='v')
        else:
            converted = typed(signature, value)
        result[key] = converted
    return result


def to_variant(value):
    return to_vardict({'v': value})['v']


# --- The call log and the script. ---------------------------------------------

class Recorder:
    def __init__(self, path):
        self.file = open(path, 'a', encoding='utf-8') if path else None

    def write(self, entry):
        if self.file:
            self.file.write(json.dumps(entry) + '\n')
            self.file.flush()


class Script:
    def __init__(self, path):
        self.path = path
        self.calls = {}

    def answer(self, interface, member, default=None):
        """The scripted answer for this call of interface.member (counted)."""
        key = (interface, member)
        index = self.calls.get(key, 0)
        self.calls[key] = index + 1
        answers = self.section(interface).get(member)
        if answers is None:
            return dict(default or {})
        if isinstance(answers, list):
            return dict(answers[min(index, len(answers) - 1)]) if answers else dict(default or {})
        return dict(answers)

    def section(self, interface):
        """Everything the script says about one interface ({} without a script)."""
        if not self.path or not os.path.exists(self.path):
            return {}
        with open(self.path, encoding='utf-8') as file:
            text = file.read()
        return (json.loads(text) if text.strip() else {}).get(interface, {})


def raise_if_error(answer):
    if 'error' in answer:
        raise dbus.exceptions.DBusException(answer.get('message', 'scripted error'), name=answer['error'])


class Services:
    """Buses, owned names and the message filter that records every call."""

    def __init__(self, recorder, script):
        self.recorder = recorder
        self.script = script
        self.buses = {}
        self.names = []           # (bus, well-known name, path prefix)
        self.watched = set()      # (interface, member) of recorded signals
        self.current = None       # the method call being dispatched

    def bus(self, kind):
        if kind not in self.buses:
            variable = 'DBUS_SESSION_BUS_ADDRESS' if kind == 'session' else 'DBUS_SYSTEM_BUS_ADDRESS'
            address = os.environ.get(variable)
            if not address:
                sys.exit(f'fake-services: {variable} is not set; start a private bus first')
            if kind == 'system' and address in REAL_SYSTEM_BUSES:
                sys.exit('fake-services: refusing to run on the machine\'s system bus')
            connection = dbus.bus.BusConnection(address)
            connection.add_message_filter(lambda c, m, kind=kind: self.on_message(kind, m))
            connection.add_signal_receiver(lambda *_: loop.quit(), signal_name='Disconnected',
                                           dbus_interface='org.freedesktop.DBus.Local',
                                           path='/org/freedesktop/DBus/Local')
            self.buses[kind] = connection
        return self.buses[kind]

    def own(self, kind, name, path_prefix):
        bus_name = dbus.service.BusName(name, self.bus(kind), do_not_queue=True)
        self.names.append((kind, name, path_prefix))
        return bus_name

    def watch_signal(self, kind, interface, member):
        self.bus(kind).add_match_string(f"type='signal',interface='{interface}',member='{member}'")
        self.watched.add((interface, member))

    def service_of(self, kind, message):
        """The fake a call is for: by the name it was sent to, else (sent to
        our unique name) by the longest matching path prefix."""
        destination = message.get_destination() or ''
        path = message.get_path() or ''
        ours = [(name, prefix) for bus_kind, name, prefix in self.names if bus_kind == kind]
        if any(name == destination for name, _ in ours):
            return destination
        matching = [(len(prefix), name) for name, prefix in ours
                    if path == prefix or path.startswith(prefix.rstrip('/') + '/')]
        return max(matching)[1] if matching else destination

    def on_message(self, kind, message):
        if isinstance(message, dbus.lowlevel.MethodCallMessage):
            self.current = message
            service = self.service_of(kind, message)
        elif isinstance(message, dbus.lowlevel.SignalMessage) and \
                (message.get_interface(), message.get_member()) in self.watched:
            service = message.get_interface()
        else:
            return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED
        entry = {'service': service, 'interface': message.get_interface(), 'member': message.get_member(),
                 'path': message.get_path(), 'sender': message.get_sender()}
        try:
            entry['args'] = [to_json(a) for a in message.get_args_list()]
        except Exception as error:  # pylint: disable=broad-except
            entry['error'] = f'arguments not recorded: {error}'
        self.recorder.write(entry)
        return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED  # the objects answer it

    def caller(self):
        return self.current.get_sender() if self.current is not None else ''


def mock_object(services, kind, name, path, interface, prefix=None, object_manager=False):
    """A dbusmock object at `path` owning `name`; calls to paths under
    `prefix` (default: `path`) are logged as that service's."""
    bus_name = services.own(kind, name, prefix or path)
    obj = DBusMockObject(bus_name, path, interface, {}, os.devnull, object_manager)
    dbusmock.mockobject.objects[path] = obj
    return obj


def retype(current, value):
    """A JSON value with the D-Bus type of the value it replaces."""
    if isinstance(current, dbus.Boolean):
        return dbus.Boolean(value)
    if isinstance(current, dbus.Struct):
        return dbus.Struct([retype(c, v) for c, v in zip(current, value)], signature=current.signature)
    if isinstance(current, dbus.Array):
        return typed('a' + current.signature, value)
    if isinstance(current, dbus.Dictionary):
        return to_vardict(value)
    return type(current)(value)


def override(obj, interface, values):
    for key, value in (values or {}).items():
        obj.Set(interface, key, retype(obj.Get(interface, key), value))


def later(delay_ms, callback):
    def run():
        callback()
        return False
    GLib.timeout_add(max(0, int(delay_ms)), run)


# --- xdg-desktop-portal: methods that answer through a Request object. -------

PORTAL_NAME = 'org.freedesktop.portal.Desktop'
PORTAL_PATH = '/org/freedesktop/portal/desktop'
REQUEST_IFACE = 'org.freedesktop.portal.Request'

# Each portal: its version, the methods that answer through a Request (their
# input signature; the options a{sv} is the last argument) with the answer
# used when the script has none, plain methods (in, out, handler) and
# properties. A new portal is one more entry here.
PORTALS = {
    'FileChooser': {
        'version': 4,
        'requests': {'OpenFile': 'ssa{sv}', 'SaveFile': 'ssa{sv}', 'SaveFiles': 'ssa{sv}'},
        'default': {'response': 1},      # nothing picked
    },
    'Email': {
        'version': 4,
        'requests': {'ComposeEmail': 'sa{sv}'},
    },
    'OpenURI': {
        'version': 4,
        'requests': {'OpenURI': 'ssa{sv}', 'OpenFile': 'sha{sv}', 'OpenDirectory': 'sha{sv}'},
    },
    'Camera': {
        'version': 1,
        'requests': {'AccessCamera': 'a{sv}'},
        # The PipeWire remote: a socket whose other end nobody serves.
        'methods': {'OpenPipeWireRemote': ('a{sv}', 'h', lambda portal, options: portal.pipewire_remote())},
        'properties': {'IsCameraPresent': dbus.Boolean(True)},
    },
}


class Portals:
    def __init__(self, services, names):
        self.services = services
        self.tokens = itertools.count(1)
        self.sockets = []
        unknown = [n for n in names if n not in PORTALS]
        if unknown:
            sys.exit(f'fake-services: no such portal: {", ".join(unknown)} (have {", ".join(PORTALS)})')
        self.main = mock_object(services, 'session', PORTAL_NAME, PORTAL_PATH, 'org.freedesktop.portal.' + names[0])
        for name in names:
            self.add(name, PORTALS[name])

    def add(self, name, portal):
        interface = 'org.freedesktop.portal.' + name
        properties = dict(portal.get('properties', {}))
        properties['version'] = dbus.UInt32(portal['version'])
        script = self.services.script.section(interface).get('properties', {})
        for key, value in script.items():
            properties[key] = to_variant(value)
        self.main.AddProperties(interface, properties)
        for member, in_sig in portal.get('requests', {}).items():
            handler = (lambda interface, member, default:
                       lambda _obj, *args: self.request(interface, member, args[-1], default))(
                           interface, member, portal.get('default', {'response': 0}))
            self.main.AddMethod(interface, member, in_sig, 'o', handler)
        for member, (in_sig, out_sig, fn) in portal.get('methods', {}).items():
            handler = (lambda interface, member, fn:
                       lambda _obj, *args: self.call(interface, member, fn, args))(interface, member, fn)
            self.main.AddMethod(interface, member, in_sig, out_sig, handler)

    def call(self, interface, member, fn, args):
        answer = self.services.script.answer(interface, member)
        raise_if_error(answer)
        if 'return' in answer:
            return answer['return']
        return fn(self, *args)

    def request(self, interface, member, options, default):
        """Answers the Request path; emits Response(code, results) on it later."""
        answer = self.services.script.answer(interface, member, default)
        raise_if_error(answer)
        caller = self.services.caller()
        sender = caller.lstrip(':').replace('.', '_')
        token = str(options.get('handle_token', f'fake{next(self.tokens)}'))
        path = f'{PORTAL_PATH}/request/{sender}/{token}'
        if path in dbusmock.get_objects():
            self.main.RemoveObject(path)
        self.main.AddObject(path, REQUEST_IFACE, {}, [('Close', '', '', lambda obj: self.close(path))])
        if answer.get('response') is not None:   # null: the dialog stays open until Close()
            code = dbus.UInt32(answer['response'])
            results = to_vardict(answer.get('results', {}))

            # Addressed to the caller, as xdg-desktop-portal sends it (libportal
            # listens without a match rule and gets nothing broadcast), then
            # broadcast for observers such as `gdbus monitor`.
            def respond():
                if path in dbusmock.get_objects():
                    if caller:
                        message = dbus.lowlevel.SignalMessage(path, REQUEST_IFACE, 'Response')
                        message.append(code, results, signature='ua{sv}')
                        message.set_destination(caller)
                        self.services.bus('session').send_message(message)
                    dbusmock.get_object(path).EmitSignal(REQUEST_IFACE, 'Response', 'ua{sv}', [code, results])
                    self.main.RemoveObject(path)
            later(answer.get('delay_ms', 20), respond)
        return dbus.ObjectPath(path)

    def close(self, path):
        if path in dbusmock.get_objects():
            self.main.RemoveObject(path)

    def pipewire_remote(self):
        import socket
        ours, theirs = socket.socketpair()
        self.sockets.append(ours)
        return dbus.types.UnixFd(theirs.detach())


# --- Notification daemon: dbusmock's template, Notify answered by script. ----

NOTIFY_IFACE = 'org.freedesktop.Notifications'


def start_notifications(services):
    mock = mock_object(services, 'session', 'org.freedesktop.Notifications',
                       '/org/freedesktop/Notifications', NOTIFY_IFACE)
    mock.AddTemplate('notification_daemon', {})

    def notify(obj, _app, replaces_id, *_rest):
        answer = services.script.answer(NOTIFY_IFACE, 'Notify')
        raise_if_error(answer)
        if 'return' in answer:
            nid = int(answer['return'])
        elif replaces_id:
            nid = int(replaces_id)
        else:
            nid = obj.next_id
            obj.next_id += 1
        nid = dbus.UInt32(nid)
        # The user clicks an action, or the notification closes (reason code).
        if 'action' in answer:
            later(answer.get('delay_ms', 20),
                  lambda: obj.EmitSignal(NOTIFY_IFACE, 'ActionInvoked', 'us', [nid, answer['action']]))
        if 'closed' in answer:
            later(answer.get('delay_ms', 20) + 1,
                  lambda: obj.EmitSignal(NOTIFY_IFACE, 'NotificationClosed', 'uu', [nid, dbus.UInt32(answer['closed'])]))
        return nid
    mock.AddMethod(NOTIFY_IFACE, 'Notify', 'susssasa{sv}i', 'u', notify)


# --- NetworkManager: dbusmock's template plus the primary connection. --------

NM_IFACE = 'org.freedesktop.NetworkManager'
NM_DEVICE_TYPES = {'802-3-ethernet': 1, '802-11-wireless': 2, 'gsm': 8, 'cdma': 8, 'bluetooth': 5}


def start_network_manager(services):
    """The script's "org.freedesktop.NetworkManager" section may set
    "properties" of the manager (State, Connectivity, Metered, ...) and
    "primary": a connection type (802-3-ethernet, 802-11-wireless, gsm, ...)
    that becomes the active primary connection, or null for none."""
    mock = mock_object(services, 'system', 'org.freedesktop.NetworkManager', '/org/freedesktop',
                       dbusmock.mockobject.OBJECT_MANAGER_IFACE)
    mock.AddTemplate('networkmanager', {})
    manager = dbusmock.get_object('/org/freedesktop/NetworkManager')
    section = services.script.section(NM_IFACE)
    primary = section.get('primary', '802-3-ethernet')
    manager.AddProperties(NM_IFACE, {'PrimaryConnection': dbus.ObjectPath('/'), 'PrimaryConnectionType': '',
                                     'Metered': dbus.UInt32(0)})
    if primary:
        if primary not in NM_DEVICE_TYPES:
            sys.exit(f'fake-services: unknown primary connection type {primary}')
        device = mock.AddEthernetDevice('primary0', 'primary0', 100)
        dbusmock.get_object(device).Set('org.freedesktop.NetworkManager.Device', 'DeviceType',
                                        dbus.UInt32(NM_DEVICE_TYPES[primary]))
        connection = mock.SettingsAddConnection(dbus.Dictionary({'connection': dbus.Dictionary(
            {'id': primary, 'type': primary}, signature='sv')}, signature='sa{sv}'))
        active = mock.AddActiveConnection([device], connection, '/', 'primary', dbus.UInt32(2))
        manager.Set(NM_IFACE, 'PrimaryConnection', dbus.ObjectPath(active))
        manager.Set(NM_IFACE, 'PrimaryConnectionType', primary)
    else:
        manager.Set(NM_IFACE, 'State', dbus.UInt32(20))
        manager.Set(NM_IFACE, 'Connectivity', dbus.UInt32(1))
    override(manager, NM_IFACE, section.get('properties'))


# --- ModemManager: modems with their 3GPP registration and SIM. --------------

MM = 'org.freedesktop.ModemManager1'
MM_PATH = '/org/freedesktop/ModemManager1'
MM_DEFAULT_MODEM = {
    'Modem': {'State': dbus.Int32(11),                       # connected
              'SignalQuality': dbus.Struct((dbus.UInt32(75), dbus.Boolean(True)), signature='ub'),
              'AccessTechnologies': dbus.UInt32(1 << 14),     # LTE
              'Manufacturer': dbus.String('Halvane'), 'Model': dbus.String('Test modem'),
              'EquipmentIdentifier': dbus.String('350000000000001'),
              'OwnNumbers': dbus.Array(['+15550100'], signature='s'),
              'PrimaryPort': dbus.String('wwan0')},
    'Modem.Modem3gpp': {'OperatorName': dbus.String('Test Operator'), 'OperatorCode': dbus.String('00101'),
                        'RegistrationState': dbus.UInt32(1),  # home
                        'Imei': dbus.String('350000000000001')},
    'Sim': {'OperatorName': dbus.String('Test Operator'), 'OperatorIdentifier': dbus.String('00101'),
            'Imsi': dbus.String('001010000000001'), 'SimIdentifier': dbus.String('8900100000000000001')},
}


def start_modem_manager(services):
    """The script's "org.freedesktop.ModemManager1" section may give "modems":
    a list of {"Modem": {...}, "Modem.Modem3gpp": {...}, "Sim": {...}}
    overriding the one default modem's properties ([] for no modem)."""
    mock = mock_object(services, 'system', MM, MM_PATH, MM, object_manager=True)
    mock.AddMethods(MM, [('ScanDevices', '', '', ''), ('SetLogging', 's', '', '')])
    modems = services.script.section(MM).get('modems', [{}])
    for index, modem in enumerate(modems):
        path, sim = f'{MM_PATH}/Modem/{index}', f'{MM_PATH}/SIM/{index}'
        mock.AddObject(sim, MM + '.Sim', dict(MM_DEFAULT_MODEM['Sim']), [])
        override(dbusmock.get_object(sim), MM + '.Sim', modem.get('Sim'))
        mock.AddObject(path, MM + '.Modem', dict(MM_DEFAULT_MODEM['Modem'], Sim=dbus.ObjectPath(sim)), [])
        obj = dbusmock.get_object(path)
        obj.AddProperties(MM + '.Modem.Modem3gpp', dict(MM_DEFAULT_MODEM['Modem.Modem3gpp']))
        for interface in ('Modem', 'Modem.Modem3gpp'):
            override(obj, f'{MM}.{interface}', modem.get(interface))


# --- GeoClue: clients that start and receive locations. ----------------------

GEOCLUE = 'org.freedesktop.GeoClue2'
GEOCLUE_CLIENT = GEOCLUE + '.Client'
UNKNOWN_ALTITUDE = -1.7976931348623157e+308


def start_geoclue(services):
    """Manager.GetClient/CreateClient make a client; its Start (answer
    scriptable under "org.freedesktop.GeoClue2.Client") publishes the
    script's "org.freedesktop.GeoClue2" "locations" one after another
    ("interval_ms" apart, default 20) as Location objects and LocationUpdated
    signals, until Stop."""
    manager = mock_object(services, 'system', GEOCLUE, '/org/freedesktop/GeoClue2/Manager', GEOCLUE + '.Manager',
                          prefix='/org/freedesktop/GeoClue2')
    manager.AddProperties(GEOCLUE + '.Manager', {'InUse': False, 'AvailableAccuracyLevel': dbus.UInt32(8)})
    numbers = itertools.count(1)

    def publish(client, generation, location):
        if not client.Get(GEOCLUE_CLIENT, 'Active') or client.generation != generation:
            return
        path = f'/org/freedesktop/GeoClue2/Location/{next(numbers)}'
        props = {'Latitude': 0.0, 'Longitude': 0.0, 'Accuracy': 10.0, 'Altitude': UNKNOWN_ALTITUDE,
                 'Speed': -1.0, 'Heading': -1.0, 'Description': ''}
        props.update({k: location[k] for k in props if k in location})
        props = {k: (dbus.String(v) if k == 'Description' else dbus.Double(v)) for k, v in props.items()}
        seconds = float(location.get('Timestamp', GLib.get_real_time() / 1e6))
        props['Timestamp'] = dbus.Struct((dbus.UInt64(int(seconds)), dbus.UInt64(int(seconds % 1 * 1e6))),
                                         signature='tt')
        manager.AddObject(path, GEOCLUE + '.Location', props, [])
        old = client.Get(GEOCLUE_CLIENT, 'Location')
        client.Set(GEOCLUE_CLIENT, 'Location', dbus.ObjectPath(path))
        client.EmitSignal(GEOCLUE_CLIENT, 'LocationUpdated', 'oo', [old, dbus.ObjectPath(path)])

    def start(client):
        answer = services.script.answer(GEOCLUE_CLIENT, 'Start')
        raise_if_error(answer)
        client.generation += 1
        client.Set(GEOCLUE_CLIENT, 'Active', dbus.Boolean(True))
        section = services.script.section(GEOCLUE)
        interval = section.get('interval_ms', 20)
        locations = section.get('locations', [{'Latitude': 52.52, 'Longitude': 13.405, 'Accuracy': 25.0}])
        for index, location in enumerate(locations):
            later(interval * (index + 1),
                  lambda location=location, generation=client.generation: publish(client, generation, location))

    def stop(client):
        client.Set(GEOCLUE_CLIENT, 'Active', dbus.Boolean(False))

    def create_client(_manager):
        path = f'/org/freedesktop/GeoClue2/Client/{next(numbers)}'
        manager.AddObject(path, GEOCLUE_CLIENT, {
            'Location': dbus.ObjectPath('/'), 'DistanceThreshold': dbus.UInt32(0), 'TimeThreshold': dbus.UInt32(0),
            'DesktopId': '', 'RequestedAccuracyLevel': dbus.UInt32(0), 'Active': False,
        }, [('Start', '', '', start), ('Stop', '', '', stop)])
        dbusmock.get_object(path).generation = 0
        return dbus.ObjectPath(path)

    manager.AddMethods(GEOCLUE + '.Manager', [
        ('GetClient', '', 'o', create_client), ('CreateClient', '', 'o', create_client),
        ('DeleteClient', 'o', '', lambda _m, path: manager.RemoveObject(str(path))),
    ])


# --- feedbackd: haptic/sound/LED feedback for events. ------------------------

FEEDBACK_IFACE = 'org.sigxcpu.Feedback'


def start_feedback(services):
    """TriggerFeedback answers an id; the feedback ends (FeedbackEnded, reason
    0) after a moment unless it loops (timeout 0) until EndFeedback (reason 1)."""
    mock = mock_object(services, 'session', 'org.sigxcpu.Feedback', '/org/sigxcpu/Feedback', FEEDBACK_IFACE)
    mock.AddProperties(FEEDBACK_IFACE, {'Profile': 'full'})
    ids = itertools.count(1)
    running = set()

    def end(nid, reason):
        if nid in running:
            running.discard(nid)
            mock.EmitSignal(FEEDBACK_IFACE, 'FeedbackEnded', 'uu', [dbus.UInt32(nid), dbus.UInt32(reason)])

    def trigger(_obj, _app_id, _event, _hints, timeout):
        answer = services.script.answer(FEEDBACK_IFACE, 'TriggerFeedback')
        raise_if_error(answer)
        nid = int(answer.get('return', next(ids)))
        running.add(nid)
        if timeout != 0:
            later(answer.get('delay_ms', 20), lambda: end(nid, 0))
        return dbus.UInt32(nid)

    def end_feedback(_obj, nid):
        end(int(nid), 1)
    mock.AddMethod(FEEDBACK_IFACE, 'TriggerFeedback', 'ssa{sv}i', 'u', trigger)
    mock.AddMethod(FEEDBACK_IFACE, 'EndFeedback', 'u', '', end_feedback)


# --- Launcher entry: apps emit com.canonical.Unity.LauncherEntry.Update. -----

def start_launcher_recorder(services):
    services.watch_signal('session', 'com.canonical.Unity.LauncherEntry', 'Update')


# --- Program. ------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description='Fake desktop services on private D-Bus buses.')
    parser.add_argument('--log', help='append one JSON line per received call or watched signal')
    parser.add_argument('--script', help='JSON file of scripted answers (read on every call)')
    parser.add_argument('--portal', default='', help='comma-separated portals: ' + ','.join(PORTALS))
    parser.add_argument('--notifications', action='store_true', help='org.freedesktop.Notifications')
    parser.add_argument('--network-manager', action='store_true', help='NetworkManager (system bus)')
    parser.add_argument('--modem-manager', action='store_true', help='ModemManager (system bus)')
    parser.add_argument('--geoclue', action='store_true', help='GeoClue (system bus)')
    parser.add_argument('--feedback', action='store_true', help='feedbackd (org.sigxcpu.Feedback)')
    parser.add_argument('--launcher-recorder', action='store_true',
                        help='record com.canonical.Unity.LauncherEntry.Update signals')
    args = parser.parse_args()

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    services = Services(Recorder(args.log), Script(args.script))
    portals = [p for p in args.portal.split(',') if p]
    if portals:
        services.portals = Portals(services, portals)
    if args.notifications:
        start_notifications(services)
    if args.network_manager:
        start_network_manager(services)
    if args.modem_manager:
        start_modem_manager(services)
    if args.geoclue:
        start_geoclue(services)
    if args.feedback:
        start_feedback(services)
    if args.launcher_recorder:
        start_launcher_recorder(services)
    if not services.buses:
        sys.exit('fake-services: nothing to start (see --help)')

    for number in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_HIGH, number, lambda: loop.quit() or False)
    print('READY', flush=True)
    loop.run()


loop = GLib.MainLoop()

if __name__ == '__main__':
    main()

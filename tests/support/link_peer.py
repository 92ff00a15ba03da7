"""The link's datagram, and the scripted peers that speak it: a client of a server, and a socket on
the server's port that records what a client sends. Every test that speaks the link uses these, so
that the datagram's layout is written down once. It needs nothing but Python's standard library:
a test may copy it to a machine of its own (a container) and run a client there."""

import queue
import socket
import struct
import threading
import time

CONNECT_REQUEST, CONNECT_REPLY, PING, DISCONNECT = 1000, 1001, 1002, 1003
# A client's request goes to no one yet (-2) from no one yet (-1).
TO_SERVER, NO_NUMBER = -2, -1
SERVER_PORT = 7531
# Six little-endian 16-bit fields, as a little-endian machine holds them.
LAYOUT = struct.Struct("<hhh")
# Generous: a guard against hangs on a busy machine, never a measure.
GUARD_S = 60


def datagram(kind, recipient, sender):
    return LAYOUT.pack(kind, recipient, sender)


def fields(data):
    """(kind, recipient, sender) of a datagram of the link's size."""
    assert len(data) == LAYOUT.size, data.hex(" ")
    return LAYOUT.unpack(data)


def request():
    return datagram(CONNECT_REQUEST, TO_SERVER, NO_NUMBER)


def reply(number):
    return datagram(CONNECT_REPLY, number, NO_NUMBER)


def ping(number):
    return datagram(PING, TO_SERVER, number)


def disconnect(number):
    return datagram(DISCONNECT, TO_SERVER, number)


def reply_number(data):
    """The number that a connect reply offers."""
    kind, recipient, _ = fields(data)
    assert kind == CONNECT_REPLY, data.hex(" ")
    return recipient


class Client:
    """A scripted client of a server at `server` (address, port), on a port of its own of
    `address`."""

    def __init__(self, server, address="127.0.0.1", timeout=GUARD_S):
        self.server = server
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.bind((address, 0))
        self.socket.settimeout(timeout)
        self.timeout = timeout
        self.port = self.socket.getsockname()[1]
        self.endpoint = f"{address}:{self.port}"
        self.number = None

    def send(self, data):
        self.socket.sendto(data, self.server)

    def receive(self):
        data, source = self.socket.recvfrom(65536)
        assert source == self.server, source
        return data

    def pending(self):
        """The datagrams already waiting for this client."""
        self.socket.setblocking(False)
        waiting = []
        try:
            while True:
                waiting.append(self.socket.recv(65536))
        except BlockingIOError:
            pass
        self.socket.settimeout(self.timeout)
        return waiting

    def connect(self):
        self.send(request())
        self.number = reply_number(self.receive())
        return self.number

    def ping(self):
        self.send(ping(self.number))

    def join(self):
        """Connects and pings, as a client does, so that the offered number is held."""
        if self.connect() != -1:
            self.ping()
            assert self.receive() == ping(self.number)
        return self.number

    def disconnect(self):
        self.send(disconnect(self.number))

    def close(self):
        self.socket.close()


class ScriptedServer:
    """A socket on the server's port that records every datagram with when it came, and answers
    only as the test tells it to."""

    def __init__(self, address="127.0.0.1", port=SERVER_PORT):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.bind((address, port))
        # A reader blocked in recvfrom would keep the port past close: it looks up now and then.
        self.socket.settimeout(0.1)
        self.received = queue.Queue()
        self.closing = threading.Event()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while not self.closing.is_set():
            try:
                data, sender = self.socket.recvfrom(65536)
            except socket.timeout:
                continue
            self.received.put((time.monotonic(), data, sender))

    def next(self, timeout=GUARD_S):
        """(arrival time, bytes, sender) of the next datagram; AssertionError if none comes."""
        try:
            return self.received.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError("no datagram came from the client") from None

    def send(self, data, to):
        self.socket.sendto(data, to)
        return time.monotonic()

    def close(self):
        self.closing.set()
        self.reader.join()
        self.socket.close()


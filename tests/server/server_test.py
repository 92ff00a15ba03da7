#!/usr/bin/env python3
"""Tests of the real ombrix-server, driven over loopback by scripted clients.

Usage: server_test.py PATH_TO_OMBRIX_SERVER [unittest arguments]
"""
import os
import queue
import re
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SERVER = None
GUARD_S = 10  # against hangs only; nothing here is timed

CONNECT_REQUEST, CONNECT_REPLY, PING, DISCONNECT = 1000, 1001, 1002, 1003


def datagram(kind, recipient, sender):
    return struct.pack("<hhh", kind, recipient, sender)


def reply_number(data):
    kind, recipient = struct.unpack_from("<hh", data)
    assert kind == CONNECT_REPLY, data.hex(" ")
    assert len(data) == 6, data.hex(" ")
    return recipient


class Server:
    def __init__(self, *options, port=0, state=None):
        environment = dict(os.environ)
        if state is not None:
            environment["STATE_DIRECTORY"] = state
        self.process = subprocess.Popen([SERVER, "--port", str(port), *options],
                                        stderr=subprocess.PIPE, text=True, env=environment)
        self.lines = queue.Queue()
        self.log = []
        threading.Thread(target=self._read, daemon=True).start()
        first = self.next_line()
        found = re.match(r"ombrix-server: listening on 127\.0\.0\.1:(\d+) ", first)
        assert found, first
        self.port = int(found.group(1))

    def _read(self):
        for line in self.process.stderr:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def next_line(self):
        line = self.lines.get(timeout=GUARD_S)
        assert line is not None, "the server's log ended"
        self.log.append(line)
        return line

    def await_line(self, pattern):
        """The match of the next log line that matches `pattern`."""
        while True:
            found = re.search(pattern, self.next_line())
            if found:
                return found

    def stop(self, sig=signal.SIGTERM):
        """Stops the server; returns its exit code and every log line not yet read."""
        self.process.send_signal(sig)
        code = self.process.wait(timeout=GUARD_S)
        rest = []
        while True:
            line = self.lines.get(timeout=GUARD_S)
            if line is None:
                return code, rest
            rest.append(line)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.process.stderr.close()


class Client:
    def __init__(self, server, address="127.0.0.1"):
        self.server = server
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.bind((address, 0))
        self.socket.settimeout(GUARD_S)
        self.port = self.socket.getsockname()[1]
        self.endpoint = f"{address}:{self.port}"
        self.number = None

    def send(self, data):
        self.socket.sendto(data, ("127.0.0.1", self.server.port))

    def receive(self):
        data, source = self.socket.recvfrom(65536)
        assert source == ("127.0.0.1", self.server.port), source
        return data

    def connect(self):
        self.send(datagram(CONNECT_REQUEST, -2, -1))
        self.number = reply_number(self.receive())
        return self.number

    def ping(self):
        self.send(datagram(PING, -2, self.number))

    def join(self):
        """Connects and pings, as a client does, so that the offered number is held."""
        if self.connect() != -1:
            self.ping()
            assert self.receive() == datagram(PING, -2, self.number)
        return self.number

    def disconnect(self):
        self.send(datagram(DISCONNECT, -2, self.number))

    def close(self):
        self.socket.close()


class ServerTest(unittest.TestCase):
    def start(self, *options, **where):
        server = Server(*options, **where)
        self.addCleanup(server.kill)
        return server

    def client(self, server, address="127.0.0.1"):
        client = Client(server, address)
        self.addCleanup(client.close)
        return client

    def assert_next_is_reply(self, client, number):
        """The client's next datagram is the reply to a fresh request, so nothing came before."""
        self.assertEqual(client.connect(), number)

    def test_an_offer_is_held_once_a_ping_brings_it_back(self):
        server = self.start()
        a, b, c = (self.client(server) for _ in range(3))
        offers = [a.connect(), b.connect(), c.connect()]
        self.assertEqual(len(set(offers)), 3, offers)
        self.assertNotIn(-1, offers)
        # Held from the ping that carries it: the log tells of it then, and the echo follows.
        for client in (c, a):
            client.ping()
            self.assertEqual(client.receive(), datagram(PING, -2, client.number))
            server.await_line(rf" connect client {client.number} {client.endpoint}$")
        # A repeated request means the reply was lost: the same number again.
        self.assertEqual(a.connect(), offers[0])
        server.await_line(rf" connect client {a.number} {a.endpoint} \(again\)$")
        a.disconnect()
        server.await_line(rf" disconnect client {a.number} {a.endpoint}$")
        b.join()
        server.await_line(rf" connect client {b.number} {b.endpoint}$")
        # An endpoint is offered the same number again once it is free.
        self.assertEqual(a.join(), offers[0])
        # One that leaves before its first ping gives its offer back.
        leaving = self.client(server)
        leaving.connect()
        leaving.disconnect()
        server.await_line(rf" disconnect client {leaving.number} {leaving.endpoint}$")
        code, rest = server.stop()
        self.assertEqual(code, 0)
        self.assertRegex(rest[-1], r" 6 connects \(1 again, 0 back\), 4 offers taken, .* "
                                   r"2 disconnects, .* 3 clients left$")

    def test_a_newcomer_connects_while_forged_sources_refresh_their_connects(self):
        server = self.start("--max-clients", "64")
        # Many more sources than places, each asking again and never pinging.
        sources = [self.client(server, f"127.0.{1 + i // 250}.{1 + i % 250}") for i in range(400)]
        for _ in range(3):
            for source in sources:
                source.send(datagram(CONNECT_REQUEST, -2, -1))
            newcomer = self.client(server, "127.0.9.9")
            self.assertNotEqual(newcomer.join(), -1)
            newcomer.disconnect()
        holder = self.client(server, "127.0.9.10")
        self.assertNotEqual(holder.join(), -1)
        code, rest = server.stop()
        self.assertEqual(code, 0)
        self.assertRegex(rest[-1], r", 0 refused .* 1 clients left$")

    def test_a_restarted_server_takes_its_pinging_clients_back(self):
        state = tempfile.TemporaryDirectory()
        self.addCleanup(state.cleanup)
        first = self.start(state=state.name)
        clients = [self.client(first, address) for address in ("127.0.0.1", "127.0.0.2")]
        for client in clients:
            client.join()
        self.assertEqual(os.stat(os.path.join(state.name, "key")).st_mode & 0o777, 0o600)
        first.process.kill()
        first.process.wait()
        # The same port, as a service gets it; each client's next ping is echoed and held.
        again = self.start(port=first.port, state=state.name)
        for client in clients:
            client.ping()
            self.assertEqual(client.receive(), datagram(PING, -2, client.number))
            again.await_line(rf" connect client {client.number} {client.endpoint} \(back\)$")
        # A sender that never received a number holds none with a ping.
        stranger = self.client(again, "127.0.0.3")
        stranger.send(datagram(PING, -2, clients[0].number))
        stranger.receive()
        code, rest = again.stop()
        self.assertEqual(code, 0)
        self.assertRegex(rest[-1], r" 0 connects \(0 again, 2 back\), .* 2 clients left$")

        # Another state directory is another key: the numbers prove nothing there.
        other = tempfile.TemporaryDirectory()
        self.addCleanup(other.cleanup)
        elsewhere = self.start(state=other.name)
        for client in clients:
            client.server = elsewhere
            client.ping()
            client.receive()
        code, rest = elsewhere.stop()
        self.assertRegex(rest[-1], r" 0 connects \(0 again, 0 back\), .* 0 clients left$")

    def test_a_full_table_answers_minus_one(self):
        server = self.start("--max-clients", "2")
        a, b, c = (self.client(server) for _ in range(3))
        a.join()
        b.join()
        c.send(datagram(CONNECT_REQUEST, -2, -1))
        refused = c.receive()
        self.assertEqual(refused[:4], bytes([0xE9, 0x03, 0xFF, 0xFF]))
        server.await_line(rf" refuse client -1 {c.endpoint} \(table full\)$")
        a.disconnect()
        self.assertNotEqual(c.join(), -1)

    def test_echoes_go_back_only_to_the_client_that_pinged(self):
        server = self.start()
        a, b = self.client(server), self.client(server)
        a.join()
        b.join()
        a.ping()
        self.assertEqual(a.receive(), datagram(PING, -2, a.number))
        b.ping()
        self.assertEqual(b.receive(), datagram(PING, -2, b.number))

    def test_senders_without_a_number_are_echoed_and_cannot_free_a_number(self):
        server = self.start()
        holder = self.client(server)
        holder.join()
        for address in ("127.0.0.1", "127.0.0.2"):
            stranger = self.client(server, address)
            stranger.send(datagram(PING, -2, holder.number))
            # The echo goes to the stranger, as it came, and to no one else.
            self.assertEqual(stranger.receive(), datagram(PING, -2, holder.number))
            # Nor can a stranger free another client's number.
            stranger.send(datagram(DISCONNECT, -2, holder.number))
            # The next datagram the stranger gets is the reply to its own request.
            self.assertNotEqual(stranger.join(), -1)
            stranger.disconnect()
        holder.ping()
        self.assertEqual(holder.receive(), datagram(PING, -2, holder.number))
        code, rest = server.stop()
        self.assertEqual(code, 0)
        self.assertRegex(rest[-1], r" 4 from unknown senders \(2 echoed, 0 over the rate\), ")

    def test_a_client_silent_past_the_timeout_is_still_echoed(self):
        server = self.start("--timeout", "1")
        lapsed, other = self.client(server), self.client(server)
        number = lapsed.join()
        server.await_line(rf" timeout client {number} {lapsed.endpoint} ")
        # Its ping shows it received its number: it holds it again.
        lapsed.ping()
        self.assertEqual(lapsed.receive(), datagram(PING, -2, number))
        server.await_line(rf" connect client {number} {lapsed.endpoint} \(back\)$")
        other.join()
        # Twice, and it holds the number once: a second request gets it as held.
        server.await_line(rf" timeout client {number} {lapsed.endpoint} ")
        lapsed.ping()
        self.assertEqual(lapsed.receive(), datagram(PING, -2, number))
        server.await_line(rf" connect client {number} {lapsed.endpoint} \(back\)$")
        self.assertEqual(lapsed.connect(), number)
        server.await_line(rf" connect client {number} {lapsed.endpoint} \(again\)$")
        code, rest = server.stop()
        self.assertEqual(code, 0)
        self.assertRegex(rest[-1], r" 2 connects \(1 again, 2 back\), 2 offers taken, .* "
                                   r"1 clients left$")

    def test_echoes_to_senders_without_a_number_are_limited_per_address(self):
        pings = 40
        for rate in (0, 3):
            server = self.start("--unknown-echo-rate", str(rate))
            echoed = 0
            for address in ("127.0.0.1", "127.0.0.2"):
                stranger = self.client(server, address)
                started = time.monotonic()
                for _ in range(pings):
                    stranger.send(datagram(PING, -2, 7))
                # The reply to a request sent after the pings comes after every echo of them.
                stranger.send(datagram(CONNECT_REQUEST, -2, -1))
                echoes = 0
                while (data := stranger.receive())[:2] != datagram(CONNECT_REPLY, 0, 0)[:2]:
                    self.assertEqual(data, datagram(PING, -2, 7))
                    echoes += 1
                elapsed = time.monotonic() - started
                # A full bucket holds one second's worth and refills at the rate.
                self.assertLessEqual(echoes, rate * (1 + elapsed), (rate, address))
                if rate > 0:
                    self.assertGreaterEqual(echoes, 1, (rate, address))
                echoed += echoes
            code, rest = server.stop()
            self.assertEqual(code, 0)
            self.assertRegex(rest[-1], rf" {2 * pings} from unknown senders \({echoed} echoed, "
                                       rf"{2 * pings - echoed} over the rate\), ")

    def test_one_address_holds_at_most_its_cap_of_numbers(self):
        server = self.start("--max-per-address", "3")
        clients = [self.client(server) for _ in range(5)]
        numbers = [c.join() for c in clients]
        self.assertNotIn(-1, numbers[:3])
        self.assertEqual(numbers[3:], [-1, -1])
        self.assertNotEqual(self.client(server, "127.0.0.2").join(), -1)
        clients[1].disconnect()
        self.assertNotEqual(clients[3].join(), -1)
        code, rest = server.stop()
        self.assertEqual(code, 0)
        # Refusals at the cap are counted, not logged one by one.
        self.assertFalse([line for line in server.log + rest if " refuse " in line])
        self.assertRegex(rest[-1], r" 2 refused \(2 at the address cap\), ")

    def test_many_ports_of_one_address_cannot_fill_the_table(self):
        server = self.start("--max-clients", "64", "--connect-rate", "100000")
        holder = self.client(server)
        holder.join()
        numbers = []
        for _ in range(200):
            flooder = self.client(server, "127.0.0.3")
            for _ in range(4):
                flooder.send(datagram(CONNECT_REQUEST, -2, -1))
            for _ in range(4):
                reply_number(flooder.receive())
            numbers.append(flooder.join())
        held = [n for n in numbers if n != -1]
        self.assertEqual(len(held), 16, numbers)
        self.assertEqual(len(set(held)), 16, held)
        self.assertNotEqual(self.client(server, "127.0.0.2").join(), -1)
        holder.ping()
        self.assertEqual(holder.receive(), datagram(PING, -2, holder.number))
        code, rest = server.stop()
        self.assertEqual(code, 0)
        self.assertRegex(rest[-1], r" 920 refused \(920 at the address cap\), .* 18 clients left$")

    def test_repeated_connects_beyond_the_rate_are_dropped_and_first_ones_answered(self):
        server = self.start("--connect-rate", "2", "--max-per-address", "100")
        started = time.monotonic()
        asker = self.client(server)
        for _ in range(30):
            asker.send(datagram(CONNECT_REQUEST, -2, -1))
        # Every endpoint's first request is answered, whatever its address asked before.
        newcomers = [self.client(server) for _ in range(30)]
        self.assertNotIn(-1, [newcomer.connect() for newcomer in newcomers])
        elapsed = time.monotonic() - started
        answered = []
        asker.socket.setblocking(False)
        try:
            while True:
                answered.append(reply_number(asker.socket.recv(64)))
        except BlockingIOError:
            pass
        # The first, and the repeats that the bucket allowed.
        self.assertGreaterEqual(len(answered), 1)
        self.assertLessEqual(len(answered), 1 + 2 * (1 + elapsed))
        self.assertEqual(len(set(answered)), 1, answered)
        # Half a second later the bucket holds a token again.
        time.sleep(0.6)
        asker.socket.setblocking(True)
        self.assertEqual(asker.connect(), answered[0])
        code, rest = server.stop()
        self.assertEqual(code, 0)
        self.assertRegex(rest[-1], rf" {30 - len(answered)} connects over the rate, ")

    def test_malformed_datagrams_are_dropped_and_counted(self):
        server = self.start()
        client = self.client(server)
        client.connect()
        malformed = [
            b"",
            datagram(PING, -2, client.number)[:5],
            datagram(PING, -2, client.number) + b"\0",
            datagram(CONNECT_REQUEST, -2, -1)[:2],
            datagram(CONNECT_REQUEST, -2, -1) + bytes(4090),
            datagram(CONNECT_REQUEST, -2, -1) + bytes(60000),
            datagram(CONNECT_REPLY, 0, -1),
            # A client's request is always to -2 from -1.
            datagram(CONNECT_REQUEST, 0, -1),
            datagram(CONNECT_REQUEST, -2, 0),
            datagram(CONNECT_REQUEST, -1, -2),
            datagram(CONNECT_REQUEST, -2, client.number),
            datagram(0, -2, client.number),
            datagram(-1, -2, client.number),
            struct.pack(">hhh", PING, -2, client.number),
        ]
        for data in malformed:
            client.send(data)
        client.ping()
        self.assertEqual(client.receive(), datagram(PING, -2, client.number))
        code, rest = server.stop()
        self.assertEqual(code, 0)
        self.assertRegex(rest[-1], rf" {len(malformed)} malformed, ")

    def test_a_silent_client_is_timed_out_and_an_active_one_kept(self):
        server = self.start("--timeout", "1")
        silent, active = self.client(server), self.client(server)
        silent.join()
        active.join()
        give_up = time.monotonic() + GUARD_S
        timeouts = []
        while time.monotonic() < give_up and not timeouts:
            active.ping()
            active.receive()
            time.sleep(0.05)
            while not server.lines.empty():
                line = server.next_line()
                if " timeout client " in line:
                    timeouts.append(line)
        self.assertEqual(len(timeouts), 1, timeouts)
        self.assertRegex(timeouts[0],
                         rf" timeout client {silent.number} {silent.endpoint} \(silent [\d.]+ s\)$")

        silent.ping()
        self.assertEqual(silent.receive(), datagram(PING, -2, silent.number))
        self.assert_next_is_reply(silent, silent.number)
        self.assert_next_is_reply(active, active.number)

    def test_delayed_echoes_arrive_at_their_sender(self):
        server = self.start("--echo-delay-ms", "30")
        a, b = self.client(server), self.client(server)
        a.connect()
        b.join()
        for _ in range(3):
            a.ping()
            b.ping()
        for client in (a, b):
            for _ in range(3):
                self.assertEqual(client.receive(), datagram(PING, -2, client.number))

    def test_stops_cleanly_on_sigint_and_sigterm_with_a_summary(self):
        for sig, name in ((signal.SIGINT, "SIGINT"), (signal.SIGTERM, "SIGTERM")):
            server = self.start()
            client = self.client(server)
            client.join()
            code, rest = server.stop(sig)
            self.assertEqual(code, 0)
            self.assertRegex(
                rest[-1],
                rf"^ombrix-server: stopped by {name} after [\d.]+ s: 1 connects \(0 again, 0 back\), "
                r"1 offers taken, 0 refused \(0 at the address cap\), 0 connects over the rate, 0 disconnects, "
                r"0 timeouts, 1 echoes, 0 not sent, 0 from unknown senders \(0 echoed, 0 over "
                r"the rate\), 0 malformed, 1 clients left$")

    def test_quiet_leaves_out_client_lines_and_verbose_adds_pings(self):
        verbose = ["connect", "ping", "ping", "disconnect"]
        for option, expected in (("--quiet", []), ("--verbose", verbose)):
            server = self.start(option)
            client = self.client(server)
            client.join()
            client.ping()
            client.receive()
            client.disconnect()
            # The answer to a new request shows that the disconnect before it has been handled;
            # an offer is not logged.
            self.assert_next_is_reply(client, client.number)
            code, rest = server.stop()
            self.assertEqual(code, 0)
            events = [re.match(r"[\d:.]+ (\w+) client", line).group(1)
                      for line in server.log[1:] + rest[:-1]]
            self.assertEqual(events, expected, option)

    def test_help_and_unusable_options(self):
        shown = subprocess.run([SERVER, "--help"], capture_output=True, text=True, timeout=GUARD_S)
        self.assertEqual(shown.returncode, 0)
        for option in ("--bind", "--port", "--max-clients", "--max-per-address", "--connect-rate",
                       "--unknown-echo-rate", "--timeout", "--echo-delay-ms", "--quiet",
                       "--verbose", "--metrics", "--config", "--version"):
            self.assertIn(option, shown.stdout)
        for arguments, code in ((["--port", "70000"], 2), (["--max-clients", "0"], 2),
                                (["--timeout", "-1"], 2), (["--echo-delay-ms", "x"], 2),
                                (["--bogus"], 2), (["--port"], 2), (["--quiet=1"], 2),
                                (["--max-per-address", "0"], 2), (["--connect-rate", "0"], 2),
                                (["--unknown-echo-rate", "-1"], 2),
                                (["--bind", "not-an-address", "--port", "0"], 2),
                                (["--metrics", "localhost:9531", "--port", "0"], 2),
                                (["--metrics", "127.0.0.1", "--port", "0"], 2),
                                (["--metrics", "127.0.0.1:70000", "--port", "0"], 2)):
            run = subprocess.run([SERVER, *arguments], capture_output=True, text=True,
                                 timeout=GUARD_S)
            self.assertEqual(run.returncode, code, arguments)
            self.assertIn("ombrix-server: ", run.stderr)
        # A host name is not taken, and the message says what is.
        named = subprocess.run([SERVER, "--bind", "localhost", "--port", "0"], capture_output=True,
                               text=True, timeout=GUARD_S)
        self.assertEqual(named.returncode, 2)
        self.assertIn("--bind takes an IPv4 address", named.stderr)
        self.assertIn("not a host name: localhost", named.stderr)


if __name__ == "__main__":
    SERVER = sys.argv.pop(1)
    unittest.main()

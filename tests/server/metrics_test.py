#!/usr/bin/env python3
"""Tests of the real ombrix-server's metrics endpoint, and of what it tells systemd, driven over
loopback by scripted clients and a scripted scraper.

Usage: metrics_test.py PATH_TO_OMBRIX_SERVER [unittest arguments]
"""
import http.client
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import types
import unittest

import server_test
from server_test import (CONNECT_REPLY, CONNECT_REQUEST, DISCONNECT, GUARD_S, PING, Client,
                         Server, datagram, reply_number)

SAMPLE = re.compile(r"^([a-zA-Z_:][a-zA-Z0-9_:]*(?:\{[^}]*\})?) (\S+)$")


class MetricsServer(Server):
    """A server with its metrics on a free port of loopback."""

    def __init__(self, *options):
        super().__init__("--metrics", "127.0.0.1:0", *options)
        found = re.match(r"ombrix-server: metrics at http://127\.0\.0\.1:(\d+)/metrics$",
                         self.next_line())
        assert found, self.log
        self.metrics_port = int(found.group(1))

    def request(self, method="GET", path="/metrics", body=None):
        """The status, headers and body of one request on a fresh connection."""
        connection = http.client.HTTPConnection("127.0.0.1", self.metrics_port, timeout=GUARD_S)
        try:
            connection.request(method, path, body=body)
            response = connection.getresponse()
            return response.status, dict(response.getheaders()), response.read().decode()
        finally:
            connection.close()

    def scrape(self):
        """Every sample of a scrape, by its name and labels."""
        status, headers, text = self.request()
        assert status == 200, (status, text)
        assert headers["Content-Type"].startswith("text/plain; version=0.0.4"), headers
        samples = {}
        for line in text.splitlines():
            if not line.startswith("#"):
                found = SAMPLE.match(line)
                assert found, line
                samples[found.group(1)] = float(found.group(2))
        return samples

    def scrape_until(self, holds):
        """The first scrape that `holds` is true of; the loop publishes once per wake-up."""
        give_up = time.monotonic() + GUARD_S
        while True:
            samples = self.scrape()
            if holds(samples) or time.monotonic() > give_up:
                return samples
            time.sleep(0.02)


class Counted(Client):
    """A client that counts every datagram that the test sends the server."""
    sent = 0

    def send(self, data):
        Counted.sent += 1
        super().send(data)

    def pending(self):
        """The datagrams already waiting for this client."""
        self.socket.setblocking(False)
        waiting = []
        try:
            while True:
                waiting.append(self.socket.recv(64))
        except BlockingIOError:
            pass
        self.socket.settimeout(GUARD_S)
        return waiting


def connects(outcome):
    return f'ombrix_server_connects_total{{outcome="{outcome}"}}'


class MetricsTest(unittest.TestCase):
    maxDiff = None

    def start(self, *options):
        server = MetricsServer(*options)
        self.addCleanup(server.kill)
        self.addCleanup(self.stop_cleanly, server)
        return server

    def stop_cleanly(self, server):
        # A sanitizer's finding shows in the exit code.
        code, rest = server.stop()
        self.assertEqual(code, 0, rest)

    def client(self, server, address="127.0.0.1"):
        client = Counted(server, address)
        self.addCleanup(client.close)
        return client

    def test_each_figure_counts_what_was_sent_as_traffic_goes_on(self):
        Counted.sent = 0
        server = self.start("--max-clients", "3", "--max-per-address", "2", "--connect-rate",
                            "4", "--unknown-echo-rate", "2", "--timeout", "3")
        expected = {
            "ombrix_server_clients": 0,
            "ombrix_server_clients_max": 3,
            connects("offered"): 0,
            connects("again"): 0,
            connects("back"): 0,
            connects("refused_full"): 0,
            connects("refused_address_cap"): 0,
            connects("rate_limited"): 0,
            "ombrix_server_offers_taken_total": 0,
            "ombrix_server_disconnects_total": 0,
            "ombrix_server_timeouts_total": 0,
            'ombrix_server_echoes_total{to="client"}': 0,
            'ombrix_server_echoes_total{to="unknown"}': 0,
            "ombrix_server_echoes_rate_limited_total": 0,
            "ombrix_server_unknown_senders_total": 0,
            "ombrix_server_malformed_datagrams_total": 0,
            "ombrix_server_receive_queue_drops_total": 0,
            "ombrix_server_replies_not_sent_total": 0,
        }

        def count(**changes):
            for name, change in changes.items():
                name = {"echoes": 'ombrix_server_echoes_total{to="client"}',
                        "unknown": 'ombrix_server_echoes_total{to="unknown"}',
                        "clients": "ombrix_server_clients",
                        "taken": "ombrix_server_offers_taken_total",
                        "limited": "ombrix_server_echoes_rate_limited_total",
                        "strangers": "ombrix_server_unknown_senders_total",
                        "malformed": "ombrix_server_malformed_datagrams_total",
                        "disconnects": "ombrix_server_disconnects_total",
                        "timeouts": "ombrix_server_timeouts_total"}.get(name, connects(name))
                expected[name] += change

        def check():
            # The figures are published after the loop's work, as a time-out's after its log line.
            samples = server.scrape_until(
                lambda s: s["ombrix_server_received_datagrams_total"] == Counted.sent
                and all(s[name] == value for name, value in expected.items()))
            self.assertEqual(samples["ombrix_server_received_datagrams_total"], Counted.sent)
            self.assertEqual({name: samples[name] for name in expected}, expected)
            return samples

        def join(client):
            self.assertNotEqual(client.join(), -1)
            count(offered=1, taken=1, echoes=1, clients=1)

        def traffic(*holders):
            """After each event, the holders go on pinging and every figure goes on counting."""
            for _ in range(3):
                for holder in holders:
                    holder.ping()
                    self.assertEqual(holder.receive(), datagram(PING, -2, holder.number))
                    count(echoes=1)
            check()

        a, b, capped = (self.client(server) for _ in range(3))
        join(a)
        join(b)
        for _ in range(2):
            self.assertEqual(capped.connect(), -1)
            count(refused_address_cap=1)
            traffic(a, b)
        self.assertEqual(a.connect(), a.number)
        count(again=1)
        traffic(a, b)

        # Past its connect rate an address is answered no more, while another address is. A
        # first request is always answered. Each address's answers may go out on a lane of their
        # own: those not dropped as over the rate all arrive, and no more.
        flooder = self.client(server, "127.0.0.4")
        other = self.client(server, "127.0.0.6")
        for first in (True, False):
            flood = 10
            for _ in range(flood):
                flooder.send(datagram(CONNECT_REQUEST, -2, -1))
            self.assertNotEqual(other.connect(), -1)
            limited = server.scrape_until(
                lambda s: s["ombrix_server_received_datagrams_total"] == Counted.sent)[
                connects("rate_limited")] - expected[connects("rate_limited")]
            answered = flood - int(limited)
            for _ in range(answered):
                self.assertEqual(flooder.receive()[:2], datagram(CONNECT_REPLY, -1, -1)[:2])
            self.assertEqual(flooder.pending(), [])
            self.assertGreaterEqual(answered, 1 if first else 0)
            self.assertLess(answered, flood)
            count(offered=answered + 1, rate_limited=flood - answered)
            traffic(a, b)

        d = self.client(server, "127.0.0.2")
        join(d)
        full = self.client(server, "127.0.0.3")
        for _ in range(2):
            self.assertEqual(full.connect(), -1)
            count(refused_full=1)
            traffic(a, b, d)

        stranger = self.client(server, "127.0.0.5")
        for _ in range(2):
            strays = 6
            for _ in range(strays):
                stranger.send(datagram(PING, -2, 9))
            # The table is full: the reply to a request after the pings is -1, after their echoes.
            stranger.send(datagram(CONNECT_REQUEST, -2, -1))
            stray_echoes = 0
            while (data := stranger.receive()) != datagram(CONNECT_REPLY, -1, -1):
                self.assertEqual(data, datagram(PING, -2, 9))
                stray_echoes += 1
            stranger.send(datagram(DISCONNECT, -2, 9))
            count(unknown=stray_echoes, limited=strays - stray_echoes, strangers=strays + 1,
                  refused_full=1)
            # Its pings drew on a rate bucket, which a sweep within the second sees busy.
            busy = server.scrape_until(lambda s: s["ombrix_server_rate_buckets_busy"] > 0)
            self.assertIn(busy["ombrix_server_rate_buckets_busy"], range(1, 8))
            traffic(a, b, d)

        for _ in range(2):
            b.disconnect()
            count(disconnects=1, clients=-1)
            traffic(a, d)
            join(b)
            traffic(a, b, d)

        malformed = [b"", b"\0", datagram(PING, -2, d.number) + b"\0",
                     datagram(CONNECT_REQUEST, 0, -1), datagram(CONNECT_REPLY, 0, -1)]
        for _ in range(2):
            for data in malformed:
                d.send(data)
            count(malformed=len(malformed))
            traffic(a, b, d)

        # Silent past the time-out, the holders lose their numbers, and no bucket is busy; a
        # ping with a number once held takes it back, and the next silence frees it again.
        for _ in range(2):
            waiting = {f" timeout client {h.number} {h.endpoint} " for h in (a, b, d)}
            while waiting:
                line = server.next_line()
                waiting = {w for w in waiting if w not in line}
            count(timeouts=3, clients=-3)
            samples = check()
            self.assertEqual(samples["ombrix_server_rate_buckets_busy"], 0)
            a.ping()
            self.assertEqual(a.receive(), datagram(PING, -2, a.number))
            count(back=1, echoes=1, clients=1)
            traffic(a)
            b.ping()
            self.assertEqual(b.receive(), datagram(PING, -2, b.number))
            d.ping()
            self.assertEqual(d.receive(), datagram(PING, -2, d.number))
            count(back=2, echoes=2, clients=2)
            traffic(a, b, d)

    def test_a_flood_past_the_receive_queue_counts_the_kernel_drops(self):
        Counted.sent = 0
        server = self.start("--quiet")
        sender = self.client(server)
        # Stopped, the server reads nothing: the queue fills and the kernel drops the rest.
        server.process.send_signal(signal.SIGSTOP)
        try:
            for _ in range(20000):
                sender.send(b"\0")
        finally:
            server.process.send_signal(signal.SIGCONT)
        # A datagram carries the drops up to its own arrival: one that the server reads after the
        # backlog carries them all. Until the server has read the backlog, the queue is still full.
        sender.socket.settimeout(0.2)
        while True:
            sender.send(datagram(CONNECT_REQUEST, -2, -1))
            try:
                self.assertNotEqual(reply_number(sender.socket.recv(64)), -1)
                break
            except TimeoutError:
                pass
        samples = server.scrape_until(
            lambda s: sum(s[f"ombrix_server_{name}_total"]
                          for name in ("received_datagrams", "receive_queue_drops")) == Counted.sent)
        drops = samples["ombrix_server_receive_queue_drops_total"]
        received = samples["ombrix_server_received_datagrams_total"]
        self.assertGreater(drops, 0)
        self.assertEqual(received + drops, Counted.sent)
        self.assertEqual(samples["ombrix_server_malformed_datagrams_total"], received - 1)
        # Once the queue drains, nothing more is dropped and every datagram is read.
        sender.socket.settimeout(GUARD_S)
        for _ in range(200):
            sender.send(datagram(CONNECT_REQUEST, -2, -1))
        self.assertNotEqual(reply_number(sender.socket.recv(64)), -1)
        samples = server.scrape_until(
            lambda s: s["ombrix_server_received_datagrams_total"] == received + 200)
        self.assertEqual([samples["ombrix_server_received_datagrams_total"],
                          samples["ombrix_server_receive_queue_drops_total"]],
                         [received + 200, drops])

    def test_a_scrape_under_load_passes_promtool(self):
        promtool = shutil.which("promtool")
        self.assertIsNotNone(promtool, "promtool (Debian's prometheus package) is not installed")
        server = self.start("--quiet")
        stop = threading.Event()

        def load():
            clients = [Client(server) for _ in range(4)]
            for client in clients:
                client.connect()
            while not stop.is_set():
                for client in clients:
                    client.ping()
                    client.receive()
                strangers.send(datagram(PING, -2, 5))
            for client in clients:
                client.close()

        strangers = Client(server, "127.0.0.2")
        self.addCleanup(strangers.close)
        loader = threading.Thread(target=load)
        loader.start()
        try:
            server.scrape_until(lambda s: s['ombrix_server_echoes_total{to="client"}'] > 100)
            status, _, text = server.request()
        finally:
            stop.set()
            loader.join(GUARD_S)
        self.assertEqual(status, 200)
        checked = subprocess.run([promtool, "check", "metrics"], input=text, capture_output=True,
                                 text=True, timeout=GUARD_S)
        self.assertEqual((checked.returncode, checked.stdout, checked.stderr), (0, "", ""))
        for family in ("process_start_time_seconds", "process_resident_memory_bytes",
                       "process_cpu_seconds_total", "process_open_fds"):
            self.assertIn(f"# TYPE {family} ", text)
        samples = server.scrape()
        self.assertLessEqual(abs(samples["process_start_time_seconds"] - time.time()), 3600)
        self.assertGreater(samples["process_resident_memory_bytes"], 0)
        self.assertGreater(samples["process_open_fds"], 3)

    def test_only_get_metrics_is_answered(self):
        server = self.start()
        for method, path, status in (("GET", "/metrics", 200), ("GET", "/", 404),
                                     ("GET", "/metrics/", 404), ("GET", "/other", 404),
                                     ("POST", "/metrics", 405), ("PUT", "/metrics", 405),
                                     ("DELETE", "/metrics", 405), ("POST", "/other", 404)):
            got, headers, _ = server.request(method, path, body=b"x=1" if method != "GET" else None)
            self.assertEqual(got, status, (method, path))
            if status == 405:
                self.assertEqual(headers["Allow"], "GET")
        # A request larger than the endpoint takes is refused, and the next one answered.
        connection = http.client.HTTPConnection("127.0.0.1", server.metrics_port, timeout=GUARD_S)
        connection.putrequest("GET", "/metrics")
        connection.putheader("X-Padding", "a" * 20000)
        connection.endheaders()
        refused = connection.getresponse()
        self.assertGreaterEqual(refused.status, 400)
        connection.close()
        self.assertEqual(server.request()[0], 200)

    def test_connections_are_capped_and_idle_ones_closed(self):
        server = self.start()
        cap = 128

        def connection(source):
            # Spread over addresses, each within its own cap.
            opened = socket.create_connection(("127.0.0.1", server.metrics_port), GUARD_S,
                                              (f"127.0.1.{1 + source // 8}", 0))
            self.addCleanup(opened.close)
            return opened

        alone = server.scrape()["process_open_fds"]
        idle = [connection(source) for source in range(cap - 1)]
        # Each connection the endpoint holds is a descriptor of its own; the scrape takes the
        # last place under the cap.
        samples = server.scrape_until(lambda s: s["process_open_fds"] == alone + cap - 1)
        self.assertEqual(samples["process_open_fds"], alone + cap - 1)
        idle.append(connection(cap - 1))
        # At the cap a new connection waits unanswered, until a place is free.
        waiting = connection(cap)
        waiting.sendall(b"GET /metrics HTTP/1.1\r\nHost: loopback\r\n\r\n")
        waiting.settimeout(1)
        with self.assertRaises(TimeoutError):
            waiting.recv(64)
        idle.pop().close()
        waiting.settimeout(GUARD_S)
        self.assertTrue(waiting.recv(64).startswith(b"HTTP/1.1 200 "))
        # A connection that sends nothing is closed after its idle time.
        for opened in idle:
            opened.settimeout(GUARD_S + 10)
            self.assertEqual(opened.recv(64), b"")

    def test_a_scrape_answers_while_one_address_holds_slow_requests(self):
        server = self.start()
        stop = threading.Event()
        slow = []
        for _ in range(140):
            opened = socket.socket()
            self.addCleanup(opened.close)
            opened.bind(("127.0.0.2", 0))
            opened.settimeout(GUARD_S)
            opened.connect(("127.0.0.1", server.metrics_port))
            slow.append(opened)
        request = b"GET /metrics HTTP/1.1\r\nHost: loopback\r\nX-Slow: " + b"a" * 100

        def drip():
            # A byte a second each, so that no connection is ever idle.
            for at in range(len(request)):
                for opened in slow:
                    try:
                        opened.send(request[at:at + 1])
                    except OSError:
                        pass
                if stop.wait(1):
                    return

        dripper = threading.Thread(target=drip)
        dripper.start()
        self.addCleanup(dripper.join, GUARD_S)
        self.addCleanup(stop.set)
        for _ in range(3):
            self.assertEqual(server.request()[0], 200)
        # One address holds a few connections; the rest were closed at once, and the held ones
        # are once their whole request's time is up, however steadily they send.
        held = []
        for opened in slow:
            opened.setblocking(False)
            try:
                self.assertEqual(opened.recv(64), b"")
            except BlockingIOError:
                held.append(opened)
        self.assertIn(len(held), range(1, 9))
        for opened in held:
            opened.settimeout(GUARD_S)
            self.assertEqual(opened.recv(64), b"")
        self.assertEqual(server.request()[0], 200)

    def test_request_size_and_host_are_checked(self):
        server = self.start()

        def status(data):
            with socket.create_connection(("127.0.0.1", server.metrics_port), GUARD_S) as opened:
                opened.sendall(data)
                answer = b""
                while b"\r\n" not in answer:
                    part = opened.recv(4096)
                    if not part:
                        break
                    answer += part
                return answer.split(b"\r\n")[0]

        head = b"GET /metrics HTTP/1.1\r\nHost: loopback\r\nX-Padding: "
        for total, expected in ((100, b"200 OK"), (16384, b"200 OK"),
                                (16385, b"431 Request Header Fields Too Large"),
                                (16097 + 16384, b"431 Request Header Fields Too Large"),
                                (1 << 20, b"431 Request Header Fields Too Large")):
            padding = b"a" * (total - len(head) - 4)
            self.assertEqual(status(head + padding + b"\r\n\r\n"), b"HTTP/1.1 " + expected,
                             total)
        self.assertEqual(status(b"GET /metrics HTTP/1.1\r\n\r\n"), b"HTTP/1.1 400 Bad Request")
        self.assertEqual(status(b"GET /metrics HTTP/1.0\r\n\r\n"), b"HTTP/1.1 200 OK")

    def test_a_taken_metrics_port_stops_the_server_before_it_serves(self):
        taken = socket.socket()
        self.addCleanup(taken.close)
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        port = taken.getsockname()[1]
        run = subprocess.run([server_test.SERVER, "--port", "0", "--metrics", f"127.0.0.1:{port}"],
                             capture_output=True, text=True, timeout=GUARD_S)
        self.assertEqual(run.returncode, 1)
        self.assertIn(f"ombrix-server: metrics bind 127.0.0.1:{port}: Address already in use",
                      run.stderr)


class ServiceTest(unittest.TestCase):
    def notify_socket(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        path = os.path.join(folder, "notify")
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.addCleanup(listener.close)
        listener.bind(path)
        listener.settimeout(GUARD_S)
        return path, listener

    def test_systemd_hears_ready_once_both_sockets_serve_then_the_clients(self):
        path, listener = self.notify_socket()
        os.environ["NOTIFY_SOCKET"] = path
        try:
            server = Server("--metrics", "127.0.0.1:0", "--max-clients", "8")
        finally:
            del os.environ["NOTIFY_SOCKET"]
        self.addCleanup(server.kill)
        metrics_port = int(re.search(r":(\d+)/metrics$", server.next_line()).group(1))
        ready = listener.recv(4096).decode()
        self.assertEqual(ready, "READY=1\nSTATUS=0 clients connected (of 8)")
        # Ready means served: the metrics answer and a client connects.
        connection = http.client.HTTPConnection("127.0.0.1", metrics_port, timeout=GUARD_S)
        connection.request("GET", "/metrics")
        self.assertEqual(connection.getresponse().status, 200)
        connection.close()
        clients = [Client(server) for _ in range(3)]
        for client in clients:
            self.addCleanup(client.close)
            client.connect()
            for _ in range(50):
                client.ping()
                client.receive()
        # Told at most once a second, the count catches up with the table.
        statuses = []
        while not statuses or statuses[-1] != "STATUS=3 clients connected (of 8)":
            statuses.append(listener.recv(4096).decode())
        self.assertLessEqual(len(statuses), 3, statuses)
        code, _ = server.stop()
        self.assertEqual(code, 0)
        self.assertEqual(listener.recv(4096).decode(), "STOPPING=1")

    def run_with_stderr(self, arguments, journal):
        """The server's log, its standard error a pipe that JOURNAL_STREAM names or not."""
        read, write = os.pipe()
        pipe = os.fstat(write)
        environment = dict(os.environ)
        environment["JOURNAL_STREAM"] = (f"{pipe.st_dev}:{pipe.st_ino}" if journal
                                         else f"{pipe.st_dev}:{pipe.st_ino + 1}")
        process = subprocess.Popen([server_test.SERVER, *arguments], stderr=write,
                                   env=environment)
        os.close(write)
        return process, os.fdopen(read)

    def test_log_lines_carry_journal_priorities_only_when_stderr_is_the_journal(self):
        for journal in (True, False):
            process, log = self.run_with_stderr(["--port", "0", "--max-clients", "1",
                                                 "--verbose"], journal)
            self.addCleanup(process.kill)
            self.addCleanup(log.close)
            listening = log.readline()
            server = types.SimpleNamespace(
                port=int(re.search(r"127\.0\.0\.1:(\d+) ", listening).group(1)))
            holder, refused = Client(server), Client(server)
            self.addCleanup(holder.close)
            self.addCleanup(refused.close)
            holder.connect()
            holder.ping()
            holder.receive()
            refused.connect()
            process.send_signal(signal.SIGTERM)
            self.assertEqual(process.wait(GUARD_S), 0)
            lines = [listening] + log.readlines()
            priorities = [re.match(r"(<\d>)?", line).group(0) for line in lines]
            expected = ["<6>", "<7>", "<6>", "<7>", "<4>", "<6>"] if journal else [""] * 6
            self.assertEqual(priorities, expected, lines)
        for journal, prefix in ((True, "<3>"), (False, "")):
            process, log = self.run_with_stderr(["--port", "70000"], journal)
            self.assertEqual(process.wait(GUARD_S), 2)
            with log:
                self.assertEqual(log.read(),
                                 f"{prefix}ombrix-server: --port takes a number from 0 to 65535; "
                                 "see ombrix-server --help\n")


if __name__ == "__main__":
    server_test.SERVER = sys.argv.pop(1)
    unittest.main()

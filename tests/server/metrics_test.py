"""Tests of the real ombrix-server's metrics endpoint, and of what it tells systemd, driven over
loopback by scripted clients and a scripted scraper."""
import http.client
import os
import re
import shutil
import signal
import socket
import subprocess
import threading
import time

import pytest

from link_peer import (CONNECT_REPLY, CONNECT_REQUEST, DISCONNECT, PING, Client, datagram,
                       reply_number)
from server_process import GUARD_S, ServerProcess

SAMPLE = re.compile(r"^([a-zA-Z_:][a-zA-Z0-9_:]*(?:\{[^}]*\})?) (\S+)$")


class MetricsServer(ServerProcess):
    """A server with its metrics on a free port of loopback."""

    def __init__(self, binary, *options):
        super().__init__(binary, "--metrics", "127.0.0.1:0", *options)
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
    """A client that counts every datagram that the test sends the server in `tally`."""

    def __init__(self, server, address, tally):
        super().__init__(server, address)
        self.tally = tally

    def send(self, data):
        self.tally.sent += 1
        super().send(data)


def connects(outcome):
    return f'ombrix_server_connects_total{{outcome="{outcome}"}}'


@pytest.fixture
def start_metrics_server(server_binary):
    """Starts a server with its metrics on a free port; each must stop cleanly when the test ends,
    as a sanitizer's finding shows in the exit code."""
    started = []

    def start(*options):
        started.append(MetricsServer(server_binary, *options))
        return started[-1]

    yield start
    try:
        for server in started:
            code, rest = server.stop()
            assert code == 0, rest
    finally:
        for server in started:
            server.kill()


class Tally:
    """How many datagrams a test's counted clients sent."""
    sent = 0


@pytest.fixture
def tally():
    return Tally()


@pytest.fixture
def counted_client(tally):
    made = []

    def make(server, address="127.0.0.1"):
        made.append(Counted(server.address, address, tally))
        return made[-1]

    yield make
    for client in made:
        client.close()


def test_each_figure_counts_what_was_sent_as_traffic_goes_on(start_metrics_server, counted_client,
                                                             tally):
    # Its holders ping faster than clients do, and are echoed each time all the same.
    server = start_metrics_server("--max-clients", "3", "--max-per-address", "2", "--connect-rate",
                                  "4", "--unknown-echo-rate", "2", "--timeout", "3",
                                  "--ping-interval-ms", "0")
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
        "ombrix_server_offers_without_room_total": 0,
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
                    "without_room": "ombrix_server_offers_without_room_total",
                    "limited": "ombrix_server_echoes_rate_limited_total",
                    "strangers": "ombrix_server_unknown_senders_total",
                    "malformed": "ombrix_server_malformed_datagrams_total",
                    "disconnects": "ombrix_server_disconnects_total",
                    "timeouts": "ombrix_server_timeouts_total"}.get(name, connects(name))
            expected[name] += change

    def check():
        # The figures are published after the loop's work, as a time-out's after its log line.
        samples = server.scrape_until(
            lambda s: s["ombrix_server_received_datagrams_total"] == tally.sent
            and all(s[name] == value for name, value in expected.items()))
        assert samples["ombrix_server_received_datagrams_total"] == tally.sent
        assert {name: samples[name] for name in expected} == expected
        return samples

    def join(client):
        assert client.join() != -1
        count(offered=1, taken=1, echoes=1, clients=1)

    def traffic(*holders):
        """After each event, the holders go on pinging and every figure goes on counting."""
        for _ in range(3):
            for holder in holders:
                holder.ping()
                assert holder.receive() == datagram(PING, -2, holder.number)
                count(echoes=1)
        check()

    a, b, capped = (counted_client(server) for _ in range(3))
    join(a)
    join(b)
    for _ in range(2):
        assert capped.connect() == -1
        count(refused_address_cap=1)
        traffic(a, b)
    assert a.connect() == a.number
    count(again=1)
    traffic(a, b)

    # Past its connect rate an address is answered no more, while another address is. Its first
    # request is always answered, with the last place, which its open offer keeps: the other
    # address is offered its number all the same. Each address's answers may go out on a lane of
    # their own: those not dropped as over the rate all arrive, and no more.
    flooder = counted_client(server, "127.0.0.4")
    other = counted_client(server, "127.0.0.6")
    for first in (True, False):
        flood = 10
        for _ in range(flood):
            flooder.send(datagram(CONNECT_REQUEST, -2, -1))
        assert other.connect() != -1
        limited = server.scrape_until(
            lambda s: s["ombrix_server_received_datagrams_total"] == tally.sent)[
            connects("rate_limited")] - expected[connects("rate_limited")]
        answered = flood - int(limited)
        for _ in range(answered):
            assert flooder.receive()[:2] == datagram(CONNECT_REPLY, -1, -1)[:2]
        assert flooder.pending() == []
        assert answered >= (1 if first else 0)
        assert answered < flood
        count(offered=(1 if first else 0) + 1, again=answered - (1 if first else 0),
              rate_limited=flood - answered, without_room=1)
        traffic(a, b)

    # Offered its number while every place is taken, a newcomer's ping takes the place of the
    # flooder's offer, which never came to be held.
    d = counted_client(server, "127.0.0.2")
    assert d.join() != (-1)
    count(offered=1, without_room=1, back=1, echoes=1, clients=1)
    traffic(a, b, d)
    full = counted_client(server, "127.0.0.3")
    for _ in range(2):
        assert full.connect() == -1
        count(refused_full=1)
        traffic(a, b, d)

    stranger = counted_client(server, "127.0.0.5")
    for _ in range(2):
        strays = 6
        for _ in range(strays):
            stranger.send(datagram(PING, -2, 9))
        # The table is full: the reply to a request after the pings is -1, after their echoes.
        stranger.send(datagram(CONNECT_REQUEST, -2, -1))
        stray_echoes = 0
        while (data := stranger.receive()) != datagram(CONNECT_REPLY, -1, -1):
            assert data == datagram(PING, -2, 9)
            stray_echoes += 1
        stranger.send(datagram(DISCONNECT, -2, 9))
        count(unknown=stray_echoes, limited=strays - stray_echoes, strangers=strays + 1,
              refused_full=1)
        # Its pings drew on a rate bucket, which a sweep within the second sees busy.
        busy = server.scrape_until(lambda s: s["ombrix_server_rate_buckets_busy"] > 0)
        assert busy["ombrix_server_rate_buckets_busy"] in range(1, 8)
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
        assert samples["ombrix_server_rate_buckets_busy"] == 0
        a.ping()
        assert a.receive() == datagram(PING, -2, a.number)
        count(back=1, echoes=1, clients=1)
        traffic(a)
        b.ping()
        assert b.receive() == datagram(PING, -2, b.number)
        d.ping()
        assert d.receive() == datagram(PING, -2, d.number)
        count(back=2, echoes=2, clients=2)
        traffic(a, b, d)


def test_a_flood_past_the_receive_queue_counts_the_kernel_drops(start_metrics_server,
                                                                counted_client, tally):
    server = start_metrics_server("--quiet")
    sender = counted_client(server)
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
            assert reply_number(sender.socket.recv(64)) != -1
            break
        except TimeoutError:
            pass
    samples = server.scrape_until(
        lambda s: sum(s[f"ombrix_server_{name}_total"]
                      for name in ("received_datagrams", "receive_queue_drops")) == tally.sent)
    drops = samples["ombrix_server_receive_queue_drops_total"]
    received = samples["ombrix_server_received_datagrams_total"]
    assert drops > 0
    assert received + drops == tally.sent
    assert samples["ombrix_server_malformed_datagrams_total"] == received - 1
    # Once the queue drains, nothing more is dropped and every datagram is read.
    sender.socket.settimeout(GUARD_S)
    for _ in range(200):
        sender.send(datagram(CONNECT_REQUEST, -2, -1))
    assert reply_number(sender.socket.recv(64)) != -1
    samples = server.scrape_until(
        lambda s: s["ombrix_server_received_datagrams_total"] == received + 200)
    assert [samples["ombrix_server_received_datagrams_total"],
            samples["ombrix_server_receive_queue_drops_total"]] == [received + 200, drops]


def test_a_scrape_under_load_passes_promtool(start_metrics_server, cleanup):
    promtool = shutil.which("promtool")
    assert promtool is not None, "promtool (Debian's prometheus package) is not installed"
    server = start_metrics_server("--quiet")
    stop = threading.Event()

    def load():
        clients = [Client(server.address) for _ in range(4)]
        for client in clients:
            client.connect()
        while not stop.is_set():
            for client in clients:
                client.ping()
                client.receive()
            strangers.send(datagram(PING, -2, 5))
        for client in clients:
            client.close()

    strangers = Client(server.address, "127.0.0.2")
    cleanup.callback(strangers.close)
    loader = threading.Thread(target=load)
    loader.start()
    try:
        server.scrape_until(lambda s: s['ombrix_server_echoes_total{to="client"}'] > 100)
        status, _, text = server.request()
    finally:
        stop.set()
        loader.join(GUARD_S)
    assert status == 200
    checked = subprocess.run([promtool, "check", "metrics"], input=text, capture_output=True,
                             text=True, timeout=GUARD_S)
    assert (checked.returncode, checked.stdout, checked.stderr) == (0, "", "")
    for family in ("process_start_time_seconds", "process_resident_memory_bytes",
                   "process_cpu_seconds_total", "process_open_fds"):
        assert f"# TYPE {family} " in text
    samples = server.scrape()
    assert abs(samples["process_start_time_seconds"] - time.time()) <= 3600
    assert samples["process_resident_memory_bytes"] > 0
    assert samples["process_open_fds"] > 3


@pytest.mark.parametrize("method, path, status", [
    ("GET", "/metrics", 200), ("GET", "/", 404), ("GET", "/metrics/", 404), ("GET", "/other", 404),
    ("POST", "/metrics", 405), ("PUT", "/metrics", 405), ("DELETE", "/metrics", 405),
    ("POST", "/other", 404),
])
def test_only_get_metrics_is_answered(start_metrics_server, method, path, status):
    server = start_metrics_server()
    got, headers, _ = server.request(method, path, body=b"x=1" if method != "GET" else None)
    assert got == status
    if status == 405:
        assert headers["Allow"] == "GET"


def test_a_request_larger_than_the_endpoint_takes_is_refused_and_the_next_answered(
        start_metrics_server):
    server = start_metrics_server()
    connection = http.client.HTTPConnection("127.0.0.1", server.metrics_port, timeout=GUARD_S)
    connection.putrequest("GET", "/metrics")
    connection.putheader("X-Padding", "a" * 20000)
    connection.endheaders()
    refused = connection.getresponse()
    assert refused.status >= 400
    connection.close()
    assert server.request()[0] == 200


def test_at_the_cap_a_newcomer_takes_the_place_of_the_longest_waiting(start_metrics_server,
                                                                       cleanup):
    server = start_metrics_server()
    cap = 128

    def connection(source):
        # Spread over addresses, each within its own cap.
        opened = socket.create_connection(("127.0.0.1", server.metrics_port), GUARD_S,
                                          (f"127.0.1.{1 + source // 8}", 0))
        cleanup.callback(opened.close)
        return opened

    # Connections that send nothing take every place but one; the endpoint takes them in turn.
    idle = [connection(source) for source in range(cap - 1)]
    # The last place goes to a scrape, and takes the place of the connection that has waited
    # longest for its request, the first; the next one stays.
    assert server.request()[0] == 200
    idle[0].settimeout(GUARD_S)
    assert idle[0].recv(64) == b""
    idle[1].setblocking(False)
    with pytest.raises(BlockingIOError):
        idle[1].recv(64)
    # A connection that sends no request is closed once its time for one is up.
    for opened in idle[1:]:
        opened.settimeout(GUARD_S)
        assert opened.recv(64) == b""
    assert server.request()[0] == 200


def test_a_scrape_answers_while_one_address_holds_slow_requests(start_metrics_server, cleanup):
    server = start_metrics_server()
    stop = threading.Event()
    slow = []
    for _ in range(140):
        opened = socket.socket()
        cleanup.callback(opened.close)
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
    cleanup.callback(dripper.join, GUARD_S)
    cleanup.callback(stop.set)
    for _ in range(3):
        assert server.request()[0] == 200
    # One address holds a few connections; the rest were closed at once, and the held ones
    # are once their time for a request is up, however steadily they send.
    held = []
    for opened in slow:
        opened.setblocking(False)
        try:
            assert opened.recv(64) == b""
        except BlockingIOError:
            held.append(opened)
        except ConnectionResetError:
            # Closed while bytes of ours were unread: the peer's kernel resets rather than ends.
            pass
    assert len(held) in range(1, 9)
    for opened in held:
        opened.settimeout(GUARD_S)
        try:
            assert opened.recv(64) == b""
        except ConnectionResetError:
            pass
    assert server.request()[0] == 200


def padded(total):
    """A request of `total` bytes, padded in a header of its own."""
    head = b"GET /metrics HTTP/1.1\r\nHost: loopback\r\nX-Padding: "
    return head + b"a" * (total - len(head) - 4) + b"\r\n\r\n"


@pytest.mark.parametrize("request_bytes, expected", [
    (padded(100), b"200 OK"),
    (padded(16384), b"200 OK"),
    (padded(16385), b"431 Request Header Fields Too Large"),
    (padded(16097 + 16384), b"431 Request Header Fields Too Large"),
    (padded(1 << 20), b"431 Request Header Fields Too Large"),
    (b"GET /metrics HTTP/1.1\r\n\r\n", b"400 Bad Request"),
    (b"GET /metrics HTTP/1.0\r\n\r\n", b"200 OK"),
], ids=["100 bytes", "16384 bytes", "16385 bytes", "32481 bytes", "1 MiB", "HTTP/1.1 without Host",
        "HTTP/1.0 without Host"])
def test_request_size_and_host_are_checked(start_metrics_server, request_bytes, expected):
    server = start_metrics_server()
    with socket.create_connection(("127.0.0.1", server.metrics_port), GUARD_S) as opened:
        opened.sendall(request_bytes)
        answer = b""
        while b"\r\n" not in answer:
            part = opened.recv(4096)
            if not part:
                break
            answer += part
    assert answer.split(b"\r\n")[0] == b"HTTP/1.1 " + expected


def test_a_taken_metrics_port_stops_the_server_before_it_serves(server_binary, cleanup):
    taken = socket.socket()
    cleanup.callback(taken.close)
    taken.bind(("127.0.0.1", 0))
    taken.listen()
    port = taken.getsockname()[1]
    run = subprocess.run([server_binary, "--port", "0", "--metrics", f"127.0.0.1:{port}"],
                         capture_output=True, text=True, timeout=GUARD_S)
    assert run.returncode == 1
    assert f"ombrix-server: metrics bind 127.0.0.1:{port}: Address already in use" in run.stderr


@pytest.fixture
def notify_socket(scratch):
    """The path of a socket as systemd listens on for a service's news, and the socket."""
    path = os.path.join(scratch, "notify")
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
    listener.bind(path)
    listener.settimeout(GUARD_S)
    yield path, listener
    listener.close()


def test_systemd_hears_ready_once_both_sockets_serve_then_the_clients(server_binary,
                                                                      notify_socket, cleanup):
    path, listener = notify_socket
    # Its clients ping fast, to be quick about it, and are echoed each time.
    server = ServerProcess(server_binary, "--metrics", "127.0.0.1:0", "--max-clients", "8",
                           "--ping-interval-ms", "0", env=dict(os.environ, NOTIFY_SOCKET=path))
    cleanup.callback(server.kill)
    metrics_port = int(re.search(r":(\d+)/metrics$", server.next_line()).group(1))
    ready = listener.recv(4096).decode()
    assert ready == "READY=1\nSTATUS=0 clients connected (of 8)"
    # Ready means served: the metrics answer and a client connects.
    connection = http.client.HTTPConnection("127.0.0.1", metrics_port, timeout=GUARD_S)
    connection.request("GET", "/metrics")
    assert connection.getresponse().status == 200
    connection.close()
    for _ in range(3):
        client = Client(server.address)
        cleanup.callback(client.close)
        client.connect()
        for _ in range(50):
            client.ping()
            client.receive()
    # Told at most once a second, the count catches up with the table.
    statuses = []
    while not statuses or statuses[-1] != "STATUS=3 clients connected (of 8)":
        statuses.append(listener.recv(4096).decode())
    assert len(statuses) <= 3, statuses
    code, _ = server.stop()
    assert code == 0
    assert listener.recv(4096).decode() == "STOPPING=1"


@pytest.fixture
def run_with_stderr(server_binary, cleanup):
    """Starts the server with its standard error a pipe that JOURNAL_STREAM names or not; returns
    the process and the pipe's end to read its log from."""
    def run(arguments, journal):
        read, write = os.pipe()
        pipe = os.fstat(write)
        inode = pipe.st_ino if journal else pipe.st_ino + 1
        process = subprocess.Popen([server_binary, *arguments], stderr=write,
                                   env=dict(os.environ, JOURNAL_STREAM=f"{pipe.st_dev}:{inode}"))
        os.close(write)
        cleanup.callback(process.wait)
        cleanup.callback(process.kill)
        log = cleanup.enter_context(os.fdopen(read))
        return process, log
    return run


@pytest.mark.parametrize("journal, expected", [
    (True, ["<6>", "<7>", "<6>", "<7>", "<4>", "<6>"]),
    (False, [""] * 6),
], ids=["journal", "pipe"])
def test_log_lines_carry_journal_priorities_only_when_stderr_is_the_journal(run_with_stderr,
                                                                            cleanup, journal,
                                                                            expected):
    process, log = run_with_stderr(["--port", "0", "--max-clients", "1", "--verbose"], journal)
    listening = log.readline()
    server = ("127.0.0.1", int(re.search(r"127\.0\.0\.1:(\d+) ", listening).group(1)))
    holder, refused = Client(server), Client(server)
    cleanup.callback(holder.close)
    cleanup.callback(refused.close)
    holder.connect()
    holder.ping()
    holder.receive()
    refused.connect()
    process.send_signal(signal.SIGTERM)
    assert process.wait(GUARD_S) == 0
    lines = [listening] + log.readlines()
    priorities = [re.match(r"(<\d>)?", line).group(0) for line in lines]
    assert priorities == expected, lines


@pytest.mark.parametrize("journal, prefix", [(True, "<3>"), (False, "")], ids=["journal", "pipe"])
def test_a_refusal_carries_its_priority_only_when_stderr_is_the_journal(run_with_stderr, journal,
                                                                        prefix):
    process, log = run_with_stderr(["--port", "70000"], journal)
    assert process.wait(GUARD_S) == 2
    assert log.read() == (f"{prefix}ombrix-server: --port takes a number from 0 to 65535; "
                          "see ombrix-server --help\n")

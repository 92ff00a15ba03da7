"""ombrix-crowd against the real server and against scripted servers: what it sends is what the
client sends, and what it reports is what happened."""

import os
import re
import subprocess
import threading

import pytest

from link_peer import (CONNECT_REQUEST, DISCONNECT, PING, ScriptedServer, datagram, disconnect,
                       fields, ping, reply, request)

# Against hangs only: a run's own duration bounds it.
GUARD_S = 60


@pytest.fixture(scope="module")
def crowd_binary():
    binary = os.environ.get("OMBRIX_CROWD")
    if not binary:
        pytest.exit("OMBRIX_CROWD does not name the ombrix-crowd under test", returncode=2)
    return binary


def run_crowd(binary, *arguments):
    return subprocess.run([binary, *arguments], capture_output=True, text=True, timeout=GUARD_S)


def report(result):
    """The figures of the report's lines, by line: {"connects": [..], "pings": [..], ...}."""
    figures = {}
    for line in result.stdout.splitlines():
        name, _, rest = line.partition(": ")
        figures[name] = [float(n) for n in re.findall(r"\d+(?:\.\d+)?", rest)]
    return figures


def test_a_crowd_is_served_and_disconnects(crowd_binary, start_server):
    server = start_server()
    # Ten clients behind each of two addresses, all asking at once, for one ping each.
    result = run_crowd(crowd_binary, f"127.0.0.1:{server.port}", "--clients", "20",
                       "--duration", "6", "--start-rate", "0",
                       "--from", "127.0.0.2", "--from", "127.0.0.3")
    assert result.returncode == 0, result.stdout + result.stderr
    figures = report(result)
    assert figures["connects"] == [20, 20, 0, 0, 0, 0], result.stdout
    assert figures["pings"][:3] == [20, 20, 0], result.stdout
    assert figures["disconnects"] == [20], result.stdout
    assert "round trip" in figures
    # The server saw twenty clients take their numbers and give them back: their disconnects are
    # read before the stop, which ends the reading.
    for _ in range(20):
        server.await_line(r" disconnect client -?\d+ 127\.0\.0\.[23]:\d+$")
    code, rest = server.stop()
    assert code == 0
    summary = rest[-1]
    assert re.search(r"\b20 offers taken\b", summary), summary
    assert re.search(r"\b20 disconnects\b", summary), summary
    assert re.search(r"\b0 clients left\b", summary), summary


def test_a_crowd_behind_one_address_is_served_or_refused_never_left_unserved(crowd_binary,
                                                                              start_server):
    server = start_server()
    # Forty at once behind one address: the cap's sixteen are served on every ping, the others
    # refused with -1 rather than offered numbers that are never served.
    result = run_crowd(crowd_binary, f"127.0.0.1:{server.port}", "--clients", "40",
                       "--duration", "6", "--start-rate", "0", "--from", "127.0.0.4")
    assert result.returncode == 1, result.stdout + result.stderr
    figures = report(result)
    assert figures["connects"] == [16, 40, 24, 0, 0, 0], result.stdout
    assert figures["pings"][:3] == [16, 16, 0], result.stdout

class AnsweringServer(ScriptedServer):
    """A scripted server that answers every connect request with `answer` (bytes, or None for
    silence) and echoes every ping."""

    def __init__(self, answer):
        super().__init__(port=0)
        self.port = self.socket.getsockname()[1]
        self.answer = answer
        self.seen = []
        self.stopping = threading.Event()
        self.answering = threading.Thread(target=self._answer, daemon=True)
        self.answering.start()

    def _answer(self):
        while not self.stopping.is_set():
            try:
                _, data, sender = self.next(timeout=0.1)
            except AssertionError:
                continue
            self.seen.append(data)
            kind = fields(data)[0]
            if kind == CONNECT_REQUEST and self.answer is not None:
                self.send(self.answer, sender)
            elif kind == PING:
                self.send(data, sender)

    def close(self):
        self.stopping.set()
        self.answering.join()
        super().close()


def crowd_against(binary, answer, *arguments):
    """Runs the crowd against an AnsweringServer; returns its result and what the server saw."""
    peer = AnsweringServer(answer)
    try:
        result = run_crowd(binary, f"127.0.0.1:{peer.port}", *arguments)
    finally:
        peer.close()
    return result, peer.seen


def test_it_speaks_as_the_client_does(crowd_binary):
    result, seen = crowd_against(crowd_binary, reply(77), "--clients", "1", "--duration", "6")
    assert result.returncode == 0, result.stdout + result.stderr
    # The request, the first ping 5 s after the connect, and the disconnect, byte for byte.
    assert seen == [request(), ping(77), disconnect(77)]
    assert request() == bytes.fromhex("e803feffffff")


# How a scripted server answers the request, and the report's connect figures that it makes:
# connected, refused, no reply, not a reply, unreachable.
@pytest.mark.parametrize("answer, connects", [
    pytest.param(reply(-1), [0, 3, 3, 0, 0, 0], id="refused"),
    pytest.param(None, [0, 3, 0, 3, 0, 0], id="silent"),
    pytest.param(datagram(PING, -2, 5), [0, 3, 0, 0, 3, 0], id="a ping first"),
    pytest.param(datagram(DISCONNECT, -2, 5)[:3], [0, 3, 0, 0, 3, 0], id="a short datagram"),
])
def test_each_failed_connect_is_reported_by_kind(crowd_binary, answer, connects):
    result, seen = crowd_against(crowd_binary, answer, "--clients", "3", "--duration", "1")
    assert result.returncode == 1, result.stdout + result.stderr
    assert report(result)["connects"] == connects, result.stdout
    assert seen == [request()] * 3


def test_a_leading_zero_is_decimal(crowd_binary):
    result, _ = crowd_against(crowd_binary, None, "--clients", "010", "--duration", "01")
    assert report(result)["connects"] == [0, 10, 0, 10, 0, 0], result.stdout + result.stderr


def test_a_port_no_one_listens_on_is_reported_unreachable(crowd_binary):
    closed = ScriptedServer(port=0)
    port = closed.socket.getsockname()[1]
    closed.close()
    result = run_crowd(crowd_binary, f"127.0.0.1:{port}", "--clients", "2", "--duration", "1")
    assert result.returncode == 1
    assert report(result)["connects"] == [0, 2, 0, 0, 0, 2], result.stdout


@pytest.mark.parametrize("arguments, message", [
    (["127.0.0.1", "--clients", "0"], "--clients"),
    (["127.0.0.1", "--clients", "10001"], "--clients"),
    (["127.0.0.1", "--duration", "0"], "--duration"),
    (["127.0.0.1", "--duration", "3601"], "--duration"),
    (["localhost"], "localhost is not an IPv4 address"),
    (["127.0.0.1:0"], "the port of 127.0.0.1:0"),
    (["127.0.0.1:70000"], "the port of 127.0.0.1:70000"),
    (["127.0.0.1:0x10"], "the port of 127.0.0.1:0x10"),
    (["127.0.0.1", "--from", "here"], "--from here"),
    (["127.0.0.1", "--clients", "0x10"], "decimal digits only"),
    (["127.0.0.1", "--clients", "+5"], "decimal digits only"),
    (["127.0.0.1", "--duration", " 5"], "decimal digits only"),
    (["127.0.0.1", "--start-rate", "-1"], "--start-rate"),
    ([], "ADDRESS"),
])
def test_options_it_refuses(crowd_binary, arguments, message):
    result = run_crowd(crowd_binary, *arguments)
    assert result.returncode == 2, result.stdout + result.stderr
    assert message in result.stderr
    assert result.stdout == ""

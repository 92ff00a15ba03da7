"""Tests of the real ombrix-server, driven over loopback by scripted clients."""
import os
import re
import signal
import time

import pytest

from link_peer import (CONNECT_REPLY, CONNECT_REQUEST, DISCONNECT, PING, datagram,
                       reply_number)
from server_process import GUARD_S


def assert_next_is_reply(client, number):
    """The client's next datagram is the reply to a fresh request, so nothing came before."""
    assert client.connect() == number


def test_an_offer_is_held_once_a_ping_brings_it_back(start_server, make_client):
    server = start_server()
    a, b, c = (make_client(server) for _ in range(3))
    offers = [a.connect(), b.connect(), c.connect()]
    assert len(set(offers)) == 3, offers
    assert -1 not in offers
    # Held from the ping that carries it: the log tells of it then, and the echo follows.
    for client in (c, a):
        client.ping()
        assert client.receive() == datagram(PING, -2, client.number)
        server.await_line(rf" connect client {client.number} {client.endpoint}$")
    # A repeated request means the reply was lost: the same number again.
    assert a.connect() == offers[0]
    server.await_line(rf" connect client {a.number} {a.endpoint} \(again\)$")
    a.disconnect()
    server.await_line(rf" disconnect client {a.number} {a.endpoint}$")
    # Asking again while its offer is open gets it again.
    b.join()
    server.await_line(rf" connect client {b.number} {b.endpoint}$")
    # An endpoint is offered the same number again once it is free.
    assert a.join() == offers[0]
    # One that leaves before its first ping gives its offer back.
    leaving = make_client(server)
    leaving.connect()
    leaving.disconnect()
    server.await_line(rf" disconnect client {leaving.number} {leaving.endpoint}$")
    code, rest = server.stop()
    assert code == 0
    assert re.search(r" 5 connects \(2 again, 0 back\), 4 offers taken, .* "
                     r"2 disconnects, .* 3 clients left$", rest[-1])


def test_a_newcomer_connects_while_forged_sources_refresh_their_connects(start_server, make_client):
    server = start_server("--max-clients", "64")
    # Many more sources than places, each asking again and never pinging.
    sources = [make_client(server, f"127.0.{1 + i // 250}.{1 + i % 250}") for i in range(400)]
    for _ in range(3):
        for source in sources:
            source.send(datagram(CONNECT_REQUEST, -2, -1))
        newcomer = make_client(server, "127.0.9.9")
        assert newcomer.join() != -1
        newcomer.disconnect()
    holder = make_client(server, "127.0.9.10")
    assert holder.join() != -1
    code, rest = server.stop()
    assert code == 0
    assert re.search(r", 0 refused .* 1 clients left$", rest[-1])


def test_a_restarted_server_takes_its_pinging_clients_back(start_server, make_client, scratch):
    state, other = (os.path.join(scratch, name) for name in ("state", "other"))
    for folder in (state, other):
        os.mkdir(folder)
    first = start_server(state=state)
    clients = [make_client(first, address) for address in ("127.0.0.1", "127.0.0.2")]
    for client in clients:
        client.join()
    assert os.stat(os.path.join(state, "key")).st_mode & 0o777 == 0o600
    first.process.kill()
    first.process.wait()
    # The same port, as a service gets it; each client's next ping is echoed and held.
    again = start_server(port=first.port, state=state)
    for client in clients:
        client.ping()
        assert client.receive() == datagram(PING, -2, client.number)
        again.await_line(rf" connect client {client.number} {client.endpoint} \(back\)$")
    # A sender that never received a number holds none with a ping.
    stranger = make_client(again, "127.0.0.3")
    stranger.send(datagram(PING, -2, clients[0].number))
    stranger.receive()
    code, rest = again.stop()
    assert code == 0
    assert re.search(r" 0 connects \(0 again, 2 back\), .* 2 clients left$", rest[-1])

    # Another state directory is another key: the numbers prove nothing there.
    elsewhere = start_server(state=other)
    for client in clients:
        client.server = elsewhere.address
        client.ping()
        client.receive()
    code, rest = elsewhere.stop()
    assert re.search(r" 0 connects \(0 again, 0 back\), .* 0 clients left$", rest[-1])


def test_a_full_table_answers_minus_one(start_server, make_client):
    server = start_server("--max-clients", "2")
    a, b, c = (make_client(server) for _ in range(3))
    a.join()
    b.join()
    c.send(datagram(CONNECT_REQUEST, -2, -1))
    refused = c.receive()
    assert refused[:4] == bytes([0xE9, 0x03, 0xFF, 0xFF])
    server.await_line(rf" refuse client -1 {c.endpoint} \(table full\)$")
    a.disconnect()
    assert c.join() != -1


def test_echoes_go_back_only_to_the_client_that_pinged(start_server, make_client):
    server = start_server()
    a, b = make_client(server), make_client(server)
    a.join()
    b.join()
    a.ping()
    assert a.receive() == datagram(PING, -2, a.number)
    b.ping()
    assert b.receive() == datagram(PING, -2, b.number)


def test_senders_without_a_number_are_echoed_and_cannot_free_a_number(start_server, make_client):
    server = start_server()
    holder = make_client(server)
    holder.join()
    for address in ("127.0.0.1", "127.0.0.2"):
        stranger = make_client(server, address)
        stranger.send(datagram(PING, -2, holder.number))
        # The echo goes to the stranger, as it came, and to no one else.
        assert stranger.receive() == datagram(PING, -2, holder.number)
        # Nor can a stranger free another client's number.
        stranger.send(datagram(DISCONNECT, -2, holder.number))
        # The next datagram the stranger gets is the reply to its own request.
        assert stranger.join() != -1
        stranger.disconnect()
    holder.ping()
    assert holder.receive() == datagram(PING, -2, holder.number)
    code, rest = server.stop()
    assert code == 0
    assert re.search(r" 4 from unknown senders \(2 echoed, 0 over the rate\), ", rest[-1])


def test_from_a_clients_endpoint_only_its_number_is_echoed_or_frees_it(start_server, make_client):
    server = start_server()
    client = make_client(server)
    client.join()
    # As a forger of its address and port would send them, with numbers it does not hold.
    for other in (1, 2, -1000):
        # Wrapped to the field's 16 bits, whatever number the client holds.
        wrong = (client.number + other + 0x8000) % 0x10000 - 0x8000
        client.send(datagram(PING, -2, wrong))
        client.send(datagram(DISCONNECT, -2, wrong))
    # None echoed: the next datagram is the echo of its own ping, and it still holds its number.
    client.ping()
    assert client.receive() == datagram(PING, -2, client.number)
    assert_next_is_reply(client, client.number)
    code, rest = server.stop()
    assert code == 0
    assert re.search(r" 0 disconnects, .* 2 echoes, .* 1 clients left$", rest[-1])


def test_a_clients_pings_are_echoed_at_its_rate_with_room_for_a_burst(start_server, make_client):
    server = start_server("--ping-interval-ms", "60000")
    client = make_client(server)
    client.join()
    for _ in range(10):
        client.ping()
    # Its first ping and two more make the burst; the reply to a request comes after their echoes.
    client.send(datagram(CONNECT_REQUEST, -2, -1))
    got = []
    while (data := client.receive()) != datagram(CONNECT_REPLY, client.number, -1):
        got.append(data)
    assert got == [datagram(PING, -2, client.number)] * 2
    code, rest = server.stop()
    assert code == 0
    assert re.search(r" 3 echoes, .* 1 clients left$", rest[-1])


def test_a_client_silent_past_the_timeout_is_still_echoed(start_server, make_client):
    server = start_server("--timeout", "1")
    lapsed, other = make_client(server), make_client(server)
    number = lapsed.join()
    server.await_line(rf" timeout client {number} {lapsed.endpoint} ")
    # Its ping shows it received its number: it holds it again.
    lapsed.ping()
    assert lapsed.receive() == datagram(PING, -2, number)
    server.await_line(rf" connect client {number} {lapsed.endpoint} \(back\)$")
    other.join()
    # Twice, and it holds the number once: a second request gets it as held.
    server.await_line(rf" timeout client {number} {lapsed.endpoint} ")
    lapsed.ping()
    assert lapsed.receive() == datagram(PING, -2, number)
    server.await_line(rf" connect client {number} {lapsed.endpoint} \(back\)$")
    assert lapsed.connect() == number
    server.await_line(rf" connect client {number} {lapsed.endpoint} \(again\)$")
    code, rest = server.stop()
    assert code == 0
    assert re.search(r" 2 connects \(1 again, 2 back\), 2 offers taken, .* "
                     r"1 clients left$", rest[-1])


@pytest.mark.parametrize("rate", [0, 3])
def test_echoes_to_senders_without_a_number_are_limited_per_address(start_server, make_client,
                                                                    rate):
    pings = 40
    server = start_server("--unknown-echo-rate", str(rate))
    echoed = 0
    for address in ("127.0.0.1", "127.0.0.2"):
        stranger = make_client(server, address)
        started = time.monotonic()
        for _ in range(pings):
            stranger.send(datagram(PING, -2, 7))
        # The reply to a request sent after the pings comes after every echo of them.
        stranger.send(datagram(CONNECT_REQUEST, -2, -1))
        echoes = 0
        while (data := stranger.receive())[:2] != datagram(CONNECT_REPLY, 0, 0)[:2]:
            assert data == datagram(PING, -2, 7)
            echoes += 1
        elapsed = time.monotonic() - started
        # A full bucket holds one second's worth and refills at the rate.
        assert echoes <= rate * (1 + elapsed), address
        if rate > 0:
            assert echoes >= 1, address
        echoed += echoes
    code, rest = server.stop()
    assert code == 0
    assert re.search(rf" {2 * pings} from unknown senders \({echoed} echoed, "
                     rf"{2 * pings - echoed} over the rate\), ", rest[-1])


def test_one_address_holds_at_most_its_cap_of_numbers(start_server, make_client):
    server = start_server("--max-per-address", "3")
    clients = [make_client(server) for _ in range(5)]
    numbers = [c.join() for c in clients]
    assert -1 not in numbers[:3]
    assert numbers[3:] == [-1, -1]
    assert make_client(server, "127.0.0.2").join() != -1
    clients[1].disconnect()
    assert clients[3].join() != -1
    code, rest = server.stop()
    assert code == 0
    # Refusals at the cap are counted, not logged one by one.
    assert not [line for line in server.log + rest if " refuse " in line]
    assert re.search(r" 2 refused \(2 at the address cap\), ", rest[-1])


@pytest.mark.parametrize("size, refused", [(40, 24), (100, 48)])
def test_a_crowd_behind_one_address_gets_its_cap_in_numbers_each_served(start_server, make_client,
                                                                         size, refused):
    server = start_server("--max-clients", "64")
    holder = make_client(server)
    holder.join()
    # All at once, as a crowd behind one NAT asks.
    crowd = [make_client(server, "127.0.0.3") for _ in range(size)]
    for client in crowd:
        client.send(datagram(CONNECT_REQUEST, -2, -1))
    answered = 16 + refused
    numbers = [reply_number(client.receive()) for client in crowd[:answered]]
    held = [n for n in numbers if n != -1]
    assert len(held) == 16, numbers
    # Past what one address is answered in a second, the rest hear nothing, as from a server
    # that is not there.
    time.sleep(0.5)
    assert [client.pending() for client in crowd[answered:]] == [[]] * (size - answered)
    # Each that got a number is echoed on every ping, and counted.
    for _ in range(3):
        for client, number in zip(crowd, numbers):
            if number != -1:
                client.number = number
                client.ping()
                assert client.receive() == datagram(PING, -2, number)
    assert make_client(server, "127.0.0.2").join() != -1
    holder.ping()
    assert holder.receive() == datagram(PING, -2, holder.number)
    code, rest = server.stop()
    assert code == 0
    assert re.search(rf" 18 connects \(0 again, 0 back\), 18 offers taken, {refused} refused "
                     rf"\({refused} at the address cap\), .* 18 clients left$", rest[-1])


def test_repeated_connects_beyond_the_rate_are_dropped_and_first_ones_answered(start_server,
                                                                              make_client):
    server = start_server("--connect-rate", "2", "--max-per-address", "100")
    started = time.monotonic()
    asker = make_client(server)
    for _ in range(30):
        asker.send(datagram(CONNECT_REQUEST, -2, -1))
    # Every endpoint's first request is answered, whatever its address asked before.
    newcomers = [make_client(server) for _ in range(30)]
    assert -1 not in [newcomer.connect() for newcomer in newcomers]
    elapsed = time.monotonic() - started
    answered = []
    asker.socket.setblocking(False)
    try:
        while True:
            answered.append(reply_number(asker.socket.recv(64)))
    except BlockingIOError:
        pass
    # The first, and the repeats that the bucket allowed.
    assert len(answered) >= 1
    assert len(answered) <= 1 + 2 * (1 + elapsed)
    assert len(set(answered)) == 1, answered
    # Half a second later the bucket holds a token again.
    time.sleep(0.6)
    asker.socket.setblocking(True)
    assert asker.connect() == answered[0]
    code, rest = server.stop()
    assert code == 0
    assert re.search(rf" {30 - len(answered)} connects over the rate, ", rest[-1])


def test_malformed_datagrams_are_dropped_and_counted(start_server, make_client):
    server = start_server()
    client = make_client(server)
    client.connect()
    ping = datagram(PING, -2, client.number)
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
        # As a big-endian machine holds it.
        bytes(ping[at ^ 1] for at in range(len(ping))),
    ]
    for data in malformed:
        client.send(data)
    client.ping()
    assert client.receive() == datagram(PING, -2, client.number)
    code, rest = server.stop()
    assert code == 0
    assert re.search(rf" {len(malformed)} malformed, ", rest[-1])


def test_a_silent_client_is_timed_out_and_an_active_one_kept(start_server, make_client):
    # The active one pings faster than a client does, and is echoed each time all the same.
    server = start_server("--timeout", "1", "--ping-interval-ms", "0")
    silent, active = make_client(server), make_client(server)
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
    assert len(timeouts) == 1, timeouts
    assert re.search(rf" timeout client {silent.number} {silent.endpoint} \(silent [\d.]+ s\)$",
                     timeouts[0])

    silent.ping()
    assert silent.receive() == datagram(PING, -2, silent.number)
    assert_next_is_reply(silent, silent.number)
    assert_next_is_reply(active, active.number)


def test_delayed_echoes_arrive_at_their_sender(start_server, make_client):
    server = start_server("--echo-delay-ms", "30", "--ping-interval-ms", "0")
    a, b = make_client(server), make_client(server)
    a.connect()
    b.join()
    for _ in range(3):
        a.ping()
        b.ping()
    for client in (a, b):
        for _ in range(3):
            assert client.receive() == datagram(PING, -2, client.number)


@pytest.mark.parametrize("sig", [signal.SIGINT, signal.SIGTERM], ids=lambda sig: sig.name)
def test_stops_cleanly_on_a_stop_signal_with_a_summary(start_server, make_client, sig):
    server = start_server()
    make_client(server).join()
    code, rest = server.stop(sig)
    assert code == 0
    assert re.search(
        rf"^ombrix-server: stopped by {sig.name} after [\d.]+ s: 1 connects \(0 again, 0 back\), "
        r"1 offers taken, 0 refused \(0 at the address cap\), 0 connects over the rate, "
        r"0 disconnects, 0 timeouts, 1 echoes, 0 not sent, 0 from unknown senders \(0 echoed, "
        r"0 over the rate\), 0 malformed, 1 clients left$", rest[-1])


def rest_of_log(server):
    """Every log line not yet read, once the server has ended by itself."""
    assert server.process.wait(timeout=GUARD_S) == 0
    rest = []
    while (line := server.lines.get(timeout=GUARD_S)) is not None:
        rest.append(line)
    return rest


def test_a_stop_sends_the_delayed_echoes_and_then_sums_up(start_server, make_client):
    server = start_server("--verbose", "--echo-delay-ms", "1000")
    client = make_client(server)
    client.join()
    client.ping()
    # The stop comes once the server has read the second ping, not while it is on its way.
    for _ in range(2):
        server.await_line(rf" ping client {client.number} {client.endpoint}$")
    server.process.send_signal(signal.SIGTERM)
    # Held back a second, the echo still goes out, and the summary counts it as sent.
    assert client.receive() == datagram(PING, -2, client.number)
    rest = rest_of_log(server)
    assert re.search(r"^ombrix-server: stopped by SIGTERM after [\d.]+ s: .* 2 echoes, 0 not sent, ",
                     rest[-1])


@pytest.mark.parametrize("second", [signal.SIGINT, signal.SIGTERM], ids=lambda sig: sig.name)
def test_a_second_stop_signal_ends_a_long_drain(start_server, make_client, second):
    server = start_server("--verbose", "--echo-delay-ms", "60000")
    client = make_client(server)
    client.connect()
    client.ping()
    client.ping()
    for _ in range(2):
        server.await_line(rf" ping client {client.number} {client.endpoint}$")
    server.process.send_signal(signal.SIGTERM)
    server.await_line(r"^ombrix-server: sending the 2 replies and echoes still queued; a second "
                      r"SIGTERM or SIGINT stops at once$")
    code, rest = server.stop(second)
    assert code == 0
    # The echoes it gave up are counted.
    assert re.search(r"^ombrix-server: stopped by SIGTERM after [\d.]+ s: .* 2 echoes, 2 not sent, ",
                     rest[-1])
    assert client.pending() == []


def test_log_lines_over_their_limit_are_counted_in_a_line_of_their_own(start_server, make_client):
    server = start_server("--max-clients", "1")
    make_client(server).join()
    askers = [make_client(server) for _ in range(5)]
    for asker in askers:
        assert asker.connect() == -1
    # A full table's refusals are told of once a second: the first, then how many were left out.
    left_out = 0
    while left_out < 4:
        found = server.await_line(r"^ombrix-server: log lines left out over their limit: (\d+) "
                                  r"refuse$")
        left_out += int(found.group(1))
    assert left_out == 4
    assert sum(" refuse client -1 " in line for line in server.log) == 1


@pytest.mark.parametrize("option, expected", [
    ("--quiet", []),
    ("--verbose", ["offer", "connect", "ping", "ping", "disconnect", "offer"]),
], ids=["--quiet", "--verbose"])
def test_quiet_leaves_out_client_lines_and_verbose_adds_pings(start_server, make_client, option,
                                                              expected):
    server = start_server(option)
    client = make_client(server)
    client.join()
    client.ping()
    client.receive()
    client.disconnect()
    # The answer to a new request shows that the disconnect before it has been handled; its offer
    # is the last client line.
    assert_next_is_reply(client, client.number)
    code, rest = server.stop()
    assert code == 0
    events = [re.match(r"[\d:.]+ (\w+) client", line).group(1)
              for line in server.log[1:] + rest[:-1]]
    assert events == expected

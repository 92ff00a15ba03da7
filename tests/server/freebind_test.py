"""An address that comes late: with --freebind (or `freebind = true` in its file) the server binds
an address that the host does not have yet, says so, and serves it once it comes. Run in a
network of its own (own-network), where the test may add the address."""
import re
import subprocess

import pytest

from link_peer import Client, ping
from server_process import GUARD_S

LATE = "192.0.2.10"
LISTENING = re.compile(r"^ombrix-server: listening on ([\d.]+):(\d+)(.*) \(up to ")


@pytest.fixture
def late_address():
    """Adds the late address to loopback when called; it goes when the test ends."""
    added = []

    def add():
        subprocess.run(["ip", "address", "add", f"{LATE}/32", "dev", "lo"], check=True)
        added.append(LATE)

    yield add
    for address in added:
        subprocess.run(["ip", "address", "del", f"{address}/32", "dev", "lo"], check=True)


def start(server_binary, *options):
    process = subprocess.Popen([server_binary, "--port", "0", *options], stderr=subprocess.PIPE,
                               text=True)
    listening = process.stderr.readline().rstrip("\n")
    found = LISTENING.match(listening)
    if not found:
        process.kill()
    assert found, listening
    return process, found


def stop(process):
    process.terminate()
    code = process.wait(timeout=GUARD_S)
    process.stderr.close()
    return code


def served(address, port):
    """Whether a scripted client from `address` is given a number and its ping echoed."""
    client = Client((address, port), address)
    try:
        number = client.connect()
        client.ping()
        return number != -1 and client.receive() == ping(number)
    finally:
        client.close()


def test_without_freebind_an_address_the_host_lacks_stops_the_server(server_binary):
    run = subprocess.run([server_binary, "--bind", LATE, "--port", "0"], capture_output=True,
                         text=True, timeout=GUARD_S)
    assert run.returncode == 1
    assert f"ombrix-server: bind {LATE}:0: Cannot assign requested address\n" in run.stderr


@pytest.mark.parametrize("given", ["command line", "file"])
def test_with_freebind_the_server_waits_for_its_address_then_serves_it(
        server_binary, late_address, scratch, given):
    if given == "file":
        config = f"{scratch}/server.conf"
        with open(config, "w") as file:
            file.write(f"bind = {LATE}\nfreebind = true\n")
        options = ("--config", config)
    else:
        options = ("--bind", LATE, "--freebind")
    process, found = start(server_binary, *options)
    try:
        assert found.group(1) == LATE
        assert found.group(3) == " with freebind, before the address is up: served once it is"
        # The address comes a few seconds after the start, as a late network's does; the
        # server waits for it.
        with pytest.raises(subprocess.TimeoutExpired):
            process.wait(timeout=2)
        late_address()
        assert served(LATE, int(found.group(2)))
    finally:
        assert stop(process) == 0


def test_with_freebind_an_address_already_there_is_served_as_ever(server_binary):
    process, found = start(server_binary, "--freebind")
    try:
        assert found.group(3) == " with freebind"
        assert served("127.0.0.1", int(found.group(2)))
    finally:
        assert stop(process) == 0

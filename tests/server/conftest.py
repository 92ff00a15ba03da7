"""The real ombrix-server that the build made, started for a test, and scripted clients of it."""

import os

import pytest

from link_peer import Client
from server_process import ServerProcess


def given(variable, what):
    """What the build passes in an environment variable (ctest sets them)."""
    value = os.environ.get(variable)
    if not value:
        pytest.exit(f"{variable} does not name {what}", returncode=2)
    return value


@pytest.fixture(scope="session")
def server_binary():
    return given("OMBRIX_SERVER", "the ombrix-server under test")


@pytest.fixture(scope="session")
def example_config():
    return given("OMBRIX_EXAMPLE_CONFIG", "the server's example configuration file")


@pytest.fixture(scope="session")
def project_version():
    return given("OMBRIX_VERSION", "the project's version")


@pytest.fixture
def start_server(server_binary):
    """Starts a server (see ServerProcess); each is killed when the test ends."""
    started = []

    def start(*options, **where):
        server = ServerProcess(server_binary, *options, **where)
        started.append(server)
        return server

    yield start
    for server in started:
        server.kill()


@pytest.fixture
def make_client():
    """Makes a scripted client of a server, on a port of its own of `address`; each is closed
    when the test ends."""
    made = []

    def make(server, address="127.0.0.1"):
        made.append(Client(server.address, address))
        return made[-1]

    yield make
    for each in made:
        each.close()

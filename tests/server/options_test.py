"""Tests of the real ombrix-server's options: --help, --version, the command line's refusals, and
the configuration file, the shipped example among them."""
import os
import re
import signal
import socket
import subprocess

import pytest

from server_process import GUARD_S

HELP_LINE = re.compile(r"^\s+(?:-\w,)?--([a-z-]+)(?: (\S+?))?(?:=(\S*))?\s{2,}(.*)$")
# Options of the command line alone.
NOT_IN_FILES = {"help", "version", "config"}


@pytest.fixture
def run(server_binary):
    """Runs the server with some arguments to its end."""
    def run(*arguments):
        return subprocess.run([server_binary, *arguments], capture_output=True, text=True,
                              timeout=GUARD_S)
    return run


@pytest.fixture
def help_options(run):
    """Each option of --help that a file may set: its value's name (None for a flag), its
    default, its text."""
    shown = run("--help")
    assert shown.returncode == 0, shown
    options = {}
    for line in shown.stdout.splitlines():
        found = HELP_LINE.match(line)
        if found and found.group(1) not in NOT_IN_FILES:
            name, value, default, text = found.groups()
            options[name] = (value, default if default is not None else
                             ("" if value else "false"), text)
    return options


@pytest.fixture
def write(scratch):
    """Writes a configuration file; returns its path."""
    def write(text, name="server.conf"):
        path = os.path.join(scratch, name)
        with open(path, "wb" if isinstance(text, bytes) else "w") as file:
            file.write(text)
        return path
    return write


@pytest.fixture
def start_and_stop(server_binary):
    """The log of a server that started with some arguments and stopped on SIGTERM."""
    started = []

    def start_and_stop(*arguments):
        process = subprocess.Popen([server_binary, *arguments], stderr=subprocess.PIPE, text=True)
        started.append(process)
        # The stop signals are held from the first line on.
        first = process.stderr.readline()
        process.send_signal(signal.SIGTERM)
        rest = process.stderr.read()
        assert process.wait(GUARD_S) == 0, [first, rest]
        return [first.rstrip("\n")] + rest.splitlines()

    yield start_and_stop
    for process in started:
        process.kill()
        process.wait()
        process.stderr.close()


def test_help_names_every_option(run):
    shown = run("--help")
    assert shown.returncode == 0
    for option in ("--bind", "--freebind", "--port", "--max-clients", "--max-per-address",
                   "--connect-rate", "--unknown-echo-rate", "--timeout", "--ping-interval-ms",
                   "--echo-delay-ms", "--quiet",
                   "--verbose", "--metrics", "--config", "--version"):
        assert option in shown.stdout


def test_help_shows_each_value_with_its_default_and_range(help_options):
    assert sorted(help_options) == sorted(
        ["bind", "freebind", "port", "max-clients", "max-per-address", "connect-rate",
         "unknown-echo-rate", "timeout", "ping-interval-ms", "echo-delay-ms", "metrics", "quiet",
         "verbose"])
    for name, (value, default, text) in help_options.items():
        if value in ("N", "PORT", "SECONDS"):
            assert re.search(r"^\d+$", default), name
            assert re.search(r"(\d+ to \d+|at most \d+)", text), name


def test_version_is_the_project_version(run, project_version):
    shown = run("--version")
    assert (shown.returncode, shown.stdout, shown.stderr) == (
        0, f"ombrix-server {project_version}\n", "")


def test_the_example_file_has_every_option_at_its_default(example_config, help_options, write,
                                                          start_and_stop):
    with open(example_config) as file:
        text = file.read()
    commented = dict(re.findall(r"^# ([a-z-]+) =[ ]?(.*)$", text, re.MULTILINE))
    assert commented == {name: default for name, (_, default, _) in help_options.items()}
    # Each option has its line of explanation just above it.
    lines = text.splitlines()
    for at, line in enumerate(lines):
        if re.match(r"^# [a-z-]+ =", line):
            assert re.search(r"^# [a-zA-Z]", lines[at - 1]), line
    # Uncommented, every line is taken; the command line wins over the file.
    uncommented = write(re.sub(r"^# ([a-z-]+ =)", r"\1", text, flags=re.MULTILINE))
    log = start_and_stop("--config", uncommented, "--port", "0")
    assert re.search(r"^ombrix-server: listening on 127\.0\.0\.1:\d+ \(up to 1024 "
                     r"clients, 16 per address, timeout 16 s, echo delay 0 ms\)$", log[0])
    assert re.search(r"^ombrix-server: stopped by SIGTERM ", log[-1])


def test_the_file_sets_options_and_the_command_line_wins_with_its_last_value(write,
                                                                             start_and_stop):
    config = write("# a comment\n\nport = 0\nmax-clients = 2\nmax-per-address = 1\n"
                   "timeout = 2.5\necho-delay-ms = 7\nquiet = true\n"
                   "metrics = 127.0.0.1:0\n")
    log = start_and_stop("--config", config, "--max-clients", "5", "--max-clients", "3")
    assert re.search(r"\(up to 3 clients, 1 per address, timeout 2\.5 s, echo delay "
                     r"7 ms\)$", log[0])
    assert re.search(r"^ombrix-server: metrics at http://127\.0\.0\.1:\d+/metrics$", log[1])


BAD_FILES = [
    ("port = 70000\n", "--port takes a number from 0 to 65535"),
    ("max-clients = 0\n", "--max-clients takes a number from 1 to 32767"),
    ("timeout = 0\n", "--timeout takes seconds above 0, at most 86400"),
    ("connect-rate = fast\n", "--connect-rate takes a number from 1 to 1000000"),
    ("bind = localhost\n", "not a host name: localhost"),
    ("metrics = localhost:9531\n", "--metrics takes ADDRESS:PORT"),
    ("metrics = 127.0.0.1\n", "--metrics takes ADDRESS:PORT"),
    ("quiet = maybe\n", "--quiet"),
    ("bogus = 1\n", "bogus"),
    ("port 7531\n", "port 7531"),
]


@pytest.mark.parametrize("text, message", BAD_FILES, ids=[text.strip() for text, _ in BAD_FILES])
def test_a_bad_file_stops_the_server_before_it_binds(run, write, text, message):
    refused = run("--config", write(text))
    assert refused.returncode == 2
    assert re.search(rf"^ombrix-server: .*{re.escape(message)}.*\n$", refused.stderr)
    assert "listening" not in refused.stderr


def test_a_missing_file_stops_the_server(run, scratch):
    missing = run("--config", os.path.join(scratch, "no-such-ombrix.conf"))
    assert missing.returncode == 2
    assert "no-such-ombrix.conf" in missing.stderr


@pytest.fixture
def taken_port():
    """A UDP port of loopback that another socket holds."""
    taken = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    taken.bind(("127.0.0.1", 0))
    yield str(taken.getsockname()[1])
    taken.close()


@pytest.fixture
def files(write, scratch):
    """The files that the refusals name, by the names that their rows give them."""
    return {"folder": scratch,
            "large": write("# " + "x" * (1 << 20) + "\n", "large.conf"),
            "binary": write(b"max-clients = 3\n\x01\xff\x1b[31m = 2\n", "binary.conf"),
            "plain": write("max-clients = 3\n", "plain.conf")}


# Each argument and message may name one of the files above, as {name}.
REFUSALS = [
    (["--port", "70000"], "--port takes a number from 0 to 65535"),
    (["--port"], "--port needs a value"),
    (["--max-clients", "0"], "--max-clients takes a number from 1 to 32767"),
    (["--max-clients", "0x10"], "--max-clients takes a number from 1 to 32767"),
    (["--max-clients", "+5"], "--max-clients takes a number"),
    (["--max-clients", " 5"], "--max-clients takes a number"),
    (["--max-per-address", "0"], "--max-per-address takes a number from 1 to 32767"),
    (["--connect-rate", "0"], "--connect-rate takes a number from 1 to 1000000"),
    (["--unknown-echo-rate", "-1"], "--unknown-echo-rate takes a number from 0 to 1000000"),
    (["--timeout", "-1"], "--timeout takes seconds above 0, at most 86400"),
    (["--timeout", "1e3"], "--timeout takes seconds"),
    (["--timeout", "0x10"], "--timeout takes seconds"),
    (["--echo-delay-ms", "x"], "--echo-delay-ms takes a number from 0 to 60000"),
    (["--bogus"], "unknown option --bogus"),
    (["--quiet=1"], "--quiet takes no value"),
    (["--bind", "not-an-address"], "--bind takes an IPv4 address"),
    # A host name is not taken, and the message says what is.
    (["--bind", "localhost"], "--bind takes an IPv4 address in dotted-decimal form, such as "
                              "127.0.0.1 or 0.0.0.0, not a host name: localhost"),
    (["--bind", "255.255.255.255"], "--bind takes an address of this host, not a broadcast or "
                                    "multicast address: 255.255.255.255"),
    (["--bind", "224.0.0.1"], "--bind takes an address of this host"),
    (["--bind", "239.255.255.250"], "--bind takes an address of this host"),
    (["--metrics", "localhost:9531"], "--metrics takes ADDRESS:PORT"),
    (["--metrics", "127.0.0.1"], "--metrics takes ADDRESS:PORT"),
    (["--metrics", "127.0.0.1:70000"], "--metrics takes ADDRESS:PORT"),
    (["--config", "/dev/zero"], "--config takes a regular file: /dev/zero"),
    (["--config=/dev/zero"], "--config takes a regular file: /dev/zero"),
    (["--config", "{folder}"], "--config takes a regular file: {folder}"),
    (["--config", "{large}"], "--config takes a file of at most 1 MiB"),
    (["--config", "{plain}", "--config", "{plain}"], "--config is given twice"),
    (["--config", "{binary}"], "--config: INI was not able to parse \\x01\\xff\\x1b[31m"),
]


@pytest.mark.parametrize("arguments, message", REFUSALS,
                         ids=[" ".join(arguments) for arguments, _ in REFUSALS])
def test_each_refusal_exits_2_naming_its_option_before_any_socket(server_binary, taken_port,
                                                                  files, arguments, message):
    # The port is taken: a server that bound anything before refusing would fail otherwise.
    arguments = [argument.format(**files) for argument in arguments]
    refused = subprocess.run([server_binary, "--port", taken_port, *arguments],
                             capture_output=True, timeout=GUARD_S)
    assert refused.returncode == 2, refused.stderr
    stderr = refused.stderr.decode("ascii")
    assert message.format(**files) in stderr
    assert re.search(r"^ombrix-server: [ -~]*\n$", stderr)


def test_numbers_are_decimal_whatever_their_leading_zeros(write, start_and_stop):
    config = write("max-clients = 010\nmax-per-address = 007\ntimeout = 02.50\n")
    log = start_and_stop("--config", config, "--port", "00", "--echo-delay-ms", "010")
    assert re.search(r"\(up to 10 clients, 7 per address, timeout 2\.5 s, echo delay "
                     r"10 ms\)$", log[0])

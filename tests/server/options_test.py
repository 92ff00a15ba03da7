#!/usr/bin/env python3
"""Tests of the real ombrix-server's options: --help, --version, and the configuration file, the
shipped example among them.

Usage: options_test.py PATH_TO_OMBRIX_SERVER PATH_TO_EXAMPLE_CONFIG VERSION [unittest arguments]
"""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import unittest

SERVER = None
EXAMPLE = None
VERSION = None
GUARD_S = 10

HELP_LINE = re.compile(r"^\s+(?:-\w,)?--([a-z-]+)(?: (\S+?))?(?:=(\S*))?\s{2,}(.*)$")
# Options of the command line alone.
NOT_IN_FILES = {"help", "version", "config"}


def run(*arguments):
    return subprocess.run([SERVER, *arguments], capture_output=True, text=True, timeout=GUARD_S)


def help_options():
    """Each option of --help: its value's name (None for a flag), its default, its text."""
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


class OptionsTest(unittest.TestCase):
    def write(self, text):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        path = os.path.join(folder, "server.conf")
        with open(path, "w") as file:
            file.write(text)
        return path

    def start_and_stop(self, *arguments):
        """The log of a server that started with `arguments` and stopped on SIGTERM."""
        process = subprocess.Popen([SERVER, *arguments], stderr=subprocess.PIPE, text=True)
        self.addCleanup(process.stderr.close)
        self.addCleanup(process.kill)
        # The stop signals are held from the first line on.
        first = process.stderr.readline()
        process.send_signal(signal.SIGTERM)
        rest = process.stderr.read()
        self.assertEqual(process.wait(GUARD_S), 0, [first, rest])
        return [first.rstrip("\n")] + rest.splitlines()

    def test_help_shows_each_value_with_its_default_and_range(self):
        options = help_options()
        self.assertEqual(sorted(options), sorted(
            ["bind", "port", "max-clients", "max-per-address", "connect-rate",
             "unknown-echo-rate", "timeout", "echo-delay-ms", "metrics", "quiet", "verbose"]))
        for name, (value, default, text) in options.items():
            if value in ("N", "PORT", "SECONDS"):
                self.assertRegex(default, r"^\d+$", name)
                self.assertRegex(text, r"(\d+ to \d+|at most \d+)", name)

    def test_version_is_the_project_version(self):
        shown = run("--version")
        self.assertEqual((shown.returncode, shown.stdout, shown.stderr),
                         (0, f"ombrix-server {VERSION}\n", ""))

    def test_the_example_file_has_every_option_at_its_default(self):
        with open(EXAMPLE) as file:
            text = file.read()
        commented = dict(re.findall(r"^# ([a-z-]+) =[ ]?(.*)$", text, re.MULTILINE))
        self.assertEqual(commented, {name: default
                                     for name, (_, default, _) in help_options().items()})
        # Each option has its line of explanation just above it.
        lines = text.splitlines()
        for at, line in enumerate(lines):
            if re.match(r"^# [a-z-]+ =", line):
                self.assertRegex(lines[at - 1], r"^# [a-zA-Z]", line)
        # Uncommented, every line is taken; the command line wins over the file.
        uncommented = self.write(re.sub(r"^# ([a-z-]+ =)", r"\1", text, flags=re.MULTILINE))
        log = self.start_and_stop("--config", uncommented, "--port", "0")
        self.assertRegex(log[0], r"^ombrix-server: listening on 127\.0\.0\.1:\d+ \(up to 1024 "
                                 r"clients, 16 per address, timeout 15 s, echo delay 0 ms\)$")
        self.assertRegex(log[-1], r"^ombrix-server: stopped by SIGTERM ")

    def test_the_file_sets_options_and_the_command_line_wins_with_its_last_value(self):
        config = self.write("# a comment\n\nport = 0\nmax-clients = 2\nmax-per-address = 1\n"
                            "timeout = 2.5\necho-delay-ms = 7\nquiet = true\n"
                            "metrics = 127.0.0.1:0\n")
        log = self.start_and_stop("--config", config, "--max-clients", "5", "--max-clients", "3")
        self.assertRegex(log[0], r"\(up to 3 clients, 1 per address, timeout 2\.5 s, echo delay "
                                 r"7 ms\)$")
        self.assertRegex(log[1], r"^ombrix-server: metrics at http://127\.0\.0\.1:\d+/metrics$")

    def test_a_bad_file_stops_the_server_before_it_binds(self):
        for text, message in (
                ("port = 70000\n", "--port takes a number from 0 to 65535"),
                ("max-clients = 0\n", "--max-clients takes a number from 1 to 32767"),
                ("timeout = 0\n", "--timeout takes seconds above 0, at most 86400"),
                ("connect-rate = fast\n", "--connect-rate takes a number from 1 to 1000000"),
                ("bind = localhost\n", "not a host name: localhost"),
                ("metrics = localhost:9531\n", "--metrics takes ADDRESS:PORT"),
                ("metrics = 127.0.0.1\n", "--metrics takes ADDRESS:PORT"),
                ("quiet = maybe\n", "--quiet"),
                ("bogus = 1\n", "bogus"),
                ("port 7531\n", "port 7531")):
            refused = run("--config", self.write(text))
            self.assertEqual(refused.returncode, 2, text)
            self.assertRegex(refused.stderr, rf"^ombrix-server: .*{re.escape(message)}.*\n$", text)
            self.assertNotIn("listening", refused.stderr)
        missing = run("--config", os.path.join(tempfile.gettempdir(), "no-such-ombrix.conf"))
        self.assertEqual(missing.returncode, 2)
        self.assertIn("no-such-ombrix.conf", missing.stderr)

    def test_each_refusal_exits_2_naming_its_option_before_any_socket(self):
        # The port is taken: a server that bound anything before refusing would fail otherwise.
        taken = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(taken.close)
        taken.bind(("127.0.0.1", 0))
        port = str(taken.getsockname()[1])
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        large = os.path.join(folder, "large.conf")
        with open(large, "w") as file:
            file.write("# " + "x" * (1 << 20) + "\n")
        binary = os.path.join(folder, "binary.conf")
        with open(binary, "wb") as file:
            file.write(b"max-clients = 3\n\x01\xff\x1b[31m = 2\n")
        plain = self.write("max-clients = 3\n")
        for arguments, message in (
                (["--config", "/dev/zero"], "--config takes a regular file: /dev/zero"),
                (["--config=/dev/zero"], "--config takes a regular file: /dev/zero"),
                (["--config", folder], f"--config takes a regular file: {folder}"),
                (["--config", large], "--config takes a file of at most 1 MiB"),
                (["--config", plain, "--config", plain], "--config is given twice"),
                (["--config", binary], "--config: INI was not able to parse \\x01\\xff\\x1b[31m"),
                (["--bind", "255.255.255.255"], "--bind takes an address of this host, not a "
                                                "broadcast or multicast address: 255.255.255.255"),
                (["--bind", "224.0.0.1"], "--bind takes an address of this host"),
                (["--bind", "239.255.255.250"], "--bind takes an address of this host"),
                (["--max-clients", "0x10"], "--max-clients takes a number from 1 to 32767"),
                (["--max-clients", "+5"], "--max-clients takes a number"),
                (["--max-clients", " 5"], "--max-clients takes a number"),
                (["--timeout", "1e3"], "--timeout takes seconds"),
                (["--timeout", "0x10"], "--timeout takes seconds")):
            refused = subprocess.run([SERVER, "--port", port, *arguments], capture_output=True,
                                     timeout=GUARD_S)
            self.assertEqual(refused.returncode, 2, (arguments, refused.stderr))
            stderr = refused.stderr.decode("ascii")
            self.assertIn(message, stderr, arguments)
            self.assertRegex(stderr, r"^ombrix-server: [ -~]*\n$", arguments)

    def test_numbers_are_decimal_whatever_their_leading_zeros(self):
        config = self.write("max-clients = 010\nmax-per-address = 007\ntimeout = 02.50\n")
        log = self.start_and_stop("--config", config, "--port", "00", "--echo-delay-ms", "010")
        self.assertRegex(log[0], r"\(up to 10 clients, 7 per address, timeout 2\.5 s, echo delay "
                                 r"10 ms\)$")


if __name__ == "__main__":
    SERVER, EXAMPLE, VERSION = sys.argv[1:4]
    del sys.argv[1:4]
    unittest.main()

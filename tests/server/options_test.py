#!/usr/bin/env python3
"""Tests of the real ombrix-server's options: --help, --version, and the configuration file, the
shipped example among them.

Usage: options_test.py PATH_TO_OMBRIX_SERVER PATH_TO_EXAMPLE_CONFIG VERSION [unittest arguments]
"""
import os
import re
import shutil
import signal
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


if __name__ == "__main__":
    SERVER, EXAMPLE, VERSION = sys.argv[1:4]
    del sys.argv[1:4]
    unittest.main()

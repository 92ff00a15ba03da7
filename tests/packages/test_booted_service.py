"""Both Debian packages as an operator gets them: installed with apt-get into a Debian 12 root that
boots its own systemd in a container (systemd-nspawn), the service checked through systemctl,
journalctl and its metrics, then upgraded unattended over a changed defaults file, and purged.

The root is made once with debootstrap and kept in build/systemd-root, holding what the packages
depend on and recommend; it is made again when that list changes. The container runs it with a
throw-away layer on top (--volatile=overlay), so every run starts from the same root. Where this
machine cannot boot a container (not root, no systemd-nspawn, or a container that does not boot),
the tests that need systemd say why they did not run, and the install, upgrade and purge run in a
copy of the root with chroot."""

import glob
import json
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PACKAGES = os.path.join(TOP, "build", "packages")
KEPT_ROOT = os.path.join(TOP, "build", "systemd-root")
UNIT = "ombrix-server.service"
DEFAULTS = "/etc/ombrix-server/ombrix-server.conf"
METRICS_PORT = 9531
# The defaults file as an operator changes it: metrics on, and a table of one client, so that a
# second client is refused with a warning.
CHANGED_DEFAULTS = f"metrics = 127.0.0.1:{METRICS_PORT}\nmax-clients = 1\n"
# What the root holds besides minbase, before the packages' own dependencies: systemd, and
# autopkgtest with what it needs to read a source tree.
BASE = ("systemd", "systemd-sysv", "dbus", "autopkgtest", "dpkg-dev")
# The unattended install that README gives: dpkg keeps a changed conffile without asking.
APT_GET = ("env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "-q", "-y",
           "-o", "Dpkg::Options::=--force-confdef", "-o", "Dpkg::Options::=--force-confold")
# Generous: a guard against hangs on a busy machine, never a measure.
HANG_GUARD_S = 300


def run(*args, check=True, **options):
    result = subprocess.run(args, capture_output=True, text=True, timeout=HANG_GUARD_S,
                            stdin=subprocess.DEVNULL, **options)
    if check and result.returncode != 0:
        raise AssertionError(f"{args} gave {result.returncode}:\n{result.stdout}{result.stderr}")
    return result


def deb(package):
    found = glob.glob(os.path.join(PACKAGES, f"{package}_*_amd64.deb"))
    if len(found) != 1:
        raise AssertionError(f"no single {package} package in {PACKAGES}: {found}")
    return found[0]


def field(package_file, name):
    return run("dpkg-deb", "--field", package_file, name).stdout.strip()


def tests_depends():
    """What the tests of debian/tests/control depend on, one a list item."""
    with open(os.path.join(TOP, "debian", "tests", "control"), encoding="utf-8") as control:
        text = control.read()
    return [wanted for found in re.findall(r"(?m)^Depends:(.*(?:\n .*)*)", text)
            for wanted in found.split(",")]


def root_packages():
    """The root's package list: the base, and what the two packages and their autopkgtest tests
    depend on and recommend (the first of each set of alternatives), but for each other."""
    names = set(BASE)
    wanted = tests_depends()
    for package in ("ombrix", "ombrix-server"):
        for name in ("Depends", "Recommends"):
            wanted += field(deb(package), name).split(",")
    for item in filter(str.strip, wanted):
        names.add(re.match(r"\s*([^\s(|]+)", item).group(1))
    return sorted(names - {"ombrix", "ombrix-server"})


def kept_root():
    """build/systemd-root, made again when its package list differs from the one it was made with."""
    wanted = "\n".join(root_packages()) + "\n"
    stamp = KEPT_ROOT + ".packages"
    if os.path.isdir(KEPT_ROOT) and os.path.exists(stamp):
        with open(stamp, encoding="utf-8") as made_with:
            if made_with.read() == wanted:
                return KEPT_ROOT
    shutil.rmtree(KEPT_ROOT, ignore_errors=True)
    making = KEPT_ROOT + ".new"
    shutil.rmtree(making, ignore_errors=True)
    mirror = [os.environ["OMBRIX_MIRROR"]] if os.environ.get("OMBRIX_MIRROR") else []
    print(f"making the Debian 12 root {KEPT_ROOT} with debootstrap", flush=True)
    result = subprocess.run(["debootstrap", "--variant=minbase", "--include=" + ",".join(wanted.split()),
                             "bookworm", making, *mirror], capture_output=True, text=True,
                            timeout=1800)
    if result.returncode != 0:
        shutil.rmtree(making, ignore_errors=True)
        raise unittest.SkipTest("debootstrap could not make a Debian 12 root (no mirror in reach?): " +
                                (result.stdout + result.stderr).strip().splitlines()[-1])
    # The container's journal and machine id are its own, made at each boot.
    with open(os.path.join(making, "etc", "machine-id"), "w", encoding="utf-8"):
        pass
    os.rename(making, KEPT_ROOT)
    with open(stamp, "w", encoding="utf-8") as made_with:
        made_with.write(wanted)
    return KEPT_ROOT


def why_no_container():
    """Why this machine cannot boot a container, or None."""
    if os.geteuid() != 0:
        return "the tests do not run as root"
    if shutil.which("systemd-nspawn") is None:
        return "systemd-nspawn is not installed (package systemd-container)"
    if shutil.which("debootstrap") is None:
        return "debootstrap is not installed"
    return None


class Booted:
    """The kept root booted with systemd as its PID 1, in a network of its own."""

    def __init__(self, root):
        self.log = tempfile.NamedTemporaryFile(prefix="ombrix-nspawn-", suffix=".log")
        # Without --register=no --keep-unit, nspawn asks the host's systemd to register the
        # machine, which a host without systemd as its PID 1 cannot.
        self.nspawn = subprocess.Popen(
            ["systemd-nspawn", "--register=no", "--keep-unit", "--private-network",
             "--volatile=overlay", "--quiet", "--directory", root, "--boot"],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)
        self.leader = None
        try:
            self.leader = self.await_systemd()
        except AssertionError:
            self.close()
            raise
        self.no_network = self.loopback_refusal()

    def await_systemd(self):
        """The container's PID 1 once its systemd has booted."""
        deadline = time.monotonic() + HANG_GUARD_S
        state = ""
        while self.nspawn.poll() is None and time.monotonic() < deadline:
            children = run("pgrep", "-P", str(self.nspawn.pid), check=False).stdout.split()
            if children:
                self.leader = int(children[0])
                # Its bus answers once systemd runs; until then systemctl says nothing.
                state = self.run("systemctl", "is-system-running", "--wait", check=False).stdout.strip()
                if state in ("running", "degraded"):
                    return self.leader
            time.sleep(0.2)
        raise AssertionError(f"the container's systemd is not running ({state or 'no answer'}):\n"
                             f"{self.said()}")

    def loopback_refusal(self):
        """Why the container's loopback cannot carry the tests' traffic, or None. Its systemd
        brings it up, as the tests would, unless the host withholds the right to."""
        def up():
            shown = self.on_network("ip", "-o", "link", "show", "lo", check=False).stdout
            flags = re.search(r"<([^>]*)>", shown)
            return flags is not None and "UP" in flags.group(1).split(",")

        if up():
            return None
        tried = self.on_network("ip", "link", "set", "lo", "up", check=False)
        if up():
            return None
        return f"its loopback stays down: {(tried.stderr or tried.stdout).strip()}"

    def said(self):
        with open(self.log.name, encoding="utf-8", errors="replace") as log:
            return log.read()[-4000:]

    def run(self, *args, check=True, **options):
        return run("nsenter", "-t", str(self.leader), "-a", *args, check=check, **options)

    def on_network(self, *args, check=True):
        """A program of this machine in the container's network, and nothing else of it."""
        return run("nsenter", "-t", str(self.leader), "-n", *args, check=check)

    def file(self, path):
        return f"/proc/{self.leader}/root{path}"

    def close(self):
        if self.nspawn.poll() is None and self.leader is not None:
            self.run("systemctl", "poweroff", check=False)
        try:
            self.nspawn.wait(timeout=HANG_GUARD_S if self.leader is not None else 0)
        except subprocess.TimeoutExpired:
            self.nspawn.kill()
            self.nspawn.wait()
        self.log.close()


class Chrooted:
    """A copy of the kept root, entered with chroot: no systemd runs there."""

    def __init__(self, root):
        self.scratch = tempfile.mkdtemp(prefix="ombrix-root-")
        self.root = os.path.join(self.scratch, "root")
        run("cp", "-a", "--reflink=auto", root, self.root)

    def run(self, *args, check=True, **options):
        return run("chroot", self.root, *args, check=check, **options)

    def file(self, path):
        return self.root + path

    def close(self):
        shutil.rmtree(self.scratch)


SYSTEM = None
NO_SYSTEMD = None
# The system's files before the install.
PRISTINE = None


def setUpModule():
    global SYSTEM, NO_SYSTEMD, PRISTINE
    NO_SYSTEMD = why_no_container()
    if NO_SYSTEMD and (os.geteuid() != 0 or shutil.which("debootstrap") is None):
        print(f"NOTE: no Debian root can be made here ({NO_SYSTEMD}): the packages are not "
              "installed under systemd", flush=True)
        raise unittest.SkipTest(f"no Debian root can be made here: {NO_SYSTEMD}")
    root = kept_root()
    if NO_SYSTEMD is None:
        try:
            SYSTEM = Booted(root)
        except AssertionError as failed:
            NO_SYSTEMD = f"the container did not boot: {failed}"
    if SYSTEM is None:
        print(f"NOTE: no booted systemd ({NO_SYSTEMD.splitlines()[0]}): the service's checks did "
              "not run; the install, upgrade and purge ran under chroot", flush=True)
        SYSTEM = Chrooted(root)
    elif SYSTEM.no_network:
        print(f"NOTE: the container's network is not usable ({SYSTEM.no_network}): the checks "
              "through the service's sockets did not run", flush=True)
    PRISTINE = files()
    for package in ("ombrix", "ombrix-server"):
        shutil.copy(deb(package), SYSTEM.file("/root/"))


def tearDownModule():
    SYSTEM.close()


def files():
    """Every file and folder of the system but the package manager's records and caches, logs,
    run-time state, the backups of the user tables and the services' own temporary folders."""
    listed = SYSTEM.run("find", "/", "-xdev", "(", "-path", "/var/cache", "-o", "-path",
                        "/var/lib/apt", "-o", "-path", "/var/lib/dpkg", "-o", "-path", "/var/log",
                        "-o", "-path", "/tmp", "-o", "-path", "/run", "-o", "-path", "/root",
                        "-o", "-path", "/var/lib/systemd", "-o", "-path", "/proc", "-o", "-path",
                        "/sys", "-o", "-path", "/dev", "-o", "-path", "/etc/*-", "-o", "-path",
                        "/var/tmp/systemd-private-*", ")", "-prune", "-o",
                        "-print").stdout
    return sorted(listed.splitlines())


def upgrade_of(package_file, scratch):
    """The package again at a higher version, its defaults file changed too, so that dpkg meets a
    conffile that both the operator and the package changed."""
    unpacked = os.path.join(scratch, "unpacked")
    run("dpkg-deb", "-R", package_file, unpacked)
    version = field(package_file, "Version") + "+1"
    control = os.path.join(unpacked, "DEBIAN", "control")
    with open(control, encoding="utf-8") as text:
        fields = re.sub(r"(?m)^Version: .*$", f"Version: {version}", text.read())
    with open(control, "w", encoding="utf-8") as text:
        text.write(fields)
    with open(os.path.join(unpacked, DEFAULTS.lstrip("/")), "a", encoding="utf-8") as defaults:
        defaults.write("# a line that the newer package adds\n")
    upgraded = os.path.join(scratch, f"ombrix-server_{version}_amd64.deb")
    run("dpkg-deb", "--root-owner-group", "-b", unpacked, upgraded)
    return upgraded, version


class Systemd(unittest.TestCase):
    """Needs the container's systemd."""

    def setUp(self):
        if NO_SYSTEMD:
            self.skipTest(f"no booted systemd: {NO_SYSTEMD.splitlines()[0]}")


class InstalledServiceTest(Systemd):
    """The service of the installed packages, with the operator's defaults file."""

    @classmethod
    def setUpClass(cls):
        SYSTEM.run(*APT_GET, "install", "/root/" + os.path.basename(deb("ombrix")),
                   "/root/" + os.path.basename(deb("ombrix-server")))
        if not NO_SYSTEMD:
            with open(SYSTEM.file(DEFAULTS), "a", encoding="utf-8") as defaults:
                defaults.write(CHANGED_DEFAULTS)
            SYSTEM.run("systemctl", "restart", UNIT)

    def show(self, *properties):
        said = SYSTEM.run("systemctl", "show", UNIT, *(f"--property={p}" for p in properties)).stdout
        return dict(line.split("=", 1) for line in said.splitlines())

    def await_state(self, state, leave_pid=None):
        """The unit's properties once it is in `state` (with a main process other than
        `leave_pid`)."""
        deadline = time.monotonic() + HANG_GUARD_S
        while True:
            shown = self.show("ActiveState", "SubState", "MainPID", "NRestarts", "Result",
                              "StatusText")
            if shown["ActiveState"] == state and shown["MainPID"] != leave_pid:
                return shown
            self.assertLess(time.monotonic(), deadline, f"never {state}: {shown}")
            time.sleep(0.1)

    def journal(self, since):
        """The unit's journal entries since the cursor `since` (all of them for None)."""
        where = ["--after-cursor", since] if since else []
        said = SYSTEM.run("journalctl", "--unit", UNIT, "--output=json", *where).stdout
        return [json.loads(line) for line in said.splitlines()]

    def cursor(self):
        said = SYSTEM.run("journalctl", "--output=json", "--lines=1").stdout.strip()
        return json.loads(said)["__CURSOR"]

    def entries_with(self, entries, text):
        return [e for e in entries if isinstance(e.get("MESSAGE"), str) and text in e["MESSAGE"]]

    def need_network(self):
        if SYSTEM.no_network:
            self.skipTest(f"the container's network is not usable: {SYSTEM.no_network}")

    def two_clients_for_one_place(self):
        """In the container's network: a client connects and holds the number offered with its
        first ping, a second one is refused, the first disconnects. The first's number and the
        second's answer."""
        script = ("import socket, struct\n"
                  "def datagram(kind, sender): return struct.pack('<Hhh', kind, -2, sender)\n"
                  "def client():\n"
                  "    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.settimeout(60)\n"
                  "    s.connect(('127.0.0.1', 7531)); return s\n"
                  "def offer(s):\n"
                  "    s.send(datagram(1000, -1)); return struct.unpack('<Hhh', s.recv(64))[1]\n"
                  "first, second = client(), client()\n"
                  "number = offer(first)\n"
                  "first.send(datagram(1002, number)); first.recv(64)\n"
                  "print(number, offer(second))\n"
                  "first.send(datagram(1003, number))\n")
        number, second = SYSTEM.on_network("python3", "-c", script).stdout.split()
        return int(number), int(second)

    def scrape(self):
        script = ("import urllib.request\n"
                  f"print(urllib.request.urlopen('http://127.0.0.1:{METRICS_PORT}/metrics', "
                  "timeout=60).read().decode())")
        text = SYSTEM.on_network("python3", "-c", script).stdout
        return {m.group(1): float(m.group(2))
                for m in re.finditer(r"(?m)^([a-z_]+(?:\{[^}]*\})?) (\S+)$", text)}

    def test_the_service_is_active_and_says_how_many_clients_it_serves(self):
        shown = self.await_state("active")
        self.assertEqual((shown["SubState"], shown["StatusText"]),
                         ("running", "0 clients connected (of 1)"))
        self.assertEqual(SYSTEM.run("systemctl", "is-enabled", UNIT).stdout.strip(), "enabled")

    def test_the_journal_has_each_line_at_its_priority(self):
        self.need_network()
        self.await_state("active")
        since = self.cursor()
        number, second = self.two_clients_for_one_place()
        self.assertEqual(second, -1)
        deadline = time.monotonic() + HANG_GUARD_S
        while True:
            entries = self.journal(since)
            connected = self.entries_with(entries, f" connect client {number} ")
            refused = self.entries_with(entries, " refuse ")
            disconnected = self.entries_with(entries, f" disconnect client {number} ")
            if connected and refused and disconnected:
                break
            self.assertLess(time.monotonic(), deadline, entries)
            time.sleep(0.1)
        self.assertEqual((connected[0]["PRIORITY"], refused[0]["PRIORITY"]), ("6", "4"))
        listening = self.entries_with(self.journal(None), "listening on 127.0.0.1:7531")
        self.assertEqual(listening[-1]["PRIORITY"], "6")

    def test_a_crash_restarts_the_service_and_a_stop_does_not(self):
        before = self.await_state("active")
        SYSTEM.run("systemctl", "kill", "--signal=SIGSEGV", UNIT)
        after = self.await_state("active", leave_pid=before["MainPID"])
        self.assertEqual(int(after["NRestarts"]), int(before["NRestarts"]) + 1)

        SYSTEM.run("systemctl", "kill", "--signal=SIGTERM", UNIT)
        stopped = self.await_state("inactive")
        self.assertEqual((stopped["Result"], stopped["NRestarts"]), ("success", after["NRestarts"]))
        # Still stopped after the restart delay.
        time.sleep(1)
        self.assertEqual(self.show("ActiveState")["ActiveState"], "inactive")
        SYSTEM.run("systemctl", "start", UNIT)
        self.await_state("active")

    def test_a_refused_option_fails_the_unit_with_the_servers_message(self):
        dropin = "/run/systemd/system/ombrix-server.service.d"
        SYSTEM.run("mkdir", "-p", dropin)
        with open(SYSTEM.file(dropin + "/refused.conf"), "w", encoding="utf-8") as refused:
            refused.write("[Service]\nExecStart=\n"
                          f"ExecStart=/usr/bin/ombrix-server --config {DEFAULTS} "
                          "--max-clients 0\n")

        def restore():
            SYSTEM.run("rm", "-r", dropin)
            SYSTEM.run("systemctl", "daemon-reload")
            SYSTEM.run("systemctl", "reset-failed", UNIT, check=False)
            SYSTEM.run("systemctl", "start", UNIT)
            self.await_state("active")

        self.addCleanup(restore)
        SYSTEM.run("systemctl", "daemon-reload")
        since = self.cursor()
        SYSTEM.run("systemctl", "restart", UNIT, check=False)
        self.await_state("failed")
        self.assertEqual(SYSTEM.run("systemctl", "is-failed", UNIT, check=False).stdout.strip(),
                         "failed")
        said = self.entries_with(self.journal(since), "see ombrix-server --help")
        self.assertTrue(said, "no message of the server's in the journal")
        self.assertRegex(said[0]["MESSAGE"], r"max-clients")
        self.assertEqual(said[0]["PRIORITY"], "3")

    def test_the_server_runs_as_a_dynamic_user_without_capabilities(self):
        pid = self.await_state("active")["MainPID"]
        with open(SYSTEM.file(f"/proc/{pid}/status"), encoding="utf-8") as status:
            fields = dict(line.split(":\t", 1) for line in status.read().splitlines())
        uid = int(fields["Uid"].split()[0])
        # systemd's range for dynamic users.
        self.assertTrue(61184 <= uid <= 65519, uid)
        # systemd's own record of the users it made, as the system has no name service of it.
        self.assertEqual(os.readlink(SYSTEM.file(f"/run/systemd/dynamic-uid/direct:{uid}")),
                         "ombrix-server")
        with open(SYSTEM.file("/etc/passwd"), encoding="utf-8") as passwd:
            self.assertNotIn("ombrix-server", passwd.read())
        for name in ("CapInh", "CapPrm", "CapEff", "CapBnd", "CapAmb"):
            self.assertEqual(int(fields[name], 16), 0, name)

    def test_a_restart_takes_back_the_client_that_goes_on_pinging(self):
        self.need_network()
        # The key kept in the state directory proves the number of a client of the server before
        # its restart: its next ping is echoed and it is counted again.
        self.await_state("active")
        script = f"""
import socket, struct, sys, time, urllib.request
def datagram(kind, sender): return struct.pack('<Hhh', kind, -2, sender)
def figures():
    text = urllib.request.urlopen('http://127.0.0.1:{METRICS_PORT}/metrics', timeout=60).read()
    return [line for line in text.decode().splitlines() if line.startswith(
        ('ombrix_server_clients ', 'ombrix_server_connects_total{{outcome="back"}}'))]
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.settimeout(60)
s.connect(('127.0.0.1', 7531))
s.send(datagram(1000, -1)); number = struct.unpack('<Hhh', s.recv(64))[1]
s.send(datagram(1002, number)); s.recv(64)
print(number, flush=True); sys.stdin.readline()
s.send(datagram(1002, number)); kind = struct.unpack('<Hhh', s.recv(64))[0]
# Counted again within one ping interval.
deadline = time.monotonic() + 5
while 'ombrix_server_clients 1' not in (shown := figures()) and time.monotonic() < deadline:
    time.sleep(0.05)
s.send(datagram(1003, number))
# The place is free again for the tests after this one.
while 'ombrix_server_clients 0' not in figures() and time.monotonic() < deadline + 5:
    time.sleep(0.05)
print(kind, shown)
"""
        client = subprocess.Popen(["nsenter", "-t", str(SYSTEM.leader), "-n", "python3", "-c",
                                   script], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True)
        self.addCleanup(client.kill)
        number = int(client.stdout.readline())
        before = self.await_state("active")
        SYSTEM.run("systemctl", "restart", UNIT)
        self.await_state("active", leave_pid=before["MainPID"])
        said, _ = client.communicate("\n", timeout=HANG_GUARD_S)
        self.assertEqual(client.returncode, 0)
        self.assertNotEqual(number, -1)
        self.assertEqual(said.strip(),
                         "1002 ['ombrix_server_clients 1', "
                         "'ombrix_server_connects_total{outcome=\"back\"} 1']")

    def test_the_start_time_is_the_containers_clock_at_the_start(self):
        self.need_network()
        SYSTEM.run("systemctl", "restart", UNIT)
        self.await_state("active")
        started = self.scrape()["process_start_time_seconds"]
        now = float(SYSTEM.run("date", "+%s.%N").stdout)
        self.assertLessEqual(started, now + 1)
        self.assertLess(now - started, 60, f"started {started}, now {now}")


class UpgradeAndPurgeTest(unittest.TestCase):
    """Runs after the service's tests: it upgrades and purges what they installed."""

    def test_an_unattended_upgrade_keeps_the_changed_defaults_and_a_purge_leaves_nothing(self):
        scratch = tempfile.mkdtemp(prefix="ombrix-upgrade-")
        self.addCleanup(shutil.rmtree, scratch)
        upgraded, version = upgrade_of(deb("ombrix-server"), scratch)
        shutil.copy(upgraded, SYSTEM.file("/root/"))
        with open(SYSTEM.file(DEFAULTS), "a", encoding="utf-8") as defaults:
            defaults.write("# the operator's line\n")
        with open(SYSTEM.file(DEFAULTS), encoding="utf-8") as defaults:
            changed = defaults.read()

        SYSTEM.run(*APT_GET, "install", "/root/" + os.path.basename(upgraded))
        said = SYSTEM.run("dpkg-query", "-W", "-f=${Version} ${Status}", "ombrix-server").stdout
        self.assertEqual(said, f"{version} install ok installed")
        with open(SYSTEM.file(DEFAULTS), encoding="utf-8") as defaults:
            self.assertEqual(defaults.read(), changed)
        self.assertTrue(os.path.exists(SYSTEM.file(DEFAULTS + ".dpkg-dist")))
        if not NO_SYSTEMD:
            self.assertEqual(SYSTEM.run("systemctl", "is-active", UNIT).stdout.strip(), "active")

        SYSTEM.run(*APT_GET, "purge", "ombrix", "ombrix-server")
        for path in ("/root/" + os.path.basename(p) for p in (upgraded, deb("ombrix"),
                                                            deb("ombrix-server"))):
            SYSTEM.run("rm", path)
        SYSTEM.run(*APT_GET, "autoremove", "--purge")
        self.assertEqual(files(), PRISTINE)
        installed = SYSTEM.run("dpkg-query", "-W", "-f=${Package} ${Status}\n").stdout
        self.assertNotRegex(installed, r"(?m)^ombrix")
        if not NO_SYSTEMD:
            said = SYSTEM.run("systemctl", "list-unit-files", UNIT, check=False).stdout
            self.assertNotIn(UNIT, said)



def load_tests(loader, standard_tests, pattern):
    """The service's tests first: the upgrade and the purge end what they installed."""
    suite = unittest.TestSuite()
    for case in (InstalledServiceTest, UpgradeAndPurgeTest):
        suite.addTests(loader.loadTestsFromTestCase(case))
    return suite


if __name__ == "__main__":
    unittest.main()

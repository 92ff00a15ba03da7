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

import pytest

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
# The scripted clients run in the container's network, from this machine's files.
SUPPORT = os.path.join(TOP, "tests", "support")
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


def autopkgtest_depends():
    """What the tests of debian/tests/control depend on, one a list item."""
    with open(os.path.join(TOP, "debian", "tests", "control"), encoding="utf-8") as control:
        text = control.read()
    return [wanted for found in re.findall(r"(?m)^Depends:(.*(?:\n .*)*)", text)
            for wanted in found.split(",")]


def root_packages():
    """The root's package list: the base, and what the two packages and their autopkgtest tests
    depend on and recommend (the first of each set of alternatives), but for each other."""
    names = set(BASE)
    wanted = autopkgtest_depends()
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
        pytest.skip("debootstrap could not make a Debian 12 root (no mirror in reach?): " +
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


def files(machine):
    """Every file and folder of the system but the package manager's records and caches, logs,
    run-time state, the backups of the user tables and the services' own temporary folders."""
    listed = machine.run("find", "/", "-xdev", "(", "-path", "/var/cache", "-o", "-path",
                         "/var/lib/apt", "-o", "-path", "/var/lib/dpkg", "-o", "-path", "/var/log",
                         "-o", "-path", "/tmp", "-o", "-path", "/run", "-o", "-path", "/root",
                         "-o", "-path", "/var/lib/systemd", "-o", "-path", "/proc", "-o", "-path",
                         "/sys", "-o", "-path", "/dev", "-o", "-path", "/etc/*-", "-o", "-path",
                         "/var/tmp/systemd-private-*", ")", "-prune", "-o",
                         "-print").stdout
    return sorted(listed.splitlines())


class System:
    """The Debian root that the tests install into: booted, or entered with chroot where this
    machine cannot boot it (`no_systemd` says why), with its files before the install."""

    def __init__(self, machine, no_systemd):
        self.machine = machine
        self.no_systemd = no_systemd
        self.pristine = files(machine)


@pytest.fixture(scope="module")
def system(note):
    no_systemd = why_no_container()
    if no_systemd and (os.geteuid() != 0 or shutil.which("debootstrap") is None):
        note(f"no Debian root can be made here ({no_systemd}): the packages are not installed "
             "under systemd")
        pytest.skip(f"no Debian root can be made here: {no_systemd}")
    root = kept_root()
    machine = None
    if no_systemd is None:
        try:
            machine = Booted(root)
        except AssertionError as failed:
            no_systemd = f"the container did not boot: {failed}"
    if machine is None:
        note(f"no booted systemd ({no_systemd.splitlines()[0]}): the service's checks did not "
             "run; the install, upgrade and purge ran under chroot")
        machine = Chrooted(root)
    elif machine.no_network:
        note(f"the container's network is not usable ({machine.no_network}): the checks through "
             "the service's sockets did not run")
    try:
        installed = System(machine, no_systemd)
        for package in ("ombrix", "ombrix-server"):
            shutil.copy(deb(package), machine.file("/root/"))
        yield installed
    finally:
        machine.close()


@pytest.fixture(scope="module")
def installed(system):
    """The packages installed, and the service restarted over the operator's defaults file."""
    machine = system.machine
    machine.run(*APT_GET, "install", "/root/" + os.path.basename(deb("ombrix")),
                "/root/" + os.path.basename(deb("ombrix-server")))
    if not system.no_systemd:
        with open(machine.file(DEFAULTS), "a", encoding="utf-8") as defaults:
            defaults.write(CHANGED_DEFAULTS)
        machine.run("systemctl", "restart", UNIT)
    return system


class Service:
    """The installed service, seen through systemctl and the journal of the booted system."""

    def __init__(self, machine):
        self.machine = machine

    def show(self, *properties):
        said = self.machine.run("systemctl", "show", UNIT,
                                *(f"--property={p}" for p in properties)).stdout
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
            assert time.monotonic() < deadline, f"never {state}: {shown}"
            time.sleep(0.1)

    def journal(self, since):
        """The unit's journal entries since the cursor `since` (all of them for None)."""
        where = ["--after-cursor", since] if since else []
        said = self.machine.run("journalctl", "--unit", UNIT, "--output=json", *where).stdout
        return [json.loads(line) for line in said.splitlines()]

    def cursor(self):
        said = self.machine.run("journalctl", "--output=json", "--lines=1").stdout.strip()
        return json.loads(said)["__CURSOR"]


def entries_with(entries, text):
    return [e for e in entries if isinstance(e.get("MESSAGE"), str) and text in e["MESSAGE"]]


@pytest.fixture
def service(installed):
    """The service, where the container's systemd runs it."""
    if installed.no_systemd:
        pytest.skip(f"no booted systemd: {installed.no_systemd.splitlines()[0]}")
    return Service(installed.machine)


@pytest.fixture
def network(service):
    """The container's network, where it can carry the tests' traffic."""
    if service.machine.no_network:
        pytest.skip(f"the container's network is not usable: {service.machine.no_network}")
    return service.machine


def two_clients_for_one_place(machine):
    """In the container's network: a client connects and holds the number offered with its first
    ping, a second one is refused, the first disconnects. The first's number and the second's
    answer."""
    script = (f"import sys; sys.path.insert(0, {SUPPORT!r})\n"
              "from link_peer import Client\n"
              "first, second = (Client(('127.0.0.1', 7531)) for _ in range(2))\n"
              "number = first.join()\n"
              "print(number, second.connect())\n"
              "first.disconnect()\n")
    number, second = machine.on_network("python3", "-c", script).stdout.split()
    return int(number), int(second)


def scrape(machine):
    script = ("import urllib.request\n"
              f"print(urllib.request.urlopen('http://127.0.0.1:{METRICS_PORT}/metrics', "
              "timeout=60).read().decode())")
    text = machine.on_network("python3", "-c", script).stdout
    return {m.group(1): float(m.group(2))
            for m in re.finditer(r"(?m)^([a-z_]+(?:\{[^}]*\})?) (\S+)$", text)}


def test_the_service_is_active_and_says_how_many_clients_it_serves(service):
    shown = service.await_state("active")
    assert (shown["SubState"], shown["StatusText"]) == ("running", "0 clients connected (of 1)")
    assert service.machine.run("systemctl", "is-enabled", UNIT).stdout.strip() == "enabled"


def test_the_journal_has_each_line_at_its_priority(service, network):
    service.await_state("active")
    since = service.cursor()
    number, second = two_clients_for_one_place(network)
    assert second == -1
    deadline = time.monotonic() + HANG_GUARD_S
    while True:
        entries = service.journal(since)
        connected = entries_with(entries, f" connect client {number} ")
        refused = entries_with(entries, " refuse ")
        disconnected = entries_with(entries, f" disconnect client {number} ")
        if connected and refused and disconnected:
            break
        assert time.monotonic() < deadline, entries
        time.sleep(0.1)
    assert (connected[0]["PRIORITY"], refused[0]["PRIORITY"]) == ("6", "4")
    listening = entries_with(service.journal(None), "listening on 127.0.0.1:7531")
    assert listening[-1]["PRIORITY"] == "6"


def test_a_crash_restarts_the_service_and_a_stop_does_not(service):
    machine = service.machine
    before = service.await_state("active")
    # The server's process alone: a signal to all of the unit's processes can race one that is
    # leaving, which systemctl reports as a failure of its own.
    machine.run("systemctl", "kill", "--kill-whom=main", "--signal=SIGSEGV", UNIT)
    after = service.await_state("active", leave_pid=before["MainPID"])
    assert int(after["NRestarts"]) == int(before["NRestarts"]) + 1

    machine.run("systemctl", "kill", "--kill-whom=main", "--signal=SIGTERM", UNIT)
    stopped = service.await_state("inactive")
    assert (stopped["Result"], stopped["NRestarts"]) == ("success", after["NRestarts"])
    # Still stopped after the restart delay (RestartSec=5s).
    time.sleep(6)
    assert service.show("ActiveState")["ActiveState"] == "inactive"
    machine.run("systemctl", "start", UNIT)
    service.await_state("active")


def test_a_refused_option_fails_the_unit_with_the_servers_message(service, cleanup):
    machine = service.machine
    dropin = "/run/systemd/system/ombrix-server.service.d"
    machine.run("mkdir", "-p", dropin)
    with open(machine.file(dropin + "/refused.conf"), "w", encoding="utf-8") as refused:
        refused.write("[Service]\nExecStart=\n"
                      f"ExecStart=/usr/bin/ombrix-server --config {DEFAULTS} "
                      "--max-clients 0\n")

    def restore():
        machine.run("rm", "-r", dropin)
        machine.run("systemctl", "daemon-reload")
        machine.run("systemctl", "reset-failed", UNIT, check=False)
        machine.run("systemctl", "start", UNIT)
        service.await_state("active")

    cleanup.callback(restore)
    machine.run("systemctl", "daemon-reload")
    since = service.cursor()
    machine.run("systemctl", "restart", UNIT, check=False)
    service.await_state("failed")
    assert machine.run("systemctl", "is-failed", UNIT, check=False).stdout.strip() == "failed"
    said = entries_with(service.journal(since), "see ombrix-server --help")
    assert said, "no message of the server's in the journal"
    assert re.search(r"max-clients", said[0]["MESSAGE"])
    assert said[0]["PRIORITY"] == "3"


def test_the_server_runs_as_a_dynamic_user_without_capabilities(service):
    machine = service.machine
    pid = service.await_state("active")["MainPID"]
    with open(machine.file(f"/proc/{pid}/status"), encoding="utf-8") as status:
        fields = dict(line.split(":\t", 1) for line in status.read().splitlines())
    uid = int(fields["Uid"].split()[0])
    # systemd's range for dynamic users.
    assert 61184 <= uid <= 65519, uid
    # systemd's own record of the users it made, as the system has no name service of it.
    assert os.readlink(machine.file(f"/run/systemd/dynamic-uid/direct:{uid}")) == "ombrix-server"
    with open(machine.file("/etc/passwd"), encoding="utf-8") as passwd:
        assert "ombrix-server" not in passwd.read()
    capabilities = {name: int(fields[name], 16)
                    for name in ("CapInh", "CapPrm", "CapEff", "CapBnd", "CapAmb")}
    assert capabilities == dict.fromkeys(capabilities, 0)


def test_a_restart_takes_back_the_client_that_goes_on_pinging(service, network, cleanup):
    # The key kept in the state directory proves the number of a client of the server before its
    # restart: its next ping is echoed and it is counted again.
    service.await_state("active")
    script = f"""
import sys, time, urllib.request
sys.path.insert(0, {SUPPORT!r})
from link_peer import Client, fields
def figures():
    text = urllib.request.urlopen('http://127.0.0.1:{METRICS_PORT}/metrics', timeout=60).read()
    return [line for line in text.decode().splitlines() if line.startswith(
        ('ombrix_server_clients ', 'ombrix_server_connects_total{{outcome="back"}}'))]
client = Client(('127.0.0.1', 7531))
number = client.join()
print(number, flush=True); sys.stdin.readline()
client.ping(); kind = fields(client.receive())[0]
# Counted again within one ping interval.
deadline = time.monotonic() + 5
while 'ombrix_server_clients 1' not in (shown := figures()) and time.monotonic() < deadline:
    time.sleep(0.05)
client.disconnect()
# The place is free again for the tests after this one.
while 'ombrix_server_clients 0' not in figures() and time.monotonic() < deadline + 5:
    time.sleep(0.05)
print(kind, shown)
"""
    client = subprocess.Popen(["nsenter", "-t", str(network.leader), "-n", "python3", "-c",
                               script], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    cleanup.callback(client.kill)
    number = int(client.stdout.readline())
    before = service.await_state("active")
    network.run("systemctl", "restart", UNIT)
    service.await_state("active", leave_pid=before["MainPID"])
    said, _ = client.communicate("\n", timeout=HANG_GUARD_S)
    assert client.returncode == 0
    assert number != -1
    assert said.strip() == ("1002 ['ombrix_server_clients 1', "
                            "'ombrix_server_connects_total{outcome=\"back\"} 1']")


def test_the_start_time_is_the_containers_clock_at_the_start(service, network):
    network.run("systemctl", "restart", UNIT)
    service.await_state("active")
    started = scrape(network)["process_start_time_seconds"]
    now = float(network.run("date", "+%s.%N").stdout)
    assert started <= now + 1
    assert now - started < 60, f"started {started}, now {now}"


@pytest.fixture
def reconfigured(service, cleanup):
    """reconfigured(settings, wait): the conffile with `settings` (option: value) in place of any
    line of theirs, and the service restarted over it, until it is ready if `wait`; the time of the
    restart. The file and the service are as they were again when the test ends."""
    machine = service.machine
    with open(machine.file(DEFAULTS), encoding="utf-8") as conffile:
        before = conffile.read()

    def restore():
        with open(machine.file(DEFAULTS), "w", encoding="utf-8") as conffile:
            conffile.write(before)
        machine.run("systemctl", "restart", UNIT)
        service.await_state("active")

    def reconfigure(settings, wait=True):
        kept = [line for line in before.splitlines()
                if line.partition("=")[0].strip() not in settings]
        with open(machine.file(DEFAULTS), "w", encoding="utf-8") as conffile:
            conffile.write("\n".join(kept + [f"{name} = {value}" for name, value in
                                             settings.items()]) + "\n")
        cleanup.callback(restore)
        started = time.monotonic()
        machine.run("systemctl", "restart", *(() if wait else ("--no-block",)), UNIT)
        return started

    return reconfigure


LATE = "192.0.2.10"
# How long after the service's start the address comes, as in a boot whose network is slow.
LATE_BY_S = 10


def add_late_address(network, started, cleanup):
    """Adds the late address to the container's loopback LATE_BY_S after `started`; it goes when
    the test ends."""
    time.sleep(max(0.0, started + LATE_BY_S - time.monotonic()))
    network.on_network("ip", "address", "add", f"{LATE}/32", "dev", "lo")
    cleanup.callback(network.on_network, "ip", "address", "del", f"{LATE}/32", "dev", "lo")


def late_client(network):
    """A scripted client of the late address: the number it holds after its first ping's echo,
    -1 when refused."""
    script = (f"import sys; sys.path.insert(0, {SUPPORT!r})\n"
              "from link_peer import Client\n"
              f"client = Client(({LATE!r}, 7531))\n"
              "print(client.join())\n"
              "client.disconnect()\n")
    return int(network.on_network("python3", "-c", script).stdout)


def show(capsys, lines):
    """Lines in the run's output, as the operator reads them, whether the test passes or not."""
    with capsys.disabled():
        print("".join(f"\n    {line}" for line in lines))


def test_a_late_address_with_freebind_is_served_once_it_comes_by_the_same_process(
        service, network, reconfigured, cleanup, capsys):
    since = service.cursor()
    started = reconfigured({"bind": LATE, "freebind": "true"})
    # Ready before the address is there, and serving it once it comes: no restart between.
    waiting = service.show("ActiveState", "MainPID", "NRestarts")
    assert waiting["ActiveState"] == "active"
    add_late_address(network, started, cleanup)
    assert late_client(network) != -1
    now = service.show("ActiveState", "MainPID", "NRestarts")
    assert now == {"ActiveState": "active", "MainPID": waiting["MainPID"],
                   "NRestarts": waiting["NRestarts"]}
    listening = entries_with(service.journal(since), f"listening on {LATE}:7531")
    show(capsys, [e["MESSAGE"] for e in listening])
    assert len(listening) == 1 and listening[0]["PRIORITY"] == "6"
    assert listening[0]["MESSAGE"].startswith(
        f"ombrix-server: listening on {LATE}:7531 with freebind, before the address is up: "
        "served once it is (")


def test_a_late_address_without_freebind_is_served_after_the_restarts_it_waited_with(
        service, network, reconfigured, cleanup, capsys):
    before = service.await_state("active")
    since = service.cursor()
    started = reconfigured({"bind": LATE}, wait=False)
    add_late_address(network, started, cleanup)
    # The unit starts again on its own after its delay; no reset-failed, no restart by hand.
    serving = service.await_state("active", leave_pid=before["MainPID"])
    assert late_client(network) != -1
    assert int(serving["NRestarts"]) > int(before["NRestarts"])
    entries = service.journal(since)
    show(capsys, [e["MESSAGE"] for e in entries if isinstance(e.get("MESSAGE"), str) and any(
        why in e["MESSAGE"] for why in (LATE, "Scheduled restart"))])
    refused = entries_with(entries, f"bind {LATE}:7531: Cannot assign requested address")
    assert refused and {e["PRIORITY"] for e in refused} == {"3"}
    assert entries_with(entries, "Scheduled restart job")
    assert len(entries_with(entries, f"listening on {LATE}:7531 (up to")) == 1
    assert not entries_with(entries, "Start request repeated too quickly")


def test_ombrix_crowd_meets_the_installed_service_with_200_clients(service, network,
                                                                     reconfigured, capsys):
    # 20 addresses of 10 clients each, under the 16 numbers that one address may hold.
    sources = [f"127.0.0.{n}" for n in range(10, 30)]
    reconfigured({"max-clients": 256})
    crowd = network.run("/usr/bin/ombrix-crowd", "127.0.0.1", "--clients", "200", "--duration",
                        "7", *(arg for source in sources for arg in ("--from", source)),
                        check=False)
    show(capsys, (crowd.stdout + crowd.stderr).splitlines())
    assert crowd.returncode == 0, crowd.stdout + crowd.stderr
    report = crowd.stdout.splitlines()
    assert report[0] == "ombrix-crowd: 200 clients of 127.0.0.1:7531 for 7 s"
    assert report[1] == ("connects: 200 of 200 (refused 0, no reply 0, not a reply 0, "
                         "unreachable 0)")
    pings = re.fullmatch(r"pings: (\d+) sent, (\d+) echoed, 0 lost \(0\.0 %\)", report[2])
    assert pings and int(pings.group(1)) > 0 and pings.group(1) == pings.group(2), report[2]
    assert "disconnects: 200 sent" in report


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


# After the service's tests: it upgrades and purges what they installed.
def test_an_unattended_upgrade_keeps_the_changed_defaults_and_a_purge_leaves_nothing(installed,
                                                                                   scratch):
    machine = installed.machine
    upgraded, version = upgrade_of(deb("ombrix-server"), scratch)
    shutil.copy(upgraded, machine.file("/root/"))
    with open(machine.file(DEFAULTS), "a", encoding="utf-8") as defaults:
        defaults.write("# the operator's line\n")
    with open(machine.file(DEFAULTS), encoding="utf-8") as defaults:
        changed = defaults.read()

    machine.run(*APT_GET, "install", "/root/" + os.path.basename(upgraded))
    said = machine.run("dpkg-query", "-W", "-f=${Version} ${Status}", "ombrix-server").stdout
    assert said == f"{version} install ok installed"
    with open(machine.file(DEFAULTS), encoding="utf-8") as defaults:
        assert defaults.read() == changed
    assert os.path.exists(machine.file(DEFAULTS + ".dpkg-dist"))
    if not installed.no_systemd:
        assert machine.run("systemctl", "is-active", UNIT).stdout.strip() == "active"

    machine.run(*APT_GET, "purge", "ombrix", "ombrix-server")
    for path in ("/root/" + os.path.basename(p) for p in (upgraded, deb("ombrix"),
                                                        deb("ombrix-server"))):
        machine.run("rm", path)
    machine.run(*APT_GET, "autoremove", "--purge")
    assert files(machine) == installed.pristine
    listed = machine.run("dpkg-query", "-W", "-f=${Package} ${Status}\n").stdout
    assert not re.search(r"(?m)^ombrix", listed)
    if not installed.no_systemd:
        said = machine.run("systemctl", "list-unit-files", UNIT, check=False).stdout
        assert UNIT not in said

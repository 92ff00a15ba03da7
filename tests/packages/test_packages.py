"""The Debian packages as built by scripts/build-packages.sh: what lintian says of them, what they
hold, their unit and desktop entry, and their programs run from the unpacked packages, the
server against a scripted client and the client by its command against the server."""

import glob
import gzip
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PACKAGES = os.path.join(TOP, "build", "packages")
sys.path.insert(0, os.path.join(TOP, "tests", "support"))
from virtual_display import VirtualDisplay  # noqa: E402

SERVER_PORT = 7531
# Generous: a guard against hangs on a busy machine, never a measure.
HANG_GUARD_S = 120


def project_version():
    """The changelog's version; for a commit after the one that gave the changelog its newest
    entry, a snapshot of it named by the commit's time in UTC and its hash."""
    release = run("dpkg-parsechangelog", "--file", os.path.join(TOP, "debian", "changelog"),
                  "--show-field", "Version", check=True).stdout.strip()

    def git(*args):
        return run("git", *args, cwd=TOP, check=True).stdout.strip()

    if run("git", "rev-parse", "--verify", "-q", "HEAD", cwd=TOP).returncode != 0:
        return release
    committed = subprocess.run(["dpkg-parsechangelog", "-l-", "-S", "Version"], check=True, text=True,
                               capture_output=True, input=git("show", "HEAD:debian/changelog"))
    if committed.stdout.strip() != release:
        return release
    def first_line(commit):
        return git("show", f"{commit}:debian/changelog").split("\n", 1)[0]

    # The oldest of the latest commits to the changelog that have its newest entry.
    made = None
    for commit in git("log", "--format=%H", "HEAD", "--", "debian/changelog").split():
        if first_line(commit) != first_line("HEAD"):
            break
        made = commit
    if git("rev-parse", "HEAD^{tree}") == git("rev-parse", f"{made}^{{tree}}"):
        return release
    stamp = run("git", "log", "-1", "--date=format-local:%Y%m%d%H%M%S", "--format=%cd", cwd=TOP,
                env=dict(os.environ, TZ="UTC"), check=True).stdout.strip()
    return f"{release}+git{stamp}.{git('rev-parse', 'HEAD')[:10]}"


def deb(package):
    found = glob.glob(os.path.join(PACKAGES, f"{package}_*_amd64.deb"))
    if len(found) != 1:
        raise AssertionError(f"no single {package} package in {PACKAGES}: {found}")
    return found[0]


def run(*args, **options):
    return subprocess.run(args, capture_output=True, text=True, timeout=HANG_GUARD_S, **options)


ROOT = None


def setUpModule():
    """Both packages unpacked into one scratch root, as dpkg would lay them out."""
    global ROOT
    ROOT = tempfile.mkdtemp(prefix="ombrix-packages-")
    for package in ("ombrix", "ombrix-server"):
        subprocess.run(["dpkg-deb", "-x", deb(package), ROOT], check=True)


def tearDownModule():
    shutil.rmtree(ROOT)


def in_root(path):
    return os.path.join(ROOT, path.lstrip("/"))


def server_options():
    """The long options that the packaged server's --help lists."""
    help_text = run(in_root("/usr/bin/ombrix-server"), "--help", check=True).stdout
    return sorted(set(re.findall(r"(?<![\w-])--([a-z][a-z-]+)", help_text)))


class PackageTest(unittest.TestCase):
    def test_lintian_reports_no_error_and_no_warning(self):
        # lintian leaves a cache file of the programs' ELF data in its TMPDIR: give it one to drop.
        scratch = tempfile.mkdtemp(prefix="ombrix-lintian-")
        self.addCleanup(shutil.rmtree, scratch)
        result = run("lintian", "--fail-on", "error,warning", deb("ombrix"), deb("ombrix-server"),
                     env=dict(os.environ, TMPDIR=scratch))
        findings = [line for line in result.stdout.splitlines() if re.match(r"[EW]: ", line)]
        self.assertEqual(findings, [])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_both_packages_carry_the_projects_version(self):
        version = project_version()
        for package in ("ombrix", "ombrix-server"):
            with self.subTest(package=package):
                fields = run("dpkg-deb", "--field", deb(package), "Package", "Version", check=True).stdout
                self.assertEqual(fields.split(), ["Package:", package, "Version:", version])
                with gzip.open(in_root(f"/usr/share/doc/{package}/changelog.gz"), "rt") as changelog:
                    self.assertTrue(changelog.readline().startswith(f"ombrix ({version})"))

    def test_the_client_recommends_the_server_and_names_its_loaded_libraries(self):
        fields = run("dpkg-deb", "--field", deb("ombrix"), "Depends", "Recommends", check=True).stdout
        self.assertRegex(fields, r"Recommends:.*\bombrix-server\b")
        # SDL2 and OpenGL are loaded at run time, which no library scan of the program sees.
        for library in ("libsdl2-2.0-0", "libgl1"):
            self.assertRegex(fields, rf"Depends:.*\b{re.escape(library)}\b")

    def test_the_client_is_laid_out_as_its_run_tree(self):
        self.assertTrue(os.access(in_root("/usr/lib/ombrix/bin/ombrix"), os.X_OK))
        for asset in ("shader006.fx", "data/font.dds", "data/fontdata.txt", "data/LICENSE-DejaVu.txt"):
            with self.subTest(asset=asset):
                with open(os.path.join(TOP, "assets", asset), "rb") as source, \
                        open(in_root(f"/usr/lib/ombrix/Ombrix/{asset}"), "rb") as packaged:
                    self.assertEqual(packaged.read(), source.read())

    def test_the_desktop_entry_is_valid_and_starts_the_command_on_the_path(self):
        entry = in_root("/usr/share/applications/invalid.ombrix.ombrix.desktop")
        result = run("desktop-file-validate", entry)
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))
        with open(entry, encoding="utf-8") as text:
            command = re.search(r"^Exec=(\S+)", text.read(), re.M).group(1)
        self.assertTrue(os.access(in_root(f"/usr/bin/{command}"), os.X_OK))

    def test_the_icon_is_the_svg_and_a_png_of_each_hicolor_size(self):
        icons = in_root("/usr/share/icons/hicolor")
        self.assertTrue(os.path.exists(os.path.join(icons, "scalable", "apps", "ombrix.svg")))
        for size in (16, 22, 24, 32, 48, 64, 128, 256):
            with self.subTest(size=size):
                with open(os.path.join(icons, f"{size}x{size}", "apps", "ombrix.png"), "rb") as png:
                    header = png.read(24)
                self.assertEqual(header[:8], b"\x89PNG\r\n\x1a\n")
                self.assertEqual((int.from_bytes(header[16:20], "big"),
                                  int.from_bytes(header[20:24], "big")), (size, size))
        with open(in_root("/usr/share/applications/invalid.ombrix.ombrix.desktop"), encoding="utf-8") as entry:
            self.assertRegex(entry.read(), r"(?m)^Icon=ombrix$")

    def test_the_appstream_metadata_is_valid_and_names_the_desktop_entry(self):
        found = glob.glob(in_root("/usr/share/metainfo/*.metainfo.xml"))
        self.assertEqual(len(found), 1, found)
        result = run("appstreamcli", "validate", "--pedantic", "--no-net", "--no-color", found[0])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertNotRegex(result.stdout, r"(?m)^[EWP]: ")
        with open(found[0], encoding="utf-8") as metadata:
            text = metadata.read()
        self.assertIn('<launchable type="desktop-id">invalid.ombrix.ombrix.desktop</launchable>', text)
        # The newest release is the package's own version, from the changelog.
        newest = re.search(r'<release version="([^"]+)"', text).group(1)
        packaged = run("dpkg-deb", "--field", deb("ombrix"), "Version", check=True).stdout.strip()
        self.assertEqual(newest, packaged)

    def test_the_manual_page_lists_every_option_of_the_server(self):
        with gzip.open(in_root("/usr/share/man/man1/ombrix-server.1.gz"), "rt") as page:
            text = page.read().replace("\\-", "-")
        options = server_options()
        self.assertIn("bind", options)
        for option in options:
            with self.subTest(option=option):
                self.assertIn(f"--{option}", text)

    def test_the_conffile_is_the_only_one_with_every_option_commented_out(self):
        conffiles = run("dpkg-deb", "--info", deb("ombrix-server"), "conffiles", check=True).stdout
        self.assertEqual(conffiles.split(), ["/etc/ombrix-server/ombrix-server.conf"])
        with open(in_root("/etc/ombrix-server/ombrix-server.conf"), encoding="utf-8") as defaults:
            lines = defaults.read().splitlines()
        self.assertEqual([line for line in lines if line.strip() and not line.startswith("#")], [])
        for option in server_options():
            if option in ("help", "version", "config"):
                continue
            with self.subTest(option=option):
                self.assertTrue(any(re.match(rf"# {option} =", line) for line in lines),
                                f"no commented-out '{option} = ...' line")


class ServiceUnitTest(unittest.TestCase):
    unit = "ombrix-server.service"

    def setUp(self):
        # systemd-analyze resolves the unit's dependencies against the root: the scratch root gets
        # the system's targets, which every Debian system has.
        units = in_root("/lib/systemd/system")
        for target in glob.glob("/lib/systemd/system/*.target"):
            destination = os.path.join(units, os.path.basename(target))
            if not os.path.exists(destination):
                shutil.copy(target, destination)

    def test_systemd_analyze_verify_finds_nothing(self):
        env = dict(os.environ, MANPATH=in_root("/usr/share/man"))
        result = run("systemd-analyze", "verify", f"--root={ROOT}", self.unit, env=env)
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))

    def test_the_exposure_is_at_most_1_5(self):
        result = run("systemd-analyze", "security", "--offline=true", f"--root={ROOT}", self.unit)
        exposure = float(re.search(r"Overall exposure level for \S+: ([0-9.]+)", result.stdout).group(1))
        print(f"exposure {exposure}")
        self.assertLessEqual(exposure, 1.5, result.stdout)

    def test_the_service_runs_the_packaged_server_with_its_conffile(self):
        with open(in_root(f"/lib/systemd/system/{self.unit}"), encoding="utf-8") as unit:
            text = unit.read()
        self.assertRegex(text, r"(?m)^ExecStart=/usr/bin/ombrix-server --config /etc/ombrix-server/ombrix-server\.conf$")
        for setting in ("Type=notify", "Restart=on-failure", "DynamicUser=yes", "CapabilityBoundingSet=",
                        "ProtectSystem=strict", "RestrictAddressFamilies=AF_INET AF_UNIX"):
            with self.subTest(setting=setting):
                self.assertRegex(text, rf"(?m)^{re.escape(setting)}$")


def client_datagram(kind, receiver, sender):
    return (kind.to_bytes(2, "little") + receiver.to_bytes(2, "little", signed=True) +
            sender.to_bytes(2, "little", signed=True))


CONNECT, CONNECT_REPLY, PING, DISCONNECT = 1000, 1001, 1002, 1003


def end(process):
    """Kills the process if it still runs, and reaps it."""
    if process.poll() is None:
        process.kill()
    process.communicate()


class PackagedProgramsTest(unittest.TestCase):
    """Each case runs in a network of its own (the stage starts the tests under own-network)."""

    def start_server(self):
        server = subprocess.Popen([in_root("/usr/bin/ombrix-server"), "--bind", "127.0.0.1",
                                   "--port", str(SERVER_PORT), "--verbose"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.addCleanup(end, server)
        # Listening once it says so.
        said = ""
        while f"listening on 127.0.0.1:{SERVER_PORT}" not in said:
            line = server.stderr.readline()
            self.assertNotEqual(line, "", f"the server ended without listening: {said}")
            said += line
        return server

    def stop(self, server):
        server.terminate()
        _, log = server.communicate(timeout=HANG_GUARD_S)
        self.assertEqual(server.returncode, 0, log)
        return log

    def test_the_packaged_server_numbers_echoes_and_frees_a_scripted_client(self):
        server = self.start_server()
        client = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(client.close)
        client.settimeout(HANG_GUARD_S)
        client.connect(("127.0.0.1", SERVER_PORT))

        client.send(client_datagram(CONNECT, -2, -1))
        reply = client.recv(64)
        # The number offered is the server's choice; the client holds it from its first ping.
        number = int.from_bytes(reply[2:4], "little", signed=True)
        self.assertNotEqual(number, -1)
        self.assertEqual(reply, client_datagram(CONNECT_REPLY, number, -1))
        ping = client_datagram(PING, -2, number)
        client.send(ping)
        self.assertEqual(client.recv(64), ping)
        client.send(client_datagram(DISCONNECT, -2, number))
        # The table has room again: the next client gets a number.
        other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(other.close)
        other.settimeout(HANG_GUARD_S)
        other.connect(("127.0.0.1", SERVER_PORT))
        other.send(client_datagram(CONNECT, -2, -1))
        self.assertNotEqual(int.from_bytes(other.recv(64)[2:4], "little", signed=True), -1)

        port = client.getsockname()[1]
        log = self.stop(server)
        for event in ("connect", "ping", "disconnect"):
            self.assertRegex(log, rf"(?m)^\S+ {event} client {number} 127\.0\.0\.1:{port}$")

    def test_the_start_time_needs_no_more_of_proc_than_the_service_sees(self):
        # The unit's ProcSubset=pid leaves /proc the processes only: no /proc/stat.
        metrics = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        metrics.bind(("127.0.0.1", 0))
        port = metrics.getsockname()[1]
        metrics.close()
        script = ('mount -t proc -o subset=pid proc /proc && ! test -e /proc/stat && '
                  'exec "$@"')
        server = subprocess.Popen(["unshare", "--mount", "--propagation", "private", "--pid",
                                   "--fork", "--kill-child", "sh", "-c", script, "sh",
                                   in_root("/usr/bin/ombrix-server"), "--bind", "127.0.0.1",
                                   "--port", str(SERVER_PORT), "--metrics", f"127.0.0.1:{port}"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                  start_new_session=True)

        def end_all():
            # The server is unshare's child: the whole group goes.
            try:
                os.killpg(server.pid, 9)
            except ProcessLookupError:
                pass
            server.communicate()

        self.addCleanup(end_all)
        said = ""
        while "metrics at" not in said:
            line = server.stderr.readline()
            self.assertNotEqual(line, "", f"the server ended: {said}")
            said += line
        with socket.create_connection(("127.0.0.1", port), HANG_GUARD_S) as scrape:
            scrape.sendall(b"GET /metrics HTTP/1.0\r\n\r\n")
            text = b""
            while chunk := scrape.recv(65536):
                text += chunk
        started = float(re.search(rb"(?m)^process_start_time_seconds (\S+)$", text).group(1))
        self.assertLess(abs(time.time() - started), 60, started)

    def test_the_client_started_by_its_command_pings_the_packaged_server(self):
        server = self.start_server()
        # The GL driver's shader cache goes where its user's caches go.
        cache = tempfile.mkdtemp(prefix="ombrix-cache-")
        self.addCleanup(shutil.rmtree, cache)
        # From elsewhere than its folder, as a desktop or a shell starts it.
        display = self.enterContext(VirtualDisplay())
        client = subprocess.Popen([in_root("/usr/bin/ombrix")], cwd="/",
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                                  env=dict(display.env, XDG_CACHE_HOME=cache))
        self.addCleanup(end, client)
        pinged = ""
        deadline = time.monotonic() + HANG_GUARD_S
        while " ping client " not in pinged and time.monotonic() < deadline:
            pinged += server.stderr.readline()
        self.assertIn(" ping client ", pinged, "the server saw no ping from the client")
        # Ended as a session ends it, before its display goes: it disconnects.
        client.terminate()
        client.wait(timeout=HANG_GUARD_S)
        log = self.stop(server)
        self.assertRegex(log, r"(?m)^\S+ disconnect client -?\d+ 127\.0\.0\.1:\d+$")


if __name__ == "__main__":
    unittest.main()

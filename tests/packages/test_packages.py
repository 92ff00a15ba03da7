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
import tempfile
import time

import pytest

from link_peer import SERVER_PORT, Client, disconnect, ping, reply, reply_number, request

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PACKAGES = os.path.join(TOP, "build", "packages")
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


@pytest.fixture(scope="module")
def root():
    """Both packages unpacked into one scratch root, as dpkg would lay them out."""
    folder = tempfile.mkdtemp(prefix="ombrix-packages-")
    for package in ("ombrix", "ombrix-server"):
        subprocess.run(["dpkg-deb", "-x", deb(package), folder], check=True)
    yield folder
    shutil.rmtree(folder)


@pytest.fixture(scope="module")
def in_root(root):
    """Where a path of the installed system is in the scratch root."""
    return lambda path: os.path.join(root, path.lstrip("/"))


def program_options(in_root, program):
    """The long options that a packaged program's --help lists."""
    help_text = run(in_root(f"/usr/bin/{program}"), "--help", check=True).stdout
    return sorted(set(re.findall(r"(?<![\w-])--([a-z][a-z-]+)", help_text)))


@pytest.fixture(scope="module")
def server_options(in_root):
    return program_options(in_root, "ombrix-server")


def test_lintian_reports_no_error_and_no_warning(scratch):
    # lintian leaves a cache file of the programs' ELF data in its TMPDIR: give it one to drop.
    result = run("lintian", "--fail-on", "error,warning", deb("ombrix"), deb("ombrix-server"),
                 env=dict(os.environ, TMPDIR=scratch))
    findings = [line for line in result.stdout.splitlines() if re.match(r"[EW]: ", line)]
    assert findings == []
    assert result.returncode == 0, result.stdout + result.stderr


@pytest.mark.parametrize("package", ["ombrix", "ombrix-server"])
def test_each_package_carries_the_projects_version(in_root, package):
    version = project_version()
    fields = run("dpkg-deb", "--field", deb(package), "Package", "Version", check=True).stdout
    assert fields.split() == ["Package:", package, "Version:", version]
    with gzip.open(in_root(f"/usr/share/doc/{package}/changelog.gz"), "rt") as changelog:
        assert changelog.readline().startswith(f"ombrix ({version})")


def test_the_client_recommends_the_server_and_names_its_loaded_libraries():
    fields = run("dpkg-deb", "--field", deb("ombrix"), "Depends", "Recommends", check=True).stdout
    assert re.search(r"Recommends:.*\bombrix-server\b", fields)
    # SDL2 and OpenGL are loaded at run time, which no library scan of the program sees.
    for library in ("libsdl2-2.0-0", "libgl1"):
        assert re.search(rf"Depends:.*\b{re.escape(library)}\b", fields)


def test_the_client_program_is_in_its_run_tree(in_root):
    assert os.access(in_root("/usr/lib/ombrix/bin/ombrix"), os.X_OK)


@pytest.mark.parametrize("asset", ["shader006.fx", "data/font.dds", "data/fontdata.txt",
                                   "data/LICENSE-DejaVu.txt"])
def test_each_asset_is_in_the_client_run_tree(in_root, asset):
    with open(os.path.join(TOP, "assets", asset), "rb") as source, \
            open(in_root(f"/usr/lib/ombrix/Ombrix/{asset}"), "rb") as packaged:
        assert packaged.read() == source.read()


def test_the_desktop_entry_is_valid_and_starts_the_command_on_the_path(in_root):
    entry = in_root("/usr/share/applications/invalid.ombrix.ombrix.desktop")
    result = run("desktop-file-validate", entry)
    assert (result.returncode, result.stdout + result.stderr) == (0, "")
    with open(entry, encoding="utf-8") as text:
        command = re.search(r"^Exec=(\S+)", text.read(), re.M).group(1)
    assert os.access(in_root(f"/usr/bin/{command}"), os.X_OK)


def test_the_icon_is_the_svg_and_the_desktop_entrys(in_root):
    icons = in_root("/usr/share/icons/hicolor")
    assert os.path.exists(os.path.join(icons, "scalable", "apps", "ombrix.svg"))
    with open(in_root("/usr/share/applications/invalid.ombrix.ombrix.desktop"), encoding="utf-8") as entry:
        assert re.search(r"(?m)^Icon=ombrix$", entry.read())


@pytest.mark.parametrize("size", [16, 22, 24, 32, 48, 64, 128, 256])
def test_the_icon_has_a_png_of_each_hicolor_size(in_root, size):
    icons = in_root("/usr/share/icons/hicolor")
    with open(os.path.join(icons, f"{size}x{size}", "apps", "ombrix.png"), "rb") as png:
        header = png.read(24)
    assert header[:8] == b"\x89PNG\r\n\x1a\n"
    assert (int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")) == (
        size, size)


def test_the_appstream_metadata_is_valid_and_names_the_desktop_entry(in_root):
    found = glob.glob(in_root("/usr/share/metainfo/*.metainfo.xml"))
    assert len(found) == 1, found
    result = run("appstreamcli", "validate", "--pedantic", "--no-net", "--no-color", found[0])
    assert result.returncode == 0, result.stdout + result.stderr
    assert not re.search(r"(?m)^[EWP]: ", result.stdout), result.stdout
    with open(found[0], encoding="utf-8") as metadata:
        text = metadata.read()
    assert '<launchable type="desktop-id">invalid.ombrix.ombrix.desktop</launchable>' in text
    # The newest release is the package's own version, from the changelog.
    packaged = run("dpkg-deb", "--field", deb("ombrix"), "Version", check=True).stdout.strip()
    assert re.search(r'<release version="([^"]+)"', text).group(1) == packaged


# The server's package holds the load tool beside the server, each with its manual page.
@pytest.mark.parametrize("program, one_option", [("ombrix-server", "bind"),
                                                 ("ombrix-crowd", "clients")])
def test_the_manual_page_lists_every_option_of_the_program(in_root, program, one_option):
    options = program_options(in_root, program)
    with gzip.open(in_root(f"/usr/share/man/man1/{program}.1.gz"), "rt") as page:
        text = page.read().replace("\\-", "-")
    assert one_option in options
    assert [option for option in options if f"--{option}" not in text] == []


@pytest.mark.parametrize("program", ["ombrix-server", "ombrix-crowd"])
def test_each_program_says_the_projects_version(in_root, program):
    said = run(in_root(f"/usr/bin/{program}"), "--version", check=True).stdout
    assert said.strip() == f"{program} {project_version()}"


def test_the_conffile_is_the_only_one_with_every_option_commented_out(in_root, server_options):
    conffiles = run("dpkg-deb", "--info", deb("ombrix-server"), "conffiles", check=True).stdout
    assert conffiles.split() == ["/etc/ombrix-server/ombrix-server.conf"]
    with open(in_root("/etc/ombrix-server/ombrix-server.conf"), encoding="utf-8") as defaults:
        lines = defaults.read().splitlines()
    assert [line for line in lines if line.strip() and not line.startswith("#")] == []
    # Each option has its commented-out "option = ..." line.
    assert [option for option in server_options if option not in ("help", "version", "config")
            and not any(re.match(rf"# {option} =", line) for line in lines)] == []


UNIT = "ombrix-server.service"


@pytest.fixture(scope="module")
def units_root(root, in_root):
    """The scratch root with the system's targets, which every Debian system has, as
    systemd-analyze resolves the unit's dependencies against the root."""
    units = in_root("/lib/systemd/system")
    for target in glob.glob("/lib/systemd/system/*.target"):
        destination = os.path.join(units, os.path.basename(target))
        if not os.path.exists(destination):
            shutil.copy(target, destination)
    return root


def test_systemd_analyze_verify_finds_nothing(units_root, in_root):
    env = dict(os.environ, MANPATH=in_root("/usr/share/man"))
    result = run("systemd-analyze", "verify", f"--root={units_root}", UNIT, env=env)
    assert (result.returncode, result.stdout + result.stderr) == (0, "")


def test_the_exposure_is_at_most_1_5(units_root):
    result = run("systemd-analyze", "security", "--offline=true", f"--root={units_root}", UNIT)
    exposure = float(re.search(r"Overall exposure level for \S+: ([0-9.]+)",
                               result.stdout).group(1))
    print(f"exposure {exposure}")
    assert exposure <= 1.5, result.stdout


def test_the_service_runs_the_packaged_server_with_its_conffile(in_root):
    with open(in_root(f"/lib/systemd/system/{UNIT}"), encoding="utf-8") as unit:
        assert re.search(r"(?m)^ExecStart=/usr/bin/ombrix-server "
                         r"--config /etc/ombrix-server/ombrix-server\.conf$", unit.read())


@pytest.mark.parametrize("setting", ["Type=notify", "Restart=on-failure", "RestartSec=5s",
                                     "RestartPreventExitStatus=2",
                                     "StartLimitIntervalSec=120", "StartLimitBurst=30",
                                     "DynamicUser=yes",
                                     "CapabilityBoundingSet=", "ProtectSystem=strict",
                                     "RestrictAddressFamilies=AF_INET AF_UNIX"])
def test_the_service_has_each_setting(in_root, setting):
    with open(in_root(f"/lib/systemd/system/{UNIT}"), encoding="utf-8") as unit:
        assert re.search(rf"(?m)^{re.escape(setting)}$", unit.read())


def test_the_alerting_rules_ship_where_prometheus_can_include_them(in_root):
    rules = in_root("/usr/share/ombrix-server/prometheus/ombrix-server.rules.yml")
    checked = run("promtool", "check", "rules", rules)
    assert checked.returncode == 0, checked.stdout + checked.stderr
    assert "SUCCESS: 7 rules found" in checked.stdout


def end(process):
    """Kills the process if it still runs, and reaps it."""
    if process.poll() is None:
        process.kill()
    process.communicate()


# Each case runs in a network of its own: the stage starts the tests under own-network.
@pytest.fixture
def packaged_server(in_root, cleanup):
    """Starts the packaged server on the client's port, with its verbose log; ended when the test
    ends."""
    def start():
        server = subprocess.Popen([in_root("/usr/bin/ombrix-server"), "--bind", "127.0.0.1",
                                   "--port", str(SERVER_PORT), "--verbose"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        cleanup.callback(end, server)
        # Listening once it says so.
        said = ""
        while f"listening on 127.0.0.1:{SERVER_PORT}" not in said:
            line = server.stderr.readline()
            assert line != "", f"the server ended without listening: {said}"
            said += line
        return server
    return start


def stop(server):
    server.terminate()
    _, log = server.communicate(timeout=HANG_GUARD_S)
    assert server.returncode == 0, log
    return log


def test_the_packaged_server_numbers_echoes_and_frees_a_scripted_client(packaged_server,
                                                                         cleanup):
    server = packaged_server()
    client, other = (Client(("127.0.0.1", SERVER_PORT), timeout=HANG_GUARD_S) for _ in range(2))
    cleanup.callback(client.close)
    cleanup.callback(other.close)
    client.send(request())
    offer = client.receive()
    # The number offered is the server's choice; the client holds it from its first ping.
    number = reply_number(offer)
    assert number != -1
    assert offer == reply(number)
    client.send(ping(number))
    assert client.receive() == ping(number)
    client.send(disconnect(number))
    # The table has room again: the next client gets a number.
    assert other.connect() != -1

    log = stop(server)
    for event in ("connect", "ping", "disconnect"):
        assert re.search(rf"(?m)^\S+ {event} client {number} 127\.0\.0\.1:{client.port}$", log)

def test_the_start_time_needs_no_more_of_proc_than_the_service_sees(in_root, cleanup):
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

    cleanup.callback(end_all)
    said = ""
    while "metrics at" not in said:
        line = server.stderr.readline()
        assert line != "", f"the server ended: {said}"
        said += line
    with socket.create_connection(("127.0.0.1", port), HANG_GUARD_S) as scrape:
        scrape.sendall(b"GET /metrics HTTP/1.0\r\n\r\n")
        text = b""
        while chunk := scrape.recv(65536):
            text += chunk
    started = float(re.search(rb"(?m)^process_start_time_seconds (\S+)$", text).group(1))
    assert abs(time.time() - started) < 60, started


def test_the_client_started_by_its_command_pings_the_packaged_server(in_root, packaged_server,
                                                                     make_display, scratch):
    server = packaged_server()
    # The GL driver's shader cache goes where its user's caches go.
    cache = scratch
    # From elsewhere than its folder, as a desktop or a shell starts it.
    display = make_display()
    client = subprocess.Popen([in_root("/usr/bin/ombrix")], cwd="/",
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                              env=dict(display.env, XDG_CACHE_HOME=cache))
    try:
        pinged = ""
        deadline = time.monotonic() + HANG_GUARD_S
        while " ping client " not in pinged and time.monotonic() < deadline:
            pinged += server.stderr.readline()
        assert " ping client " in pinged, "the server saw no ping from the client"
        # Ended as a session ends it, before its display goes: it disconnects.
        client.terminate()
        client.wait(timeout=HANG_GUARD_S)
    finally:
        end(client)
    log = stop(server)
    assert re.search(r"(?m)^\S+ disconnect client -?\d+ 127\.0\.0\.1:\d+$", log)


"""What a Debian CI checks of the packages, each in a Debian 12 root of its own that boots systemd
in a container: autopkgtest runs the tests of debian/tests/control with its null runner inside it,
the container being the throw-away machine that the tests declaring isolation-container ask for;
and an upgrade from the 0.1 packages, whose server read /etc/default/ombrix-server, with that file
changed by the administrator. Then piuparts, in a root of its own: install, purge and the upgrade
from 0.1.

The 0.1 packages are built from the last commit that made them, once, and kept in
build/packages-0.1."""

import glob
import os
import re
import shutil
import subprocess

import pytest

import test_booted_service as booted
from test_booted_service import APT_GET, TOP, UNIT, deb, run

# The last commit whose packages are 0.1, with the server's options in /etc/default.
RELEASE_0_1 = "8af4368"
KEPT_0_1 = os.path.join(TOP, "build", "packages-0.1")
OLD_DEFAULTS = "/etc/default/ombrix-server"
# The administrator's change to it: metrics on, and a table of one client.
CHANGED = f"metrics = 127.0.0.1:{booted.METRICS_PORT}\nmax-clients = 1\n"
# A package build from scratch on a busy machine: a guard, never a measure.
BUILD_GUARD_S = 3600


@pytest.fixture
def system():
    """The kept root, booted afresh for the test: a throw-away layer over it keeps every test's
    changes from the next."""
    why = booted.why_no_container()
    if why:
        pytest.skip(f"no booted systemd: {why}")
    machine = booted.Booted(booted.kept_root())
    try:
        if machine.no_network:
            pytest.skip(f"the container's network is not usable: {machine.no_network}")
        yield machine
    finally:
        machine.close()


def control_tests():
    with open(os.path.join(TOP, "debian", "tests", "control"), encoding="utf-8") as control:
        return [name for names in re.findall(r"(?m)^Tests:\s*(.+)$", control.read())
                for name in names.split()]


def said_by_tests(system):
    """What each test wrote to its standard error, which autopkgtest keeps."""
    said = ""
    for path in sorted(glob.glob(system.file("/root/autopkgtest/*-stderr"))):
        with open(path, encoding="utf-8", errors="replace") as stderr:
            said += f"{os.path.basename(path)}:\n{stderr.read()[-2000:]}\n"
    return said


def test_autopkgtest_runs_every_test_of_the_control_file_and_each_passes(system, capsys):
    for package in ("ombrix", "ombrix-server"):
        shutil.copy(deb(package), system.file("/root/"))
    # autopkgtest reads the tests from a source tree: debian/ and the rules' tests are all of it
    # that they use.
    for part in ("debian", "tests/server/ombrix-server.rules.test.yml"):
        copy = shutil.copytree if os.path.isdir(os.path.join(TOP, part)) else shutil.copy
        os.makedirs(os.path.dirname(system.file(f"/root/source/{part}")), exist_ok=True)
        copy(os.path.join(TOP, part), system.file(f"/root/source/{part}"))
    names = [os.path.basename(deb(p)) for p in ("ombrix", "ombrix-server")]
    # The container's own environment: this machine's (its TMPDIR) means nothing there.
    result = system.run("env", "-i", "PATH=/usr/sbin:/usr/bin:/sbin:/bin", "sh", "-c",
                        "cd /root && autopkgtest --output-dir /root/autopkgtest "
                        f"{' '.join(names)} source/ -- null", check=False)
    with open(system.file("/root/autopkgtest/summary"), encoding="utf-8") as summary:
        said = summary.read()
    with capsys.disabled():
        print(f"\nautopkgtest's summary:\n{said}", end="", flush=True)
    outcomes = dict(line.split()[:2] for line in said.splitlines())
    assert outcomes == {name: "PASS" for name in control_tests()}, \
        result.stdout[-3000:] + result.stderr[-3000:] + said_by_tests(system)
    assert result.returncode == 0, result.stdout[-4000:]


def packages_0_1():
    """The 0.1 packages, built from their commit into build/packages-0.1 where they are not
    there yet."""
    found = sorted(glob.glob(os.path.join(KEPT_0_1, "ombrix*_0.1_amd64.deb")))
    if len(found) == 2:
        return found
    known = run("git", "-C", TOP, "cat-file", "-e", f"{RELEASE_0_1}^{{commit}}", check=False)
    if known.returncode != 0:
        pytest.skip(f"the checkout's history does not reach {RELEASE_0_1}, the 0.1 packages' commit")
    making = KEPT_0_1 + ".new"
    shutil.rmtree(making, ignore_errors=True)
    tree = os.path.join(making, "ombrix")
    os.makedirs(tree)
    archive = subprocess.Popen(["git", "-C", TOP, "archive", RELEASE_0_1], stdout=subprocess.PIPE)
    subprocess.run(["tar", "-x", "-C", tree], stdin=archive.stdout, check=True)
    archive.stdout.close()
    assert archive.wait() == 0
    print(f"building the 0.1 packages from {RELEASE_0_1}", flush=True)
    jobs = os.environ.get("OMBRIX_JOBS", str(os.cpu_count()))
    built = subprocess.run(["dpkg-buildpackage", "-b", "-us", "-uc", f"-j{jobs}"], cwd=tree,
                           capture_output=True, text=True, timeout=BUILD_GUARD_S,
                           stdin=subprocess.DEVNULL)
    assert built.returncode == 0, built.stdout[-3000:] + built.stderr[-3000:]
    shutil.rmtree(KEPT_0_1, ignore_errors=True)
    os.makedirs(KEPT_0_1)
    for package in ("ombrix", "ombrix-server"):
        shutil.move(os.path.join(making, f"{package}_0.1_amd64.deb"), KEPT_0_1)
    shutil.rmtree(making)
    return sorted(glob.glob(os.path.join(KEPT_0_1, "ombrix*_0.1_amd64.deb")))


def test_an_upgrade_from_0_1_moves_the_changed_defaults_into_the_conffile(system):
    old = packages_0_1()
    for package in old + [deb("ombrix"), deb("ombrix-server")]:
        shutil.copy(package, system.file("/root/"))
    system.run(*APT_GET, "install", *("/root/" + os.path.basename(p) for p in old))
    with open(system.file(OLD_DEFAULTS), "a", encoding="utf-8") as defaults:
        defaults.write(CHANGED)
    with open(system.file(OLD_DEFAULTS), encoding="utf-8") as defaults:
        changed = defaults.read()
    system.run("systemctl", "restart", UNIT)

    upgrade = system.run(*APT_GET, "install", "/root/" + os.path.basename(deb("ombrix")),
                         "/root/" + os.path.basename(deb("ombrix-server"))).stdout
    new_version = booted.field(deb("ombrix-server"), "Version")
    assert f"Unpacking ombrix-server ({new_version}) over (0.1)" in upgrade
    with open(system.file(booted.DEFAULTS), encoding="utf-8") as conffile:
        assert conffile.read() == changed
    assert not os.path.exists(system.file(OLD_DEFAULTS))
    # dpkg keeps the old one in its records, as obsolete.
    conffiles = system.run("dpkg-query", "-W", "-f=${Conffiles}", "ombrix-server").stdout
    assert [line.split()[0] for line in conffiles.splitlines()
            if line.strip() and not line.endswith(" obsolete")] == [booted.DEFAULTS]

    # The service runs on as the administrator configured it.
    shown = system.run("systemctl", "show", UNIT, "--property=ActiveState",
                       "--property=StatusText").stdout
    assert dict(line.split("=", 1) for line in shown.splitlines()) == {
        "ActiveState": "active", "StatusText": "0 clients connected (of 1)"}
    scraped = system.on_network("python3", "-c", "import urllib.request; print(urllib.request."
                                f"urlopen('http://127.0.0.1:{booted.METRICS_PORT}/metrics', "
                                "timeout=60).read().decode())").stdout
    assert re.search(rf'(?m)^ombrix_server_build_info\{{version="{re.escape(new_version)}"\}} 1$',
                     scraped), scraped


def test_piuparts_installs_purges_and_upgrades_from_0_1(scratch):
    """piuparts' own checks in a fresh root of its own: an install and purge that leave nothing,
    and an upgrade from 0.1, which apt finds in a repository of the 0.1 packages."""
    if os.geteuid() != 0:
        pytest.skip("piuparts needs root")
    repository = os.path.join(scratch, "repository")
    os.makedirs(repository)
    for package in packages_0_1():
        shutil.copy(package, repository)
    listed = run("dpkg-scanpackages", ".", cwd=repository).stdout
    with open(os.path.join(repository, "Packages"), "w", encoding="utf-8") as index:
        index.write(listed)
    mirror = ["--mirror", os.environ["OMBRIX_MIRROR"]] if os.environ.get("OMBRIX_MIRROR") else []
    result = subprocess.run(
        ["piuparts", "--distribution", "bookworm", *mirror, f"--bindmount={repository}",
         f"--extra-repo=deb [trusted=yes] file://{repository} ./", deb("ombrix"),
         deb("ombrix-server")], capture_output=True, text=True, timeout=BUILD_GUARD_S,
        stdin=subprocess.DEVNULL)
    said = result.stdout + result.stderr
    version = booted.field(deb("ombrix-server"), "Version")
    assert f"Unpacking ombrix-server ({version}) over (0.1)" in said, said[-4000:]
    for passed in ("PASS: Installation and purging test.",
                   "PASS: Installation, upgrade and purging tests.", "PASS: All tests."):
        assert passed in said, said[-4000:]
    assert result.returncode == 0, said[-4000:]

"""The packages built again in a copy of the checkout in another folder, as a second clone would
build them: byte for byte the same as scripts/build-packages.sh made them here; then a version bump
with dch, after which the same command builds the new version, keeping the last good packages until
the new ones exist; and the source package, built and checked with lintian."""

import glob
import os
import re
import shutil
import subprocess
import tempfile

import pytest

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
# Generous: a guard against hangs on a busy machine, never a measure.
HANG_GUARD_S = 1800
# Who dch says made the change.
MAINTAINER = {"DEBFULLNAME": "Ombrix developers", "DEBEMAIL": "ombrix@example.org"}


def run(*args, cwd, check=True, env=None):
    result = subprocess.run(args, cwd=cwd, capture_output=True, text=True, timeout=HANG_GUARD_S,
                            stdin=subprocess.DEVNULL, env=dict(os.environ, **(env or {})))
    if check and result.returncode != 0:
        raise AssertionError(f"{args} gave {result.returncode}:\n{result.stdout[-3000:]}"
                             f"{result.stderr[-3000:]}")
    return result


def copy_of_checkout(into):
    """The checkout as it is, but for its builds and its history, in the folder `into`."""
    os.makedirs(into)
    tar = subprocess.Popen(["tar", "-c", "--exclude=./build", "--exclude=./.git", "."], cwd=TOP,
                           stdout=subprocess.PIPE)
    subprocess.run(["tar", "-x", "-C", into], stdin=tar.stdout, check=True)
    tar.stdout.close()
    if tar.wait() != 0:
        raise AssertionError("the checkout could not be copied")
    return into


def packages_in(folder):
    """The name and bytes of each package in `folder`."""
    found = {}
    for path in sorted(glob.glob(os.path.join(folder, "*.deb"))):
        with open(path, "rb") as package:
            found[os.path.basename(path)] = package.read()
    return found


def version_of(checkout):
    return run("dpkg-parsechangelog", "--show-field", "Version", cwd=checkout).stdout.strip()


@pytest.fixture(scope="module")
def scratch_root():
    """A folder for the module's copies, removed when they are done."""
    folder = tempfile.mkdtemp(prefix="ombrix-rebuild-")
    yield folder
    shutil.rmtree(folder)


@pytest.fixture(scope="module")
def copy(scratch_root):
    """A copy of the checkout, its packages built as scripts/build-packages.sh builds them."""
    checkout = copy_of_checkout(os.path.join(scratch_root, "elsewhere", "ombrix"))
    run("scripts/build-packages.sh", cwd=checkout)
    return checkout


# In this order: the version bump changes the copy that the comparison reads.
def test_a_build_in_another_folder_gives_the_same_bytes(copy):
    here = packages_in(os.path.join(TOP, "build", "packages"))
    elsewhere = packages_in(os.path.join(copy, "build", "packages"))
    assert sorted(elsewhere) == sorted(here)
    assert len(here) == 4, sorted(here)
    assert [name for name, data in here.items() if data != elsewhere[name]] == [], \
        "these differ between the two builds"


def test_the_source_package_builds_in_a_clean_copy_and_lintian_finds_nothing(scratch_root,
                                                                             scratch):
    checkout = copy_of_checkout(os.path.join(scratch_root, "source", "ombrix"))
    run("dpkg-buildpackage", "-S", "-us", "-uc", cwd=checkout)
    version = version_of(checkout)
    source = os.path.join(scratch_root, "source", f"ombrix_{version}.dsc")
    assert os.path.exists(source)
    # lintian keeps a cache in its TMPDIR: give it one to drop.
    result = run("lintian", "--fail-on", "error,warning", source, cwd=scratch_root, check=False,
                 env={"TMPDIR": scratch})
    findings = [line for line in result.stdout.splitlines() if re.match(r"[EW]: ", line)]
    assert findings == []
    assert result.returncode == 0, result.stdout + result.stderr


def test_a_version_bump_builds_the_new_version_and_keeps_the_last_good_packages(copy):
    old = version_of(copy)
    new = old + ".1"
    out = os.path.join(copy, "build", "packages")
    last_good = packages_in(out)
    # README's command for a new version.
    run("dch", "--newversion", new, "--distribution", "unstable", "A test of a new version.",
        cwd=copy, env=MAINTAINER)
    assert version_of(copy) == new

    # A build that fails leaves the last good packages as they were.
    source = os.path.join(copy, "server", "main.cpp")
    with open(source, encoding="utf-8") as text:
        kept = text.read()
    with open(source, "a", encoding="utf-8") as text:
        text.write("\nthis does not compile\n")
    failed = run("scripts/build-packages.sh", cwd=copy, check=False)
    assert failed.returncode != 0
    assert packages_in(out) == last_good

    with open(source, "w", encoding="utf-8") as text:
        text.write(kept)
    run("scripts/build-packages.sh", cwd=copy)
    assert sorted(packages_in(out)) == sorted(name.replace(f"_{old}_", f"_{new}_")
                                              for name in last_good)
    # One tree, whatever the version, and what it built says the new version.
    assert sorted(os.listdir(os.path.join(out, "work"))) == ["ombrix"]
    said = run(os.path.join(out, "work", "ombrix", "obj-x86_64-linux-gnu", "run", "bin",
                            "ombrix-server"), "--version", cwd=copy).stdout
    assert said.strip() == f"ombrix-server {new}"

"""The packages built again in a copy of the checkout in another folder, as a second clone would
build them: byte for byte the same as scripts/build-packages.sh made them here; then a commit,
after which the same command builds a later snapshot version; then a version bump with dch, after
which it builds the new version, keeping the last good packages until the new ones exist; and the
source package, built and checked with lintian."""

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
# Who commits in the copy.
COMMITTER = {"GIT_AUTHOR_NAME": "Ombrix developers", "GIT_AUTHOR_EMAIL": "ombrix@example.org",
             "GIT_COMMITTER_NAME": "Ombrix developers", "GIT_COMMITTER_EMAIL": "ombrix@example.org"}


def run(*args, cwd, check=True, env=None):
    result = subprocess.run(args, cwd=cwd, capture_output=True, text=True, timeout=HANG_GUARD_S,
                            stdin=subprocess.DEVNULL, env=dict(os.environ, **(env or {})))
    if check and result.returncode != 0:
        raise AssertionError(f"{args} gave {result.returncode}:\n{result.stdout[-3000:]}"
                             f"{result.stderr[-3000:]}")
    return result


def copy_of_checkout(into):
    """A clone of the checkout's commit, in the folder `into`, with the checkout's uncommitted
    changes on top: a second clone, but for what is not committed yet."""
    os.makedirs(os.path.dirname(into), exist_ok=True)
    run("git", "clone", "--quiet", TOP, into, cwd=TOP)
    head = run("git", "rev-parse", "HEAD", cwd=TOP).stdout.strip()
    run("git", "checkout", "--quiet", "--detach", head, cwd=into)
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


def packaged_version(folder):
    """The one version of the packages in `folder`."""
    versions = {name.split("_")[1] for name in packages_in(folder)}
    assert len(versions) == 1, f"not one version in {folder}: {sorted(versions)}"
    return versions.pop()


def ordered(earlier, later):
    return run("dpkg", "--compare-versions", earlier, "lt", later, cwd=TOP, check=False).returncode == 0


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


# In this order: the commit and the version bump change the copy that the comparison reads.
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


def test_a_commit_builds_a_later_snapshot_of_the_release(copy):
    out = os.path.join(copy, "build", "packages")
    before = packaged_version(out)
    with open(os.path.join(copy, "README.md"), "a", encoding="utf-8") as text:
        text.write("\nA line of a later commit.\n")
    run("git", "commit", "--quiet", "--all", "--message", "A later commit", cwd=copy,
        env=COMMITTER)
    run("scripts/build-packages.sh", cwd=copy)
    after = packaged_version(out)
    commit = run("git", "rev-parse", "HEAD", cwd=copy).stdout.strip()
    assert re.fullmatch(rf"{re.escape(version_of(copy))}\+git[0-9]{{14}}\.{commit[:10]}", after)
    assert ordered(before, after), f"{after} does not follow {before}"
    said = run(os.path.join(out, "work", "ombrix", "obj-x86_64-linux-gnu", "run", "bin",
                            "ombrix-server"), "--version", cwd=copy).stdout
    assert said.strip() == f"ombrix-server {after}"


def test_a_version_bump_builds_the_new_version_and_keeps_the_last_good_packages(copy):
    out = os.path.join(copy, "build", "packages")
    old = packaged_version(out)
    new = version_of(copy) + ".1"
    assert ordered(old, new), f"{new} does not follow {old}"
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

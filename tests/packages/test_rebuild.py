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
import unittest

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
    run("git", "checkout", "--quiet", "--detach", run("git", "rev-parse", "HEAD", cwd=TOP).stdout.strip(),
        cwd=into)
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
    if len(versions) != 1:
        raise AssertionError(f"not one version in {folder}: {sorted(versions)}")
    return versions.pop()


def ordered(earlier, later):
    return run("dpkg", "--compare-versions", earlier, "lt", later, cwd=TOP, check=False).returncode == 0


SCRATCH = None
COPY = None


def setUpModule():
    global SCRATCH, COPY
    SCRATCH = tempfile.mkdtemp(prefix="ombrix-rebuild-")
    COPY = copy_of_checkout(os.path.join(SCRATCH, "elsewhere", "ombrix"))
    run("scripts/build-packages.sh", cwd=COPY)


def tearDownModule():
    shutil.rmtree(SCRATCH)


class RebuildTest(unittest.TestCase):
    def test_a_build_in_another_folder_gives_the_same_bytes(self):
        here = packages_in(os.path.join(TOP, "build", "packages"))
        elsewhere = packages_in(os.path.join(COPY, "build", "packages"))
        self.assertEqual(sorted(elsewhere), sorted(here))
        self.assertEqual(len(here), 4, sorted(here))
        for name, data in here.items():
            with self.subTest(package=name):
                self.assertTrue(data == elsewhere[name], f"{name} differs between the two builds")

    def test_a_commit_builds_a_later_snapshot_of_the_release(self):
        out = os.path.join(COPY, "build", "packages")
        before = packaged_version(out)
        with open(os.path.join(COPY, "README.md"), "a", encoding="utf-8") as text:
            text.write("\nA line of a later commit.\n")
        run("git", "commit", "--quiet", "--all", "--message", "A later commit", cwd=COPY,
            env=COMMITTER)
        run("scripts/build-packages.sh", cwd=COPY)
        after = packaged_version(out)
        commit = run("git", "rev-parse", "HEAD", cwd=COPY).stdout.strip()
        self.assertRegex(after, rf"^{re.escape(version_of(COPY))}\+git[0-9]{{14}}\.{commit[:10]}$")
        self.assertTrue(ordered(before, after), f"{after} does not follow {before}")
        said = run(os.path.join(out, "work", "ombrix", "obj-x86_64-linux-gnu", "run", "bin",
                                "ombrix-server"), "--version", cwd=COPY).stdout
        self.assertEqual(said.strip(), f"ombrix-server {after}")

    def test_a_version_bump_builds_the_new_version_and_keeps_the_last_good_packages(self):
        out = os.path.join(COPY, "build", "packages")
        old = packaged_version(out)
        new = version_of(COPY) + ".1"
        self.assertTrue(ordered(old, new), f"{new} does not follow {old}")
        last_good = packages_in(out)
        # README's command for a new version.
        run("dch", "--newversion", new, "--distribution", "unstable", "A test of a new version.",
            cwd=COPY, env=MAINTAINER)
        self.assertEqual(version_of(COPY), new)

        # A build that fails leaves the last good packages as they were.
        source = os.path.join(COPY, "server", "main.cpp")
        with open(source, encoding="utf-8") as text:
            kept = text.read()
        with open(source, "a", encoding="utf-8") as text:
            text.write("\nthis does not compile\n")
        failed = run("scripts/build-packages.sh", cwd=COPY, check=False)
        self.assertNotEqual(failed.returncode, 0)
        self.assertEqual(packages_in(out), last_good)

        with open(source, "w", encoding="utf-8") as text:
            text.write(kept)
        run("scripts/build-packages.sh", cwd=COPY)
        self.assertEqual(sorted(packages_in(out)),
                         sorted(name.replace(f"_{old}_", f"_{new}_") for name in last_good))
        # One tree, whatever the version, and what it built says the new version.
        self.assertEqual(sorted(os.listdir(os.path.join(out, "work"))), ["ombrix"])
        said = run(os.path.join(out, "work", "ombrix", "obj-x86_64-linux-gnu", "run", "bin",
                                "ombrix-server"), "--version", cwd=COPY).stdout
        self.assertEqual(said.strip(), f"ombrix-server {new}")

    def test_the_source_package_builds_in_a_clean_copy_and_lintian_finds_nothing(self):
        checkout = copy_of_checkout(os.path.join(SCRATCH, "source", "ombrix"))
        run("dpkg-buildpackage", "-S", "-us", "-uc", cwd=checkout)
        version = version_of(checkout)
        source = os.path.join(SCRATCH, "source", f"ombrix_{version}.dsc")
        self.assertTrue(os.path.exists(source))
        # lintian keeps a cache in its TMPDIR: give it one to drop.
        scratch = tempfile.mkdtemp(prefix="ombrix-lintian-")
        self.addCleanup(shutil.rmtree, scratch)
        result = run("lintian", "--fail-on", "error,warning", source, cwd=SCRATCH, check=False,
                     env={"TMPDIR": scratch})
        findings = [line for line in result.stdout.splitlines() if re.match(r"[EW]: ", line)]
        self.assertEqual(findings, [])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


def load_tests(loader, standard_tests, pattern):
    """The comparison first: the commit and the bump change the copy."""
    names = ("test_a_build_in_another_folder_gives_the_same_bytes",
             "test_the_source_package_builds_in_a_clean_copy_and_lintian_finds_nothing",
             "test_a_commit_builds_a_later_snapshot_of_the_release",
             "test_a_version_bump_builds_the_new_version_and_keeps_the_last_good_packages")
    return unittest.TestSuite(RebuildTest(name) for name in names)


if __name__ == "__main__":
    unittest.main()

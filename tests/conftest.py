"""Fixtures that every Python test may use. pytest's own tmp_path keeps its folders after the
run, and the test command checks that nothing is left in the temporary folder: use scratch."""

import contextlib
import os
import shutil
import socket
import tempfile

import pytest

from link_peer import SERVER_PORT
from virtual_display import VirtualDisplay


@pytest.fixture
def scratch():
    """A new folder, removed with everything in it when the test ends."""
    folder = tempfile.mkdtemp(prefix="ombrix-test-")
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


@pytest.fixture
def cleanup():
    """What a test hands over to be undone when it ends, last first: cleanup.callback(function,
    *arguments), or cleanup.enter_context(context) for what a with block would hold."""
    with contextlib.ExitStack() as stack:
        yield stack


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    """Remembers whether the test failed, and names the screenshots that it keeps."""
    report = (yield).get_result()
    if report.when != "teardown" and report.failed:
        item.failed = True
        folder = getattr(item, "screenshot_folder", None)
        if folder and os.listdir(folder):
            report.sections.append(("screenshots",
                                    f"The test's screenshots are kept in {folder}"))


@pytest.fixture
def screenshot_folder(request):
    """Where the test's screenshots go: removed when the test passes, kept when it fails, with
    the folder named in the report of the failure. OMBRIX_KEEP_DIR names where what a failed test
    keeps goes, when the temporary folder is removed with the run."""
    folder = tempfile.mkdtemp(prefix="ombrix-shots-", dir=os.environ.get("OMBRIX_KEEP_DIR"))
    request.node.screenshot_folder = folder
    yield folder
    if not getattr(request.node, "failed", False) or not os.listdir(folder):
        shutil.rmtree(folder, ignore_errors=True)


@pytest.fixture
def make_display(screenshot_folder):
    """Starts a virtual display of its own, of `kind` (VirtualDisplay or a kind of it), for the
    test; each ends when the test ends, the last first."""
    with contextlib.ExitStack() as displays:
        def make(width=1024, height=768, kind=VirtualDisplay):
            display = kind(width, height)
            display.shots = screenshot_folder
            return displays.enter_context(display)

        yield make


@pytest.fixture
def own_network():
    """The address and port that the client's build names its server at (OMBRIX_SERVER_ADDRESS,
    127.0.0.1 when unset), which must be the test's alone: CTest starts the test in a network
    namespace of its own where the machine allows one. A test that finds them held says so at
    once instead of talking to someone else's server."""
    address = (os.environ.get("OMBRIX_SERVER_ADDRESS", "127.0.0.1"), SERVER_PORT)
    probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        probe.bind(address)
    except OSError as error:
        pytest.fail(f"UDP {address[0]}:{address[1]} is held by another program ({error}); "
                    "run the test in a network namespace of its own")
    finally:
        probe.close()
    return address

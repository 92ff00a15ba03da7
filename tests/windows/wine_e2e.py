"""What the end-to-end tests under Wine share: the real ombrix.exe of the Windows build, run by Wine
on a virtual display of its own, message boxes read and answered as a person would, and the Linux
build's server and client beside it; and the fixtures that start them for a test.

Each test runs in a network namespace and a Wine prefix of its own (wine-run gives both), and each
client in a copy of the run tree of its own: the client writes beside itself (shader-error.txt), and
the build's run tree is every test's."""

import os
import shutil
import subprocess
import tempfile
import time

import pytest

from link_peer import ScriptedServer, reply, request
from ombrix_e2e import GlyphAtlas, Program, VirtualDisplay

WINDOWS_RUN_DIR = os.environ["OMBRIX_WINDOWS_RUN_DIR"]
WINPROBE = os.environ["OMBRIX_WINPROBE"]
WINE_BOOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wine-boot")
# Generous: a guard against hangs on a busy machine, never a measure.
HANG_GUARD_S = 180
# The number that the scripted server gives the client.
NUMBER = 5


class WineDisplay(VirtualDisplay):
    """A virtual display for Wine programs. Wine's session shows its programs on the display of
    the program that booted it, and outlives its last program by a few seconds: it ends with the
    display, so that a program on the next display boots a session of its own."""

    def __exit__(self, *exc):
        try:
            for action in ("--kill", "--wait"):
                subprocess.run(["wineserver", action], check=False, stderr=subprocess.DEVNULL,
                               timeout=HANG_GUARD_S)
        finally:
            super().__exit__(*exc)


def boot_wine(display):
    """Boots the prefix's session on the display, for the Wine program started next (see
    wine-boot)."""
    subprocess.run([WINE_BOOT], env=display.env, check=True)


def run_tree_copy():
    """A copy of the Windows run tree, as the build made it, in a new folder; the caller removes
    it."""
    root = tempfile.mkdtemp(prefix="ombrix-wine-tree-")
    shutil.copytree(WINDOWS_RUN_DIR, root, dirs_exist_ok=True,
                    ignore=shutil.ignore_patterns("shader-error.txt"))
    return root


class WineClient(Program):
    """The Windows build's client under Wine, started in the bin/ of a run tree as a person would:
    of a copy of its own, removed once the client has ended, unless the caller gives one."""

    def __init__(self, display, bin_dir=None):
        self.copy = run_tree_copy() if bin_dir is None else None
        bin_dir = bin_dir or os.path.join(self.copy, "bin")
        boot_wine(display)
        self.process = subprocess.Popen(["wine", os.path.join(bin_dir, "ombrix.exe")],
                                        cwd=bin_dir, env=display.env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        text=True)
        self.stderr = ""
        self.ended = False

    def wait(self, timeout=10):
        status = super().wait(timeout)
        if self.copy is not None:
            shutil.rmtree(self.copy, ignore_errors=True)
            self.copy = None
        return status


class WindowManager:
    """openbox on the display: without a window manager, Wine's DestroyWindow waits 2 s."""

    def __init__(self, display):
        self.process = subprocess.Popen(["openbox", "--sm-disable"], env=display.env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + HANG_GUARD_S
        while display.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK",
                          check=False).stdout.find("window id") < 0:
            if time.monotonic() > deadline:
                raise AssertionError("openbox did not start")
            time.sleep(0.05)

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


class BoxWatch:
    """Waits, from when it is made, for the message box captioned `caption`, and reads it: its
    texts, and the caption of the window that owns it (`owner`, empty for none)."""

    def __init__(self, display, caption):
        self.caption = caption
        self.process = subprocess.Popen(["wine", WINPROBE, "text", caption], env=display.env,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.owner = None

    def texts(self):
        """The box's texts and about when it was shown."""
        out, err = self.process.communicate(timeout=HANG_GUARD_S + 10)
        shown = time.monotonic()
        if self.process.returncode != 0:
            raise AssertionError(f"no box captioned {self.caption!r}: {err.strip()}")
        lines = out.splitlines()
        self.owner = lines[0] if lines else ""
        return lines[1:], shown


def wait_for_overlay(display, window):
    """Returns once the window shows its latency line: the client has connected and draws."""
    atlas = GlyphAtlas()
    deadline = time.monotonic() + HANG_GUARD_S
    shot = None
    while True:
        # Only the latest shot is kept, for the report of a failure.
        if shot is not None:
            os.remove(shot)
            shot = None
        try:
            shot = display.screenshot(window)
            if atlas.read(shot, 20, 60)[0].startswith("Latency"):
                return
        except subprocess.CalledProcessError:
            # The window cannot be read while it is not mapped, as when Wine makes it full-screen
            # under a window manager.
            pass
        if time.monotonic() > deadline:
            raise AssertionError("the client drew no overlay")
        time.sleep(0.2)


def press_return_on(display, caption):
    """Return on the box, as a person would after reading it: the box has the focus first."""
    box = display.window(caption, HANG_GUARD_S)
    # The box's window can be found before it can take the focus (before Wine has mapped it).
    deadline = time.monotonic() + HANG_GUARD_S
    while display.run("xdotool", "windowfocus", "--sync", str(box.id), check=False).returncode != 0:
        if time.monotonic() > deadline:
            raise AssertionError(f"the box captioned {caption!r} never took the focus")
        time.sleep(0.05)
    display.key("Return")


@pytest.fixture
def wine_display(make_display):
    """Starts a display for Wine programs (1024 x 768 unless told otherwise); each ends when the
    test ends."""
    def make(width=1024, height=768):
        return make_display(width, height, kind=WineDisplay)
    return make


@pytest.fixture
def window_manager():
    """Starts openbox on a display; each stops when the test ends."""
    started = []

    def start(display):
        started.append(WindowManager(display))
        return started[-1]

    yield start
    for manager in reversed(started):
        manager.stop()


@pytest.fixture
def wine_client(make_display):
    """Starts the Windows client under Wine on a display (see WineClient); each is stopped when
    the test ends, before its display ends."""
    started = []

    def start(display, bin_dir=None):
        started.append(WineClient(display, bin_dir))
        return started[-1]

    yield start
    for client in started:
        client.stop()


@pytest.fixture
def scripted_server(own_network):
    """A scripted server on the client's address and port, closed when the test ends."""
    server = ScriptedServer(*own_network)
    yield server
    server.close()


def connect(server):
    """Takes the client's request and answers it with NUMBER; returns the client's address and
    when the answer went."""
    _, data, client_address = server.next(HANG_GUARD_S)
    assert data == request()
    return client_address, server.send(reply(NUMBER), client_address)

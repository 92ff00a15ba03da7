"""What the end-to-end tests share: a private virtual display, the real client and server of the
run tree, and the tools a person's eyes and hands would be (window geometry, screenshots, keys);
and the fixtures that start them for a test, which a conftest.py takes in by name."""

import os
import re
import subprocess
import tempfile
import time

import pytest

import virtual_display

RUN_DIR = os.environ["OMBRIX_RUN_DIR"]
XPROBE = os.environ["OMBRIX_XPROBE"]
BIN_DIR = os.path.join(RUN_DIR, "bin")
CONVERT = "/usr/bin/convert"  # ImageMagick's, whatever else comes first on PATH


class VirtualDisplay(virtual_display.VirtualDisplay):
    """A display of its own, with what a person's eyes and hands do on it."""

    def run(self, *args, check=True):
        return subprocess.run(args, env=self.env, check=check, capture_output=True, text=True,
                              timeout=30)

    def window(self, name, timeout=60.0):
        """Waits for a top-level window of that name; returns its id and geometry."""
        deadline = time.monotonic() + timeout
        while True:
            result = self.run("xwininfo", "-name", name, check=False)
            if result.returncode == 0:
                return Window.parse(result.stdout)
            if time.monotonic() > deadline:
                raise AssertionError(f"no window named {name!r} appeared")
            time.sleep(0.05)

    def has_window(self, name):
        return self.run("xwininfo", "-name", name, check=False).returncode == 0

    def key(self, name):
        """Presses and releases a key as a person would, into the focused window."""
        self.run("xdotool", "key", name)

    def key_to(self, window, name):
        self.run("xdotool", "key", "--window", str(window.id), name)

    def close(self, window):
        """The window system's close request (what a window manager's close button sends)."""
        self.run(XPROBE, "close", str(window.id))

    def cursor_over(self, window):
        return self.run(XPROBE, "cursor", str(window.id)).stdout.strip()

    def parent_of(self, window):
        tree = self.run("xwininfo", "-id", str(window.id), "-tree").stdout
        return next(line for line in tree.splitlines() if "Parent window id" in line)

    def screenshot(self, window=None):
        """A PNG of the whole screen, or of one window, in the test's screenshot folder (`shots`,
        which make_display sets); returns its path."""
        handle, path = tempfile.mkstemp(prefix="shot-", suffix=".png", dir=self.shots)
        os.close(handle)
        target = "root" if window is None else str(window.id)
        self.run("import", "-window", target, path)
        return path


class Window:
    def __init__(self, window_id, x, y, width, height, border):
        self.id = window_id
        self.x, self.y, self.width, self.height, self.border = x, y, width, height, border

    @staticmethod
    def parse(text):
        def field(label):
            return int(re.search(rf"{label}:\s+(-?\d+)", text).group(1))

        window_id = int(re.search(r"Window id: (0x[0-9a-f]+)", text).group(1), 16)
        return Window(window_id, field("Absolute upper-left X"), field("Absolute upper-left Y"),
                      field("Width"), field("Height"), field("Border width"))


def pixel(path, x, y):
    """The (red, green, blue) of one pixel of a screenshot, 0 to 255."""
    channels = ",".join(f"%[fx:round(255*p{{{x},{y}}}.{c})]" for c in "rgb")
    out = subprocess.run([CONVERT, path, "-format", channels, "info:"], check=True,
                         capture_output=True, text=True).stdout
    return tuple(int(v) for v in out.split(","))


class Program:
    """A real program of the run tree, started in bin/ as a person would."""

    def __init__(self, name, display=None, args=(), extra_env=None):
        env = dict(display.env if display else os.environ, **(extra_env or {}))
        self.process = subprocess.Popen([os.path.join(BIN_DIR, name), *args], cwd=BIN_DIR, env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        text=True)
        self.stderr = ""
        self.ended = False

    def running(self):
        return self.process.poll() is None

    def wait(self, timeout=10):
        """The exit code; the program's standard error is kept in stderr."""
        if not self.ended:
            _, self.stderr = self.process.communicate(timeout=timeout)
            self.ended = True
        return self.process.returncode

    def stop(self):
        if self.running():
            self.process.kill()
        self.wait()


def start_client(display, extra_env=None):
    return Program("ombrix", display, extra_env=extra_env)


def start_server(*args):
    """The bundled server on the client's address and port (see the own_network fixture)."""
    return Program("ombrix-server", args=args)


def region(path, x, y, width, height):
    """The pixels of a rectangle of a screenshot, as rows of (red, green, blue)."""
    raw = subprocess.run([CONVERT, path, "-crop", f"{width}x{height}+{x}+{y}", "+repage",
                          "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout
    return [[tuple(raw[(row * width + col) * 3:(row * width + col) * 3 + 3])
             for col in range(width)] for row in range(height)]


class GlyphAtlas:
    """The font as the client draws it, read from the run tree's own assets, so that text on the
    screen can be read back glyph by glyph."""

    height = 16
    space_advance = 3
    spacing = 1

    def __init__(self, data_dir=os.path.join(RUN_DIR, "Ombrix", "data")):
        with open(os.path.join(data_dir, "font.dds"), "rb") as dds:
            data = dds.read()
        height = int.from_bytes(data[12:16], "little")
        width = int.from_bytes(data[16:20], "little")
        texels = data[128:128 + width * height * 4]
        coverage = [[texels[(row * width + col) * 4 + 3] for col in range(width)]
                    for row in range(height)]
        self.glyphs = {}
        with open(os.path.join(data_dir, "fontdata.txt"), encoding="ascii") as table:
            for index, line in enumerate(table.read().splitlines()[:95]):
                character = chr(32 + index)
                left, _, glyph_width = line.split()[-3:]
                x0, glyph_width = round(float(left) * width), int(glyph_width)
                if character != " " and glyph_width > 0:
                    self.glyphs[character] = [row[x0:x0 + glyph_width] for row in coverage]

    def read(self, path, x, y, width=400):
        """The text drawn with its first glyph's top-left corner at (x, y), and its colour as the
        (red, green, blue) the ink is made of, each 0 or 1."""
        pixels = region(path, x, y, width, self.height)
        ink = [[max(p) for p in row] for row in pixels]
        brightest = max((p for row in pixels for p in row), key=max)
        colour = tuple(int(c > max(brightest) // 2) for c in brightest)

        def mismatch(pen, glyph):
            glyph_width = len(glyph[0])
            if pen + glyph_width > width:
                return None
            return max(abs(ink[row][pen + col] - glyph[row][col])
                       for row in range(self.height) for col in range(glyph_width))

        def blank(start, end):
            return all(ink[row][col] <= 8 for row in range(self.height) for col in range(start, end))

        text, pen = "", 0
        while pen < width and not blank(pen, width):
            fits = [(len(glyph[0]), character) for character, glyph in self.glyphs.items()
                    if (m := mismatch(pen, glyph)) is not None and m <= 8]
            if fits:
                glyph_width, character = max(fits)
                text += character
                pen += glyph_width + self.spacing
            elif blank(pen, pen + self.space_advance):
                text += " "
                pen += self.space_advance
            else:
                text += "?"
                break
        return text, colour


@pytest.fixture
def display(make_display):
    """A 1024 x 768 display of the test's own."""
    return make_display(kind=VirtualDisplay)


@pytest.fixture
def bundled_server(own_network):
    """Starts the run tree's server on the client's address and port; each is stopped when the
    test ends."""
    started = []

    def start(*args):
        started.append(start_server(*args))
        return started[-1]

    yield start
    for server in started:
        server.stop()


@pytest.fixture
def client_on():
    """Starts the run tree's client on a display; each is stopped when the test ends."""
    started = []

    def start(display, extra_env=None):
        started.append(start_client(display, extra_env))
        return started[-1]

    yield start
    for client in started:
        client.stop()

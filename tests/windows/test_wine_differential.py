"""The same overlay drawn by the stand-in (the Linux client on OpenGL) and by Wine's Direct3D 10 (the
Windows client with the test-only D3DX10 loaders): each reads glyph by glyph as the run tree's font
and glyph file say, and the two agree pixel for pixel wherever the text does not change from run
to run."""

import re
import subprocess
import time

import pytest

from link_peer import ScriptedServer
from ombrix_e2e import CONVERT, GlyphAtlas, Program
from wine_e2e import HANG_GUARD_S, WineClient, WineDisplay, connect, wait_for_overlay

GREEN, YELLOW, RED = (0, 1, 0), (1, 1, 0), (1, 0, 0)
ROWS = (20, 40, 60)  # the top of each line, 20 pixels in from the window's left
# The parts that read the same in every run: the frame and load figures vary.
FIXED = ("Fps: ", "Cpu: ", "Latency: 0 ms")


def fps_colour(frames):
    return GREEN if frames >= 60 else YELLOW if frames >= 30 else RED


def advance(atlas, text):
    """How far the pen moves drawing `text`."""
    return sum(atlas.space_advance if c == " " else len(atlas.glyphs[c][0]) + atlas.spacing
               for c in text)


def pixels(path):
    """Width, height and the RGB bytes of a screenshot."""
    size = subprocess.run([CONVERT, path, "-format", "%w %h", "info:"], check=True,
                          capture_output=True, text=True).stdout.split()
    raw = subprocess.run([CONVERT, path, "-depth", "8", "rgb:-"], check=True,
                         capture_output=True).stdout
    return int(size[0]), int(size[1]), raw


@pytest.fixture
def shoot(screenshot_folder, own_network):
    """Takes a screenshot of the window of a client that `start` starts on a Wine display of its
    own, past its first full second of frames and its first load sample; the client connected to
    a scripted server, which echoes no ping. The display ends with the shot, and Wine's session
    with it."""
    def shoot(start):
        with WineDisplay(1024, 768) as display:
            display.shots = screenshot_folder
            server = ScriptedServer(*own_network)
            client = start(display)
            try:
                connect(server)
                window = display.window("Ombrix", HANG_GUARD_S)
                wait_for_overlay(display, window)
                time.sleep(1.5)
                shot = display.screenshot(window)
                display.key("Escape")
                assert client.wait(timeout=HANG_GUARD_S) == 0
            finally:
                client.stop()
                server.close()
        return shot
    return shoot


@pytest.fixture(scope="module")
def atlas():
    return GlyphAtlas()


@pytest.fixture
def shots(shoot):
    return {"stand-in": shoot(lambda display: Program("ombrix", display)),
            "Wine": shoot(WineClient)}


def test_the_stand_in_and_wine_draw_the_same_overlay(shots, atlas):
    for name, shot in shots.items():
        fps, cpu, latency = (atlas.read(shot, 20, y) for y in ROWS)
        assert re.search(r"^Fps: \d+$", fps[0]), name
        assert fps[1] == fps_colour(int(fps[0][5:])), name
        assert re.search(r"^Cpu: \d+%$", cpu[0]), name
        assert cpu[1] == GREEN, name
        assert latency == ("Latency: 0 ms", GREEN), name

    # Pixel for pixel, but for where the two figures are drawn and for the colour of the frame
    # rate, which follows each run's own rate: there the ink alone is compared.
    width, height, stand_in = pixels(shots["stand-in"])
    assert pixels(shots["Wine"])[:2] == (width, height)
    wine = pixels(shots["Wine"])[2]
    varying = [(y, 20 + advance(atlas, prefix)) for y, prefix in zip(ROWS, FIXED[:2])]
    differing = []
    for row in range(height):
        skip_from = next((x for y, x in varying if y <= row < y + atlas.height), width)
        ink_only = ROWS[0] <= row < ROWS[0] + atlas.height
        for x in range(skip_from):
            at = (row * width + x) * 3
            ours, theirs = stand_in[at:at + 3], wine[at:at + 3]
            if (max(ours) != max(theirs)) if ink_only else (ours != theirs):
                differing.append((x, row))
    assert differing == [], f"{len(differing)} pixels differ, first at {differing[:5]}"

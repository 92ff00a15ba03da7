"""The three live lines as a person sees them: on black in the window's top-left corner, in their
colours, with text that reads right and changes as it should; and a clean end on Escape."""

import re
import time

import pytest

from ombrix_e2e import GlyphAtlas, pixel

BLACK = (0, 0, 0)
GREEN, YELLOW, RED = (0, 1, 0), (1, 1, 0), (1, 0, 0)


def fps_colour(frames):
    return GREEN if frames >= 60 else YELLOW if frames >= 30 else RED


class Overlay:
    """The server, and the client on a display, with the client's lines read off its window."""

    def __init__(self, server, display, client):
        self.server, self.display, self.client = server, display, client
        self.window = display.window("Ombrix")
        self.atlas = GlyphAtlas()

    def lines(self):
        """The three lines read off one screenshot of the window."""
        shot = self.display.screenshot(self.window)
        return shot, [self.atlas.read(shot, 20, y) for y in (20, 40, 60)]

    def lines_once(self, ready, guard_s=60):
        """The lines of the first screenshot for which ready(texts) holds. A busy machine may take
        its time to start the client and draw; the guard only stops a hang."""
        give_up = time.monotonic() + guard_s
        while True:
            shot, lines = self.lines()
            if ready([text for text, _ in lines]) or time.monotonic() > give_up:
                return shot, lines
            time.sleep(0.2)


@pytest.fixture
def start_overlay(bundled_server, display, client_on):
    """Starts the server, with its verbose log and these options, and the client."""
    def start(*server_args):
        server = bundled_server("--verbose", *server_args)
        return Overlay(server, display, client_on(display))
    return start


def test_three_lines_on_black_in_their_colours(start_overlay):
    overlay = start_overlay()
    shown = time.monotonic()
    # Past the first full second of frames, whose count is above 0.
    shot, (fps, cpu, latency) = overlay.lines_once(
        lambda texts: re.fullmatch(r"Fps: [1-9]\d*", texts[0]) is not None)
    read_after = time.monotonic() - shown

    assert re.search(r"^Fps: \d+$", fps[0])
    assert fps[1] == fps_colour(int(fps[0][5:]))
    assert re.search(r"^Cpu: \d+%$", cpu[0])
    assert cpu[1] == GREEN
    assert re.search(r"^Latency: \d+ ms$", latency[0])
    assert latency[1] == GREEN
    if read_after < 4.0:  # the first ping goes 5 s after the connect
        assert latency[0] == "Latency: 0 ms"

    background = [(19, 25), (25, 19), (400, 300), (799, 599), (0, 0), (100, 90)]
    assert [(x, y, pixel(shot, x, y)) for x, y in background if pixel(shot, x, y) != BLACK] == []


def test_frame_rate_is_live(start_overlay):
    overlay = start_overlay()
    overlay.lines_once(lambda texts: re.fullmatch(r"Fps: \d+", texts[0]) is not None)
    readings = []
    for _ in range(4):
        readings.append(overlay.lines()[1][0][0])
        time.sleep(1.1)
    assert all(re.fullmatch(r"Fps: \d+", r) for r in readings), readings
    assert len(set(readings)) > 1, readings


def test_latency_of_a_distant_server_and_a_clean_end(start_overlay):
    overlay = start_overlay("--echo-delay-ms", "100")
    # The first ping goes 5 s after the connect; its echo comes 100 ms later.
    latency = overlay.lines_once(lambda texts: re.fullmatch(r"Latency: [1-9]\d* ms", texts[2])
                              is not None)[1][2][0]
    match = re.fullmatch(r"Latency: (\d+) ms", latency)
    assert match is not None, latency
    # The echo is held back 100 ms, so no round trip is shorter; one timed from anything but
    # its ping (the connect, an earlier ping) would be 5000 ms or more, however busy the
    # machine is.
    assert int(match.group(1)) >= 100
    assert int(match.group(1)) < 5000

    overlay.display.key("Escape")
    assert overlay.client.wait(timeout=10) == 0
    assert "still alive" not in overlay.client.stderr
    overlay.server.process.terminate()
    overlay.server.wait()
    assert re.search(r"connect client -?\d+ 127\.0\.0\.1:\d+", overlay.server.stderr)
    assert re.search(r"ping client -?\d+ 127\.0\.0\.1:\d+", overlay.server.stderr)
    assert re.search(r"disconnect client -?\d+ 127\.0\.0\.1:\d+", overlay.server.stderr)


"""The three live lines as a person sees them: on black in the window's top-left corner, in their
colours, with text that reads right and changes as it should; and a clean end on Escape."""

import re
import time
import unittest

from ombrix_e2e import (GlyphAtlas, ScreenshotTest, VirtualDisplay, pixel, start_client,
                        start_server)

BLACK = (0, 0, 0)
GREEN, YELLOW, RED = (0, 1, 0), (1, 1, 0), (1, 0, 0)


def fps_colour(frames):
    return GREEN if frames >= 60 else YELLOW if frames >= 30 else RED


class OverlayTest(ScreenshotTest):
    def start(self, *server_args):
        self.server = start_server("--verbose", *server_args)
        self.addCleanup(self.server.stop)
        display = VirtualDisplay(1024, 768).__enter__()
        self.addCleanup(display.__exit__)
        self.client = start_client(display)
        self.addCleanup(self.client.stop)
        self.display, self.window = display, display.window("Ombrix")
        self.atlas = GlyphAtlas()
        return display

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

    def test_three_lines_on_black_in_their_colours(self):
        self.start()
        shown = time.monotonic()
        # Past the first full second of frames, whose count is above 0.
        shot, (fps, cpu, latency) = self.lines_once(
            lambda texts: re.fullmatch(r"Fps: [1-9]\d*", texts[0]) is not None)
        read_after = time.monotonic() - shown

        self.assertRegex(fps[0], r"^Fps: \d+$")
        self.assertEqual(fps[1], fps_colour(int(fps[0][5:])))
        self.assertRegex(cpu[0], r"^Cpu: \d+%$")
        self.assertEqual(cpu[1], GREEN)
        self.assertRegex(latency[0], r"^Latency: \d+ ms$")
        self.assertEqual(latency[1], GREEN)
        if read_after < 4.0:  # the first ping goes 5 s after the connect
            self.assertEqual(latency[0], "Latency: 0 ms")

        for x, y in [(19, 25), (25, 19), (400, 300), (799, 599), (0, 0), (100, 90)]:
            self.assertEqual(pixel(shot, x, y), BLACK, f"({x}, {y}) is background")

    def test_frame_rate_is_live(self):
        self.start()
        self.lines_once(lambda texts: re.fullmatch(r"Fps: \d+", texts[0]) is not None)
        readings = []
        for _ in range(4):
            readings.append(self.lines()[1][0][0])
            time.sleep(1.1)
        self.assertTrue(all(re.fullmatch(r"Fps: \d+", r) for r in readings), readings)
        self.assertGreater(len(set(readings)), 1, readings)

    def test_latency_of_a_distant_server_and_a_clean_end(self):
        self.start("--echo-delay-ms", "100")
        # The first ping goes 5 s after the connect; its echo comes 100 ms later.
        latency = self.lines_once(lambda texts: re.fullmatch(r"Latency: [1-9]\d* ms", texts[2])
                                  is not None)[1][2][0]
        match = re.fullmatch(r"Latency: (\d+) ms", latency)
        self.assertIsNotNone(match, latency)
        # The echo is held back 100 ms, so no round trip is shorter; one timed from anything but
        # its ping (the connect, an earlier ping) would be 5000 ms or more, however busy the
        # machine is.
        self.assertGreaterEqual(int(match.group(1)), 100)
        self.assertLess(int(match.group(1)), 5000)

        self.display.key("Escape")
        self.assertEqual(self.client.wait(timeout=10), 0)
        self.assertNotIn("still alive", self.client.stderr)
        self.server.process.terminate()
        self.server.wait()
        self.assertRegex(self.server.stderr, r"connect client -?\d+ 127\.0\.0\.1:\d+")
        self.assertRegex(self.server.stderr, r"ping client -?\d+ 127\.0\.0\.1:\d+")
        self.assertRegex(self.server.stderr, r"disconnect client -?\d+ 127\.0\.0\.1:\d+")


if __name__ == "__main__":
    unittest.main()

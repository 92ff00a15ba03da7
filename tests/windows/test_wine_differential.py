"""The same overlay drawn by the stand-in (the Linux client on OpenGL) and by Wine's Direct3D 10 (the
Windows client with the test-only D3DX10 loaders): each reads glyph by glyph as the run tree's font
and glyph file say, and the two agree pixel for pixel wherever the text does not change from run
to run."""

import subprocess
import time
import unittest

from ombrix_e2e import CONVERT, GlyphAtlas, Program, ScreenshotTest
from wine_e2e import HANG_GUARD_S, ScriptedServer, WineClient, WineDisplay, reply, wait_for_overlay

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


class OverlayDifferentialTest(ScreenshotTest):
    def shoot(self, start_client):
        """A screenshot of the client's window past its first full second of frames and its first
        load sample; the client connected to a scripted server as 5, which echoes no ping."""
        with WineDisplay(1024, 768) as display:
            server = ScriptedServer()
            client = start_client(display)
            try:
                _, _, client_address = server.next()
                server.send(reply(5), client_address)
                window = display.window("Ombrix", HANG_GUARD_S)
                wait_for_overlay(display, window)
                time.sleep(1.5)
                shot = display.screenshot(window)
                display.key("Escape")
                self.assertEqual(client.wait(timeout=HANG_GUARD_S), 0)
            finally:
                client.stop()
                server.close()
        return shot

    def test_the_stand_in_and_wine_draw_the_same_overlay(self):
        shots = {"stand-in": self.shoot(lambda display: Program("ombrix", display)),
                 "Wine": self.shoot(WineClient)}
        atlas = GlyphAtlas()

        for name, shot in shots.items():
            with self.subTest(drawn_by=name):
                fps, cpu, latency = (atlas.read(shot, 20, y) for y in ROWS)
                self.assertRegex(fps[0], r"^Fps: \d+$")
                self.assertEqual(fps[1], fps_colour(int(fps[0][5:])))
                self.assertRegex(cpu[0], r"^Cpu: \d+%$")
                self.assertEqual(cpu[1], GREEN)
                self.assertEqual(latency, ("Latency: 0 ms", GREEN))

        # Pixel for pixel, but for where the two figures are drawn and for the colour of the frame
        # rate, which follows each run's own rate: there the ink alone is compared.
        width, height, stand_in = pixels(shots["stand-in"])
        self.assertEqual(pixels(shots["Wine"])[:2], (width, height))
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
        self.assertEqual(differing, [], f"{len(differing)} pixels differ, first at "
                                        f"{differing[:5]}")


if __name__ == "__main__":
    unittest.main()

"""The real client's window as a person sees it: where it is, what it looks like, how it ends."""

import time
import unittest

from ombrix_e2e import VirtualDisplay, start_client, start_server


class WindowTest(unittest.TestCase):
    def run_client(self, width, height):
        self.server = start_server()
        self.addCleanup(self.server.stop)
        display = VirtualDisplay(width, height).__enter__()
        self.addCleanup(display.__exit__)
        client = start_client(display)
        self.addCleanup(client.stop)
        return display, client, display.window("Ombrix")

    def test_window_is_centred_borderless_and_sized(self):
        # The halves truncate toward zero: an odd negative overhang of 799 or 599 gives 0, not -1,
        # and odd widths above the window round down, never up.
        screens = [((1024, 768), (112, 84)), ((640, 480), (-80, -60)), ((799, 599), (0, 0)),
                   ((801, 601), (0, 0)), ((1023, 767), (111, 83)), ((1025, 769), (112, 84)),
                   ((639, 479), (-80, -60))]
        for (width, height), (x, y) in screens:
            with self.subTest(screen=f"{width}x{height}"):
                display, client, window = self.run_client(width, height)
                self.assertEqual((window.x, window.y), (x, y))
                self.assertEqual((window.width, window.height, window.border), (800, 600, 0))
                # No frame around it: the client's own window is a child of the root.
                self.assertIn("(the root window)", display.parent_of(window))
                display.key("Escape")
                self.assertEqual(client.wait(timeout=10), 0)
                self.server.stop()  # the next screen's server needs the port

    def test_cursor_is_hidden_over_the_window(self):
        display, client, window = self.run_client(1024, 768)
        self.assertEqual(display.cursor_over(window), "hidden")
        display.key("Escape")
        self.assertEqual(client.wait(timeout=10), 0)

    def test_escape_ends_the_program(self):
        display, client, window = self.run_client(1024, 768)
        display.key("a")
        self.assertTrue(client.running())
        display.key("Escape")
        self.assertEqual(client.wait(timeout=10), 0)
        self.assertFalse(display.has_window("Ombrix"))

    def test_a_key_held_before_the_program_started_is_no_key_press(self):
        # The display repeats a held key from 660 ms after its press on, to whichever window has
        # the keyboard; the window came after the press, so the repeats are no press of its own.
        # Held until the window has been found, it has repeated into the window for a second.
        self.server = start_server()
        self.addCleanup(self.server.stop)
        display = VirtualDisplay(1024, 768).__enter__()
        self.addCleanup(display.__exit__)
        display.run("xdotool", "keydown", "Escape")
        client = start_client(display)
        self.addCleanup(client.stop)
        display.window("Ombrix")
        time.sleep(1.0)
        self.assertTrue(client.running())
        display.run("xdotool", "keyup", "Escape")
        display.key("Escape")
        self.assertEqual(client.wait(timeout=10), 0)

    def test_the_program_started_again_after_escape_stays(self):
        # A key sent to the window that has the keyboard comes as input, and its release, once the
        # window has closed on the press, as an event to the closed window, which the display never
        # sees: it then holds Escape down for the next program. The slow key makes the window
        # close between press and release.
        self.server = start_server()
        self.addCleanup(self.server.stop)
        display = VirtualDisplay(1024, 768).__enter__()
        self.addCleanup(display.__exit__)
        for run in range(3):
            with self.subTest(run=run):
                client = start_client(display)
                self.addCleanup(client.stop)
                window = display.window("Ombrix")
                time.sleep(1.0)
                self.assertTrue(client.running())
                # What the display holds from the run before is let go, as a person's key is.
                display.run("xdotool", "keyup", "Escape")
                display.run("xdotool", "key", "--delay", "200", "--window", str(window.id),
                            "Escape", check=False)
                self.assertEqual(client.wait(timeout=10), 0)

    def test_close_request_ends_the_program(self):
        display, client, window = self.run_client(1024, 768)
        display.close(window)
        self.assertEqual(client.wait(timeout=10), 0)
        self.assertFalse(display.has_window("Ombrix"))

    def test_termination_signal_ends_the_program_with_its_disconnect(self):
        display, client, window = self.run_client(1024, 768)
        time.sleep(0.5)
        client.process.terminate()
        self.assertEqual(client.wait(timeout=10), 0)
        self.server.process.terminate()
        self.server.wait()
        self.assertRegex(self.server.stderr, r"disconnect client -?\d+ 127\.0\.0\.1:\d+")


if __name__ == "__main__":
    unittest.main()

"""The Windows build's client under Wine, run whole on Wine's Direct3D 10 with the test-only D3DX10
loaders: its window, its boxes when no server answers, what it sends a scripted server, and the
real server's log of it."""

import contextlib
import time
import unittest

from ombrix_e2e import ScreenshotTest, start_server
from wine_e2e import (CONNECT_REQUEST, DISCONNECT, HANG_GUARD_S, PING, BoxWatch, ScriptedServer,
                      WindowManager, WineClient, WineDisplay, press_return_on, reply,
                      wait_for_overlay)


class WineClientTest(ScreenshotTest):
    def setUp(self):
        # What a test or one of its cases starts, ended when it ends.
        self.started = contextlib.ExitStack()
        self.addCleanup(self.started.close)

    def start(self, width=1024, height=768, window_manager=False):
        """A display, optionally a window manager, and the client. Under a window manager, Wine
        makes a window that covers the screen full-screen, so geometry is read without one."""
        display = self.started.enter_context(WineDisplay(width, height))
        if window_manager:
            self.started.callback(WindowManager(display).stop)
        client = WineClient(display)
        self.started.callback(client.stop)
        return display, client

    def serve(self):
        server = ScriptedServer()
        self.started.callback(server.close)
        return server

    @contextlib.contextmanager
    def case(self):
        """Ends what the case started, so that the next one finds the port and display free."""
        try:
            yield
        finally:
            self.started.close()

    def connect(self, server):
        """Takes the client's request and answers it with number 5; returns the client's address
        and when the answer went."""
        _, request, client_address = server.next()
        self.assertEqual(request.hex(" "), CONNECT_REQUEST.hex(" "))
        return client_address, server.send(reply(5), client_address)

    def test_window_is_centred_borderless_and_sized(self):
        for (width, height), (x, y) in [((1024, 768), (112, 84)), ((640, 480), (-80, -60))]:
            with self.subTest(screen=f"{width}x{height}"), self.case():
                server = self.serve()
                display, client = self.start(width, height)
                self.connect(server)
                window = display.window("Ombrix", HANG_GUARD_S)
                self.assertEqual((window.x, window.y), (x, y))
                self.assertEqual((window.width, window.height, window.border), (800, 600, 0))
                self.assertIn("(the root window)", display.parent_of(window))
                display.key("Escape")
                self.assertEqual(client.wait(timeout=HANG_GUARD_S), 0)

    def test_cursor_is_hidden_over_the_window(self):
        server = self.serve()
        display, client = self.start()
        self.connect(server)
        window = display.window("Ombrix", HANG_GUARD_S)
        self.assertEqual(display.cursor_over(window), "hidden")
        display.key("Escape")
        self.assertEqual(client.wait(timeout=HANG_GUARD_S), 0)

    def test_first_ping_5000ms_after_the_connect_and_a_disconnect_on_escape(self):
        server = self.serve()
        display, client = self.start(window_manager=True)
        client_address, connected = self.connect(server)
        display.window("Ombrix", HANG_GUARD_S)

        arrived, ping, sender = server.next()
        self.assertEqual(ping.hex(" "), PING.hex(" "))
        self.assertEqual(sender, client_address)
        after = arrived - connected
        print(f"first ping {after * 1000:.0f} ms after the connect")
        self.assertGreaterEqual(after, 4.95, "the first ping came before its 5000 ms")
        server.send(ping, client_address)

        display.key("Escape")
        self.assertEqual(server.next()[1].hex(" "), DISCONNECT.hex(" "))
        self.assertEqual(client.wait(timeout=HANG_GUARD_S), 0)

    def test_close_request_disconnects_and_ends_the_program(self):
        server = self.serve()
        display, client = self.start(window_manager=True)
        self.connect(server)
        window = display.window("Ombrix", HANG_GUARD_S)
        display.close(window)
        self.assertEqual(server.next()[1].hex(" "), DISCONNECT.hex(" "))
        self.assertEqual(client.wait(timeout=HANG_GUARD_S), 0)
        self.assertFalse(display.has_window("Ombrix"))

    def test_nothing_answering_shows_the_connect_box_after_its_wait(self):
        # A silent socket on the port sees the request; with none, the request draws Windows'
        # "connection reset" report of the port's refusal, which the wait must outlast too.
        for silent in (True, False):
            with self.subTest(port="held by a silent socket" if silent else "closed"), self.case():
                server = self.serve() if silent else None
                display, client = self.start(window_manager=True)
                # The probe joins the client's Wine session once the client has opened it.
                display.window("Ombrix", HANG_GUARD_S)
                box = BoxWatch(display, "Error")
                if silent:
                    requested, request, _ = server.next()
                    self.assertEqual(request.hex(" "), CONNECT_REQUEST.hex(" "))
                texts, shown = box.texts()
                self.assertEqual(texts, ["Could not connect to server."])
                self.assertEqual(box.owner, "Ombrix")
                if silent:
                    print(f"box {(shown - requested) * 1000:.0f} ms after the request")
                    # At once would be the sockets library's box; the connect's waits 2000 ms.
                    self.assertGreaterEqual(shown - requested, 1.9,
                                            "the box came before the 2000 ms wait was over")
                self.assertTrue(client.running(), "the client did not wait for the box")
                press_return_on(display, "Error")
                self.assertEqual(client.wait(timeout=HANG_GUARD_S), 0)

    def test_the_real_server_logs_connect_ping_and_disconnect(self):
        server = start_server("--verbose")
        self.addCleanup(server.stop)
        display, client = self.start(window_manager=True)
        wait_for_overlay(display, display.window("Ombrix", HANG_GUARD_S))
        time.sleep(6.0)  # the first ping goes 5 s after the connect
        display.key("Escape")
        self.assertEqual(client.wait(timeout=HANG_GUARD_S), 0)
        server.process.terminate()
        server.wait()
        for event in ("connect", "ping", "disconnect"):
            self.assertRegex(server.stderr, rf"(^|\n)\S+ {event} client -?\d+ 127\.0\.0\.1:\d+")


if __name__ == "__main__":
    unittest.main()

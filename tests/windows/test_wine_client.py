"""The Windows build's client under Wine, run whole on Wine's Direct3D 10 with the test-only D3DX10
loaders: its window, its boxes when no server answers, what it sends a scripted server, and the
real server's log of it."""

import re
import time

import pytest

from link_peer import disconnect, ping, request
from wine_e2e import HANG_GUARD_S, NUMBER, BoxWatch, connect, press_return_on, wait_for_overlay


@pytest.mark.parametrize("screen, place", [((1024, 768), (112, 84)), ((640, 480), (-80, -60))],
                         ids=["1024x768", "640x480"])
def test_window_is_centred_borderless_and_sized(scripted_server, wine_display, wine_client,
                                                screen, place):
    # Under a window manager, Wine makes a window that covers the screen full-screen: geometry is
    # read without one.
    display = wine_display(*screen)
    client = wine_client(display)
    connect(scripted_server)
    window = display.window("Ombrix", HANG_GUARD_S)
    assert (window.x, window.y) == place
    assert (window.width, window.height, window.border) == (800, 600, 0)
    assert "(the root window)" in display.parent_of(window)
    display.key("Escape")
    assert client.wait(timeout=HANG_GUARD_S) == 0


def test_cursor_is_hidden_over_the_window(scripted_server, wine_display, wine_client):
    display = wine_display()
    client = wine_client(display)
    connect(scripted_server)
    window = display.window("Ombrix", HANG_GUARD_S)
    assert display.cursor_over(window) == "hidden"
    display.key("Escape")
    assert client.wait(timeout=HANG_GUARD_S) == 0


@pytest.fixture
def managed_display(wine_display, window_manager):
    """A display with a window manager on it, as a desktop has."""
    display = wine_display()
    window_manager(display)
    return display


def test_first_ping_5000ms_after_the_connect_and_a_disconnect_on_escape(scripted_server,
                                                                        managed_display,
                                                                        wine_client):
    display = managed_display
    client = wine_client(display)
    client_address, connected = connect(scripted_server)
    display.window("Ombrix", HANG_GUARD_S)

    arrived, data, sender = scripted_server.next(HANG_GUARD_S)
    assert data == ping(NUMBER)
    assert sender == client_address
    after = arrived - connected
    print(f"first ping {after * 1000:.0f} ms after the connect")
    assert after >= 4.95, "the first ping came before its 5000 ms"
    scripted_server.send(data, client_address)

    display.key("Escape")
    assert scripted_server.next(HANG_GUARD_S)[1] == disconnect(NUMBER)
    assert client.wait(timeout=HANG_GUARD_S) == 0


def test_close_request_disconnects_and_ends_the_program(scripted_server, managed_display,
                                                        wine_client):
    display = managed_display
    client = wine_client(display)
    connect(scripted_server)
    window = display.window("Ombrix", HANG_GUARD_S)
    display.close(window)
    assert scripted_server.next(HANG_GUARD_S)[1] == disconnect(NUMBER)
    assert client.wait(timeout=HANG_GUARD_S) == 0
    assert not display.has_window("Ombrix")


def test_a_silent_port_shows_the_connect_box_after_its_wait(scripted_server, managed_display,
                                                            wine_client):
    display = managed_display
    client = wine_client(display)
    # The probe joins the client's Wine session once the client has opened it.
    display.window("Ombrix", HANG_GUARD_S)
    box = BoxWatch(display, "Error")
    requested, data, _ = scripted_server.next(HANG_GUARD_S)
    assert data == request()
    texts, shown = box.texts()
    assert texts == ["Could not connect to server."]
    assert box.owner == "Ombrix"
    print(f"box {(shown - requested) * 1000:.0f} ms after the request")
    # At once would be the sockets library's box; the connect's waits 2000 ms.
    assert shown - requested >= 1.9, "the box came before the 2000 ms wait was over"
    assert client.running(), "the client did not wait for the box"
    press_return_on(display, "Error")
    assert client.wait(timeout=HANG_GUARD_S) == 0


def test_a_closed_port_shows_the_connect_box_too(own_network, managed_display, wine_client):
    # With no socket on the port, the request draws Windows' "connection reset" report of the
    # port's refusal, which the wait must outlast too.
    display = managed_display
    client = wine_client(display)
    display.window("Ombrix", HANG_GUARD_S)
    box = BoxWatch(display, "Error")
    texts, _ = box.texts()
    assert texts == ["Could not connect to server."]
    assert box.owner == "Ombrix"
    assert client.running(), "the client did not wait for the box"
    press_return_on(display, "Error")
    assert client.wait(timeout=HANG_GUARD_S) == 0


def test_the_real_server_logs_connect_ping_and_disconnect(bundled_server, managed_display,
                                                          wine_client):
    server = bundled_server("--verbose")
    display = managed_display
    client = wine_client(display)
    wait_for_overlay(display, display.window("Ombrix", HANG_GUARD_S))
    time.sleep(6.0)  # the first ping goes 5 s after the connect
    display.key("Escape")
    assert client.wait(timeout=HANG_GUARD_S) == 0
    server.process.terminate()
    server.wait()
    for event in ("connect", "ping", "disconnect"):
        assert re.search(rf"(^|\n)\S+ {event} client -?\d+ 127\.0\.0\.1:\d+", server.stderr)

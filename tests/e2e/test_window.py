"""The real client's window as a person sees it: where it is, what it looks like, how it ends."""

import os
import re
import time

import pytest

from ombrix_e2e import VirtualDisplay


@pytest.fixture
def window_on(bundled_server, client_on):
    """Starts the server and the client on a display; returns the client and its window."""
    def start(display):
        bundled_server()
        client = client_on(display)
        return client, display.window("Ombrix")
    return start


# The halves truncate toward zero: an odd negative overhang of 799 or 599 gives 0, not -1, and odd
# widths above the window round down, never up.
SCREENS = [((1024, 768), (112, 84)), ((640, 480), (-80, -60)), ((799, 599), (0, 0)),
           ((801, 601), (0, 0)), ((1023, 767), (111, 83)), ((1025, 769), (112, 84)),
           ((639, 479), (-80, -60))]


@pytest.mark.parametrize("screen, place", SCREENS, ids=[f"{w}x{h}" for (w, h), _ in SCREENS])
def test_window_is_centred_borderless_and_sized(make_display, window_on, screen, place):
    display = make_display(*screen, kind=VirtualDisplay)
    client, window = window_on(display)
    assert (window.x, window.y) == place
    assert (window.width, window.height, window.border) == (800, 600, 0)
    # No frame around it: the client's own window is a child of the root.
    assert "(the root window)" in display.parent_of(window)
    display.key("Escape")
    assert client.wait(timeout=10) == 0


def test_cursor_is_hidden_over_the_window(display, window_on):
    client, window = window_on(display)
    assert display.cursor_over(window) == "hidden"
    display.key("Escape")
    assert client.wait(timeout=10) == 0


def test_escape_ends_the_program(display, window_on):
    client, window = window_on(display)
    display.key("a")
    assert client.running()
    display.key("Escape")
    assert client.wait(timeout=10) == 0
    assert not display.has_window("Ombrix")


def test_a_key_held_before_the_program_started_is_no_key_press(display, bundled_server,
                                                               client_on):
    # The display repeats a held key from 660 ms after its press on, to whichever window has the
    # keyboard; the window came after the press, so the repeats are no press of its own. Held
    # until the window has been found, it has repeated into the window for a second.
    bundled_server()
    display.run("xdotool", "keydown", "Escape")
    client = client_on(display)
    display.window("Ombrix")
    time.sleep(1.0)
    assert client.running()
    display.run("xdotool", "keyup", "Escape")
    display.key("Escape")
    assert client.wait(timeout=10) == 0


def test_the_program_started_again_after_escape_stays(display, bundled_server, client_on):
    # A key sent to the window that has the keyboard comes as input, and its release, once the
    # window has closed on the press, as an event to the closed window, which the display never
    # sees: it then holds Escape down for the next program. The slow key makes the window close
    # between press and release.
    bundled_server()
    for run in range(3):
        client = client_on(display)
        window = display.window("Ombrix")
        time.sleep(1.0)
        assert client.running(), f"run {run}"
        # What the display holds from the run before is let go, as a person's key is.
        display.run("xdotool", "keyup", "Escape")
        display.run("xdotool", "key", "--delay", "200", "--window", str(window.id), "Escape",
                    check=False)
        assert client.wait(timeout=10) == 0, f"run {run}"


def test_close_request_ends_the_program(display, window_on):
    client, window = window_on(display)
    display.close(window)
    assert client.wait(timeout=10) == 0
    assert not display.has_window("Ombrix")


def test_termination_signal_ends_the_program_with_its_disconnect(display, bundled_server,
                                                                 client_on):
    server = bundled_server()
    client = client_on(display)
    display.window("Ombrix")
    time.sleep(0.5)
    client.process.terminate()
    assert client.wait(timeout=10) == 0
    server.process.terminate()
    server.wait()
    assert re.search(r"disconnect client -?\d+ 127\.0\.0\.1:\d+", server.stderr)


def test_the_running_client_keeps_no_helper_process(display, window_on):
    # The shader compiler's helper ends once the effect is compiled, before the first frame.
    client, window = window_on(display)
    pid = client.process.pid
    deadline = time.monotonic() + 10
    while children(pid) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert children(pid) == []
    assert client.running()
    display.key("Escape")
    assert client.wait(timeout=10) == 0


def children(pid):
    """The processes that a process has started and not yet seen end, from every thread."""
    found = []
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/children", encoding="ascii") as listed:
            found += [int(child) for child in listed.read().split()]
    return found

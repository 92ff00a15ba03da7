"""The real client with no server answering: after its 2000 ms wait it shows "Could not connect
to server." in a box captioned "Error", and exits 0 once the box is closed with Return. A box
that comes only after the wait is the connect's: the sockets library's box would come at once."""

import os
import re
import subprocess
import time

from link_peer import ScriptedServer, request

HANG_GUARD_S = 60


def find_window(display, caption, client):
    """The id of the window captioned exactly `caption`, once it exists."""
    give_up = time.monotonic() + HANG_GUARD_S
    # xwininfo lists each window as: 0x600002 "Error": ()  226x100+511+334  +511+334
    line = re.compile(r'^\s*(0x[0-9a-fA-F]+) "' + re.escape(caption) + r'":', re.MULTILINE)
    while time.monotonic() < give_up:
        assert client.poll() is None, f"the client ended ({client.returncode}) before a box"
        tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True,
                              env=display.env)
        found = line.search(tree.stdout)
        if found:
            return found.group(1)
        time.sleep(0.05)
    raise AssertionError(f"no window captioned {caption!r} appeared")


def test_the_connect_fails_after_its_wait_with_a_box(make_display, own_network, cleanup):
    client_path = os.environ["OMBRIX_CLIENT"]
    display = make_display()
    # A socket on the server's port that never answers: no server can answer, and the test sees
    # what the client sends.
    silent = ScriptedServer(*own_network)
    cleanup.callback(silent.close)
    started = time.monotonic()
    client = subprocess.Popen([client_path], cwd=os.path.join(os.environ["OMBRIX_RUN_DIR"], "bin"),
                              env=display.env)
    cleanup.callback(client.wait)
    cleanup.callback(client.kill)
    box = find_window(display, "Error", client)
    shown_after = time.monotonic() - started
    assert silent.next(timeout=1)[1] == request()
    # The box came after the 2000 ms wait, and the client waits for it to be closed.
    assert shown_after >= 2.0
    assert client.poll() is None
    subprocess.run(["xdotool", "key", "--window", box, "Return"], check=True, env=display.env)
    assert client.wait(timeout=HANG_GUARD_S) == 0

#!/usr/bin/env python3
"""The real client with no server answering: after its 2000 ms wait it shows "Could not connect
to server." in a box captioned "Error", and exits 0 once the box is closed with Return. A box
that comes only after the wait is the connect's: the sockets library's box would come at once.

Usage (on an X display, with bin/ as the working directory):
    client_without_server.py PATH_TO_OMBRIX SERVER_ADDRESS
"""
import re
import socket
import subprocess
import sys
import time

SERVER_PORT = 7531
CONNECT_REQUEST = bytes([0xE8, 0x03, 0xFE, 0xFF, 0xFF, 0xFF])
HANG_GUARD_S = 60


def find_window(caption, client):
    """The id of the window captioned exactly `caption`, once it exists."""
    give_up = time.monotonic() + HANG_GUARD_S
    # xwininfo lists each window as: 0x600002 "Error": ()  226x100+511+334  +511+334
    line = re.compile(r'^\s*(0x[0-9a-fA-F]+) "' + re.escape(caption) + r'":', re.MULTILINE)
    while time.monotonic() < give_up:
        if client.poll() is not None:
            sys.exit(f"the client ended ({client.returncode}) before showing a box")
        tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True)
        found = line.search(tree.stdout)
        if found:
            return found.group(1)
        time.sleep(0.05)
    sys.exit(f"no window captioned {caption!r} appeared")


def main():
    client_path, server_address = sys.argv[1], sys.argv[2]

    # Hold the server's port with a socket that never answers, so that no server can answer and
    # the test sees what the client sends.
    silent = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        silent.bind((server_address, SERVER_PORT))
    except OSError as error:
        sys.exit(f"cannot hold {server_address}:{SERVER_PORT} (is a server running?): {error}")

    started = time.monotonic()
    client = subprocess.Popen([client_path])
    try:
        box = find_window("Error", client)
        shown_after = time.monotonic() - started

        silent.settimeout(1)
        request, _ = silent.recvfrom(4096)
        if request != CONNECT_REQUEST:
            sys.exit(f"the client sent {request.hex(' ')} instead of a connect request")

        print(f"box {box} shown after {shown_after:.2f} s")
        if shown_after < 2.0:
            sys.exit("the box came before the 2000 ms wait was over")
        if client.poll() is not None:
            sys.exit("the client did not wait for the box to be closed")

        subprocess.run(["xdotool", "key", "--window", box, "Return"], check=True)
        code = client.wait(timeout=HANG_GUARD_S)
    finally:
        if client.poll() is None:
            client.kill()
            client.wait()

    if code != 0:
        sys.exit(f"the client exited with {code}")
    print("exit code 0")


if __name__ == "__main__":
    main()

"""A private virtual X display for Python tests, held for as long as a with block lasts. with-xvfb
beside this file starts it, waits for it and ends it, as it does for the shell scripts."""

import os
import subprocess

WITH_XVFB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "with-xvfb")
# Generous: a guard against hangs on a busy machine, never a measure.
HANG_GUARD_S = 120


class VirtualDisplay:
    """A display of its own, so that tests can run side by side; `env` puts a program on it."""

    def __init__(self, width=1024, height=768):
        self.size = f"{width}x{height}"

    def __enter__(self):
        # The display lasts until with-xvfb's standard input ends: at the end of the block, or
        # when this process ends in any way.
        self.holder = subprocess.Popen([WITH_XVFB, self.size, "--hold"], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        name = self.holder.stdout.readline().strip()
        if not name:
            _, error = self.holder.communicate(timeout=HANG_GUARD_S)
            raise AssertionError(f"no virtual display of {self.size}: {error.strip()}")
        self.env = dict(os.environ, DISPLAY=name)
        return self

    def __exit__(self, *exc):
        self.holder.communicate(timeout=HANG_GUARD_S)

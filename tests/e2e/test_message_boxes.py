"""A client waiting on a message box is told to end, as a service manager, a test harness or a
terminal's Ctrl-C tells it: the box closes as its OK button does, and the client goes on as after
that box, through shut-down to exit code 0, without waiting on any later box."""

import os
import shutil
import signal
import subprocess
import tempfile
import unittest

from ombrix_e2e import BIN_DIR, RUN_DIR, VirtualDisplay

MISSING_EFFECT = ("Shader Error", "Could not find file: ../Ombrix/shader006.fx")
BROKEN_EFFECT = ("Shader Error", "Error compiling shader.  Check shader-error.txt for message.")
USER_INTERFACE = ("Error", "Could not initialize the user interface.")
DIRECT3D = ("Error", "Could not initialize Direct3D")
CONNECT = ("Error", "Could not connect to server.")

# Each box the client can be made to wait on: how its run tree and environment bring it about,
# the boxes answered with OK before it, and every box its run names, in order.
BOXES = [
    ("missing effect", "no assets", {}, [], [MISSING_EFFECT, USER_INTERFACE]),
    ("after the missing effect", "no assets", {}, [MISSING_EFFECT],
     [MISSING_EFFECT, USER_INTERFACE]),
    ("broken effect", "broken effect", {}, [], [BROKEN_EFFECT, USER_INTERFACE]),
    ("no OpenGL 3.3", "assets", {"MESA_GL_VERSION_OVERRIDE": "3.0"}, [], [DIRECT3D]),
    ("no server", "assets", {}, [], [CONNECT]),
]
SIGNALS = [signal.SIGTERM, signal.SIGINT]


def run_tree(kind):
    """A run tree of the real client: bin/ombrix, with the shipped assets beside it, a copy whose
    effect does not compile, or none."""
    root = tempfile.mkdtemp(prefix="ombrix-boxes-")
    os.mkdir(os.path.join(root, "bin"))
    os.symlink(os.path.join(BIN_DIR, "ombrix"), os.path.join(root, "bin", "ombrix"))
    if kind != "no assets":
        shutil.copytree(os.path.join(RUN_DIR, "Ombrix"), os.path.join(root, "Ombrix"))
    if kind == "broken effect":
        with open(os.path.join(root, "Ombrix", "shader006.fx"), "a", encoding="ascii") as effect:
            effect.write("technique10 {\n")
    return root


class MessageBoxSignalTest(unittest.TestCase):
    def test_a_termination_signal_closes_the_box_as_ok_does(self):
        for name, kind, env, answered, boxes in BOXES:
            for sent in SIGNALS:
                with self.subTest(box=name, signal=sent.name):
                    self.tell_to_end_while_waiting(kind, env, answered, boxes, sent)

    def tell_to_end_while_waiting(self, kind, extra_env, answered, boxes, sent):
        root = run_tree(kind)
        self.addCleanup(shutil.rmtree, root, ignore_errors=True)
        with VirtualDisplay(1024, 768) as display:
            client = subprocess.Popen([os.path.join(root, "bin", "ombrix")],
                                      cwd=os.path.join(root, "bin"),
                                      env=dict(display.env, **extra_env),
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
            self.addCleanup(lambda: client.poll() is not None or client.kill())
            for caption, _ in answered:
                display.close(display.window(caption))
            waiting = boxes[len(answered)]
            display.window(waiting[0])
            self.assertIsNone(client.poll(), "the client ended before it was told to")
            client.send_signal(sent)
            _, stderr = client.communicate(timeout=20)
            self.assertEqual(client.returncode, 0)
            lines = [line for line in stderr.splitlines() if line.startswith("message box ")]
            self.assertEqual(lines, [f'message box "{caption}": {text}' for caption, text in boxes])
            for caption, _ in boxes:
                self.assertFalse(display.has_window(caption))
            self.assertFalse(display.has_window("Ombrix"))


if __name__ == "__main__":
    unittest.main()

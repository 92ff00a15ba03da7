"""A client waiting on a message box is told to end, as a service manager, a test harness or a
terminal's Ctrl-C tells it: the box closes as its OK button does, and the client goes on as after
that box, through shut-down to exit code 0, without waiting on any later box."""

import os
import shutil
import signal
import subprocess

import pytest

from ombrix_e2e import BIN_DIR, RUN_DIR

MISSING_EFFECT = ("Shader Error", "Could not find file: ../Ombrix/shader006.fx")
BROKEN_EFFECT = ("Shader Error", "Error compiling shader.  Check shader-error.txt for message.")
USER_INTERFACE = ("Error", "Could not initialize the user interface.")
DIRECT3D = ("Error", "Could not initialize Direct3D")
CONNECT = ("Error", "Could not connect to server.")

# Each box the client can be made to wait on: how its run tree and environment bring it about,
# the boxes answered with OK before it, and every box its run names, in order.
BOXES = {
    "missing effect": ("no assets", {}, [], [MISSING_EFFECT, USER_INTERFACE]),
    "after the missing effect": ("no assets", {}, [MISSING_EFFECT],
                                 [MISSING_EFFECT, USER_INTERFACE]),
    "broken effect": ("broken effect", {}, [], [BROKEN_EFFECT, USER_INTERFACE]),
    "no OpenGL 3.3": ("assets", {"MESA_GL_VERSION_OVERRIDE": "3.0"}, [], [DIRECT3D]),
    "no server": ("assets", {}, [], [CONNECT]),
}


def run_tree(root, kind):
    """A run tree of the real client in root: bin/ombrix, with the shipped assets beside it, a copy
    whose effect does not compile, or none; returns its bin folder."""
    bin_dir = os.path.join(root, "bin")
    os.mkdir(bin_dir)
    os.symlink(os.path.join(BIN_DIR, "ombrix"), os.path.join(bin_dir, "ombrix"))
    if kind != "no assets":
        shutil.copytree(os.path.join(RUN_DIR, "Ombrix"), os.path.join(root, "Ombrix"))
    if kind == "broken effect":
        with open(os.path.join(root, "Ombrix", "shader006.fx"), "a", encoding="ascii") as effect:
            effect.write("technique10 {\n")
    return bin_dir


@pytest.mark.parametrize("sent", [signal.SIGTERM, signal.SIGINT], ids=lambda s: s.name)
@pytest.mark.parametrize("box", BOXES)
def test_a_termination_signal_closes_the_box_as_ok_does(display, own_network, scratch, cleanup,
                                                        box, sent):
    kind, extra_env, answered, boxes = BOXES[box]
    bin_dir = run_tree(scratch, kind)
    client = subprocess.Popen([os.path.join(bin_dir, "ombrix")], cwd=bin_dir,
                              env=dict(display.env, **extra_env), stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True)
    cleanup.callback(client.wait)
    cleanup.callback(client.kill)
    for caption, _ in answered:
        display.close(display.window(caption))
    display.window(boxes[len(answered)][0])
    assert client.poll() is None, "the client ended before it was told to"
    client.send_signal(sent)
    _, stderr = client.communicate(timeout=20)
    assert client.returncode == 0
    shown = [line for line in stderr.splitlines() if line.startswith("message box ")]
    assert shown == [f'message box "{caption}": {text}' for caption, text in boxes]
    for caption, _ in boxes:
        assert not display.has_window(caption)
    assert not display.has_window("Ombrix")

"""The test-only D3DX10 effect loader's failures, as the client shows them: each case breaks the
effect in a copy of the run tree, and the client under Wine must show its shader box, with what the
loader said in shader-error.txt, then its user-interface box, and end with 0."""

import os
import re
import shutil

import pytest

from wine_e2e import HANG_GUARD_S, BoxWatch, press_return_on, run_tree_copy

COMPILE_FAILED = "Error compiling shader.  Check shader-error.txt for message."

# (case, the line of the effect replaced, its replacement or None to remove the effect, the box's
# text, what shader-error.txt must match or None where none is written)
CASES = [
    ("the effect parser's message, at the file's line and column",
     "        SetVertexShader(CompileShader(vs_4_0, GlyphVertexShader()));",
     "        SetVertexShader(CompileShader(vs_4_0 GlyphVertexShader()));",
     COMPILE_FAILED,
     r"^\.\./Ombrix/shader006\.fx\(56,46\): error: expected ',' after the shader profile"),
    ("the shader compiler's message, at the file's line",
     "    fragment.uv = corner.uv;",
     "    fragment.uv = corner.uv + nowhere;",
     COMPILE_FAILED,
     r"^\.\./Ombrix/shader006\.fx:38:31: E\d+: .*\"nowhere\""),
    ("no effect file: no messages to write",
     None, None,
     "Could not find file: ../Ombrix/shader006.fx",
     None),
]


def broken_run_tree(line, replacement):
    """A copy of the run tree whose effect has `line` replaced, or no effect where `line` is None."""
    root = run_tree_copy()
    effect = os.path.join(root, "Ombrix", "shader006.fx")
    if line is None:
        os.remove(effect)
    else:
        with open(effect, encoding="utf-8") as source:
            text = source.read()
        assert text.count(line + "\n") == 1, f"the effect has no line {line!r}"
        with open(effect, "w", encoding="utf-8") as source:
            source.write(text.replace(line + "\n", replacement + "\n"))
    return root


@pytest.mark.parametrize("line, replacement, box_text, messages",
                         [case[1:] for case in CASES], ids=[case[0] for case in CASES])
def test_a_broken_effect_reaches_the_shader_box_and_its_messages(cleanup, wine_display,
                                                                 wine_client, line, replacement,
                                                                 box_text, messages):
    root = broken_run_tree(line, replacement)
    cleanup.callback(shutil.rmtree, root, ignore_errors=True)
    bin_dir = os.path.join(root, "bin")
    display = wine_display()
    client = wine_client(display, bin_dir)
    # The probe joins the client's Wine session once the client has opened it.
    display.window("Ombrix", HANG_GUARD_S)
    box = BoxWatch(display, "Shader Error")
    texts, _ = box.texts()
    assert texts == [box_text]
    assert box.owner == "Ombrix"
    written = os.path.join(bin_dir, "shader-error.txt")
    if messages is None:
        assert not os.path.exists(written)
    else:
        with open(written, encoding="utf-8") as text:
            assert re.search(messages, text.read())
    press_return_on(display, "Shader Error")

    texts, _ = BoxWatch(display, "Error").texts()
    assert texts == ["Could not initialize the user interface."]
    press_return_on(display, "Error")
    assert client.wait(timeout=HANG_GUARD_S) == 0

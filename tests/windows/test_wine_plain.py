"""The Windows build's client under Wine alone: Wine's own D3DX10 cannot compile the fx_4_0 effect,
so the client stops at its shader boxes, with the compiler's messages in shader-error.txt."""

import os
import re

from wine_e2e import HANG_GUARD_S, BoxWatch, press_return_on


def test_the_shader_boxes_and_the_compiler_messages(wine_display, wine_client):
    display = wine_display()
    client = wine_client(display)
    messages = os.path.join(client.copy, "bin", "shader-error.txt")
    # The probe joins the client's Wine session once the client has opened it.
    display.window("Ombrix", HANG_GUARD_S)

    box = BoxWatch(display, "Shader Error")
    texts, _ = box.texts()
    assert texts == ["Error compiling shader.  Check shader-error.txt for message."]
    assert box.owner == "Ombrix"
    with open(messages, encoding="utf-8") as written:
        # Wine's compiler lacks clip(), which the pixel shader calls on line 48.
        assert re.search(r"shader006\.fx:48:\d+: E5005: .*\"clip\"", written.read())
    press_return_on(display, "Shader Error")

    box = BoxWatch(display, "Error")
    texts, _ = box.texts()
    assert texts == ["Could not initialize the user interface."]
    assert box.owner == "Ombrix"
    press_return_on(display, "Error")
    assert client.wait(timeout=HANG_GUARD_S) == 0

"""The Windows build's client under Wine alone: Wine's own D3DX10 cannot compile the fx_4_0 effect,
so the client stops at its shader boxes, with the compiler's messages in shader-error.txt."""

import os
import unittest

from wine_e2e import HANG_GUARD_S, BoxWatch, WineClient, WineDisplay, press_return_on


class PlainWineTest(unittest.TestCase):
    def test_the_shader_boxes_and_the_compiler_messages(self):
        with WineDisplay(1024, 768) as display:
            client = WineClient(display)
            self.addCleanup(client.stop)
            messages = os.path.join(client.copy, "bin", "shader-error.txt")
            # The probe joins the client's Wine session once the client has opened it.
            display.window("Ombrix", HANG_GUARD_S)

            box = BoxWatch(display, "Shader Error")
            texts, _ = box.texts()
            self.assertEqual(texts, ["Error compiling shader.  Check shader-error.txt for message."])
            self.assertEqual(box.owner, "Ombrix")
            with open(messages, encoding="utf-8") as written:
                # Wine's compiler lacks clip(), which the pixel shader calls on line 48.
                self.assertRegex(written.read(), r"shader006\.fx:48:\d+: E5005: .*\"clip\"")
            press_return_on(display, "Shader Error")

            box = BoxWatch(display, "Error")
            texts, _ = box.texts()
            self.assertEqual(texts, ["Could not initialize the user interface."])
            self.assertEqual(box.owner, "Ombrix")
            press_return_on(display, "Error")
            self.assertEqual(client.wait(timeout=HANG_GUARD_S), 0)


if __name__ == "__main__":
    unittest.main()

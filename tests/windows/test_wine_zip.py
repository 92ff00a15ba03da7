"""The Windows zip as a user gets it: unpacked into a fresh folder and run from there under Wine,
alone (the shader boxes of Wine's own D3DX10) and whole, with the test-only D3DX10 loaders copied
beside the unpacked client, never inside the zip."""

import os
import shutil
import tempfile
import unittest
import zipfile

from ombrix_e2e import ScreenshotTest
from wine_e2e import (CONNECT_REQUEST, DISCONNECT, HANG_GUARD_S, PING, BoxWatch, ScriptedServer,
                      WindowManager, WineClient, WineDisplay, press_return_on, reply,
                      wait_for_overlay)

ZIP = os.environ["OMBRIX_WINDOWS_ZIP"]
TOP = os.path.basename(ZIP)[:-len(".zip")]


def unpack(test):
    """The zip unpacked into a new folder, removed when the test ends; returns its bin/."""
    folder = tempfile.mkdtemp(prefix="ombrix-zip-")
    test.addCleanup(shutil.rmtree, folder)
    with zipfile.ZipFile(ZIP) as archive:
        archive.extractall(folder)
    return os.path.join(folder, TOP, "bin")


class ZipContentsTest(unittest.TestCase):
    def test_one_folder_with_the_client_its_assets_readme_and_licences(self):
        with zipfile.ZipFile(ZIP) as archive:
            files = sorted(name for name in archive.namelist() if not name.endswith("/"))
            self.assertIsNone(archive.testzip())
        self.assertEqual(files, sorted(f"{TOP}/{name}" for name in [
            "bin/ombrix.exe",
            "Ombrix/shader006.fx",
            "Ombrix/data/font.dds",
            "Ombrix/data/fontdata.txt",
            "Ombrix/data/LICENSE-DejaVu.txt",
            "README.txt",
            "LICENSE.txt",
            "LICENSE-mingw-w64.txt",
        ]))

    def test_the_documents_have_windows_line_ends(self):
        with zipfile.ZipFile(ZIP) as archive:
            for name in ("README.txt", "LICENSE.txt", "LICENSE-mingw-w64.txt",
                         "Ombrix/data/LICENSE-DejaVu.txt"):
                with self.subTest(name=name):
                    text = archive.read(f"{TOP}/{name}")
                    self.assertGreater(text.count(b"\r\n"), 0)
                    self.assertEqual(text.count(b"\n"), text.count(b"\r\n"))

    def test_the_readme_names_its_version_and_server(self):
        version = TOP.split("-")[1]
        with zipfile.ZipFile(ZIP) as archive:
            readme = archive.read(f"{TOP}/README.txt").decode("utf-8")
        self.assertIn(f"Ombrix {version} for Windows", readme)
        self.assertIn("port 7531", readme)
        self.assertNotIn("@", readme)


class PlainWineZipTest(unittest.TestCase):
    def test_the_unpacked_client_stops_at_the_shader_boxes(self):
        bin_dir = unpack(self)
        with WineDisplay(1024, 768) as display:
            client = WineClient(display, bin_dir)
            self.addCleanup(client.stop)
            display.window("Ombrix", HANG_GUARD_S)

            box = BoxWatch(display, "Shader Error")
            texts, _ = box.texts()
            self.assertEqual(texts, ["Error compiling shader.  Check shader-error.txt for message."])
            # The messages go to the unpacked folder's bin/, the client's working folder.
            with open(os.path.join(bin_dir, "shader-error.txt"), encoding="utf-8") as written:
                self.assertRegex(written.read(), r"shader006\.fx:\d+:\d+: ")
            press_return_on(display, "Shader Error")

            box = BoxWatch(display, "Error")
            texts, _ = box.texts()
            self.assertEqual(texts, ["Could not initialize the user interface."])
            press_return_on(display, "Error")
            self.assertEqual(client.wait(timeout=HANG_GUARD_S), 0)


class WholeWineZipTest(ScreenshotTest):
    def test_the_unpacked_client_connects_draws_pings_and_disconnects(self):
        bin_dir = unpack(self)
        shutil.copy(os.environ["OMBRIX_TEST_D3DX10"], os.path.join(bin_dir, "d3dx10_42.dll"))
        # Wine prefers its own D3DX10 unless told to take the one beside the program.
        overrides = os.environ.get("WINEDLLOVERRIDES", "")
        os.environ["WINEDLLOVERRIDES"] = ";".join(filter(None, [overrides, "d3dx10_42=n"]))
        self.addCleanup(os.environ.__setitem__, "WINEDLLOVERRIDES", overrides)

        server = ScriptedServer()
        self.addCleanup(server.close)
        with WineDisplay(1024, 768) as display:
            self.addCleanup(WindowManager(display).stop)
            client = WineClient(display, bin_dir)
            self.addCleanup(client.stop)
            _, request, client_address = server.next()
            self.assertEqual(request.hex(" "), CONNECT_REQUEST.hex(" "))
            server.send(reply(5), client_address)

            wait_for_overlay(display, display.window("Ombrix", HANG_GUARD_S))
            _, ping, sender = server.next()
            self.assertEqual((ping.hex(" "), sender), (PING.hex(" "), client_address))
            server.send(ping, client_address)

            display.key("Escape")
            self.assertEqual(server.next()[1].hex(" "), DISCONNECT.hex(" "))
            self.assertEqual(client.wait(timeout=HANG_GUARD_S), 0)


if __name__ == "__main__":
    unittest.main()

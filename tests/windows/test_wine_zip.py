"""The Windows zip as a user gets it: unpacked into a fresh folder and run from there under Wine,
alone (the shader boxes of Wine's own D3DX10) and whole, with the test-only D3DX10 loaders copied
beside the unpacked client, never inside the zip."""

import os
import re
import shutil
import zipfile

import pytest

from link_peer import disconnect, ping
from wine_e2e import HANG_GUARD_S, NUMBER, BoxWatch, connect, press_return_on, wait_for_overlay

ZIP = os.environ["OMBRIX_WINDOWS_ZIP"]
TOP = os.path.basename(ZIP)[:-len(".zip")]
DOCUMENTS = ["README.txt", "LICENSE.txt", "LICENSE-mingw-w64.txt", "Ombrix/data/LICENSE-DejaVu.txt"]


@pytest.fixture
def unpacked(scratch):
    """The zip unpacked into a new folder, removed when the test ends; its bin/."""
    with zipfile.ZipFile(ZIP) as archive:
        archive.extractall(scratch)
    return os.path.join(scratch, TOP, "bin")


class TestZipContents:
    def test_one_folder_with_the_client_its_assets_readme_and_licences(self):
        with zipfile.ZipFile(ZIP) as archive:
            files = sorted(name for name in archive.namelist() if not name.endswith("/"))
            assert archive.testzip() is None
        assert files == sorted(f"{TOP}/{name}" for name in [
            "bin/ombrix.exe",
            "Ombrix/shader006.fx",
            "Ombrix/data/font.dds",
            "Ombrix/data/fontdata.txt",
            "Ombrix/data/LICENSE-DejaVu.txt",
            "README.txt",
            "LICENSE.txt",
            "LICENSE-mingw-w64.txt",
        ])

    @pytest.mark.parametrize("name", DOCUMENTS)
    def test_the_documents_have_windows_line_ends(self, name):
        with zipfile.ZipFile(ZIP) as archive:
            text = archive.read(f"{TOP}/{name}")
        assert text.count(b"\r\n") > 0
        assert text.count(b"\n") == text.count(b"\r\n")

    def test_the_readme_names_its_version_and_server(self):
        version = TOP.split("-")[1]
        with zipfile.ZipFile(ZIP) as archive:
            readme = archive.read(f"{TOP}/README.txt").decode("utf-8")
        assert f"Ombrix {version} for Windows" in readme
        assert "port 7531" in readme
        assert "@" not in readme


class TestPlainWineZip:
    def test_the_unpacked_client_stops_at_the_shader_boxes(self, unpacked, wine_display,
                                                           wine_client):
        display = wine_display()
        client = wine_client(display, unpacked)
        display.window("Ombrix", HANG_GUARD_S)

        box = BoxWatch(display, "Shader Error")
        texts, _ = box.texts()
        assert texts == ["Error compiling shader.  Check shader-error.txt for message."]
        # The messages go to the unpacked folder's bin/, the client's working folder.
        with open(os.path.join(unpacked, "shader-error.txt"), encoding="utf-8") as written:
            assert re.search(r"shader006\.fx:\d+:\d+: ", written.read())
        press_return_on(display, "Shader Error")

        box = BoxWatch(display, "Error")
        texts, _ = box.texts()
        assert texts == ["Could not initialize the user interface."]
        press_return_on(display, "Error")
        assert client.wait(timeout=HANG_GUARD_S) == 0


class TestWholeWineZip:
    def test_the_unpacked_client_connects_draws_pings_and_disconnects(
            self, unpacked, monkeypatch, scripted_server, wine_display, window_manager,
            wine_client):
        shutil.copy(os.environ["OMBRIX_TEST_D3DX10"], os.path.join(unpacked, "d3dx10_42.dll"))
        # Wine prefers its own D3DX10 unless told to take the one beside the program.
        overrides = os.environ.get("WINEDLLOVERRIDES", "")
        monkeypatch.setenv("WINEDLLOVERRIDES", ";".join(filter(None, [overrides, "d3dx10_42=n"])))

        display = wine_display()
        window_manager(display)
        client = wine_client(display, unpacked)
        client_address, _ = connect(scripted_server)

        wait_for_overlay(display, display.window("Ombrix", HANG_GUARD_S))
        _, data, sender = scripted_server.next(HANG_GUARD_S)
        assert (data, sender) == (ping(NUMBER), client_address)
        scripted_server.send(data, client_address)

        display.key("Escape")
        assert scripted_server.next(HANG_GUARD_S)[1] == disconnect(NUMBER)
        assert client.wait(timeout=HANG_GUARD_S) == 0

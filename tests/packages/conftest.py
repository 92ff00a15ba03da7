"""The package tests' fixtures. The test command shows the lines of a stage's log that begin with
"NOTE: ": what a stage could not check on this machine."""

import pytest


@pytest.fixture(scope="session")
def note(request):
    """Writes a line of its own to the run's output, "NOTE: " and the text, as the test runs."""
    reporter = request.config.pluginmanager.getplugin("terminalreporter")
    capture = request.config.pluginmanager.getplugin("capturemanager")

    def note(text):
        with capture.global_and_fixture_disabled():
            reporter.write_line(f"NOTE: {text}")
    return note

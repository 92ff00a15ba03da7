"""Fixtures that every Python test may use. pytest's own tmp_path keeps its folders after the
run, and the test command checks that nothing is left in the temporary folder: use scratch."""

import contextlib
import shutil
import tempfile

import pytest


@pytest.fixture
def scratch():
    """A new folder, removed with everything in it when the test ends."""
    folder = tempfile.mkdtemp(prefix="ombrix-test-")
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


@pytest.fixture
def cleanup():
    """What a test hands over to be undone when it ends, last first: cleanup.callback(function,
    *arguments), or cleanup.enter_context(context) for what a with block would hold."""
    with contextlib.ExitStack() as stack:
        yield stack

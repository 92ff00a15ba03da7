"""The fixtures of the tests under Wine, and those of the end-to-end tests that they share."""

from ombrix_e2e import bundled_server  # noqa: F401 (a fixture)
from wine_e2e import scripted_server, window_manager, wine_client, wine_display  # noqa: F401

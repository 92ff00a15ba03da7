"""The end-to-end tests' fixtures: a display, the bundled server and the client of the run tree."""

from ombrix_e2e import bundled_server, client_on, display  # noqa: F401 (fixtures)

"""The run command (scripts/run.sh) as a new user meets it off the happy path: each way ends by
itself, says what went wrong in the words a person reads, exits non-zero, claims no screenshot and
leaves nothing running. It runs the run tree under test (--run-tree), on a virtual display; the
build gives it a network of its own where the machine allows one, so that the server port is this
test's alone."""

import ctypes
import os
import re
import signal
import socket
import subprocess
import time
import uuid

import pytest

RUN_DIR = os.environ["OMBRIX_RUN_DIR"]
RUN_COMMAND = os.environ["OMBRIX_RUN_COMMAND"]
PORT = 7531
# Only a guard against a hang: every case ends in a few seconds.
HANG_GUARD_S = 120


def headless_env(**changes):
    """The environment of a person without a display; a value of None removes the variable."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "OMBRIX_SERVER_ADDRESS",
                        "MESA_GL_VERSION_OVERRIDE")}
    for key, value in changes.items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = value
    return env


def descendants():
    """The processes below this one; orphans come here too, this process being their subreaper.
    Of other processes only the parent is read: reading another's environment can block while
    that process is stuck in the kernel."""
    parent_of = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as stat:
                parent_of[pid] = stat.read().rsplit(")", 1)[1].split()[1]
        except (OSError, IndexError):
            continue
    found, parents = [], {str(os.getpid())}
    while children := [pid for pid, parent in parent_of.items()
                       if parent in parents and pid not in parents]:
        found += children
        parents.update(children)
    return found


def marked_processes(marker):
    """The processes below this one that carry the marker in their environment, as 'pid name'."""
    found = []
    for pid in descendants():
        try:
            with open(f"/proc/{pid}/environ", "rb") as environ:
                if marker.encode() not in environ.read().split(b"\0"):
                    continue
            with open(f"/proc/{pid}/comm") as comm:
                found.append(f"{pid} {comm.read().strip()}")
        except OSError:
            continue
    return found


class RunCommand:
    """One run of the run command in its own session, as a terminal would start it, with its
    standard output and error together in one file."""

    def __init__(self, env, folder):
        self.marker = f"OMBRIX_RUN_TEST={uuid.uuid4()}"
        self.output_path = os.path.join(folder, "output.txt")
        self.output = open(self.output_path, "w+")
        key, value = self.marker.split("=")
        self.process = subprocess.Popen(
            [RUN_COMMAND, "--run-tree", RUN_DIR], cwd=folder, env=dict(env, **{key: value}),
            stdin=subprocess.DEVNULL, stdout=self.output, stderr=subprocess.STDOUT,
            start_new_session=True)

    def text(self):
        with open(self.output_path) as output:
            return output.read()

    def wait_for(self, line_part):
        deadline = time.monotonic() + HANG_GUARD_S
        while line_part not in self.text():
            if self.process.poll() is not None:
                raise AssertionError(f"the run ended before {line_part!r}:\n{self.text()}")
            if time.monotonic() > deadline:
                raise AssertionError(f"no {line_part!r} within {HANG_GUARD_S} s:\n{self.text()}")
            time.sleep(0.05)

    def interrupt(self):
        """Ctrl-C at the terminal: SIGINT to the foreground process group."""
        os.killpg(self.process.pid, signal.SIGINT)

    def finish(self):
        """The exit status and everything the person saw; fails if the run does not end."""
        try:
            status = self.process.wait(timeout=HANG_GUARD_S)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
            raise AssertionError(f"the run command did not end:\n{self.text()}")
        finally:
            self.output.close()
        return status, self.text()


@pytest.fixture(scope="module", autouse=True)
def subreaper():
    """Orphans of the run come to this process, so that none is missed as left running."""
    PR_SET_CHILD_SUBREAPER = 36
    ctypes.CDLL(None).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def assert_nothing_left(run):
    # A program that ends just as the run does may need a moment to be reaped by init.
    deadline = time.monotonic() + 5
    while (left := marked_processes(run.marker)) and time.monotonic() < deadline:
        time.sleep(0.1)
    for entry in left:  # so that the next case starts clean
        os.kill(int(entry.split()[0]), signal.SIGKILL)
    assert left == [], "processes left running after the run command ended"


@pytest.fixture
def run_command(scratch):
    """Starts the run command in the scratch folder; when the test ends, nothing it started may
    be left running."""
    runs = []

    def start(env):
        runs.append(RunCommand(env, scratch))
        return runs[-1]

    yield start
    for run in runs:
        assert_nothing_left(run)


def assert_failed(folder, status, output, *lines):
    for line in lines:
        assert line in output
    assert status == 1, output
    assert "Screenshot of the window" not in output
    assert not os.path.exists(os.path.join(folder, "ombrix-screenshot.png"))


@pytest.mark.parametrize("env, lines", [
    pytest.param(headless_env(MESA_GL_VERSION_OVERRIDE="3.0"),
                 ['message box "Error": Could not initialize Direct3D',
                  "run.sh: the client failed: Error: Could not initialize Direct3D"],
                 id="no OpenGL 3.3"),
    # TCP display 99 on this namespace's loopback, where nothing listens.
    pytest.param(headless_env(DISPLAY="127.0.0.1:99"),
                 ['run.sh: cannot open the display "127.0.0.1:99" named by DISPLAY'],
                 id="a display that cannot be opened"),
])
def test_failures_end_with_the_reason_and_status_1(run_command, scratch, env, lines):
    status, output = run_command(env).finish()
    assert_failed(scratch, status, output, *lines)
    assert "connect client" not in output


def test_a_taken_port_is_named_with_its_holder_and_no_client_starts(run_command, scratch):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as holder:
        try:
            holder.bind(("127.0.0.1", PORT))
            with open("/proc/self/comm") as comm:
                name = comm.read().strip()
            taken = f"run.sh: UDP port 7531 is already taken, by process {os.getpid()} ({name})"
        except OSError:  # without a network of its own, another program may hold it already
            taken = "run.sh: UDP port 7531 is already taken"
        status, output = run_command(headless_env()).finish()
    assert_failed(scratch, status, output,
                  "ombrix-server: bind 127.0.0.1:7531: Address already in use", taken)
    assert "message box" not in output
    assert "stand-in" not in output


def test_ctrl_c_closes_the_client_which_disconnects(run_command):
    run = run_command(headless_env())
    # Before the first ping, after which the run takes its screenshot and ends the client.
    run.wait_for(" offer client ")
    run.interrupt()
    status, output = run.finish()
    assert status == 0, output
    assert " disconnect client " in output
    assert "ombrix-server: stopped by SIGTERM" in output
    # Ended by the interrupt, not by the Escape after the screenshot.
    assert "Screenshot of the window" not in output
    for noise in ("XIO", "X connection", "Killed", "Terminated", "run.sh:"):
        assert noise not in output


def test_headless_run_saves_a_screenshot_after_the_first_ping(run_command, scratch):
    status, output = run_command(headless_env()).finish()
    shot = os.path.join(scratch, "ombrix-screenshot.png")
    assert status == 0, output
    assert f"Screenshot of the window: {shot}\n" in output
    assert output.index(" ping client ") < output.index(" disconnect client ")
    # One line per step, in the order they are taken.
    steps = ["starting the server on 127.0.0.1:7531…\n", "starting the client…\n",
             "first ping echoed ", "Screenshot of the window: "]
    assert sorted(steps, key=output.find) == steps, output
    assert -1 not in [output.find(line) for line in steps], output
    size = subprocess.run(["identify", "-format", "%wx%h", shot], check=True,
                          capture_output=True, text=True).stdout
    assert size == "800x600"


def test_the_clients_message_box_is_on_standard_error_without_a_display():
    # Without any display SDL may still render off screen; then the server, a silent peer here,
    # never answers.
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as silent_server:
        try:
            silent_server.bind(("127.0.0.1", PORT))
        except OSError:
            pytest.skip("UDP 7531 is held by another program and this test has no network of "
                        "its own")
        client = subprocess.run(["./ombrix"], cwd=os.path.join(RUN_DIR, "bin"),
                                env=headless_env(), capture_output=True, text=True,
                                timeout=HANG_GUARD_S)
    assert re.search(r'(?m)^message box "Error": Could not '
                     r'(initialize Direct3D|connect to server\.)$', client.stderr)
    assert client.returncode == 0


# Without --run-tree the run would install what is missing and build the release preset.
@pytest.mark.parametrize("display", ["127.0.0.1:99", "no-display-here"])
def test_a_display_that_is_not_there_stops_the_run_before_it_installs_or_builds(display):
    run = subprocess.run([RUN_COMMAND], env=headless_env(DISPLAY=display),
                         capture_output=True, text=True, timeout=HANG_GUARD_S)
    assert run.returncode == 1, run.stdout + run.stderr
    assert f'run.sh: cannot open the display "{display}" named by DISPLAY' in run.stderr
    assert run.stdout == ""

"""The real ombrix-server as a process of the test's, its log read line by line as it comes."""

import os
import queue
import re
import signal
import subprocess
import threading

# Against hangs only; nothing here is timed.
GUARD_S = 10


class ServerProcess:
    """The server at `binary` on `port` (0: a free one) of loopback, with `options`; its state
    directory (its key) is `state` where given."""

    def __init__(self, binary, *options, port=0, state=None, env=None):
        environment = dict(os.environ if env is None else env)
        if state is not None:
            environment["STATE_DIRECTORY"] = state
        self.process = subprocess.Popen([binary, "--port", str(port), *options],
                                        stderr=subprocess.PIPE, text=True, env=environment)
        self.lines = queue.Queue()
        self.log = []
        threading.Thread(target=self._read, daemon=True).start()
        try:
            first = self.next_line()
            found = re.match(r"ombrix-server: listening on 127\.0\.0\.1:(\d+) ", first)
            assert found, first
        except BaseException:
            self.kill()
            raise
        self.port = int(found.group(1))
        self.address = ("127.0.0.1", self.port)

    def _read(self):
        for line in self.process.stderr:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def next_line(self):
        line = self.lines.get(timeout=GUARD_S)
        assert line is not None, "the server's log ended"
        self.log.append(line)
        return line

    def await_line(self, pattern):
        """The match of the next log line that matches `pattern`."""
        while True:
            found = re.search(pattern, self.next_line())
            if found:
                return found

    def stop(self, sig=signal.SIGTERM):
        """Stops the server; returns its exit code and every log line not yet read."""
        self.process.send_signal(sig)
        code = self.process.wait(timeout=GUARD_S)
        rest = []
        while True:
            line = self.lines.get(timeout=GUARD_S)
            if line is None:
                return code, rest
            rest.append(line)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.process.stderr.close()

"""The progress bar on standard error, drawn only when standard error is a
terminal (logs and pipes see none of it):

    converting [##########          ]  512/1024  38.4 files/s  3 failed  13 s

It is redrawn twice a second from a thread of its own, and lines printed
through it (failures as they happen) appear above it."""
import sys
import threading
import time

_WIDTH = 20


class Progress:
    def __init__(self, total, stream=None, enabled=None):
        self.total = total
        self.done = 0
        self.failed = 0
        self._stream = stream or sys.stderr
        self._enabled = self._stream.isatty() if enabled is None else enabled
        self._start = time.monotonic()
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self._thread = None
        if self._enabled:
            self._thread = threading.Thread(target=self._redraw, name="zqpsd-progress",
                                            daemon=True)
            self._thread.start()

    def advance(self, done, failed):
        with self._lock:
            self.done += done
            self.failed += failed
            self._draw()

    def print(self, line):
        with self._lock:
            if self._enabled:
                self._stream.write("\r\x1b[K")
            self._stream.write(line + "\n")
            self._draw()

    def rate(self):
        elapsed = time.monotonic() - self._start
        return self.done / elapsed if elapsed > 0 else 0.0

    def finish(self):
        self._stop.set()
        if self._thread is not None:
            self._thread.join()
        with self._lock:
            if self._enabled:
                self._draw()
                self._stream.write("\n")
                self._stream.flush()
            self._enabled = False

    def _redraw(self):
        while not self._stop.wait(0.5):
            with self._lock:
                self._draw()

    def _draw(self):
        if not self._enabled:
            return
        filled = _WIDTH * self.done // self.total if self.total else _WIDTH
        elapsed = time.monotonic() - self._start
        count = f"{self.done:>{len(str(self.total))}}/{self.total}"
        bar = "#" * filled + " " * (_WIDTH - filled)
        self._stream.write(f"\rconverting [{bar}] {count}  {self.rate():.1f} files/s  "
                           f"{self.failed} failed  {elapsed:.0f} s\x1b[K")
        self._stream.flush()

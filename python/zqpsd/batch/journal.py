"""The run's own folder, DIR/.zqpsd-batch: a lock that keeps a second run
out of the same output folder, and a folder per run that holds a journal per
task. A worker appends each document's result to its task's journal as soon
as the document is done; when a worker dies and the task runs again
elsewhere, the new attempt takes the documents already in the journal from
there instead of converting them again. A run that ends removes its folder;
the folder of a run that was killed tells the next run to take the results
from its journals and to clear the temporary files it left.
"""
import fcntl
import os
import shutil
import time

from .results import parse_lines, to_line

STATE_NAME = ".zqpsd-batch"


class Busy(Exception):
    """Another run holds the output folder."""


class RunState:
    """Held for the whole run (a context manager)."""

    def __init__(self, out_dir):
        self.out_dir = out_dir
        self.folder = os.path.join(out_dir, STATE_NAME)
        self.run_folder = None
        self._lock = None
        self._leftovers = []

    def __enter__(self):
        os.makedirs(self.folder, exist_ok=True)
        self._lock = os.open(os.path.join(self.folder, "lock"),
                             os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o666)
        try:
            fcntl.flock(self._lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            os.close(self._lock)
            self._lock = None
            raise Busy(f"{self.out_dir} is being written by another batch run") from None
        self._leftovers = sorted(
            (os.path.join(self.folder, name) for name in os.listdir(self.folder)
             if name.startswith("run-")), key=_mtime)
        self.run_folder = os.path.join(self.folder, f"run-{time.time_ns()}-{os.getpid()}")
        os.mkdir(self.run_folder)
        return self

    def __exit__(self, *exc):
        # A run that stopped before any task began leaves nothing to take up.
        if self.run_folder is not None and not _journals(self.run_folder):
            shutil.rmtree(self.run_folder, ignore_errors=True)
        if self._lock is not None:
            os.close(self._lock)
            self._lock = None

    @property
    def interrupted_before(self):
        """Whether a run before this one was killed or interrupted."""
        return bool(self._leftovers)

    def leftover_results(self):
        """The results recorded by the journals of runs that did not finish,
        by path; the later run's where two recorded one document."""
        records = {}
        for folder in self._leftovers:
            records.update(read_journals(_journals(folder)))
        return records

    def journal(self, key):
        """The journal path of a task."""
        return os.path.join(self.run_folder, f"{key}.jsonl")

    def finish(self):
        """Removes this run's folder and those of the runs before it, once
        their results are in the results file."""
        for folder in self._leftovers + [self.run_folder]:
            shutil.rmtree(folder, ignore_errors=True)


def _mtime(path):
    try:
        return os.stat(path).st_mtime_ns
    except OSError:
        return 0


def _journals(folder):
    try:
        names = sorted(os.listdir(folder))
    except OSError:
        return []
    return [os.path.join(folder, name) for name in names if name.endswith(".jsonl")]


def read_journals(paths):
    """The records of the journals, by path; a missing journal has none."""
    records = {}
    for path in paths:
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
        except FileNotFoundError:
            continue
        for record in parse_lines(text):
            records[record["path"]] = record
    return records


def start(path):
    """Makes a journal, empty, unless it is there already."""
    os.close(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_CLOEXEC, 0o666))


def append(path, record):
    """Appends a record to a journal in one write, so that a worker killed
    meanwhile leaves either the whole line or none of it."""
    fd = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT | os.O_CLOEXEC, 0o666)
    try:
        os.write(fd, to_line(record).encode("utf-8"))
    finally:
        os.close(fd)

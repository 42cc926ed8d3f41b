"""What runs on a Dask worker: one task converts a batch of documents, one
document at a time, and never raises for a document; each document's
result goes to the task's journal as soon as it is done, and an attempt
that follows a dead worker takes the documents of its journal from there.

A worker process converts one document at a time, however many threads it
has: a document in hand is the unit of a worker's memory.
"""
import json
import os
import threading
import time

import zqpsd

from . import journal
from .jobs import make_job
from .results import DONE, FAILED, TOO_LARGE, result

_ONE_DOCUMENT = threading.Lock()


def convert_batch(task):
    """Converts task["documents"] ([path, output] pairs) with the job
    task["job"] (with task["options"]) into task["out_dir"]; returns their
    result records in order."""
    job = make_job(task["job"], task["options"])
    own = task["journals"][-1]
    # A journal already there (its own, or that of the task it was split
    # from) means that the documents were tried before, on a worker that
    # died: it may have left temporary files.
    again = any(os.path.exists(path) for path in task["journals"])
    journal.start(own)
    done = journal.read_journals(task["journals"])
    records = []
    for path, output in task["documents"]:
        record = done.get(path)
        if record is None:
            with _ONE_DOCUMENT:
                _trace(task, "start", path)
                record = convert(job, path, output, task["out_dir"], task["max_pixels"], again)
                journal.append(own, record)
                _trace(task, "end", path)
        records.append(record)
    return records


def largest_image(document):
    """The pixels of the largest image a job may decode: the canvas or a
    pixel layer."""
    largest = document.width * document.height
    for layer in document.layers:
        if not isinstance(layer, zqpsd.Group):
            largest = max(largest, layer.width * layer.height)
    return largest


def convert(job, path, output, out_dir, max_pixels, again=False):
    """Converts one document; returns its result record."""
    start = time.perf_counter()

    def record(status, code=None, message="", layers=None, written=0):
        return result(path, output, job.name, job.options, status, code, message, layers,
                      time.perf_counter() - start, written)

    layers = None
    try:
        if again:
            job.remove_leftovers(out_dir, output)
        try:
            document = zqpsd.open(path)
        except zqpsd.Error as e:
            return record(FAILED, e.status, e.reason)
        with document:
            layers = len(document.layers)
            largest = largest_image(document)
            if max_pixels and largest > max_pixels:
                return record(TOO_LARGE, None,
                              f"its largest image has {largest} pixels, more than the "
                              f"{max_pixels} of --max-pixels", layers)
            written, messages = job.run(document, path, out_dir, output)
        return record(DONE, 0, "; ".join(messages), layers, written)
    except zqpsd.Error as e:
        return record(FAILED, e.status, _reason(path, str(e)), layers)
    except MemoryError:
        return record(FAILED, None, "out of memory", layers)
    except OSError as e:
        where = f"{e.filename}: " if e.filename else ""
        return record(FAILED, None, f"{where}{e.strerror or e}", layers)
    except Exception as e:  # a fault of the conversion must not end the batch
        return record(FAILED, None, f"{type(e).__name__}: {e}", layers)


def _reason(path, message):
    """A failure's message without the path it starts with, which the
    record has already, nor the status, which it has as its code."""
    if message.startswith(path + ": "):
        message = message[len(path) + 2:]
    if message.endswith(")") and " (status " in message:
        message = message[:message.rindex(" (status ")]
    return message


def _trace(task, event, path):
    """With --trace, a line per document started and ended: which worker
    process, when."""
    trace = task.get("trace")
    if not trace:
        return
    line = json.dumps({"event": event, "path": path, "pid": os.getpid(), "time": time.time()})
    fd = os.open(trace, os.O_WRONLY | os.O_APPEND | os.O_CREAT | os.O_CLOEXEC, 0o666)
    try:
        os.write(fd, (line + "\n").encode("utf-8"))
    finally:
        os.close(fd)

"""What became of each document: one JSON line in DIR/results.jsonl.

    {"path": "/assets/ui/button.psd", "output": "ui/button", "job": "extract",
     "options": {"canvas": false, "trim": true, "flatten": false, "png_level": -1},
     "status": "done", "code": 0, "message": "", "layers": 12, "seconds": 0.084,
     "bytes": 123456}

status is "done", "up-to-date" (its outputs were complete and not older
than the source, so nothing was redone), "too-large" (above --max-pixels,
skipped) or "failed"; code is 0 for done and up-to-date, the library's
status code for a document it refused or could not decode, and null for a
failure of another kind (a file that cannot be written, say); message says
why in words. layers counts the layers and groups; seconds is the time the
conversion took on its worker; bytes what it wrote.
"""
import json
import os
import re

from .files import write_atomically

DONE = "done"
UP_TO_DATE = "up-to-date"
TOO_LARGE = "too-large"
FAILED = "failed"

RESULTS_NAME = "results.jsonl"

_FIELDS = ("path", "output", "job", "options", "status", "code", "message", "layers", "seconds",
           "bytes")


def result(path, output, job, options, status, code=None, message="", layers=None, seconds=0.0,
           written=0):
    """A result record, a dict with the fields in their order."""
    return {"path": path, "output": output, "job": job, "options": options, "status": status,
            "code": code, "message": message, "layers": layers, "seconds": round(seconds, 6),
            "bytes": written}


# What os.fsdecode makes of the bytes of a file name that are not UTF-8.
_LONE_SURROGATE = re.compile("[\ud800-\udfff]")


def json_text(value):
    """JSON that is valid UTF-8 whatever the file names in it: a name's odd
    bytes (lone surrogates, as os.fsdecode gives them) are written as
    \\udcXX escapes, which json.loads gives back and os.fsencode turns into
    the same bytes."""
    text = json.dumps(value, ensure_ascii=False)
    return _LONE_SURROGATE.sub(lambda match: f"\\u{ord(match.group()):04x}", text)


def to_line(record):
    return json_text({key: record.get(key) for key in _FIELDS}) + "\n"


def parse_lines(text):
    """The records of JSON lines, skipping any that is not one (a line cut
    short when a writer was killed, say)."""
    records = []
    for line in text.splitlines():
        try:
            record = json.loads(line)
        except ValueError:
            continue
        if isinstance(record, dict) and isinstance(record.get("path"), str):
            records.append(record)
    return records


def read_results(out_dir):
    """The records of the previous run's results file, by path."""
    try:
        with open(os.path.join(out_dir, RESULTS_NAME), encoding="utf-8") as f:
            text = f.read()
    except (FileNotFoundError, UnicodeDecodeError):
        return {}
    return {record["path"]: record for record in parse_lines(text)}


def check_results_path(out_dir):
    """Raises OSError when DIR/results.jsonl is there but is no regular file
    (a source folder of that name, say), before a run converts anything."""
    path = os.path.join(out_dir, RESULTS_NAME)
    if os.path.lexists(path) and not os.path.isfile(path):
        raise NotAFile(f"{path} is not a file: it is where the results of the run go")


class NotAFile(Exception):
    """Where the results go, something else is."""


def write_results(out_dir, records):
    """Replaces DIR/results.jsonl with the records, in their order."""
    data = "".join(to_line(record) for record in records).encode("utf-8")
    write_atomically(os.path.join(out_dir, RESULTS_NAME), data)

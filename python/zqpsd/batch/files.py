"""Files that appear whole or not at all: each output is written by the
conversion library that the command-line tool is made of (zqpsd._zqpsd.tool),
to a temporary file beside its target that replaces it, durably, when
complete, so that a killed worker or run leaves at most a temporary file,
never a half-made output under its real name.

The temporary names are the library's, ``NAME.zqpsd-PID-N.tmp`` (the
process number and a count), for the tool and the batch alike, so that one
rule finds what any of them left behind, and nothing of the user's that
merely looks like a temporary file (``settings.json.backup``).
"""
import os
import re

from .. import _zqpsd

_TEMPORARY = re.compile(r"(?P<name>.+)\.zqpsd-[0-9]+-[0-9]+\.tmp\Z", re.S)


def temporary_target(name):
    """The file name that a temporary file left behind was to become, or
    None when `name` is not one."""
    match = _TEMPORARY.match(name)
    return match.group("name") if match else None


def write_atomically(path, data):
    """Writes bytes to path through a temporary file that replaces it;
    returns the number of bytes written."""
    _zqpsd.tool.write_file(os.fsencode(path), data)
    return len(data)


def remove_leftovers(folder, is_ours):
    """Removes the temporary files in folder whose target name satisfies
    is_ours(name); a missing folder has none."""
    try:
        entries = os.listdir(folder)
    except (FileNotFoundError, NotADirectoryError):
        return
    for entry in entries:
        target = temporary_target(entry)
        if target is not None and is_ours(target):
            try:
                os.unlink(os.path.join(folder, entry))
            except FileNotFoundError:
                pass

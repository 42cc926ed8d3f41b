"""Files that appear whole or not at all: each output is written under a
hidden temporary name beside its target and renamed over it when complete,
so that a killed worker or run leaves at most a temporary file, never a
half-made output under its real name.

The temporary names are ``.NAME.zqpsd-XXXXXX`` (six random letters or
digits), the pattern the command-line tool uses too, so that one rule finds
what any of them left behind, and nothing of the user's that merely looks
like a temporary file (``.settings.json.backup``).
"""
import os
import re
import secrets

_TEMPORARY = re.compile(r"\.(?P<name>.+)\.zqpsd-[A-Za-z0-9]{6}\Z")


def temporary_target(name):
    """The file name that a temporary file left behind was to become, or
    None when `name` is not one."""
    match = _TEMPORARY.match(name)
    return match.group("name") if match else None


def write_atomically(path, data):
    """Writes bytes to path through a temporary file renamed over it; returns
    the number of bytes written."""
    folder, name = os.path.split(path)
    while True:
        temporary = os.path.join(folder, f".{name}.zqpsd-{secrets.token_hex(3)}")
        try:
            fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666)
            break
        except FileExistsError:
            continue
    try:
        with os.fdopen(fd, "wb") as out:
            out.write(data)
        os.replace(temporary, path)
    except BaseException:
        _remove(temporary)
        raise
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
            _remove(os.path.join(folder, entry))


def _remove(path):
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass

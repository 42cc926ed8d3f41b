"""The documents of a run: the files named, and the files under the folders
named that match the pattern, each with the name of its outputs under the
output folder, which mirrors the source tree."""
import fnmatch
import os
from dataclasses import dataclass
from pathlib import PurePosixPath


@dataclass(frozen=True)
class Document:
    """A source file: `path` absolute, `output` the outputs' name relative to
    the output folder (the path below its source folder, without the file's
    suffix, '/' between folders)."""

    path: str
    output: str
    size: int
    mtime_ns: int


@dataclass(frozen=True)
class Problem:
    """A source that yields no document to convert: a path that is missing
    or unreadable, or a document whose outputs another one already takes."""

    path: str
    output: str
    message: str
    code: object = None  # the library's status, where one fits


def matches(pattern, relative):
    """Whether the relative path (posix, '/' between folders) matches the
    glob pattern: '*', '?' and '[...]' within one name, '**' for any number
    of folders, none included. Case-sensitive."""
    return _match(pattern.split("/"), relative.split("/"))


def _match(pattern, parts):
    if not pattern:
        return not parts
    head, rest = pattern[0], pattern[1:]
    if head == "**":
        return any(_match(rest, parts[i:]) for i in range(len(parts) + 1))
    return bool(parts) and fnmatch.fnmatchcase(parts[0], head) and _match(rest, parts[1:])


def find_documents(sources, pattern, out_dir):
    """Walks the sources in order. A file is taken whatever its name; a
    folder is walked (symbolic links to folders are not followed, names
    starting with '.' are left out, and so is the output folder) for the
    files whose path below it matches pattern; a file found twice counts
    once. Returns the Documents and Problems in the order found, the files
    of a folder sorted by path."""
    out_real = os.path.realpath(out_dir)
    found = []
    seen, taken = set(), {}

    def add(path, relative):
        if path in seen:  # named twice, as a file and in a folder say
            return
        seen.add(path)
        output = str(PurePosixPath(relative).with_suffix(""))
        try:
            st = os.stat(path)
        except OSError as e:
            found.append(Problem(path, output, e.strerror or str(e), 100))
            return
        other = taken.get(output)
        if other is not None:
            found.append(Problem(path, output, f"its outputs '{output}' are those of {other}"))
            return
        taken[output] = path
        found.append(Document(path, output, st.st_size, st.st_mtime_ns))

    for source in sources:
        source = os.path.abspath(source)
        if not os.path.isdir(source):
            add(source, os.path.basename(source))
            continue
        for relative in _walk(source, out_real):
            if matches(pattern, relative):
                add(os.path.join(source, *relative.split("/")), relative)
    return found


def _walk(root, skip):
    """The files below root as sorted relative posix paths."""
    found = []
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs
                   if not d.startswith(".") and os.path.realpath(os.path.join(folder, d)) != skip]
        base = os.path.relpath(folder, root)
        prefix = "" if base == "." else base.replace(os.sep, "/") + "/"
        found.extend(prefix + name for name in files if not name.startswith("."))
    return sorted(found)

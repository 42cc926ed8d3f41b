"""The three jobs a run can do to each document, and what each one writes
under the output folder for a document whose outputs are named NAME (its
path below the source folder, without the suffix):

- extract: the folder NAME/ as `zqpsd extract SOURCE NAME [--canvas]
  [--trim] [--flatten] [--png-level N] [--depth 16]` writes it: a PNG per
  layer, the composite, and manifest.json. The conversion library that the
  command-line tool is made of does it, so the files are the tool's to the
  byte.
- index: NAME.json, one line: the document's fields and its layer tree
  (see zqpsd.batch.index).
- thumbnail: NAME.png, the composite as extract writes composite.png (the
  merged image, or the layers rendered by the library when the merged image
  is a placeholder, as `extract --flatten` and the library's writer flatten
  them) scaled down to at most --max pixels a side (see
  zqpsd.batch.thumbnail), through the tool's PNG encoder.

Each job knows whether a document's outputs are complete, which temporary
files of its an earlier attempt may have left, and how to make the outputs.
"""
import json
import os

from .. import _zqpsd
from .files import remove_leftovers, write_atomically
from .index import document_line
from .thumbnail import scale_down

_tool = _zqpsd.tool


def _not_older(path, mtime_ns):
    try:
        return os.stat(path).st_mtime_ns >= mtime_ns
    except OSError:
        return False


class ExtractJob:
    name = "extract"
    _NAMES = ("manifest.json", "composite.png")

    def __init__(self, canvas=False, trim=False, flatten=False, png_level=-1, depth=8):
        self.options = {"canvas": bool(canvas), "trim": bool(trim), "flatten": bool(flatten),
                        "png_level": int(png_level), "depth": int(depth)}

    def _folder(self, out_dir, output):
        return os.path.join(out_dir, *output.split("/"))

    @classmethod
    def _is_ours(cls, name):
        return name in cls._NAMES or (name.startswith("layer-") and name.endswith(".png"))

    def _manifest_files(self, folder):
        """The manifest's path and the PNG files it lists, or None when it
        cannot be read."""
        path = os.path.join(folder, "manifest.json")
        try:
            with open(path, encoding="utf-8") as f:
                manifest = json.load(f)
            images = [manifest["composite"]] + list(manifest["layers"])
            files = [image["file"] for image in images if image.get("file") is not None]
        except (OSError, ValueError, KeyError, TypeError, AttributeError):
            return None
        return manifest, [os.path.join(folder, name) for name in files]

    def outputs_complete(self, out_dir, output, mtime_ns):
        folder = self._folder(out_dir, output)
        if not _not_older(os.path.join(folder, "manifest.json"), mtime_ns):
            return False
        listed = self._manifest_files(folder)
        if listed is None:
            return False
        manifest, files = listed
        deep = any(image.get("pngDepth") == 16
                   for image in [manifest.get("composite", {})] + list(manifest.get("layers", [])))
        return (manifest.get("canvas") == self.options["canvas"] and
                manifest.get("trim") == self.options["trim"] and
                (not deep or self.options["depth"] == 16) and
                all(os.path.isfile(path) for path in files))

    def remove_leftovers(self, out_dir, output):
        remove_leftovers(self._folder(out_dir, output), self._is_ours)

    def run(self, document, path, out_dir, output):
        document.close()
        folder = self._folder(out_dir, output)
        options = self.options
        # File names as bytes: they need not be UTF-8.
        messages = _tool.extract(os.fsencode(path), os.fsencode(folder), canvas=options["canvas"],
                                 trim=options["trim"], flatten=options["flatten"],
                                 png_level=options["png_level"], jobs=1,
                                 depth=options["depth"])
        listed = self._manifest_files(folder)
        files = [os.path.join(folder, "manifest.json")] + (listed[1] if listed else [])
        return sum(os.path.getsize(name) for name in files), messages


class _OneFileJob:
    """A job that writes one file, NAME + suffix, beside the others of its
    source folder."""

    suffix = ""

    def target(self, out_dir, output):
        return os.path.join(out_dir, *output.split("/")) + self.suffix

    def outputs_complete(self, out_dir, output, mtime_ns):
        return _not_older(self.target(out_dir, output), mtime_ns)

    def remove_leftovers(self, out_dir, output):
        folder, name = os.path.split(self.target(out_dir, output))
        remove_leftovers(folder, lambda target: target == name)

    def _prepare(self, out_dir, output):
        target = self.target(out_dir, output)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        return target


class IndexJob(_OneFileJob):
    name = "index"
    suffix = ".json"

    def __init__(self):
        self.options = {}

    def run(self, document, path, out_dir, output):
        line = document_line(document, path).encode("utf-8")
        document.close()
        return write_atomically(self._prepare(out_dir, output), line), []


class ThumbnailJob(_OneFileJob):
    name = "thumbnail"
    suffix = ".png"

    def __init__(self, max=256):
        if int(max) < 1:
            raise ValueError("a thumbnail is at least 1 pixel a side")
        self.options = {"max": int(max)}

    def run(self, document, path, out_dir, output):
        document.close()
        composite, warnings = _tool.composite(os.fsencode(path), flatten=True)
        thumbnail = scale_down(composite, self.options["max"])
        del composite
        target = self._prepare(out_dir, output)
        _tool.write_png(os.fsencode(target), thumbnail)
        return os.path.getsize(target), warnings


JOBS = {job.name: job for job in (ExtractJob, IndexJob, ThumbnailJob)}


def make_job(name, options):
    """The job of that name with its options (a dict as job.options gives)."""
    return JOBS[name](**options)

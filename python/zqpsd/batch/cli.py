"""The command line: `python -m zqpsd batch SRC... --out DIR`, also
installed as `zqpsd-batch`."""
import argparse
import sys

from .journal import Busy
from .results import NotAFile
from .run import DEFAULT_MAX_PIXELS, Settings, run, summary_line

DESCRIPTION = """\
Converts every PSD document under the folders (and the files) named, on a
Dask cluster: a local one of worker processes by default, or an existing
one with --scheduler. Each document gets one job: 'extract' writes DIR/NAME/
as 'zqpsd extract' does (a PNG per layer, composite.png, manifest.json),
'index' writes DIR/NAME.json (the document's fields and layer tree on one
line), 'thumbnail' DIR/NAME.png (the composite scaled down to --max pixels a
side), where NAME is the document's path below its folder without the
suffix. Every document gets a line in DIR/results.jsonl; a document that
fails does not stop the others. Documents whose outputs are complete and
not older than the source, from a run of the same job with the same
options, are not converted again (--force converts them all).
"""

EPILOG = """\
exit status: 0 when no document failed, 1 when one did, 2 for a usage error,
130 when interrupted (the next run takes up what this one finished)."""

_EXTRACT_FLAGS = ("canvas", "trim", "flatten")


def _not_negative(text):
    value = int(text)
    if value < 0:
        raise argparse.ArgumentTypeError(f"must be 0 or more: {text}")
    return value


def _positive(text):
    value = int(text)
    if value < 1:
        raise argparse.ArgumentTypeError(f"must be 1 or more: {text}")
    return value


def _png_level(text):
    value = int(text)
    if not 0 <= value <= 9:
        raise argparse.ArgumentTypeError(f"must be 0 to 9: {text}")
    return value


def parser(prog=None):
    p = argparse.ArgumentParser(prog=prog, description=DESCRIPTION, epilog=EPILOG,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("sources", nargs="+", metavar="SRC", help="a folder to walk or a file")
    p.add_argument("--out", required=True, metavar="DIR", help="the output folder")
    p.add_argument("--job", choices=("extract", "index", "thumbnail"), default="extract",
                   help="what to make of each document (default: extract)")
    p.add_argument("--glob", default="**/*.psd", metavar="PATTERN",
                   help="the files to take below each folder, '**' for any folders "
                        "(default: **/*.psd; case-sensitive)")
    where = p.add_mutually_exclusive_group()
    where.add_argument("--workers", type=_positive, metavar="N",
                       help="worker processes of the local cluster (default: one a processor)")
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="the scheduler of an existing Dask cluster, such as "
                            "tcp://10.0.0.5:8786; its workers must see SRC and DIR at the "
                            "same paths")
    p.add_argument("--force", action="store_true", help="convert up-to-date documents again")
    p.add_argument("--max-pixels", type=_not_negative, metavar="N",
                   default=DEFAULT_MAX_PIXELS,
                   help="skip, as too-large, documents whose canvas or any layer has more "
                        f"than N pixels (default {DEFAULT_MAX_PIXELS}, 16384 x 16384; "
                        "0 for no limit)")
    p.add_argument("--trace", metavar="FILE",
                   help="append a JSON line to FILE as each document starts and ends: "
                        "the worker's process id and the time")
    extract = p.add_argument_group("extract")
    extract.add_argument("--canvas", action="store_true", help="cut each layer to the canvas")
    extract.add_argument("--trim", action="store_true",
                         help="trim each layer to its pixels of alpha 2 or more")
    extract.add_argument("--flatten", action="store_true",
                         help="make composite.png from the layers where the merged image is a "
                              "placeholder")
    extract.add_argument("--png-level", type=_png_level, metavar="N",
                         help="zlib level of the PNG files, 0 to 9 (default: libspng's)")
    extract.add_argument("--depth", type=int, choices=(8, 16),
                         help="16: 16-bit PNG files for 16- and 32-bit documents, as "
                              "'zqpsd extract --depth 16' writes them (default: 8)")
    thumbnail = p.add_argument_group("thumbnail")
    thumbnail.add_argument("--max", type=_positive, metavar="N",
                           help="the longest side of a thumbnail in pixels (default: 256)")
    return p


def settings_from(args, p):
    options = {}
    if args.job == "extract":
        options = {flag: getattr(args, flag) for flag in _EXTRACT_FLAGS}
        options["png_level"] = -1 if args.png_level is None else args.png_level
        options["depth"] = 8 if args.depth is None else args.depth
    else:
        given = [f"--{flag}" for flag in _EXTRACT_FLAGS if getattr(args, flag)]
        given += ["--png-level"] if args.png_level is not None else []
        given += ["--depth"] if args.depth is not None else []
        if given:
            p.error(f"{', '.join(given)} only go with --job extract")
    if args.job == "thumbnail":
        options = {"max": 256 if args.max is None else args.max}
    elif args.max is not None:
        p.error("--max only goes with --job thumbnail")
    return Settings(sources=args.sources, out_dir=args.out, job=args.job, options=options,
                    pattern=args.glob, workers=args.workers, scheduler=args.scheduler,
                    force=args.force, max_pixels=args.max_pixels, trace=args.trace)


def main(argv=None, prog=None):
    p = parser(prog)
    settings = settings_from(p.parse_args(argv), p)
    name = p.prog
    try:
        summary = run(settings)
    except KeyboardInterrupt:
        print(f"{name}: interrupted; the next run takes up what this one finished",
              file=sys.stderr)
        return 130
    except (Busy, NotAFile) as e:
        print(f"{name}: {e}", file=sys.stderr)
        return 1
    except (OSError, RuntimeError) as e:
        print(f"{name}: {e}", file=sys.stderr)
        return 1
    print(summary_line(summary, settings.out_dir), file=sys.stderr)
    return 1 if summary.failed else 0


if __name__ == "__main__":
    sys.exit(main())

"""python -m zqpsd batch SRC... --out DIR: batch conversion (zqpsd.batch)."""
import sys

USAGE = """\
usage: python -m zqpsd batch SRC... --out DIR [options]

  batch    convert whole folders of documents on a Dask cluster
           ('python -m zqpsd batch --help' for its options)"""


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if argv and argv[0] == "batch":
        from .batch.cli import main as batch
        return batch(argv[1:], prog="python -m zqpsd batch")
    print(USAGE, file=sys.stderr if argv[:1] not in (["-h"], ["--help"]) else sys.stdout)
    return 0 if argv[:1] in (["-h"], ["--help"]) else 2


if __name__ == "__main__":
    sys.exit(main())

"""bench/python-read: reading every layer of the standard documents of
bench/compare through the zqpsd Python package against psd-tools'
layer.numpy(), one process per job, rounds interleaved, medians.

  python_read.py run --python VENV_PYTHON --documents DIR [--rounds N] [--kinds photo,flat,many]
  python_read.py job zqpsd|zqpsd-threads|psd-tools|psd-tools-pil FILE.psd

A job opens the document and decodes every layer (not the composite): zqpsd
with layer.numpy() (RGBA uint8), on one thread or on a pool of 4 (the
decoding runs without the GIL); psd-tools with layer.numpy() (its float
array) and, as a second row, layer.topil() (its 8-bit image)."""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time

import run

JOBS = ["zqpsd", "zqpsd-threads", "psd-tools", "psd-tools-pil"]
LABELS = {
    "zqpsd": "zqpsd package, layer.numpy()",
    "zqpsd-threads": "zqpsd package, layer.numpy() on 4 threads",
    "psd-tools": "psd-tools, layer.numpy()",
    "psd-tools-pil": "psd-tools, layer.topil()",
}


def job(kind, path):
    start = time.perf_counter()
    produced = 0
    if kind.startswith("zqpsd"):
        import zqpsd
        with zqpsd.open(path) as doc:
            layers = [layer for layer in doc.layers if layer.kind == "pixel"]
            if kind == "zqpsd":
                images = [layer.numpy() for layer in layers]
            else:
                from concurrent.futures import ThreadPoolExecutor
                with ThreadPoolExecutor(4) as pool:
                    images = list(pool.map(lambda layer: layer.numpy(), layers))
            produced = sum(image.nbytes for image in images)
    else:
        import logging
        import warnings
        warnings.simplefilter("ignore")
        logging.disable(logging.CRITICAL)
        from psd_tools import PSDImage
        psd = PSDImage.open(path)
        for layer in psd.descendants():
            if layer.is_group():
                continue
            image = layer.numpy() if kind == "psd-tools" else layer.topil()
            if image is not None:
                produced += image.nbytes if kind == "psd-tools" else (
                    len(image.getbands()) * image.width * image.height)
    print(json.dumps({"seconds": time.perf_counter() - start, "bytes": produced}))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    one = sub.add_parser("job")
    one.add_argument("kind", choices=JOBS)
    one.add_argument("file")
    every = sub.add_parser("run")
    every.add_argument("--python", required=True)
    every.add_argument("--documents", required=True, help="bench/compare's document cache")
    every.add_argument("--node", default="node")
    every.add_argument("--rounds", type=int, default=3)
    every.add_argument("--seed", type=int, default=1)
    every.add_argument("--kinds", default="photo,flat,many")
    args = parser.parse_args()
    if args.command == "job":
        job(args.kind, args.file)
        return 0

    lines = [f"bench/python-read, {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, "
             f"median of {args.rounds} rounds, {os.cpu_count()} cores", ""]
    for kind in args.kinds.split(","):
        folder = run.document(kind, args.seed, args.documents, args.node)
        path = os.path.join(folder, "document.psd")
        run.read_through(path)
        seconds = {name: [] for name in JOBS}
        for round_ in range(args.rounds):
            for k in range(len(JOBS)):
                name = JOBS[(k + round_) % len(JOBS)]
                done = subprocess.run([args.python, __file__, "job", name, path], check=True,
                                      capture_output=True, text=True)
                seconds[name].append(json.loads(done.stdout.strip().splitlines()[-1])["seconds"])
        medians = {name: statistics.median(values) for name, values in seconds.items()}
        lines += [f"**{run.TITLES[kind]}**", "",
                  "| job | median s | x psd-tools layer.numpy() |", "|---|---|---|"]
        for name in JOBS:
            lines.append(f"| {LABELS[name]} | {medians[name]:.3f} | "
                         f"{medians[name] / medians['psd-tools']:.3f} |")
        lines.append("")
        print("\n".join(lines[-len(JOBS) - 4:]), flush=True)
    out = os.path.join(args.documents, "..", "python-read.md")
    with open(out, "w") as f:
        f.write("\n".join(lines))
    print(f"written to {os.path.normpath(out)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

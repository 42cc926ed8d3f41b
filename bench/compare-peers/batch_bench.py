"""bench/batch: documents per second of batch conversion (python -m zqpsd
batch) with 1, 2, 4 and 8 worker processes of a local Dask cluster, on the
corpus and on copies of bench/compare's photo-like document.

  batch_bench.py --python VENV_PYTHON --documents DIR --corpus DIR [--node NODE]
                 [--workers 1,2,4,8] [--copies 200] [--extract-copies 8] [--work DIR]

Each run is the whole command, timed from its start to its end, so the
first figure includes starting the cluster; the second counts from the
first document's start to the last one's end (its --trace). Failed
documents count as documents. The output folder is removed before each run,
so every document is converted. The copies are hard links to one
file (in the page cache after the first read). The photo-like document's
extract writes 347 MB of PNG files and takes about 40 seconds on one core,
nearly all of it PNG encoding, so that job runs on --extract-copies copies
rather than --copies."""
import argparse
import json
import os
import platform
import shutil
import subprocess
import sys
import time

import run

JOBS = ("extract", "thumbnail", "index")


def machine():
    model = ""
    try:
        with open("/proc/cpuinfo") as f:
            model = next(line.split(":", 1)[1].strip() for line in f
                         if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    memory = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2**30
    return f"{model}, {os.cpu_count()} cores, {memory:.0f} GiB, Python {platform.python_version()}"


def copies(source, folder, count):
    """A folder of `count` hard links (symbolic where that fails) to source."""
    if os.path.isdir(folder) and len(os.listdir(folder)) == count:
        return folder
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for n in range(count):
        target = os.path.join(folder, f"copy-{n:03d}.psd")
        try:
            os.link(source, target)
        except OSError:
            os.symlink(source, target)
    return folder


def time_run(python, source, out, job, workers):
    """The whole command's seconds, the seconds from the first document's
    start to the last one's end (--trace), and the documents converted and
    failed."""
    shutil.rmtree(out, ignore_errors=True)
    trace = out + "-trace.jsonl"
    if os.path.exists(trace):
        os.unlink(trace)
    start = time.perf_counter()
    done = subprocess.run([python, "-m", "zqpsd", "batch", source, "--out", out, "--job", job,
                           "--workers", str(workers), "--trace", trace],
                          capture_output=True, text=True)
    seconds = time.perf_counter() - start
    if done.returncode not in (0, 1):
        raise RuntimeError(done.stderr)
    with open(os.path.join(out, "results.jsonl")) as f:
        records = [json.loads(line) for line in f]
    with open(trace) as f:
        times = [json.loads(line)["time"] for line in f]
    converted = sum(record["status"] == "done" for record in records)
    failed = sum(record["status"] == "failed" for record in records)
    shutil.rmtree(out, ignore_errors=True)
    os.unlink(trace)
    return seconds, max(times) - min(times), converted, failed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--python", required=True)
    parser.add_argument("--documents", required=True, help="bench/compare's document cache")
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--node", default="node")
    parser.add_argument("--workers", default="1,2,4,8")
    parser.add_argument("--copies", type=int, default=200)
    parser.add_argument("--extract-copies", type=int, default=8)
    parser.add_argument("--work", default=None)
    args = parser.parse_args()
    workers = [int(n) for n in args.workers.split(",")]
    work = args.work or os.path.join(args.documents, "..", "..", "batch")
    photo = os.path.join(run.document("photo", 1, args.documents, args.node), "document.psd")
    run.read_through(photo)
    sets = []
    if os.path.isdir(args.corpus):
        sets.append((f"the corpus ({args.corpus})", args.corpus, JOBS))
    sets.append((f"{args.copies} copies of the photo-like 4096 x 4096 document, 8 layers",
                 copies(photo, os.path.join(work, f"photo-{args.copies}"), args.copies),
                 ("thumbnail", "index")))
    sets.append((f"{args.extract_copies} copies of the photo-like document",
                 copies(photo, os.path.join(work, f"photo-{args.extract_copies}"),
                        args.extract_copies), ("extract",)))

    lines = [f"bench/batch, {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, {machine()}",
             ""]
    out = os.path.join(work, "out")
    for title, source, jobs in sets:
        lines += [f"**{title}**: documents per second, whole command (converting only)", "",
                  "| job | " + " | ".join(f"{n} worker{'s' if n > 1 else ''}" for n in workers)
                  + " |", "|---|" + "---|" * len(workers)]
        for job in jobs:
            cells = []
            for n in workers:
                seconds, span, converted, failed = time_run(args.python, source, out, job, n)
                documents = converted + failed
                cells.append(f"{documents / seconds:.3g} ({documents / span:.3g})")
                print(f"{title}: {job}, {n} worker(s): {converted} documents, {failed} failed, in "
                      f"{seconds:.1f} s, converting {span:.1f} s", flush=True)
            lines.append(f"| {job} | " + " | ".join(cells) + " |")
        lines.append("")
    report = os.path.join(work, "batch.md")
    with open(report, "w") as f:
        f.write("\n".join(lines))
    print("\n".join(lines))
    print(f"written to {os.path.normpath(report)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

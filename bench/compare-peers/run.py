"""The run of bench/compare (which builds everything and calls this):
generates or reuses the three seeded documents, checks every reader's pixels
against the sources once, then times every contender in rounds, one process
per job, round-robin over the contenders in each round (the starting one
moving on by one each round, so no contender always runs right after the
same other), and prints a table per document with the medians.

Usage: run.py --build DIR --node NODE --python PYTHON [--rounds N] [--seed N]
              [--threads N[,N...]] [--documents photo,flat,many] [--no-check]"""
import argparse
import datetime
import glob
import hashlib
import json
import os
import shutil
import subprocess
import sys

import check
import contenders
import images
import report

HERE = contenders.HERE
ROOT = os.path.dirname(os.path.dirname(HERE))
TITLES = {"photo": "photo-like 4096 x 4096, 8 layers",
          "flat": "flat UI-like 4096 x 4096, 8 layers",
          "many": "2048 x 2048, 300 small layers"}
# What the documents are made from: a change to any of these makes new ones.
GENERATOR = ["documents.mjs", "generate.mjs", "agpsd_document.mjs", "images.mjs",
             "package-lock.json", "../../tests/interop/scenes.mjs"]


def generator_digest():
    digest = hashlib.sha256()
    for name in GENERATOR:
        with open(os.path.join(HERE, name), "rb") as f:
            digest.update(f.read())
    return digest.hexdigest()[:10]


def document(kind, seed, root, node):
    """The folder of one document, generated unless a complete one for this
    kind, seed and generator is cached."""
    stem = f"{kind}-seed{seed}-"
    path = os.path.join(root, stem + generator_digest())
    for stale in glob.glob(os.path.join(root, stem + "*")):
        if stale != path:
            shutil.rmtree(stale)
    if os.path.exists(os.path.join(path, "images.tsv")):
        print(f"{kind}: cached in {path}", flush=True)
    else:
        print(f"{kind}: generating (seed {seed})...", flush=True)
        subprocess.run([node, os.path.join(HERE, "generate.mjs"), kind, str(seed), path], check=True)
    return path


def remove_output(contender):
    if contender.output and os.path.exists(contender.output):
        os.remove(contender.output)


def run_job(contender, keep_output=False):
    """Runs one job and returns its report. A writer's file is removed
    before the job, so that no job truncates a file of the last round, and
    after it, so that the page cache does not carry the dirty pages of every
    round into the next jobs."""
    remove_output(contender)
    done = subprocess.run(contender.command, capture_output=True, text=True,
                          env=contenders.environment(contender))
    if done.returncode != 0:
        sys.exit(f"FAILED: {contender.job} {contender.name}: {' '.join(contender.command)}\n"
                 f"{done.stderr}")
    if not keep_output:
        remove_output(contender)
    return json.loads(done.stdout.strip().splitlines()[-1])


def read_through(path):
    """Brings a file into the page cache, so every reader starts alike."""
    with open(path, "rb") as f:
        while f.read(1 << 24):
            pass


def check_document(doc_dir, tools, readers, writers):
    """Every reader's pixels, and those of our writer's file read back by
    ag-psd, against the sources. Returns the failures."""
    scratch = os.path.join(tools.out_dir, "check")
    failures = []

    def against_sources(name, command, env_of):
        shutil.rmtree(scratch, ignore_errors=True)
        subprocess.run(command + [scratch], check=True, env=contenders.environment(env_of))
        found = check.compare(doc_dir, scratch, name)
        print(f"  {name}: {'ok' if not found else f'{len(found)} differences'}", flush=True)
        for failure in found[:10]:
            print(f"  FAIL {failure}", flush=True)
        failures.extend(found)

    for c in readers:
        against_sources(c.name, c.dump, c)
    agpsd = next(c for c in readers if c.name == "ag-psd")
    for c in writers:
        run_job(c, keep_output=True)
        dump = agpsd.dump[:-1] + [c.output]
        against_sources(f"{c.name}: its written file, read back by ag-psd", dump, agpsd)
        remove_output(c)
    shutil.rmtree(scratch, ignore_errors=True)
    return failures


def time_rounds(jobs, rounds):
    samples = {id(c): [] for c in jobs}
    for r in range(rounds):
        start = r % len(jobs)
        for c in jobs[start:] + jobs[:start]:
            samples[id(c)].append(run_job(c))
        print(f"  round {r + 1} of {rounds} done", flush=True)
    return [(c, report.summary(samples[id(c)])) for c in jobs]


def git_revision():
    def git(*args):
        return subprocess.run(["git", "-C", ROOT, *args], capture_output=True,
                              text=True).stdout.strip()
    revision = git("rev-parse", "--short", "HEAD") or "?"
    return revision + (" with uncommitted changes" if git("status", "--porcelain", "--", "src",
                                                          "include", "bench") else "")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--node", default="node")
    parser.add_argument("--python", default="/usr/bin/python3")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--threads", default="", help="comma-separated ZQPSD_THREADS values")
    parser.add_argument("--documents", default="photo,flat,many")
    parser.add_argument("--no-check", action="store_true")
    args = parser.parse_args()
    kinds = args.documents.split(",")
    if not set(kinds) <= set(TITLES) or args.rounds < 1:
        parser.error("documents are photo, flat and many; rounds at least 1")
    threads = [int(n) for n in args.threads.split(",") if n]

    work = os.path.join(os.path.abspath(args.build), "compare")
    out_dir = os.path.join(work, "out")
    os.makedirs(out_dir, exist_ok=True)
    tools = contenders.Tools(driver=os.path.join(os.path.abspath(args.build), "compare_driver"),
                             floors=os.path.join(os.path.abspath(args.build), "compare_floors"),
                             node=args.node, python=args.python, out_dir=out_dir)
    docs = {kind: document(kind, args.seed, os.path.join(work, "documents"), args.node)
            for kind in kinds}

    started = datetime.datetime.now(datetime.timezone.utc)
    load_before = report.load_average()
    tables, results_json, failures = [], {}, []
    for kind, doc_dir in docs.items():
        read_through(os.path.join(doc_dir, "document.psd"))
        jobs = contenders.ours(tools, doc_dir)
        for n in threads:
            jobs += contenders.ours(tools, doc_dir, n)
        jobs += contenders.wasm(tools, doc_dir)
        jobs += contenders.peers(tools, doc_dir) + contenders.chromium(tools, doc_dir)
        jobs += contenders.floors(tools, doc_dir)
        if not args.no_check:
            print(f"{kind}: checking every reader's pixels against the sources", flush=True)
            failures += check_document(doc_dir, tools,
                                       [c for c in jobs if c.dump],
                                       [c for c in jobs if c.job == "write" and not c.peer])
        print(f"{kind}: timing {len(jobs)} jobs, {args.rounds} rounds", flush=True)
        results = time_rounds(jobs, args.rounds)
        width, height, listed = images.read_list(doc_dir)
        doc = {"title": TITLES[kind], "layers": len(listed) - 1,
               "file_bytes": os.path.getsize(os.path.join(doc_dir, "document.psd")),
               "output_bytes": sum(4 * (r - l) * (b - t) for l, t, r, b in
                                   (im["bounds"] for im in listed))}
        tables.append(report.table(doc, results, contenders.not_run()))
        results_json[kind] = {"document": doc, "results": [
            {"job": c.job, "name": c.name, **s} for c, s in results]}

    heading = [
        f"bench/compare, {started:%Y-%m-%d %H:%M} UTC, zqpsd {git_revision()}, seed {args.seed}, "
        f"median of {args.rounds} rounds",
        f"Machine: {report.machine()}; load average {load_before} before, "
        f"{report.load_average()} after",
        f"Peers: {report.versions(args.node, args.python, HERE)}",
        "Pixel check: " + ("skipped (--no-check)" if args.no_check else
                           "failed" if failures else "every reader matched the sources"),
    ]
    text = "\n\n".join(["  \n".join(heading)] + tables) + "\n"
    print("\n" + text)
    with open(os.path.join(work, "latest.md"), "w") as f:
        f.write(text)
    with open(os.path.join(work, "latest.json"), "w") as f:
        json.dump({"heading": heading, "documents": results_json}, f, indent=1)
    for failure in failures:
        print("FAIL", failure)
    if failures:
        print(f"the pixel check failed: {len(failures)} differences (see above)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

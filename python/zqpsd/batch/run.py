"""One batch run, from the sources to DIR/results.jsonl: find the
documents, leave out those whose outputs are up to date, convert the others
on the cluster, and record every document's result."""
import os
import sys
import time
from dataclasses import dataclass, field

from . import cluster
from .files import remove_leftovers
from .jobs import make_job
from .journal import STATE_NAME, RunState
from .planning import plan_tasks
from .progress import Progress
from .results import DONE, FAILED, RESULTS_NAME, TOO_LARGE, UP_TO_DATE, check_results_path, \
    read_results, result, write_results
from .sources import Document, find_documents


# 16384 x 16384 pixels, 1 GiB of RGBA, as the command-line tool's extract.
DEFAULT_MAX_PIXELS = 1 << 28


@dataclass
class Settings:
    sources: list
    out_dir: str
    job: str = "extract"
    options: dict = field(default_factory=dict)
    pattern: str = "**/*.psd"
    workers: int = None  # a local cluster's processes; one a processor by default
    scheduler: str = None  # an existing cluster's scheduler instead
    force: bool = False
    # Documents of more pixels are skipped as too-large: input that nobody
    # vouches for may claim a layer of 30000 x 30000 pixels in 99 bytes.
    # 0 or None: no limit.
    max_pixels: int = DEFAULT_MAX_PIXELS
    trace: str = None
    progress: bool = None  # None: when standard error is a terminal


@dataclass
class Summary:
    records: list
    seconds: float

    def count(self, status):
        return sum(1 for record in self.records if record["status"] == status)

    @property
    def failed(self):
        return self.count(FAILED)


def _up_to_date(job, document, previous, out_dir):
    """Whether the outputs of an earlier run of the same job, with the same
    options, are complete and not older than the source."""
    return (previous is not None and previous.get("status") in (DONE, UP_TO_DATE) and
            previous.get("job") == job.name and previous.get("options") == job.options and
            job.outputs_complete(out_dir, document.output, document.mtime_ns))


def _sweep(out_dir):
    """Removes the temporary files that a killed run left in the output
    folder."""
    for folder, dirs, _ in os.walk(out_dir):
        dirs[:] = [d for d in dirs if d != STATE_NAME]
        remove_leftovers(folder, lambda name: name.endswith((".png", ".json", ".jsonl")))


def run(settings, stderr=None):
    """Runs the batch; returns its Summary. Raises journal.Busy when another
    run holds the output folder, and what opening the cluster raises."""
    stderr = stderr or sys.stderr
    start = time.monotonic()
    job = make_job(settings.job, settings.options)
    out_dir = os.path.abspath(settings.out_dir)
    os.makedirs(out_dir, exist_ok=True)
    check_results_path(out_dir)

    def record(path, output, status, code=None, message="", layers=None):
        return result(path, output, job.name, job.options, status, code, message, layers)

    with RunState(out_dir) as state:
        previous = read_results(out_dir)
        previous.update(state.leftover_results())
        if state.interrupted_before:
            _sweep(out_dir)

        records, to_do = {}, []
        found = find_documents(settings.sources, settings.pattern, out_dir)
        for item in found:
            if not isinstance(item, Document):
                records[item.path] = record(item.path, item.output, FAILED, item.code,
                                            item.message)
            elif not settings.force and _up_to_date(job, item, previous.get(item.path), out_dir):
                records[item.path] = record(item.path, item.output, UP_TO_DATE, 0,
                                            layers=previous[item.path].get("layers"))
            else:
                to_do.append(item)

        progress = Progress(len(to_do), stderr, settings.progress)
        for item in records.values():
            if item["status"] == FAILED:
                progress.print(_failure_line(item))

        def take(results):
            for item in results:
                records[item["path"]] = item
                if item["status"] == FAILED:
                    progress.print(_failure_line(item))
            progress.advance(len(results), sum(item["status"] == FAILED for item in results))

        try:
            if to_do:
                _convert(settings, job, state, out_dir, to_do, take, record)
        finally:
            progress.finish()
        ordered = [records[item.path] for item in found if item.path in records]
        write_results(out_dir, ordered)
        state.finish()
    return Summary(ordered, time.monotonic() - start)


def _convert(settings, job, state, out_dir, documents, take, record):
    with cluster.open_client(settings.scheduler, settings.workers) as client:
        run_id = os.path.basename(state.run_folder)

        def task(key, members, journals=()):
            return {"key": key, "job": job.name, "options": job.options, "out_dir": out_dir,
                    "max_pixels": settings.max_pixels, "trace": settings.trace,
                    "documents": [[document[0], document[1]] for document in members],
                    "journals": list(journals) + [state.journal(key)]}

        def split(whole):
            return [task(f"{whole['key']}-{n}", [document], whole["journals"])
                    for n, document in enumerate(whole["documents"])]

        def lost(whole, message):
            return [record(path, output, FAILED, None, message)
                    for path, output in whole["documents"]]

        plan = plan_tasks(documents, cluster.worker_count(client))
        tasks = [task(f"zqpsd-{job.name}-{run_id}-{n}", [(d.path, d.output) for d in members])
                 for n, members in enumerate(plan)]
        cluster.run_tasks(client, tasks, split, lost, take)


def _failure_line(record):
    code = f" (status {record['code']})" if record.get("code") is not None else ""
    return f"zqpsd batch: {record['path']}: {record['message']}{code}"


def summary_line(summary, out_dir):
    """The run in one line, for standard error."""
    total = len(summary.records)
    converted = summary.count(DONE)
    rate = converted / summary.seconds if summary.seconds > 0 else 0.0
    return (f"zqpsd batch: {total} documents: {converted} done, "
            f"{summary.count(UP_TO_DATE)} up to date, {summary.count(TOO_LARGE)} too large, "
            f"{summary.failed} failed in {summary.seconds:.1f} s ({rate:.1f} documents/s); "
            f"results in {os.path.join(out_dir, RESULTS_NAME)}")

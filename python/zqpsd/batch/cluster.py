"""Running the tasks on dask.distributed: a local cluster of worker
processes, one thread each, or an existing cluster by its scheduler's
address; then every task submitted at once and its results taken as they
come.

When a worker dies (killed, or out of memory), the scheduler runs its tasks
again elsewhere, and the journals keep the documents it had finished from
being converted twice. A task whose workers keep dying is split into tasks
of one document each, so that the document that kills them is found and
recorded as failed while the others are converted.
"""
import contextlib
import logging
import os
import signal
import threading

from .worker import convert_batch


def _distributed():
    try:
        import distributed
    except ImportError:
        raise RuntimeError("batch conversion needs dask.distributed "
                           "(Debian's python3-distributed)") from None
    return distributed


def _killed_worker(distributed):
    error = getattr(distributed, "KilledWorker", None)
    if error is None:
        from distributed.scheduler import KilledWorker as error
    return error


def machine_workers():
    """Worker processes for a local cluster: one a processor."""
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


@contextlib.contextmanager
def open_client(scheduler=None, workers=None):
    """A client of the cluster at `scheduler`, or of a new local cluster of
    `workers` processes (one a processor by default), closed afterwards."""
    distributed = _distributed()
    if scheduler:
        client = distributed.Client(scheduler, set_as_default=False)
        try:
            yield client
        finally:
            client.close()
        return
    with _workers_ignore_interrupts():
        cluster = distributed.LocalCluster(n_workers=workers or machine_workers(),
                                           threads_per_worker=1, processes=True,
                                           dashboard_address=None, silence_logs=logging.ERROR)
    try:
        client = distributed.Client(cluster, set_as_default=False)
        try:
            yield client
        finally:
            client.close()
    finally:
        cluster.close()


@contextlib.contextmanager
def _workers_ignore_interrupts():
    """Worker processes started meanwhile ignore SIGINT, which they inherit:
    a Ctrl-C at the terminal reaches the whole process group, and only this
    process should act on it, by closing the cluster."""
    if threading.current_thread() is not threading.main_thread():
        yield
        return
    previous = signal.signal(signal.SIGINT, signal.SIG_IGN)
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, previous)


def worker_count(client):
    """The cluster's workers now, at least 1."""
    return max(1, len(client.scheduler_info().get("workers", {})))


def run_tasks(client, tasks, split, lost, on_records):
    """Submits the tasks (dicts for worker.convert_batch, each with a unique
    "key") and calls on_records(records) as each one's results come.
    split(task) gives the one-document tasks that replace a task whose
    workers kept dying; lost(task, message) the records of a task that
    cannot run at all."""
    distributed = _distributed()
    killed_worker = _killed_worker(distributed)
    futures = {}

    def submit(task):
        future = client.submit(convert_batch, task, key=task["key"], pure=False)
        futures[future] = task
        return future

    pending = distributed.as_completed([submit(task) for task in tasks], loop=client.loop)
    for future in pending:
        task = futures.pop(future)
        try:
            records = future.result()
        except killed_worker as e:
            if len(task["documents"]) > 1:
                for part in split(task):
                    pending.add(submit(part))
                continue
            records = lost(task, f"the workers converting it died ({e})")
        except Exception as e:
            records = lost(task, f"its task failed: {type(e).__name__}: {e}")
        finally:
            future.release()
        on_records(records)

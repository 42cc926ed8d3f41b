"""Shared fixtures: where the real-world files are, the peers, the
command-line tool, and Dask clusters of separate processes."""
import json
import os
import pathlib
import shutil
import subprocess
import sys
import time
import warnings

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
CORPUS = ROOT.parent / "shared" / "corpus"
INTEROP = ROOT / "tests" / "interop"


def corpus_files():
    if not CORPUS.is_dir():
        return []
    return sorted(CORPUS.glob("*.psd"))


@pytest.fixture(scope="session")
def agpsd():
    """Runs tests/interop/dump_agpsd_tree.mjs on a file: ag-psd's view of its
    tree, names and pixels. Skips when Node or the pinned ag-psd is missing
    (scripts/test-python.sh installs both)."""
    node = shutil.which("node")
    if node is None or not (INTEROP / "node_modules" / "ag-psd").is_dir():
        pytest.skip("ag-psd is not installed (npm ci in tests/interop)")

    def dump(psd_file, out_dir):
        subprocess.run([node, str(INTEROP / "dump_agpsd_tree.mjs"), str(psd_file), str(out_dir)],
                       check=True)
        with open(os.path.join(out_dir, "tree.json")) as f:
            return json.load(f)

    return dump


TOOL = pathlib.Path(os.environ.get("ZQPSD_TOOL", ROOT / "build" / "zqpsd"))


@pytest.fixture(scope="session")
def tool():
    """The command-line tool, whose files batch conversion must write to the
    byte (scripts/test-python.sh builds it)."""
    if not TOOL.is_file():
        pytest.skip(f"the zqpsd tool is not built ({TOOL})")
    return str(TOOL)


class DaskCluster:
    """A scheduler and worker processes on 127.0.0.1, each a process of its
    own as on separate machines: workers without a nanny, one thread each,
    so that killing one kills the worker."""

    def __init__(self, folder, workers, scheduler_config=None):
        self.folder = folder
        self.workers = []
        scheduler_file = folder / "scheduler.json"
        self.scheduler = self._start("distributed.cli.dask_scheduler", "--host", "127.0.0.1",
                                     "--port", "0", "--no-dashboard",
                                     "--scheduler-file", str(scheduler_file),
                                     config=scheduler_config)
        deadline = time.monotonic() + 60
        while not scheduler_file.exists() or not scheduler_file.read_text().strip():
            assert self.scheduler.poll() is None, "the scheduler did not start"
            assert time.monotonic() < deadline, "the scheduler did not start in time"
            time.sleep(0.05)
        self.address = json.loads(scheduler_file.read_text())["address"]
        for _ in range(workers):
            self.workers.append(self._start(
                "distributed.cli.dask_worker", self.address, "--host", "127.0.0.1",
                "--nthreads", "1", "--no-nanny", "--no-dashboard", "--memory-limit", "0",
                "--local-directory", str(folder)))
        self.wait_for_workers(workers)

    def _start(self, module, *args, config=None):
        """A process of the module; config: Dask settings by their
        environment names (DASK_...)."""
        log = open(self.folder / f"{module.rsplit('.', 1)[-1]}-{len(self.workers)}.log", "w")
        return subprocess.Popen([sys.executable, "-m", module, *args], stdout=log,
                                stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                env={**os.environ, **(config or {})})

    def wait_for_workers(self, count):
        import distributed
        with warnings.catch_warnings():
            # Debian's Tornado deprecates what this Dask's client still calls.
            warnings.simplefilter("ignore", DeprecationWarning)
            with distributed.Client(self.address, timeout=60) as client:
                client.wait_for_workers(count, timeout=60)

    def close(self):
        # The workers first: without their scheduler they would wait for it
        # to come back.
        for group in (self.workers, [self.scheduler]):
            for process in group:
                if process.poll() is None:
                    process.terminate()
            for process in group:
                try:
                    process.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


@pytest.fixture(scope="module")
def dask_cluster(tmp_path_factory):
    """A scheduler and two workers for the module's tests."""
    pytest.importorskip("distributed")
    cluster = DaskCluster(tmp_path_factory.mktemp("dask"), 2)
    yield cluster
    cluster.close()


@pytest.fixture
def own_dask_cluster(tmp_path_factory, request):
    """A scheduler and two workers for one test, which may kill them; the
    test's parameter, when it has one, is the scheduler's Dask settings."""
    pytest.importorskip("distributed")
    cluster = DaskCluster(tmp_path_factory.mktemp("dask"), 2, getattr(request, "param", None))
    yield cluster
    cluster.close()

"""Batch conversion (python -m zqpsd batch) on a local Dask cluster of two
worker processes and on a scheduler and two workers started as processes of
their own: every job over the corpus and over a folder of good, broken and
non-PSD files writes what the command-line tool writes, to the byte, and
gives each document one result line with the tool's verdict; a re-run
converts nothing; a killed worker or a killed run costs no document and
leaves no half-made file."""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import zqpsd
from conftest import CORPUS, corpus_files

pytest.importorskip("distributed")
Image = pytest.importorskip("PIL.Image")

CORPUS_FILES = corpus_files()
JOBS = ("extract", "thumbnail", "index")


def batch(*args, timeout=600):
    """Runs the command line; returns the finished process."""
    return subprocess.run([sys.executable, "-m", "zqpsd", "batch", *map(str, args)],
                          capture_output=True, text=True, timeout=timeout,
                          stdin=subprocess.DEVNULL)


def read_results(out):
    lines = (out / "results.jsonl").read_text(encoding="utf-8").splitlines()
    records = [json.loads(line) for line in lines]
    by_path = {record["path"]: record for record in records}
    assert len(by_path) == len(records), "a document has two result lines"
    return by_path


def read_trace(path):
    """The --trace events; a line still being written is left for later."""
    if not path.exists():
        return []
    events = []
    for line in path.read_text().splitlines():
        try:
            events.append(json.loads(line))
        except ValueError:
            pass
    return events


def files_below(root):
    """Every file below root by relative path, with its bytes, leaving out
    the run's own files."""
    found = {}
    for folder, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if d != ".zqpsd-batch"]
        for name in files:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, root)
            if relative != "results.jsonl":
                with open(path, "rb") as f:
                    found[relative] = f.read()
    return found


def stamps(root):
    """Every output file's inode and modification time: what a conversion
    that wrote it again would change."""
    return {relative: (os.stat(root / relative).st_ino, os.stat(root / relative).st_mtime_ns)
            for relative in files_below(root)}


# What the command-line tool makes of each document, job by job: the same
# files for extract; composite.png, which the thumbnail is scaled from; and
# the layer list that the index must hold as a tree.

_STATUS = re.compile(r"\(status (\d+)\)\s*$")


def run_tool(tool, args):
    process = subprocess.run([tool, *args], capture_output=True, text=True)
    match = _STATUS.search(process.stderr)
    return process.returncode, int(match.group(1)) if match else None, process.stdout


def tool_reference(tool, job, documents, out, flags=()):
    """Runs the tool for each (path, output name) in documents, into out;
    returns {path: (exit status, status code)} and, for index, the layers of
    `zqpsd info --json` by path."""
    def one(item):
        path, name = item
        if job == "index":
            code, status, stdout = run_tool(tool, ["info", "--json", path])
            return path, (code, status), json.loads(stdout) if code == 0 else None
        extra = ["--flatten", "--composite-only"] if job == "thumbnail" else list(flags)
        code, status, _ = run_tool(tool, ["extract", path, str(out / name), "--jobs", "1", *extra])
        return path, (code, status), None

    with ThreadPoolExecutor(os.cpu_count() or 2) as pool:
        done = list(pool.map(one, documents))
    return {path: verdict for path, verdict, _ in done}, {path: info for path, _, info in done}


# An independent scaling reference: the area average as the overlaps of
# each thumbnail pixel's span with the source pixels.

def box_weights(size, count):
    """For each of `count` spans over `size` pixels: the first pixel it
    overlaps and the overlaps' weights."""
    edges = np.arange(count + 1) * size / count
    spans = []
    for i in range(count):
        first, last = int(np.floor(edges[i])), int(np.ceil(edges[i + 1]))
        overlaps = [min(k + 1, edges[i + 1]) - max(k, edges[i]) for k in range(first, last)]
        spans.append((first, np.array(overlaps) / (size / count)))
    return spans


def reduce_axis(values, count):
    """values averaged down to `count` along the first axis."""
    return np.stack([np.tensordot(weights, values[first:first + len(weights)], axes=1)
                     for first, weights in box_weights(values.shape[0], count)])


def reference_thumbnail(rgba, width, height):
    values = rgba.astype(np.float64)
    values[..., :3] *= values[..., 3:4] / 255
    pixels = reduce_axis(reduce_axis(values, height).swapaxes(0, 1), width).swapaxes(0, 1)
    alpha = pixels[..., 3:4]
    colour = np.where(alpha > 0, pixels[..., :3] * 255 / np.where(alpha > 0, alpha, 1), 0)
    return np.concatenate([np.floor(colour + 0.5), np.floor(alpha + 0.5)], axis=2)


def rgba_of(png):
    with Image.open(png) as image:
        return np.asarray(image.convert("RGBA"))


def check_thumbnail(thumbnail, composite):
    """The thumbnail is the tool's composite.png, to the byte when it fits in
    256 pixels, else scaled down by the area average (within 1 for the
    rounding of two ways of summing)."""
    source = rgba_of(composite)
    height, width = source.shape[:2]
    if max(width, height) <= 256:
        assert thumbnail.read_bytes() == composite.read_bytes()
        return
    small = rgba_of(thumbnail)
    assert max(small.shape[:2]) == 256
    assert abs(small.shape[1] / small.shape[0] - width / height) < 2 / min(small.shape[:2])
    expected = reference_thumbnail(source, small.shape[1], small.shape[0])
    assert np.abs(small.astype(int) - expected).max() <= 1


def index_as_list(record):
    """The index's tree as the tool's flat list: (index, kind, name, parent,
    bounds, visible, blend, opacity, has mask, mask enabled)."""
    rows = []

    def walk(nodes, parent):
        for node in nodes:
            rows.append((node["index"], node["kind"], node["name"], parent, node["bounds"],
                         node["visible"], node["blend_mode"], node["opacity"],
                         node["mask"] is not None,
                         node["mask"] is not None and node["mask"]["enabled"]))
            walk(node.get("children", []), node["index"])

    walk(record["layers"], -1)
    return sorted(rows)


def info_as_list(info):
    return sorted((layer["index"], layer["kind"], layer["name"], layer["parent"], layer["bounds"],
                   layer["visible"], layer["blendMode"], layer["opacity"], layer["hasMask"],
                   layer["maskEnabled"])
                  for layer in info["layers"] if layer["kind"] != "group-end")


def check_run(job, documents, out, reference, infos, verdicts, others=()):
    """The batch's outputs and result lines against the tool's; `others`
    are sources that have a line but no document."""
    results = read_results(out)
    assert set(results) == {path for path, _ in documents} | set(others)
    for path, name in documents:
        record, (code, status) = results[path], verdicts[path]
        assert record["job"] == job and record["output"] == name
        if code == 0:
            assert (record["status"], record["code"]) == ("done", 0), record
            assert record["bytes"] > 0 and record["seconds"] >= 0
        else:
            assert (record["status"], record["code"]) == ("failed", status), record
            assert record["message"]
    done = {name for path, name in documents if verdicts[path][0] == 0}
    outputs = files_below(out)
    if job == "extract":
        assert outputs == files_below(reference)
    elif job == "thumbnail":
        assert set(outputs) == {name + ".png" for name in done}
        for name in done:
            check_thumbnail(out / f"{name}.png", reference / name / "composite.png")
    else:
        assert set(outputs) == {name + ".json" for name in done}
        for path, name in documents:
            if name in done:
                lines = (out / f"{name}.json").read_text(encoding="utf-8").splitlines()
                assert len(lines) == 1
                record = json.loads(lines[0])
                info = infos[path]
                assert record["path"] == path
                assert (record["width"], record["height"]) == (info["width"], info["height"])
                assert record["has_real_composite"] == info["compositeReal"]
                assert index_as_list(record) == info_as_list(info)


def check_rerun_does_nothing(cluster_args, sources, out, job, flags, failed):
    before = stamps(out)
    trace = out.parent / f"{out.name}-trace.jsonl"
    again = batch(*sources, "--out", out, "--job", job, *flags, *cluster_args, "--trace", trace)
    assert again.returncode == (1 if failed else 0), again.stderr
    assert stamps(out) == before
    statuses = {record["status"] for path, record in read_results(out).items()
                if path not in failed}
    assert statuses <= {"up-to-date"}
    started = {event["path"] for event in read_trace(trace) if event["event"] == "start"}
    assert started == set(failed)


@pytest.fixture(params=["local", "scheduler"])
def cluster_args(request):
    """The command line's cluster: a local one of two worker processes, or
    the module's scheduler and two worker processes by address."""
    if request.param == "local":
        return ["--workers", "2"]
    return ["--scheduler", request.getfixturevalue("dask_cluster").address]


@pytest.fixture(scope="module")
def corpus_reference(tool, tmp_path_factory):
    """The tool's outputs for the corpus, by job."""
    if not CORPUS_FILES:
        pytest.skip("no corpus at ../shared/corpus")
    documents = [(str(path), path.stem) for path in CORPUS_FILES]
    made = {}

    def reference(job):
        if job not in made:
            out = tmp_path_factory.mktemp(f"tool-{job}")
            made[job] = (out,) + tool_reference(tool, job, documents, out, ("--trim",))
        return made[job]

    return documents, reference


@pytest.mark.parametrize("job", JOBS)
def test_every_job_over_the_corpus_writes_the_tools_files(job, cluster_args, corpus_reference,
                                                         tmp_path):
    documents, reference = corpus_reference
    reference_out, verdicts, infos = reference(job)
    flags = ["--trim"] if job == "extract" else []
    out = tmp_path / "out"
    run = batch(CORPUS, "--out", out, "--job", job, *flags, *cluster_args)
    failed = [path for path, _ in documents if verdicts[path][0] != 0]
    assert run.returncode == (1 if failed else 0), run.stderr
    assert f"{len(documents)} documents" in run.stderr.splitlines()[-1]
    check_run(job, documents, out, reference_out, infos, verdicts)
    check_rerun_does_nothing(cluster_args, [CORPUS], out, job, flags, failed)


# A folder of everything a library of assets holds besides good documents.

def small_document(path, seed, size=(48, 32)):
    rng = np.random.default_rng(seed)
    width, height = size
    pixels = rng.integers(0, 256, (height, width, 4), dtype=np.uint8)
    pixels[: height // 2, :, 3] = 255
    zqpsd.write(path, size, [
        zqpsd.PixelLayer("Grund", pixels),
        zqpsd.Group("Gruppe ✓", [zqpsd.PixelLayer("Punkt", pixels[:9, :7], left=40, top=-3,
                                                   opacity=128)]),
    ])


@pytest.fixture(scope="module")
def mixed_folder(tmp_path_factory):
    """Good documents in nested folders, and broken and non-PSD files: a
    truncated document, an empty one, a PNG named .psd, a dangling link, a
    folder named like a document, text and a PNG, and a hidden document."""
    root = tmp_path_factory.mktemp("assets")
    (root / "sub" / "deeper").mkdir(parents=True)
    (root / "broken").mkdir()
    (root / "folder.psd").mkdir()
    small_document(root / "good.psd", 1)
    small_document(root / "sub" / "deeper" / "nested.psd", 2, (300, 120))
    small_document(root / "sub" / "Café ✓.psd", 3)
    small_document(root / "folder.psd" / "inner.psd", 4)
    small_document(root / ".hidden.psd", 5)
    whole = (root / "sub" / "deeper" / "nested.psd").read_bytes()
    (root / "broken" / "truncated.psd").write_bytes(whole[: len(whole) * 2 // 3])
    (root / "broken" / "empty.psd").write_bytes(b"")
    png = rgba_png(root / "picture.png")
    (root / "broken" / "fake.psd").write_bytes(png)
    (root / "notes.txt").write_text("not a document\n")
    os.symlink(root / "missing.psd", root / "dangling.psd")
    return root


def rgba_png(path):
    Image.fromarray(np.zeros((4, 4, 4), np.uint8), "RGBA").save(path)
    return path.read_bytes()


GOOD = ["folder.psd/inner", "good", "sub/Café ✓", "sub/deeper/nested"]
BROKEN = ["broken/empty", "broken/fake", "broken/truncated", "dangling"]


@pytest.mark.parametrize("job", JOBS)
def test_every_job_over_a_folder_with_broken_and_other_files(job, mixed_folder, dask_cluster,
                                                            tool, tmp_path):
    address = ["--scheduler", dask_cluster.address]
    documents = [(str(mixed_folder / (name + ".psd")), name) for name in GOOD + BROKEN]
    reference = tmp_path / "tool"
    verdicts, infos = tool_reference(tool, job, documents, reference)
    assert [verdicts[str(mixed_folder / (name + ".psd"))][0] for name in GOOD] == [0] * 4
    assert all(verdicts[str(mixed_folder / (name + ".psd"))][0] == 1 for name in BROKEN[:2])
    # Besides the folder: one of its files again, which counts once; a
    # missing source; and another folder whose good.psd would have the same
    # outputs as the first one's.
    out = tmp_path / "out"
    missing = tmp_path / "nowhere"
    (tmp_path / "more").mkdir()
    small_document(tmp_path / "more" / "good.psd", 6)
    run = batch(mixed_folder, mixed_folder / "good.psd", missing, tmp_path / "more", "--out", out,
                "--job", job, *address)
    assert run.returncode == 1
    results = read_results(out)
    assert (results[str(missing)]["status"], results[str(missing)]["code"]) == ("failed", 100)
    other = results[str(tmp_path / "more" / "good.psd")]
    assert other["status"] == "failed" and "are those of" in other["message"]
    check_run(job, documents, out, reference, infos, verdicts, others=[str(missing), other["path"]])

    # Every file but the hidden one, with a pattern that takes them all.
    documents += [(str(mixed_folder / "notes.txt"), "notes"),
                  (str(mixed_folder / "picture.png"), "picture")]
    reference = tmp_path / "tool-everything"
    verdicts, infos = tool_reference(tool, job, documents, reference)
    everything = tmp_path / "everything"
    run = batch(mixed_folder, "--out", everything, "--job", job, "--glob", "**/*", *address)
    assert run.returncode == 1
    check_run(job, documents, everything, reference, infos, verdicts)


def test_extract_options_and_size_guard(mixed_folder, dask_cluster, tool, tmp_path):
    """--canvas, --flatten and --png-level reach the tool's code; a change of
    options converts again, and so does --force; --max-pixels skips a
    document with its status."""
    address = ["--scheduler", dask_cluster.address]
    source = mixed_folder / "sub"
    documents = [(str(source / "Café ✓.psd"), "Café ✓"),
                 (str(source / "deeper" / "nested.psd"), "deeper/nested")]
    flags = ["--canvas", "--flatten", "--png-level", "1"]
    reference = tmp_path / "tool"
    tool_reference(tool, "extract", documents, reference, flags)
    out = tmp_path / "out"
    assert batch(source, "--out", out, *flags, *address).returncode == 0
    assert files_below(out) == files_below(reference)

    trace = tmp_path / "trace.jsonl"
    assert batch(source, "--out", out, "--canvas", *address, "--trace", trace).returncode == 0
    assert batch(source, "--out", out, "--canvas", *address, "--trace", trace,
                 "--force").returncode == 0
    assert len([e for e in read_trace(trace) if e["event"] == "end"]) == 4

    guarded = tmp_path / "guarded"
    run = batch(source, "--out", guarded, "--max-pixels", 300 * 120 - 1, *address)
    assert run.returncode == 0, run.stderr
    results = read_results(guarded)
    assert results[documents[0][0]]["status"] == "done"
    too_large = results[documents[1][0]]
    assert (too_large["status"], too_large["code"]) == ("too-large", None)
    assert "36000 pixels" in too_large["message"]
    assert not (guarded / "deeper").exists()


# Killing workers and runs.

@pytest.fixture(scope="module")
def slow_folder(tmp_path_factory):
    """Documents that take a while each, so that a run can be stopped in
    the middle."""
    root = tmp_path_factory.mktemp("slow")
    rng = np.random.default_rng(7)
    side = 512
    y, x = np.mgrid[0:side, 0:side]
    for n in range(16):
        layers = []
        for k in range(3):
            pixels = np.empty((side, side, 4), np.uint8)
            pixels[..., 0] = (x * (k + 1) + n) % 256
            pixels[..., 1] = (y * (k + 2)) % 256
            pixels[..., 2] = ((x + y) // 3) % 256
            pixels[..., 3] = 255
            pixels[..., :3] += rng.integers(0, 24, (side, side, 3), dtype=np.uint8)
            layers.append(zqpsd.PixelLayer(f"layer {k}", pixels))
        zqpsd.write(root / f"doc{n:02d}.psd", (side, side), layers)
    return root


def start_batch(*args):
    return subprocess.Popen([sys.executable, "-m", "zqpsd", "batch", *map(str, args)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            stdin=subprocess.DEVNULL)


def wait_for_ends(trace, count, process):
    deadline = time.monotonic() + 120
    while True:
        ends = [event for event in read_trace(trace) if event["event"] == "end"]
        if len(ends) >= count:
            return ends
        assert process.poll() is None, process.communicate()
        assert time.monotonic() < deadline
        time.sleep(0.01)


def slow_reference(tool, folder, tmp_path):
    documents = [(str(path), path.stem) for path in sorted(folder.glob("*.psd"))]
    reference = tmp_path / "tool"
    tool_reference(tool, "extract", documents, reference)
    return documents, reference


def hidden_files(root):
    return [name for name in files_below(root) if os.path.basename(name).startswith(".")]


@pytest.mark.parametrize("own_dask_cluster", [
    None,  # the scheduler runs the dead worker's tasks again
    # It gives up on them at once (as after three deaths), and the run
    # splits them into tasks of one document each.
    {"DASK_DISTRIBUTED__SCHEDULER__ALLOWED_FAILURES": "0"},
], indirect=True, ids=["rescheduled", "split"])
def test_a_killed_worker_costs_no_document(slow_folder, own_dask_cluster, tool, tmp_path):
    documents, reference = slow_reference(tool, slow_folder, tmp_path)
    out, trace = tmp_path / "out", tmp_path / "trace.jsonl"
    run = start_batch(slow_folder, "--out", out, "--scheduler", own_dask_cluster.address,
                      "--trace", trace)
    first = wait_for_ends(trace, 1, run)[0]
    victim = next(w for w in own_dask_cluster.workers if w.pid == first["pid"])
    victim.send_signal(signal.SIGKILL)
    victim.wait()
    _, stderr = run.communicate(timeout=300)
    assert run.returncode == 0, stderr

    results = read_results(out)
    assert sorted(results) == [path for path, _ in documents]
    assert {record["status"] for record in results.values()} == {"done"}
    assert files_below(out) == files_below(reference)
    # Every document ended once; only the one the victim had in hand when it
    # died was started twice.
    events = read_trace(trace)
    ends = [event["path"] for event in events if event["event"] == "end"]
    starts = [event["path"] for event in events if event["event"] == "start"]
    assert sorted(ends) == sorted(results)
    twice = [path for path in set(starts) if starts.count(path) > 1]
    assert len(twice) <= 1 and len(starts) == len(ends) + len(twice)
    victims = {event["path"] for event in events if event["pid"] == victim.pid}
    assert victims >= set(twice)
    assert not (out / ".zqpsd-batch").exists() or not any(
        name.startswith("run-") for name in os.listdir(out / ".zqpsd-batch"))


def test_a_killed_run_is_taken_up_by_the_next(slow_folder, tool, tmp_path):
    documents, reference = slow_reference(tool, slow_folder, tmp_path)
    out, trace = tmp_path / "out", tmp_path / "trace.jsonl"
    run = start_batch(slow_folder, "--out", out, "--workers", "2", "--trace", trace)
    wait_for_ends(trace, 3, run)
    run.send_signal(signal.SIGKILL)
    run.communicate()
    # Its workers go with it; what they left under real names is whole.
    workers = {event["pid"] for event in read_trace(trace)}
    deadline = time.monotonic() + 60
    while any(os.path.exists(f"/proc/{pid}") for pid in workers):
        assert time.monotonic() < deadline, "the killed run's workers live on"
        time.sleep(0.05)
    made, expected = files_below(out), files_below(reference)
    assert all(made[name] == expected[name] for name in made if name in expected)
    finished = {event["path"] for event in read_trace(trace) if event["event"] == "end"}
    assert len(finished) >= 3

    trace.unlink()
    again = batch(slow_folder, "--out", out, "--workers", "2", "--trace", trace)
    assert again.returncode == 0, again.stderr
    results = read_results(out)
    assert sorted(results) == [path for path, _ in documents]
    assert {results[path]["status"] for path in finished} == {"up-to-date"}
    assert {record["status"] for path, record in results.items()
            if path not in finished} == {"done"}
    started = {event["path"] for event in read_trace(trace) if event["event"] == "start"}
    assert not started & finished
    assert files_below(out) == files_below(reference)
    assert not hidden_files(out)


# The parts that the runs above cannot pin down one by one.

@pytest.mark.parametrize("pattern, path, expected", [
    ("**/*.psd", "a.psd", True),
    ("**/*.psd", "x/y/a.psd", True),
    ("**/*.psd", "a.PSD", False),
    ("**/*.psd", "a.psd.png", False),
    ("*.psd", "x/a.psd", False),
    ("x/**/a?.psd", "x/a1.psd", True),
    ("x/**/a?.psd", "x/m/n/a1.psd", True),
    ("x/**/a?.psd", "y/a1.psd", False),
    ("**/[ab]*", "q/b.txt", True),
    ("**", "any/thing", True),
])
def test_glob_patterns(pattern, path, expected):
    from zqpsd.batch.sources import matches
    assert matches(pattern, path) is expected


@pytest.mark.parametrize("shape, max_side, opaque", [
    ((8, 6), 4, True),       # a whole factor
    ((13, 17), 5, False),    # fractional spans both ways, transparency
    ((50, 3), 10, False),    # tall and thin
    ((300, 1), 7, True),     # one column stays one
    ((9, 9), 9, False),      # fits: kept as it is
    # Sizes whose last span would end past the image if its edge were
    # rounded: 1000 x 29 at 256, 3000 x 2000 at 128, 1200 x 630 at 512.
    ((29, 1000), 256, True),
    ((2000, 3000), 128, True),
    ((630, 1200), 512, False),
])
def test_thumbnail_filter_is_the_area_average(shape, max_side, opaque):
    from zqpsd.batch.thumbnail import scale_down, thumbnail_size
    rng = np.random.default_rng(shape[0] * 31 + shape[1])
    image = rng.integers(0, 256, shape + (4,), dtype=np.uint8)
    image[0, 0, 3] = 0 if not opaque else 255
    if opaque:
        image[..., 3] = 255
    small = scale_down(image, max_side)
    width, height = thumbnail_size(shape[1], shape[0], max_side)
    assert small.shape == (height, width, 4) and max(width, height) == min(max_side,
                                                                          max(shape))
    if small is image:
        return
    assert np.abs(small.astype(int) - reference_thumbnail(image, width, height)).max() <= 1


def test_console_script_and_usage(tmp_path):
    script = shutil.which("zqpsd-batch", path=os.path.dirname(sys.executable))
    assert script is not None
    usage = subprocess.run([script, "--help"], capture_output=True, text=True)
    assert usage.returncode == 0 and "--scheduler" in usage.stdout
    wrong = batch(tmp_path, "--out", tmp_path / "o", "--job", "index", "--trim")
    assert wrong.returncode == 2 and "--trim" in wrong.stderr

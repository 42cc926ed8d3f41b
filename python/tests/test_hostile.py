"""The package in hostile surroundings: a document closed while another
thread decodes it, an interpreter ending or forking while decodes run,
arrays of the wrong type, file names that are not UTF-8, deep trees and a
umask set after import. Whatever could hang or kill the interpreter runs in
a child interpreter."""
import json
import os
import pathlib
import stat
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import zqpsd

BIG = 2500  # a layer whose decode takes long enough to be caught in it


@pytest.fixture(scope="module")
def big_document(tmp_path_factory):
    path = tmp_path_factory.mktemp("big") / "big.psd"
    rng = np.random.default_rng(7)
    pixels = rng.integers(0, 256, (BIG, BIG, 4), dtype=np.uint8)
    zqpsd.write(path, (BIG, BIG), [zqpsd.PixelLayer("noise", pixels)],
                composite=np.zeros((BIG, BIG, 4), np.uint8))
    return path


def run_python(code, *args, env=None, timeout=120):
    """Runs code in a child interpreter; returns the finished process."""
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code), *map(str, args)],
                          capture_output=True, text=True, timeout=timeout,
                          env={**os.environ, **(env or {})}, stdin=subprocess.DEVNULL)


def test_close_during_a_decode_on_another_thread_returns(big_document):
    # The closer waits for the decode; the reader's next call is refused.
    child = run_python("""
        import sys, threading, time, zqpsd
        doc = zqpsd.open(sys.argv[1])
        layer = doc.layers[0]
        outcome = []
        def read():
            try:
                while True:
                    layer.numpy()
            except ValueError as error:
                outcome.append(str(error))
        for round in range(5):
            reader = threading.Thread(target=read)
            reader.start()
            time.sleep(0.05)
            doc.close()
            reader.join()
            doc = zqpsd.open(sys.argv[1])
            layer = doc.layers[0]
        print(len(outcome), outcome[0])
    """, big_document, timeout=60)
    assert child.returncode == 0, child.stderr
    assert child.stdout.split()[0] == "5"
    assert "closed" in child.stdout


def test_threads_that_decode_for_the_first_time_at_once_do_not_deadlock(big_document):
    child = run_python("""
        import sys, threading, zqpsd
        doc = zqpsd.open(sys.argv[1])
        start = threading.Barrier(8)
        def first():
            start.wait()
            doc.layers[0].numpy()
        threads = [threading.Thread(target=first) for _ in range(8)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    """, big_document, timeout=60)
    assert child.returncode == 0, child.stderr


@pytest.mark.parametrize("threads", ["1", "4"])
def test_exit_while_a_daemon_thread_decodes_keeps_the_exit_status(big_document, threads):
    # Objects whose teardown lets go of the GIL give the decoding thread the
    # chance to want it back while the interpreter ends.
    child = run_python("""
        import sys, threading, time, zqpsd
        doc = zqpsd.open(sys.argv[1])
        def read():
            while True:
                doc.layers[0].numpy()
        threading.Thread(target=read, daemon=True).start()
        class Slow:
            def __del__(self):
                time.sleep(0.05)
        garbage = [Slow() for _ in range(20)]
        time.sleep(0.2)
        sys.exit(3)
    """, big_document, env={"ZQPSD_THREADS": threads})
    assert child.returncode == 3, child.stderr
    assert "terminate" not in child.stderr


def test_a_forked_child_decodes_and_exits_cleanly(big_document):
    child = run_python("""
        import os, sys, zqpsd
        with zqpsd.open(sys.argv[1]) as doc:
            doc.layers[0].numpy()  # the worker pool now exists
            pid = os.fork()
            if pid == 0:
                doc.layers[0].numpy()
                sys.exit(0)
            _, status = os.waitpid(pid, 0)
        print(status)
    """, big_document, env={"ZQPSD_THREADS": "4"}, timeout=60)
    assert child.returncode == 0, child.stderr
    assert child.stdout.strip() == "0"


@pytest.mark.parametrize("dtype", [np.float64, np.float32, np.int16, np.uint16, np.int8, bool])
def test_write_refuses_images_that_are_not_uint8(tmp_path, dtype):
    image = np.full((4, 4, 4), 0.5).astype(dtype)
    fine = np.zeros((4, 4, 4), np.uint8)
    with pytest.raises(TypeError, match="uint8"):
        zqpsd.write(tmp_path / "layer.psd", (4, 4), [zqpsd.PixelLayer("a", image)])
    with pytest.raises(TypeError, match="uint8"):
        zqpsd.write(tmp_path / "composite.psd", (4, 4), [zqpsd.PixelLayer("a", fine)],
                    composite=image)
    assert not list(tmp_path.iterdir())


@pytest.mark.skipif(sys.platform == "win32", reason="names are UTF-16 there")
def test_paths_that_are_not_utf8_open_and_write(tmp_path):
    folder = os.fsencode(tmp_path)
    image = np.full((2, 3, 4), 200, np.uint8)
    raw = os.path.join(folder, b"b\xe4r.psd")
    # As os.listdir gives the name in a str, as a Path, and (for the writer,
    # whose path is never a document's bytes) as bytes.
    named = os.fsdecode(raw)
    for target, source in ((named, named), (pathlib.Path(named), pathlib.Path(named)),
                           (raw, named)):
        zqpsd.write(target, (3, 2), [zqpsd.PixelLayer("a", image)])
        with zqpsd.open(source) as doc:
            assert (doc.layers[0].numpy() == image).all()
    assert os.listdir(folder) == [b"b\xe4r.psd"]
    # A failure names the file as it is.
    missing = os.fsdecode(os.path.join(folder, b"m\xfcde.psd"))
    with pytest.raises(zqpsd.Error, match="m\udcfcde"):
        zqpsd.open(missing)


def test_deeply_nested_groups_are_walked_without_recursion(tmp_path):
    depth = 2000
    node = zqpsd.PixelLayer("leaf", np.zeros((1, 1, 4), np.uint8))
    for level in range(depth):
        node = zqpsd.Group(f"g{level}", [node])
    zqpsd.write(tmp_path / "deep.psd", (1, 1), [node])
    with zqpsd.open(tmp_path / "deep.psd") as doc:
        walked = list(doc.descendants())
        assert len(walked) == depth + 1
        assert walked[0].name == f"g{depth - 1}" and walked[-1].name == "leaf"
        assert len(list(doc.tree[0].descendants())) == depth
        # The batch's index record of it, one line of JSON.
        from zqpsd.batch.index import document_line
        line = document_line(doc, "deep.psd")
    limit = sys.getrecursionlimit()
    sys.setrecursionlimit(10 * depth)  # json.loads itself recurses once a level
    try:
        record = json.loads(line)
    finally:
        sys.setrecursionlimit(limit)
    levels, node = 0, record["layers"][0]
    while node["kind"] == "group":
        levels, node = levels + 1, node["children"][0]
    assert levels == depth and node["name"] == "leaf"


@pytest.mark.skipif(sys.platform == "win32", reason="POSIX permissions")
def test_files_follow_the_umask_of_the_moment(tmp_path):
    old = os.umask(0o077)
    try:
        image = np.zeros((2, 2, 4), np.uint8)
        zqpsd.write(tmp_path / "doc.psd", (2, 2), [zqpsd.PixelLayer("a", image)])
        zqpsd._zqpsd.tool.write_png(str(tmp_path / "image.png"), image)
        zqpsd._zqpsd.tool.extract(str(tmp_path / "doc.psd"), str(tmp_path / "out"))
    finally:
        os.umask(old)
    files = [tmp_path / "doc.psd", tmp_path / "image.png"]
    files += [path for path in (tmp_path / "out").rglob("*") if path.is_file()]
    for path in files:
        assert stat.S_IMODE(path.stat().st_mode) == 0o600, path
